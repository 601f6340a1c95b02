#pragma once
// The application's progress sink, counting calls; it can ask to cancel at a given call.

#include <string>
#include <vector>

#include "interfaces/simple_backup_process.h"
#include "platform/base/com_object.h"

namespace dab::engine::testing {

class FakeProgress final : public ComObject<IBackupProgress> {
 public:
  HRESULT DAB_COM_CALL OnMessage(const OLECHAR* text) override {
    messages.emplace_back(text ? text : u"");
    return S_OK;
  }
  HRESULT DAB_COM_CALL OnProgress(const OLECHAR*, const OLECHAR*, LONG, LONG percent, LONG* cancelFlag) override {
    percents.push_back(percent);
    if (cancelAtCall && percents.size() == cancelAtCall) *cancelFlag = 1;
    return S_OK;
  }
  HRESULT DAB_COM_CALL OnArchiveProgress(LONG, LONG*) override { return S_OK; }
  HRESULT DAB_COM_CALL OnRemoveProgress(LONG, LONG*) override { return S_OK; }

  std::vector<std::u16string> messages;
  std::vector<LONG> percents;
  std::size_t cancelAtCall = 0;  // 1-based; 0 = never
};

}  // namespace dab::engine::testing
