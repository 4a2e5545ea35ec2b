#include "ObjSources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "ObjLoader.h"

namespace obj_loading {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

#ifdef _WIN32
// Binary mode: the C library would otherwise turn CR LF into LF, and the
// bytes read would no longer be the file's.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;

// Reads at an offset without using the descriptor's position, so that
// several threads can read one file; -1 with errno set on failure.
long long ReadAtOffset(int fd, char* destination, std::size_t size, std::uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD got = 0;
  if (ReadFile(handle, destination, wanted, &got, &where)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}
#else
// Non-blocking, so that opening a FIFO fails below instead of waiting for a writer.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Reads at an offset without using the descriptor's position, so that
// several threads can read one file; -1 with errno set on failure.
long long ReadAtOffset(int fd, char* destination, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, destination, size, static_cast<off_t>(offset));
}
#endif

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), kOpenFlags);
  if (fd_ < 0) throw MeshLoadError(path + ": cannot open: " + Reason(errno));
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail(errno);
  if (S_ISDIR(info.st_mode)) Fail("is a directory");
  if (!S_ISREG(info.st_mode)) Fail("is not a regular file");
  size_ = static_cast<std::size_t>(info.st_size);
#ifndef _WIN32
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

FileSource::~FileSource() { ::close(fd_); }

std::size_t FileSource::Read(char* destination, std::size_t size) {
  if (position_ >= size_) return 0;
  size = std::min(size, size_ - position_);
  for (;;) {
    const long long n = ReadAtOffset(fd_, destination, size, position_);
    if (n >= 0) {
      position_ += static_cast<std::size_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) Fail(errno);
  }
}

std::size_t FileSource::ReadAt(std::size_t offset, char* destination, std::size_t size) {
  if (offset >= size_) return 0;
  size = std::min(size, size_ - offset);
  std::size_t got = 0;
  while (got < size) {
    const long long n = ReadAtOffset(fd_, destination + got, size - got, offset + got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void FileSource::Fail(const std::string& why) {
  ::close(fd_);
  fd_ = -1;
  throw MeshLoadError(path_ + ": " + why);
}

void FileSource::Fail(int error) { Fail("cannot read: " + Reason(error)); }

}  // namespace obj_loading
