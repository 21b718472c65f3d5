// The built-in pictures are whole PNG files of the right shape: every chunk
// intact, 8-bit RGBA, not interlaced, and no text or time chunks.
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

uint32_t BigEndian32(std::span<const uint8_t> b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

struct Chunk {
  std::string type;
  std::span<const uint8_t> data;
};

// Splits a PNG file into its chunks; a broken file fails the current test.
std::vector<Chunk> ReadChunks(std::span<const uint8_t> png) {
  static constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  for (size_t at = kSignature.size(); at < png.size();) {
    if (png.size() - at < 12 || BigEndian32(png.subspan(at)) > png.size() - at - 12) {
      ADD_FAILURE() << "chunk at byte " << at << " runs past the end";
      return chunks;
    }
    const uint32_t length = BigEndian32(png.subspan(at));
    const auto typeAndData = png.subspan(at + 4, 4 + length);
    Chunk chunk{std::string(typeAndData.begin(), typeAndData.begin() + 4), typeAndData.subspan(4)};
    EXPECT_EQ(Crc32(typeAndData), BigEndian32(png.subspan(at + 8 + length))) << chunk.type << " CRC";
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

struct Picture {
  const char* name;
  std::span<const uint8_t> (*bytes)();
  uint32_t width, height;
};

void PrintTo(const Picture& picture, std::ostream* out) { *out << picture.name; }

class BuiltInPicture : public testing::TestWithParam<Picture> {};

TEST_P(BuiltInPicture, IsAWholeRgbaPngOfItsSizeWithoutTextChunks) {
  const Picture& picture = GetParam();
  const std::vector<Chunk> chunks = ReadChunks(picture.bytes());
  ASSERT_GE(chunks.size(), 3u);

  ASSERT_EQ(chunks.front().type, "IHDR");
  const auto ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(BigEndian32(ihdr.subspan(0)), picture.width);
  EXPECT_EQ(BigEndian32(ihdr.subspan(4)), picture.height);
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";
  EXPECT_EQ(ihdr[12], 0) << "interlace";

  EXPECT_EQ(chunks.back().type, "IEND");
  bool hasImageData = false;
  for (const Chunk& chunk : chunks) {
    hasImageData |= chunk.type == "IDAT";
    for (const char* banned : {"tEXt", "zTXt", "iTXt", "tIME"}) EXPECT_NE(chunk.type, banned);
  }
  EXPECT_TRUE(hasImageData);
}

INSTANTIATE_TEST_SUITE_P(Assets, BuiltInPicture,
                         testing::Values(Picture{"ProgramIcon", ProgramIcon, 32, 32},
                                         Picture{"CrosshairCursor", CrosshairCursor, 32, 32},
                                         Picture{"CrosshairRestImage", CrosshairRestImage, 31, 31},
                                         Picture{"CrosshairDragImage", CrosshairDragImage, 31, 31}),
                         [](const testing::TestParamInfo<Picture>& info) { return info.param.name; });

}  // namespace
