/*
 * Splits exclusion files into entries and tests handset items against them. Lines are stored
 * unchanged; cutting to the compared length and skipping empty entries happen at each test in
 * MayBackUp.
 */
#include "engine/core/exclusion_list.h"

#include <algorithm>

#include "platform/base/text.h"

namespace dab::engine {
namespace {

constexpr std::size_t kComparedLength = 259;

std::u16string_view Cut(std::u16string_view text) { return text.substr(0, std::min(text.size(), kComparedLength)); }

bool ExcludedBy(std::u16string_view entry, std::u16string_view filePath, std::u16string_view folderPath) {
  // The entry must be a prefix of the folder path: "c:\temp\" matches "c:\temp\sub\" but not
  // "c:\temporary\", because its final backslash is compared too.
  if (entry.back() == u'\\') return folderPath.size() >= entry.size() && text::AsciiIStartsWith(folderPath, entry);
  // Here the direction is reversed: the file path must be a prefix of the entry.
  return entry.size() >= filePath.size() && text::AsciiIStartsWith(entry, filePath);
}

}  // namespace

std::vector<std::u16string> ReadTextLines(std::span<const BYTE> content) {
  std::vector<std::u16string> lines;
  std::u16string line;
  bool pending = false;  // characters (or a cut) since the last line end
  auto finishLine = [&] {
    lines.push_back(std::move(line));
    line.clear();
  };
  for (std::size_t i = 0; i < content.size(); ++i) {
    BYTE c = content[i];
    // Only a CR directly before an LF is dropped; a lone CR stays in the line as a character.
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;  // CR LF reads as LF
    if (c == '\n') {
      finishLine();
      pending = false;
      continue;
    }
    // Splits only when another character arrives, so 8095 characters stay one entry and 8096
    // become entries of 8095 and 1.
    if (line.size() == kExclusionLineLimit) finishLine();
    line.push_back(static_cast<char16_t>(c));
    pending = true;
  }
  if (pending) finishLine();
  return lines;
}

void ExclusionRules::AppendLines(std::span<const BYTE> content) {
  for (std::u16string& line : ReadTextLines(content)) entries_.push_back(std::move(line));
}

bool ExclusionRules::MayBackUp(const char16_t* filePath, std::u16string_view folderPath) const {
  if (!filePath) return true;
  const std::u16string_view file = Cut(filePath);
  const std::u16string_view folder = Cut(folderPath);
  return std::none_of(entries_.begin(), entries_.end(), [&](const std::u16string& entry) {
    // The empty test must come first, since ExcludedBy reads the entry's last character.
    return !entry.empty() && ExcludedBy(Cut(entry), file, folder);
  });
}

}  // namespace dab::engine
