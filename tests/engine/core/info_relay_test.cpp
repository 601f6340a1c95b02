// The engine information object: how the device link's per-file progress and messages reach
// the application.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/core/event_sink.h"
#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

// Feeds the information object with the calls a device link would make and checks what arrives at
// the application's progress sink. The object works on a shared EngineState: the stage flag
// decides whether file progress is relayed, the byte counters give the percentage and the
// estimate, and a cancel from the sink is stored there and handed back to the caller.
class InfoRelayTest : public ::testing::Test {
 protected:
  InfoRelayTest() {
    state_.ProgressSink = ComPtr<IBackupProgress>(progress_.Get());
    state_.StageFlag = 1;
    state_.CurrentDevicePath = u"C:\\a.doc";
    state_.CurrentPcPath = u"D:\\Data\\Backup\\Internal\\a.doc";
  }
  ~InfoRelayTest() override { info_->Detach(); }

  // info_ works on this object through its address, so it is declared first and destroyed last.
  EngineState state_;
  ComPtr<RecordingProgress> progress_ = ComPtr<RecordingProgress>::Adopt(new RecordingProgress);
  ComPtr<CQDBKInfo> info_ = ComPtr<CQDBKInfo>::Adopt(new CQDBKInfo(&state_));
};

TEST_F(InfoRelayTest, FileProgressBecomesOverallProgressWithTheEstimate) {
  state_.BytesToCopy = 1000;
  state_.BytesCopied = 400;
  state_.SingleFileSize = 200;
  state_.BytesPerSecond = 10;
  state_.PreviousBaudRate = 115200;
  state_.CurrentBaudRate = 115200;
  // Starts at a value that is neither answer, so the 0 checked below must have been written by the
  // call.
  LONG cancel = -1;
  ASSERT_EQ(info_->OnFileProgress(0x10000 | 50, &cancel), S_OK) << "only the low 16 bits count";
  ASSERT_EQ(progress_->calls.size(), 1u);
  // Half of the current 200 bytes plus the 400 already copied is 500 of 1000, so 50 percent
  // overall.
  EXPECT_EQ(progress_->calls[0].percent, 50);
  EXPECT_EQ(progress_->calls[0].text1, u"C:\\a.doc");
  // 1000 − 100 − 400 = 500 bytes at 10 per second.
  EXPECT_EQ(progress_->calls[0].value, 50);
  EXPECT_EQ(cancel, 0);
}

TEST_F(InfoRelayTest, CancelGivenInTheCallbackIsTheAnswer) {
  progress_->onProgress = [](const RecordingProgress::Call&, LONG* cancel) { *cancel = 1; };
  LONG cancel = 0;
  info_->OnFileProgress(10, &cancel);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(state_.CancelFlag, 1);
  EXPECT_EQ(progress_->calls[0].percent, 0) << "nothing to copy gives 0";
}

TEST_F(InfoRelayTest, OutsideTheCopyStageNothingIsRelayedOrAnswered) {
  state_.StageFlag = 0;
  state_.CancelFlag = 1;
  // 42 must survive: outside the copy stage even a CancelFlag that is already set is not passed
  // on.
  LONG cancel = 42;
  info_->OnFileProgress(50, &cancel);
  EXPECT_TRUE(progress_->calls.empty());
  EXPECT_EQ(cancel, 42);
}

TEST_F(InfoRelayTest, MessagesPreferTheSecondText) {
  info_->OnDeviceMessage(u"first", u"");
  info_->OnDeviceMessage(u"first", u"second");
  EXPECT_THAT(progress_->messages, ::testing::ElementsAre(u"first", u"second"));
  // Without a sink the message is dropped and the call still succeeds.
  state_.ProgressSink.Reset();
  EXPECT_EQ(info_->OnDeviceMessage(u"dropped", nullptr), S_OK);
}

}  // namespace
}  // namespace dab::engine::testing
