#include "png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct WriteState {
  int fd = -1;
  std::string reason;  // why encoding stopped
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  while (length > 0) {
    const ssize_t written = ::write(state->fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      state->reason = std::strerror(written < 0 ? errno : EIO);
      png_error(png, "write failed");
    }
    data += written;
    length -= static_cast<png_size_t>(written);
  }
}

void FlushNothing(png_structp) {}

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  // A failed write already said why, better than libpng can.
  if (state->reason.empty()) state->reason = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors with longjmp: nothing here that needs destroying is
// made or changed between setjmp and the calls that may jump.
bool Encode(const Image& image, WriteState* state) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // libpng's row type is not const, but writing only reads the rows.
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(image.rgb.data() + static_cast<std::size_t>(y) * stride);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
  if (!png) {
    state->reason = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    state->reason = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pictures of a GL scene and window backgrounds are mostly flat colour:
  // each row is much like the one above it, so the "up" filter leaves long
  // runs of zeros, which run-length matching compresses about as small as
  // the default settings do (within 25% on the program's window) in a
  // quarter of the time or less. Still a standard, lossless PNG.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A new hidden file beside the target, named so that concurrent writers
// (threads or processes) never share one. Returns its descriptor, or -1 with
// errno set.
int CreateTemporary(const std::string& path, std::string* temporary) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  bool shortName = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string unique =
        ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // A target whose name is near the length limit gets a shorter one.
    *temporary = directory + "." + (shortName ? "png" : base) + unique;
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno == ENAMETOOLONG && !shortName) {
      shortName = true;
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot write PNG '" + path + "': " + reason;
    return false;
  };
  if (path.empty()) return fail("no file name given");
  if (image.width <= 0 || image.height <= 0) return fail("the image is empty");
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return fail("the image's pixels do not fill its " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " size");
  }

  std::string temporary;
  WriteState state;
  state.fd = CreateTemporary(path, &temporary);
  if (state.fd < 0) return fail(std::strerror(errno));

  bool written = Encode(image, &state);
  // Flushed to disk before the rename, so that the name never points at a
  // file whose contents a crash could still lose.
  if (written && ::fsync(state.fd) != 0 && errno != EINVAL) {
    written = false;
    state.reason = std::strerror(errno);
  }
  if (::close(state.fd) != 0 && written) {
    written = false;
    state.reason = std::strerror(errno);
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    state.reason = std::strerror(errno);
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(state.reason);
  }
  return true;
}

}  // namespace platform
