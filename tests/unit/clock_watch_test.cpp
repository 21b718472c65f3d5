// The time-server client against a scripted server, and the schedule firing
// by a corrected clock.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/window_description.h"
#include "convert/datetime.h"
#include "fake_fixture.h"
#include "one_click_schedule.h"
#include "schedule/clock_reference.h"
#include "schedule/schedule_control.h"
#include "timesync/clock_watch.h"
#include "timesync/ntp_time.h"
#include "timesync/sntp_packet.h"

namespace {

constexpr int64_t kSecond = 1000000;

// A server on a virtual wire: each exchange takes its answer from the script.
// Its name resolves to `addresses` addresses, all answering alike.
class ScriptedServer final : public TimeServerTransport {
 public:
  struct Answer {
    enum Kind { Reply, Silence, PortClosed, NoRoute } kind = Reply;
    int64_t offsetUs = 0;    // the server's clock less ours
    int64_t wireUs = 2000;   // there and back
    int64_t requestWayUs = -1;  // of wireUs; -1: half
    uint8_t firstByte = 0x24;  // LI 0, VN 4, mode 4
    uint8_t stratum = 2;
    const char* code = "GPS\0";
  };
  std::deque<Answer> script;
  bool resolves = true;
  int addresses = 1;
  int addressesTried = 0;
  int requests = 0;
  int64_t clockUs = 1694318401 * kSecond;

  bool Connect(const std::string&, uint16_t) override {
    addressesTried = resolves ? 1 : 0;
    return resolves;
  }
  bool ConnectNextAddress() override {
    if (addressesTried >= addresses) return false;
    ++addressesTried;
    return true;
  }
  bool Send(std::span<const uint8_t> datagram) override {
    if (!script.empty() && script.front().kind == Answer::NoRoute) {
      script.pop_front();
      return false;
    }
    ++requests;
    request_.assign(datagram.begin(), datagram.end());
    return true;
  }
  ReceiveOutcome Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) override {
    if (timeoutMs == 0 || script.empty()) return ReceiveOutcome::TimedOut;  // nothing stale
    const Answer a = script.front();
    script.pop_front();
    if (a.kind == Answer::Silence) {
      clockUs += int64_t{timeoutMs} * 1000;
      return ReceiveOutcome::TimedOut;
    }
    if (a.kind == Answer::PortClosed) return ReceiveOutcome::Failed;
    datagram.assign(48, 0);
    datagram[0] = a.firstByte;
    datagram[1] = a.stratum;
    std::copy(a.code, a.code + 4, datagram.begin() + 12);
    std::copy(request_.begin() + 40, request_.begin() + 48, datagram.begin() + 24);  // origin
    const int64_t requestWayUs = a.requestWayUs < 0 ? a.wireUs / 2 : a.requestWayUs;
    const uint64_t serverTime = NtpFromUnixMicroseconds(clockUs + requestWayUs + a.offsetUs);
    for (int at : {32, 40}) {
      for (int i = 0; i < 8; ++i) datagram[at + i] = static_cast<uint8_t>(serverTime >> (56 - 8 * i));
    }
    clockUs += a.wireUs;
    return ReceiveOutcome::Datagram;
  }
  void Close() override {}
  std::optional<int64_t> UtcNowMicroseconds() override { return clockUs; }
  int64_t MonotonicMilliseconds() override { return clockUs / 1000; }

 private:
  std::vector<uint8_t> request_;
};

uint32_t NoNoise() { return 0; }

using Answer = ScriptedServer::Answer;

Answer Good(int64_t offsetUs, int64_t wireUs) {
  Answer a;
  a.offsetUs = offsetUs;
  a.wireUs = wireUs;
  return a;
}

TEST(Measurement, BestOfEightByRoundTrip) {
  ScriptedServer server;
  for (int64_t wire : {9000, 7000, 3000, 8000, 5000, 3000, 6000, 4000, 1000}) {
    server.script.push_back(Good(2 * kSecond + wire, wire));  // the offset tells which one was kept
  }
  const Measurement m = MeasureOffset(server, {"s", 123}, NoNoise);
  EXPECT_EQ(m.exchanges, 8);
  EXPECT_EQ(server.requests, 8);
  ASSERT_TRUE(m.best);
  EXPECT_EQ(m.best->roundTripMicroseconds, 3000);
  EXPECT_NEAR(m.best->offsetMicroseconds, 2 * kSecond + 3000, 1);
  EXPECT_FALSE(m.stopAsking);
}

TEST(Measurement, EndsAtTheFirstExchangeWithoutAValidReply) {
  Answer unsynchronised = Good(0, 1000);
  unsynchronised.firstByte = 0xE4;
  Answer rate = Good(0, 1000);
  rate.stratum = 0;
  rate.code = "RATE";
  Answer deny = rate;
  deny.code = "DENY";
  Answer init = rate;
  init.code = "INIT";
  Answer slow = Good(0, kSecond + 1);
  struct Case {
    const char* what;
    Answer failure;
    bool stop;
  };
  const Case cases[] = {
      {"unsynchronised", unsynchronised, false}, {"no reply", Answer{Answer::Silence}, false},
      {"port closed", Answer{Answer::PortClosed}, false}, {"round trip over 1 s", slow, false},
      {"kiss RATE", rate, true}, {"kiss DENY", deny, true}, {"kiss INIT", init, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server;
    server.script = {Good(-300000, 4000), c.failure, Good(5 * kSecond, 1000)};
    const Measurement m = MeasureOffset(server, {"s", 123}, NoNoise);
    EXPECT_EQ(m.exchanges, 2);
    ASSERT_TRUE(m.best);  // the exchange before still counts
    EXPECT_NEAR(m.best->offsetMicroseconds, -300000, 1);
    EXPECT_EQ(m.stopAsking, c.stop);
  }
}

TEST(Measurement, NoAnswerMovesOnToTheNextAddressUntilOneAnswers) {
  Answer unsynchronised = Good(0, 1000);
  unsynchronised.firstByte = 0xE4;
  const Answer silence{Answer::Silence};
  struct Case {
    const char* what;
    int addresses;
    std::deque<Answer> script;
    int exchanges;
    int addressesTried;
    bool best;
  };
  const Case cases[] = {
      {"first silent", 2, {silence, Good(3000, 1000)}, 8, 2, true},
      {"first port closed", 2, {Answer{Answer::PortClosed}, Good(3000, 1000)}, 8, 2, true},
      {"no route to the first", 2, {Answer{Answer::NoRoute}, Good(3000, 1000)}, 8, 2, true},
      {"all three silent", 3, {silence, silence, silence}, 3, 3, false},
      // The exchanges are shared: no longer than with one address.
      {"more silent addresses than exchanges", 20, std::deque<Answer>(20, silence), 8, 8, false},
      {"an address that answered is kept", 2, {Good(3000, 1000), silence, Good(3000, 1000)}, 2, 1, true},
      {"a rejected reply is an answer", 2, {unsynchronised, Good(3000, 1000)}, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server;
    server.addresses = c.addresses;
    server.script = c.script;
    // Whichever address answers goes on answering.
    while (server.script.size() < 20) server.script.push_back(Good(3000, 1000));
    const Measurement m = MeasureOffset(server, {"pool.example", 123}, NoNoise);
    EXPECT_EQ(m.exchanges, c.exchanges);
    EXPECT_EQ(server.addressesTried, c.addressesTried);
    EXPECT_EQ(m.best.has_value(), c.best);
    if (m.best) {
      EXPECT_EQ(m.best->offsetMicroseconds, 3000);
    }
  }
}

TEST(Measurement, NameThatDoesNotResolveSendsNothing) {
  ScriptedServer server;
  server.resolves = false;
  const Measurement m = MeasureOffset(server, {"nowhere.invalid", 123}, NoNoise);
  EXPECT_FALSE(m.best);
  EXPECT_EQ(server.requests, 0);
}

class ClockWatchTest : public FakeDesktopTest {
 protected:
  ClockWatchTest() {
    UseWindowLayout({true, true});
    UseClockReference(&watch);
  }
  ~ClockWatchTest() override {
    UseClockReference(nullptr);
    UseWindowLayout({});
  }
  Text Label() { return desktop.GetControlText(Control::标签_时钟偏差); }

  ScriptedServer server;
  ClockWatch watch{desktop, server, TimeServer{"127.0.0.1", 12300}, NoNoise};
};

TEST_F(ClockWatchTest, LabelAndCorrectionFollowEachMeasurement) {
  server.script = {Good(2 * kSecond, 200)};
  watch.MeasureNow();
  EXPECT_EQ(Label(), "时钟偏差 +2.000 秒 ±0.001（127.0.0.1）");
  EXPECT_EQ(watch.CorrectionMs(), 1999);  // 2 s less half the round trip
  EXPECT_EQ(ScheduleClockCorrectionMs(), 1999);

  server.script = {Good(-1500400, 8000)};
  watch.MeasureNow();
  EXPECT_EQ(Label(), "时钟偏差 -1.500 秒 ±0.004（127.0.0.1）");
  EXPECT_EQ(watch.CorrectionMs(), -1505);

  // No answer: the local clock again, and the label says so.
  server.script = {Answer{Answer::Silence}};
  watch.MeasureNow();
  EXPECT_EQ(Label(), "时间服务器无响应，使用本机时钟");
  EXPECT_EQ(watch.CorrectionMs(), 0);
}

// However unequal the two ways, the server's clock has reached the moment
// when the corrected local clock says so; the label still gives the midpoint.
TEST_F(ClockWatchTest, CorrectsByTheLeastOffsetTheExchangeAllows) {
  struct Case {
    const char* what;
    int64_t offsetUs, wireUs, requestWayUs;
    const char* label;
    int64_t correctionMs;
  };
  const Case cases[] = {
      {"same clock, request way 0.4 s slower", 0, 400000, 400000, "时钟偏差 +0.200 秒 ±0.200（127.0.0.1）", 0},
      {"same clock, reply way 0.4 s slower", 0, 400000, 0, "时钟偏差 -0.200 秒 ±0.200（127.0.0.1）", -400},
      {"2 s ahead, request way 0.3 s slower", 2 * kSecond, 300000, 300000, "时钟偏差 +2.150 秒 ±0.150（127.0.0.1）",
       2000},
      {"2 s ahead, even ways", 2 * kSecond, 300000, 150000, "时钟偏差 +2.000 秒 ±0.150（127.0.0.1）", 1850},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Good(c.offsetUs, c.wireUs);
    a.requestWayUs = c.requestWayUs;
    server.script = {a};
    watch.MeasureNow();
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(watch.CorrectionMs(), c.correctionMs);
    EXPECT_LE(watch.CorrectionMs() * 1000, c.offsetUs);
  }
}

// A server far off is more likely wrong than the user's clock, which the user
// would see: the label says what it claimed, and the local clock is used.
TEST_F(ClockWatchTest, AnOffsetBeyondTheLimitIsShownButNotApplied) {
  struct Case {
    int64_t offsetUs;
    const char* label;
    int64_t correctionMs;
  };
  const Case cases[] = {
      {86400 * kSecond, "时钟偏差 +86400.000 秒 超过1000秒，使用本机时钟（127.0.0.1）", 0},
      {-820000000 * kSecond, "时钟偏差 -820000000.000 秒 超过1000秒，使用本机时钟（127.0.0.1）", 0},
      {-1000 * kSecond - 1000, "时钟偏差 -1000.001 秒 超过1000秒，使用本机时钟（127.0.0.1）", 0},
      {1000 * kSecond, "时钟偏差 +1000.000 秒 ±0.001（127.0.0.1）", 999999},
      {-1000 * kSecond, "时钟偏差 -1000.000 秒 ±0.001（127.0.0.1）", -1000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetUs);
    server.script = {Good(c.offsetUs, 1000)};
    watch.MeasureNow();
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(watch.CorrectionMs(), c.correctionMs);
  }
}

TEST_F(ClockWatchTest, AfterAStopKissTheServerIsNotAskedAgain) {
  Answer rate = Good(0, 1000);
  rate.stratum = 0;
  rate.code = "RATE";
  server.script = {rate};
  watch.MeasureNow();
  EXPECT_TRUE(watch.Stopped());
  EXPECT_EQ(Label(), "时间服务器无响应，使用本机时钟");
  const int asked = server.requests;
  server.script = {Good(2 * kSecond, 200)};
  watch.MeasureNow();
  EXPECT_EQ(server.requests, asked);
  EXPECT_EQ(watch.CorrectionMs(), 0);
}

TEST_F(ClockWatchTest, MeasuresAtStartAtArmingAndEveryTenMinutesWhileArmed) {
  EXPECT_TRUE(watch.MeasurementPending());  // the one at start
  server.script = {Good(0, 1000)};
  watch.MeasureNow();
  EXPECT_FALSE(watch.MeasurementPending());
  watch.OnArmed();
  EXPECT_TRUE(watch.MeasurementPending());
  server.script = {Good(0, 1000)};
  watch.MeasureNow();
  // Ten minutes from the start of the last measurement (which took 1 ms).
  server.clockUs += (kRemeasureWhileArmedMs - 2) * 1000;
  watch.OnArmedTick();
  EXPECT_FALSE(watch.MeasurementPending());
  server.clockUs += 1000;
  watch.OnArmedTick();
  EXPECT_TRUE(watch.MeasurementPending());
}

// A reference with a fixed correction that counts what the schedule tells it.
class FixedReference final : public ClockReference {
 public:
  explicit FixedReference(int64_t ms) : ms_(ms) {}
  int64_t CorrectionMs() override { return ms_; }
  void OnArmed() override { ++armings; }
  void OnArmedTick() override { ++ticks; }
  int armings = 0;
  int ticks = 0;

 private:
  int64_t ms_;
};

int64_t WallMs(const SystemTime& t) {
  const int64_t days = DayNumber(t.year, t.month, t.day) - DayNumber(1970, 1, 1);
  return days * 86400000 + ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.milliseconds;
}

int64_t Wall(int h, int m, int s, int ms) {
  return (DayNumber(2023, 9, 10) - DayNumber(1970, 1, 1)) * 86400000LL + ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

TEST(CorrectedSchedule, FiresWhenTheServerClockReachesTheMoment) {
  struct Case {
    int64_t correctionMs;
    int64_t localFireAt;
    const char* countdownAt11;
  };
  // Picker 12:00:01, advance 100: the server's 12:00:00.900.
  const Case cases[] = {
      {2000, Wall(11, 59, 58, 900), "0天0小时59分58秒"},   // local clock 2 s behind
      {-1501, Wall(12, 0, 2, 401), "0天1小时0分2秒"},      // local clock 1.5 s ahead
      {0, Wall(12, 0, 0, 900), "0天1小时0分0秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.correctionMs);
    ResetProcessState();
    FixedReference reference(c.correctionMs);
    UseClockReference(&reference);
    FakeDesktop d;
    PickOneClickAtNoon(d);
    d.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
    d.Click(Control::按钮3);
    d.RunWorkers();
    EXPECT_EQ(reference.armings, 1);
    d.AdvanceTime(10'000);
    EXPECT_EQ(d.GetControlText(Control::倒计时), c.countdownAt11);
    d.AdvanceTime(int64_t{3600} * kSecond - 2 * kSecond - 10'000);  // local 11:59:58.000
    while (d.Clicks().empty() && d.NowUs() < int64_t{3610} * kSecond) d.AdvanceTime(7'000);
    ASSERT_EQ(d.Clicks().size(), 1u);
    const int64_t clickWall = WallMs(d.GetLocalTime()) - (d.NowUs() - d.Clicks()[0].atUs) / 1000;
    EXPECT_EQ(clickWall, c.localFireAt);
    EXPECT_GT(reference.ticks, 1000);
    UseClockReference(nullptr);
  }
  ResetProcessState();
}

TEST(WindowLayout, LowerRowAndClockLabelGrowTheClientOnly) {
  struct Case {
    WindowLayout layout;
    int clientHeight;
    bool label;
  };
  const Case cases[] = {
      {{false, false}, 0, false},
      {{true, false}, 320, false},  // 停   止: top 296 + 24
      {{true, true}, 344, true},
  };
  for (const Case& c : cases) {
    UseWindowLayout(c.layout);
    EXPECT_EQ(MainWindowSpec().clientHeight, c.clientHeight);
    EXPECT_EQ(MainWindowSpec().outerWidth, 440);
    EXPECT_EQ(MainWindowSpec().OuterHeight(21), c.clientHeight ? c.clientHeight + 21 : 287);
    EXPECT_EQ(ControlTable().size(), c.label ? kControlCount - 1 : kControlCount - 2);
    EXPECT_EQ(ControlTable().back().name, c.label ? Control::标签_时钟偏差 : Control::按钮1);
  }
  UseWindowLayout({});
}

}  // namespace
