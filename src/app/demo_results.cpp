/*
 * Writes the last numbered sections of the demo, 4 to 6, and then a list of commands to try. Text
 * and JSON are built side by side: Say drops its line in JSON mode, while the object behind Result
 * is filled in both modes, each section under a key of its own. The section numbers are literals
 * in the titles, so the functions have to be called in the order they stand here. Absent copies or
 * registry values are shown as such; only ShowHistory can report a failure to its caller.
 */
#include "app/demo_results.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/catalogue_history.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

namespace fs = std::filesystem;

// A word is left as it is; anything else is quoted for a POSIX shell.
std::string ShellWord(const std::string& word) {
  // An empty word must not count as plain: unquoted it would vanish from the command line, while
  // '' stays an argument. The unsigned char parameter keeps isalnum defined for bytes above 127.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("_-./:=@%+,").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void DemoOutput::Say(const std::string& text) const {
  if (!json_) std::cout << text << '\n' << std::flush;
}

std::string Indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  // The indent follows each newline, even a final one: "a\n" with two spaces gives "  a\n  ".
  // Empty text gives the indent alone.
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

void ShowLevelOneCopies(DemoOutput& out, const std::string& dataPath) {
  out.Say("4. Older copies now kept at archive level 1");
  nlohmann::json copies = nlohmann::json::array();
  fs::path archive;
  std::error_code error;
  // The error_code overload makes a folder that does not exist false instead of an exception, so a
  // demo without such copies ends in "(none)" and an empty JSON array.
  if (files::MapToHost(text::FromUtf8(dataPath + "\\Archive1"), &archive) == ERROR_SUCCESS &&
      fs::is_directory(archive, error)) {
    std::vector<std::string> found;
    // Stepping with increment(error) reports a folder that cannot be read through the error code,
    // where ++ would throw. The walk then stops and the files found so far are still listed.
    for (auto it = fs::recursive_directory_iterator(archive, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file(error)) found.push_back(it->path().string());
    // Directory iteration has no specified order; sorting keeps the listing the same from run to
    // run.
    std::sort(found.begin(), found.end());
    for (const std::string& copy : found) {
      copies.push_back(copy);
      out.Say("   " + copy);
    }
  }
  if (copies.empty()) out.Say("   (none)");
  out.Result()["levelOneCopies"] = copies;
  out.Say("");
}

int ShowHistory(DemoOutput& out, const AppContext& steps, const std::string& handsetPath) {
  out.Say("5. The catalogue's history of " + handsetPath + ", at every level");
  nlohmann::json data;
  std::string text;
  // A nonzero status leaves before Result is touched, so the JSON then has no "history" member.
  if (int rc = ReadHandsetFileHistory(steps, handsetPath, &data, &text)) return rc;
  data["handsetPath"] = handsetPath;
  out.Result()["history"] = data;
  out.Say(Indented(text, "   ") + "\n");
  return 0;
}

void ShowRegistryStamp(DemoOutput& out, const std::string& device) {
  const std::u16string key = engine::BackupSettingsKeyPath(text::FromUtf8(device));
  nlohmann::json stamp = {{"key", "HKEY_CURRENT_USER\\" + text::ToUtf8Lossy(key)}};
  out.Say("6. What the last run stamped in the registry, below " + stamp["key"].get<std::string>());
  for (const auto& [name, field] : {std::pair{u"LastBackup", "lastBackup"}, std::pair{u"BytesPerSec", "bytesPerSec"},
                                    std::pair{u"LastBaudRate", "lastBaudRate"}}) {
    reg::UniqueKey subkey;
    std::u16string value;
    // Each name is a subkey below the device's key, not a value in it. If opening or reading
    // fails, the JSON field becomes null and the text says "(not written)".
    const bool found = reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, key + u"\\" + name, subkey.Put()) == ERROR_SUCCESS &&
                       reg::GetStringValue(subkey.Get(), u"", &value) == ERROR_SUCCESS;
    stamp[field] = found ? nlohmann::json(text::ToUtf8Lossy(value)) : nlohmann::json();
    const std::string label = text::ToUtf8Lossy(name);
    std::string shown = found ? text::ToUtf8Lossy(value) : "(not written)";
    // The string_view makes this compare characters; two bare pointers would compare addresses.
    if (name == std::u16string_view(u"BytesPerSec") && shown == "0")
      shown += "   (measured only when a copy stage lasts a second or more)";
    // Pads labels to 14 columns: LastBaudRate has 12 letters and gets 2 spaces. A label longer
    // than 14 would wrap the unsigned subtraction into a huge count.
    out.Say("   " + label + std::string(14 - label.size(), ' ') + shown);
  }
  out.Result()["registryStamp"] = stamp;
  out.Say("");
}

void ShowNextCommands(DemoOutput& out, const DemoWorkspacePaths& workspace, const std::string& changedFile) {
  fs::path self;
  const bool found = files::MapToHost(files::ModuleFileName(), &self) == ERROR_SUCCESS && !self.empty();
  const std::string program = ShellWord(found ? self.string() : "dabackup");
  const std::string home = program + " --home " + ShellWord(workspace.home.string());
  const std::string handset = " --handset " + ShellWord(workspace.handset.string());
  const std::vector<std::string> commands = {
      home + " catalogue list",
      home + " catalogue history " + ShellWord(changedFile),
      home + " verify",
      home + " restore " + ShellWord(changedFile) + " --level 1 --to " + ShellWord((workspace.home.parent_path() / "restored").string()),
      home + " log",
      home + " scan" + handset,
      home + " backup" + handset,
      home + " registry export --key 'HKEY_CURRENT_USER\\SOFTWARE\\Corvanta'",
  };
  out.Result()["next"] = commands;
  out.Say(workspace.kept ? "Try next:" : "Try next (with --keep DIR, since this workspace is removed now):");
  for (const std::string& command : commands) out.Say("  " + command);
}

}  // namespace dab::app
