// Shared by the fuzz targets: a reader that takes fixed-size values and texts
// from the front of an input, and a check that stops the run with a message.
//
// The same target sources are built two ways: with libFuzzer (clang,
// sanitizers) to search, and with the regular compiler and replay_main.cpp to
// run the kept corpus in the ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) ::fuzz::CheckFailed(#condition, __FILE__, __LINE__);         \
  } while (0)

namespace fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // A value from the next sizeof(T) bytes; missing bytes read as zero.
  template <typename T>
  T Take() {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char bytes[sizeof(T)] = {};
    const size_t n = rest_.size() < sizeof(T) ? rest_.size() : sizeof(T);
    std::memcpy(bytes, rest_.data(), n);
    rest_.remove_prefix(n);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // The bytes up to the next NUL (texts hold none), which is consumed.
  std::string_view TakeText() {
    const size_t end = rest_.find('\0');
    const std::string_view text = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return text;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Start offsets of the characters of t, read forwards: a byte 0x80 or above
// and the byte after it are one character; a lead byte at the very end stands
// alone. The last entry is t.size().
template <typename Offsets>
void CharacterStarts(std::string_view t, Offsets& starts) {
  starts.clear();
  for (size_t i = 0; i < t.size();) {
    starts.push_back(i);
    i += static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size() ? 2 : 1;
  }
  starts.push_back(t.size());
}

}  // namespace fuzz
