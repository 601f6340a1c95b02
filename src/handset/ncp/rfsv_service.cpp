/*
 * Answers remote file requests from a HandsetSource. Answer splits off the command and serial
 * number, Handle picks the handler, and the handler checks its fields, turns a name into a
 * HandsetPath, calls the source and writes results to a separate buffer that is sent only on
 * success. Open folders, readers and writers live in three maps numbered from one counter, so a
 * client has to open or create before it reads or writes. A new file is committed when its handle
 * is closed. File times are UTC in the source and local on the wire, one fixed offset apart.
 */
#include "handset/ncp/rfsv_service.h"

#include <algorithm>

#include "handset/ncp/epoc_errors.h"
#include "handset/ncp/epoc_text.h"
#include "platform/files/pc_files.h"

namespace dab::handset::ncp {

using time::FileTimeToHandsetTime;
using time::HandsetTimeToFileTime;
using time::kHandsetTimeK;

namespace {

// 64-bit, so that a product with the int offset is 64-bit as well: 60 minutes are 3,600,000,000
// microseconds, more than a 32-bit int holds.
constexpr std::int64_t kMicrosPerMinute = 60'000'000;

// The first UID of the handset's files that carry UIDs (stores, programs, libraries).
constexpr std::uint32_t kUidFileKinds[] = {0x10000037, 0x10000050, 0x10000079, 0x1000007A};

// A name field: its 16-bit length and its bytes, at *offset; nothing when it runs past the data.
std::optional<std::string> TakeName(std::span<const std::uint8_t> fields, std::size_t* offset) {
  if (fields.size() < *offset + 2) return std::nullopt;
  const std::uint16_t length = LoadU16(fields, *offset);
  // The test above guarantees two bytes at *offset, so this subtraction can't wrap. With 11 bytes,
  // an offset of 4 and a length of 5, 11 - 4 - 2 leaves exactly 5 and *offset becomes 11. Callers
  // compare it with the fields' size to refuse trailing bytes.
  if (fields.size() - *offset - 2 < length) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(fields.data() + *offset + 2), length);
  *offset += 2 + length;
  return name;
}

// The path is to be used only when status is kEpocNone; pattern stays empty for a request that
// isn't for a folder.
struct ParsedPath {
  std::int32_t status = kEpocNone;
  HandsetPath path;
  std::u16string pattern;  // what follows the last backslash of a folder request
};

// A problem without a case of its own is reported as a bad name, and so is one added to
// PathProblem later until it is listed here.
std::int32_t StatusFromProblem(PathProblem problem) {
  switch (problem) {
    case PathProblem::kNone: return kEpocNone;
    case PathProblem::kFileNotFound: return kEpocNotFound;
    case PathProblem::kPathNotFound: return kEpocPathNotFound;
    case PathProblem::kNoDrive: return kEpocNotReady;
    default: return kEpocBadName;
  }
}

ParsedPath ParsePath(const std::string& wire, bool folder) {
  ParsedPath parsed;
  std::u16string text = FromEpocText(wire);
  if (folder) {
    const std::size_t slash = text.rfind(u'\\');
    if (slash == std::u16string::npos) {
      parsed.status = kEpocBadName;
      return parsed;
    }
    // "C:\Docs\*.txt" splits into the folder "C:\Docs\" and the pattern "*.txt", while "C:\Docs"
    // gives the folder "C:\" and the pattern "Docs". The pattern has to be copied before the
    // resize cuts it off.
    parsed.pattern = text.substr(slash + 1);
    text.resize(slash + 1);
  }
  parsed.status = StatusFromProblem(ParseHandsetPath(text, &parsed.path));
  return parsed;
}

}  // namespace

// Turns a source entry into its wire form, for listings as well as single lookups. It opens each
// file of 16 bytes or more to look for UIDs, so a large listing costs many opens.
RfsvEntry RfsvService::Describe(const HandsetPath& path, const EntryInfo& info) {
  RfsvEntry entry;
  entry.name = ToEpocText(info.name).value_or("?");
  // Source bits the protocol doesn't list here are dropped, and an entry left with none is marked
  // kEpocNormal, so the word is never zero.
  entry.attributes = info.attributes & (kEpocSettable | kEpocDirectory);
  if (entry.attributes == 0) entry.attributes = kEpocNormal;
  // Sizes of 4 GiB and more are capped at 0xFFFFFFFF instead of being cut to their low 32 bits.
  entry.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(info.size, 0xFFFFFFFFu));
  entry.modified = static_cast<std::uint64_t>(FileTimeToHandsetTime(info.lastWrite) + offsetMinutes_ * kMicrosPerMinute);
  if (!info.IsFolder() && info.size >= 16) {
    std::unique_ptr<SourceFile> file;
    std::uint8_t head[16];
    std::size_t got = 0;
    // A file that can't be opened, reads short or starts with another word keeps three zero UIDs
    // and is still described. The lookup comes last because head holds usable data only after a
    // full read.
    if (source_->Open(path, &file) == kErrNone && file->Read(head, &got) == kErrNone && got == sizeof head &&
        std::ranges::find(kUidFileKinds, LoadU32(head, 0)) != std::end(kUidFileKinds)) {
      for (std::size_t i = 0; i < 3; ++i) entry.uids[i] = LoadU32(head, 4 * i);
    }
  }
  return entry;
}

Bytes RfsvService::Answer(std::span<const std::uint8_t> request) {
  ByteWriter fields;
  std::int32_t status = kEpocArgument;
  std::uint16_t serial = 0;
  // A request too short for a command and a serial number never reaches Handle; it is answered
  // with serial 0 and kEpocArgument.
  if (request.size() >= 4) {
    serial = LoadU16(request, 2);
    status = Handle(LoadU16(request, 0), request.subspan(4), fields);
  }
  ByteWriter out;
  out.U16(kResponse);
  out.U16(serial);
  out.U32(static_cast<std::uint32_t>(status));
  // A failed request's answer is just the 8-byte header: 2 for the response word, 2 for the serial
  // number and 4 for the status.
  if (status == kEpocNone) out.Raw(fields.View());
  return out.Take();
}

std::int32_t RfsvService::Handle(std::uint16_t command, std::span<const std::uint8_t> fields, ByteWriter& out) {
  switch (command) {
    case kCloseHandle: return Close(fields);
    case kOpenDir: return OpenDir(fields, out);
    case kReadDir: return ReadDir(fields, out);
    case kGetDriveList: return DriveList(out);
    case kDriveInfo: return DriveInfo(fields, out);
    case kOpenFile: return OpenFile(fields, out);
    case kReadFile: return ReadFile(fields, out);
    case kRemoteEntry: return Entry(fields, out);
    case kSetAttributes: return SetAttributes(fields);
    case kAttributes: return Attributes(fields, out);
    case kSetModified: return SetModified(fields);
    case kModified: return Modified(fields, out);
    case kCreateFile: return NewFile(fields, false, out);
    case kReplaceFile: return NewFile(fields, true, out);
    case kWriteFile: return WriteFile(fields);
    case kRename: return Rename(fields);
    // These three differ only in the source method and in whether the name has to be a folder's,
    // so both are passed as arguments.
    case kDelete: return OnName(fields, false, &HandsetSource::Delete);
    case kMakeFolders: return OnName(fields, true, &HandsetSource::MakeFolder);
    case kRemoveFolder: return OnName(fields, true, &HandsetSource::RemoveFolder);
    default: return kEpocNotSupported;
  }
}

std::int32_t RfsvService::DriveList(ByteWriter& out) {
  std::vector<SourceDrive> drives;
  if (const HandsetStatus status = source_->Drives(&drives); status != kErrNone) return status;
  // One byte for each letter from A to Z, zero where there is no drive. A source with C and D sets
  // byte 2 to 0x11 and byte 3 to 0x21.
  std::uint8_t present[26] = {};
  for (const SourceDrive& drive : drives) {
    // Other letters would index outside the array.
    if (drive.letter < u'A' || drive.letter > u'Z') continue;
    // The drive's attributes: local, and internal for C and Z, removable for the others.
    const bool internal = drive.letter == u'C' || drive.letter == u'Z';
    present[drive.letter - u'A'] = static_cast<std::uint8_t>(0x01 | (internal ? 0x10 : 0x20));
  }
  out.Raw(present);
  return kEpocNone;
}

std::int32_t RfsvService::DriveInfo(std::span<const std::uint8_t> fields, ByteWriter& out) {
  if (fields.size() != 4) return kEpocArgument;
  const std::uint32_t index = LoadU32(fields, 0);
  std::vector<SourceDrive> drives;
  if (const HandsetStatus status = source_->Drives(&drives); status != kErrNone) return status;
  const auto found = std::ranges::find_if(drives, [&](const SourceDrive& d) { return d.letter == u'A' + index; });
  // The index is tested as well as the search result, since index 26 would look for '[', the
  // character after Z.
  if (index >= 26 || found == drives.end()) return kEpocNotReady;
  const std::string name = ToEpocText(found->volume).value_or("");
  // Media: RAM for C, ROM for Z, a flash card otherwise.
  const std::uint32_t media = found->letter == u'C' ? 5 : found->letter == u'Z' ? 7 : 6;
  out.U32(media);
  out.U32(0);
  // The same attribute values DriveList gives for these letters; the two have to change together.
  out.U32(found->letter == u'C' || found->letter == u'Z' ? 0x11 : 0x21);
  out.U32(found->letter == u'Z' ? 0x04 : 0);  // write-protected ROM
  out.U32(0x1A2B0000 + index);               // the medium's unique id
  // Each drive reports the same fixed 16 MiB with 8 MiB free, whatever the source holds.
  out.U64(16u << 20);                          // size
  out.U64(8u << 20);                           // free
  out.U32(static_cast<std::uint32_t>(name.size()));
  out.Raw(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  return kEpocNone;
}

// Takes the whole listing at once. Filtering and description happen here and the result is kept
// under the handle, so later changes in the folder don't show in ReadDir's answers.
std::int32_t RfsvService::OpenDir(std::span<const std::uint8_t> fields, ByteWriter& out) {
  if (fields.size() < 4) return kEpocArgument;
  const std::uint32_t wanted = LoadU32(fields, 0);
  std::size_t offset = 4;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, true);
  if (parsed.status != kEpocNone) return parsed.status;
  std::vector<EntryInfo> entries;
  if (const HandsetStatus status = source_->List(parsed.path, &entries); status != kErrNone) return status;
  // A name that ends with its backslash asks for everything in the folder.
  const std::u16string pattern = parsed.pattern.empty() ? u"*" : parsed.pattern;
  OpenFolder folder;
  for (const EntryInfo& info : entries) {
    // Hidden and system entries and folders are listed only when asked for.
    if ((info.attributes & kEpocHidden) && !(wanted & kEpocHidden)) continue;
    if ((info.attributes & kEpocSystem) && !(wanted & kEpocSystem)) continue;
    if (info.IsFolder() && !(wanted & kEpocDirectory)) continue;
    if (!files::MatchesPattern(pattern, info.name)) continue;
    RfsvEntry entry = Describe(parsed.path.Child(info.name), info);
    if (!(wanted & kEpocGetUids)) entry.uids = {};
    folder.entries.push_back(std::move(entry));
  }
  // A folder without matches still gets a handle; its first ReadDir then returns kEpocEndOfFile.
  const std::uint32_t handle = nextHandle_++;
  folders_.emplace(handle, std::move(folder));
  out.U32(handle);
  return kEpocNone;
}

std::int32_t RfsvService::ReadDir(std::span<const std::uint8_t> fields, ByteWriter& out) {
  if (fields.size() != 4) return kEpocArgument;
  const auto found = folders_.find(LoadU32(fields, 0));
  if (found == folders_.end()) return kEpocBadHandle;
  OpenFolder& folder = found->second;
  if (folder.next >= folder.entries.size()) return kEpocEndOfFile;
  // At least one entry per answer, then as many as fit.
  do {
    // The loop condition reckons 36 fixed bytes, the name and up to 3 of padding for the next
    // entry. With 10-byte names an entry takes 48: after 38 entries 1824 + 49 is 1873 and fits,
    // after 39 it is 1921, so the answer holds 39. The next request goes on from folder.next.
    WriteEntry(out, folder.entries[folder.next++]);
  } while (folder.next < folder.entries.size() && out.Size() + 36 + folder.entries[folder.next].name.size() + 3 <= kDirectoryAnswer);
  return kEpocNone;
}

std::int32_t RfsvService::Entry(std::span<const std::uint8_t> fields, ByteWriter& out) {
  std::size_t offset = 0;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, false);
  if (parsed.status != kEpocNone) return parsed.status;
  EntryInfo info;
  if (const HandsetStatus status = source_->Stat(parsed.path, &info); status != kErrNone) return status;
  WriteEntry(out, Describe(parsed.path, info));
  return kEpocNone;
}

// Runs Entry into a scratch writer and copies out the attributes word, so the checks and errors
// are those of a full lookup.
std::int32_t RfsvService::Attributes(std::span<const std::uint8_t> fields, ByteWriter& out) {
  ByteWriter entry;
  if (const std::int32_t status = Entry(fields, entry); status != kEpocNone) return status;
  out.U32(LoadU32(entry.View(), 4));
  return kEpocNone;
}

std::int32_t RfsvService::Modified(std::span<const std::uint8_t> fields, ByteWriter& out) {
  ByteWriter entry;
  if (const std::int32_t status = Entry(fields, entry); status != kEpocNone) return status;
  // Offsets 12 and 16 are the two halves of the time as WriteEntry lays them out, and have to move
  // with that layout.
  out.U32(LoadU32(entry.View(), 12));
  out.U32(LoadU32(entry.View(), 16));
  return kEpocNone;
}

std::int32_t RfsvService::OpenFile(std::span<const std::uint8_t> fields, ByteWriter& out) {
  if (fields.size() < 4) return kEpocArgument;
  // The first four bytes are stepped over unread. The handle goes into files_, so WriteFile, which
  // searches sinks_, refuses it.
  std::size_t offset = 4;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, false);
  if (parsed.status != kEpocNone) return parsed.status;
  std::unique_ptr<SourceFile> file;
  if (const HandsetStatus status = source_->Open(parsed.path, &file); status != kErrNone) return status;
  const std::uint32_t handle = nextHandle_++;
  files_.emplace(handle, std::move(file));
  out.U32(handle);
  return kEpocNone;
}

std::int32_t RfsvService::ReadFile(std::span<const std::uint8_t> fields, ByteWriter& out) {
  if (fields.size() != 8) return kEpocArgument;
  const auto found = files_.find(LoadU32(fields, 0));
  if (found == files_.end()) return kEpocBadHandle;
  // The cap bounds the buffer a client's length can make the service allocate; a request for more
  // gets at most 65536 bytes.
  const std::uint32_t length = std::min<std::uint32_t>(LoadU32(fields, 4), 65536);
  Bytes data(length);
  std::size_t got = 0;
  if (const HandsetStatus status = found->second->Read(data, &got); status != kErrNone) return status;
  out.Raw(std::span<const std::uint8_t>(data.data(), got));
  return kEpocNone;
}

std::int32_t RfsvService::Close(std::span<const std::uint8_t> fields) {
  if (fields.size() != 4) return kEpocArgument;
  const std::uint32_t handle = LoadU32(fields, 0);
  if (const auto sink = sinks_.find(handle); sink != sinks_.end()) {
    // Closing a writer is what finishes its file, so the result of Commit becomes the answer. The
    // sink is erased even when Commit fails, and a second close then finds no such handle.
    const HandsetStatus status = sink->second->Commit();
    sinks_.erase(sink);
    return status;
  }
  // A handle's number doesn't tell its kind, so both maps are tried.
  if (files_.erase(handle) + folders_.erase(handle) == 0) return kEpocBadHandle;
  return kEpocNone;
}

std::int32_t RfsvService::SetAttributes(std::span<const std::uint8_t> fields) {
  if (fields.size() < 8) return kEpocArgument;
  const std::uint32_t set = LoadU32(fields, 0);
  const std::uint32_t clear = LoadU32(fields, 4);
  std::size_t offset = 8;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, false);
  if (parsed.status != kEpocNone) return parsed.status;
  EntryInfo info;
  if (const HandsetStatus status = source_->Stat(parsed.path, &info); status != kErrNone) return status;
  // Clearing goes first, so a bit named in both words ends up set. From 0x21, clearing 0x01 and
  // setting 0x02 gives 0x22. The mask drops bits outside kEpocSettable, the folder bit among them.
  const DWORD attributes = ((info.attributes & ~clear) | set) & kEpocSettable;
  return source_->SetAttributes(parsed.path, attributes);
}

std::int32_t RfsvService::SetModified(std::span<const std::uint8_t> fields) {
  if (fields.size() < 8) return kEpocArgument;
  const std::uint64_t local = LoadU32(fields, 0) | (std::uint64_t{LoadU32(fields, 4)} << 32);
  std::size_t offset = 8;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, false);
  if (parsed.status != kEpocNone) return parsed.status;
  // The reverse of Describe: the offset comes off the client's local time to give UTC, and the
  // limit below is compared with that UTC value.
  const std::int64_t utc = static_cast<std::int64_t>(local) - offsetMinutes_ * kMicrosPerMinute;
  if (utc < kHandsetTimeK) return kEpocArgument;
  return source_->SetLastWrite(parsed.path, HandsetTimeToFileTime(utc));
}

std::int32_t RfsvService::NewFile(std::span<const std::uint8_t> fields, bool replace, ByteWriter& out) {
  if (fields.size() < 4) return kEpocArgument;
  std::size_t offset = 4;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsed = ParsePath(*name, false);
  if (parsed.status != kEpocNone) return parsed.status;
  EntryInfo existing;
  // Only a successful Stat shows that the name is taken; on any other status Create is left to
  // succeed or to report why it can't.
  if (!replace && source_->Stat(parsed.path, &existing) == kErrNone) return kErrAlreadyExists;
  std::unique_ptr<SourceSink> sink;
  if (const HandsetStatus status = source_->Create(parsed.path, &sink); status != kErrNone) return status;
  const std::uint32_t handle = nextHandle_++;
  // The sink waits here for Close. If the service is destroyed first, the map destroys the sink
  // without a Commit.
  sinks_.emplace(handle, std::move(sink));
  out.U32(handle);
  return kEpocNone;
}

std::int32_t RfsvService::WriteFile(std::span<const std::uint8_t> fields) {
  if (fields.size() < 4) return kEpocArgument;
  const auto found = sinks_.find(LoadU32(fields, 0));
  if (found == sinks_.end()) return kEpocBadHandle;
  // The data has no length field: everything after the handle is written.
  return found->second->Write(fields.subspan(4));
}

std::int32_t RfsvService::Rename(std::span<const std::uint8_t> fields) {
  std::size_t offset = 0;
  const auto from = TakeName(fields, &offset);
  // The second name starts where the first one ended, so it is read only if the first was whole.
  const auto to = from ? TakeName(fields, &offset) : std::nullopt;
  if (!to || offset != fields.size()) return kEpocArgument;
  const ParsedPath parsedFrom = ParsePath(*from, false);
  if (parsedFrom.status != kEpocNone) return parsedFrom.status;
  const ParsedPath parsedTo = ParsePath(*to, false);
  if (parsedTo.status != kEpocNone) return parsedTo.status;
  return source_->Rename(parsedFrom.path, parsedTo.path);
}

std::int32_t RfsvService::OnName(std::span<const std::uint8_t> fields, bool folder,
                                 HandsetStatus (HandsetSource::*operation)(const HandsetPath&)) {
  std::size_t offset = 0;
  const auto name = TakeName(fields, &offset);
  if (!name || offset != fields.size()) return kEpocArgument;
  // A folder's name ends with its backslash; what follows it is nothing.
  const ParsedPath parsed = ParsePath(*name, folder);
  if (parsed.status != kEpocNone) return parsed.status;
  // "C:\Docs" parses as the folder "C:\" with the pattern "Docs"; without this test the operation
  // would run on the parent instead of the folder named.
  if (folder && !parsed.pattern.empty()) return kEpocBadName;
  return (source_->*operation)(parsed.path);
}

// The first byte alone picks the answer. A supported call is answered with a zero status byte and
// then its data, any other with kNotSupported alone.
Bytes AnswerProcedureCall(std::span<const std::uint8_t> request) {
  constexpr std::uint8_t kOwnerInfo = 0x08;
  constexpr std::uint8_t kMachineType = 0x09;
  constexpr std::uint8_t kNotSupported = 0xFC;  // as the procedure service numbers it
  constexpr std::uint16_t kEpocMachine = 32;
  ByteWriter out;
  if (request.empty()) {
    out.U8(kNotSupported);
  } else if (request[0] == kOwnerInfo) {
    out.U8(0);
    // The hex escape ends at the "l" of "loopback", which is no hex digit. Text starting with a
    // digit or with a to f would be read as part of the escape.
    constexpr std::string_view kOwner = "dabackup handset simulator\x06loopback";
    out.Raw(std::span(reinterpret_cast<const std::uint8_t*>(kOwner.data()), kOwner.size()));
  } else if (request[0] == kMachineType) {
    out.U8(0);
    out.U16(kEpocMachine);
  } else {
    out.U8(kNotSupported);
  }
  return out.Take();
}

}  // namespace dab::handset::ncp
