#include "handset/router_socket.h"

#include <algorithm>
#include <cstring>

namespace dab::handset {

ReplyWorker::~ReplyWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReplyWorker::Start(Bytes request) {
  // Counted before the thread can see it, so that its answer never comes first.
  handset_->ExchangeHandedOver();
  {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
    reply_.reset();
  }
  pending_ = true;
  // The thread may start waiting only after the notification below; it still finds the request,
  // because its wait checks request_ first.
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  changed_.notify_all();
}

HRESULT ReplyWorker::Take(Bytes* reply) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return reply_.has_value(); });
  *reply = std::move(*reply_);
  reply_.reset();
  pending_ = false;
  return result_;
}

void ReplyWorker::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || request_.has_value(); });
    // An exchange under way is finished even when the socket goes: the handset counts it.
    if (!request_) return;
    Bytes request = std::move(*request_);
    request_.reset();
    // The lock is released during the exchange, so that the caller can go on to wait in Take, or
    // the destructor can set stopping_, meanwhile.
    lock.unlock();
    Bytes reply;
    const HRESULT hr = handset_->Exchange(request, &reply);
    handset_->ExchangeAnswered();
    lock.lock();
    result_ = hr;
    reply_ = std::move(reply);
    changed_.notify_all();
  }
}

HRESULT FolderRouterSocket::SelectProgram(const GUID& programId) {
  selected_ = programId == PROGID_m_BACKUPPRO;
  return selected_ ? S_OK : E_INVALIDARG;
}

HRESULT FolderRouterSocket::Write(const BYTE* data, ULONG size, ULONG* count) {
  if (count) *count = 0;
  if (!data && size > 0) return E_POINTER;
  if (!selected_) return E_UNEXPECTED;
  if (worker_.Pending()) {  // a reply nobody read: the new request replaces it
    Bytes dropped;
    // Take waits until the old exchange is answered, so this Write can block for that long. The
    // old result is ignored.
    worker_.Take(&dropped);
  }
  pending_.clear();
  read_ = 0;
  bool connected = false;
  {
    std::lock_guard lock(handset_->Mutex());
    connected = handset_->Connected();
  }
  if (!connected) return HResultFromWin32(ERROR_NOT_CONNECTED);
  worker_.Start(Bytes(data, data + size));
  if (count) *count = size;
  return S_OK;
}

HRESULT FolderRouterSocket::Read(BYTE* buffer, ULONG size, ULONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (worker_.Pending()) {
    Bytes reply;
    if (HRESULT hr = worker_.Take(&reply); FAILED(hr)) return hr;
    pending_ = std::move(reply);
    read_ = 0;
  }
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
    pending_ = Bytes();  // a drive's listing is megabytes: its room is let go, not kept for the next reply
    read_ = 0;
  }
  *count = static_cast<ULONG>(n);
  return S_OK;
}

}  // namespace dab::handset
