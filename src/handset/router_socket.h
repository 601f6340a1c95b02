#pragma once
// The folder handset's router socket: Write hands one request to the handset's backup program
// (once SelectProgram has chosen it); Read with a null buffer and size 0 gives the size of what
// is left of the pending reply, and further Reads take it in one or several parts.
//
// As a handset at the far end of a link does, the backup program answers on a thread of its own:
// Write returns once the request is handed over, and the first Read waits for the reply. So the
// engine can deal with one reply while the handset prepares the next.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "handset/handset.h"
#include "interfaces/router_socket.h"
#include "platform/base/com_object.h"

namespace dab::handset {

// The thread that answers a socket's requests, one at a time.
class ReplyWorker {
 public:
  explicit ReplyWorker(std::shared_ptr<Handset> handset) : handset_(std::move(handset)) {}
  ReplyWorker(const ReplyWorker&) = delete;
  ReplyWorker& operator=(const ReplyWorker&) = delete;
  // Waits for an exchange under way, then ends the thread.
  ~ReplyWorker();

  // The exchange of `request` begins (the thread starts with the first one). Only one is under
  // way at a time: the caller takes the reply of one before it starts the next.
  void Start(Bytes request);
  // Whether an exchange was started whose reply has not been taken.
  bool Pending() const { return pending_; }
  // Waits for the exchange and takes its result.
  HRESULT Take(Bytes* reply);

 private:
  void Serve();

  std::shared_ptr<Handset> handset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Bytes> request_;  // handed over, not yet answered
  std::optional<Bytes> reply_;    // answered, not yet taken
  HRESULT result_ = S_OK;
  bool stopping_ = false;
  bool pending_ = false;  // used by the caller's thread only
  std::thread thread_;
};

class FolderRouterSocket final : public ComObject<ImRouterSock> {
 public:
  explicit FolderRouterSocket(std::shared_ptr<Handset> handset) : handset_(handset), worker_(std::move(handset)) {}

  HRESULT DAB_COM_CALL Read(BYTE* buffer, ULONG size, ULONG* count) override;
  // E_UNEXPECTED before the backup program is selected; ERROR_NOT_CONNECTED as an HRESULT once
  // the link is down (from Write when it is down as the request is made, else from the first
  // Read). A new request replaces a reply that was not read to its end.
  HRESULT DAB_COM_CALL Write(const BYTE* data, ULONG size, ULONG* count) override;
  // E_INVALIDARG for any program but the backup program.
  HRESULT DAB_COM_CALL SelectProgram(const GUID& programId) override;

 private:
  std::shared_ptr<Handset> handset_;
  bool selected_ = false;
  Bytes pending_;
  std::size_t read_ = 0;
  ReplyWorker worker_;  // last: its thread ends before the rest goes
};

}  // namespace dab::handset
