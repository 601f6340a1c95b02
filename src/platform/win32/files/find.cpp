// FindFiles and GetFileInfo on Windows. Names are matched here, not by the system: the system
// also matches a pattern against each entry's generated short (8.3) name, so that "*.doc" would
// find "report.docx".

#include <algorithm>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

FindData ToFindData(win32::EntryFacts&& facts) {
  FindData data;
  data.name = std::move(facts.name);
  data.attributes = facts.attributes;
  data.size = facts.size;
  data.creationTime = time::FromTicks(facts.creation);
  data.lastAccessTime = time::FromTicks(facts.lastAccess);
  data.lastWriteTime = time::FromTicks(facts.lastWrite);
  return data;
}

// A reparse point is described by itself below a confined folder; elsewhere by what it points
// at, as a symbolic link is followed on Linux.
void DescribeReparsePoint(const std::u16string& path, bool confined, FindData* data) {
  if (!(data->attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  if (confined) {
    *data = FindData{std::move(data->name), FILE_ATTRIBUTE_REPARSE_POINT};
    return;
  }
  win32::EntryFacts target;
  win32::Handle handle = win32::kNoHandle;
  if (win32::OpenFile(path, win32::Open::kTimes, 0, false, &handle) == 0) {
    std::uint32_t attributes = 0;
    if (win32::Attributes(handle, &attributes) == 0) target.attributes = attributes;
    win32::GetTimes(handle, &target.creation, &target.lastAccess, &target.lastWrite);
    win32::Size(handle, &target.size);
    win32::Close(handle);
    target.name = std::move(data->name);
    *data = ToFindData(std::move(target));
  }
  data->attributes &= ~FILE_ATTRIBUTE_REPARSE_POINT;
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty() || folder.back() == u'\\') return folder + name;
  return folder + u'\\' + name;
}

}  // namespace

DWORD FindFiles(std::u16string_view pattern, std::vector<FindData>* found) {
  if (!found) return ERROR_INVALID_PARAMETER;
  found->clear();
  std::u16string system;
  if (DWORD status = detail::SystemPath(pattern, &system)) return status;
  const std::size_t slash = system.rfind(u'\\');
  std::u16string folder = slash == std::u16string::npos ? u"." : system.substr(0, slash);
  const std::u16string namePattern = slash == std::u16string::npos ? system : system.substr(slash + 1);
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';  // "C:" alone is the drive's current folder
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(folder, true)) return status;

  std::vector<win32::EntryFacts> entries;
  if (DWORD status = win32::ListFolder(folder, &entries)) return status;
  const bool confined = detail::IsBelowConfinedFolder(Join(folder, u"x"));
  for (auto& entry : entries) {
    if (!MatchesPattern(namePattern, entry.name)) continue;
    const std::u16string path = Join(folder, entry.name);
    FindData data = ToFindData(std::move(entry));
    DescribeReparsePoint(path, confined, &data);
    found->push_back(std::move(data));
  }
  if (found->empty()) return ERROR_FILE_NOT_FOUND;
  std::sort(found->begin(), found->end(), [](const FindData& a, const FindData& b) {
    return text::FoldName(a.name) < text::FoldName(b.name);
  });
  return ERROR_SUCCESS;
}

DWORD FindEntryKinds(std::u16string_view pattern, std::vector<FindData>* found) {
  // The system gives every attribute with the entry: the walk of kinds costs the same.
  const DWORD status = FindFiles(pattern, found);
  if (status == ERROR_SUCCESS) {
    for (FindData& one : *found) one.attributes = KindAttributes(one.attributes);
  }
  return status;
}

namespace {

// The facts of one path, with its system form: refused when a reparse point lies on its way.
DWORD FactsOfPath(std::u16string_view path, std::u16string* system, win32::EntryFacts* facts) {
  if (DWORD status = detail::SystemPath(path, system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(*system, false)) return status;
  return win32::GetFacts(*system, facts);
}

}  // namespace

DWORD GetFileInfo(std::u16string_view path, FindData* info) {
  if (!info) return ERROR_INVALID_PARAMETER;
  *info = FindData{};
  std::u16string system;
  win32::EntryFacts facts;
  if (DWORD status = FactsOfPath(path, &system, &facts)) return status;
  const bool isRoot = system.size() <= 3 || (IsUncPath(system) && std::count(system.begin(), system.end(), u'\\') <= 3);
  if (!isRoot) win32::NameOnDisk(system, &facts.name);
  *info = ToFindData(std::move(facts));
  DescribeReparsePoint(system, detail::IsBelowConfinedFolder(system), info);
  return ERROR_SUCCESS;
}

DWORD LookAtEntry(std::u16string_view path, EntryLook* look) {
  if (!look) return ERROR_INVALID_PARAMETER;
  *look = EntryLook{};
  std::u16string system;
  win32::EntryFacts facts;
  if (DWORD status = FactsOfPath(path, &system, &facts)) return status;
  using Kind = EntryLook::Kind;
  // A reparse point (a link, a junction) is described as itself, as it is never followed.
  look->kind = (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::kLink
               : (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? Kind::kFolder
                                                                       : Kind::kFile;
  if (look->kind == Kind::kFile) {
    look->size = facts.size;
    look->readOnly = (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  look->lastWriteTime = time::FromTicks(facts.lastWrite);
  return ERROR_SUCCESS;
}

}  // namespace dab::files
