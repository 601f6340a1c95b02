// The pieces of the NCP client that read outside input: addresses a user gives, names and
// entries the handset sends, and the handset's status codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "handset/ncp/epoc_errors.h"
#include "handset/ncp/epoc_text.h"
#include "handset/ncp/handset_clock.h"
#include "handset/ncp/ncp_address.h"
#include "handset/ncp/rfsv_protocol.h"

namespace dab::handset::ncp {
namespace {

// Feeds fixed inputs to the small conversions the NCP client relies on and compares the results
// with values worked out by hand: address text to host, port and offset, UTF-16 to the handset's
// code page, directory entries to bytes and back, UTC to handset time, and status codes to Win32
// codes. Most inputs come from tables whose failures name the row. The tests stand alone, except
// that the clock test changes the process's TZ variable, which TimeZone puts back when it goes out
// of scope.
TEST(NcpAddress, ReadsHostPortAndTheHandsetsZone) {
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
    std::optional<int> offset;
  };
  // An offset is signed hours with optional minutes, kept as minutes: -05:30 gives -(5 * 60 + 30)
  // = -330, and +9 gives 540. Without the setting it stays nullopt, which is not the same as 0.
  for (const Case& c : {Case{"ncp://127.0.0.1:7501", "127.0.0.1", 7501, std::nullopt},
                        Case{"ncp://", "127.0.0.1", 7501, std::nullopt},
                        Case{"ncp://localhost:7600/", "localhost", 7600, std::nullopt},
                        Case{"ncp://127.0.0.1:7501?utc-offset=+01:00", "127.0.0.1", 7501, 60},
                        Case{"ncp://127.0.0.1:7501?utc-offset=-05:30", "127.0.0.1", 7501, -330},
                        Case{"ncp://127.0.0.1:7501?utc-offset=+9", "127.0.0.1", 7501, 540}}) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto address = ParseNcpAddress(c.text, &error);
    ASSERT_TRUE(address) << error;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->utcOffsetMinutes, c.offset);
  }
}

TEST(NcpAddress, RefusesWhatIsNoAddressSayingWhy) {
  // Ports outside 1 to 65535 are refused, as are offsets without a sign or with 75 minutes. The
  // second string is only a fragment the message must contain, so its wording may change around
  // it.
  for (const auto& [text, why] : {std::pair<std::string, std::string>{"/home/ann/phone", "not an ncp:// address"},
                                  {"ncp://127.0.0.1:0", "the port"},
                                  {"ncp://127.0.0.1:70000", "the port"},
                                  {"ncp://127.0.0.1:x", "the port"},
                                  {"ncp://127.0.0.1:7501?zone=1", "unknown setting zone=1"},
                                  {"ncp://127.0.0.1:7501?utc-offset=01:00", "utc-offset must be"},
                                  {"ncp://127.0.0.1:7501?utc-offset=+01:75", "utc-offset must be"}}) {
    std::string error;
    EXPECT_FALSE(ParseNcpAddress(text, &error)) << text;
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
}

TEST(EpocText, TheHandsetsCodePageBothWays) {
  const std::u16string text = u"Caf\u00e9 \u20ac5 \u2013 \u00fcber";
  const auto wire = ToEpocText(text);
  ASSERT_TRUE(wire);
  // The literal is split because a hex escape takes every hex digit that follows: "\x805" and
  // "\xFCbe" would each be read as one oversized character.
  EXPECT_EQ(*wire, "Caf\xE9 \x80" "5 \x96 \xFC" "ber");
  EXPECT_EQ(FromEpocText(*wire), text);
  EXPECT_FALSE(ToEpocText(u"\u4e2d"));      // no place in the code page
  EXPECT_FALSE(ToEpocText(std::u16string(1, u'\0')));
}

TEST(RfsvEntry, ReadsBackWhatIsWrittenAndRefusesWhatRunsPastTheAnswer) {
  RfsvEntry entry;
  entry.name = "Letter";
  entry.attributes = kEpocArchive;
  entry.size = 1234;
  entry.modified = 0x00E1234567890ABCull;
  entry.uids = {0x10000037, 0x1000006D, 0x1000007F};
  ByteWriter out;
  WriteEntry(out, entry);
  WriteEntry(out, entry);
  const Bytes bytes = out.Take();
  EXPECT_EQ(bytes.size() % 4, 0u);
  std::size_t offset = 0;
  for (int i = 0; i < 2; ++i) {
    // ReadEntry moves the offset past what it read, so the second pass reads the second copy.
    const auto read = ReadEntry(bytes, &offset);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, entry.name);
    EXPECT_EQ(read->size, entry.size);
    EXPECT_EQ(read->modified, entry.modified);
    EXPECT_EQ(read->uids, entry.uids);
  }
  EXPECT_EQ(offset, bytes.size());
  // The cuts fall on both sides of the name length at byte 32. A failed read must leave the offset
  // where it was.
  for (std::size_t cut : {std::size_t{0}, std::size_t{20}, std::size_t{36}, std::size_t{41}}) {
    std::size_t at = 0;
    EXPECT_FALSE(ReadEntry(std::span(bytes.data(), cut), &at)) << cut;
    EXPECT_EQ(at, 0u);
  }
  // A name length beyond the answer is refused, not read past.
  Bytes lying = bytes;
  lying[32] = 0xFF;
  lying[33] = 0xFF;
  std::size_t at = 0;
  EXPECT_FALSE(ReadEntry(lying, &at));
}

// The process's time zone for the length of a test.
class TimeZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. tzset
  // makes the C library take up the new zone.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, so the destructor removes the variable instead of setting it
  // to an empty string.
  std::optional<std::string> old_;
};

TEST(HandsetClock, WithoutAnOffsetTheHandsetKeepsThePcsZoneDaylightSavingIncluded) {
  const TimeZone berlin("Europe/Berlin");
  const HandsetClock clock;
  // 2024-01-15 12:00 and 2024-07-15 12:00 UTC: 13:00 and 14:00 on a handset set to Berlin.
  constexpr std::uint64_t kHour = 3'600'000'000ull;
  for (const auto& [utcSeconds, aheadHours] : {std::pair<std::int64_t, std::uint64_t>{1705320000, 1}, {1721044800, 2}}) {
    // Unix seconds become 100 ns ticks, then shift from the 1970 epoch to FILETIME's 1601.
    const FILETIME utc = time::FromTicks(static_cast<std::uint64_t>(utcSeconds) * 10'000'000 + 116'444'736'000'000'000ull);
    const std::uint64_t local = clock.FromUtc(utc);
    // Subtracting the unshifted handset time leaves only the zone's share, in microseconds: one
    // hour in January, two in July.
    EXPECT_EQ(local - static_cast<std::uint64_t>(time::FileTimeToHandsetTime(utc)), aheadHours * kHour);
    EXPECT_EQ(time::ToTicks(clock.ToUtc(local)), time::ToTicks(utc));
  }
  // A set offset holds whatever the PC's zone.
  const HandsetClock tokyo(540);
  // The July instant again, with TZ still set to Berlin: the zone would add two hours, the set
  // offset adds 540 / 60 = 9.
  const FILETIME utc = time::FromTicks(1721044800ull * 10'000'000 + 116'444'736'000'000'000ull);
  EXPECT_EQ(tokyo.FromUtc(utc) - static_cast<std::uint64_t>(time::FileTimeToHandsetTime(utc)), 9 * kHour);
}

TEST(EpocErrors, MapToTheWin32CodesTheEngineKnows) {
  // Different statuses may share a code, as -34 and -36 do. -2, 5 and -1000 all give the general
  // failure 31, so a status without a code of its own is not taken for success.
  for (const auto& [status, win32] : {std::pair<std::int32_t, DWORD>{0, 0}, {-1, 2}, {-12, 3}, {-18, 21},
                                      {-21, 5}, {-25, 38}, {-28, 123}, {-33, 1121}, {-34, 2250},
                                      {-36, 2250}, {-2, 31}, {5, 31}, {-1000, 31}})
    EXPECT_EQ(Win32FromEpoc(status), win32) << status;
}

}  // namespace
}  // namespace dab::handset::ncp
