// The engine object through its interface against the folder handset: its identity, the
// drives and their names, the backup choice per drive, GetBackupPath and the sessions.

#include <gmock/gmock.h>

#include "engine/fixtures/handset_engine_fixture.h"
#include "platform/base/ui_hooks.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

// Drives the engine by its interface methods on a handset folder with drives C, D and Z, and
// checks the results, the caller's buffers and the registry. The constructor builds that folder
// before a test calls Connect. The methods report their outcome through the result argument, so
// the tests read that rather than the returned HRESULT. Two tests also look into state_, for
// AutoEnable and for the lists of a scan, which the interface calls here do not show.
class EngineInterfaceTest : public HandsetEngineTest {
 protected:
  EngineInterfaceTest() {
    handset_.Manifest("[drive D]\nvolume = Memory card\n");
    handset_.File("C/Documents/a.txt", "a");
    handset_.Folder("D/Photos");
    handset_.Folder("Z/system");
  }
};

TEST_F(EngineInterfaceTest, AnswersItsOwnInterfaceAndIUnknownOnly) {
  Connect();
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(engine_->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ComPtr<ISimpleBackupProcess> again;
  // The way back from IUnknown has to end at the same pointer, or callers could not tell that both
  // are one object.
  EXPECT_EQ(unknown->QueryInterface(IID_ISimpleBackupProcess, again.PutVoid()), S_OK);
  EXPECT_EQ(again.Get(), engine_.Get());
  // Starts as a non-null value, so the null found afterwards proves that the failed QueryInterface
  // cleared it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(engine_->QueryInterface(IID_IDeviceLink, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(engine_->QueryInterface(IID_IBackupProgress, &other), E_NOINTERFACE);
}

TEST_F(EngineInterfaceTest, WithoutConnectTheHandsetMethodsAnswerUnexpected) {
  // Replaces the engine by one on which Connect was not called.
  engine_ = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
  LONG result = 0;
  OLECHAR text[260] = {};
  engine_->GetDrives(&result, text, 0);
  EXPECT_EQ(result, E_UNEXPECTED);
  engine_->GetDriveName(&result, u'C', text, 260);
  EXPECT_EQ(result, E_UNEXPECTED);
  engine_->ScanDevice(&result, u"C");
  EXPECT_EQ(result, E_UNEXPECTED);
  engine_->SetTimeout(&result, 30000);
  EXPECT_EQ(result, E_UNEXPECTED);
  engine_->BeginSession(&result, u"note");
  EXPECT_EQ(result, 0);  // a session reports 0 whatever the socket did
}

TEST_F(EngineInterfaceTest, ListsTheDrivesAndNamesThem) {
  Connect();
  LONG result = -1;
  OLECHAR drives[260];
  engine_->GetDrives(&result, drives, 0);
  EXPECT_EQ(result, 0);
  // The letters come as one string without separators. Z is listed because the constructor made a
  // folder for it.
  EXPECT_EQ(std::u16string(drives), u"CDZ");

  // The case of the letter makes no difference.
  for (OLECHAR letter : {u'c', u'C'}) {
    OLECHAR name[260] = {};
    engine_->GetDriveName(&result, letter, name, 260);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::u16string(name), u"Internal");
  }
  // Filled with x to show how far a call writes. With a limit of 4, "Memo" is stored and the fifth
  // character stays x. A cut name has no terminator, so the comparisons give their length
  // explicitly.
  OLECHAR name[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  engine_->GetDriveName(&result, u'D', name, 4);
  EXPECT_EQ(std::u16string(name, 5), u"Memox");  // cut at 4, not terminated, nothing beyond touched
  engine_->GetDriveName(&result, u'D', name, 8);
  EXPECT_EQ(std::u16string(name, 8), u"Memory c");
  engine_->GetDriveName(&result, u'Q', name, 8);
  EXPECT_NE(result, 0);  // a drive the handset lacks
}

TEST_F(EngineInterfaceTest, KeepsTheBackupChoiceUnderTheDrivesFolderName) {
  Connect();
  LONG result = -1;
  LONG backup = -1;
  // Nothing is stored for this drive yet, and the answer is 1.
  engine_->GetDriveBackup(&result, u'D', &backup);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(backup, 1);
  engine_->SetDriveBackup(&result, u'D', 0);
  EXPECT_EQ(result, 0);
  engine_->GetDriveBackup(&result, u'D', &backup);
  EXPECT_EQ(backup, 0);
  // The key carries the name Memory card and not the letter D, so the choice belongs to the
  // drive's name.
  reg::UniqueKey key;
  EXPECT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER,
                              std::u16string(kDeviceKey) + u"\\EngineSettings\\Backup\\Drives\\Memory card", key.Put()),
            0);
  backup = 7;
  engine_->GetDriveBackup(&result, u'Q', &backup);
  EXPECT_NE(result, 0);
  EXPECT_EQ(backup, 7);  // a drive whose name cannot be resolved changes nothing
}

TEST_F(EngineInterfaceTest, MapsHandsetPathsBelowTheDataPath) {
  Connect();
  SetText(kDeviceKey, u"DataPath", dataPc_ + u"\\");  // one trailing backslash is dropped
  EXPECT_EQ(BackupPath(u"C:\\Documents\\a.txt"), dataPc_ + u"\\Backup\\Internal\\Documents\\a.txt");
  EXPECT_EQ(BackupPath(u"C:\\"), dataPc_ + u"\\Backup\\Internal");
  // The tab in the handset's name becomes a space in the PC path.
  EXPECT_EQ(BackupPath(u"D:\\Photos\\x\ty.jpg"), dataPc_ + u"\\Backup\\Memory card\\Photos\\x y.jpg");
  OLECHAR pc[260];
  // A null handset path gives the Backup folder itself, here with a trailing backslash, unlike the
  // drive root above.
  engine_->GetBackupPath(nullptr, pc);
  EXPECT_EQ(std::u16string(pc), dataPc_ + u"\\Backup\\");
  EXPECT_EQ(BackupPath(u"C:\\..\\..\\etc\\passwd"), u"");  // never outside the data folder
  EXPECT_EQ(BackupPath(u"C:\\" + std::u16string(250, u'n')), u"");  // too long: nothing rather than a cut
}

TEST_F(EngineInterfaceTest, SessionsSwitchAutoEnableOffAndOnAgain) {
  Connect();
  int broadcasts = 0;
  // The handler refers to the local counter, so the previous handler has to be put back before the
  // test returns.
  auto previous = ui::SetBroadcastHandler([&](std::u16string_view name) {
    EXPECT_EQ(name, u"Corvanta.B417PhoneDock.COPYA.SETTINGSCHANGED");
    ++broadcasts;
  });
  LONG result = -1;
  engine_->BeginSession(&result, u"backup");  // no CopyAnywhere key: created with 1, then set to 0
  EXPECT_EQ(result, 0);
  EXPECT_EQ(broadcasts, 1);
  EXPECT_EQ(state_->AutoEnable, 0);
  engine_->EndSession(&result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(broadcasts, 2);
  EXPECT_EQ(state_->AutoEnable, 1);

  const std::u16string copyAnywhere = std::u16string(kDeviceKey) + u"\\EngineSettings\\ControlPanel\\CopyAnywhere";
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, copyAnywhere, key.Put()), 0);
  // AutoEnable as four bytes, the form of a REG_DWORD, to start a session with the setting already
  // off.
  const BYTE zero[4] = {0, 0, 0, 0};
  reg::RegSetValueEx(key.Get(), u"AutoEnable", reg::REG_DWORD, zero, 4);
  engine_->BeginSession(&result, u"again");
  engine_->EndSession(&result);
  // EndSession must not switch on what was off before BeginSession, so the count stays at 2 for
  // the whole second session.
  EXPECT_EQ(broadcasts, 2);  // AutoEnable was off: nothing to switch
  ui::SetBroadcastHandler(previous);
}

TEST_F(EngineInterfaceTest, ClearSessionEmptiesTheListsForTheNextScan) {
  Connect();
  // The lists stay in the state after ScanDevice returns; it is ClearSession that empties them.
  EXPECT_EQ(Scan(u"CD"), 0);
  EXPECT_THAT(state_->DriveLetters, ElementsAre(u"C", u"D"));
  EXPECT_FALSE(state_->CopyList.empty());
  engine_->ClearSession();
  EXPECT_TRUE(state_->DriveLetters.empty());
  EXPECT_TRUE(state_->CopyList.empty());
  EXPECT_TRUE(state_->HandsetEmptyFolders.empty());
}

}  // namespace
}  // namespace dab::engine::testing
