// A file written piece by piece, so that a large input for a memory
// measurement is never whole in the memory of the process that makes it:
// a child's peak memory starts from its parent's size when it is made.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace glpanel::test {

class StreamFile {
 public:
  explicit StreamFile(const std::string& path) : out_(path, std::ios::binary) {}
  StreamFile& operator<<(const std::string& piece) {
    out_ << piece;
    return *this;
  }
  // The piece over and over, about `bytes` in all.
  StreamFile& Repeat(const std::string& piece, std::size_t bytes) {
    std::string block;
    while (block.size() < 4096) block += piece;
    for (std::size_t written = 0; written + block.size() <= bytes; written += block.size()) out_ << block;
    return *this;
  }

 private:
  std::ofstream out_;
};

}  // namespace glpanel::test
