// Reading numbers from text, against a model that reads the characters
// directly instead of folding first; and numbers written then read back.
//
// Input: the text; its first 8 bytes also give the numbers written.
#include <string>

#include "convert/text.h"
#include "fuzz/fuzz_support.h"

namespace {

// The character at i as the ASCII byte it stands for: full-width forms
// (A3A1..A3FE) and the ideographic space (A1A1) count as their ASCII
// counterparts; anything else is 0 here, which no rule below accepts.
char AsciiAt(std::string_view t, size_t i, size_t& length) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x80 || i + 1 >= t.size()) {
    length = 1;
    return b < 0x80 ? static_cast<char>(b) : 0;
  }
  length = 2;
  const auto trail = static_cast<unsigned char>(t[i + 1]);
  if (b == 0xA3 && trail >= 0xA1 && trail <= 0xFE) return static_cast<char>(trail - 0x80);
  if (b == 0xA1 && trail == 0xA1) return ' ';
  return 0;
}

// Modulo 2^64; the 32-bit reading is its low half.
uint64_t ModelRead(std::string_view t) {
  size_t i = 0;
  size_t length = 1;
  for (; i < t.size(); i += length) {
    const char c = AsciiAt(t, i, length);
    if (c != ' ' && !(c >= '\t' && c <= '\r')) break;
  }
  bool negative = false;
  if (i < t.size()) {
    const char c = AsciiAt(t, i, length);
    if (c == '+' || c == '-') {
      negative = c == '-';
      i += length;
    }
  }
  uint64_t value = 0;
  for (; i < t.size(); i += length) {
    const char c = AsciiAt(t, i, length);
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return negative ? 0 - value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const std::string_view text = input.Rest();
  const uint64_t expected = ModelRead(text);
  FUZZ_CHECK(TextToInt(text) == static_cast<int32_t>(static_cast<uint32_t>(expected)));
  FUZZ_CHECK(TextToInt64(text) == static_cast<int64_t>(expected));

  const auto small = input.Take<int32_t>();
  fuzz::Input again(data, size);
  const auto large = again.Take<int64_t>();
  FUZZ_CHECK(TextToInt(IntToText(small)) == small);
  FUZZ_CHECK(TextToInt64(std::to_string(large)) == large);
  // Whole numbers below 10^13 are written as plain digits.
  const int64_t whole = large % 10000000000000;
  FUZZ_CHECK(TextToInt64(RealToText(static_cast<double>(whole))) == whole);
  return 0;
}
