// dabackup drives | drives set LETTER on|off: the handset's drives, their folder names and
// whether each is backed up.

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"

namespace dab::app {
namespace {

struct DrivesOptions {
  std::string handset;
};

struct SetOptions {
  std::string handset;
  std::string letter;
  std::string choice;
};

// Puts the outcome in *result, which the caller has to test. The zeroed buffer has one element
// more than the 260 passed to the engine, so a name that fills all 260 still ends in a zero.
std::string DriveName(ISimpleBackupProcess& engine, OLECHAR letter, LONG* result) {
  OLECHAR name[261] = {};
  engine.GetDriveName(result, letter, name, 260);
  return text::ToUtf8Lossy(name);
}

int List(const AppContext& context, ISimpleBackupProcess& engine) {
  LONG result = 0;
  OLECHAR letters[261] = {};
  engine.GetDrives(&result, letters, 0);
  if (result != 0) return context.Fail(kExitFailed, "cannot list the handset's drives (error " + std::to_string(result) + ")");
  nlohmann::json drives = nlohmann::json::array();
  std::string summary;
  // `letters` holds one character for each drive and ends at the first zero, so an empty string
  // means no drives.
  for (const OLECHAR* letter = letters; *letter; ++letter) {
    // A drive whose name cannot be read does not end the list: its entry has the choice 0 and its
    // line shows the error, and the loop goes on with the next drive.
    const std::string name = DriveName(engine, *letter, &result);
    LONG backup = 0;
    if (result == 0) engine.GetDriveBackup(&result, *letter, &backup);
    const std::string letterText = text::ToUtf8Lossy(std::u16string(1, *letter));
    drives.push_back({{"letter", letterText}, {"name", name}, {"backup", backup}});
    if (!summary.empty()) summary += '\n';
    // Pads the name to 20 columns: a name of 5 characters gets 15 spaces, one of 20 or more gets a
    // single space.
    summary += letterText + "  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') +
               (result != 0 ? "(name unknown: error " + std::to_string(result) + ")"
                            : backup == 1 ? "backed up" : "not backed up");
  }
  context.Print({{"drives", drives}}, summary.empty() ? "the handset has no drives" : summary);
  return kExitSuccess;
}

int Set(const AppContext& context, ISimpleBackupProcess& engine, const SetOptions& options) {
  // The option's check has made sure of exactly one letter, so index 0 exists; 'c' and 'C' name
  // the same drive.
  const OLECHAR letter = static_cast<OLECHAR>(std::toupper(static_cast<unsigned char>(options.letter[0])));
  // A letter the handset lacks is a command-line error, as it is for backup --drives.
  std::u16string checked;
  // Called for its check alone; the drives it puts in `checked` are not used.
  if (int rc = ChooseDrives(context, engine, options.letter, &checked)) return rc;
  LONG result = 0;
  // The name is read before the choice is changed, so a drive whose name cannot be read keeps its
  // choice.
  const std::string name = DriveName(engine, letter, &result);
  if (result != 0)
    return context.Fail(kExitFailed, "cannot read the name of drive " + options.letter + " (error " + std::to_string(result) + ")");
  // CLI11 lets only on and off through, so whatever is not on is off.
  const LONG backup = options.choice == "on" ? 1 : 0;
  engine.SetDriveBackup(&result, letter, backup);
  if (result != 0) return context.Fail(kExitFailed, "cannot change drive " + options.letter + " (error " + std::to_string(result) + ")");
  const std::string letterText(1, static_cast<char>(letter));
  context.Print({{"letter", letterText}, {"name", name}, {"backup", backup}},
                "drive " + letterText + " (" + name + "): " + (backup ? "backed up" : "not backed up"));
  return kExitSuccess;
}

// Accepts "C" or "c" and refuses "", "C:" and "1". The cast is needed because isalpha is undefined
// for negative char values.
bool IsDriveLetter(const std::string& text) { return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0])); }

}  // namespace

void AddDrivesCommands(CLI::App& app, AppContext& context) {
  auto options = std::make_shared<DrivesOptions>();
  auto* drives = app.add_subcommand("drives", "List the handset's drives, their folder names and backup choices");
  drives->add_option("--handset", options->handset, "The handset folder (default: $DABACKUP_HANDSET)")->type_name("DIR");
  drives->callback([&context, options, drives] {
    // CLI11 runs this callback for 'drives set' as well; returning early leaves the action to the
    // subcommand's own callback.
    if (!drives->get_subcommands().empty()) return;  // drives set
    context.action = [&context, options] {
      return WithConnectedEngine(context, options->handset, nullptr,
                                 [&](ISimpleBackupProcess& engine) { return List(context, engine); });
    };
  });

  auto setOptions = std::make_shared<SetOptions>();
  auto* set = drives->add_subcommand("set", "Choose whether a drive is backed up: LETTER on|off");
  set->add_option("LETTER", setOptions->letter, "The drive letter")->required()->check(
      [](const std::string& text) { return IsDriveLetter(text) ? std::string() : "a drive is one letter"; });
  set->add_option("CHOICE", setOptions->choice, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  set->add_option("--handset", setOptions->handset, "The handset folder (default: $DABACKUP_HANDSET)")->type_name("DIR");
  set->callback([&context, options, setOptions] {
    context.action = [&context, options, setOptions] {
      // --handset may stand before or after `set`; the one after it wins, and the one given to
      // `drives` fills in when it is missing.
      if (setOptions->handset.empty()) setOptions->handset = options->handset;
      return WithConnectedEngine(context, setOptions->handset, nullptr,
                                 [&](ISimpleBackupProcess& engine) { return Set(context, engine, *setOptions); });
    };
  });
}

}  // namespace dab::app
