#include "engine/core/pc_paths.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/drive_names.h"
#include "engine/core/engine_state.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

constexpr std::size_t kRootLength = 3;  // "C:\"
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Every name after the root must be usable: it is what the PC path is made of.
bool NamesAfterRootAreUsable(std::u16string_view handsetPath) {
  // A bare root such as "C:\" has no names to check.
  if (handsetPath.size() <= kRootLength) return true;
  std::u16string_view rest = handsetPath.substr(kRootLength);
  while (true) {
    std::size_t slash = rest.find(u'\\');
    // The last name has no backslash after it, and substr then takes the whole rest. A trailing
    // backslash leaves an empty last name, so "C:\a\" is refused.
    if (!IsUsableName(rest.substr(0, slash))) return false;
    if (slash == std::u16string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// Unlike JoinPath, this puts a backslash in front of the part even when the path is empty.
void AppendWithSeparator(std::u16string& path, std::u16string_view part) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += part;
}

// The drive folder for a handset path from the scan's drive lists (every matching index adds
// its name, so one match gives one name).
std::u16string DriveFolderFromLists(const EngineState& state, char16_t letter) {
  std::u16string name;
  // The letter is compared with its case, and a letter that is not listed gives an empty name.
  for (std::size_t i = 0; i < state.DriveLetters.size() && i < state.DriveNames.size(); ++i)
    if (!state.DriveLetters[i].empty() && state.DriveLetters[i][0] == letter) name += state.DriveNames[i];
  return name;
}

PcPath Finish(std::u16string path, const char16_t* handsetPath) {
  NormalizeTabs(path);
  if (handsetPath && std::u16string_view(handsetPath).size() > kMaxPathLength) return {{}, ERROR_FILENAME_EXCED_RANGE};
  if (path.size() > kMaxPathLength) return {{}, ERROR_FILENAME_EXCED_RANGE};
  return {std::move(path), 0};
}

// The drive folder and the rest of the handset path, below `path`.
PcPath AppendHandsetPart(std::u16string path, const char16_t* handsetPath, const std::u16string& driveFolder) {
  std::u16string_view handset(handsetPath);
  // An empty drive folder is let through, although IsUsableName refuses empty names: it stands for
  // a drive whose name is not known.
  if (!driveFolder.empty() && !IsUsableName(driveFolder)) return {{}, ERROR_INVALID_NAME};
  if (!NamesAfterRootAreUsable(handset)) return {{}, ERROR_INVALID_NAME};
  path += driveFolder;
  // With DataPath "D:\Data" and drive folder "Internal", "C:\Documents\a.doc" becomes
  // "D:\Data\Backup\Internal\Documents\a.doc".
  if (handset.size() > kRootLength) {
    path += u'\\';
    path += handset.substr(kRootLength);
  }
  return Finish(std::move(path), handsetPath);
}

}  // namespace

void NormalizeTabs(std::u16string& text) { std::replace(text.begin(), text.end(), u'\t', u' '); }

std::u16string NormalizedTabs(std::u16string_view text) {
  std::u16string out(text);
  NormalizeTabs(out);
  return out;
}

bool HoldsUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

std::u16string SoundText(std::u16string_view text) {
  std::u16string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsHighSurrogate(out[i]) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(out[i]) || IsLowSurrogate(out[i])) {
      out[i] = kReplacementCharacter;
    }
  }
  return out;
}

bool IsMappedName(std::u16string_view name) {
  return name.find(u'\t') != std::u16string_view::npos || name.find(kReplacementCharacter) != std::u16string_view::npos;
}

bool IsUsableName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  if (HoldsUnpairedSurrogate(name)) return false;
  return std::none_of(name.begin(), name.end(), [](char16_t c) {
    return c == u'\\' || c == u'/' || c == u':' || (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
  });
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  return path;
}

PcPath MakeBackupPath(EngineState& state, const char16_t* handsetPath) {
  std::u16string path = state.DataPath;
  AppendWithSeparator(path, u"Backup\\");
  if (!handsetPath) return Finish(std::move(path), nullptr);
  // An empty path has no drive letter, so it is handled before the lookup and the device link is
  // not asked.
  if (handsetPath[0] == u'\0') return AppendHandsetPart(std::move(path), handsetPath, {});
  std::u16string driveFolder;
  // Once the scan has filled the lists they alone decide: a drive missing from them is not asked
  // from the handset.
  if (!state.DriveLetters.empty()) {
    driveFolder = DriveFolderFromLists(state, handsetPath[0]);
  } else if (ReadDriveName(state.DeviceLink.Get(), handsetPath[0], &driveFolder) != 0) {
    driveFolder.clear();
  }
  return AppendHandsetPart(std::move(path), handsetPath, driveFolder);
}

PcPath MakeArchivePath(const EngineState& state, const char16_t* handsetPath, unsigned level) {
  std::u16string path = state.DataPath;
  AppendWithSeparator(path, u"Archive" + text::FormatUnsigned(level));
  if (!handsetPath) return Finish(std::move(path), nullptr);
  path += u'\\';
  const std::u16string driveFolder = handsetPath[0] ? DriveFolderFromLists(state, handsetPath[0]) : std::u16string();
  return AppendHandsetPart(std::move(path), handsetPath, driveFolder);
}

std::u16string TemporaryBeside(std::u16string_view pcPath, std::u16string_view kind) {
  const std::size_t cut = pcPath.rfind(u'\\');
  const std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view{} : pcPath.substr(0, cut + 1);
  // FNV-1a over the folded name's UTF-16 units.
  std::uint32_t hash = 2166136261u;
  for (char16_t unit : text::FoldName(pcPath.substr(folder.size()))) {
    hash = (hash ^ static_cast<std::uint32_t>(unit)) * 16777619u;
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string path(folder);
  path += files::kTemporaryNamePrefix;
  path += kind;
  path += u'-';
  for (int shift = 28; shift >= 0; shift -= 4) path += kHex[(hash >> shift) & 0xF];
  return path;
}

}  // namespace dab::engine
