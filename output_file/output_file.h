// Writing a program's output to a path without ever replacing what stands
// there by something else, and without leaving anything behind on failure.
//
// What a path gets:
//   a regular file, or no file  replaced atomically: the bytes go to an unnamed
//                               temporary file in the same directory, which is
//                               linked into place only when complete; an existing
//                               file's mode (and owner, where permitted) is kept
//   a file the user may not     refused with the reason the shell would give
//   write                       ("Permission denied"), as a redirection refuses it
//   a symbolic link             followed (also when dangling): the file it names
//                               is written as above, the link stays
//   "-"                         standard output, written directly
//   a device, FIFO or socket    opened and written directly, never replaced; a
//                               FIFO without a reader: "PROGRAM: PATH: waiting for
//                               a reader to open it" on stderr, then Open waits
//   a directory                 refused ("Is a directory")
//
// Nothing is left beside the target when writing fails or the process is
// killed, by any signal: until the link, the temporary file has no name. Where
// the file system cannot make unnamed files, a hidden named one is used and
// removed on failure and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE
// (not on SIGKILL, which nothing can catch).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace output_file {

class OutputFile {
 public:
  // Opens PATH for writing. Returns null with *reason set (strerror-style,
  // without the path) when it cannot be written.
  static std::unique_ptr<OutputFile> Open(const std::string& path, std::string* reason);

  // Without Commit, a replacement is abandoned: the target stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all of the bytes. False on an error, with reason() set; later
  // writes and Commit then fail too.
  bool Write(const void* data, std::size_t size);

  // Makes the output complete: flushed to disk and linked into place for a
  // replacement, closed for a direct target. False with reason() set when
  // anything failed, in which case a replaced target is untouched.
  bool Commit();

  const std::string& reason() const { return reason_; }

 private:
  enum class Mode { Direct, Unnamed, Named };
  OutputFile() = default;
  bool Fail(int error);

  Mode mode_ = Mode::Direct;
  int fd_ = -1;
  bool ownsFd_ = true;         // false for standard output
  bool targetExisted_ = false;
  std::string directory_;      // replacements: the target's directory ("." when none)
  std::string target_;         // replacements: the final path, links resolved
  std::string temporary_;      // Mode::Named: the temporary file's path
  int slot_ = -1;              // Mode::Named: its entry in the signal clean-up table
  std::string reason_;
};

// Writes all of BYTES to PATH as above. False with *reason set on failure.
bool WriteFile(const std::string& path, std::string_view bytes, std::string* reason);

// True when both names exist and are the same file (device and inode),
// following symbolic links: another name or a hard link of a file is the file.
bool SameFile(const std::string& a, const std::string& b);

namespace testing {
// Makes Open use a named temporary file, as on file systems without unnamed
// ones, so that the fallback can be tested anywhere.
void ForceNamedTemporaries(bool force);
}  // namespace testing

}  // namespace output_file
