/*
 * Turns the text of a .reg file into a list of changes in file order, without touching the
 * database. ParseRegText builds a Parser, which first cuts the text into lines; Run then checks
 * the header and sends each line to KeyLine or ValueLine, and hex data may pull further lines
 * through NextLine. Helpers report a problem by throwing SyntaxError through Fail, and
 * ParseRegText catches it, so a caller gets the complete list or none of it. Value changes carry
 * no key of their own: they belong to the last opened key before them, so the order of the list
 * matters.
 */
#include <cstdint>
#include <utility>

#include "platform/base/text.h"
#include "platform/registry/reg_text.h"

namespace dab::reg::detail {
namespace {

// Carries the 1-based line number and the message from Fail up to ParseRegText, which joins them
// into "line N: ...".
struct SyntaxError {
  std::size_t line;
  std::string message;
};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case: "DWORD:1" matches
// "dword:", but a prefix "DWORD:" would match nothing. Folding is for ASCII letters alone.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits, nothing else.
std::optional<std::uint32_t> ParseHex(std::string_view digits, std::size_t maxDigits) {
  // Callers pass at most 8 digits, so the value fits in 32 bits and the shift below loses nothing.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 1 << 4 | 15 = 31.
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

// A short quotation of the offending text for messages.
std::string Quote(std::string_view s) {
  constexpr std::size_t kMax = 40;
  std::string quoted(1, '"');
  quoted += s.substr(0, kMax);
  quoted += s.size() > kMax ? "...\"" : "\"";
  return quoted;
}

// Registry text is stored as UTF-16 with the low byte first, whatever the byte order of the
// machine: u'A' becomes 41 00.
void AppendLittleEndian(std::vector<BYTE>& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
}

class Parser {
 public:
  // The lines are views into `text`, so the caller's buffer must outlive the parser. Blank lines
  // are kept, as error messages count them: "a\n\nb\n" gives "a", "" and "b". Empty text still
  // gives one empty line, so the first NextLine in Run has something to read.
  explicit Parser(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (;;) {
      auto end = text.find('\n');
      auto line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
      if (text.empty()) break;  // the newline that ends the last line starts no new one
    }
  }

  // Call it once per Parser: it uses up the lines and moves the changes out.
  std::vector<RegTextChange> Run() {
    if (Trim(NextLine()) != kRegTextHeader) {
      Fail("expected \"" + std::string(kRegTextHeader) + "\" as the first line");
    }
    while (next_ < lines_.size()) {
      auto line = Trim(NextLine());
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        KeyLine(line);
      } else if (line.front() == '"' || line.front() == '@') {
        ValueLine(line);
      } else {
        Fail("unexpected text " + Quote(line) + "; expected [key], \"name\"=value or @=value");
      }
    }
    return std::move(changes_);
  }

 private:
  // The next physical line, checked to be UTF-8.
  std::string_view NextLine() {
    // Set before the UTF-8 check, so that a failure there already names this line. After the step,
    // `line_` is the 1-based number of the line at index next_ - 1.
    line_ = ++next_;
    auto line = lines_[next_ - 1];
    if (!text::FromUtf8Strict(line)) Fail("the line is not valid UTF-8 text");
    return line;
  }

  [[noreturn]] void Fail(std::string message) const { throw SyntaxError{line_, std::move(message)}; }

  // Records an OpenKey or, for "[-path]", a DeleteKey, and sets the state that decides whether
  // value lines may follow.
  void KeyLine(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') Fail("a key line must end with ']'");
    auto inner = line.substr(1, line.size() - 2);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    std::string why;
    auto path = ParseKeyPath(text::FromUtf8(inner), &why);
    if (!path) Fail(why);
    // A path without parts is the hive itself, as in "[-HKEY_CURRENT_USER]".
    if (remove && path->parts.empty()) Fail("a hive cannot be deleted");
    RegTextChange change;
    change.kind = remove ? RegTextChange::Kind::DeleteKey : RegTextChange::Kind::OpenKey;
    change.key = std::move(*path);
    changes_.push_back(std::move(change));
    state_ = remove ? State::AfterDeletedKey : State::InKey;
  }

  // The name is read as a quoted text before '=' is looked for, since a name may itself contain
  // '='. In "a=b"=dword:1 the quoted part ends at position 5 and the rest is =dword:1. For '@' the
  // name stays empty, which means the default value.
  void ValueLine(std::string_view line) {
    if (state_ == State::NoKey) Fail("a value must follow a [key] line");
    if (state_ == State::AfterDeletedKey) Fail("a value cannot follow a [-key] line: its key is deleted");
    RegTextChange change;
    std::string_view rest;
    if (line.front() == '@') {
      rest = line.substr(1);
    } else {
      std::size_t end = 0;
      change.name = QuotedText(line, &end);
      rest = line.substr(end);
    }
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') Fail("expected '=' after the value name");
    ValueData(Trim(rest.substr(1)), change);
    changes_.push_back(std::move(change));
  }

  void ValueData(std::string_view data, RegTextChange& change) {
    change.kind = RegTextChange::Kind::SetValue;
    // Only a bare - deletes the value; a quoted "-" is ordinary text and falls to the next branch.
    if (data == "-") {
      change.kind = RegTextChange::Kind::DeleteValue;
    } else if (!data.empty() && data.front() == '"') {
      std::size_t end = 0;
      auto value = QuotedText(data, &end);
      if (!Trim(data.substr(end)).empty()) Fail("unexpected text after the closing quote");
      change.type = REG_SZ;
      AppendLittleEndian(change.data, value);
      // The length is given explicitly because a view made from the literal alone would stop at
      // the NUL and be empty. The text "A" is thus stored as 41 00 00 00.
      AppendLittleEndian(change.data, std::u16string_view(u"\0", 1));
    } else if (StartsWithNoCase(data, "dword:")) {
      auto value = ParseHex(data.substr(6), 8);
      if (!value) Fail("dword: needs 1 to 8 hex digits, found " + Quote(data.substr(6)));
      change.type = REG_DWORD;
      // Lowest byte first, always four bytes: dword:1 gives 01 00 00 00.
      for (int shift = 0; shift < 32; shift += 8) change.data.push_back(static_cast<BYTE>(*value >> shift));
    } else if (StartsWithNoCase(data, "hex")) {
      HexData(data.substr(3), change);
    } else {
      Fail("unknown value data " + Quote(data) + "; expected \"text\", dword:, hex:, hex(n): or -");
    }
  }

  // After "hex": an optional "(type)", ':' and bytes, continued over lines ending with '\'.
  void HexData(std::string_view rest, RegTextChange& change) {
    // Plain "hex:" means binary; a type in parentheses replaces this, so "hex(7):" gives type 7.
    change.type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      auto close = rest.find(')');
      // Without a ')' the type is empty and Fail throws, so the remove_prefix below never sees
      // npos.
      auto type = close == std::string_view::npos ? std::nullopt : ParseHex(rest.substr(1, close - 1), 8);
      if (!type) Fail("hex(n): needs a type of 1 to 8 hex digits");
      change.type = *type;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') Fail("expected ':' after hex");
    rest = Trim(rest.substr(1));
    for (;;) {
      bool continues = !rest.empty() && rest.back() == '\\';
      // Dropping the backslash from "01,02,\" leaves "01,02,", whose trailing comma HexBytes
      // accepts.
      if (continues) rest = Trim(rest.substr(0, rest.size() - 1));
      HexBytes(rest, change.data);
      if (!continues) return;
      // A file cut short inside a value must not import part of it.
      if (next_ >= lines_.size()) Fail("the value continues past the end of the file");
      rest = Trim(NextLine());
      // A blank line is skipped between values but not inside one, where it would silently shorten
      // the data.
      if (rest.empty()) Fail("the value continued from the line before is missing");
    }
  }

  // "01,02,ff" (a trailing comma allowed) from one line.
  void HexBytes(std::string_view segment, std::vector<BYTE>& bytes) {
    // Only one trailing comma is dropped. "01,,02" still fails, because its middle token is empty.
    if (!segment.empty() && segment.back() == ',') segment.remove_suffix(1);
    // No bytes at all is valid: "hex:" sets a value of length zero.
    if (segment.empty()) return;
    for (;;) {
      auto comma = segment.find(',');
      auto token = Trim(segment.substr(0, comma));
      auto byte = ParseHex(token, 2);
      if (!byte) Fail(Quote(token) + " is not a hex byte");
      bytes.push_back(static_cast<BYTE>(*byte));
      if (comma == std::string_view::npos) return;
      segment.remove_prefix(comma + 1);
    }
  }

  // A "..." text starting at s[0] with \\ and \" escapes; *end is the position after it.
  std::u16string QuotedText(std::string_view s, std::size_t* end) {
    // Collected as UTF-8 bytes and converted at the end. Looking at single bytes is enough, since
    // a quote or backslash byte never occurs inside a multi-byte UTF-8 character.
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') {
        *end = i + 1;
        return text::FromUtf8(out);
      }
      if (c == '\\') {
        if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
          Fail("a backslash in a quoted text must be written \\\\ (or \\\" for a quote)");
        }
        // Steps over the backslash and takes the escaped character as it is, so an escaped quote
        // does not end the text.
        c = s[++i];
      }
      out.push_back(c);
    }
    Fail("missing closing quote");
  }

  // Value lines are accepted only in InKey. The other two states are kept apart so that each gets
  // its own message.
  enum class State { NoKey, InKey, AfterDeletedKey };

  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;  // index of the next line to read
  std::size_t line_ = 0;  // number of the line being parsed (1-based)
  State state_ = State::NoKey;
  std::vector<RegTextChange> changes_;
};

}  // namespace

// Splits a full path into its hive and the key names below it: HKEY_CURRENT_USER\Software\X gives
// the hive and the parts Software and X. On failure it returns nothing and, when `why` is not
// null, stores the reason there.
std::optional<KeyPath> ParseKeyPath(std::u16string_view path, std::string* why) {
  auto fail = [&](std::string message) -> std::optional<KeyPath> {
    if (why != nullptr) *why = std::move(message);
    return std::nullopt;
  };
  auto slash = path.find(u'\\');
  auto hiveName = path.substr(0, slash);
  auto hive = HiveByName(hiveName);
  if (!hive) {
    return fail("unknown hive \"" + text::ToUtf8Lossy(hiveName) +
                "\"; expected HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
  }
  KeyPath result{*hive, {}};
  auto below = slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(slash + 1);
  // A hive name alone and one followed by a single backslash both mean the hive itself.
  if (below.empty()) return result;
  auto parts = SplitKeyPath(below);
  if (!parts || parts->empty()) return fail("empty key name in \"" + text::ToUtf8Lossy(path) + "\"");
  for (auto part : *parts) result.parts.emplace_back(part);
  return result;
}

// `error` may be null and is written only on a syntax error. Other exceptions, such as a failed
// allocation, pass through to the caller.
std::optional<std::vector<RegTextChange>> ParseRegText(std::string_view text, std::string* error) {
  try {
    return Parser(text).Run();
  } catch (const SyntaxError& syntax) {
    if (error != nullptr) *error = "line " + std::to_string(syntax.line) + ": " + syntax.message;
    return std::nullopt;
  }
}

}  // namespace dab::reg::detail
