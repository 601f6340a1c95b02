// The registry calls on advapi32: the real hives of the user (HKEY_CURRENT_USER,
// HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE), with this layer's results kept where Windows differs
// from them (RegDeleteKey refuses a key with subkeys; enumeration is in name order).

#include "platform/registry/registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/text.h"
#include "platform/win32/registry/advapi32.h"

namespace dab::reg {
namespace {

win32::KeyHandle Raw(HKEY key) { return static_cast<win32::KeyHandle>(key); }
std::u16string Text(std::u16string_view text) { return std::u16string(text); }

std::atomic<std::uint64_t> localChanges{0};

LONG Changed(LONG rc) {
  if (rc == ERROR_SUCCESS) ++localChanges;
  return rc;
}

// Every key this process opened, by handle: its hive and its path, folded, so that a value
// override (below) finds the keys it applies to.
struct OpenKey {
  HKEY root;
  std::u16string path;
};

struct Overrides {
  std::mutex lock;
  std::map<win32::KeyHandle, OpenKey> open;
  struct Value {
    DWORD type;
    std::vector<BYTE> data;
  };
  std::map<std::tuple<std::uintptr_t, std::u16string, std::u16string>, Value> values;
};

Overrides& State() {
  static Overrides state;
  return state;
}

std::u16string JoinFolded(std::u16string_view parent, std::u16string_view child) {
  std::u16string path = text::FoldName(parent);
  std::u16string tail = text::FoldName(child);
  while (!tail.empty() && tail.front() == u'\\') tail.erase(0, 1);
  while (!tail.empty() && tail.back() == u'\\') tail.pop_back();
  if (tail.empty()) return path;
  if (!path.empty()) path += u'\\';
  return path + tail;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

std::optional<OpenKey> Where(HKEY key) {
  if (IsPredefined(key)) return OpenKey{key, {}};
  std::lock_guard guard(State().lock);
  auto found = State().open.find(Raw(key));
  if (found == State().open.end()) return std::nullopt;
  return found->second;
}

void Remember(HKEY parent, std::u16string_view subKey, HKEY opened) {
  auto where = Where(parent);
  if (!where) return;
  std::lock_guard guard(State().lock);
  State().open[Raw(opened)] = OpenKey{where->root, JoinFolded(where->path, subKey)};
}

const Overrides::Value* OverrideOf(HKEY key, std::u16string_view valueName) {
  auto where = Where(key);
  if (!where) return nullptr;
  std::lock_guard guard(State().lock);
  auto found = State().values.find({static_cast<std::uintptr_t>(where->root), where->path, text::FoldName(valueName)});
  return found == State().values.end() ? nullptr : &found->second;
}

LONG Open(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition, bool create) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = HKEY::Null;
  win32::KeyHandle opened = 0;
  std::uint32_t how = 0;
  const LONG rc = create ? win32::CreateRegistryKey(Raw(parent), Text(subKey), &opened, &how)
                         : win32::OpenRegistryKey(Raw(parent), Text(subKey), &opened);
  if (rc != ERROR_SUCCESS) return rc;
  *result = HKEY{opened};
  if (disposition) *disposition = how;
  Remember(parent, subKey, *result);
  return ERROR_SUCCESS;
}

// The names below `key` in name order (Windows gives them in its own order).
template <typename Enumerate>
std::vector<std::u16string> SortedNames(Enumerate&& enumerate) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    std::u16string name;
    if (enumerate(i, &name) != ERROR_SUCCESS) break;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::u16string& a, const std::u16string& b) { return text::FoldName(a) < text::FoldName(b); });
  return names;
}

}  // namespace

LONG RegCreateKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition) {
  return Open(parent, subKey, result, disposition, true);
}

LONG RegOpenKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result) {
  return Open(parent, subKey, result, nullptr, false);
}

LONG RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  {
    std::lock_guard guard(State().lock);
    State().open.erase(Raw(key));
  }
  return win32::CloseRegistryKey(Raw(key));
}

LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD* dataLength) {
  if (data != nullptr && dataLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (const auto* value = OverrideOf(key, valueName)) {
    if (type) *type = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    if (data != nullptr && *dataLength < size) {
      *dataLength = size;
      return ERROR_MORE_DATA;
    }
    if (data != nullptr && size != 0) std::memcpy(data, value->data.data(), size);
    if (dataLength) *dataLength = size;
    return ERROR_SUCCESS;
  }
  std::uint32_t kind = 0;
  const LONG rc = win32::QueryRegistryValue(Raw(key), Text(valueName), &kind, data, dataLength);
  if (type && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *type = kind;
  return rc;
}

LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const BYTE* data, DWORD dataLength) {
  if (data == nullptr && dataLength != 0) return ERROR_INVALID_PARAMETER;
  return Changed(win32::SetRegistryValue(Raw(key), Text(valueName), type, data, dataLength));
}

LONG RegDeleteValue(HKEY key, std::u16string_view valueName) {
  return Changed(win32::DeleteRegistryValue(Raw(key), Text(valueName)));
}

LONG RegDeleteKey(HKEY parent, std::u16string_view subKey) {
  if (subKey.empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself
  return Changed(win32::DeleteRegistryKey(Raw(parent), Text(subKey)));
}

LONG RegDeleteTree(HKEY parent, std::u16string_view subKey) {
  return Changed(win32::DeleteRegistryTree(Raw(parent), Text(subKey)));
}

LONG RegEnumKey(HKEY key, DWORD index, std::u16string* name) {
  auto names = SortedNames([&](DWORD i, std::u16string* n) { return win32::EnumRegistryKey(Raw(key), i, n); });
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  if (name) *name = std::move(names[index]);
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
  auto names = SortedNames(
      [&](DWORD i, std::u16string* n) { return win32::EnumRegistryValue(Raw(key), i, n, nullptr, nullptr); });
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  std::uint32_t kind = 0;
  std::uint32_t length = 0;
  LONG rc = win32::QueryRegistryValue(Raw(key), names[index], &kind, nullptr, &length);
  std::vector<BYTE> bytes(length);
  if (rc == ERROR_SUCCESS) rc = win32::QueryRegistryValue(Raw(key), names[index], &kind, bytes.data(), &length);
  if (rc != ERROR_SUCCESS) return rc;
  bytes.resize(length);
  if (name) *name = std::move(names[index]);
  if (type) *type = kind;
  if (data) *data = std::move(bytes);
  return ERROR_SUCCESS;
}

LONG SetValueOverride(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD type,
                      std::vector<BYTE> data) {
  UniqueKey key;
  if (LONG rc = RegCreateKeyEx(root, subKey, key.Put()); rc != ERROR_SUCCESS) return rc;
  std::lock_guard guard(State().lock);
  State().values[{static_cast<std::uintptr_t>(root), JoinFolded(u"", subKey), text::FoldName(valueName)}] =
      Overrides::Value{type, std::move(data)};
  ++localChanges;
  return ERROR_SUCCESS;
}

void ClearValueOverrides() {
  std::lock_guard guard(State().lock);
  State().values.clear();
  ++localChanges;
}

// The real registry is shared with every other program of the user: no mark of its contents
// can be had, so no value read from it is kept.
std::optional<ChangeMark> RegistryChangeMark() { return std::nullopt; }
std::uint64_t LocalChangeCount() { return localChanges.load(); }

// The hives are the system's. Pointing the process at a registry file of its own (what tests
// and --home do) gives it hives of its own instead: keys below the user's real
// Software\dabackup\Registries named by the file, which stand for HKEY_CURRENT_USER,
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE in this process until CloseRegistry.
namespace {

std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path& ChosenFile() {
  static std::filesystem::path file;
  return file;
}

void RestoreHives() {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE}) win32::OverrideHive(Raw(hive), 0);
}

std::u16string PrivateHivesKey(const std::filesystem::path& file) {
  std::u16string name;
  for (wchar_t c : file.wstring()) name += (c == L'\\' || c == L'/' || c == L':') ? u'_' : static_cast<char16_t>(c);
  return u"Software\\dabackup\\Registries\\" + name;
}

}  // namespace

void UseRegistryFile(const std::filesystem::path& file) {
  std::lock_guard guard(FileMutex());
  RestoreHives();
  ChosenFile() = file;
  const std::u16string base = PrivateHivesKey(file);
  const std::pair<HKEY, const char16_t*> hives[] = {
      {HKEY_CURRENT_USER, u"\\HKEY_CURRENT_USER"},
      {HKEY_CLASSES_ROOT, u"\\HKEY_CLASSES_ROOT"},
      {HKEY_LOCAL_MACHINE, u"\\HKEY_LOCAL_MACHINE"}};
  // Every key is made before any hive is overridden: the real HKEY_CURRENT_USER holds them all.
  win32::KeyHandle keys[3] = {};
  for (int i = 0; i < 3; ++i) win32::CreateRegistryKey(Raw(HKEY_CURRENT_USER), base + hives[i].second, &keys[i], nullptr);
  for (int i = 0; i < 3; ++i) {
    if (keys[i] == 0) continue;
    win32::OverrideHive(Raw(hives[i].first), keys[i]);
    win32::CloseRegistryKey(keys[i]);
  }
  ++localChanges;
}

std::filesystem::path RegistryFile() {
  std::lock_guard guard(FileMutex());
  return ChosenFile();
}

void CloseRegistry() {
  std::lock_guard guard(FileMutex());
  RestoreHives();
  ChosenFile().clear();
  ++localChanges;
}
std::string LastRegistryError() { return {}; }
bool IsRegistryFailure(LONG code) { return code == ERROR_REGISTRY_CORRUPT || code == ERROR_BADDB; }

LONG ExportRegText(std::string*, std::u16string_view, std::string* error) {
  if (error) *error = "on Windows, the registry editor (regedit /e) exports the registry";
  return ERROR_NOT_SUPPORTED;
}

std::string RegFileBytes(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text::FromUtf8(text)) {
    if (c == u'\n') bytes += std::string("\r\0", 2);
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

LONG ImportRegText(std::string_view, std::string* error) {
  if (error) *error = "on Windows, the registry editor (regedit /s) imports .reg files";
  return ERROR_NOT_SUPPORTED;
}

}  // namespace dab::reg
