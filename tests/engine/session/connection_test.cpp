// Connect creates the device link and the router socket by class id, selects the handset's
// backup program and hands the event sink to the device link.

#include <gtest/gtest.h>

#include "engine/fakes/fake_device_link.h"
#include "engine/fakes/fake_progress.h"
#include "engine/fakes/fake_socket.h"
#include "engine/session/simple_backup_process.h"
#include "platform/com/com_runtime.h"
#include "test_support/temp_home.h"

namespace dab::engine::testing {
namespace {

// Hands out one object for every CreateInstance.
class OneObjectFactory final : public ComObject<IClassFactory> {
 public:
  explicit OneObjectFactory(IUnknown* object) : object_(object) {}
  // Asking the held object for the interface, instead of making a new one, lets the test inspect
  // the very fake that the engine uses.
  HRESULT DAB_COM_CALL CreateInstance(IUnknown*, REFIID iid, void** object) override {
    return object_->QueryInterface(iid, object);
  }
  HRESULT DAB_COM_CALL LockServer(BOOL) override { return S_OK; }

 private:
  ComPtr<IUnknown> object_;
};

class ConnectTest : public ::testing::Test {
 protected:
  // The token goes into a member of the fixture so that the destructor can undo the registration.
  void Register(REFCLSID clsid, IUnknown* object, DWORD* token) {
    auto factory = ComPtr<OneObjectFactory>::Adopt(new OneObjectFactory(object));
    ASSERT_EQ(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, token), S_OK);
  }
  // Registrations last for the whole process. One left behind would make the class available to a
  // later test, and ReportsTheFirstFailure relies on finding none. A token of 0 means nothing was
  // registered.
  ~ConnectTest() override {
    if (linkToken_) CoRevokeClassObject(linkToken_);
    if (socketToken_) CoRevokeClassObject(socketToken_);
  }

  dab::test::TempHome home_;
  ComPtr<FakeDeviceLink> link_ = ComPtr<FakeDeviceLink>::Adopt(new FakeDeviceLink);
  ComPtr<FakeSocket> socket_ = ComPtr<FakeSocket>::Adopt(new FakeSocket);
  DWORD linkToken_ = 0;
  DWORD socketToken_ = 0;
};

TEST_F(ConnectTest, CreatesBothComponentsByClassId) {
  Register(CLSID_DeviceLink, link_.Get(), &linkToken_);
  Register(CLSID_mRouterSock, socket_.Get(), &socketToken_);
  auto engine = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
  auto progress = ComPtr<FakeProgress>::Adopt(new FakeProgress);
  // Starts at a value other than success, so the 0 expected below must have been written by
  // Connect.
  LONG result = -1;
  ASSERT_EQ(engine->Connect(&result, progress.Get()), S_OK);
  EXPECT_EQ(result, 0);
  EngineState* state = EngineStateOf(engine.Get());
  // The fake is cast to its interface before the addresses are compared, because an interface
  // pointer need not have the same address as the object that implements it.
  EXPECT_EQ(static_cast<void*>(state->DeviceLink.Get()), static_cast<IDeviceLink*>(link_.Get()));
  EXPECT_EQ(static_cast<void*>(state->RouterSocket.Get()), static_cast<ImRouterSock*>(socket_.Get()));
  EXPECT_EQ(socket_->program, PROGID_m_BACKUPPRO);
  ASSERT_TRUE(state->EventSink);
  EXPECT_EQ(static_cast<void*>(state->ProgressSink.Get()), static_cast<IBackupProgress*>(progress.Get()));
  engine->SetTimeout(&result, 30000);
  EXPECT_EQ(link_->timeout, 30000);

  // The event sink relays the device link's messages to the application.
  ComPtr<IDeviceLinkEvents> events;
  ASSERT_EQ(state->EventSink.As(&events), S_OK);
  events->OnDeviceMessage(u"first", u"");
  // When the second text is not empty it is passed on in place of the first; the call before shows
  // the first used when the second is empty.
  events->OnDeviceMessage(u"ignored", u"second");
  EXPECT_EQ(progress->messages, (std::vector<std::u16string>{u"first", u"second"}));
  // state must not be used from here on, as it belongs to the engine. events still holds the sink,
  // so the sink outlives the engine and must cope with its absence.
  engine.Reset();
  events->OnDeviceMessage(u"after", u"");  // the engine is gone: nothing is called
  EXPECT_EQ(progress->messages.size(), 2u);
}

// The classes are registered one at a time, which shows that the device link is needed before the
// socket. The same engine can try again after a failed Connect, and it accepts a null progress
// sink.
TEST_F(ConnectTest, ReportsTheFirstFailure) {
  auto engine = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
  LONG result = 0;
  engine->Connect(&result, nullptr);
  EXPECT_EQ(result, REGDB_E_CLASSNOTREG);  // no device link registered
  Register(CLSID_DeviceLink, link_.Get(), &linkToken_);
  engine->Connect(&result, nullptr);
  EXPECT_EQ(result, REGDB_E_CLASSNOTREG);  // no router socket
  Register(CLSID_mRouterSock, socket_.Get(), &socketToken_);
  engine->Connect(&result, nullptr);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace dab::engine::testing
