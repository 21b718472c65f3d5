// The coordinate list as the runner reads it: lines, fields, numbers; and a
// written line read back.
//
// Input: x and y (4 bytes each), then the list text. The delay of the written
// line is the list text without the bytes that would break the line apart.
#include "capture/list_format.h"
#include "fuzz/fuzz_support.h"

namespace {

// Whether one of the characters of t, read forwards, is an ASCII byte of set.
bool HasAsciiCharacter(std::string_view t, std::string_view set) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (static_cast<unsigned char>(t[i]) >= 0x80) {
      ++i;  // the second byte of a double-byte character
    } else if (set.find(t[i]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void ReadList(std::string_view list) {
  const TextSequence lines = SplitListLines(list);
  // Joined again with CR LF, the lines give the list back, less a final CR LF.
  Text joined;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) joined += "\r\n";
    joined += lines[k];
  }
  FUZZ_CHECK(joined == list || JoinText({joined, "\r\n"}) == list);
  for (const Text& line : lines) {
    for (const Text& field : SplitStepFields(line)) {
      FUZZ_CHECK(!HasAsciiCharacter(field, "[],"));
      (void)TextToInt(field);
    }
  }
}

void WriteAndReadBack(int32_t x, int32_t y, std::string_view text) {
  Text delay;
  for (char c : text) {
    if (c != ',' && c != '[' && c != ']' && c != '\r' && c != '\n') delay.push_back(c);
  }
  const TextSequence lines = SplitListLines(FormatListLine(x, y, delay));
  FUZZ_CHECK(lines.size() == 1);
  const TextSequence fields = SplitStepFields(lines[0]);
  FUZZ_CHECK(fields.size() == 3);
  FUZZ_CHECK(TextToInt(fields[0]) == x);
  FUZZ_CHECK(TextToInt(fields[1]) == y);
  FUZZ_CHECK(TextToInt(fields[2]) == TextToInt(delay));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const auto x = input.Take<int32_t>();
  const auto y = input.Take<int32_t>();
  ReadList(input.Rest());
  WriteAndReadBack(x, y, input.Rest());
  return 0;
}
