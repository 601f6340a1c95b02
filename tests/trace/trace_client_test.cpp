/*
 * Exercises the trace client end to end against a recording server that stands in for the real
 * one. A test offers the server first, then creates the client, because binding happens during
 * creation; it then sends events and reads back what the server recorded. The client lives in a
 * per-thread slot, so creation, sending and release have to happen on the same thread. An event
 * goes out only when the client is bound and the event's level does not exceed the threshold taken
 * from the server.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "trace/trace_client.h"
#include "trace/trace_server_registration.h"
#include "platform/com/com_runtime.h"
#include "platform/com/process_ids.h"
#include "test_support/temp_home.h"
#include "recording_trace_server.h"

namespace dab {
namespace {

using test::RecordingServerFactory;
using test::RecordingTraceServer;

class TraceClientTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so a client left behind by a failed ASSERT is released
  // while its server and registration still exist. Without a client the call does nothing.
  ~TraceClientTest() override { ReleaseTraceClient(); }

  // Offers a recording server in the running-object table, the way a trace server offers itself.
  RecordingTraceServer& OfferServer(std::optional<LONG> level, HRESULT createAnswer = S_OK) {
    factory_ = ComPtr<RecordingServerFactory>::Adopt(new RecordingServerFactory(level, createAnswer));
    EXPECT_TRUE(SUCCEEDED(registration_.Register(factory_.Get())));
    return factory_->Server();
  }

  static void SendLevels(std::initializer_list<std::int16_t> levels) {
    // The code carries the level, so level 3 is sent as code 6003.
    for (std::int16_t level : levels) Trace(level, 6000 + level);
  }

 private:
  test::TempHome home_;  // class lookups that reach the registry find an empty one
  ComPtr<RecordingServerFactory> factory_;
  TraceServerRegistration registration_;
};

TEST_F(TraceClientTest, WithoutAServerTheClientStaysUnboundAndSendsNothing) {
  LONG status = CreateTraceClient();
  EXPECT_EQ(status, REGDB_E_CLASSNOTREG);
  TraceClient* client = CurrentTraceClient();
  ASSERT_NE(client, nullptr) << "the client sits in the slot unbound";
  EXPECT_FALSE(client->IsBound());
  EXPECT_EQ(client->LevelThreshold(), 1);

  // A server that appears later is not seen by this client.
  RecordingTraceServer& late = OfferServer(4);
  // Levels 0 and 1 are within the threshold of 1, so it is the missing binding, not the level,
  // that holds them back.
  SendLevels({0, 1, 2, 3, 4});
  EXPECT_EQ(client->RegisterModule(u"DAARCHIVEMANAGERRESOURCES.DLL", 6000, 1), 1);
  EXPECT_EQ(late.Calls(), 0);
}

TEST_F(TraceClientTest, TheServerLevelDecidesWhichEventsAreSent) {
  struct Case {
    std::optional<LONG> serverLevel;  // nothing: GetLevel leaves the preset -1
    std::vector<LONG> sent;
  };
  const Case cases[] = {
      {2, {2}},
      {3, {2, 3}},
      {4, {2, 3, 4}},
      {0x10002, {2}},  // only the low 16 bits count
      {0xFFFF, {}},    // ... and they are signed: -1
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // A fresh server each round starts with empty records, so the counts below belong to this case
    // alone.
    RecordingTraceServer& server = OfferServer(c.serverLevel);
    ASSERT_EQ(CreateTraceClient(), 0);
    EXPECT_TRUE(CurrentTraceClient()->IsBound());
    SendLevels({2, 3, 4});
    EXPECT_EQ(server.EventLevels(), c.sent) << "server level " << c.serverLevel.value_or(-1);
    // The level is asked for once, not per event: three events were traced and the count is still
    // 1.
    EXPECT_EQ(server.levelQuestions, 1);
    ReleaseTraceClient();
  }
}

// S_FALSE is a success code, so the client binds and can send, but it never asks for the level.
// The server's 4 is therefore unused, and of levels 1 to 4 only 1 passes.
TEST_F(TraceClientTest, TheThresholdStaysOneUnlessTheBindAnswersExactlySOk) {
  RecordingTraceServer& server = OfferServer(4, S_FALSE);
  EXPECT_EQ(CreateTraceClient(), S_FALSE);
  EXPECT_EQ(CurrentTraceClient()->LevelThreshold(), 1);
  SendLevels({1, 2, 3, 4});
  EXPECT_EQ(server.EventLevels(), std::vector<LONG>{1});
  EXPECT_EQ(server.levelQuestions, 0);
}

TEST_F(TraceClientTest, ALocalServerIsFoundByOrdinaryCreation) {
  // Registered by code for CLSCTX_LOCAL_SERVER: the stand-in for the suite's trace server
  // program; or registered in-process only, found by the second attempt (context 7).
  for (DWORD context : {CLSCTX_LOCAL_SERVER, CLSCTX_INPROC_SERVER}) {
    auto factory = ComPtr<RecordingServerFactory>::Adopt(new RecordingServerFactory(4));
    DWORD token = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TraceServer, factory.Get(), context, REGCLS_MULTIPLEUSE, &token), S_OK);
    EXPECT_EQ(CreateTraceClient(), 0) << "context " << context;
    Trace(3, 6022, u"C:\\x");
    EXPECT_EQ(factory->Server().events.size(), 1u) << "context " << context;
    ReleaseTraceClient();
    // Revoked before the next round, so the in-process registration is the only one left to find.
    CoRevokeClassObject(token);
  }
}

TEST_F(TraceClientTest, EventsArriveInOrderWithNullTextsAsEmptyTexts) {
  RecordingTraceServer& server = OfferServer(4);
  ASSERT_EQ(CreateTraceClient(), 0);
  // text2 is null explicitly and text3 is left out; both have to arrive as empty texts.
  CurrentTraceClient()->Send({.level = 4, .code = 6010, .text1 = u"C", .text2 = nullptr, .number1 = 7, .number2 = -3});
  ASSERT_EQ(server.events.size(), 1u);
  const test::RecordedEvent& event = server.events[0];
  EXPECT_EQ(event.level, 4);
  EXPECT_EQ(event.code, 6010);
  EXPECT_EQ(event.text1.text, u"C");
  EXPECT_TRUE(event.text2.present && event.text2.text.empty());
  EXPECT_TRUE(event.text3.present && event.text3.text.empty());
  EXPECT_EQ(event.number1, 7);
  EXPECT_EQ(event.number2, -3);
}

TEST_F(TraceClientTest, RegisterModuleOfABoundClientReturnsTheServersAnswer) {
  RecordingTraceServer& server = OfferServer(2);
  server.registerAnswer = 0x1234;
  ASSERT_EQ(CreateTraceClient(), 0);
  // An unbound client answers 1 to this same call, so 0x1234 shows that the server's answer is
  // passed through.
  EXPECT_EQ(CurrentTraceClient()->RegisterModule(u"DAARCHIVEMANAGERRESOURCES.DLL", 6000, 1), 0x1234);
  ASSERT_EQ(server.registrations.size(), 1u);
  const test::RecordedRegistration& r = server.registrations[0];
  EXPECT_EQ(r.moduleName, u"DAARCHIVEMANAGERRESOURCES.DLL");
  EXPECT_EQ(r.baseCode, 6000);
  EXPECT_EQ(r.buildNumber, TraceBuildNumber());
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.threadHandle, 0);
  EXPECT_EQ(r.threadId, static_cast<LONG>(GetCurrentThreadId()));
  EXPECT_EQ(server.processIdQuestions, 1);
}

TEST_F(TraceClientTest, ClientsCreatedOneAfterTheOtherFreeTheSlot) {
  ASSERT_EQ(LiveTraceClientCount(), 0u);
  for (int engine = 0; engine < 2; ++engine) {
    // The result is ignored because no server is offered: the client takes the slot even when
    // binding fails.
    CreateTraceClient();
    EXPECT_EQ(LiveTraceClientCount(), 1u);
    EXPECT_NE(CurrentTraceClient(), nullptr);
    EXPECT_EQ(ReleaseTraceClient(), 0);
  }
  EXPECT_EQ(LiveTraceClientCount(), 0u);
  EXPECT_EQ(CurrentTraceClient(), nullptr);
  EXPECT_EQ(ReleaseTraceClient(), 0) << "releasing without a client does nothing";
  EXPECT_EQ(LiveTraceClientCount(), 0u);
}

TEST_F(TraceClientTest, ASecondClientOnAThreadReplacesTheFirst) {
  RecordingTraceServer& server = OfferServer(4);
  CreateTraceClient();
  // There is no release in between; the count of 1 below shows that the first client did not stay
  // alive beside the second.
  CreateTraceClient();
  EXPECT_EQ(LiveTraceClientCount(), 1u);
  Trace(2, 6014);
  EXPECT_EQ(server.events.size(), 1u) << "one client sends once";
  ReleaseTraceClient();
  EXPECT_EQ(LiveTraceClientCount(), 0u);
  EXPECT_EQ(CurrentTraceClient(), nullptr);
}

TEST_F(TraceClientTest, OnlyTheThreadThatCreatedTheClientTraces) {
  RecordingTraceServer& server = OfferServer(4);
  ASSERT_EQ(CreateTraceClient(), 0);
  // A non-null marker that is never dereferenced, so nullptr afterwards proves the thread really
  // read its own empty slot.
  TraceClient* elsewhere = reinterpret_cast<TraceClient*>(1);
  std::thread([&] {
    elsewhere = CurrentTraceClient();
    Trace(2, 6018);
  }).join();
  // Reading these results is free of races because join has already returned.
  EXPECT_EQ(elsewhere, nullptr);
  EXPECT_TRUE(server.events.empty());
  EXPECT_EQ(LiveTraceClientCount(), 1u);
}

}  // namespace
}  // namespace dab
