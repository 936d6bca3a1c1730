#include "configuration/icons.hpp"

#include <algorithm>
#include <cmath>

namespace tressival::configuration {
namespace {

// Coverage of the mark at a point of the unit square: 0 outside, 1 for the square, 2 for the house.
int shape_at(double x, double y) {
  const double r = 0.2;
  const double cx = std::clamp(x, r, 1 - r), cy = std::clamp(y, r, 1 - r);
  if (x < 0 || y < 0 || x > 1 || y > 1 || std::hypot(x - cx, y - cy) > r) return 0;
  const bool roof = y >= 0.2 && y < 0.5 && std::abs(x - 0.5) < (y - 0.2) * 1.17;
  const bool walls = y >= 0.48 && y < 0.8 && std::abs(x - 0.5) < 0.25;
  const bool door = y >= 0.6 && y < 0.8 && std::abs(x - 0.5) < 0.07;
  return (roof || walls) && !door ? 2 : 1;
}

}  // namespace

Image program_icon(std::uint32_t size) {
  Image img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  constexpr int kSamples = 4;  // per axis, for smooth edges at small sizes
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          switch (shape_at(x, y)) {
            case 1:
              r += 37, g += 99, b += 235, a += 1;
              break;
            case 2:
              r += 255, g += 255, b += 255, a += 1;
              break;
            default:
              break;
          }
        }
      }
      const double n = kSamples * kSamples;
      std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      // Colours are averaged over the covered samples only, so edges fade in alpha, not towards black.
      p[0] = static_cast<std::uint8_t>(a > 0 ? r / a : 0);
      p[1] = static_cast<std::uint8_t>(a > 0 ? g / a : 0);
      p[2] = static_cast<std::uint8_t>(a > 0 ? b / a : 0);
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a / n));
    }
  }
  return img;
}

Image default_window_icon() {
  return program_icon(16);
}
Image tray_image() {
  return program_icon(512);
}

}  // namespace tressival::configuration
