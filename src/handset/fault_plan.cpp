/*
 * Turns the text of a fault plan into a FaultPlan and answers, for a given path, drive or request
 * number, whether a planned failure applies. ParseFaultPlan cuts the text into items and hands
 * them to ParseItem, which picks the branch by key and fills the plan through the small parsers
 * above it. The first bad item discards the whole plan. The lookups change nothing: those over a
 * list walk it in plan order, so of two faults that match the same path or drive the earlier one
 * gives the status.
 */
#include "handset/fault_plan.h"

#include <cctype>
#include <charconv>

#include "platform/base/text.h"

namespace dab::handset {

namespace {

// The empty check keeps a fault whose path was never filled in from matching an empty source or
// target.
bool PathMatches(std::u16string_view planned, std::u16string_view actual) {
  return !planned.empty() && text::NameIEquals(planned, actual);
}

}  // namespace

std::optional<HandsetStatus> FaultPlan::FileRefusal(const HandsetPath& path) const {
  const std::u16string key = path.Key();
  // A planned path is parsed here, at lookup, and not when the plan is read; one that does not
  // parse is passed over and refuses nothing. Comparing keys puts both paths in the same form
  // first.
  for (const FileRefusalFault& fault : refusedFiles) {
    HandsetPath planned;
    if (ParseHandsetPath(fault.path, &planned) == PathProblem::kNone && planned.Key() == key) return fault.status;
  }
  return std::nullopt;
}

std::optional<HandsetStatus> FaultPlan::ListingRefusal(char16_t drive) const {
  for (const ListingFault& fault : refusedListings) {
    // Both sides are raised to upper case because a plan set from code may hold a lower-case
    // drive; ParseItem stores upper case already.
    if (text::AsciiUpper(fault.drive) == text::AsciiUpper(drive)) return fault.status;
  }
  return std::nullopt;
}

std::optional<DWORD> FaultPlan::CopyFailure(std::u16string_view source, std::u16string_view target) const {
  for (const LinkPathFault& fault : copyFailures) {
    if (PathMatches(fault.path, source) || PathMatches(fault.path, target)) return fault.status;
  }
  return std::nullopt;
}

std::optional<DWORD> FaultPlan::CopyFailureWithin(std::u16string_view folder) const {
  for (const LinkPathFault& fault : copyFailures) {
    const std::u16string_view path = fault.path;
    // Only paths strictly below the folder match. For folder C:\Data (7 units), C:\Data\a has its
    // backslash at index 7 and matches, while C:\Database\a has a 'b' there and does not. The size
    // test must come first, as it keeps the index in range. The folder has to come without a
    // trailing backslash, or the separator is looked for one place too far.
    if (path.size() > folder.size() && path[folder.size()] == u'\\' &&
        text::NameIEquals(path.substr(0, folder.size()), folder)) {
      return fault.status;
    }
  }
  return std::nullopt;
}

std::optional<DWORD> FaultPlan::DeleteFailure(std::u16string_view path) const {
  for (const LinkPathFault& fault : deleteFailures) {
    if (PathMatches(fault.path, path)) return fault.status;
  }
  return std::nullopt;
}

bool FaultPlan::TruncatesReply(unsigned request) const {
  // Without a request number the fault applies to every request.
  return truncateAt && (!truncateRequest || *truncateRequest == request);
}

bool FaultPlan::CorruptsReply(unsigned request) const {
  return corruptCompressed && (!corruptRequest || *corruptRequest == request);
}

namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Text of blanks alone ends here; past this point the search for the last non-blank always finds
  // one.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

template <class T>
bool ParseInteger(std::string_view s, T* value) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
  // The whole text must be the number: "12x" stops at the x and fails. Blanks are not skipped, so
  // callers trim first, and a minus sign fails for an unsigned T.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

bool ParseStatusByte(std::string_view s, HandsetStatus* status) {
  int value = 0;
  // The value has to fit the one status byte of a reply, where 0 announces a file that is served
  // and so cannot stand for a refusal.
  if (!ParseInteger(s, &value) || value < -128 || value > 127 || value == 0) return false;
  *status = static_cast<HandsetStatus>(value);
  return true;
}

// "STATUS:REST" with REST taken as it stands (paths hold colons of their own).
bool SplitStatus(std::string_view value, std::string_view* status, std::string_view* rest) {
  // Splitting at the first colon turns "-5:C:\a" into "-5" and "C:\a".
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  *status = Trim(value.substr(0, colon));
  *rest = Trim(value.substr(colon + 1));
  return !rest->empty();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX is a byte of UTF-8, %uXXXX one UTF-16 unit (so that unpaired surrogates can be named).
std::optional<std::u16string> PercentDecode(std::string_view s) {
  std::u16string out;
  std::string pending;  // UTF-8 bytes not yet converted
  // Bytes are gathered and converted together because one character may span several escapes:
  // %C3%A9 is a single é, and neither byte converts alone.
  auto flush = [&] {
    out += text::FromUtf8(pending);
    pending.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      pending += s[i];
      continue;
    }
    // The escape takes six characters, so the last is at i + 5. A %u cut short falls through to
    // the byte form, where 'u' is no hex digit, and the name is rejected.
    if (i + 5 < s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U')) {
      unsigned unit = 0;
      for (std::size_t k = 2; k < 6; ++k) {
        const int d = HexDigit(s[i + k]);
        if (d < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(d);
      }
      // Earlier bytes go out first, or the unit would land ahead of them.
      flush();
      out += static_cast<char16_t>(unit);
      i += 5;
      continue;
    }
    if (i + 2 >= s.size() || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0) return std::nullopt;
    pending += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
    i += 2;
  }
  flush();
  return out;
}

bool ParseEntry(std::string_view value, ExtraEntry* entry) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto bar = value.find('|', start);
    fields.push_back(value.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() < 2 || fields.size() > 5) return false;
  entry->folder = text::FromUtf8(Trim(fields[0]));
  // The name is not trimmed here as the other fields are. Items and fields are split before
  // decoding, so a ';' or '|' in a name must be written %3B or %7C.
  auto name = PercentDecode(fields[1]);
  if (!name) return false;
  entry->name = *name;
  if (fields.size() > 2) {
    const std::string_view kind = Trim(fields[2]);
    if (kind == "folder") entry->isFolder = true;
    else if (kind != "file") return false;
  }
  if (entry->isFolder) entry->attributes |= 0x10;
  if (fields.size() > 3 && !ParseInteger(Trim(fields[3]), &entry->size)) return false;
  if (fields.size() > 4) entry->type = text::FromUtf8(Trim(fields[4]));
  return true;
}

// "N" or "N@R".
bool ParseCountAt(std::string_view value, std::size_t* count, std::optional<unsigned>* request) {
  const auto at = value.find('@');
  if (at != std::string_view::npos) {
    unsigned r = 0;
    // Requests are counted from 1, so "100@2" gives count 100 and request 2, and "100@0" fails.
    if (!ParseInteger(Trim(value.substr(at + 1)), &r) || r == 0) return false;
    *request = r;
    value = Trim(value.substr(0, at));
  }
  return ParseInteger(value, count);
}

bool ParseItem(std::string_view item, FaultPlan* plan, std::string* why) {
  const auto equals = item.find('=');
  // Without '=' the key is the whole item, which lets a bare "corrupt" through; otherwise the
  // first '=' splits, so a path may hold others.
  const std::string_view key = Trim(item.substr(0, equals));
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : Trim(item.substr(equals + 1));
  std::string_view status;
  std::string_view rest;
  if (key == "refuse") {
    FileRefusalFault fault;
    if (!SplitStatus(value, &status, &rest) || !ParseStatusByte(status, &fault.status)) {
      *why = "refuse=STATUS:PATH with STATUS a non-zero handset status from -128 to 127";
      return false;
    }
    fault.path = text::FromUtf8(rest);
    plan->refusedFiles.push_back(std::move(fault));
  } else if (key == "listing") {
    ListingFault fault;
    // "D", "D:" and "D:\" are accepted, "DE" is not. SplitStatus has already refused an empty
    // rest, so rest[0] exists; the cast is needed because isalpha is undefined for negative char
    // values.
    if (!SplitStatus(value, &status, &rest) || !ParseStatusByte(status, &fault.status) ||
        !(rest.size() == 1 || (rest.size() >= 2 && rest[1] == ':')) || !std::isalpha(static_cast<unsigned char>(rest[0]))) {
      *why = "listing=STATUS:DRIVE, as in listing=-18:D";
      return false;
    }
    fault.drive = text::AsciiUpper(static_cast<char16_t>(rest[0]));
    plan->refusedListings.push_back(fault);
  } else if (key == "truncate") {
    std::size_t at = 0;
    if (!ParseCountAt(value, &at, &plan->truncateRequest)) {
      *why = "truncate=N or truncate=N@R (N bytes, R the request number)";
      return false;
    }
    plan->truncateAt = at;
  } else if (key == "corrupt" || key.starts_with("corrupt@")) {
    plan->corruptCompressed = true;
    if (key.starts_with("corrupt@")) {
      unsigned r = 0;
      // The request number is part of the key, after the 8 characters of "corrupt@".
      if (!ParseInteger(Trim(key.substr(8)), &r) || r == 0) {
        *why = "corrupt or corrupt@R (R the request number)";
        return false;
      }
      plan->corruptRequest = r;
    }
  } else if (key == "disconnect-after") {
    unsigned k = 0;
    if (!ParseInteger(value, &k)) {
      *why = "disconnect-after=K (a number of requests)";
      return false;
    }
    plan->disconnectAfter = k;
  } else if (key == "copy-fail" || key == "delete-fail") {
    LinkPathFault fault;
    // Zero is refused because it is the Win32 code for success.
    if (!SplitStatus(value, &status, &rest) || !ParseInteger(status, &fault.status) || fault.status == 0) {
      *why = std::string(key) + "=STATUS:PATH with STATUS a non-zero Win32 error number";
      return false;
    }
    fault.path = text::FromUtf8(rest);
    (key == "copy-fail" ? plan->copyFailures : plan->deleteFailures).push_back(std::move(fault));
  } else if (key == "delay-ms") {
    unsigned ms = 0;
    if (!ParseInteger(value, &ms)) {
      *why = "delay-ms=M (milliseconds)";
      return false;
    }
    plan->replyDelay = std::chrono::milliseconds(ms);
  } else if (key == "entry") {
    ExtraEntry entry;
    if (!ParseEntry(value, &entry)) {
      *why = "entry=FOLDER|NAME[|file|folder[|SIZE[|TYPE]]] with NAME percent-encoded";
      return false;
    }
    plan->extraEntries.push_back(std::move(entry));
  } else {
    *why = "unknown fault; known: refuse, listing, truncate, corrupt, disconnect-after, copy-fail, "
           "delete-fail, delay-ms, entry";
    return false;
  }
  return true;
}

}  // namespace

std::optional<FaultPlan> ParseFaultPlan(std::string_view text, std::string* error) {
  FaultPlan plan;
  std::size_t start = 0;
  // An item that runs to the end of the text sets start to size + 1, which ends the loop. Empty
  // items are skipped, so a trailing ';', blank lines and empty text are all valid.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = Trim(text.substr(start, end - start));
    std::string why;
    if (!item.empty() && !ParseItem(item, &plan, &why)) {
      if (error) *error = std::string(kFaultsVariable) + ": '" + std::string(item) + "': " + why;
      return std::nullopt;
    }
    start = end + 1;
  }
  return plan;
}

}  // namespace dab::handset
