/*
 * Scripts both sides of a scan. Tests fill link_ with what the PC holds and replies_ with what
 * each drive answers, call Scan, and then read the lists in state_ or collect the problems. The
 * constructor puts the fakes straight into the engine's state, where Connect would put its own
 * components. The socket looks a reply up when the request arrives, so replies may be set or
 * changed up to the Scan that uses them.
 */
#pragma once
// An engine in a temporary home whose device link and router socket are fakes: the PC side is
// an in-memory tree, and each drive's listing is a scripted reply.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/fakes/fake_device_link.h"
#include "engine/fakes/fake_progress.h"
#include "engine/fakes/fake_socket.h"
#include "engine/fakes/payload_writer.h"
#include "engine/simple_backup_process.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::engine::testing {

inline constexpr char16_t kTestDeviceKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser";

// ASSERT_EQ leaves this void helper only: a failure is recorded, but the caller carries on.
inline void SetRegistryText(std::u16string_view keyPath, std::u16string_view name, std::u16string_view text) {
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()), 0);
  ASSERT_EQ(reg::SetStringValue(key.Get(), name, text), 0);
}

inline FILETIME TimeAt(WORD hour, WORD minute, WORD second) {
  SYSTEMTIME st{2024, 3, 0, 15, hour, minute, second, 0};
  FILETIME ft;
  time::SystemTimeToFileTime(st, &ft);
  return ft;
}

inline std::vector<std::u16string> PathsOf(const FileList& list) {
  std::vector<std::u16string> paths;
  for (const FileEntry& e : list) paths.push_back(e.path);
  return paths;
}

class ScanFixture : public ::testing::Test {
 protected:
  // The DataPath the constructor stores, then Backup, then the folder name of drive C; it has to
  // change together with that DataPath.
  static constexpr char16_t kPcRoot[] = u"D:\\Data\\Backup\\Internal";

  ScanFixture() {
    SetRegistryText(kTestDeviceKey, u"DataPath", u"D:\\Data");
    engine_ = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
    state_ = EngineStateOf(engine_.Get());
    state_->DeviceLink = ComPtr<IDeviceLink>(link_.Get());
    state_->RouterSocket = ComPtr<ImRouterSock>(socket_.Get());
    socket_->answer = [this](const Bytes& request) {
      // The size test comes first so that request[3] is never read past the end. That byte is
      // taken as the drive letter; other requests, and letters without a reply, get Frame(0, {}).
      if (request.size() > 3 && request[0] == 5) {
        auto found = replies_.find(static_cast<char16_t>(request[3]));
        if (found != replies_.end()) return found->second;
      }
      return Frame(0, {});
    };
    link_->AddPcFolder(kPcRoot);
  }

  void SetListing(char16_t letter, const std::vector<Node>& entries, std::u16string rootName = {}) {
    // Without a root name the drive's own root is used: letter C gives C:\.
    if (rootName.empty()) rootName = std::u16string{letter, u':', u'\\'};
    replies_[letter] = Frame(0, DriveListing(rootName, entries));
  }
  void SetReply(char16_t letter, Bytes reply) { replies_[letter] = std::move(reply); }
  void UseProgress() {
    state_->ProgressSink = ComPtr<IBackupProgress>(progress_.Get());
  }

  LONG Scan(const char16_t* drives = u"C") {
    // Starts at -1 so that a call which leaves the result unwritten does not look like success.
    LONG result = -1;
    EXPECT_EQ(engine_->ScanDevice(&result, drives), S_OK);
    return result;
  }

  // Every problem NextProblem reports, as (kind, code, path).
  std::vector<std::tuple<WORD, LONG, std::u16string>> Problems() {
    std::vector<std::tuple<WORD, LONG, std::u16string>> problems;
    engine_->ResetProblems();
    while (true) {
      // Kind is zeroed on each pass because 0 ends the loop, even if NextProblem leaves it
      // untouched.
      WORD kind = 0;
      LONG code = 0;
      OLECHAR path[260] = {};
      engine_->NextProblem(&kind, &code, path);
      if (kind == 0) return problems;
      problems.emplace_back(kind, code, path);
      LONG ignored = 0;
      engine_->ClearProblem(&ignored, 0);
    }
  }

  // Declared first, so the home exists before the constructor writes settings and outlives the
  // engine.
  dab::test::TempHome home_;
  ComPtr<FakeDeviceLink> link_ = ComPtr<FakeDeviceLink>::Adopt(new FakeDeviceLink);
  ComPtr<FakeSocket> socket_ = ComPtr<FakeSocket>::Adopt(new FakeSocket);
  ComPtr<FakeProgress> progress_ = ComPtr<FakeProgress>::Adopt(new FakeProgress);
  ComPtr<ISimpleBackupProcess> engine_;
  // Borrowed from engine_; it must not be used once the engine is released.
  EngineState* state_ = nullptr;
  std::map<char16_t, Bytes> replies_;
};

}  // namespace dab::engine::testing
