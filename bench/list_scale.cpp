// How reading a long coordinate list scales: the work a run does on the list
// before its first click (split into lines; per line, split into fields and
// convert x, y and the delay), timed on lists of N lines.
//
//   list_scale N [REPEATS]
//
// Prints one JSON object: the line count, the list's size in bytes, the
// median and minimum time per line over the repeats (ns), the median time per
// line of the line split alone (the rest is the per-line work), the resident size
// before the list was built and the process's peak resident size (kB). Run one
// process per size, so that each peak belongs to one size alone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <ctime>
#include <vector>

#include "capture/list_format.h"
#include "convert/text.h"

namespace {

// <chrono> does not compile with the logic's GBK execution character set.
double MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// Lines as a capture writes them, with coordinates and delays of varying
// width so that the conversions see different lengths.
Text MakeList(int64_t lines) {
  Text text;
  text.reserve(static_cast<size_t>(lines) * 20);
  uint32_t seed = 12345;
  for (int64_t i = 0; i < lines; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t x = static_cast<int32_t>(seed >> 21);          // 0..2047
    const int32_t y = static_cast<int32_t>((seed >> 10) & 2047);  // 0..2047
    const int32_t delay = static_cast<int32_t>(seed & 511);
    text += FormatListLine(x, y, std::to_string(delay));
  }
  return text;
}

// One pass as a run reads the list; returns a sum so the work is not dropped.
// splitNs gets the time of the line split alone.
int64_t ReadList(const Text& list, double& splitNs) {
  int64_t sum = 0;
  const double start = MonotonicNs();
  const TextSequence lines = SplitListLines(list);
  splitNs = MonotonicNs() - start;
  for (const Text& line : lines) {
    const TextSequence fields = SplitStepFields(line);
    if (fields.size() < 3) std::abort();  // the generated list is well formed
    sum += TextToInt(fields[0]) + TextToInt(fields[1]) + TextToInt(fields[2]);
  }
  return sum + static_cast<int64_t>(lines.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: list_scale N [REPEATS]\n");
    return 2;
  }
  const int64_t lines = std::strtoll(argv[1], nullptr, 10);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const long baseKb = StatusKilobytes("VmRSS");
  const Text list = MakeList(lines);

  std::vector<double> nsPerLine, splitNsPerLine;
  int64_t check = 0;
  for (int r = 0; r < repeats; ++r) {
    double splitNs = 0;
    const double start = MonotonicNs();
    check += ReadList(list, splitNs);
    nsPerLine.push_back((MonotonicNs() - start) / static_cast<double>(lines));
    splitNsPerLine.push_back(splitNs / static_cast<double>(lines));
  }
  std::sort(nsPerLine.begin(), nsPerLine.end());
  std::sort(splitNsPerLine.begin(), splitNsPerLine.end());
  std::printf(
      "{\"lines\": %lld, \"bytes\": %zu, \"repeats\": %d, \"ns_per_line_median\": %.1f, "
      "\"ns_per_line_min\": %.1f, \"split_ns_per_line_median\": %.1f, \"base_rss_kb\": %ld, \"peak_rss_kb\": %ld, \"check\": %lld}\n",
      static_cast<long long>(lines), list.size(), repeats, nsPerLine[nsPerLine.size() / 2], nsPerLine.front(),
      splitNsPerLine[splitNsPerLine.size() / 2], baseKb,
      StatusKilobytes("VmHWM"), static_cast<long long>(check));
  return 0;
}
