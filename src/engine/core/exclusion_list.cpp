/*
 * Turns the bytes of exclusion lists into entries and tests handset paths against them. Append
 * keeps two vectors in step: the entry as it was read and, at the same index, its pattern or
 * nothing. MayBackUp walks both and stops at the first entry that excludes the item, so the order
 * of the entries does not change the answer.
 */
#include "engine/core/exclusion_list.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/base/text.h"

namespace dab::engine {
namespace {

constexpr std::size_t kComparedLength = 259;

std::u16string_view Cut(std::u16string_view text) { return text.substr(0, std::min(text.size(), kComparedLength)); }

// The entry must not be empty, since back() needs a character; MayBackUp skips empty ones. The two
// rules compare in opposite directions: a folder entry has to be the start of the folder path,
// while the file path has to be the start of a file entry.
bool ExcludedBy(std::u16string_view entry, std::u16string_view filePath, std::u16string_view folderPath) {
  if (entry.back() == u'\\') return folderPath.size() >= entry.size() && text::AsciiIStartsWith(folderPath, entry);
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
    // A CR that no LF follows stays in the line as a character.
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;  // CR LF reads as LF
    if (c == '\n') {
      finishLine();
      pending = false;
      continue;
    }
    // The cut waits for the next character, so 8095 characters stay one entry and 8096 give two,
    // of 8095 and 1.
    if (line.size() == kExclusionLineLimit) finishLine();
    line.push_back(static_cast<char16_t>(c));
    pending = true;
  }
  if (pending) finishLine();
  return lines;
}

std::vector<std::u16string> ReadUserListLines(std::span<const BYTE> content) {
  const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
  std::vector<std::u16string> lines;
  // The decoding is all or nothing: one invalid sequence makes the whole list read byte by byte.
  if (std::optional<std::u16string> decoded = text::FromUtf8Strict(bytes)) {
    std::u16string_view rest = *decoded;
    while (!rest.empty()) {
      const std::size_t end = rest.find(u'\n');
      std::u16string_view line = rest.substr(0, end);
      if (line.ends_with(u'\r')) line.remove_suffix(1);
      lines.emplace_back(line);
      if (end == std::u16string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  } else {
    lines = ReadTextLines(content);
  }
  for (std::u16string& line : lines) {
    const std::size_t first = line.find_first_not_of(u' ');
    if (first != std::u16string::npos && line[first] == u'#') line.clear();
    std::replace(line.begin(), line.end(), u'/', u'\\');
  }
  return lines;
}

void ExclusionRules::Clear() {
  entries_.clear();
  patterns_.clear();
  problems_.clear();
}

void ExclusionRules::Append(std::u16string entry) {
  // The pattern comes from the cut entry because MayBackUp cuts the paths too. It is made before
  // the entry is moved away.
  patterns_.push_back(ExclusionPattern::Of(Cut(entry)));
  entries_.push_back(std::move(entry));
}

void ExclusionRules::AppendLines(std::span<const BYTE> content) {
  for (std::u16string& line : ReadTextLines(content)) Append(std::move(line));
}

void ExclusionRules::AppendCheckedLines(std::u16string_view list, std::vector<std::u16string> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The check has to come before Append, which takes the text of the line.
    if (std::string reason = ExclusionEntryProblem(lines[i]); !reason.empty())
      problems_.push_back({std::u16string(list), i + 1, lines[i], std::move(reason)});
    Append(std::move(lines[i]));
  }
}

bool ExclusionRules::MayBackUp(const char16_t* filePath, std::u16string_view folderPath) const {
  if (!filePath) return true;
  const std::u16string_view file = Cut(filePath);
  const std::u16string_view folder = Cut(folderPath);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].empty()) continue;
    if (patterns_[i] ? patterns_[i]->Excludes(file, folder) : ExcludedBy(Cut(entries_[i]), file, folder)) return false;
  }
  return true;
}

}  // namespace dab::engine
