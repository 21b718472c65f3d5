// The character-aware text operations, checked against what a text's
// characters allow, and the raw-byte ReplaceTextAt with any position and count.
//
// Input: position and count (4 bytes each), then the sought text (up to a
// NUL), the replacement (up to the next NUL), and the text itself (the rest).
#include <algorithm>
#include <vector>

#include "convert/text.h"
#include "fuzz/fuzz_support.h"

namespace {

using Starts = std::vector<size_t>;

bool IsStart(const Starts& starts, size_t offset) {
  return std::binary_search(starts.begin(), starts.end(), offset);
}

// Whether a text ends with a whole character (or is empty): then, matched at
// a character start, it also ends at one.
bool EndsWithWholeCharacter(std::string_view t) {
  Starts starts;
  fuzz::CharacterStarts(t, starts);
  return t.empty() || starts[starts.size() - 1] - starts[starts.size() - 2] == 2 ||
         static_cast<unsigned char>(t.back()) < 0x80;
}

Text JoinWith(const TextSequence& pieces, std::string_view between) {
  Text joined;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) joined += between;
    joined += pieces[k];
  }
  return joined;
}

void CheckSplit(std::string_view t, std::string_view delimiter, const Starts& starts) {
  const TextSequence pieces = SplitText(t, delimiter);
  if (t.empty()) {
    FUZZ_CHECK(pieces.empty());
    return;
  }
  if (delimiter.empty()) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0] == t);
    return;
  }
  const Text joined = JoinWith(pieces, delimiter);
  const bool trailing = joined != t;
  FUZZ_CHECK(!trailing || JoinText({joined, delimiter}) == t);
  if (!EndsWithWholeCharacter(delimiter)) return;
  // Every cut lies at a character start of t, and no piece still holds the
  // delimiter at one of its own character starts.
  size_t offset = 0;
  Starts pieceStarts;
  for (size_t k = 0; k < pieces.size(); ++k) {
    offset += pieces[k].size();
    if (k + 1 < pieces.size() || trailing) {
      FUZZ_CHECK(IsStart(starts, offset));
      offset += delimiter.size();
    }
    fuzz::CharacterStarts(pieces[k], pieceStarts);
    for (size_t s : pieceStarts) FUZZ_CHECK(pieces[k].compare(s, delimiter.size(), delimiter) != 0);
  }
}

// ReplaceSubtext is the split joined again with the replacement between the
// pieces (and after them when t ends with sought).
void CheckReplace(std::string_view t, std::string_view sought, std::string_view replacement) {
  const Text result = ReplaceSubtext(t, sought, replacement);
  if (t.empty() || sought.empty()) {
    FUZZ_CHECK(result == t);
    return;
  }
  const TextSequence pieces = SplitText(t, sought);
  Text expected = JoinWith(pieces, replacement);
  if (JoinWith(pieces, sought) != t) expected += replacement;
  FUZZ_CHECK(result == expected);
}

bool IsBlankAt(std::string_view t, size_t start, size_t length) {
  return (length == 1 && t[start] == ' ') ||
         (length == 2 && static_cast<unsigned char>(t[start]) == 0xA1 &&
          static_cast<unsigned char>(t[start + 1]) == 0xA1);
}

void CheckTrim(std::string_view t, const Starts& starts) {
  size_t first = t.size();
  size_t end = t.size();
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    if (!IsBlankAt(t, starts[k], starts[k + 1] - starts[k])) {
      if (first == t.size()) first = starts[k];
      end = starts[k + 1];
    }
  }
  const Text trimmed = TrimBothEnds(t);
  FUZZ_CHECK(trimmed == (first == t.size() ? std::string_view() : t.substr(first, end - first)));
  FUZZ_CHECK(TrimBothEnds(trimmed) == trimmed);
}

void CheckFindReverse(std::string_view t, std::string_view sought, const Starts& starts) {
  int32_t expected = -1;
  if (sought.empty()) {
    expected = t.empty() ? -1 : 1;
  } else {
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      if (t.compare(starts[k], sought.size(), sought) == 0) expected = static_cast<int32_t>(starts[k] + 1);
    }
  }
  FUZZ_CHECK(FindTextReverse(t, sought) == expected);
}

void CheckFold(std::string_view t, const Starts& starts) {
  Text expected;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::string_view c = t.substr(starts[k], starts[k + 1] - starts[k]);
    const auto lead = static_cast<unsigned char>(c[0]);
    const auto trail = c.size() == 2 ? static_cast<unsigned char>(c[1]) : 0;
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      expected.push_back(static_cast<char>(trail - 0x80));
    } else if (lead == 0xA1 && trail == 0xA1) {
      expected.push_back(' ');
    } else if (lead == 0xA1 && trail == 0xAB) {
      expected.push_back('~');
    } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
      expected.push_back('*');
    } else {
      expected.append(c);
    }
  }
  const Text folded = HalfWidthFold(t);
  FUZZ_CHECK(folded == expected);
  FUZZ_CHECK(HalfWidthFold(folded) == folded);
}

void CheckReplaceAt(std::string_view t, int32_t position, int32_t count, std::string_view replacement) {
  const Text result = ReplaceTextAt(t, position, count, replacement);
  const int64_t length = static_cast<int64_t>(t.size());
  FUZZ_CHECK(static_cast<int64_t>(result.size()) >= static_cast<int64_t>(replacement.size()));
  FUZZ_CHECK(result.size() <= t.size() + replacement.size());
  if (position > length) FUZZ_CHECK(result == JoinText({t, replacement}));
  if (position <= 1 && count <= 0) FUZZ_CHECK(result == JoinText({replacement, t}));
  if (count >= length) {
    const size_t kept = position <= 1 ? 0 : static_cast<size_t>(std::min<int64_t>(position - 1, length));
    FUZZ_CHECK(result == JoinText({t.substr(0, kept), replacement}));
  }
  if (count <= 0 && position >= 1 && position <= length + 1) {
    const size_t at = static_cast<size_t>(position - 1);
    FUZZ_CHECK(result == JoinText({t.substr(0, at), replacement, t.substr(at)}));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const auto position = input.Take<int32_t>();
  const auto count = input.Take<int32_t>();
  const std::string_view sought = input.TakeText();
  const std::string_view replacement = input.TakeText();
  const std::string_view t = input.Rest();

  Starts starts;
  fuzz::CharacterStarts(t, starts);
  CheckSplit(t, sought, starts);
  CheckReplace(t, sought, replacement);
  CheckTrim(t, starts);
  CheckFindReverse(t, sought, starts);
  CheckFold(t, starts);
  CheckReplaceAt(t, position, count, replacement);
  return 0;
}
