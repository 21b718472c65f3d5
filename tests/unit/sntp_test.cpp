#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "timesync/clock_offset.h"
#include "timesync/ntp_time.h"
#include "timesync/offset_label.h"
#include "timesync/sntp_packet.h"

namespace {

constexpr int64_t kSecond = 1000000;

// 2036-02-07 06:28:16 UTC: NTP seconds wrap to 0 here.
constexpr int64_t kRollOverUnix = (int64_t{1} << 32) - kNtpToUnixSeconds;

TEST(NtpTime, ReadsTheEraNearestTheLocalClock) {
  struct Case {
    const char* what;
    uint64_t ntp;
    int64_t near;
    int64_t unixMicroseconds;
  };
  const Case cases[] = {
      {"1970", uint64_t{kNtpToUnixSeconds} << 32, 0, 0},
      {"2023 with its fraction", (uint64_t{1694318401 + kNtpToUnixSeconds} << 32) | 0x80000000u,
       1694318401 * kSecond, 1694318401 * kSecond + 500000},
      {"just before the roll-over", uint64_t{0xFFFFFFFFu} << 32, kRollOverUnix * kSecond,
       (kRollOverUnix - 1) * kSecond},
      {"at the roll-over, local clock just before it", 0, (kRollOverUnix - 1) * kSecond, kRollOverUnix * kSecond},
      {"past the roll-over", uint64_t{100} << 32, (kRollOverUnix + 50) * kSecond, (kRollOverUnix + 100) * kSecond},
      {"server before the roll-over, local clock after", uint64_t{0xFFFFFFF0u} << 32, (kRollOverUnix + 5) * kSecond,
       (kRollOverUnix - 16) * kSecond},
      {"fraction just under a second", (uint64_t{kNtpToUnixSeconds + 7} << 32) | 0xFFFFFFFFu, 0, 8 * kSecond},
      {"before 1970", uint64_t{kNtpToUnixSeconds - 10} << 32, 0, -10 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UnixMicrosecondsFromNtp(c.ntp, c.near), c.unixMicroseconds);
  }
}

TEST(NtpTime, WritesAndReadsBackToTheMicrosecond) {
  for (int64_t t : {int64_t{0}, 1694318401123456, kRollOverUnix * kSecond - 1, kRollOverUnix * kSecond + 999999,
                    int64_t{-1}}) {
    SCOPED_TRACE(t);
    const uint64_t ntp = NtpFromUnixMicroseconds(t);
    EXPECT_EQ(UnixMicrosecondsFromNtp(ntp, t), t);
  }
  EXPECT_EQ(NtpFromUnixMicroseconds(kRollOverUnix * kSecond), 0u);
}

// A reply of a good server to the request that carried kRequest.
constexpr uint64_t kRequest = 0xE8F0123456789ABCull;

struct Reply {
  std::array<uint8_t, 48> bytes{};
  Reply() {
    bytes[0] = (0 << 6) | (4 << 3) | 4;  // no leap warning, version 4, server
    bytes[1] = 2;                        // stratum
    std::memcpy(&bytes[12], "GPS\0", 4);
    Put(24, kRequest);
    Put(32, 0xE8F0123500000000ull);
    Put(40, 0xE8F0123500100000ull);
  }
  void Put(std::size_t at, uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<uint8_t>(value);
  }
  Reply& First(uint8_t b) { bytes[0] = b; return *this; }
  Reply& Stratum(uint8_t s) { bytes[1] = s; return *this; }
  Reply& Code(const char* code) { std::memcpy(&bytes[12], code, 4); return *this; }
};

TEST(SntpReply, EveryRejectionRule) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ReplyVerdict verdict;
    bool stop;
  };
  auto of = [](const Reply& r) { return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()); };
  Reply wrongOrigin;
  wrongOrigin.Put(24, kRequest ^ 1);
  Reply noTransmit;
  noTransmit.Put(40, 0);
  const std::vector<uint8_t> good = of(Reply());
  std::vector<uint8_t> longer = good;
  longer.resize(68, 0xAA);  // extension fields or a key and digest follow
  const Case cases[] = {
      {"good", of(Reply()), ReplyVerdict::Valid, false},
      {"longer than 48 bytes", longer, ReplyVerdict::Valid, false},
      {"version 3 server", of(Reply().First((3 << 3) | 4)), ReplyVerdict::Valid, false},
      {"empty", {}, ReplyVerdict::TooShort, false},
      {"47 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 47), ReplyVerdict::TooShort, false},
      {"client mode", of(Reply().First((4 << 3) | 3)), ReplyVerdict::NotServerMode, false},
      {"broadcast mode", of(Reply().First((4 << 3) | 5)), ReplyVerdict::NotServerMode, false},
      {"symmetric mode", of(Reply().First((4 << 3) | 1)), ReplyVerdict::NotServerMode, false},
      {"leap indicator 3", of(Reply().First((3 << 6) | (4 << 3) | 4)), ReplyVerdict::Unsynchronised, false},
      {"leap indicator 1 is fine", of(Reply().First((1 << 6) | (4 << 3) | 4)), ReplyVerdict::Valid, false},
      {"stratum 16", of(Reply().Stratum(16)), ReplyVerdict::StratumOutOfRange, false},
      {"stratum 255", of(Reply().Stratum(255)), ReplyVerdict::StratumOutOfRange, false},
      {"stratum 15", of(Reply().Stratum(15)), ReplyVerdict::Valid, false},
      {"transmit time 0", of(noTransmit), ReplyVerdict::NoTransmitTime, false},
      {"origin not ours", of(wrongOrigin), ReplyVerdict::OriginMismatch, false},
      {"kiss RATE", of(Reply().Stratum(0).Code("RATE")), ReplyVerdict::KissOfDeath, true},
      {"kiss DENY, leap 3 as servers send it", of(Reply().Stratum(0).Code("DENY").First((3 << 6) | (4 << 3) | 4)),
       ReplyVerdict::KissOfDeath, true},
      {"kiss RSTR", of(Reply().Stratum(0).Code("RSTR")), ReplyVerdict::KissOfDeath, true},
      {"kiss INIT", of(Reply().Stratum(0).Code("INIT")), ReplyVerdict::KissOfDeath, false},
      {"kiss in lower case", of(Reply().Stratum(0).Code("rate")), ReplyVerdict::KissOfDeath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SntpReply reply = ReadSntpReply(c.bytes, kRequest);
    EXPECT_EQ(reply.verdict, c.verdict);
    EXPECT_EQ(KissSaysStop(reply), c.stop);
  }
}

TEST(SntpReply, AKissThatDoesNotAnswerOurRequestIsIgnored) {
  Reply forged = Reply().Stratum(0).Code("DENY");
  forged.Put(24, 0);
  const SntpReply reply = ReadSntpReply(forged.bytes, kRequest);
  EXPECT_EQ(reply.verdict, ReplyVerdict::OriginMismatch);
  EXPECT_FALSE(KissSaysStop(reply));
}

TEST(SntpReply, ReadsTheServerTimes) {
  const SntpReply reply = ReadSntpReply(Reply().bytes, kRequest);
  EXPECT_EQ(reply.stratum, 2);
  EXPECT_EQ(reply.receiveTimestamp, 0xE8F0123500000000ull);
  EXPECT_EQ(reply.transmitTimestamp, 0xE8F0123500100000ull);
}

TEST(SntpRequest, ClientModeVersion4CarryingItsTransmitTime) {
  const auto request = MakeSntpRequest(kRequest);
  EXPECT_EQ(request[0], 0x23);  // LI 0, VN 4, mode 3
  for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(request[i], 0) << i;
  Reply echo;
  std::memcpy(&echo.bytes[24], &request[40], 8);
  EXPECT_EQ(ReadSntpReply(echo.bytes, kRequest).verdict, ReplyVerdict::Valid);
}

TEST(ClockOffset, OffsetAndRoundTripFromTheFourTimes) {
  struct Case {
    const char* what;
    int64_t t1, t2, t3, t4;
    std::optional<OffsetSample> sample;
  };
  const int64_t t = 1694318401 * kSecond;
  const Case cases[] = {
      {"in step", t, t + 10, t + 20, t + 30, OffsetSample{0, 20}},
      {"local clock behind by 2 s", t, t + 2 * kSecond + 5, t + 2 * kSecond + 6, t + 11, OffsetSample{2 * kSecond, 10}},
      {"local clock ahead by 312 ms", t, t - 312000 + 2000, t - 312000 + 2100, t + 4100, OffsetSample{-312000, 4000}},
      {"odd sum halves downwards", t, t + 1, t + 1, t + 2, OffsetSample{0, 2}},
      {"negative odd sum halves downwards", t, t, t, t + 1, OffsetSample{-1, 1}},
      {"round trip exactly 1 s", t, t, t, t + kSecond, OffsetSample{-kSecond / 2, kSecond}},
      {"round trip over 1 s", t, t, t, t + kSecond + 1, std::nullopt},
      {"slow server, quick wire", t, t + 100, t + 3 * kSecond, t + 3 * kSecond + 200, OffsetSample{-50, 300}},
      {"server held it longer than it was away", t, t, t + 100, t + 50, std::nullopt},
      {"forged times far off", t, INT64_MAX, INT64_MAX, t, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OffsetFromExchange(c.t1, c.t2, c.t3, c.t4), c.sample);
  }
}

TEST(ClockOffset, BestIsTheLowestRoundTrip) {
  const OffsetSample samples[] = {{500, 9000}, {700, 3000}, {-20, 3000}, {100, 8000}};
  EXPECT_EQ(BestSample(samples), (OffsetSample{700, 3000}));
  EXPECT_EQ(BestSample({}), std::nullopt);
}

TEST(ClockOffset, CorrectionIsRoundedDownSoNeverAhead) {
  const std::pair<int64_t, int64_t> cases[] = {
      {2000000, 2000}, {1999999, 1999}, {999, 0}, {0, 0}, {-1, -1}, {-1000, -1}, {-1001, -2}, {-312400, -313}};
  for (auto [us, ms] : cases) EXPECT_EQ(CorrectionMilliseconds(us), ms) << us;
}

TEST(ClockOffset, FiringCorrectionIsTheLeastOffsetWithinTheLimit) {
  struct Case {
    const char* what;
    std::optional<OffsetSample> sample;
    int64_t ms;
  };
  const Case cases[] = {
      {"none", std::nullopt, 0},
      {"2 s, round trip 0.2 ms", OffsetSample{2 * kSecond, 200}, 1999},
      {"+0.2 s from a request way 0.4 s slower", OffsetSample{200000, 400000}, 0},
      {"odd round trip: half of it taken up", OffsetSample{200000, 400001}, -1},
      {"-1.5004 s", OffsetSample{-1500400, 8000}, -1505},
      {"at the limit", OffsetSample{1000 * kSecond, 0}, 1000000},
      {"at the limit behind", OffsetSample{-1000 * kSecond, 0}, -1000000},
      {"just beyond", OffsetSample{1000 * kSecond + 1, 0}, 0},
      {"just beyond behind", OffsetSample{-1000 * kSecond - 1, 0}, 0},
      {"a day ahead", OffsetSample{86400 * kSecond, 1000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FiringCorrectionMilliseconds(c.sample), c.ms);
  }
}

TEST(OffsetLabel, Texts) {
  struct Case {
    std::optional<OffsetSample> sample;
    const char* text;
  };
  const Case cases[] = {
      {OffsetSample{312000, 8000}, "时钟偏差 +0.312 秒 ±0.004（time.example）"},
      {OffsetSample{2000000, 100}, "时钟偏差 +2.000 秒 ±0.001（time.example）"},
      {OffsetSample{-250400, 0}, "时钟偏差 -0.250 秒 ±0.000（time.example）"},
      {OffsetSample{-400, 2000}, "时钟偏差 +0.000 秒 ±0.001（time.example）"},
      {OffsetSample{1999500, 2002}, "时钟偏差 +2.000 秒 ±0.002（time.example）"},
      {OffsetSample{-61234567, 999999}, "时钟偏差 -61.235 秒 ±0.500（time.example）"},
      {std::nullopt, "时间服务器无响应，使用本机时钟"},
      {OffsetSample{1000 * kSecond, 2000}, "时钟偏差 +1000.000 秒 ±0.001（time.example）"},
      {OffsetSample{86400 * kSecond, 2000}, "时钟偏差 +86400.000 秒 超过1000秒，使用本机时钟（time.example）"},
      {OffsetSample{-1000 * kSecond - 600, 0}, "时钟偏差 -1000.001 秒 超过1000秒，使用本机时钟（time.example）"},
  };
  for (const Case& c : cases) EXPECT_EQ(OffsetLabelText(c.sample, "time.example"), c.text);
  EXPECT_EQ(OffsetReportLine(OffsetSample{-250400, 8000}, "::1"), "clickreplay: clock offset -0.250 s +/-0.004 (::1)\n");
  EXPECT_EQ(OffsetReportLine(OffsetSample{86400 * kSecond, 8000}, "::1"),
            "clickreplay: clock offset +86400.000 s (::1) beyond 1000 s, not applied: using the local clock\n");
}

}  // namespace
