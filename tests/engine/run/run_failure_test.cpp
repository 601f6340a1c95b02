// The run's failure table: catalogue failures staged in the catalogue database and handset
// failures from the fault plan. Each gives its documented result, journals what the catalogue
// missed, loses no PC copy, and the next run brings the catalogue back in step.

#include "engine/fixtures/run_fixture.h"
#include "platform/base/ui_hooks.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Most tests here start from a good backup, stage one fault, run again, and check the result code,
// the PC copies and the journal. FailCatalogue makes the catalogue refuse chosen changes, and a
// FaultPlan handed to the connection makes the handset or the link fail. The data folder,
// catalogue and journal persist between Backup calls, so each call builds on what the last one
// left. Tests that journal a refused change then call HealCatalogue before a last run, which must
// replay the entries, empty the journal and leave the catalogue matching the disk.
class RunFailureTest : public RunFixture {
 protected:
  // The first backup of a.txt (version one), which also makes the catalogue.
  void BackUpFirstVersion() {
    HandsetFile("C/a.txt", "version one", At(1));
    ASSERT_EQ(Backup(), 0);
    // A successful run leaves its stamp. It is cleared here so that a later check of Stamped()
    // speaks only of the run under test.
    Unstamp();
  }
};

TEST_F(RunFailureTest, CatalogueThatWillNotOpenStopsTheRunButKeepsTheJournal) {
  fs::create_directories(Data() / "Backup");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // engine tries to open it.
  std::ofstream(Data() / "Backup" / "EPOCUser.mdb") << "not a database";
  fs::create_directories(Data() / "Backup/Internal/Stale");  // an empty folder the handset lacks
  // An entry left by an imagined earlier run. It must survive a run that has no catalogue to
  // replay it into.
  RecoveryJournal(u"EPOCUser").AppendRecoveryEntry({kRecoveryRemoveRecord, u"D:\\Data\\Backup\\Internal\\x", {}, {}, {}});
  HandsetFile("C/a.txt", "content");

  Connect();
  ASSERT_EQ(Scan(), 0);
  // Drops whatever connecting and scanning reported, so that the empty check below covers Run
  // alone.
  progress_->calls.clear();
  EXPECT_EQ(Run(), 4313);
  EXPECT_EQ(state_->CancelFlag, 1);
  EXPECT_FALSE(state_->ProgressSink) << "the sink is released";
  EXPECT_TRUE(progress_->calls.empty());
  EXPECT_FALSE(PcExists("Backup/Internal/a.txt"));
  EXPECT_FALSE(PcExists("Backup/Internal/Stale")) << "the empty-folder clean-up still runs";
  // A journal met by a closed catalogue is kept, and the removed folder's record (if it had one)
  // is removed by the next run that can.
  const auto journal = Journal();
  // The old entry comes first and the new one is appended after it: a run that cannot replay the
  // journal must not rewrite or reorder it.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].pcPath, u"D:\\Data\\Backup\\Internal\\x");
  EXPECT_EQ(journal[1].action, kRecoveryRemoveRecord);
  EXPECT_EQ(journal[1].pcPath, u"D:\\Data\\Backup\\Internal\\Stale");
  // The unreadable catalogue is left as it was found, not replaced by a fresh one.
  EXPECT_EQ(PcFile("Backup/EPOCUser.mdb"), "not a database");
  EXPECT_FALSE(Stamped());
}

TEST_F(RunFailureTest, RefusedRecordOfAFetchedFileIsJournalledAndReplayed) {
  BackUpFirstVersion();
  HandsetFile("C/b.txt", "bee", At(2));
  HandsetFile("C/c.txt", "sea", At(2));
  // Only b.txt is refused. It is fetched before c.txt, so c.txt shows whether the fetch went on
  // after the refusal.
  FailCatalogue(CatalogueOp::kAdd, "b.txt");

  EXPECT_EQ(Backup(), 995) << "a catalogue failure in the fetch ends the run through the cancel flag";
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "bee") << "the fetched file stays";
  EXPECT_FALSE(PcExists("Backup/Internal/c.txt")) << "the fetch stops after the refused record";
  ASSERT_EQ(Journal().size(), 1u);
  const RecoveryEntry entry = Journal()[0];
  EXPECT_EQ(entry.action, kRecoveryAddRecord);
  EXPECT_EQ(entry.pcPath, u"D:\\Data\\Backup\\Internal\\b.txt");
  EXPECT_EQ(entry.epocPath, u"C:\\b.txt");
  EXPECT_EQ(entry.fileType, u"EPOC32.Text");
  EXPECT_FALSE(Stamped());

  // Still refused: the replay keeps the entry; the rest of the backup goes on.
  EXPECT_EQ(Backup(), 0);
  // Exactly one entry: the failed replay neither dropped it nor added a second one for the same
  // file.
  EXPECT_EQ(Journal().size(), 1u);
  EXPECT_EQ(PcFile("Backup/Internal/c.txt"), "sea");

  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  std::map<std::string, Record> byKey;
  for (const Record& r : Records()) byKey[r.key] = r;
  // A record replayed from the journal has checksum -1 and an unknown version, while c.txt,
  // recorded by the run that fetched it, has its real sum.
  EXPECT_EQ(byKey["0:Internal\\b.txt"].checksum, -1);
  EXPECT_EQ(byKey["0:Internal\\b.txt"].version, "Unknown Version");
  EXPECT_EQ(byKey["0:Internal\\c.txt"].checksum, static_cast<LONG>(Sum("sea")));
  ExpectCatalogueMatchesDisk();
  EXPECT_TRUE(Stamped());
}

TEST_F(RunFailureTest, RefusedRecordOfAnArchivedCopyTakesTheCopyBack) {
  BackUpFirstVersion();
  HandsetFile("C/a.txt", "version two", At(2));
  // The Backup copy moves to level 1 right before the new copy replaces it: its record moves too.
  FailCatalogue(CatalogueOp::kMove, "a.txt", 0);

  EXPECT_EQ(Backup(), 4313);
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version one") << "the copy stage did not run";
  EXPECT_FALSE(PcExists("Archive1/Internal/a.txt"));
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt"));
  ExpectCatalogueMatchesDisk();
  EXPECT_FALSE(Stamped());

  // The shift stays pending: the next run makes it before anything else.
  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version two");
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "version one");
  EXPECT_FALSE(PcExists("Archive2"));
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunFailureTest, RefusedRemovalOfAVanishedFileIsJournalledAndReplayed) {
  HandsetFile("C/keep.txt", "keep");
  HandsetFile("C/gone.txt", "gone");
  ASSERT_EQ(Backup(), 0);
  Unstamp();
  HandsetRemove("C/gone.txt");
  // Level 0 refuses only the removal of the Backup record. The level 1 record of the archived copy
  // can still be added, so the copy itself reaches Archive1.
  FailCatalogue(CatalogueOp::kRemove, "gone.txt", 0);

  EXPECT_EQ(Backup(), 4313) << "a catalogue failure in the removal stage is 4313, not 995";
  EXPECT_FALSE(PcExists("Backup/Internal/gone.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/gone.txt"), "gone");
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].action, kRecoveryRemoveRecord);
  EXPECT_EQ(Journal()[0].pcPath, u"D:\\Data\\Backup\\Internal\\gone.txt");
  EXPECT_FALSE(Stamped());

  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\keep.txt", "1:Internal\\gone.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunFailureTest, RefusedRemovalAtTheTopLevelIsJournalledShownAndTheNewCopyWaits) {
  // With a single level, Archive1 is also the last one: its old copy has to be discarded before a
  // newer one can take its place.
  SetLevels(1);
  BackUpFirstVersion();
  HandsetFile("C/a.txt", "version two", At(2));
  // After this run Archive1 holds version one and Backup holds version two. The next run must
  // discard one, archive two and fetch three.
  ASSERT_EQ(Backup(), 0);
  HandsetFile("C/a.txt", "version three", At(3));
  FailCatalogue(CatalogueOp::kRemove, "a.txt", 1);
  std::vector<std::u16string> shown;
  // The handler records each message instead of showing it. An unexpected style adds a marker to
  // the text, so the comparison below fails on it as well.
  auto previous = ui::SetMessageBoxHandler([&](std::u16string_view text, std::u16string_view caption, unsigned flags) {
    shown.push_back(std::u16string(caption) + u": " + std::u16string(text) + (flags == 0x30 ? u"" : u" (style?)"));
    return ui::IDOK;
  });

  // The discarded copy's record stays, so the copy that takes its place cannot be recorded: it is
  // taken back, and the Backup copy, not archived, is not overwritten.
  EXPECT_EQ(Backup(), 4313);
  // Restored before the test ends, because the handler holds a reference to the local vector
  // shown.
  ui::SetMessageBoxHandler(previous);
  EXPECT_THAT(shown, ElementsAre(u"Attention: The file (D:\\Data\\Archive1\\Internal\\a.txt) could not be archived"));
  EXPECT_FALSE(PcExists("Archive1/Internal/a.txt"));
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version two");
  // Only the first entry is fixed by this test; the run may journal more after it.
  ASSERT_GE(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].action, kRecoveryRemoveRecord);
  EXPECT_EQ(Journal()[0].pcPath, u"D:\\Data\\Archive1\\Internal\\a.txt");

  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "version two");
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version three");
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunFailureTest, RefusedRemovalOfARecordInADeletedTreeIsJournalled) {
  // Without archive levels the vanished tree is deleted outright, so its records have to be
  // removed and none are added in their place.
  SetLevels(0);
  HandsetFile("C/Tree/x.txt", "x");
  HandsetFile("C/Tree/Sub/y.txt", "y");
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Tree");
  FailCatalogue(CatalogueOp::kRemove, "", 0);  // every removal at level 0 is refused

  // Refused removals in a deleted tree do not fail the run, unlike the vanished single file above,
  // which gives 4313.
  EXPECT_EQ(Backup(), 0);
  EXPECT_FALSE(PcExists("Backup/Internal/Tree"));
  // The records of the deleted copies are not forgotten.
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  // A set, so that the test does not depend on the order in which the tree is deleted.
  std::set<std::u16string> paths;
  for (const RecoveryEntry& entry : journal) {
    EXPECT_EQ(entry.action, kRecoveryRemoveRecord);
    paths.insert(entry.pcPath);
  }
  EXPECT_EQ(paths, (std::set<std::u16string>{u"D:\\Data\\Backup\\Internal\\Tree\\Sub\\y.txt",
                                             u"D:\\Data\\Backup\\Internal\\Tree\\x.txt"}));

  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_THAT(RecordKeys(), IsEmpty());
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunFailureTest, RefusedRecordOfACreatedEmptyFolderKeepsTheFolder) {
  BackUpFirstVersion();
  handset_.Folder("C/Empty");
  FailCatalogue(CatalogueOp::kAdd, "Empty");

  // The same result as for a refused file record: creating a folder belongs to the fetch, which
  // ends through the cancel flag.
  EXPECT_EQ(Backup(), 995);
  EXPECT_TRUE(fs::is_directory(Host("Backup/Internal/Empty")));
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].fileType, u"EPOC32.OpenFolder");

  HealCatalogue();
  EXPECT_EQ(Backup(), 0);
  // Keys are compared in byte order, so the capital E of Empty comes before the small a of a.txt.
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Empty", "0:Internal\\a.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunFailureTest, FileTheHandsetRefusesIsAProblemAndTheRestIsFetched) {
  BackUpFirstVersion();
  HandsetFile("C/a.txt", "version two", At(2));
  HandsetFile("C/b.txt", "bee", At(2));
  handset::FaultPlan faults;
  faults.refusedFiles.push_back({u"C:\\a.txt", handset::kErrAccessDenied});

  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "bee");
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version one") << "the earlier copy stays";
  EXPECT_FALSE(PcExists("Archive1/Internal/a.txt")) << "nothing is shifted for a fetch that did not happen";
  ExpectCatalogueMatchesDisk();
  // NextProblem reports it; ClearProblem with a retry copies it through the device link, with
  // the device link's progress relayed to the application.
  engine_->ResetProblems();
  WORD kind = 0;
  LONG code = 0;
  OLECHAR path[260] = {};
  engine_->NextProblem(&kind, &code, path);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(std::u16string(path), u"C:\\a.txt");
  progress_->calls.clear();
  LONG ignored = 0;
  engine_->ClearProblem(&ignored, 1);
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "version two");
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "version one") << "the retry shifts before it replaces";
  std::map<std::string, Record> byKey;
  for (const Record& r : Records()) byKey[r.key] = r;
  EXPECT_EQ(byKey["0:Internal\\a.txt"].checksum, static_cast<LONG>(Sum("version two")));
  ExpectCatalogueMatchesDisk();
  EXPECT_THAT(Problems(), IsEmpty());
  ASSERT_FALSE(progress_->calls.empty());
  for (const auto& call : progress_->calls) {
    EXPECT_EQ(call.text1, u"C:\\a.txt");
    EXPECT_EQ(call.value % 5, 0);
    EXPECT_GE(call.value, 5);
  }
}

// One way for the link to fail: plan sets the fault in a fresh FaultPlan, and result is what
// Backup must then return.
struct LinkFailure {
  const char* name;
  std::function<void(handset::FaultPlan&)> plan;
  LONG result;
};

TEST_F(RunFailureTest, LinkFailuresEndTheFetchAndLoseNoCopy) {
  const std::string big(150'000, 'b');
  const LinkFailure failures[] = {
      {"not connected", [](handset::FaultPlan& p) { p.disconnectAfter = 1; }, 2250},
      {"reply ends early", [](handset::FaultPlan& p) { p.truncateAt = 20'000; p.truncateRequest = 3; }, 38},
  };
  for (const LinkFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    HandsetFile("C/big.doc", big, At(1));
    ASSERT_EQ(Backup(), 0);
    Unstamp();
    HandsetFile("C/big.doc", std::string(150'000, 'c'), At(2));
    handset::FaultPlan faults;
    failure.plan(faults);
    EXPECT_EQ(Backup(u"C", faults), failure.result);
    EXPECT_TRUE(PcFile("Backup/Internal/big.doc") == big) << "the earlier copy is intact";
    EXPECT_FALSE(PcExists("Archive1/Internal/big.doc")) << "the levels are as they were";
    EXPECT_FALSE(PcExists("Backup/Internal/~dabackup:partial"));
    EXPECT_FALSE(Stamped());
    ExpectCatalogueMatchesDisk();
    HandsetRemove("C/big.doc");
    ASSERT_EQ(Backup(), 0);
    fs::remove_all(Data());
    fs::create_directories(Data());
  }
}


// Files of several replies wait to be made durable and put in place together. Whatever stops the
// fetch, the files complete on this computer before it stopped are put in place, each shifted
// once, and the others keep every level as it was.
TEST_F(RunFailureTest, FilesCompleteBeforeALinkFailureAreKeptAndShiftedOnce) {
  // About 20 files of 2,000 bytes fill a reply: three fetches, after the listing's request.
  constexpr int kFiles = 60;
  // Each case has files of its own names: the folder handset may still hold the file it was
  // reading when the link went down, which Windows then does not let go.
  std::string prefix;
  const auto name = [&](int i) { return "C/" + prefix + std::to_string(100 + i) + ".txt"; };
  const auto pc = [&](int i) { return "Internal/" + prefix + std::to_string(100 + i) + ".txt"; };
  const LinkFailure failures[] = {
      {"not connected for the third fetch", [](handset::FaultPlan& p) { p.disconnectAfter = 3; }, 2250},
      {"third reply ends early", [](handset::FaultPlan& p) { p.truncateAt = 100; p.truncateRequest = 4; }, 38},
  };
  for (const LinkFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    prefix += 'f';
    for (int i = 0; i < kFiles; ++i) HandsetFile(name(i), std::string(2000, 'a'), At(1));
    ASSERT_EQ(Backup(), 0);
    Unstamp();
    for (int i = 0; i < kFiles; ++i) HandsetFile(name(i), std::string(2000, 'b'), At(2));
    handset::FaultPlan faults;
    failure.plan(faults);
    EXPECT_EQ(Backup(u"C", faults), failure.result);
    int fetched = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::optional<std::string> backup = PcFile("Backup/" + pc(i));
      ASSERT_TRUE(backup.has_value()) << pc(i);
      if (*backup == std::string(2000, 'b')) {
        ++fetched;
        EXPECT_EQ(PcFile("Archive1/" + pc(i)), std::string(2000, 'a')) << pc(i) << " shifted once";
      } else {
        EXPECT_EQ(*backup, std::string(2000, 'a')) << pc(i);
        EXPECT_FALSE(PcExists("Archive1/" + pc(i))) << pc(i) << " keeps its levels";
      }
    }
    EXPECT_EQ(fetched, 40) << "the files of the two whole replies are in place";
    EXPECT_EQ(PendingChangesEndingIn(""), 0) << "the notes of the files not fetched are cleared";
    ExpectCatalogueMatchesDisk();
    Disconnect();
    fs::remove_all(Data());
    fs::create_directories(Data());
    std::error_code held;  // (see above)
    for (int i = 0; i < kFiles; ++i) fs::remove(handset_.root() / name(i), held);
  }
}

}  // namespace
}  // namespace dab::engine::testing
