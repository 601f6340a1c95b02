// The engine's trace events reach a trace server with their codes, levels and arguments.

#include <gmock/gmock.h>

#include "interfaces/trace_server.h"
#include "platform/com/com_runtime.h"
#include "engine/fixtures/scan_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

// Keeps four of the seven arguments of LogEvent; the others are dropped and no test can see them.
// The defaulted comparison lets ElementsAre match whole events.
struct Event {
  LONG level;
  LONG code;
  std::u16string text1;
  LONG number1;
  friend bool operator==(const Event&, const Event&) = default;
};

// Stores every event it is handed, without looking at its level. An event missing from the list
// was therefore held back before the call, which is what the level 2 test relies on.
class FakeTraceServer final : public ComObject<ITraceServer> {
 public:
  std::vector<Event> events;
  LONG level = 4;

  // Joins name, base code and flag with slashes, so that one string comparison checks the
  // registration.
  HRESULT DAB_COM_CALL RegisterModule(BSTR name, LONG baseCode, LONG, LONG flag, LONG, LONG) override {
    registered = std::u16string(name ? name : u"") + u"/" + text::FormatDecimal(baseCode) + u"/" +
                 text::FormatDecimal(flag);
    return S_OK;
  }
  HRESULT DAB_COM_CALL GetLevel(LONG* value) override {
    *value = level;
    return S_OK;
  }
  HRESULT DAB_COM_CALL LogEvent(LONG eventLevel, LONG code, BSTR text1, BSTR, LONG number1, LONG, BSTR) override {
    // A null BSTR counts as an empty string in COM, so both are recorded as empty text.
    events.push_back({eventLevel, code, text1 ? text1 : u"", number1});
    return S_OK;
  }
  HRESULT DAB_COM_CALL GetProcessId(LONG* id) override {
    *id = 0;
    return S_OK;
  }
  std::u16string registered;

// The number is pasted into the method name, and override makes the compiler reject a number that
// ITraceServer doesn't declare.
#define DAB_RESERVED(n) \
  HRESULT DAB_COM_CALL Reserved##n() override { return E_NOTIMPL; }
  DAB_RESERVED(3) DAB_RESERVED(4) DAB_RESERVED(5) DAB_RESERVED(6) DAB_RESERVED(8) DAB_RESERVED(10)
  DAB_RESERVED(11) DAB_RESERVED(12) DAB_RESERVED(13) DAB_RESERVED(14) DAB_RESERVED(15) DAB_RESERVED(16)
  DAB_RESERVED(17) DAB_RESERVED(18) DAB_RESERVED(20) DAB_RESERVED(21) DAB_RESERVED(22) DAB_RESERVED(23)
  DAB_RESERVED(24) DAB_RESERVED(25) DAB_RESERVED(26) DAB_RESERVED(27) DAB_RESERVED(28) DAB_RESERVED(29)
  DAB_RESERVED(30) DAB_RESERVED(31) DAB_RESERVED(32) DAB_RESERVED(33) DAB_RESERVED(34)
#undef DAB_RESERVED
};

// Hands out the same server on each request, so the events the engine sends arrive in the object
// the test holds.
class ServerFactory final : public ComObject<IClassFactory> {
 public:
  explicit ServerFactory(FakeTraceServer* server) : server_(server) {}
  HRESULT DAB_COM_CALL CreateInstance(IUnknown*, REFIID iid, void** object) override { return server_->QueryInterface(iid, object); }
  HRESULT DAB_COM_CALL LockServer(BOOL) override { return S_OK; }

 private:
  ComPtr<FakeTraceServer> server_;
};

// Swaps the fixture's engine for one created while a trace server is registered. Tests call
// MakeTracedEngine first, and set the server's level before that if they need another than 4.
class TraceEventsTest : public ScanFixture {
 protected:
  // The engine of the fixture was made before the server existed: make a traced one.
  void MakeTracedEngine() {
    // The class object has to be registered before CreateEngine runs, or the new engine finds no
    // server.
    auto factory = ComPtr<ServerFactory>::Adopt(new ServerFactory(server_.Get()));
    ASSERT_EQ(CoRegisterClassObject(CLSID_TraceServer, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &token_),
              S_OK);
    engine_.Reset();
    engine_ = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
    // The state belongs to the engine, so the pointer is fetched again and the link and socket,
    // set on the old engine's state, are set once more.
    state_ = EngineStateOf(engine_.Get());
    state_->DeviceLink = ComPtr<IDeviceLink>(link_.Get());
    state_->RouterSocket = ComPtr<ImRouterSock>(socket_.Get());
    // Drops whatever was logged during creation, so a test sees the events of its own calls.
    server_->events.clear();
  }
  // The engine goes first, while the server is still registered and alive. A token of 0 means that
  // no class object was registered, so there is nothing to revoke.
  ~TraceEventsTest() override {
    engine_.Reset();
    if (token_) CoRevokeClassObject(token_);
  }
  ComPtr<FakeTraceServer> server_ = ComPtr<FakeTraceServer>::Adopt(new FakeTraceServer);
  DWORD token_ = 0;
};

// Order matters to ElementsAre. Code 6005 comes twice for GetDriveBackup because the inner drive
// lookup reports its end before the outer call does. In the second group the first three calls
// give an entry event and a 6005 of the same level, and the last two give a single event each.
TEST_F(TraceEventsTest, DriveMethodsReportEntryStepsAndResult) {
  MakeTracedEngine();
  EXPECT_EQ(server_->registered, u"DAARCHIVEMANAGERRESOURCES.DLL/6000/1");
  link_->drives = {{u'C', u""}, {u'D', u"Card"}};
  LONG result = 0;
  LONG backup = 0;
  engine_->GetDriveBackup(&result, u'D', &backup);
  EXPECT_THAT(server_->events, ElementsAre(Event{4, 6011, u"D", 0}, Event{4, 6008, u"D", 0}, Event{4, 6009, u"Card", 0},
                                           Event{4, 6005, u"", 0}, Event{4, 6012, u"", 1}, Event{4, 6005, u"", 0}));
  server_->events.clear();
  engine_->SetTimeout(&result, 30000);
  engine_->BeginSession(&result, u"note");
  engine_->EndSession(&result);
  engine_->ResetProblems();
  engine_->ClearSession();
  EXPECT_THAT(server_->events,
              ElementsAre(Event{3, 6004, u"", 30000}, Event{3, 6005, u"", 0}, Event{2, 6014, u"note", 0},
                          Event{2, 6005, u"", 0}, Event{2, 6016, u"", 0}, Event{2, 6005, u"", 0}, Event{4, 6024, u"", 0},
                          Event{4, 6028, u"", 0}));
}

TEST_F(TraceEventsTest, AServerAtLevel2SeesTheWholeOperationsOnly) {
  // Set before the engine is made, so that it holds however early the engine asks for it.
  server_->level = 2;
  MakeTracedEngine();
  SetListing(u'C', {File(u"a.txt")});
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(server_->events, ElementsAre(Event{2, 6018, u"C", 0}, Event{2, 6005, u"", 0}));
}

TEST_F(TraceEventsTest, TheScanReportsItsSteps) {
  MakeTracedEngine();
  // Lies on the PC but not in the handset's listing, so the scan has to report it as vanished.
  link_->AddPcFile(u"D:\\Data\\Backup\\Internal\\old.txt", {});
  SetListing(u'C', {File(u"a.txt", {}, 1)});
  EXPECT_EQ(Scan(), 0);
  // Only codes from 6029 up are kept, which leaves out events such as 6018 and 6005 that frame the
  // whole scan.
  std::vector<LONG> codes;
  for (const Event& e : server_->events)
    if (e.code >= 6029) codes.push_back(e.code);
  // drive, folder, its PC folder, the pattern, a new file, its copy entry, a vanished PC
  // file, then the empty-folder walk of the drive's PC folder.
  EXPECT_THAT(codes, ElementsAre(6029, 6030, 6031, 6032, 6035, 6037, 6034, 6030, 6032));
}

}  // namespace
}  // namespace dab::engine::testing
