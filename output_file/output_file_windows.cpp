// Windows: output_file.h's promises with what Windows offers. A regular file
// (or none) is replaced by a complete temporary file beside it, renamed over
// the target with MoveFileEx (Windows has no unnamed files); "-" is standard
// output, in binary mode. The temporary file is deleted when writing fails or
// Commit never runs; a process killed outright can leave it behind. A file
// the user could not open for writing (read-only, or one its ACL does not let
// the user write) is refused, as on Linux, though the folder would allow the
// rename.
#include "output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace output_file {

namespace {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                              message.back() == ' '))
    message.pop_back();
  return message;
}

// True when the existing file at PATH may not be written by this user:
// marked read-only, or opening it for writing is denied. Other failures (a
// file open elsewhere without sharing) are left for the rename to report.
bool MayNotWrite(const std::string& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) return true;
  const HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string* reason) {
  std::unique_ptr<OutputFile> out(new OutputFile());
  if (path == "-") {
    _setmode(_fileno(stdout), _O_BINARY);
    out->fd_ = _fileno(stdout);
    out->ownsFd_ = false;
    return out;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *reason = std::strerror(EISDIR);
    return nullptr;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && MayNotWrite(path, attributes)) {
    *reason = std::strerror(EACCES);
    return nullptr;
  }
  out->mode_ = Mode::Named;
  out->target_ = path;
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of("\\/");
  out->directory_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  out->temporary_ = out->directory_ + ".output.tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(counter++);
  out->fd_ = _open(out->temporary_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (out->fd_ < 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  return out;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && ownsFd_) _close(fd_);
  if (mode_ == Mode::Named && !temporary_.empty()) DeleteFileA(temporary_.c_str());
}

bool OutputFile::Fail(int error) {
  if (reason_.empty()) reason_ = std::strerror(error);
  return false;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!reason_.empty()) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30));
    const int written = _write(fd_, bytes, chunk);
    if (written <= 0) return Fail(written < 0 ? errno : EIO);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Commit() {
  if (!reason_.empty()) return false;
  if (!ownsFd_) {
    if (std::fflush(stdout) != 0) return Fail(errno);
    return true;
  }
  if (_commit(fd_) != 0) return Fail(errno);
  const int closed = _close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(errno);
  if (mode_ != Mode::Named) return true;
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    reason_ = SystemMessage(GetLastError());
    return false;
  }
  temporary_.clear();
  return true;
}

bool WriteFile(const std::string& path, std::string_view bytes, std::string* reason) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, reason);
  if (!out) return false;
  if (!out->Write(bytes.data(), bytes.size()) || !out->Commit()) {
    *reason = out->reason();
    return false;
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, info) != FALSE;
    CloseHandle(handle);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return identify(a, &first) && identify(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

namespace testing {
void ForceNamedTemporaries(bool) {}
}  // namespace testing

}  // namespace output_file
