#pragma once
// The folder handset's router socket: Write hands one request to the handset's backup program
// (once SelectProgram has chosen it); Read with a null buffer and size 0 gives the size of what
// is left of the pending reply, and further Reads take it in one or several parts.

#include <memory>

#include "handset/handset.h"
#include "interfaces/router_socket.h"
#include "platform/base/com_object.h"

namespace dab::handset {

class FolderRouterSocket final : public ComObject<ImRouterSock> {
 public:
  explicit FolderRouterSocket(std::shared_ptr<Handset> handset) : handset_(std::move(handset)) {}

  HRESULT Read(BYTE* buffer, ULONG size, ULONG* count) override;
  // E_UNEXPECTED before the backup program is selected; ERROR_NOT_CONNECTED as an HRESULT once
  // the link is down. A new request replaces a reply that was not read to its end.
  HRESULT Write(const BYTE* data, ULONG size, ULONG* count) override;
  // E_INVALIDARG for any program but the backup program.
  HRESULT SelectProgram(const GUID& programId) override;

 private:
  std::shared_ptr<Handset> handset_;
  bool selected_ = false;
  Bytes pending_;
  std::size_t read_ = 0;
};

}  // namespace dab::handset
