/*
 * Publishes two COM classes, the device link and the router socket, whose objects work on one
 * shared Handset. A general factory holds a function that makes the object; registration hands COM
 * one factory for each class and keeps the two tokens in a HandsetRegistration, which withdraws
 * the classes when it is revoked, overwritten or destroyed. The handset folder is opened first,
 * and a failure there registers nothing.
 */
#include "handset/class_registration.h"

#include <functional>
#include <utility>

#include "handset/device_link.h"
#include "handset/router_socket.h"
#include "platform/base/com_object.h"
#include "platform/com/com_runtime.h"

namespace dab::handset {

namespace {

class HandsetClassFactory final : public ComObject<IClassFactory> {
 public:
  using Maker = std::function<IUnknown*()>;  // a new object with one reference
  explicit HandsetClassFactory(Maker maker) : maker_(std::move(maker)) {}

  HRESULT DAB_COM_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* made = maker_();
    // The maker's reference is dropped after the query: on success the caller's own reference
    // keeps the object, on failure this Release gives up the last one.
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }

  HRESULT DAB_COM_CALL LockServer(BOOL lock) override {
    if (lock) ++ModuleLockCount();
    else --ModuleLockCount();
    return S_OK;
  }

 private:
  Maker maker_;
};

ComPtr<IClassFactory> MakeFactory(HandsetClassFactory::Maker maker) {
  return ComPtr<IClassFactory>::Adopt(new HandsetClassFactory(std::move(maker)));
}

}  // namespace

ComPtr<IClassFactory> MakeDeviceLinkFactory(std::shared_ptr<Handset> handset) {
  // The function holds the shared pointer, so the handset lives at least as long as the factory.
  return MakeFactory([handset]() -> IUnknown* { return static_cast<IDeviceLink*>(new FolderDeviceLink(handset)); });
}

ComPtr<IClassFactory> MakeRouterSocketFactory(std::shared_ptr<Handset> handset) {
  return MakeFactory([handset]() -> IUnknown* { return static_cast<ImRouterSock*>(new FolderRouterSocket(handset)); });
}

// The tokens leave 0 behind, so the emptied object's destructor does not revoke classes that now
// belong to this one.
HandsetRegistration::HandsetRegistration(HandsetRegistration&& other) noexcept
    : status_(std::exchange(other.status_, E_UNEXPECTED)),
      error_(std::move(other.error_)),
      handset_(std::move(other.handset_)),
      linkToken_(std::exchange(other.linkToken_, 0)),
      socketToken_(std::exchange(other.socketToken_, 0)) {}

HandsetRegistration& HandsetRegistration::operator=(HandsetRegistration&& other) noexcept {
  if (this != &other) {
    // The classes held so far go first; once their tokens are overwritten nothing could revoke
    // them.
    Revoke();
    status_ = std::exchange(other.status_, E_UNEXPECTED);
    error_ = std::move(other.error_);
    handset_ = std::move(other.handset_);
    linkToken_ = std::exchange(other.linkToken_, 0);
    socketToken_ = std::exchange(other.socketToken_, 0);
  }
  return *this;
}

void HandsetRegistration::Revoke() {
  // Zeroing each token as it is used makes a second call, such as the destructor's, do nothing.
  if (linkToken_) CoRevokeClassObject(std::exchange(linkToken_, 0));
  if (socketToken_) CoRevokeClassObject(std::exchange(socketToken_, 0));
}

HandsetRegistration RegisterHandsetClasses(std::shared_ptr<Handset> handset) {
  HandsetRegistration registration;
  registration.handset_ = handset;
  // The temporary factory pointer ends with this statement; COM holds its own reference until the
  // class is revoked.
  HRESULT hr = CoRegisterClassObject(CLSID_DeviceLink, MakeDeviceLinkFactory(handset).Get(), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &registration.linkToken_);
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_mRouterSock, MakeRouterSocketFactory(handset).Get(), CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, &registration.socketToken_);
  registration.status_ = hr;
  if (FAILED(hr)) {
    registration.error_ = "cannot register the folder handset's classes";
    // If the socket class failed, the link class is already registered and is withdrawn here, so
    // no half registration remains.
    registration.Revoke();
  }
  return registration;
}

HandsetRegistration RegisterFolderHandsetClasses(const std::filesystem::path& handsetFolder,
                                                 std::optional<FaultPlan> faults) {
  std::string error;
  std::shared_ptr<Handset> handset = Handset::OpenFromEnvironment(handsetFolder, std::move(faults), &error);
  if (!handset) {
    HandsetRegistration failed;
    failed.status_ = E_INVALIDARG;
    failed.error_ = error;
    return failed;
  }
  return RegisterHandsetClasses(std::move(handset));
}

}  // namespace dab::handset
