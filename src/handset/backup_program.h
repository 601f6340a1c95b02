#pragma once
// The handset's backup program: it takes one request's bytes and answers one reply's bytes.
//   begin and end session   status 0, empty payload (both also drop a file in progress)
//   drive listing           the whole drive in one reply (listing.h)
//   fetch files             status bytes and chunks (fetch_session.h)
//   anything malformed      an error reply: the handset status, an empty payload
// A listing of a drive the handset lacks answers kErrNotReady; a root that is not a drive root
// kErrNotSupported. In a fetch, a path that is too long, names "." or "..", or lies on a missing
// drive or folder answers that file's status byte; the other files are served.
// The fault plan's reply faults (refusals, truncation, corruption) are applied here.

#include <optional>
#include <span>
#include <string>

#include "handset/byte_io.h"
#include "handset/fault_plan.h"
#include "handset/fetch_session.h"
#include "handset/handset_folder.h"
#include "handset/manifest.h"
#include "handset/request.h"

namespace dab::handset {

class BackupProgram {
 public:
  BackupProgram(const HandsetFolder* folder, const FaultPlan* faults, CompressionMode compression)
      : folder_(folder), faults_(faults), compression_(compression) {}

  Bytes Handle(std::span<const std::uint8_t> request);

  unsigned Requests() const { return requests_; }
  bool FileInProgress() const { return session_.InProgress(); }
  void SetCompression(CompressionMode mode) { compression_ = mode; }

 private:
  // The reply's status; its payload goes into *payload.
  HandsetStatus Answer(const Request& request, Blocks* payload);
  HandsetStatus ListDrive(const ListDriveRequest& request, Blocks* payload);

  const HandsetFolder* folder_;
  const FaultPlan* faults_;
  CompressionMode compression_;
  FetchSession session_;
  // The file whose last middle part went plain because its sample did not compress: the next
  // middle part of the same file goes plain without a sample (it is the same kind of data).
  std::optional<std::u16string> plainMiddleOf_;
  unsigned requests_ = 0;
};

}  // namespace dab::handset
