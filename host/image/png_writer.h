// Writing an Image as a PNG file.
#pragma once

#include <string>

#include "platform_driver.h"

namespace host {

// Writes the image as an 8-bit RGB PNG to PATH as output_file.h describes:
// a regular file is replaced atomically (a failure never leaves a partial
// file, a stray temporary one, or a changed target), a device or FIFO is
// written directly, "-" is standard output. On
// failure returns false and, when error is given, one line naming the path
// and the reason ("cannot write PNG 'out/x.png': No such file or directory").
bool WritePng(const platform::Image& image, const std::string& path, std::string* error);

}  // namespace host
