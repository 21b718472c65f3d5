// Draws the program's four pictures and writes them into a folder:
//
//   program_icon.png      32 x 32, opaque    the window icon
//   crosshair_cursor.png  32 x 32, alpha     the pointer over the crosshair box
//   crosshair_rest.png    31 x 31, alpha     the crosshair at rest
//   crosshair_drag.png    31 x 31, alpha     the crosshair while dragged
//   program_icon.ico      the icon as a Windows icon file (one 32-bit image)
//   crosshair.cur         the pointer as a Windows cursor file, with its hotspot
//   desktop_icon/NxN.png  N = 16, 32, 48, 64, 128, 256, alpha: the icon for
//                         desktop menus, on a rounded tile, legible at 16
//
// Usage: make_assets <folder>
//
// Each picture is a scene of simple shapes, painted back to front at a point.
// A pixel is the average of a 16 x 16 grid of such points, which smooths
// every edge. Nothing depends on the clock or the machine's state, so a re-run
// writes the same bytes. The PNG files carry only IHDR, IDAT and IEND.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

// ---------------------------------------------------------------- painting

// A colour with straight alpha: channels 0..255, alpha 0..1.
struct Colour {
  double r, g, b, a;
};

constexpr Colour Rgb(uint32_t rgb, double alpha = 1.0) {
  return {double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF), alpha};
}

// The colour at one point of a scene, premultiplied; starts fully transparent.
struct Paint {
  double r = 0, g = 0, b = 0, a = 0;

  // Paints c over what is there if the point lies inside the shape.
  void Over(bool inside, Colour c) {
    if (!inside) return;
    r = c.r * c.a + r * (1 - c.a);
    g = c.g * c.a + g * (1 - c.a);
    b = c.b * c.a + b * (1 - c.a);
    a = c.a + a * (1 - c.a);
  }
  // Makes the point fully transparent if it lies inside the shape.
  void Clear(bool inside) {
    if (inside) *this = Paint{};
  }
};

// Paints the point (x, y) of a picture; x grows to the right, y downwards, and
// pixel (i, j) covers [i, i + 1) x [j, j + 1).
using Scene = std::function<void(double x, double y, Paint&)>;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top-down, straight alpha

  const uint8_t* Pixel(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

Image Render(int width, int height, const Scene& scene) {
  constexpr int kGrid = 16;
  Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      Paint sum;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          Paint p;
          scene(px + (sx + 0.5) / kGrid, py + (sy + 0.5) / kGrid, p);
          sum.r += p.r;
          sum.g += p.g;
          sum.b += p.b;
          sum.a += p.a;
        }
      }
      uint8_t* out = &image.rgba[(size_t(py) * width + px) * 4];
      const uint8_t alpha = ToByte(sum.a * 255 / (kGrid * kGrid));
      if (alpha == 0) continue;  // fully transparent pixels stay 0, 0, 0, 0
      out[0] = ToByte(sum.r / sum.a);
      out[1] = ToByte(sum.g / sum.a);
      out[2] = ToByte(sum.b / sum.a);
      out[3] = alpha;
    }
  }
  return image;
}

// ---------------------------------------------------------------- geometry

struct Point {
  double x, y;
};

double Distance(Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); }

// Distance from p to the segment a-b.
double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return Distance(p, {a.x + t * dx, a.y + t * dy});
}

// Signed distance to a capsule (a segment widened by radius): negative inside.
double Capsule(Point p, Point a, Point b, double radius) { return SegmentDistance(p, a, b) - radius; }

// Signed distance to a box [left, right] x [top, bottom] with rounded corners.
double RoundedBox(Point p, double left, double top, double right, double bottom, double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double qx = std::abs(p.x - cx) - ((right - left) / 2 - radius);
  const double qy = std::abs(p.y - cy) - ((bottom - top) / 2 - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Direction of p seen from the centre, in degrees clockwise from "right"
// (the y axis points down), 0 <= angle < 360.
double AngleDegrees(Point p, Point centre) {
  const double a = std::atan2(p.y - centre.y, p.x - centre.x) * 180 / std::numbers::pi;
  return a < 0 ? a + 360 : a;
}

bool InRing(Point p, Point centre, double inner, double outer) {
  const double d = Distance(p, centre);
  return d >= inner && d <= outer;
}

// ---------------------------------------------------------------- pictures

// The hand of the icons in their 32-unit square, back to front: palm (down to
// `palmBottom`), folded fingers, thumb, pointing finger. `part` paints one
// part from its signed distance, outlined over the parts before it.
template <typename PaintPart>
void PaintHand(Point p, double palmBottom, PaintPart& part) {
  part(RoundedBox(p, 9.6, 17.5, 27.4, palmBottom, 4.0));
  part(Capsule(p, {16.6, 17.2}, {16.6, 21.5}, 2.2));
  part(Capsule(p, {20.9, 18.0}, {20.9, 22.2}, 2.2));
  part(Capsule(p, {25.0, 19.4}, {25.0, 23.0}, 2.0));
  part(Capsule(p, {11.5, 26.0}, {6.2, 20.8}, 2.2));
  part(Capsule(p, {12.0, 13.0}, {12.0, 24.0}, 2.3));
}

// The icon: a white hand with a grey outline taps an orange dot; grey arcs
// spread from the dot; all on a near-white square.
void ProgramIconScene(double x, double y, Paint& paint) {
  const Point p{x, y};
  const Colour kBackground = Rgb(0xF4F4F4), kHand = Rgb(0xFFFFFF), kOutline = Rgb(0x646464),
               kArc = Rgb(0x9A9A9A), kDot = Rgb(0xFFA439);
  const Point dot{12.0, 9.3};

  paint.Over(true, kBackground);

  // Two arcs around the dot, open towards the hand below it.
  const double angle = AngleDegrees(p, dot);
  const bool upperSide = angle >= 165 || angle <= 15;
  paint.Over(upperSide && InRing(p, dot, 5.4, 6.6), kArc);
  paint.Over(upperSide && InRing(p, dot, 8.0, 9.2), kArc);
  paint.Over(Distance(p, dot) <= 3.8, kDot);

  // The hand, back to front: palm, folded fingers, thumb, pointing finger.
  // Each part is outlined where it lies over the parts before it.
  const double kLine = 1.1;
  auto part = [&](double d) {
    paint.Over(d <= kLine / 2, kOutline);
    paint.Over(d <= -kLine / 2, kHand);
  };
  PaintHand(p, 34.0, part);
}

// The icon for desktop menus at `size` pixels: the window icon's hand, dot and
// arcs on a rounded tile with a transparent surround, the motif shrunk a
// little to keep the arcs inside the tile. Below 32 pixels the hand's details
// blur into grey, so small sizes get a plainer drawing of their own.
const Colour kTile = Rgb(0xF4F4F4), kTileEdge = Rgb(0xA8A8A8), kIconHand = Rgb(0xFFFFFF),
             kIconOutline = Rgb(0x484848), kIconArc = Rgb(0x8A8A8A), kIconDot = Rgb(0xFF9A1F);

void PaintTile(Point p, double extent, double edge, Paint& paint) {
  const double tile = RoundedBox(p, 0.5, 0.5, extent - 0.5, extent - 0.5, extent * 5 / 32);
  paint.Over(tile <= 0, kTileEdge);
  paint.Over(tile <= -edge, kTile);
}

// In the window icon's 32-unit square, outline and arcs at least a pixel wide.
Scene LargeDesktopIconScene(int size) {
  const double unitsPerPixel = 32.0 / size;
  return [unitsPerPixel](double px, double py, Paint& paint) {
    const Point t{px * unitsPerPixel, py * unitsPerPixel};
    PaintTile(t, 32, std::max(0.6, 0.8 * unitsPerPixel), paint);

    const Point p{(t.x - 2.5) * 32 / 29, (t.y - 2.5) * 32 / 29};
    const Point dot{12.0, 9.3};
    const double line = std::max(1.2, 1.0 * unitsPerPixel);  // outlines and arcs alike
    const double angle = AngleDegrees(p, dot);
    const bool upperSide = angle >= 165 || angle <= 15;
    paint.Over(upperSide && InRing(p, dot, 6.0 - line / 2, 6.0 + line / 2), kIconArc);
    paint.Over(upperSide && InRing(p, dot, 9.0 - line / 2, 9.0 + line / 2), kIconArc);
    paint.Over(Distance(p, dot) <= 3.8, kIconDot);

    auto part = [&](double d) {
      paint.Over(d <= line / 2, kIconOutline);
      paint.Over(d <= -line / 2, kIconHand);
    };
    PaintHand(p, 31.0, part);
  };
}

// In a 16-unit square on whole pixels: a dot, one raised finger and a palm,
// each with a one-pixel outline.
Scene SmallDesktopIconScene(int size) {
  const double unitsPerPixel = 16.0 / size;
  return [unitsPerPixel](double px, double py, Paint& paint) {
    const Point p{px * unitsPerPixel, py * unitsPerPixel};
    PaintTile(p, 16, unitsPerPixel, paint);
    paint.Over(Distance(p, {7.0, 4.0}) <= 2.6, kIconDot);
    auto part = [&](double d) {
      paint.Over(d <= 1.0, kIconOutline);
      paint.Over(d <= 0, kIconHand);
    };
    part(RoundedBox(p, 6, 10, 14, 14, 1.0));
    part(Capsule(p, {7.0, 6.5}, {7.0, 11.0}, 1.0));
    // The folded fingers: two notches in the palm's top edge.
    paint.Over(p.y >= 10 && p.y < 11 && ((p.x >= 10 && p.x < 11) || (p.x >= 12 && p.x < 13)), kIconOutline);
  };
}

Scene DesktopIconScene(int size) {
  return size < 32 ? SmallDesktopIconScene(size) : LargeDesktopIconScene(size);
}

// The pointer: a light-grey cross with a dark-blue centre dot inside a dashed,
// half-transparent light-blue circle.
constexpr Point kCursorCentre{12.5, 12.5};  // the middle of pixel (12, 12)

void CrosshairCursorScene(double x, double y, Paint& paint) {
  const Point p{x, y};
  const double dx = std::abs(x - kCursorCentre.x), dy = std::abs(y - kCursorCentre.y);

  // Eight dashes of 27 degrees; the gaps lie on the cross's axes and diagonals.
  const double phase = std::fmod(AngleDegrees(p, kCursorCentre), 45.0);
  const bool onDash = phase >= 9 && phase <= 36;
  paint.Over(onDash && InRing(p, kCursorCentre, 6.3, 7.7), Rgb(0x5A96FF, 0.5));

  const bool cross = (dx <= 1.0 && dy <= 5.5) || (dy <= 1.0 && dx <= 5.5);
  paint.Over(cross, Rgb(0xAFAFAF));
  paint.Over(Distance(p, kCursorCentre) <= 1.7, Rgb(0x003381));
}

// The crosshair at rest: a grey ring touching the borders, a four-coloured
// cross and a grey centre square.
void CrosshairRestScene(double x, double y, Paint& paint) {
  const Point centre{15.5, 15.5};
  const double dx = x - centre.x, dy = y - centre.y;
  const Colour kGrey = Rgb(0x666666);

  paint.Over(InRing({x, y}, centre, 13.5, 15.5), kGrey);
  paint.Over(std::abs(dx) <= 1.5 && std::abs(dy) <= 1.5, kGrey);

  // An arm is 2 wide and runs from 2.5 to 11 out: a gap of 1 after the square,
  // 2.5 short of the ring.
  auto arm = [](double along, double across) { return along >= 2.5 && along <= 11.0 && std::abs(across) <= 1.0; };
  paint.Over(arm(-dy, dx), Rgb(0xF4CE0B));  // top
  paint.Over(arm(dx, dy), Rgb(0x00BA0D));   // right
  paint.Over(arm(dy, dx), Rgb(0xEC0707));   // bottom
  paint.Over(arm(-dx, dy), Rgb(0x1A81F3));  // left
}

// The crosshair while dragged: a four-coloured disc and two rings of arcs in
// paler tints, all cut into quarters by a transparent cross 1 pixel wide.
void CrosshairDragScene(double x, double y, Paint& paint) {
  const Point centre{15.5, 15.5};
  const double dx = x - centre.x, dy = y - centre.y;
  struct Quarter {
    Colour solid, pale;
  };
  const Quarter quarter = dy < 0 ? (dx < 0 ? Quarter{Rgb(0x1A81F3), Rgb(0xA4D8FF)}    // upper left
                                           : Quarter{Rgb(0xEC0707), Rgb(0xFB7D7D)})   // upper right
                                 : (dx < 0 ? Quarter{Rgb(0x00BA0D), Rgb(0x64FF64)}    // lower left
                                           : Quarter{Rgb(0xF4CE0B), Rgb(0xF9E685)});  // lower right

  paint.Over(Distance({x, y}, centre) <= 7.0, quarter.solid);
  paint.Over(InRing({x, y}, centre, 10.0, 12.0), quarter.pale);
  paint.Over(InRing({x, y}, centre, 13.5, 15.5), quarter.pale);
  paint.Clear(std::abs(dx) < 0.5 || std::abs(dy) < 0.5);  // column 15 and row 15
}

// ---------------------------------------------------------------- encoding

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// 8-bit RGBA, not interlaced, no ancillary chunks.
std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  for (int y = 0; y < image.height; ++y) rows.push_back(const_cast<png_bytep>(image.Pixel(0, y)));

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng could not start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not encode a picture");
  }
  png_set_write_fn(png, &out, WriteToVector, FlushNothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void PutU16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

struct Hotspot {
  int x, y;
};

// A Windows icon file (no hotspot) or cursor file of one image: the directory,
// then a 32-bit bitmap of doubled height holding the colour rows bottom-up and
// after them the 1-bit mask, set where the pixel is fully transparent. In a
// cursor's directory entry the planes and bit-count fields hold the hotspot.
std::vector<uint8_t> EncodeIconFile(const Image& image, const Hotspot* hotspot) {
  const uint32_t maskStride = (uint32_t(image.width) + 31) / 32 * 4;
  const uint32_t colourSize = uint32_t(image.width) * image.height * 4;
  const uint32_t maskSize = maskStride * image.height;
  constexpr uint32_t kHeaderSize = 40, kDirectorySize = 6 + 16;

  std::vector<uint8_t> out;
  PutU16(out, 0);
  PutU16(out, hotspot ? 2 : 1);  // 1 icon, 2 cursor
  PutU16(out, 1);                // one image
  out.push_back(uint8_t(image.width));
  out.push_back(uint8_t(image.height));
  out.push_back(0);  // no palette
  out.push_back(0);
  PutU16(out, hotspot ? hotspot->x : 1);
  PutU16(out, hotspot ? hotspot->y : 32);
  PutU32(out, kHeaderSize + colourSize + maskSize);
  PutU32(out, kDirectorySize);

  PutU32(out, kHeaderSize);
  PutU32(out, image.width);
  PutU32(out, image.height * 2);  // colour rows and mask rows
  PutU16(out, 1);
  PutU16(out, 32);
  PutU32(out, 0);  // uncompressed
  PutU32(out, colourSize + maskSize);
  for (int i = 0; i < 4; ++i) PutU32(out, 0);  // resolution, palette

  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* px = image.Pixel(x, y);
      out.insert(out.end(), {px[2], px[1], px[0], px[3]});
    }
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride);
    for (int x = 0; x < image.width; ++x) {
      if (image.Pixel(x, y)[3] == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    const Image icon = Render(32, 32, ProgramIconScene);
    const Image cursor = Render(32, 32, CrosshairCursorScene);
    const Hotspot hotspot{kCrosshairCursorHotspotX, kCrosshairCursorHotspotY};

    WriteFile(folder / "program_icon.png", EncodePng(icon));
    WriteFile(folder / "crosshair_cursor.png", EncodePng(cursor));
    WriteFile(folder / "crosshair_rest.png", EncodePng(Render(31, 31, CrosshairRestScene)));
    WriteFile(folder / "crosshair_drag.png", EncodePng(Render(31, 31, CrosshairDragScene)));
    WriteFile(folder / "program_icon.ico", EncodeIconFile(icon, nullptr));
    WriteFile(folder / "crosshair.cur", EncodeIconFile(cursor, &hotspot));
    std::filesystem::create_directories(folder / "desktop_icon");
    for (int size : {16, 32, 48, 64, 128, 256}) {
      const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
      WriteFile(folder / "desktop_icon" / name, EncodePng(Render(size, size, DesktopIconScene(size))));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
