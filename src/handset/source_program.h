#pragma once
// The handset's backup program over a handset source, for a handset whose files are reached
// through its own file service (ncp/NcpSource): the same requests and replies as the folder
// handset's program (backup_program.h), the listing made by walking the drive's folders one
// request at a time, the fetch served by the same chunking rules (fetch_session.h). Replies are
// compressed when that pays.
//
// When the source fails underneath (the link to the handset dropped), no reply is made: a
// listing or a fetch with holes in it would be taken for the handset's files. The handset then
// answers with the status of a dropped link (kErrDisconnected) and takes the link as down.

#include <optional>
#include <span>

#include "handset/byte_io.h"
#include "handset/fetch_session.h"
#include "handset/handset_source.h"
#include "handset/listed_sizes.h"
#include "handset/request.h"

namespace dab::handset {

class SourceProgram {
 public:
  explicit SourceProgram(HandsetSource* source) : source_(source) {}

  // The reply, or nothing when the source failed and the link is to be taken as down.
  std::optional<Bytes> Handle(std::span<const std::uint8_t> request);
  unsigned Requests() const { return requests_; }

 private:
  HandsetStatus ListDrive(const ListDriveRequest& request, Bytes* payload, bool* failed);

  HandsetSource* source_;
  FetchSession session_;
  unsigned requests_ = 0;
};

// The listing of a whole drive through a source, as BuildDriveListing writes it; the announced
// sizes go into *sizes. A folder that does not list is listed empty, unless the source says the
// link is gone (*failed).
Bytes BuildSourceListing(HandsetSource& source, char16_t drive, ListedSizes* sizes, bool* failed);

}  // namespace dab::handset
