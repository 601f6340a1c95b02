/*
 * Turns the device link's callbacks into calls on the application's progress sink, converting one
 * file's progress into a share of the whole run. After Detach the callbacks only return S_OK.
 */
#include "engine/core/event_sink.h"

#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/estimate.h"

namespace dab::engine {

HRESULT CQDBKInfo::OnFileProgress(LONG percent, LONG* cancel) {
  if (!engine_ || engine_->StageFlag != 1) return S_OK;
  std::int64_t overall = 0;
  if (engine_->BytesToCopy > 0) {
    const std::int64_t filePercent = static_cast<std::uint16_t>(percent);
    // A 1000-byte file at 50 percent, with 1500 bytes copied before it and 4000 in all, gives (500
    // + 1500) * 100 / 4000 = 50.
    overall = (std::int64_t{engine_->SingleFileSize} * filePercent / 100 + engine_->BytesCopied) * 100 /
              engine_->BytesToCopy;
  }
  const LONG filePercent = static_cast<std::uint16_t>(percent);
  engine_->ReportProgress(engine_->CurrentDevicePath.c_str(), engine_->CurrentPcPath.c_str(),
                          EstimateSeconds(*engine_, filePercent), static_cast<LONG>(overall));
  // Read after the report, because the sink may have set the flag during that call.
  if (cancel) *cancel = engine_->CancelFlag;
  return S_OK;
}

HRESULT CQDBKInfo::Unnamed2(LONG) { return S_OK; }
HRESULT CQDBKInfo::Unnamed3(LONG, LONG) { return S_OK; }

HRESULT CQDBKInfo::OnDeviceMessage(const OLECHAR* text1, const OLECHAR* text2) {
  if (!engine_ || !engine_->ProgressSink) return S_OK;
  const bool secondEmpty = !text2 || text2[0] == u'\0';
  engine_->ProgressSink->OnMessage(secondEmpty ? text1 : text2);
  return S_OK;
}

}  // namespace dab::engine
