// Export and import of the whole registry, or one key's tree, as .reg text.

#include "platform/registry/reg_text.h"

#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_connection.h"
#include "platform/sqlite/transaction.h"

namespace dab::reg {
namespace {

using detail::KeyId;
using detail::Store;
using Mode = sqlite::Transaction::Mode;

// A name that one .reg line cannot hold. Such a name (a handset's volume name may become a key
// name) could otherwise end its line and add lines of its own to the file, which a later import
// would apply.
struct Unexportable {
  std::string message;
};

// The name for a message, its line breaks and NULs shown as \r, \n, \0.
std::string Shown(std::u16string_view name) {
  std::string shown;
  for (char c : text::ToUtf8Lossy(name)) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\0') shown += "\\0";
    else shown += c;
  }
  return shown;
}

void CheckName(std::u16string_view name, const std::u16string& keyPath, const char* what) {
  if (name.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos) return;
  throw Unexportable{"cannot export " + std::string(what) + " \"" + Shown(name) + "\" of key " + Shown(keyPath) +
                     ": .reg text cannot hold a line break or NUL in a name"};
}

// Keys in the order a reader expects: each key, its values, then its subkeys by name. The walk
// keeps its own stack: an imported tree may be deeper than the call stack would allow.
void ExportTree(Store& store, KeyId root, std::u16string rootPath, std::string& out) {
  std::vector<std::pair<KeyId, std::u16string>> pending{{root, std::move(rootPath)}};
  while (!pending.empty()) {
    auto [id, path] = std::move(pending.back());
    pending.pop_back();
    out += detail::FormatKeyLine(path);
    for (const auto& value : store.Values(id)) {
      CheckName(value.name, path, "the value");
      out += detail::FormatValue(value);
    }
    out += "\n";
    auto children = store.Children(id);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      CheckName(child->name, path, "the subkey");
      pending.emplace_back(child->id, path + u"\\" + child->name);
    }
  }
}

LONG ExportAll(Store& store, std::string& out, std::string& why) {
  try {
    for (KeyId hive : {detail::kClassesRoot, detail::kCurrentUser, detail::kLocalMachine}) {
      ExportTree(store, hive, std::u16string(detail::HiveName(hive)), out);
    }
    return ERROR_SUCCESS;
  } catch (const Unexportable& unexportable) {
    why = unexportable.message;
    return ERROR_INVALID_DATA;
  }
}

LONG ExportKey(Store& store, const detail::KeyPath& root, std::string& out, std::string& why) {
  std::vector<std::u16string_view> parts(root.parts.begin(), root.parts.end());
  std::vector<std::u16string> names;  // as first spelled
  auto id = store.Find(root.hive, parts, &names);
  std::u16string path(detail::HiveName(root.hive));
  if (!id) {
    for (auto part : parts) (path += u'\\') += part;
    why = "there is no key " + text::ToUtf8Lossy(path);
    return ERROR_FILE_NOT_FOUND;
  }
  for (const auto& name : names) (path += u'\\') += name;
  try {
    ExportTree(store, *id, std::move(path), out);
    return ERROR_SUCCESS;
  } catch (const Unexportable& unexportable) {
    why = unexportable.message;
    return ERROR_INVALID_DATA;
  }
}

// A file that a registry editor saved (and our export) is UTF-16LE with a byte order mark; one
// written by hand is usually UTF-8.
std::optional<std::string> AsUtf8(std::string_view text) {
  if (!text.starts_with("\xFF\xFE")) return std::string(text);
  text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                          static_cast<unsigned char>(text[i + 1]) << 8));
  }
  return text::ToUtf8(units);
}

void Apply(Store& store, const std::vector<detail::RegTextChange>& changes) {
  using Kind = detail::RegTextChange::Kind;
  KeyId current = 0;
  for (const auto& change : changes) {
    std::vector<std::u16string_view> parts(change.key.parts.begin(), change.key.parts.end());
    switch (change.kind) {
      case Kind::OpenKey:
        current = store.Create(change.key.hive, parts, nullptr);
        break;
      case Kind::DeleteKey:
        if (auto found = store.Find(change.key.hive, parts)) store.DeleteTree(*found);
        current = 0;
        break;
      case Kind::SetValue:
        store.SetValue(current, change.name, change.type, change.data);
        break;
      case Kind::DeleteValue:
        store.DeleteValue(current, change.name);
        break;
    }
  }
}

}  // namespace

LONG ExportRegText(std::string* text, std::u16string_view root, std::string* error) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  std::string why;
  std::optional<detail::KeyPath> start;
  if (!root.empty()) {
    start = detail::ParseKeyPath(root, &why);
    if (!start) {
      if (error != nullptr) *error = why;
      return ERROR_INVALID_PARAMETER;
    }
  }
  LONG rc = detail::WithDatabase([&](detail::Session& session) -> LONG {
    sqlite::Transaction snapshot(session.db, Mode::Read);  // one consistent view
    Store store(session.db);
    std::string out = std::string(detail::kRegTextHeader) + "\n\n";
    LONG result = start ? ExportKey(store, *start, out, why) : ExportAll(store, out, why);
    if (result == ERROR_SUCCESS) *text = std::move(out);
    return result;
  });
  if (rc != ERROR_SUCCESS && error != nullptr) *error = why.empty() ? LastRegistryError() : why;
  return rc;
}

std::string RegFileBytes(std::string_view text) {
  std::u16string units = text::FromUtf8(text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + units.size() * 2 + units.size() / 16);
  auto put = [&](char16_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  };
  char16_t previous = 0;
  for (char16_t unit : units) {
    if (unit == u'\n' && previous != u'\r') put(u'\r');
    put(unit);
    previous = unit;
  }
  return bytes;
}

LONG ImportRegText(std::string_view text, std::string* error) {
  std::string why;
  auto utf8 = AsUtf8(text);
  auto changes = utf8 ? detail::ParseRegText(*utf8, &why) : std::nullopt;
  if (!utf8) why = "the file starts as UTF-16 text but is not valid UTF-16";
  if (!changes) {
    if (error != nullptr) *error = why;
    return ERROR_INVALID_DATA;
  }
  LONG rc = detail::WithDatabase([&](detail::Session& session) -> LONG {
    sqlite::Transaction transaction(session.db, Mode::Write);  // all of the file or nothing
    Store store(session.db);
    Apply(store, *changes);
    transaction.Commit();
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS && error != nullptr) *error = LastRegistryError();
  return rc;
}

}  // namespace dab::reg
