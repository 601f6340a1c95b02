/*
 * Stands between the commands and the backup engine: it fetches the engine's session as JSON,
 * checks that the chosen drives and folders can be used, and turns results into sentences, exit
 * codes and JSON. DescribeSession and VisitSessionList call functions exported by the engine
 * library; the reports on lists are built on the second. No state is kept here, so a session
 * object shows the moment it was read and must be fetched again after a scan. Checks that take the
 * AppContext report through context.Fail and return its exit code, the others return false and set
 * *error.
 */
#include "app/session_view.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
#include "app/commands.h"
#include "app/component_client.h"
#include "app/device_name.h"
#include "app/exit_codes.h"
#include "interfaces/session_description.h"
#include "app/folder_checks.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::app {

std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }

// Unlisted codes keep their number, so 87 reads "error 87". Code 0 has no case either and would
// read "error 0", which is why EntryForScripts, WriteScanJson and ScanSummary test for 0 before
// they call this.
std::string CodeText(LONG code) {
  switch (code) {
    case 1: return "the scan was cancelled";
    case 2: return "not found";
    case 3: return "folder not found";
    case 5: return "access denied";
    case 21: return "the drive is not ready";
    case 31: return "the handset could not serve it";
    case 33: return "locked: another program is using it";
    case 681: return "a symbolic link is in the way (dabackup never follows links in its data folder; remove it)";
    case 38: return "the handset's reply ended early";
    case 112: return "the disk is full";
    case 123: return "a name or a file in the way that this computer cannot use";
    case 145: return "a folder that could not be emptied";
    case 183: return "another handset name (or chosen drive) has the same name on this computer";
    case 206: return "the path is too long for this computer";
    case 995: return "cancelled";
    case 2250: return "the handset is not connected";
    case 4313: return "the catalogue could not record it";
    case 1392: return "its copy on this computer was damaged and is gone; the next backup fetches it again";
    default: return "error " + std::to_string(code);
  }
}

// The leading space belongs to the text, so callers join it straight to the word before: "run"
// becomes "run (process 4711)". With holder 0 or no such key the sentence reads on without it.
std::string DataFolderHolderText(const nlohmann::json& session) {
  const unsigned holder = session.value("dataFolderHolder", 0u);
  return holder == 0 ? std::string() : " (process " + std::to_string(holder) + ")";
}

// Only success, a locked data folder and a lost handset have a status of their own; a full disk
// (112) and a cancelled run (995) both give kExitFailed.
int ExitCodeOfResult(LONG result) {
  if (result == 0) return kExitSuccess;
  if (result == kResultLockViolation) return kExitDataFolderInUse;
  if (result == static_cast<LONG>(ERROR_NOT_CONNECTED)) return kExitHandsetUnreachable;
  return kExitFailed;
}

// A unit is used from ten of it upwards and the division drops the rest: 10239 stays "10239
// bytes", 10240 is "10 KiB", 10485759 is "10239 KiB" and 10485760 is "10 MiB".
std::string Bytes(std::int64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// Unlike Bytes, this changes unit at 1024 and keeps decimals: 1536 gives "1.5 KiB/s". The largest
// 64-bit rate prints as 19 characters, so the buffer has room to spare.
std::string Rate(std::int64_t bytesPerSecond) {
  char text[32];
  const double rate = static_cast<double>(bytesPerSecond);
  if (rate < 1024) std::snprintf(text, sizeof text, "%.0f B/s", rate);
  else if (rate < 1024.0 * 1024) std::snprintf(text, sizeof text, "%.1f KiB/s", rate / 1024);
  else if (rate < 1024.0 * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MiB/s", rate / (1024.0 * 1024));
  else std::snprintf(text, sizeof text, "%.2f GiB/s", rate / (1024.0 * 1024 * 1024));
  return text;
}

namespace {

std::string Letters(std::u16string_view letters) {
  std::string out;
  for (char16_t letter : letters) {
    if (!out.empty()) out += ", ";
    out += static_cast<char>(letter);
  }
  return out.empty() ? "none" : out;
}

}  // namespace

// Fills *letters with the drives to work on: the given ones in the order typed, or, when none are
// given, the handset's drives whose backup choice is on. Both ways need the handset's own drive
// list first, so a failure to read it ends the choice.
int ChooseDrives(const AppContext& context, ISimpleBackupProcess& engine, const std::string& given,
                 std::u16string* letters) {
  letters->clear();
  LONG result = 0;
  // Zeroed, so that it reads as an empty string if the engine writes no letters.
  OLECHAR all[261] = {};
  engine.GetDrives(&result, all, 0);
  if (result != 0)
    return context.Fail(ExitCodeOfResult(result), "cannot list the handset's drives: " + CodeText(result));
  const std::u16string_view handsetDrives(all);
  if (!given.empty()) {
    std::string missing;
    for (char c : given) {
      const auto letter = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c)));
      // Repeats are dropped after the change to upper case: "cdc" gives CD.
      if (letters->find(letter) != std::u16string::npos) continue;
      if (handsetDrives.find(letter) == std::u16string_view::npos) missing += static_cast<char>(letter);
      // A letter the handset lacks is stored too, so that a repeat of it is skipped above: "xx"
      // reports X once. The function then fails, and callers must not use the letters.
      letters->push_back(letter);
    }
    if (!missing.empty())
      return context.Fail(kExitUsage, std::string(missing.size() == 1 ? "the handset has no drive " : "the handset has no drives ") +
                                          Letters(text::FromUtf8(missing)) + "; its drives are " + Letters(handsetDrives));
    return kExitSuccess;
  }
  for (char16_t letter : handsetDrives) {
    LONG backup = 0;
    LONG status = 0;
    engine.GetDriveBackup(&status, letter, &backup);
    // A drive whose setting cannot be read is treated like one that is switched off.
    if (status == 0 && backup == 1) letters->push_back(letter);
  }
  // Only the stored choices can lead here, since a non-empty --drives has returned above with at
  // least one letter.
  if (letters->empty())
    return context.Fail(kExitSettings, "no drive is chosen for backup (the handset's drives: " + Letters(handsetDrives) +
                                           "); choose one with 'dabackup drives set LETTER on' or --drives");
  return kExitSuccess;
}

// Asks the engine library for the session as one JSON text and parses it into *session. The
// function is looked up by export name on every call, and the cast relies on its signature being
// the one declared in session_description.h.
bool DescribeSession(ISimpleBackupProcess& engine, nlohmann::json* session, std::string* error) {
  void* function = nullptr;
  if (FAILED(CoGetServerExport(CLSID_CQDBKSimpleBackupProcess, kDescribeSessionSummaryExport, &function))) {
    *error = "the engine library cannot describe its session: " + com::LastErrorText();
    return false;
  }
  BSTR json = nullptr;
  const HRESULT hr = reinterpret_cast<DabackupDescribeSessionFn>(function)(&engine, &json);
  if (FAILED(hr) || !json) {
    *error = "the engine library cannot describe its session";
    return false;
  }
  // The view points into the BSTR, so the text is converted to its own string before the BSTR is
  // freed. The length comes from SysStringLen and not from a search for the terminator.
  const std::string text = text::ToUtf8Lossy(std::u16string_view(json, SysStringLen(json)));
  SysFreeString(json);
  *session = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, bad JSON gives a discarded value. It has already replaced the caller's
  // session, which must not be read after a false return.
  if (session->is_discarded()) {
    *error = "the engine library described its session in a form this program cannot read";
    return false;
  }
  return true;
}

// Calls visit once for each entry the engine hands over, as JSON text that should be used or
// copied during the call. An exception from visit does not reach the caller: it ends as a false
// return with *error naming the list, so visitors may throw on malformed entries.
bool VisitSessionList(ISimpleBackupProcess& engine, const char* list, bool problemsOnly,
                      const std::function<void(std::string_view entry)>& visit, std::string* error) {
  void* function = nullptr;
  if (FAILED(CoGetServerExport(CLSID_CQDBKSimpleBackupProcess, kVisitSessionListExport, &function))) {
    *error = "the engine library cannot list its session: " + com::LastErrorText();
    return false;
  }
  struct Context {
    const std::function<void(std::string_view)>* visit;
    bool failed = false;
  } context{&visit};
  // The engine takes a plain function pointer, so this lambda can capture nothing; the caller's
  // function and the failure flag travel through the raw pointer.
  const DabackupEntryVisitor visitor = [](void* raw, const char* json, std::size_t length) -> HRESULT {
    auto* c = static_cast<Context*>(raw);
    try {
      (*c->visit)(std::string_view(json, length));
    } catch (...) {  // nothing may unwind through the engine library
      c->failed = true;
      return E_FAIL;
    }
    return S_OK;
  };
  const HRESULT hr = reinterpret_cast<DabackupVisitSessionListFn>(function)(
      &engine, list, problemsOnly ? kVisitProblemsOnly : 0, visitor, &context);
  // The flag is tested as well as hr, so a visitor that threw counts as a failure even if the
  // engine returns success after E_FAIL.
  if (FAILED(hr) || context.failed) {
    *error = std::string("the engine library cannot list its session's ") + list + " list";
    return false;
  }
  return true;
}

// Reads the session and checks what a scan needs from the settings, in the order name, data path,
// overlap. The first problem found is the one reported, and *session is filled even when a later
// check fails.
int DescribeSessionWithDataPath(const AppContext& context, ISimpleBackupProcess& engine, nlohmann::json* session) {
  std::string error;
  if (!DescribeSession(engine, session, &error)) return context.Fail(kExitFailed, error);
  const std::string device = session->value("deviceName", std::string());
  if (std::string why = DeviceNameProblem(text::FromUtf8(device)); !why.empty())
    return context.Fail(kExitSettings, why + "; choose another with 'dabackup config set device NAME'");
  if (session->value("dataPath", std::string()).empty())
    return context.Fail(kExitSettings, "no data path is set for " + device +
                                           "; choose one with 'dabackup config set data-path DIR'");
  const std::filesystem::path data = DataFolder(*session);
  const std::filesystem::path handset = ConnectedHandsetFolder();
  // Either path can be empty, the data folder when its path maps to nothing on this computer;
  // there is then nothing to compare.
  if (!data.empty() && !handset.empty()) {
    if (std::string why = FoldersOverlap(data, handset); !why.empty()) return context.Fail(kExitSettings, why);
  }
  return kExitSuccess;
}

std::filesystem::path DataFolder(const nlohmann::json& session) {
  std::filesystem::path host;
  // An empty path means that the data path could not be mapped; callers have to expect it.
  if (files::MapToHost(text::FromUtf8(session.value("dataPath", std::string())), &host) != ERROR_SUCCESS) return {};
  return host;
}

// Makes sure that the data folder exists, creating it if needed. A path that maps to no folder
// here and a folder that cannot be created get separate messages, and only the second carries a
// code.
bool EnsureDataFolder(const nlohmann::json& session, std::string* error) {
  const std::string dataPath = session.value("dataPath", std::string());
  std::filesystem::path host;
  if (files::MapToHost(text::FromUtf8(dataPath), &host) != ERROR_SUCCESS) {
    *error = "the data path " + dataPath + " names no folder on this computer; choose another with "
             "'dabackup config set data-path DIR'";
    return false;
  }
  std::error_code failure;
  // With the error_code overload an unreadable path does not throw; it counts as missing, and
  // MakeFolders then supplies the code for the message.
  if (std::filesystem::is_directory(host, failure)) return true;
  if (const DWORD made = files::MakeFolders(text::FromUtf8(dataPath)); made != ERROR_SUCCESS) {
    *error = "cannot create the data folder " + host.string() + ": " + CodeText(static_cast<LONG>(made)) +
             " (" + std::to_string(made) + "); choose another with 'dabackup config set data-path DIR'";
    return false;
  }
  return true;
}

namespace {

// An entry of the engine's lists with its time as ISO 8601 UTC and its problem's text.
nlohmann::json EntryForScripts(nlohmann::json entry) {
  // A folder (or anything the handset gave no time) has none: null, not 1601-01-01.
  if (entry.contains("modified") && entry["modified"].is_number_unsigned() && entry["modified"].get<std::uint64_t>() != 0) {
    // The raw ticks stay in "modified" beside the readable form.
    entry["modifiedUtc"] = time::FormatIso8601Utc(time::FromTicks(entry["modified"].get<std::uint64_t>()));
  } else if (entry.contains("modified")) {
    // Reached for 0 and for anything but an unsigned number. Both keys are set, so scripts find
    // them together; an entry without "modified" gets neither.
    entry["modified"] = nullptr;
    entry["modifiedUtc"] = nullptr;
  }
  if (entry.contains("problem")) {
    nlohmann::json& problem = entry["problem"];
    const LONG code = problem.value("code", LONG{0});
    problem["text"] = code == 0 ? std::string() : CodeText(code);
  }
  return entry;
}

}  // namespace

nlohmann::json ProblemJson(WORD kind, LONG code, const std::string& path) {
  return {{"kind", kind}, {"code", code}, {"path", path}, {"text", CodeText(code)}};
}

// Writes the scan as one JSON object, piece by piece, so no list is held here as a whole. Strings
// that come from the session or the entries pass through dump(), which quotes and escapes them;
// keys and list names are fixed text. Pieces already handed to `out` stay there after a false
// return, so the caller must report the failure.
bool WriteScanJson(const TextSink& out, ISimpleBackupProcess& engine, const nlohmann::json& session, LONG result,
                   std::string* error) {
  // The keys in the order in which this program prints a JSON object's keys (sorted).
  static constexpr const char* kListNames[] = {"archive",  "copy",   "foldersToCreate", "foldersToRemove",
                                               "handsetEmptyFolders", "pcEmptyFolders", "removal"};
  // The keys are written by hand, so a new one must be placed at its sorted position, as
  // dataFolderHolder is between bytesToCopy and drives.
  out("{\"bytesToCopy\":");
  out(nlohmann::json(session.value("bytesToCopy", std::int64_t{0})).dump());
  // Refused because another run holds the data folder: which process that is (0: not known).
  if (result == kResultLockViolation) {
    out(",\"dataFolderHolder\":");
    out(std::to_string(session.value("dataFolderHolder", 0u)));
  }
  out(",\"drives\":");
  out(session.value("drives", nlohmann::json::array()).dump());
  out(",\"handsetVersion\":");
  out(nlohmann::json(session.value("handsetVersion", "")).dump());
  out(",\"lists\":{");
  bool firstList = true;
  for (const char* name : kListNames) {
    out(firstList ? "\"" : ",\"");
    firstList = false;
    out(name);
    out("\":[");
    // Reset for each list: the comma goes before every entry but the first, so an empty list gives
    // [].
    bool firstEntry = true;
    const bool listed = VisitSessionList(engine, name, false, [&](std::string_view entry) {
      if (!firstEntry) out(",");
      firstEntry = false;
      // This parse throws on malformed text; VisitSessionList catches that and the whole output
      // fails, whereas WriteScanListing skips such an entry.
      out(EntryForScripts(nlohmann::json::parse(entry)).dump());
    }, error);
    if (!listed) return false;
    out("]");
  }
  out("},\"result\":");
  out(std::to_string(result));
  out(",\"resultText\":");
  out(nlohmann::json(result == 0 ? std::string() : CodeText(result)).dump());
  out("}");
  return true;
}

// Collects one line for each file the scan could not take, by asking for the problem entries of
// the "copy" list only. Code 5 on C:\A.txt gives "C:\A.txt: not taken, access denied (5)".
bool ScanProblems(ISimpleBackupProcess& engine, std::vector<std::string>* problems, std::string* error) {
  problems->clear();
  return VisitSessionList(engine, "copy", true, [&](std::string_view text) {
    const nlohmann::json entry = nlohmann::json::parse(text);
    // at() throws if the entry has no problem, which makes the walk fail and this function return
    // false.
    const auto& problem = entry.at("problem");
    if (problem.value("kind", 0) != 0) {
      const LONG code = problem.value("code", LONG{0});
      problems->push_back(problem.value("path", std::string()) + ": not taken, " + CodeText(code) + " (" +
                          std::to_string(code) + ")");
    }
  }, error);
}

// Builds the summary for people from a session read after the scan. "listSizes" and "drives" must
// be present, as at() throws without them; the other values fall back to 0 or empty text.
std::string ScanSummary(const nlohmann::json& session, LONG result, std::size_t problems) {
  const nlohmann::json& sizes = session.at("listSizes");
  auto count = [&](const char* name) { return std::to_string(sizes.value(name, std::size_t{0})); };
  std::string out = "drives:";
  for (const auto& drive : session.at("drives"))
    out += " " + drive.value("letter", std::string()) + " (" + drive.value("name", std::string()) + ")";
  if (session.at("drives").empty()) out += " none";
  // The number of files to copy comes from "copyFiles", while the four counts below are list
  // lengths from "listSizes".
  const std::size_t copies = session.value("copyFiles", std::size_t{0});
  out += "\nto copy:                   " + std::to_string(copies) + (copies == 1 ? " file, " : " files, ") +
         Bytes(session.value("bytesToCopy", std::int64_t{0}));
  out += "\nto archive:                " + count("archive");
  out += "\nto remove:                 " + count("removal");
  out += "\nempty folders to create:   " + count("foldersToCreate");
  out += "\nempty folders to remove:   " + count("foldersToRemove");
  if (problems > 0) out += "\nnot taken:                 " + std::to_string(problems) + " (listed on standard error)";
  if (result == kResultLockViolation) {
    out += "\nthe scan stopped: another dabackup run" + DataFolderHolderText(session) +
           " holds the data folder; try again when it has finished";
  } else if (result != 0) {
    out += "\nthe scan stopped: " + CodeText(result);
  }
  return out;
}

}  // namespace dab::app
