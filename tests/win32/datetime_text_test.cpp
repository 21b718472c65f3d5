// The system's date formatters against the portable formatter: both must
// give the same text for every value the schedule can pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "convert/datetime.h"
#include "platform/win32/desktop.h"
#include "system_calls_fixture.h"

namespace {

struct Pictures {
  const char* date;
  const char* time;
  bool force24Hour;
};

// The schedule's pictures first, then other purely numeric ones.
const Pictures kPictures[] = {
    {"yyyy/M/d ", "HH:mm:ss", false}, {"yyyy-MM-dd ", "H:m:s", false},
    {"yy/MM/dd", "hh:mm:ss", true},   {"d/M/yyyy ", "h:m:s", true},
};

void ExpectSame(DateTimeValue value) {
  for (const Pictures& p : kPictures) {
    const Text system = SystemDateTimeToLocaleText(value, p.date, p.time, p.force24Hour, 0);
    const Text portable = DateTimeToLocaleText(value, p.date, p.time, p.force24Hour, 0);
    EXPECT_EQ(portable, system) << "value " << std::hexfloat << value << std::defaultfloat << " ("
                                << value << ") pictures '" << p.date << "' '" << p.time << "'";
  }
}

TEST(Win32DateTimeText, TheSchedulesExamples) {
  EXPECT_EQ(SystemDateTimeToLocaleText(45179 + 43201 / 86400.0, "yyyy/M/d ", "HH:mm:ss", false, 0),
            "2023/9/10 12:00:01");
  EXPECT_EQ(SystemDateTimeToLocaleText(MakeDateTimeValue(2024, 1, 5, 8, 3, 9), "yyyy/M/d ",
                                       "HH:mm:ss", false, 0),
            "2024/1/5 08:03:09");
  // No SYSTEMTIME for the value: the empty text.
  EXPECT_EQ(SystemDateTimeToLocaleText(LatestDateTimeValue + 1.0, "yyyy/M/d ", "HH:mm:ss", false, 0),
            "");
}

// The system's date formatter refuses years before 1601: the date part is
// the untouched buffer of 51 blanks. The picker cannot go there, so only
// values typed elsewhere would meet it.
TEST(Win32DateTimeText, BeforeTheYear1601TheDatePartStaysBlank) {
  const Text blanks(51, ' ');
  EXPECT_EQ(SystemDateTimeToLocaleText(EarliestDateTimeValue, "yyyy/M/d ", "HH:mm:ss", false, 0),
            blanks + "00:00:00");
  EXPECT_EQ(SystemDateTimeToLocaleText(MakeDateTimeValue(1600, 12, 31, 23, 59, 59), "yyyy/M/d ",
                                       "HH:mm:ss", false, 0),
            blanks + "23:59:59");
  EXPECT_EQ(SystemDateTimeToLocaleText(MakeDateTimeValue(1601, 1, 1, 0, 0, 0), "yyyy/M/d ",
                                       "HH:mm:ss", false, 0),
            "1601/1/1 00:00:00");
}

TEST(Win32DateTimeText, PortableFormatterMatchesTheSystemOnATable) {
  const DateTimeValue cases[] = {
      45179 + 43201 / 86400.0,
      TimestampEpoch,
      0.0,
      -1.25,                                     // 1899-12-29 06:00:00
      -0.5,                                      // 1899-12-30 12:00:00
      -1.0,
      1.0 - 1 / 86400.0,                         // 1899-12-31 23:59:59
      MakeDateTimeValue(1601, 1, 1, 0, 0, 0),    // the system's earliest date
      EarliestDateTimeValue - 1.0,               // before the range
      LatestDateTimeValue,
      LatestDateTimeValue + 86399 / 86400.0,     // 9999-12-31 23:59:59
      LatestDateTimeValue + 1.0,                 // after the range
      MakeDateTimeValue(2000, 2, 29, 23, 59, 59),
      MakeDateTimeValue(1900, 2, 28, 0, 0, 0),
      MakeDateTimeValue(1900, 3, 1, 0, 0, 0),
      MakeDateTimeValue(2038, 1, 19, 11, 14, 7),
      45179 + 43201.4 / 86400.0,                  // just under half a second
      45179 + 43201.6 / 86400.0,                  // rounds up to the next second
      45179 + 86399.7 / 86400.0,                  // rounds into the next day
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  for (DateTimeValue v : cases) ExpectSame(v);
}

TEST(Win32DateTimeText, PortableFormatterMatchesTheSystemOnARandomSweep) {
  std::mt19937_64 random(20230910);
  // From the system's earliest date on (see above).
  const int first = DayNumber(1601, 1, 1);
  std::uniform_int_distribution<int> day(first, 2958465);
  std::uniform_int_distribution<int> second(0, 86399);
  std::uniform_real_distribution<double> anywhere(first, 2958467.0);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 20; ++i) {
    // Whole seconds (what the picker gives), then any double at all.
    const int d = day(random);
    const double fraction = second(random) / 86400.0;
    const DateTimeValue whole = d >= 0 ? d + fraction : d - fraction;
    const DateTimeValue any = anywhere(random);
    for (DateTimeValue v : {whole, any}) {
      const Text system = SystemDateTimeToLocaleText(v, "yyyy/M/d ", "HH:mm:ss", false, 0);
      const Text portable = DateTimeToLocaleText(v, "yyyy/M/d ", "HH:mm:ss", false, 0);
      if (portable != system) {
        ++failures;
        ADD_FAILURE() << "value " << std::hexfloat << v << std::defaultfloat << " (" << v
                      << "): system '" << system << "', portable '" << portable << "'";
      }
    }
  }
}

// Wine writes every year in the Gregorian calendar; Windows writes it in the
// locale's own. This stands in for Windows' formatter: every locale but the
// invariant one counts years in the Thai Buddhist era (543 years ahead).
int WINAPI FormatterOfLocaleCalendars(LCID locale, DWORD flags, const SYSTEMTIME* time,
                                      const char* picture, char* out, int size) {
  SYSTEMTIME shown = *time;
  if (locale != LOCALE_INVARIANT) shown.wYear = static_cast<WORD>(shown.wYear + 543);
  return RealSystemCalls().getDateFormatA(locale, flags, &shown, picture, out, size);
}

// The schedule reads the text back as a Gregorian moment, whatever calendar
// the user's locale writes years in.
TEST(Win32DateTimeText, TheYearIsGregorianInLocalesOfOtherCalendars) {
  RestoreSystemCalls restore;
  SystemCalls().getDateFormatA = &FormatterOfLocaleCalendars;
  const DateTimeValue moment = MakeDateTimeValue(2024, 5, 6, 7, 8, 9);
  struct Case {
    const char* name;
    LCID locale;
  };
  const Case cases[] = {
      {"Thai (Buddhist era)", MAKELCID(MAKELANGID(LANG_THAI, SUBLANG_DEFAULT), SORT_DEFAULT)},
      {"Japanese", MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT)},
      {"Arabic, Saudi Arabia (Hijri)", MAKELCID(MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA), SORT_DEFAULT)},
      {"Persian (Solar Hijri)", MAKELCID(MAKELANGID(LANG_PERSIAN, SUBLANG_DEFAULT), SORT_DEFAULT)},
      {"user default", LOCALE_USER_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemDateTimeToLocaleText(moment, "yyyy/M/d ", "HH:mm:ss", false, c.locale),
              "2024/5/6 07:08:09");
  }
}

std::vector<LCID> timeLocales;
bool timeFormatterFails = false;

int WINAPI RecordingTimeFormatter(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture,
                                  char* out, int size) {
  timeLocales.push_back(locale);
  if (timeFormatterFails) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RealSystemCalls().getTimeFormatA(locale, flags, time, picture, out, size);
}

// The time is digits in every locale, and must be: a blank time part would
// read as midnight of the picked day, and the schedule would fire at once.
TEST(Win32DateTimeText, TheTimeIsWrittenInvariantlyAndAFailureGivesNoText) {
  RestoreSystemCalls restore;
  SystemCalls().getTimeFormatA = &RecordingTimeFormatter;
  timeLocales.clear();
  timeFormatterFails = false;
  const DateTimeValue moment = MakeDateTimeValue(2024, 5, 6, 17, 8, 9);
  EXPECT_EQ(SystemDateTimeToLocaleText(moment, "yyyy/M/d ", "HH:mm:ss", false, 0), "2024/5/6 17:08:09");
  EXPECT_EQ(timeLocales, std::vector<LCID>{LOCALE_INVARIANT});
  timeFormatterFails = true;
  EXPECT_EQ(SystemDateTimeToLocaleText(moment, "yyyy/M/d ", "HH:mm:ss", false, 0), "");
}

}  // namespace
