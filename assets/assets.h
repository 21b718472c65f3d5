// The program's pictures, built in as encoded PNG bytes (8-bit RGBA, not
// interlaced, no text chunks). The PNG files beside this header are made by
// generator/make_assets.cpp; the build turns each into a byte array.
#pragma once

#include <cstdint>
#include <span>

// 32 x 32, fully opaque: the window's large and small icon.
std::span<const uint8_t> ProgramIcon();
// 32 x 32 with alpha: the pointer over the crosshair picture box. The cross
// is centred on pixel (12, 12); the hotspot is the top-left pixel.
std::span<const uint8_t> CrosshairCursor();
// 31 x 31 with alpha: the crosshair at rest.
std::span<const uint8_t> CrosshairRestImage();
// 31 x 31 with alpha: the crosshair while it is being dragged.
std::span<const uint8_t> CrosshairDragImage();

inline constexpr int kCrosshairCursorHotspotX = 0, kCrosshairCursorHotspotY = 0;
