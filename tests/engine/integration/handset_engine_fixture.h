/*
 * Sets up and tears down a real engine for each test. The constructor makes the data folder and
 * writes its PC path to the registry, and Connect then registers the handset classes and connects
 * the engine. Tests must therefore call Connect before Scan, BackupPath or Problems, which use
 * engine_ directly. Files of the handset and of the PC copy are made on the host's disk below
 * temporary folders.
 */
#pragma once
// An engine connected to a folder handset built by the test, with a temporary home (registry,
// drive map) and a temporary data folder set as the device's DataPath.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/fakes/fake_progress.h"
#include "engine/simple_backup_process.h"
#include "handset/class_registration.h"
#include "handset/handset_builder.h"
#include "handset/host_time.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::engine::testing {

inline constexpr char16_t kDeviceKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser";

// Gives a time on 15 March 2024. The 0 between month and day is the day-of-week field of
// SYSTEMTIME.
inline FILETIME At(WORD hour, WORD minute, WORD second) {
  SYSTEMTIME st{2024, 3, 0, 15, hour, minute, second, 0};
  FILETIME ft;
  time::SystemTimeToFileTime(st, &ft);
  return ft;
}

class HandsetEngineTest : public ::testing::Test {
 protected:
  HandsetEngineTest() {
    std::filesystem::create_directories(data_);
    dataPc_ = files::HostToPcPath(data_);
    SetText(kDeviceKey, u"DataPath", dataPc_);
  }
  ~HandsetEngineTest() override {
    // The engine goes before the classes it was connected through, and the registry is closed
    // while home_ still exists, since members are destroyed only after this body.
    engine_.Reset();
    registration_.Revoke();
    reg::CloseRegistry();
  }

  // A failed ASSERT returns from this helper only, not from its caller; the ASSERT macros also
  // need a function returning void, which a constructor is not.
  static void SetText(std::u16string_view keyPath, std::u16string_view name, std::u16string_view value) {
    reg::UniqueKey key;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()), 0);
    ASSERT_EQ(reg::SetStringValue(key.Get(), name, value), 0);
  }

  // Registers the handset's classes with `faults` and makes a connected engine.
  void Connect(handset::FaultPlan faults = {}) {
    registration_ = handset::RegisterFolderHandsetClasses(handset_.root(), faults);
    ASSERT_EQ(registration_.status(), S_OK) << registration_.error();
    engine_ = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
    // Not owned: the pointer belongs to the engine's state, and it is null until Connect has got
    // this far.
    state_ = EngineStateOf(engine_.Get());
    LONG result = -1;
    ASSERT_EQ(engine_->Connect(&result, progress_.Get()), S_OK);
    ASSERT_EQ(result, 0);
  }

  LONG Scan(const char16_t* drives = u"C") {
    LONG result = -1;
    EXPECT_EQ(engine_->ScanDevice(&result, drives), S_OK);
    return result;
  }

  // A file of the PC copy, by its path below the data folder ("Backup/Internal/a.txt").
  void PcFile(const std::string& relative, FILETIME lastWrite) {
    const std::filesystem::path path = data_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "copy";
    // The temporary stream above is closed at the end of its statement, so the write cannot change
    // the time set here.
    std::filesystem::last_write_time(path, handset::FromFileTime(lastWrite));
  }
  void PcFolder(const std::string& relative) { std::filesystem::create_directories(data_ / relative); }

  std::u16string BackupPath(const std::u16string& handsetPath) {
    // If the engine leaves the buffer alone, the result is "?", which a test can tell from an
    // empty path.
    OLECHAR pc[260] = {u'?'};
    engine_->GetBackupPath(handsetPath.c_str(), pc);
    return pc;
  }

  std::vector<std::tuple<WORD, LONG, std::u16string>> Problems() {
    std::vector<std::tuple<WORD, LONG, std::u16string>> problems;
    engine_->ResetProblems();
    // Kind, code and path start afresh in each round, so a call that writes nothing also reads as
    // kind 0 and ends the loop.
    while (true) {
      WORD kind = 0;
      LONG code = 0;
      OLECHAR path[260] = {};
      engine_->NextProblem(&kind, &code, path);
      if (kind == 0) return problems;
      problems.emplace_back(kind, code, path);
      LONG unused = 0;
      engine_->ClearProblem(&unused, 0);
    }
  }

  dab::test::TempHome home_;
  dab::test::HandsetBuilder handset_;
  // Initialised from home_, so it must stay declared below it.
  std::filesystem::path data_ = home_.root() / "data";
  std::u16string dataPc_;
  handset::HandsetRegistration registration_;
  ComPtr<FakeProgress> progress_ = ComPtr<FakeProgress>::Adopt(new FakeProgress);
  ComPtr<ISimpleBackupProcess> engine_;
  EngineState* state_ = nullptr;
};

inline std::vector<std::u16string> PathsOf(const FileList& list) {
  std::vector<std::u16string> paths;
  for (const FileEntry& e : list) paths.push_back(e.path);
  return paths;
}

}  // namespace dab::engine::testing
