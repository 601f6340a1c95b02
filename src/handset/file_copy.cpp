/*
 * Copies a file or a whole folder tree between two Location objects and answers a Windows status,
 * zero for success. CopyTree makes the target folder, lists the source and hands its entries to
 * itself or to CopyOneFile, so a failure at any depth ends the whole copy; what was copied before
 * it stays. CopyOneFile uses a single platform copy when both sides are PC files, and otherwise
 * moves blocks from a FileReader to a FileWriter, commits, and then sets time and attributes.
 */
#include "handset/file_copy.h"

#include <vector>

#include "platform/files/pc_files.h"

namespace dab::handset {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

DWORD AttributesToSet(DWORD attributes) {
  // A folder that carries only the folder bit comes to 0 here and is set as FILE_ATTRIBUTE_NORMAL
  // instead.
  attributes &= ~kAttributeFolder;
  return attributes == 0 ? files::FILE_ATTRIBUTE_NORMAL : attributes;
}

std::u16string_view LeafName(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind(u'\\');
  std::u16string_view leaf = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (!leaf.empty() && leaf.back() == u':') leaf.remove_suffix(1);  // a drive root is copied by its letter
  return leaf;
}

}  // namespace

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  if (joined.empty() || joined.back() != u'\\') joined += u'\\';
  joined += name;
  return joined;
}

DWORD CopyOneFile(const CopyRequest& request, std::u16string_view source, std::u16string_view target) {
  if (request.faults) {
    if (auto failure = request.faults->CopyFailure(source, target)) return *failure;
  }
  EntryInfo from;
  if (DWORD status = request.from->Stat(source, &from)) return status;
  if (from.IsFolder()) return ERROR_ACCESS_DENIED;
  EntryInfo existing;
  const DWORD found = request.to->Stat(target, &existing);
  // Only a target that was found is refused here; any other Stat status is left for the steps
  // below to run into.
  if (found == ERROR_SUCCESS && !request.overwrite) return ERROR_FILE_EXISTS;
  if (request.from->IsPcFiles() && request.to->IsPcFiles()) {
    // Contents, time and attributes in one platform copy, which also replaces the target only
    // once the copy is complete, and durable: a copy on the PC is an archived version, and the
    // engine records it as soon as this returns.
    if (request.progress && !request.progress(0)) return ERROR_OPERATION_ABORTED;
    if (DWORD status = files::CopyFile(source, target, !request.overwrite, true)) return status;
    if (request.progress) request.progress(100);
    return ERROR_SUCCESS;
  }
  std::unique_ptr<FileReader> reader;
  if (DWORD status = request.from->OpenRead(source, &reader)) return status;
  std::unique_ptr<FileWriter> writer;
  if (DWORD status = request.to->CreateWrite(target, &writer)) return status;
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t copied = 0;
  while (true) {
    std::size_t got = 0;
    if (DWORD status = reader->Read(block, &got)) return status;
    if (got == 0) break;
    if (DWORD status = writer->Write(std::span<const std::uint8_t>(block.data(), got))) return status;
    copied += got;
    // For a 200000-byte source the first block gives 65536 * 100 / 200000 = 32. The cap keeps the
    // answer at 100 if the source has grown since Stat.
    const LONG percent = from.size == 0 ? 100 : static_cast<LONG>(std::min<std::uint64_t>(copied * 100 / from.size, 100));
    // The block that reaches the full size is not reported here, so that 100 is reported once,
    // after the loop.
    if (request.progress && copied < from.size && !request.progress(percent)) return ERROR_OPERATION_ABORTED;
  }
  // The last chance to cancel comes before Commit, while the new content has not yet replaced the
  // target.
  if (request.progress && !request.progress(100)) return ERROR_OPERATION_ABORTED;
  if (DWORD status = writer->Commit()) return status;
  if (DWORD status = request.to->SetLastWrite(target, from.lastWrite)) return status;
  return request.to->SetAttributes(target, AttributesToSet(from.attributes));
}

DWORD CopyTree(const CopyRequest& request, std::u16string_view folder, std::u16string_view targetParent) {
  EntryInfo from;
  if (DWORD status = request.from->Stat(folder, &from)) return status;
  if (!from.IsFolder()) return files::ERROR_DIRECTORY;
  const std::u16string target = JoinPath(targetParent, LeafName(folder));
  EntryInfo existing;
  const DWORD found = request.to->Stat(target, &existing);
  // An existing folder is merged into, whatever `overwrite` says; that flag decides for files
  // alone.
  if (found == ERROR_SUCCESS && !existing.IsFolder()) return ERROR_ALREADY_EXISTS;
  if (found != ERROR_SUCCESS) {
    if (DWORD status = request.to->CreateDirectory(target)) return status;
  }
  std::vector<EntryInfo> entries;
  if (DWORD status = request.from->Enumerate(JoinPath(folder, u"*.*"), &entries)) return status;
  for (const EntryInfo& entry : entries) {
    if (!files::NamesOneEntry(entry.name)) continue;  // it would name something outside the folder
    const std::u16string source = JoinPath(folder, entry.name);
    // CopyTree adds the folder's name to the parent it is given, while CopyOneFile needs the full
    // target path.
    const DWORD status = entry.IsFolder() ? CopyTree(request, source, target)
                                          : CopyOneFile(request, source, JoinPath(target, entry.name));
    if (status) return status;
  }
  // Last, so that a read-only folder does not refuse its own contents.
  request.to->SetAttributes(target, AttributesToSet(from.attributes));
  return ERROR_SUCCESS;
}

}  // namespace dab::handset
