// glpanel-formconv: a tool for people who keep forms with TGLPanel in them.
//
//   glpanel-formconv to-text IN OUT     convert between the encodings: IN's is
//   glpanel-formconv to-binary IN OUT   recognised by its signature; "-" reads
//                                       standard input or writes standard output
//   glpanel-formconv check IN           load IN against the known classes (the
//                                       class library's and TGLPanel)
//   glpanel-formconv palette            the designer's pages and their classes
//   glpanel-formconv properties CLASS   a class's published surface
//
// Conversion is purely of the encoding, so forms of any classes convert. IN is
// a regular file of at most 16 MiB, or "-"; IN and OUT may be the same file
// (the input is read whole first). OUT is written as output_file.h describes.
// On any error nothing is written and the exit code is 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include "FormReader.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"
#include "message_text.h"
#include "output_file.h"

namespace {

constexpr const char* kUsage =
    "usage: glpanel-formconv to-text IN OUT | to-binary IN OUT | check IN | palette | properties CLASS";

struct Failure {
  std::string message;
};

std::string InputName(const std::string& in) { return in == "-" ? "standard input" : in; }

// Form streams are small (a form of 32,000 components takes 1.5 MB); a
// larger input is not one, and reading it would only use up memory.
constexpr std::size_t kMaxFormStreamBytes = std::size_t{16} << 20;
const std::string kLimitText = "16 MiB";

// Reads the rest of FD, refusing more than the limit.
std::vector<std::uint8_t> ReadAll(int fd, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure{name + ": " + std::strerror(errno)};
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFormStreamBytes)
      throw Failure{name + ": larger than " + kLimitText + ", the limit for a form stream"};
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

#ifdef _WIN32
// Binary: the C library would otherwise turn CR LF into LF.
constexpr int kInputFlags = O_RDONLY | O_BINARY;
#else
// Non-blocking, so that opening a FIFO is refused below instead of waiting for a writer.
constexpr int kInputFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#endif

// A regular file, or standard input for "-" (read to its end: the user chose
// it). Anything else (a device that never ends, a FIFO with no writer) is
// refused before it is read.
std::vector<std::uint8_t> ReadInput(const std::string& path) {
  if (path == "-") return ReadAll(STDIN_FILENO, InputName(path));
  const int fd = ::open(path.c_str(), kInputFlags);
  if (fd < 0) throw Failure{path + ": " + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) throw Failure{path + ": " + std::strerror(errno)};
  if (S_ISDIR(info.st_mode)) throw Failure{path + ": is a directory"};
  if (!S_ISREG(info.st_mode)) throw Failure{path + ": is not a regular file"};
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFormStreamBytes)
    throw Failure{path + ": larger than " + kLimitText + ", the limit for a form stream"};
#ifndef _WIN32
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
  return ReadAll(fd, path);
}

// See output_file.h: regular files are replaced atomically, devices, FIFOs
// and standard output ("-") written directly; a failure names the output.
void WriteOutput(const std::string& path, std::string_view bytes) {
  std::string reason;
  if (!output_file::WriteFile(path, bytes, &reason))
    throw Failure{(path == "-" ? "standard output" : path) + ": " + reason};
}

// For commands that print: output that could not be written is a failure.
int Printed(int result) {
  std::cout.flush();
  if (!std::cout) throw Failure{std::string("standard output: ") + std::strerror(errno ? errno : EIO)};
  return result;
}

// The input, the tree and the output are each held once, the input only
// until the tree is read: a conversion costs a small constant times its input.
int Convert(const std::string& command, const std::string& in, const std::string& out) {
  vcl::TStreamObject form;
  {
    const std::vector<std::uint8_t> input = ReadInput(in);
    try {
      form = vcl::ReadForm(input);
    } catch (const vcl::EFormStreamError& error) {
      throw Failure{InputName(in) + ": " + error.Message()};
    }
  }
  if (command == "to-text") {
    const std::string text = vcl::PrintTextForm(form);
    form = {};
    WriteOutput(out, text);
  } else {
    const std::vector<std::uint8_t> bytes = vcl::WriteBinaryForm(form);
    form = {};
    WriteOutput(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return 0;
}

// The classes a form may name: the library's and the component's. A form's
// own class belongs to its program, which the tool does not have.
void RegisterKnownClasses() {
  vcl::RegisterClass(vcl::TForm::StaticClassInfo());
  Register();
}

int Check(const std::string& in) {
  const std::vector<std::uint8_t> input = ReadInput(in);
  try {
    const vcl::TStreamObject form = vcl::ReadForm(input);
    // A root class the tool does not know is checked as a plain form whose
    // events name methods of that class, which cannot be looked up here.
    const vcl::TClassInfo* rootClass = vcl::FindClass(form.ClassName);
    auto methods = vcl::TMethodBinding::Bind;
    if (!rootClass || !rootClass->Create || !rootClass->InheritsFrom(vcl::TForm::StaticClassInfo())) {
      rootClass = &vcl::TForm::StaticClassInfo();
      methods = vcl::TMethodBinding::NamesOnly;
    }
    std::unique_ptr<vcl::TComponent> root(rootClass->Create(nullptr));
    root->SetDesigning(true);  // a designer's view: no windows, no OpenGL
    vcl::LoadForm(*root, form, methods);
  } catch (const vcl::Exception& error) {
    throw Failure{InputName(in) + ": " + error.Message()};
  }
  return 0;
}

int Palette() {
  for (const vcl::TPalettePage& page : vcl::ComponentPalette()) {
    std::string line = page.Name + ":";
    for (std::size_t i = 0; i < page.Classes.size(); ++i) line += (i ? ", " : " ") + page.Classes[i]->Name;
    std::cout << line << "\n";
  }
  return 0;
}

std::string ValueText(const vcl::TValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(const vcl::TIdent& i) const { return i.Name; }
    std::string operator()(const vcl::TSetValue& s) const {
      std::string text = "[";
      for (std::size_t i = 0; i < s.size(); ++i) text += (i ? ", " : "") + s[i];
      return text + "]";
    }
    std::string operator()(double d) const { return std::to_string(d); }
  };
  return std::visit(Visitor{}, value);
}

int Properties(const std::string& className) {
  const vcl::TClassInfo* info = vcl::FindClass(className);
  if (!info) throw Failure{"no class " + className + " is registered"};
  for (const vcl::TPropInfo& p : info->Properties) {
    std::string storage = p.Default ? "default " + ValueText(*p.Default) : "";
    if (!p.StorageRule.empty()) storage += (storage.empty() ? "" : "; ") + p.StorageRule;
    if (storage.empty() && (p.Kind == vcl::TPropKind::Event || p.Kind == vcl::TPropKind::OtherEvent))
      storage = "written as the bound method's name";
    if (storage.empty() && p.Kind == vcl::TPropKind::Class) storage = "written as its own properties";
    char line[256];
    std::snprintf(line, sizeof line, "%2d  %-20s %-19s %-9s ", p.Index, p.Name.c_str(), p.KindName.c_str(),
                  p.DeclaredBy.c_str());
    std::cout << line << storage << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Forms are bytes: on Windows standard input would otherwise turn CR LF
  // into LF (standard output is set to binary where it is written).
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  // The command and its operands; a mistake gets the usage line and 2. A
  // file named "-" is standard input or output.
  CLI::App app("", "glpanel-formconv");
  app.set_help_flag("-h,--help");
  app.require_subcommand(1, 1);
  std::string in, out, className;
  for (const char* command : {"to-text", "to-binary"}) {
    CLI::App* convert = app.add_subcommand(command);
    convert->add_option("IN", in)->required();
    convert->add_option("OUT", out)->required();
  }
  app.add_subcommand("check")->add_option("IN", in)->required();
  app.add_subcommand("palette");
  app.add_subcommand("properties")->add_option("CLASS", className)->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << kUsage << "\n";
    return 0;
  } catch (const CLI::ParseError&) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  const std::string command = app.get_subcommands().front()->get_name();
  try {
    RegisterKnownClasses();
    if (command == "to-text" || command == "to-binary") return Convert(command, in, out);
    if (command == "check") return Check(in);
    if (command == "palette") return Printed(Palette());
    return Printed(Properties(className));
  } catch (const Failure& failure) {
    PrintMessageLine("glpanel-formconv", failure.message);
    return 1;
  } catch (const std::exception& error) {
    PrintMessageLine("glpanel-formconv", error.what());
    return 1;
  }
}
