#include "handset/router_socket.h"

#include <algorithm>
#include <cstring>

namespace dab::handset {

HRESULT FolderRouterSocket::SelectProgram(const GUID& programId) {
  selected_ = programId == PROGID_m_BACKUPPRO;
  return selected_ ? S_OK : E_INVALIDARG;
}

HRESULT FolderRouterSocket::Write(const BYTE* data, ULONG size, ULONG* count) {
  if (count) *count = 0;
  if (!data && size > 0) return E_POINTER;
  if (!selected_) return E_UNEXPECTED;
  pending_.clear();
  read_ = 0;
  Bytes reply;
  if (HRESULT hr = handset_->Exchange(std::span<const std::uint8_t>(data, size), &reply); FAILED(hr)) return hr;
  pending_ = std::move(reply);
  if (count) *count = size;
  return S_OK;
}

HRESULT FolderRouterSocket::Read(BYTE* buffer, ULONG size, ULONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  const std::size_t left = pending_.size() - read_;
  if (!buffer) {
    if (size != 0) return E_POINTER;
    *count = static_cast<ULONG>(left);
    return S_OK;
  }
  const std::size_t n = std::min<std::size_t>(size, left);
  if (n > 0) std::memcpy(buffer, pending_.data() + read_, n);
  read_ += n;
  if (read_ == pending_.size()) {
    pending_.clear();
    read_ = 0;
  }
  *count = static_cast<ULONG>(n);
  return S_OK;
}

}  // namespace dab::handset
