// Reading a PNG file back, for tests that check what was written.
#pragma once

#include <png.h>

#include <filesystem>

#include "platform_driver.h"

namespace integration {

inline bool ReadPng(const std::filesystem::path& file, platform::Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

}  // namespace integration
