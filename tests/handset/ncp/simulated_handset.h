#pragma once
// A folder handset served by the NCP simulator on loopback, and a client of it: the fixture of
// the tests that check the client against the simulator.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handset/folder_source.h"
#include "handset/ncp/ncp_simulator.h"
#include "handset/ncp/ncp_source.h"
#include "handset/handset_builder.h"

namespace dab::test {

// A small handset: two drives, a nested folder, an empty one, a file with UIDs, a read-only and a
// hidden file, a name outside ASCII.
inline void BuildSampleHandset(const HandsetBuilder& builder) {
  builder.Manifest(
      "[drive D]\nvolume = MemoryCard\n"
      "[entry C:\\Documents\\Contract.txt]\nattributes = readonly archive\n"
      "[entry C:\\Documents\\Secret.txt]\nattributes = hidden\n"
      // The type the handset's file service tells by the file's UIDs, so that both sides agree.
      "[entry C:\\Documents\\Letter]\ntype = UID 10000037 1000006D 1000007F\n");
  const FILETIME when = time::FromTicks(133'000'000'000'000'000ull);  // 2022-06-16
  builder.File("C/Documents/Contract.txt", "signed", when);
  builder.File("C/Documents/Secret.txt", "hush", when);
  builder.File("C/Documents/Caf\xC3\xA9.txt", "cafe", when);
  std::string word("\x37\x00\x00\x10\x6D\x00\x00\x10\x7F\x00\x00\x10\x00\x00\x00\x00 a word document", 32);
  builder.File("C/Documents/Letter", word, when);
  std::string big(70'000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  builder.File("C/Documents/Deep/Inner/Big.bin", big, when);
  builder.Folder("C/Empty");
  builder.File("D/Photos/p1.jpg", "jpeg", when);
}

class SimulatedHandset {
 public:
  explicit SimulatedHandset(handset::ncp::SimulatorOptions options = {}, std::optional<int> clientOffset = 0) {
    BuildSampleHandset(builder_);
    std::string error;
    auto folder = handset::HandsetFolder::Open(builder_.root(), &error);
    EXPECT_TRUE(folder) << error;
    folder_ = std::make_unique<handset::HandsetFolder>(std::move(*folder));
    source_ = std::make_shared<handset::FolderSource>(folder_.get());
    simulator_ = handset::ncp::NcpSimulator::Start(source_, options, &error);
    EXPECT_TRUE(simulator_) << error;
    handset::ncp::NcpAddress address;
    address.port = simulator_->Port();
    client_ = std::make_shared<handset::ncp::RfsvClient>(address);
    ncp_ = std::make_unique<handset::ncp::NcpSource>(client_, handset::ncp::HandsetClock(clientOffset));
  }

  const HandsetBuilder& builder() const { return builder_; }
  handset::FolderSource& folder() { return *source_; }
  handset::HandsetFolder& handsetFolder() { return *folder_; }
  handset::ncp::NcpSource& ncp() { return *ncp_; }
  handset::ncp::RfsvClient& client() { return *client_; }
  handset::ncp::NcpSimulator& simulator() { return *simulator_; }

 private:
  HandsetBuilder builder_;
  std::unique_ptr<handset::HandsetFolder> folder_;
  std::shared_ptr<handset::FolderSource> source_;
  std::unique_ptr<handset::ncp::NcpSimulator> simulator_;
  std::shared_ptr<handset::ncp::RfsvClient> client_;
  std::unique_ptr<handset::ncp::NcpSource> ncp_;
};

}  // namespace dab::test
