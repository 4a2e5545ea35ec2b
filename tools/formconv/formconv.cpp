// glpanel-formconv: converts forms between the binary and the text encoding.
//
//   glpanel-formconv to-text IN OUT
//   glpanel-formconv to-binary IN OUT
//
// IN's encoding is recognised by its signature; "-" reads standard input or
// writes standard output. Conversion is purely of the encoding, so forms of
// any classes convert. On any error nothing is written and the exit code is 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "FormStream.h"

namespace {

constexpr const char* kUsage =
    "usage: glpanel-formconv to-text IN OUT | to-binary IN OUT   (- for standard input/output)";

struct Failure {
  std::string message;
};

std::vector<std::uint8_t> ReadInput(const std::string& path) {
  if (path == "-") {
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": " + std::strerror(errno)};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{path + ": " + std::strerror(errno)};
  return bytes;
}

// Writes beside the target and renames it into place, so a failure leaves
// no partial file and an existing file untouched.
void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw Failure{"standard output: write failed"};
    return;
  }
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure{path + ": " + std::strerror(errno)};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      const int error = errno;
      std::remove(temporary.c_str());
      throw Failure{path + ": " + std::strerror(error)};
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    throw Failure{path + ": " + std::strerror(error)};
  }
}

int Convert(const std::string& command, const std::string& in, const std::string& out) {
  const std::vector<std::uint8_t> input = ReadInput(in);
  vcl::TStreamObject form;
  try {
    form = vcl::ReadForm(input);
  } catch (const vcl::EFormStreamError& error) {
    throw Failure{(in == "-" ? std::string("standard input") : in) + ": " + error.Message()};
  }
  if (command == "to-text") {
    WriteOutput(out, vcl::PrintTextForm(form));
  } else {
    const std::vector<std::uint8_t> bytes = vcl::WriteBinaryForm(form);
    WriteOutput(out, std::string(bytes.begin(), bytes.end()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && (args[0] == "to-text" || args[0] == "to-binary"))
      return Convert(args[0], args[1], args[2]);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsage << "\n";
      return 0;
    }
    std::cerr << kUsage << "\n";
    return 2;
  } catch (const Failure& failure) {
    std::cerr << "glpanel-formconv: " << failure.message << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "glpanel-formconv: " << error.what() << "\n";
    return 1;
  }
}
