/*
 * Reads a sectioned key = value text into a Manifest and answers lookups on the result.
 * ParseManifest hands the text line by line to a Parser, where a header selects the section and
 * later settings are stored under it. The first bad line ends the parse with its number and a
 * reason, and no partial manifest is returned. Paths and extensions are stored under the same
 * folded keys that the lookups build, so both sides must keep using HandsetPath::Key and
 * text::FoldName.
 */
#include "handset/manifest.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/base/text.h"

namespace dab::handset {

std::u16string Manifest::VolumeName(char16_t drive) const {
  // A configured name wins even when it is empty. The parser stores drive letters in upper case,
  // so `drive` must be upper case to match. Without a setting, D gives "Drive D" and C gives an
  // empty name.
  if (auto it = volumeNames.find(drive); it != volumeNames.end()) return it->second;
  if (drive == u'C') return {};
  return std::u16string(u"Drive ") + drive;
}

// The pointer leads into this manifest's own map, so it must not outlive the manifest.
const EntryDetails* Manifest::Details(const HandsetPath& path) const {
  auto it = entries.find(path.Key());
  return it == entries.end() ? nullptr : &it->second;
}

std::u16string Manifest::FileType(const HandsetPath& path) const {
  // A type set for the path itself goes before the one for its extension, even if it is an empty
  // text.
  if (const EntryDetails* details = Details(path); details && details->type) return *details->type;
  if (path.names.empty()) return {};
  return ExtensionType(path.names.back());
}

std::u16string Manifest::ExtensionType(std::u16string_view leaf) const {
  if (extensionTypes.empty()) return {};
  // Only the part after the last dot counts: "a.tar.gz" looks up "gz", while "readme" and "name."
  // have no extension.
  const std::size_t dot = leaf.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 == leaf.size()) return {};
  auto it = extensionTypes.find(text::FoldName(leaf.substr(dot + 1)));
  return it == extensionTypes.end() ? std::u16string() : it->second;
}

namespace {

// Dropping \r as well lets lines that end in CRLF parse, since the text is split at \n alone.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::AsciiLower(static_cast<char16_t>(a[i])) != text::AsciiLower(static_cast<char16_t>(b[i]))) return false;
  }
  return true;
}

bool StartsWithI(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

std::optional<DWORD> ParseNumber(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  DWORD value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole text must be a number that fits 32 bits: "0x21" gives 33, while "12k", "0x" and an
  // empty text give nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "readonly archive", "hidden, system", "normal" or a number such as 0x21.
std::optional<DWORD> ParseAttributes(std::string_view value) {
  // The folder bit cannot be set from a manifest: 0x31 becomes 0x21.
  if (auto number = ParseNumber(value)) return *number & ~DWORD{0x10};
  DWORD bits = 0;
  std::size_t start = 0;
  // In "hidden, system" the space after the comma yields an empty word, which is skipped, and the
  // result is 0x06. An empty value gives no bits at all.
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(" ,|", start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view word = value.substr(start, end - start);
    if (word.empty()) {
    } else if (IEquals(word, "readonly") || IEquals(word, "read-only")) {
      bits |= 0x01;
    } else if (IEquals(word, "hidden")) {
      bits |= 0x02;
    } else if (IEquals(word, "system")) {
      bits |= 0x04;
    } else if (IEquals(word, "archive")) {
      bits |= 0x20;
    } else if (!IEquals(word, "normal")) {
      // One unknown word rejects the whole value; "normal" is accepted but adds no bit.
      return std::nullopt;
    }
    start = end + 1;
  }
  return bits;
}

// State carried from line to line: `drive` has meaning only within a drive section and `entryKey`
// only within an entry section.
struct Parser {
  Manifest manifest;
  std::string* error;
  int line = 0;

  enum class Section { kNone, kHandset, kDrive, kTypes, kEntry } section = Section::kNone;
  char16_t drive = 0;
  std::u16string entryKey;

  // Returns false so that callers can report and stop in one statement; `error` may be null.
  bool Fail(const std::string& reason) {
    if (error) *error = "line " + std::to_string(line) + ": " + reason;
    return false;
  }

  bool Header(std::string_view name) {
    name = Trim(name);
    if (IEquals(name, "handset")) {
      section = Section::kHandset;
    } else if (IEquals(name, "types")) {
      section = Section::kTypes;
    } else if (StartsWithI(name, "drive ")) {
      const std::string_view letter = Trim(name.substr(6));
      // The cast matters: std::isalpha is undefined for negative values, which a non-ASCII char
      // can have.
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        return Fail("a drive section names one letter, as in [drive D]");
      section = Section::kDrive;
      drive = text::AsciiUpper(static_cast<char16_t>(letter[0]));
    } else if (StartsWithI(name, "entry ")) {
      HandsetPath path;
      const std::u16string text = text::FromUtf8(Trim(name.substr(6)));
      if (ParseHandsetPath(text, &path) != PathProblem::kNone || path.IsRoot())
        return Fail("an entry section names a handset path, as in [entry C:\\Documents\\a.doc]");
      section = Section::kEntry;
      entryKey = path.Key();
      // Creates the entry even if no setting follows. A second section for the same path adds to
      // the same entry.
      manifest.entries[entryKey];
    } else {
      return Fail("unknown section [" + std::string(name) + "]; known: handset, drive X, types, entry PATH");
    }
    return true;
  }

  bool Setting(std::string_view key, std::string_view value) {
    switch (section) {
      case Section::kNone:
        return Fail("a setting before any section");
      case Section::kHandset:
        if (IEquals(key, "baud")) {
          auto baud = ParseNumber(value);
          if (!baud || *baud == 0) return Fail("baud is a positive number");
          manifest.baudRate = *baud;
        } else if (IEquals(key, "compression")) {
          if (IEquals(value, "auto")) manifest.compression = CompressionMode::kAuto;
          else if (IEquals(value, "off")) manifest.compression = CompressionMode::kOff;
          else if (IEquals(value, "always")) manifest.compression = CompressionMode::kAlways;
          else return Fail("compression is auto, off or always");
        } else {
          return Fail("unknown key " + std::string(key) + " in [handset]; known: baud, compression");
        }
        return true;
      case Section::kDrive:
        if (!IEquals(key, "volume")) return Fail("unknown key " + std::string(key) + " in a drive section; known: volume");
        manifest.volumeNames[drive] = text::FromUtf8(value);
        return true;
      case Section::kTypes: {
        std::string_view extension = key;
        // "*.doc", ".doc" and "doc" all end up as the same key.
        if (extension.starts_with("*")) extension.remove_prefix(1);
        if (extension.starts_with(".")) extension.remove_prefix(1);
        if (extension.empty()) return Fail("a type is given for an extension, as in doc = Word");
        manifest.extensionTypes[text::FoldName(text::FromUtf8(extension))] = text::FromUtf8(value);
        return true;
      }
      case Section::kEntry:
        if (IEquals(key, "type")) {
          manifest.entries[entryKey].type = text::FromUtf8(value);
        } else if (IEquals(key, "attributes")) {
          auto bits = ParseAttributes(value);
          if (!bits) return Fail("attributes are readonly, hidden, system, archive, normal or a number");
          manifest.entries[entryKey].attributes = *bits;
        } else {
          return Fail("unknown key " + std::string(key) + " in an entry section; known: type, attributes");
        }
        return true;
    }
    return true;
  }

  bool Line(std::string_view raw) {
    const std::string_view s = Trim(raw);
    // Comment signs count only at the start of a line; later in it they belong to the value.
    if (s.empty() || s[0] == ';' || s[0] == '#') return true;
    if (s[0] == '[') {
      // A lone "[" fails here too, so the length below cannot go under zero.
      if (s.back() != ']') return Fail("a section header ends with ]");
      return Header(s.substr(1, s.size() - 2));
    }
    // Split at the first equals sign, so a value may contain more of them: "a = b = c" sets a to
    // "b = c".
    const auto equals = s.find('=');
    if (equals == std::string_view::npos) return Fail("expected key = value");
    const std::string_view key = Trim(s.substr(0, equals));
    if (key.empty()) return Fail("a setting needs a key");
    return Setting(key, Trim(s.substr(equals + 1)));
  }
};

}  // namespace

std::optional<Manifest> ParseManifest(std::string_view text, std::string* error) {
  Parser parser{Manifest{}, error};
  // A UTF-8 byte order mark would otherwise hide the "[" of a header on the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Counted before parsing, blank and comment lines included, so errors name lines from 1.
    ++parser.line;
    if (!parser.Line(text.substr(start, end - start))) return std::nullopt;
    start = end + 1;
  }
  // A member of a local is not moved implicitly; without std::move the maps would be copied.
  return std::move(parser.manifest);
}

}  // namespace dab::handset
