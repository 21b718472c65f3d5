// Date-times to text through pictures, and text back to date-times.
#include <cstdio>

#include "convert/datetime.h"

namespace {

size_t CharLength(std::string_view t, size_t i) {
  return static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size() ? 2 : 1;
}

void AppendNumber(Text& out, int value, int minimumDigits) {
  char buffer[16];
  const int length = std::snprintf(buffer, sizeof buffer, "%0*d", minimumDigits, value);
  out.append(buffer, static_cast<size_t>(length));
}

// Writes the picture's letters that belong to this part (date or time) and
// copies every other character; a longer run of a letter than the part knows
// takes its longest form. GBK characters are copied whole, since their second
// byte may look like a picture letter.
Text FormatPicture(const SystemTime& t, std::string_view picture, bool datePart, bool force24Hour) {
  Text out;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      ++i;
      if (i < picture.size() && picture[i] == '\'') {  // '' is one quote
        out.push_back('\'');
        ++i;
        continue;
      }
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        const size_t length = CharLength(picture, i);
        out.append(picture.substr(i, length));
        i += length;
      }
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    const int twoDigits = run >= 2 ? 2 : 1;
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    bool written = true;
    if (datePart && c == 'y') {
      if (run >= 3) {
        AppendNumber(out, t.year, 4);
      } else {
        AppendNumber(out, t.year % 100, twoDigits);
      }
    } else if (datePart && c == 'M') {
      AppendNumber(out, t.month, twoDigits);
    } else if (datePart && c == 'd') {
      AppendNumber(out, t.day, twoDigits);
    } else if (!datePart && c == 'H') {
      AppendNumber(out, t.hour, twoDigits);
    } else if (!datePart && c == 'h') {
      AppendNumber(out, force24Hour ? t.hour : hour12, twoDigits);
    } else if (!datePart && c == 'm') {
      AppendNumber(out, t.minute, twoDigits);
    } else if (!datePart && c == 's') {
      AppendNumber(out, t.second, twoDigits);
    } else if (!datePart && c == 't') {
      out.append(t.hour < 12 ? "AM" : "PM", run >= 2 ? 2 : 1);
    } else {
      written = false;
    }
    if (written) {
      i += run;
    } else {
      const size_t length = CharLength(picture, i);
      out.append(picture.substr(i, length));
      i += length;
    }
  }
  return out;
}

// A field's ASCII digits, at most maxDigits of them; none reads 0.
int ReadField(std::string_view t, size_t& i, int maxDigits) {
  int value = 0;
  for (int k = 0; k < maxDigits && i < t.size() && t[i] >= '0' && t[i] <= '9'; ++k, ++i) {
    value = value * 10 + (t[i] - '0');
  }
  return value;
}

// At most one separator: an ASCII one, or the field's own unit character.
void SkipSeparator(std::string_view t, size_t& i, std::string_view unit, bool blankToo) {
  if (i >= t.size()) return;
  const char c = t[i];
  if (c == '/' || c == '-' || c == ':' || c == '.' || (blankToo && c == ' ')) {
    ++i;
  } else if (t.substr(i, unit.size()) == unit) {
    i += unit.size();
  }
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Text DateTimeToLocaleText(DateTimeValue value, std::string_view datePicture,
                          std::string_view timePicture, bool force24Hour, uint32_t /*locale*/) {
  SystemTime t;
  if (!DateTimeToSystemTime(value, t)) return Text();
  return JoinText({FormatPicture(t, datePicture, true, force24Hour),
                   FormatPicture(t, timePicture, false, force24Hour)});
}

DateTimeValue TextToDateTime(std::string_view text) {
  if (text.empty()) return EarliestDateTimeValue;
  const Text t = HalfWidthFold(text);
  size_t i = 0;
  const int year = ReadField(t, i, 4);
  SkipSeparator(t, i, "年", false);
  const int month = ReadField(t, i, 2);
  SkipSeparator(t, i, "月", false);
  const int day = ReadField(t, i, 2);
  SkipSeparator(t, i, "日", true);
  const int hour = ReadField(t, i, 2);
  SkipSeparator(t, i, "时", false);
  const int minute = ReadField(t, i, 2);
  SkipSeparator(t, i, "分", false);
  const int second = ReadField(t, i, 2);
  if (i != t.size() && t.substr(i, 2) != "秒") return EarliestDateTimeValue;

  if (year < 100 || year > 9999 || month < 1 || month > 12) return EarliestDateTimeValue;
  if (day < 1 || day > DaysInMonth(year, month)) return EarliestDateTimeValue;
  if (hour > 23 || minute > 59 || second > 59) return EarliestDateTimeValue;
  return MakeDateTimeValue(year, month, day, hour, minute, second);
}
