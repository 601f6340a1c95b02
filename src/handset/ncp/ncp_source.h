#pragma once
// A real handset behind the handset source: every question goes to its remote file service
// through ncpd (RfsvClient). Names are converted from and to the handset's code page, times from
// its local clock to UTC and back (HandsetClock), and a file's type is told by its UIDs.

#include <memory>
#include <mutex>

#include "handset/handset_source.h"
#include "handset/ncp/handset_clock.h"
#include "handset/ncp/rfsv_client.h"

namespace dab::handset::ncp {

// The type text of a file with these UIDs: empty for a file without them (all zero).
std::u16string TypeFromUids(const std::array<std::uint32_t, 3>& uids);

class NcpSource final : public HandsetSource {
 public:
  NcpSource(std::shared_ptr<RfsvClient> client, HandsetClock clock) : client_(std::move(client)), clock_(clock) {}

  HandsetStatus Drives(std::vector<SourceDrive>* drives) override;
  HandsetStatus List(const HandsetPath& folder, std::vector<EntryInfo>* entries) override;
  HandsetStatus Stat(const HandsetPath& path, EntryInfo* info) override;
  HandsetStatus Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) override;
  HandsetStatus SetAttributes(const HandsetPath& path, DWORD attributes) override;
  HandsetStatus SetLastWrite(const HandsetPath& path, FILETIME time) override;
  DWORD BaudRate() override;
  HandsetStatus Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) override;
  HandsetStatus Rename(const HandsetPath& from, const HandsetPath& to) override;
  HandsetStatus Delete(const HandsetPath& path) override;
  HandsetStatus MakeFolder(const HandsetPath& path) override;
  HandsetStatus RemoveFolder(const HandsetPath& path) override;

  RfsvClient& Client() { return *client_; }

 private:
  EntryInfo Describe(const RfsvEntry& entry) const;

  // One request at a time goes through the client; open files share it.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<RfsvClient> client_;
  HandsetClock clock_;
};

// A handset status for a file-service status (both are the handset's own error numbers, the
// second in 32 bits).
HandsetStatus HandsetStatusFromEpoc(std::int32_t status);

}  // namespace dab::handset::ncp
