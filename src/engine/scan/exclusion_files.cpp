/*
 * Builds the exclusion list in the engine state from PC files and handset files, and picks up the
 * handset's version text on the way. Loading the PC lists clears what is there, while fetching the
 * handset lists only appends, so the PC load has to come first. Handset files pass one at a time
 * through a single temporary PC file, which is read into memory and then parsed.
 */
#include "engine/scan/exclusion_files.h"

#include <cstdint>
#include <vector>

#include "engine/core/engine_state.h"
#include "platform/base/text.h"
#include "platform/com/process_ids.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

// The whole content of a PC file; false when it cannot be opened or read.
bool ReadWholeFile(std::u16string_view path, std::vector<BYTE>* content) {
  files::File file;
  if (files::File::OpenExisting(path, &file) != ERROR_SUCCESS) return false;
  content->clear();
  std::vector<std::uint8_t> block(64 * 1024);
  while (true) {
    std::size_t got = 0;
    if (file.Read(block, &got) != ERROR_SUCCESS) return false;
    // Only a read of zero bytes marks the end, as a block may come back partly filled. On a failed
    // read `content` keeps the bytes gathered so far, so callers use it only after true.
    if (got == 0) return true;
    content->insert(content->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

LocatedPath Located(WORD location, std::u16string_view path) {
  LocatedPath located{location, {}};
  text::CopyToBuffer(located.path, std::size(located.path), path);
  return located;
}

// Copies a handset file to the temporary PC file; false when the device link refused.
bool FetchToTemporaryFile(IDeviceLink* link, std::u16string_view handsetPath) {
  LocatedPath source = Located(LocationDevice, handsetPath);
  LocatedPath target = Located(LocationPc, ExclusionTempFile());
  return link->CopyFile(&source, &target, 1) == 0;
}

// HandsetVersion keeps its earlier value when the copy or the read fails.
void FetchVersionFile(EngineState& state) {
  if (!FetchToTemporaryFile(state.DeviceLink.Get(), kHandsetVersionFile)) return;
  // A file marked read-only could not be deleted below, so its attributes are reset first.
  files::SetFileAttributes(ExclusionTempFile(), files::FILE_ATTRIBUTE_NORMAL);
  std::vector<BYTE> content;
  if (!ReadWholeFile(ExclusionTempFile(), &content)) return;
  state.HandsetVersion = HandsetVersionLine(content);
  files::DeleteFile(ExclusionTempFile());
}

void FetchExclusionFile(EngineState& state, std::u16string_view handsetPath) {
  if (!FetchToTemporaryFile(state.DeviceLink.Get(), handsetPath)) return;
  std::vector<BYTE> content;
  if (!ReadWholeFile(ExclusionTempFile(), &content)) return;
  state.ExclusionList.AppendLines(content);
  files::DeleteFile(ExclusionTempFile());
}

}  // namespace

// The first line with its line end, as a line reader that keeps the line end gives it.
std::u16string HandsetVersionLine(std::span<const BYTE> content) {
  std::u16string line;
  for (std::size_t i = 0; i < content.size() && line.size() < kExclusionLineLimit; ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the line. The bytes of "1.0",
    // CR, LF, "abc" give "1.0" and the LF.
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    line.push_back(static_cast<char16_t>(content[i]));
    if (content[i] == '\n') break;
  }
  return line;
}

std::u16string ExclusionTempFile() {
  return u"C:\\excltemp-" + text::FormatUnsigned(GetCurrentProcessId()) + u".dat";
}

std::u16string PcExclusionFilePath() {
  const std::u16string program = files::ModuleFileName();
  const std::size_t slash = program.rfind(u'\\');
  if (slash == std::u16string::npos) return std::u16string(u"C:\\") + kPcExclusionFileName;
  const std::u16string folder = program.substr(0, slash + 1);
  // For C:\app\bin\dabackup.exe the last backslash is at 10, so the search from 9 finds the one at
  // 6 and leaves "bin\" to compare; the list is then looked for in C:\app\share\dabackup\. With
  // the only backslash at 0, slash - 1 would wrap round and find that same backslash again.
  const std::size_t parent = slash == 0 ? std::u16string::npos : folder.rfind(u'\\', slash - 1);
  if (parent != std::u16string::npos && text::AsciiIEquals(std::u16string_view(folder).substr(parent + 1), u"bin\\"))
    return folder.substr(0, parent + 1) + u"share\\dabackup\\" + kPcExclusionFileName;
  return folder + kPcExclusionFileName;
}

void LoadPcExclusionList(EngineState& state) {
  state.ExclusionList.Clear();
  std::vector<BYTE> content;
  const std::u16string programList = PcExclusionFilePath();
  if (ReadWholeFile(programList, &content)) state.ExclusionList.AppendCheckedLines(programList, ReadTextLines(content));
  const std::u16string ownList = UserExclusionFilePath(state.DeviceName);
  // Without a device name there is no personal list to read, and the program's list stands alone.
  if (!state.DeviceName.empty() && ReadWholeFile(ownList, &content))
    state.ExclusionList.AppendCheckedLines(ownList, ReadUserListLines(content));
}

void FetchHandsetExclusionLists(EngineState& state) {
  if (!state.DeviceLink) return;
  FetchVersionFile(state);
  // The two digits pad the number, so 1 asks for exclusion_lang.01.
  for (int number = 1; number <= 31; ++number)
    FetchExclusionFile(state, u"C:\\system\\exclusion_lang." + text::FormatDecimal(number, 2));
  for (int number = 1; number <= 31; ++number)
    FetchExclusionFile(state, u"c:\\system\\exclusion_help." + text::FormatDecimal(number, 2));
  FetchExclusionFile(state, u"c:\\system\\exclusion_system.dat");
}

}  // namespace dab::engine
