// The batched fetch, served by the backup program and read by the engine's rules.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "handset/backup_program.h"
#include "handset_builder.h"
#include "protocol_reader.h"

namespace dab::handset {
namespace {

std::string Noise(std::size_t n, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

class Fetch : public ::testing::Test {
 protected:
  void Open() {
    std::string error;
    auto folder = HandsetFolder::Open(builder_.root(), &error);
    ASSERT_TRUE(folder) << error;
    folder_ = std::move(*folder);
    program_.emplace(&*folder_, &faults_, CompressionMode::kAuto);
  }
  // Lists drive C as the scan does, and returns every file of it as the copy list.
  std::vector<test::CopyItem> ListC() {
    auto reply = test::DecodeReply(program_->Handle(EncodeListDriveRequest({u"C:\\"})));
    EXPECT_TRUE(reply && reply->status == 0);
    auto listing = test::ParseListing(reply->payload);
    EXPECT_TRUE(listing);
    std::vector<test::CopyItem> items;
    Collect(u"C:\\", listing->entries, &items);
    return items;
  }
  static void Collect(const std::u16string& folder, const std::vector<test::ListedEntry>& entries,
                      std::vector<test::CopyItem>* items) {
    for (const auto& e : entries) {
      const std::u16string path = JoinHandsetPath(folder, e.name);
      if (e.IsFolder()) Collect(path, e.children, items);
      else items->push_back({path, e.size});
    }
  }
  test::DecodedReply Ask(const std::vector<std::u16string>& paths) {
    auto reply = test::DecodeReply(program_->Handle(EncodeFetchFilesRequest(paths)));
    EXPECT_TRUE(reply);
    return reply ? *reply : test::DecodedReply{};
  }
  static void ExpectWithinLimit(const test::FetchOutcome& outcome) {
    for (std::size_t size : outcome.payloadSizes) EXPECT_LE(size, kMaxFetchPayload);
  }

  test::HandsetBuilder builder_;
  FaultPlan faults_;
  std::optional<HandsetFolder> folder_;
  std::optional<BackupProgram> program_;
};

TEST_F(Fetch, ZeroByteFileIsAChunkOfLengthZero) {
  builder_.File("C/empty.dat", "");
  builder_.File("C/abc.txt", "abc");
  Open();
  const auto reply = Ask({u"C:\\empty.dat", u"c:\\ABC.TXT"});
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.payload, (Bytes{0x00, 0, 0, 0, 0,                  // empty.dat: status, length 0
                                  0x00, 3, 0, 0, 0, 'a', 'b', 'c'}));  // abc.txt
}

TEST_F(Fetch, MissingUnreadableAndForbiddenPathsAnswerTheirStatusByte) {
  builder_.File("C/Documents/good.txt", "ok");
  builder_.File("C/secret.txt", "s");
  builder_.File("outside.txt", "must never be served");
  faults_.refusedFiles.push_back({u"C:\\secret.txt", -21});
  Open();
  const auto reply = Ask({u"C:\\Documents\\missing.txt", u"C:\\Nowhere\\a.txt", u"C:\\..\\outside.txt",
                          u"C:\\Documents\\..\\..\\outside.txt", u"Q:\\a.txt", u"C:\\" + std::u16string(257, u'x'),
                          u"C:\\Documents", u"C:\\secret.txt", u"nonsense", u"C:\\documents\\GOOD.TXT"});
  EXPECT_EQ(reply.payload, (Bytes{0xFF,                         // not found
                                  0xF4,                         // path not found
                                  0xE4, 0xE4,                   // bad name: ".."
                                  0xEE,                         // no such drive
                                  0xE4,                         // longer than 259 units
                                  0xEB,                         // a folder
                                  0xEB,                         // refused by the fault plan
                                  0xE4,                         // not a handset path
                                  0x00, 2, 0, 0, 0, 'o', 'k'}));
}

TEST_F(Fetch, LargeFileArrivesWholeOverSeveralRepliesEachOpenedByItsContinuation) {
  const std::string big = Noise(100000);
  builder_.File("C/a.txt", "first");
  builder_.File("C/big.bin", big);
  builder_.File("C/c.txt", "after");
  Open();
  const auto items = ListC();
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files.at(u"C:\\big.bin"), big);
  EXPECT_EQ(outcome.files.at(u"C:\\a.txt"), "first");
  EXPECT_EQ(outcome.files.at(u"C:\\c.txt"), "after");
  ExpectWithinLimit(outcome);
  // 100,000 bytes: 40,929 in the first reply behind a.txt and big.bin's header, then a
  // continuation while more than 40,930 bytes are left (a request for no file), then the rest
  // with c.txt behind it.
  EXPECT_EQ(outcome.requestCounts, (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(outcome.payloadSizes[0], kMaxFetchPayload);
  EXPECT_EQ(outcome.payloadSizes[1], kMaxFetchPayload);
}

TEST_F(Fetch, ContinuationOpensTheReplyToARequestForNoFile) {
  builder_.File("C/big.bin", Noise(90000));
  Open();
  ListC();
  auto first = Ask({u"C:\\big.bin"});
  ASSERT_EQ(first.payload.size(), kMaxFetchPayload);
  EXPECT_EQ(Bytes(first.payload.begin(), first.payload.begin() + 5), (Bytes{0x00, 0xE1, 0x9F, 0x00, 0x00}));  // 40,929
  auto second = Ask({});
  ASSERT_EQ(second.payload.size(), kMaxFetchPayload);
  EXPECT_EQ(Bytes(second.payload.begin(), second.payload.begin() + 4), (Bytes{0xE2, 0x9F, 0x00, 0x00}));  // 40,930
  auto third = Ask({});
  EXPECT_EQ(third.payload.size(), 4u + 90000 - 40929 - 40930);
  EXPECT_TRUE(Ask({}).payload.empty());  // nothing left in progress
}

TEST_F(Fetch, RequestThatListsTheFileInProgressStartsItAnew) {
  builder_.File("C/big.bin", Noise(50000));
  Open();
  ListC();
  Ask({u"C:\\big.bin"});
  auto again = Ask({u"C:\\BIG.bin"});
  EXPECT_EQ(Bytes(again.payload.begin(), again.payload.begin() + 5), (Bytes{0x00, 0xE1, 0x9F, 0x00, 0x00}));
  program_->Handle(EncodeBeginSession());
  EXPECT_TRUE(Ask({}).payload.empty());  // a new session forgets the continuation
}

TEST_F(Fetch, FileThatShrankEndsWithAShorterChunkFollowedByTheNextFile) {
  builder_.File("C/a.txt", "0123456789");
  builder_.File("C/b.txt", "bee");
  Open();
  const auto items = ListC();
  builder_.File("C/a.txt", "0123");
  EXPECT_EQ(Ask({u"C:\\a.txt", u"C:\\b.txt"}).payload,
            (Bytes{0x00, 4, 0, 0, 0, '0', '1', '2', '3', 0x00, 3, 0, 0, 0, 'b', 'e', 'e'}));
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files.at(u"C:\\a.txt"), "0123");
  EXPECT_EQ(outcome.files.at(u"C:\\b.txt"), "bee");
}

TEST_F(Fetch, ShrunkFileWithNothingToFollowItIsRefusedInsteadOfLeftHanging) {
  builder_.File("C/a.txt", "aaa");
  builder_.File("C/z.txt", "0123456789");
  Open();
  const auto items = ListC();
  builder_.File("C/z.txt", "01");
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files.at(u"C:\\a.txt"), "aaa");
  EXPECT_EQ(outcome.refused.at(u"C:\\z.txt"), kErrInUse);
  // It waited for a reply of its own before it was refused.
  EXPECT_EQ(outcome.requestCounts, (std::vector<std::size_t>{2, 1}));
}

TEST_F(Fetch, FileThatGrewArrivesWholeWithinTheLimit) {
  const std::string grown = Noise(70000, 2);
  builder_.File("C/a.txt", std::string(100, 'a'));
  builder_.File("C/b.bin", grown.substr(0, 40000));
  builder_.File("C/c.txt", "c");
  Open();
  const auto items = ListC();
  builder_.File("C/a.txt", std::string(300, 'A'));
  builder_.File("C/b.bin", grown);
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files.at(u"C:\\a.txt"), std::string(300, 'A'));
  EXPECT_EQ(outcome.files.at(u"C:\\b.bin"), grown);
  EXPECT_EQ(outcome.files.at(u"C:\\c.txt"), "c");
  ExpectWithinLimit(outcome);
}

TEST_F(Fetch, GrowthBeyondOneReplyIsRefused) {
  builder_.File("C/a.bin", "");
  builder_.File("C/b.bin", std::string(10, 'b'));
  Open();
  const auto items = ListC();
  builder_.File("C/a.bin", std::string(40930, 'a'));
  builder_.File("C/b.bin", std::string(10 + 40929, 'b'));  // as much growth as still fits
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.refused.at(u"C:\\a.bin"), kErrInUse);
  EXPECT_EQ(outcome.files.at(u"C:\\b.bin"), std::string(10 + 40929, 'b'));
  ExpectWithinLimit(outcome);
}

// Files of every size, many of which change between the listing and the fetch: each arrives
// whole as it stands or is refused as in use, no reply passes the limit, and the fetch ends.
TEST_F(Fetch, ChangedFilesOfAnySizeKeepTheExchangeInStep) {
  std::mt19937 random(7);
  const std::size_t sizes[] = {0, 1, 4, 5, 40924, 40925, 40929, 40930, 40931, 81860, 120000};
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    const std::size_t size = i < 11 ? sizes[i] : random() % 3 == 0 ? random() % 90000 : random() % 3000;
    names.push_back(std::string("f").append(std::to_string(100 + i)).append(".bin"));
    builder_.File("C/" + names.back(), Noise(size, static_cast<unsigned>(i)));
  }
  Open();
  const auto items = ListC();
  std::map<std::u16string, std::string> now;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string content = Noise(items[i].size, static_cast<unsigned>(i));
    switch (random() % 4) {
      case 0: content += Noise(random() % 45000, 99); break;  // grew, sometimes too much
      case 1: content.resize(content.size() / 2); break;       // shrank
      default: break;
    }
    builder_.File("C/" + names[i], content);
    now[items[i].path] = content;
  }
  const auto outcome = test::RunEngineFetch(*program_, items);
  ASSERT_EQ(outcome.error, "");
  ExpectWithinLimit(outcome);
  std::size_t refused = 0;
  for (const auto& item : items) {
    if (outcome.refused.count(item.path)) {
      EXPECT_EQ(outcome.refused.at(item.path), kErrInUse);
      ++refused;
    } else {
      ASSERT_TRUE(outcome.files.count(item.path)) << std::string(item.path.begin(), item.path.end());
      EXPECT_EQ(outcome.files.at(item.path), now.at(item.path)) << std::string(item.path.begin(), item.path.end());
    }
  }
  EXPECT_LT(refused, items.size() / 2);
}

// The files of one request come folder by folder, and a file in the folder of the one before is
// opened by its name there: every answer must be the one a walk from the drive gives, as when each
// file is asked for alone (links refused, never followed, names the handset leaves out refused,
// another spelling found by case).
TEST_F(Fetch, FilesOfTheSameFolderAreAnsweredAsEachAloneIs) {
  builder_.File("C/Docs/a.txt", "alpha");
  builder_.File("C/Docs/b.txt", "bee");
  builder_.File("C/Docs/Mixed.TXT", "case");
  builder_.File("C/Docs/.gitkeep", "");
  builder_.File("C/Docs/.dabackup-partial-1", "being written");
  builder_.File("C/Docs/sub/c.txt", "sea");
  builder_.File("outside/secret.txt", "must never be served");
  const auto docs = builder_.root() / "C" / "Docs";
  std::filesystem::create_symlink(docs / "a.txt", docs / "link.txt");
  std::filesystem::create_symlink(builder_.root() / "outside" / "secret.txt", docs / "out.txt");
  std::filesystem::create_symlink(builder_.root() / "outside", docs / "outdir");
  ASSERT_EQ(::mkfifo((docs / "fifo").c_str(), 0600), 0);
  Open();
  ListC();
  const std::vector<std::u16string> paths = {
      u"C:\\Docs\\a.txt",       u"C:\\Docs\\link.txt",  u"C:\\Docs\\b.txt",
      u"C:\\Docs\\fifo",        u"C:\\Docs\\mixed.txt", u"C:\\Docs\\sub",
      u"C:\\Docs\\.gitkeep",    u"C:\\Docs\\out.txt",   u"C:\\Docs\\gone.txt",
      u"C:\\Docs\\bad\xD800",  u"C:\\Docs\\outdir\\secret.txt",
      u"C:\\docs\\A.TXT",       u"C:\\Docs\\.dabackup-partial-1",
      u"C:\\Docs\\sub\\c.txt", u"C:\\Docs\\b.txt"};
  Bytes alone;
  for (const std::u16string& path : paths) {
    const Bytes one = Ask({path}).payload;
    alone.insert(alone.end(), one.begin(), one.end());
  }
  EXPECT_EQ(alone, (Bytes{0x00, 5, 0, 0, 0, 'a', 'l', 'p', 'h', 'a',  // a.txt
                          0xFF,                                       // a link is not part of the handset
                          0x00, 3, 0, 0, 0, 'b', 'e', 'e',            // b.txt
                          0xFF,                                       // nor is a special file
                          0x00, 4, 0, 0, 0, 'c', 'a', 's', 'e',       // Mixed.TXT by case
                          0xEB,                                       // a folder
                          0xE4, 0xFF, 0xFF, 0xE4,                     // .gitkeep, out.txt, gone.txt, bad name
                          0xF4,                                       // a linked folder on the way
                          0x00, 5, 0, 0, 0, 'a', 'l', 'p', 'h', 'a',  // a.txt by another spelling
                          0xE4,                                       // a copy being written
                          0x00, 3, 0, 0, 0, 's', 'e', 'a',            // sub\c.txt
                          0x00, 3, 0, 0, 0, 'b', 'e', 'e'}));
  EXPECT_EQ(Ask(paths).payload, alone);
}

// A folder that became a link between requests is walked to again, and the link is not followed.
TEST_F(Fetch, FolderReplacedByALinkBetweenRequestsIsNotFollowed) {
  builder_.File("C/Docs/a.txt", "alpha");
  builder_.File("C/Docs/b.txt", "bee");
  builder_.File("outside/b.txt", "must never be served");
  Open();
  ListC();
  EXPECT_EQ(Ask({u"C:\\Docs\\a.txt"}).payload, (Bytes{0x00, 5, 0, 0, 0, 'a', 'l', 'p', 'h', 'a'}));
  const auto docs = builder_.root() / "C" / "Docs";
  std::filesystem::rename(docs, builder_.root() / "C" / "Old");
  std::filesystem::create_symlink(builder_.root() / "outside", docs);
  EXPECT_EQ(Ask({u"C:\\Docs\\b.txt"}).payload, (Bytes{0xF4}));
}

// A file cut short while it is being sent goes on as zeros to the length its transfer began with,
// also when it grows again meanwhile, so the exchange stays in step.
TEST_F(Fetch, FileThatShrinksWhileItIsSentIsPaddedWithZeros) {
  const std::string big = Noise(100000, 3);
  builder_.File("C/big.bin", big);
  Open();
  const auto items = ListC();
  auto first = Ask({u"C:\\big.bin"});
  ASSERT_EQ(first.payload.size(), kMaxFetchPayload);
  builder_.File("C/big.bin", big.substr(0, 50000));
  auto second = Ask({});
  builder_.File("C/big.bin", big);
  auto third = Ask({});
  std::string sent;
  sent.append(first.payload.begin() + 5, first.payload.end());
  sent.append(second.payload.begin() + 4, second.payload.end());
  sent.append(third.payload.begin() + 4, third.payload.end());
  EXPECT_EQ(sent, big.substr(0, 50000) + std::string(50000, '\0'));
}

// The sizes each drive's listing announced last are the ones a fetch goes by: listing another
// drive keeps them, listing the drive again replaces them.
TEST_F(Fetch, EachDriveKeepsTheSizesItsLastListingAnnounced) {
  builder_.File("C/z.txt", "0123456789");
  builder_.File("D/d.txt", "d");
  Open();
  ListC();
  ASSERT_EQ(test::DecodeReply(program_->Handle(EncodeListDriveRequest({u"D:\\"})))->status, 0);
  builder_.File("C/z.txt", "01");
  // Shorter than listed, first in its reply and nothing after it: refused rather than left hanging.
  EXPECT_EQ(Ask({u"C:\\z.txt"}).payload, (Bytes{static_cast<std::uint8_t>(kErrInUse)}));
  ListC();
  EXPECT_EQ(Ask({u"C:\\z.txt"}).payload, (Bytes{0x00, 2, 0, 0, 0, '0', '1'}));
}

}  // namespace
}  // namespace dab::handset
