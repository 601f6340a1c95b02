#pragma once
// A router socket that answers every request from a script: each Write makes the next reply
// pending (from `answer` when set, else from the queue, else an empty reply).

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "interfaces/router_socket.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"

namespace dab::engine::testing {

using Bytes = std::vector<BYTE>;

class FakeSocket final : public ComObject<ImRouterSock> {
 public:
  HRESULT DAB_COM_CALL Read(BYTE* buffer, ULONG size, ULONG* count) override {
    if (readStatus != S_OK) return readStatus;
    const std::size_t left = pending_.size() - position_;
    if (!buffer && size == 0) {
      *count = static_cast<ULONG>(reportedSize ? *reportedSize : left);
      return S_OK;
    }
    const std::size_t n = std::min<std::size_t>(size, left);
    if (n) std::memcpy(buffer, pending_.data() + position_, n);
    position_ += n;
    *count = static_cast<ULONG>(n);
    return S_OK;
  }

  HRESULT DAB_COM_CALL Write(const BYTE* data, ULONG size, ULONG* count) override {
    if (writeStatus != S_OK) return writeStatus;
    if (refuseWrite) {
      if (HRESULT hr = refuseWrite(Bytes(data, data + size)); hr != S_OK) return hr;
    }
    written.emplace_back(data, data + size);
    *count = size;
    if (answer) {
      pending_ = answer(written.back());
    } else if (!replies.empty()) {
      pending_ = std::move(replies.front());
      replies.pop_front();
    } else {
      pending_.clear();
    }
    position_ = 0;
    return S_OK;
  }

  HRESULT DAB_COM_CALL SelectProgram(const GUID& programId) override {
    program = programId;
    return S_OK;
  }

  std::vector<Bytes> written;
  std::deque<Bytes> replies;
  std::function<Bytes(const Bytes& request)> answer;
  HRESULT readStatus = S_OK;
  HRESULT writeStatus = S_OK;
  std::function<HRESULT(const Bytes& request)> refuseWrite;  // a failure for chosen requests
  std::optional<ULONG> reportedSize;  // a size to claim instead of the real one
  GUID program{};

 private:
  Bytes pending_;
  std::size_t position_ = 0;
};

}  // namespace dab::engine::testing
