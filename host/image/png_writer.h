// Writing an Image as a PNG file.
#pragma once

#include <string>

#include "platform_driver.h"

namespace platform {

// Writes the image as an 8-bit RGB PNG. The file is written beside the
// target under a temporary name and renamed into place, so a failure never
// leaves a partial file, a stray temporary one, or a changed target. On
// failure returns false and, when error is given, one line naming the path
// and the reason ("cannot write PNG 'out/x.png': No such file or directory").
bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace platform
