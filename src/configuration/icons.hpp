#pragma once

#include <cstdint>
#include <vector>

namespace tressival::configuration {

// Raw pixels, four bytes per pixel: red, green, blue, alpha.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The program's mark (a white house on a blue rounded square) at the given size.
Image program_icon(std::uint32_t size);
// 16 x 16: the default window icon.
Image default_window_icon();
// 512 x 512: the tray image.
Image tray_image();

}  // namespace tressival::configuration
