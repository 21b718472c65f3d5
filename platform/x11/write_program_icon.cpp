// Writes the program icon as a PNG file, for the menu entry of an install.
#include <cstdio>

#include "assets/assets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_program_icon OUTPUT.png\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const auto icon = ProgramIcon();
  const bool ok = std::fwrite(icon.data(), 1, icon.size(), out) == icon.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
