// Where the OBJ loader's bytes come from: text in memory, a file, or a
// stretch of either. Every source can also be read at an offset without
// moving where Read reads next, so that several threads can read their own
// pieces of one file at once. Internal to the loader; not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace obj_loading {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into destination; 0 only at the end.
  virtual std::size_t Read(char* destination, std::size_t size) = 0;
  // Up to size bytes from offset on, without moving where Read reads next;
  // fewer only at the end.
  virtual std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) = 0;
  // How many bytes there are: reading ends there.
  virtual std::size_t ExpectedSize() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  std::size_t Read(char* destination, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - offset_);
    std::memcpy(destination, text_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override {
    if (offset >= text_.size()) return 0;
    const std::size_t n = std::min(size, text_.size() - offset);
    std::memcpy(destination, text_.data() + offset, n);
    return n;
  }
  std::size_t ExpectedSize() const override { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
};


// A regular file, read up to the size it had when it was opened. Opening
// something else (a folder, a FIFO, a device) fails with a MeshLoadError.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Reads at a position of its own: reads at an offset may move the
  // descriptor's (they do on Windows). Reads end at the size the file had
  // when it was opened: a file that another program appends to while it is
  // read would otherwise be read for as long as the other program writes.
  std::size_t Read(char* destination, std::size_t size) override;
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override;
  std::size_t ExpectedSize() const override { return size_; }

 private:
  [[noreturn]] void Fail(const std::string& why);
  [[noreturn]] void Fail(int error);

  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

// A stretch of another source, read with ReadAt so that several threads can
// read their own stretches of one file at once.
class RangeSource final : public ByteSource {
 public:
  RangeSource(ByteSource& source, std::size_t begin, std::size_t end) : source_(source), begin_(begin), end_(end) {}
  std::size_t Read(char* destination, std::size_t size) override {
    const std::size_t got = ReadAt(offset_, destination, size);
    offset_ += got;
    return got;
  }
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override {
    if (begin_ + offset >= end_) return 0;
    return source_.ReadAt(begin_ + offset, destination, std::min(size, end_ - begin_ - offset));
  }
  std::size_t ExpectedSize() const override { return end_ - begin_; }

 private:
  ByteSource& source_;
  std::size_t begin_, end_;
  std::size_t offset_ = 0;
};

}  // namespace obj_loading
