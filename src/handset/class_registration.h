#pragma once
// Makes the folder handset reachable by class id in this process, as the engine reaches the
// device link (CLSID_DeviceLink) and the router socket (CLSID_mRouterSock): both classes are
// registered with factories bound to one handset, so a device link and a socket created from
// them share its link state.
//
//   auto handset = dab::handset::RegisterFolderHandsetClasses("/path/to/handset");
//   if (FAILED(handset.status())) std::cerr << handset.error();
//   ... CoCreateInstance(CLSID_DeviceLink, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceLink, ...)
//
// The registration lasts until the object goes away (or Revoke).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "handset/fault_plan.h"
#include "handset/handset.h"
#include "platform/base/com_ptr.h"
#include "platform/base/unknown.h"

namespace dab::handset {

// Factories of the two classes for one handset, for any module that hands out class objects.
ComPtr<IClassFactory> MakeDeviceLinkFactory(std::shared_ptr<Handset> handset);
ComPtr<IClassFactory> MakeRouterSocketFactory(std::shared_ptr<Handset> handset);

class HandsetRegistration {
 public:
  HandsetRegistration() = default;
  HandsetRegistration(HandsetRegistration&& other) noexcept;
  HandsetRegistration& operator=(HandsetRegistration&& other) noexcept;
  HandsetRegistration(const HandsetRegistration&) = delete;
  HandsetRegistration& operator=(const HandsetRegistration&) = delete;
  ~HandsetRegistration() { Revoke(); }

  // S_OK, or why the classes are not registered (with the reason in error()).
  HRESULT status() const { return status_; }
  const std::string& error() const { return error_; }
  const std::shared_ptr<Handset>& handset() const { return handset_; }
  void Revoke();

 private:
  friend HandsetRegistration RegisterHandsetClasses(std::shared_ptr<Handset> handset);
  friend HandsetRegistration RegisterFolderHandsetClasses(const std::filesystem::path&, std::optional<FaultPlan>);

  HRESULT status_ = E_UNEXPECTED;
  std::string error_;
  std::shared_ptr<Handset> handset_;
  DWORD linkToken_ = 0;
  DWORD socketToken_ = 0;
};

HandsetRegistration RegisterHandsetClasses(std::shared_ptr<Handset> handset);
// An empty folder means the folder named by DABACKUP_HANDSET; no fault plan means the plan in
// DABACKUP_HANDSET_FAULTS (none when it is not set). E_INVALIDARG when the folder is not a
// handset folder or the plan does not parse.
HandsetRegistration RegisterFolderHandsetClasses(const std::filesystem::path& handsetFolder = {},
                                                 std::optional<FaultPlan> faults = std::nullopt);

}  // namespace dab::handset
