#pragma once
// A handset folder, a temporary home for the PC side, and a device link and router socket made
// for the handset.

#include <gtest/gtest.h>

#include <vector>

#include "handset/device_link.h"
#include "handset/router_socket.h"
#include "handset_builder.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::test {

inline LocatedPath At(WORD location, std::u16string_view path) {
  LocatedPath located;
  located.location = location;
  text::CopyToBuffer(located.path, 260, path);
  return located;
}
inline LocatedPath Device(std::u16string_view path) { return At(LocationDevice, path); }

// Records the percents it is told; answers cancel once `cancelAt` is reached.
class RecordingSink final : public ComObject<IDeviceLinkEvents> {
 public:
  HRESULT DAB_COM_CALL OnFileProgress(LONG percent, LONG* cancel) override {
    percents.push_back(percent);
    *cancel = cancelAt >= 0 && percent >= cancelAt ? 1 : 0;
    return S_OK;
  }
  HRESULT DAB_COM_CALL Unnamed2(LONG) override { return S_OK; }
  HRESULT DAB_COM_CALL Unnamed3(LONG, LONG) override { return S_OK; }
  HRESULT DAB_COM_CALL OnDeviceMessage(const OLECHAR*, const OLECHAR*) override { return S_OK; }

  std::vector<LONG> percents;
  LONG cancelAt = -1;
};

class LinkFixture : public ::testing::Test {
 protected:
  // Opens the handset built so far.
  void Open(handset::FaultPlan faults = {}) {
    std::string error;
    handset_ = handset::Handset::Open(builder_.root(), std::move(faults), &error);
    ASSERT_TRUE(handset_) << error;
    link_ = ComPtr<handset::FolderDeviceLink>::Adopt(new handset::FolderDeviceLink(handset_));
    socket_ = ComPtr<handset::FolderRouterSocket>::Adopt(new handset::FolderRouterSocket(handset_));
  }
  // The PC form of a host path below the scratch folder.
  std::u16string Pc(const std::string& relative = "") const {
    std::filesystem::path host = builder_.Scratch();
    if (!relative.empty()) host /= relative;
    return files::HostToPcPath(host);
  }
  LocatedPath PcAt(const std::string& relative = "") const { return At(LocationPc, Pc(relative)); }
  std::filesystem::path PcHost(const std::string& relative) const { return builder_.Scratch() / relative; }

  TempHome home_;
  HandsetBuilder builder_;
  std::shared_ptr<handset::Handset> handset_;
  ComPtr<handset::FolderDeviceLink> link_;
  ComPtr<handset::FolderRouterSocket> socket_;
};

inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace dab::test
