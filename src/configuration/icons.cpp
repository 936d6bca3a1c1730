#include "configuration/icons.hpp"

#include <algorithm>
#include <cmath>

namespace tressival::configuration {
namespace {

constexpr double kCornerRadius = 0.2;

// One sample's place along an axis, with the mark's tests that depend on that axis alone: the samples sit
// at the same places along both axes, so these are worked out once per place and not once per sample
// (the 512-pixel tray image has four million samples and is made before the first window).
struct Coordinate {
  bool inside = false;       // within the unit square
  double corner_offset = 0;  // past the straight edge, towards a rounded corner; 0 between the corners
  // As a row (the y axis): the roof's, the walls' and the door's bands, and the roof's half width here.
  bool roof_band = false, wall_band = false, door_band = false;
  double roof_half_width = 0;
  // As a column (the x axis): within the walls' and the door's width.
  bool within_walls = false, within_door = false;
  double from_middle = 0;
};

Coordinate coordinate(double at) {
  const double from_middle = std::abs(at - 0.5);
  return {.inside = at >= 0 && at <= 1,
          .corner_offset = at - std::clamp(at, kCornerRadius, 1 - kCornerRadius),
          .roof_band = at >= 0.2 && at < 0.5,
          .wall_band = at >= 0.48 && at < 0.8,
          .door_band = at >= 0.6 && at < 0.8,
          .roof_half_width = (at - 0.2) * 1.17,
          .within_walls = from_middle < 0.25,
          .within_door = from_middle < 0.07,
          .from_middle = from_middle};
}

// Coverage of the mark at a point of the unit square: 0 outside, 1 for the square, 2 for the house.
int shape_at(const Coordinate& x, const Coordinate& y) {
  if (!x.inside || !y.inside) return 0;
  // Off the corners one offset is zero and the distance is the other's size, never past the radius.
  if (x.corner_offset != 0 && y.corner_offset != 0 &&
      std::hypot(x.corner_offset, y.corner_offset) > kCornerRadius)
    return 0;
  const bool roof = y.roof_band && x.from_middle < y.roof_half_width;
  const bool walls = y.wall_band && x.within_walls;
  const bool door = y.door_band && x.within_door;
  return (roof || walls) && !door ? 2 : 1;
}

}  // namespace

Image program_icon(std::uint32_t size) {
  Image img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  constexpr int kSamples = 4;  // per axis, for smooth edges at small sizes
  std::vector<Coordinate> at(static_cast<std::size_t>(size) * kSamples);
  for (std::uint32_t p = 0; p < size; ++p)
    for (int s = 0; s < kSamples; ++s) at[p * kSamples + s] = coordinate((p + (s + 0.5) / kSamples) / size);
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      int square = 0, house = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int shape = shape_at(at[px * kSamples + sx], at[py * kSamples + sy]);
          square += shape == 1;
          house += shape == 2;
        }
      }
      const double r = 37.0 * square + 255.0 * house, g = 99.0 * square + 255.0 * house,
                   b = 235.0 * square + 255.0 * house, a = square + house;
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
