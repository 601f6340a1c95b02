/*
 * Carries a test through a whole backup and reads back what it left. A test builds the handset
 * folder, then calls Backup, or Connect, Scan and Run one by one when it has to act in between.
 * Afterwards PcFile and PcCopies read the disk, Records the catalogue and Journal the recovery
 * entries. Copies and records use the same key, such as 0:Internal\Documents\a.txt, which is what
 * lets ExpectCatalogueMatchesDisk compare them.
 */
#pragma once
// Whole backups through ISimpleBackupProcess against the folder handset: a handset folder built
// by the test, a temporary home whose drive D: holds the data path D:\Data, and helpers that
// read what the run left on the PC, in the catalogue and in the registry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/recovery_journal.h"
#include "engine/simple_backup_process.h"
#include "handset/class_registration.h"
#include "handset/handset_builder.h"
#include "handset/host_time.h"
#include "platform/base/com_object.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::engine::testing {

namespace fs = std::filesystem;

// The application's sink: records every call and lets a test act at any of them.
class RecordingProgress final : public ComObject<IBackupProgress> {
 public:
  struct Call {
    char stage;  // 'a' archive, 'p' progress, 'r' removal
    LONG percent;
    LONG value;
    // Filled for progress calls only; archive and removal calls carry just their percent.
    std::u16string text1;
  };

  HRESULT OnMessage(const OLECHAR* text) override {
    // A null text is kept as an empty one, since a string cannot be built from a null pointer.
    messages.emplace_back(text ? text : u"");
    return S_OK;
  }
  HRESULT OnProgress(const OLECHAR* text1, const OLECHAR*, LONG value, LONG percent, LONG* cancel) override {
    calls.push_back({'p', percent, value, text1 ? text1 : u""});
    // The call is recorded before the hook runs, so the hook can look back at it in calls. A hook
    // cancels by writing to cancel; without a hook the engine's value stays untouched.
    if (onProgress) onProgress(calls.back(), cancel);
    return S_OK;
  }
  HRESULT OnArchiveProgress(LONG percent, LONG* cancel) override {
    calls.push_back({'a', percent, 0, {}});
    if (onArchive) onArchive(percent, cancel);
    return S_OK;
  }
  HRESULT OnRemoveProgress(LONG percent, LONG* cancel) override {
    calls.push_back({'r', percent, 0, {}});
    if (onRemove) onRemove(percent, cancel);
    return S_OK;
  }

  std::vector<std::u16string> messages;
  std::vector<Call> calls;
  std::function<void(const Call&, LONG*)> onProgress;
  std::function<void(LONG, LONG*)> onArchive;
  std::function<void(LONG, LONG*)> onRemove;
};

// One catalogue record, its texts joined as "level:drive\folder\name".
struct Record {
  std::string key;
  std::string type;
  LONG checksum = 0;
  LONG size = 0;
  std::string version;
  // Compares the key alone, so the order of two records with the same key is not defined.
  bool operator<(const Record& other) const { return key < other.key; }
};

// Catalogue failures staged in the database itself, the way a full disk or a damaged file would
// refuse an update: a trigger aborts the chosen statements.
enum class CatalogueOp { kAdd, kMove, kRemove };

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() {
    // D: is mapped to the pc folder, so D:\Data is this folder on the host. It has to exist before
    // the mapping and the data path refer to it.
    fs::create_directories(home_.root() / "pc" / "Data");
    EXPECT_EQ(files::SetDriveMapping(u'D', home_.root() / "pc"), 0u);
    SetText(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser", u"DataPath", u"D:\\Data");
    SetLevels(3);
    handset_.Manifest("[drive D]\nvolume = Card\n[types]\ntxt = EPOC32.Text\ndoc = EPOC32.Word\n");
    // Drive C exists even when a test adds no files, as Scan and Backup use it by default.
    handset_.Folder("C");
    CoInitialize(nullptr);
  }
  ~RunFixture() override {
    // The engine and the class registration are COM objects' business and have to be gone before
    // CoUninitialize.
    Disconnect();
    CoUninitialize();
  }

  static void SetText(std::u16string_view keyPath, std::u16string_view name, std::u16string_view text) {
    reg::UniqueKey key;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()), 0);
    ASSERT_EQ(reg::SetStringValue(key.Get(), name, text), 0);
  }
  static void SetLevels(int levels) {
    SetText(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup",
            u"NumArchiveLevels", text::FormatDecimal(levels));
  }

  // --- the handset ---
  static FILETIME At(int day, int hour = 12, int minute = 0) {
    // Days of May 2020, so At(1) is noon on the first and a higher day is a later time.
    SYSTEMTIME st{2020, 5, 0, static_cast<WORD>(day), static_cast<WORD>(hour), static_cast<WORD>(minute), 0, 0};
    FILETIME ft{};
    time::SystemTimeToFileTime(st, &ft);
    return ft;
  }
  // `relative` below the handset folder, such as "C/Documents/a.txt".
  void HandsetFile(const std::string& relative, std::string_view content, FILETIME time = At(1)) {
    const fs::path path = handset_.root() / relative;
    // A file that ReadOnly has marked could not be overwritten, so the owner's write permission is
    // put back first. Two writes with the default time carry the same time; pass a later one to
    // make a file look newer.
    if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    handset_.File(relative, content, time);
  }
  void ReadOnly(const std::string& relative) {
    fs::permissions(handset_.root() / relative, fs::perms::owner_write, fs::perm_options::remove);
  }
  void HandsetRemove(const std::string& relative) {
    const fs::path path = handset_.root() / relative;
    // Entries cannot be deleted from a folder that is not writable, so write permission is
    // restored on the folder and everything below it before the removal. The path must exist, or
    // setting permissions throws.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    if (fs::is_directory(path)) {
      for (auto& item : fs::recursive_directory_iterator(path))
        fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove_all(path);
  }

  // --- the engine ---
  void Connect(handset::FaultPlan faults = {}) {
    // Lets go of an earlier engine and its registration first, so a test may connect repeatedly,
    // each time with other faults.
    Disconnect();
    // The classes have to be registered before the engine's Connect, which creates its components
    // by class id.
    registration_ = handset::RegisterFolderHandsetClasses(handset_.root(), std::move(faults));
    ASSERT_EQ(registration_.status(), S_OK) << registration_.error();
    engine_ = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
    state_ = EngineStateOf(engine_.Get());
    // Each Connect makes a new sink, so hooks set earlier are lost. As Backup connects by itself,
    // a test that needs a hook calls Connect, sets it, and then calls Scan and Run.
    progress_ = ComPtr<RecordingProgress>::Adopt(new RecordingProgress);
    LONG result = -1;
    engine_->Connect(&result, static_cast<IBackupProgress*>(progress_.Get()));
    ASSERT_EQ(result, 0);
  }
  void Disconnect() {
    // The engine lets go of its components before their classes are revoked, and state_ is cleared
    // because it pointed into that engine.
    engine_.Reset();
    state_ = nullptr;
    registration_.Revoke();
  }
  LONG Scan(const char16_t* drives = u"C") {
    LONG result = -1;
    engine_->ScanDevice(&result, drives);
    return result;
  }
  LONG Run() {
    LONG result = -1;
    engine_->RunBackup(&result);
    return result;
  }
  // A whole session on a fresh engine: connect, scan, run, clear.
  LONG Backup(const char16_t* drives = u"C", handset::FaultPlan faults = {}) {
    Connect(std::move(faults));
    // Only an expectation, so the run still takes place after a failed scan.
    EXPECT_EQ(Scan(drives), 0);
    LONG result = Run();
    // When Backup returns, the lists of the scan are empty but the engine is still connected.
    engine_->ClearSession();
    return result;
  }

  struct Problem {
    WORD kind;
    LONG code;
    std::u16string path;
    bool operator==(const Problem&) const = default;
  };
  std::vector<Problem> Problems() {
    std::vector<Problem> problems;
    engine_->ResetProblems();
    for (;;) {
      // Zeroed on each pass, so a NextProblem that writes nothing ends the loop with kind 0.
      Problem p{};
      OLECHAR path[260] = {};
      engine_->NextProblem(&p.kind, &p.code, path);
      if (p.kind == 0) return problems;
      p.path = path;
      problems.push_back(p);
      LONG ignored = 0;
      engine_->ClearProblem(&ignored, 0);
    }
  }

  // --- the PC ---
  fs::path Data() const { return home_.root() / "pc" / "Data"; }
  // The host path of a path below D:\Data ("Backup/Internal/a.txt"), resolved as the PC resolves
  // names, without regard to case (the Backup folder also holds the catalogue, whose folder the
  // catalogue names "backup").
  static fs::path Host(const std::string& relative) {
    // Backup/Internal/a.txt becomes D:\Data\Backup\Internal\a.txt before it is mapped to the host.
    std::u16string pc = u"D:\\Data\\" + text::FromUtf8(relative);
    std::replace(pc.begin(), pc.end(), u'/', u'\\');
    fs::path host;
    EXPECT_EQ(files::MapToHost(pc, &host), 0u) << relative;
    return host;
  }
  std::optional<std::string> PcFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    // A file that cannot be opened gives nullopt, which keeps a missing copy apart from an empty
    // one.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool PcExists(const std::string& relative) const { return fs::exists(Host(relative)); }

  // Every file and folder below Backup and the archive folders, as "level:drive\...\name".
  std::set<std::string> PcCopies(bool folders) const {
    std::set<std::string> copies;
    for (const auto& level : fs::directory_iterator(Data())) {
      const std::string name = level.path().filename().string();
      std::string tag;
      // The tag is the catalogue's ArchiveLevel: the backup folder in either spelling is 0, and
      // Archive2 gives 2 once its first seven letters are dropped. Other folders below the data
      // path are passed over.
      if (text::AsciiIEquals(text::FromUtf8(name), u"backup")) tag = "0";
      else if (name.starts_with("Archive")) tag = name.substr(7);
      else continue;
      for (const auto& item : fs::recursive_directory_iterator(level.path())) {
        if (item.is_directory() != folders) continue;
        std::string relative = fs::relative(item.path(), level.path()).string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        // Drive folders themselves, and the catalogue files beside them, are not copies.
        if (relative.find('\\') == std::string::npos) continue;
        copies.insert(tag + ":" + relative);
      }
    }
    return copies;
  }

  // --- the catalogue ---
  fs::path CatalogueFile() const { return Data() / "backup" / "EPOCUser.mdb"; }

  void Sql(const std::string& statement) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CatalogueFile().c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock, since the engine may have the same database open.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  std::vector<Record> Records() const {
    std::vector<Record> records;
    // Before the first backup there is no catalogue, which counts as one without records.
    if (!fs::exists(CatalogueFile())) return records;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(CatalogueFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // These are inner joins: a record whose drive, path, name or type is missing from its table
    // does not appear in the result at all.
    const char* query =
        "SELECT d.ArchiveLevel, i.DriveID, p.FilePath, n.Filename, t.FileType, d.CheckSum, d.FileSize, d.DevVer "
        "FROM TFileDetails d JOIN TFilename n ON n.ID = d.Filename JOIN TDriveID i ON i.ID = d.DriveID "
        "JOIN TFilePath p ON p.ID = d.FilePath JOIN TFileType t ON t.ID = d.EPOCFileType";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    auto text = [&](int column) {
      const char* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // SQLite's text is valid only until the next step, so it is copied here; a NULL column
      // becomes an empty string.
      std::string s = value ? value : "";
      return s == "-<[.EMPTY.]>-" ? std::string() : s;
    };
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      Record record;
      record.key = std::to_string(sqlite3_column_int(statement, 0)) + ":" + text(1) + "\\";
      // A file directly below the drive has an empty path and gets no second backslash:
      // 0:Internal\a.txt.
      if (!text(2).empty()) record.key += text(2) + "\\";
      record.key += text(3);
      record.type = text(4);
      record.checksum = sqlite3_column_int(statement, 5);
      record.size = sqlite3_column_int(statement, 6);
      record.version = text(7);
      records.push_back(record);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // The query sets no order, so the records are sorted to let tests compare whole lists.
    std::sort(records.begin(), records.end());
    return records;
  }
  std::vector<std::string> RecordKeys() const {
    std::vector<std::string> keys;
    for (const Record& r : Records()) keys.push_back(r.key);
    return keys;
  }

  // The catalogue and the disk agree: every file copy has exactly one record at its level, and
  // every record names a file or folder that is there.
  void ExpectCatalogueMatchesDisk() const {
    const std::set<std::string> files = PcCopies(false);
    const std::set<std::string> folders = PcCopies(true);
    // A multiset, because a plain set would hide two records for the same copy.
    std::multiset<std::string> keys;
    for (const Record& r : Records()) keys.insert(r.key);
    for (const std::string& file : files) EXPECT_EQ(keys.count(file), 1u) << "records of " << file;
    for (const std::string& key : keys) {
      // Only files must have a record. A folder may go without one, but a record that names a
      // folder is accepted.
      EXPECT_TRUE(files.contains(key) || folders.contains(key)) << "record without a copy: " << key;
      EXPECT_EQ(keys.count(key), 1u) << "records of " << key;
    }
  }

  // Refuses the operation on records of `fileName` (every record when empty) at `level` (any
  // level when negative).
  void FailCatalogue(CatalogueOp op, const std::string& fileName = "", int level = -1) const {
    // A move is caught as an UPDATE of the record. The catalogue has to exist already, since the
    // trigger is put on its TFileDetails table.
    const std::string event = op == CatalogueOp::kAdd ? "INSERT" : op == CatalogueOp::kMove ? "UPDATE" : "DELETE";
    // An INSERT has only a NEW row and a DELETE only an OLD one. For a move OLD is chosen, so name
    // and level are those before the move: level 1 refuses records leaving level 1.
    const std::string row = op == CatalogueOp::kAdd ? "NEW" : "OLD";
    // The condition that always holds lets the ones below be added with AND, in any combination.
    std::string when = " WHEN 1";
    if (!fileName.empty()) {
      // The name is looked up when the trigger fires, so it may enter TFilename later. It goes
      // into the SQL as it is and must not contain a single quote.
      when += " AND " + row + ".Filename IN (SELECT ID FROM TFilename WHERE Filename = '" + fileName + "')";
    }
    if (level >= 0) when += " AND " + row + ".ArchiveLevel = " + std::to_string(level);
    // ABORT undoes the refused statement and makes it fail. The trigger is named after its event,
    // so there can be one per operation: call HealCatalogue before choosing another fault for the
    // same one.
    Sql("CREATE TRIGGER fault_" + event + " BEFORE " + event + " ON TFileDetails" + when +
        " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void HealCatalogue() const {
    // Drops all three whether or not they were created, so it can be called after any mix of
    // faults.
    Sql("DROP TRIGGER IF EXISTS fault_INSERT; DROP TRIGGER IF EXISTS fault_UPDATE; DROP TRIGGER IF EXISTS fault_DELETE");
  }

  std::vector<RecoveryEntry> Journal() const {
    std::vector<RecoveryEntry> entries;
    RecoveryJournal journal(u"EPOCUser");
    RecoveryEntry entry;
    // Entries are read by index from 0 until the journal has none at that index; no entry gives an
    // empty list.
    for (LONG i = 0; journal.ReadRecoveryEntry(i, &entry); ++i) entries.push_back(entry);
    return entries;
  }

  static std::uint32_t Sum(std::string_view bytes) {
    std::uint32_t sum = 0;
    // Read as unsigned char, since bytes above 127 would otherwise be subtracted where char is
    // signed. "ab" gives 97 + 98 = 195, and the sum wraps at 32 bits.
    for (unsigned char b : bytes) sum += b;
    return sum;
  }

  // Members are destroyed from the last to the first, so the home and the handset folder outlive
  // the registration and the engine that use them.
  test::TempHome home_;
  test::HandsetBuilder handset_;
  handset::HandsetRegistration registration_;
  ComPtr<ISimpleBackupProcess> engine_;
  EngineState* state_ = nullptr;
  ComPtr<RecordingProgress> progress_;
};

}  // namespace dab::engine::testing
