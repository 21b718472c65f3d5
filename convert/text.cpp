#include "convert/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Bytes taken by the character that starts at i. A lead byte with nothing
// after it stands alone, so no scan ever reads past the end.
size_t CharLength(std::string_view t, size_t i) {
  return static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size() ? 2 : 1;
}

bool IsFullWidthSpace(std::string_view t, size_t i) {
  return i + 1 < t.size() && static_cast<unsigned char>(t[i]) == 0xA1 &&
         static_cast<unsigned char>(t[i + 1]) == 0xA1;
}

// The digits are gathered in unsigned arithmetic so that overflow wraps
// instead of being undefined; the caller narrows to its own width.
template <typename Unsigned>
Unsigned ReadWrappingInteger(std::string_view text) {
  const Text folded = HalfWidthFold(text);
  size_t i = 0;
  while (i < folded.size() && (folded[i] == ' ' || (folded[i] >= '\t' && folded[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
    negative = folded[i] == '-';
    ++i;
  }
  Unsigned value = 0;
  for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i) {
    value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(folded[i] - '0'));
  }
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

}  // namespace

Text JoinText(std::initializer_list<std::string_view> pieces) {
  Text result;
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  result.reserve(total);
  for (std::string_view piece : pieces) result.append(piece);
  return result;
}

int32_t TextLength(std::string_view t) { return static_cast<int32_t>(t.size()); }

Text RepeatText(int32_t n, std::string_view t) {
  Text result;
  if (n <= 0 || t.empty()) return result;
  result.reserve(static_cast<size_t>(n) * t.size());
  for (int32_t k = 0; k < n; ++k) result.append(t);
  return result;
}

Text BlankText(int32_t n) { return n <= 0 ? Text() : Text(static_cast<size_t>(n), ' '); }

Text IntToText(int32_t value) {
  char buffer[16];
  const int length = std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  return Text(buffer, static_cast<size_t>(length));
}

Text RealToText(double value) {
  char buffer[40];
  const int length = std::snprintf(buffer, sizeof buffer, "%.13g", value);
  return Text(buffer, static_cast<size_t>(length));
}

Text HalfWidthFold(std::string_view t) {
  Text result;
  result.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    const size_t length = CharLength(t, i);
    if (length == 2) {
      const auto lead = static_cast<unsigned char>(t[i]);
      const auto trail = static_cast<unsigned char>(t[i + 1]);
      if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
        result.push_back(static_cast<char>(trail - 0x80));
      } else if (lead == 0xA1 && trail == 0xA1) {
        result.push_back(' ');
      } else if (lead == 0xA1 && trail == 0xAB) {
        result.push_back('~');
      } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
        result.push_back('*');
      } else {
        result.append(t.substr(i, 2));
      }
    } else {
      result.push_back(t[i]);
    }
    i += length;
  }
  return result;
}

int32_t TextToInt(std::string_view t) {
  return static_cast<int32_t>(ReadWrappingInteger<uint32_t>(t));
}

int64_t TextToInt64(std::string_view t) {
  return static_cast<int64_t>(ReadWrappingInteger<uint64_t>(t));
}

int64_t TruncateToInt64(double value) {
  // -2^63 and 2^63 are exact doubles; anything not strictly inside would be
  // undefined to convert.
  const double truncated = std::trunc(value);
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(truncated);
}

double RealModulo(double x, std::initializer_list<double> divisors) {
  double r = x;
  // A zero divisor leaves the remainder as it stands rather than turning it
  // into NaN.
  for (double d : divisors) {
    if (d != 0.0) r = std::fmod(r, d);
  }
  return r;
}

TextSequence SplitText(std::string_view t, std::string_view delimiter) {
  TextSequence pieces;
  if (t.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.emplace_back(t);
    return pieces;
  }
  size_t start = 0;
  for (size_t i = 0; i < t.size();) {
    if (t.substr(i, delimiter.size()) == delimiter) {
      pieces.emplace_back(t.substr(start, i - start));
      i += delimiter.size();
      start = i;
    } else {
      i += CharLength(t, i);
    }
  }
  if (start < t.size()) pieces.emplace_back(t.substr(start));
  return pieces;
}

Text ReplaceSubtext(std::string_view t, std::string_view sought, std::string_view replacement) {
  if (t.empty() || sought.empty()) return Text(t);
  Text result;
  result.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    if (t.substr(i, sought.size()) == sought) {
      result.append(replacement);
      i += sought.size();
    } else {
      const size_t length = CharLength(t, i);
      result.append(t.substr(i, length));
      i += length;
    }
  }
  return result;
}

Text ReplaceTextAt(std::string_view t, int32_t position, int32_t count, std::string_view replacement) {
  // 64-bit so that position - 1 cannot overflow for the lowest int32.
  const int64_t length = static_cast<int64_t>(t.size());
  const int64_t start = std::clamp<int64_t>(int64_t{position} - 1, 0, length);
  const int64_t removed = std::clamp<int64_t>(count, 0, length - start);
  return JoinText({t.substr(0, static_cast<size_t>(start)), replacement,
                   t.substr(static_cast<size_t>(start + removed))});
}

Text TrimBothEnds(std::string_view t) {
  size_t start = 0;
  while (start < t.size()) {
    if (t[start] == ' ') {
      start += 1;
    } else if (IsFullWidthSpace(t, start)) {
      start += 2;
    } else {
      break;
    }
  }
  // The end of the last character that is not a blank. Characters can only be
  // told apart walking forwards, since a trail byte may look like a lead byte.
  size_t end = start;
  for (size_t i = start; i < t.size();) {
    const size_t length = CharLength(t, i);
    const bool blank = t[i] == ' ' || IsFullWidthSpace(t, i);
    i += length;
    if (!blank) end = i;
  }
  return Text(t.substr(start, end - start));
}

int32_t FindTextReverse(std::string_view t, std::string_view sought) {
  if (sought.empty()) return t.empty() ? -1 : 1;
  int32_t found = -1;
  for (size_t i = 0; i < t.size(); i += CharLength(t, i)) {
    if (t.substr(i, sought.size()) == sought) found = static_cast<int32_t>(i + 1);
  }
  return found;
}
