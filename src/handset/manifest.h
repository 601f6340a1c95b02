#pragma once
// The manifest of a folder handset (handset.ini at the top of the folder): what a host folder
// cannot say about a handset. Every section and key is optional; README.md shows the format.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "handset/handset_path.h"
#include "platform/base/win_types.h"

namespace dab::handset {

inline constexpr DWORD kDefaultBaudRate = 115200;
inline constexpr char kManifestFileName[] = "handset.ini";

// When replies are compressed: when that makes them smaller, never, or always (a reply whose
// compressed form is exactly as long as its plain form still goes plain, since the engine tells
// the two apart by length).
enum class CompressionMode { kAuto, kOff, kAlways };

struct EntryDetails {
  std::optional<std::u16string> type;
  std::optional<DWORD> attributes;  // read-only, hidden, system, archive; never the folder bit
};

struct Manifest {
  DWORD baudRate = kDefaultBaudRate;
  CompressionMode compression = CompressionMode::kAuto;
  std::map<char16_t, std::u16string> volumeNames;       // upper-case letter → name
  std::map<std::u16string, std::u16string> extensionTypes;  // folded extension → type text
  std::map<std::u16string, EntryDetails> entries;       // HandsetPath::Key() → details

  // The manifest's name, else none for C and "Drive X" for any other drive X.
  std::u16string VolumeName(char16_t drive) const;
  // The entry's own type, else the type of its extension, else empty.
  std::u16string FileType(const HandsetPath& path) const;
  // The type of the leaf name's extension, else empty.
  std::u16string ExtensionType(std::u16string_view leaf) const;
  const EntryDetails* Details(const HandsetPath& path) const;
};

// Nothing, with the line and the reason in *error, when the text is not a valid manifest.
std::optional<Manifest> ParseManifest(std::string_view text, std::string* error);

}  // namespace dab::handset
