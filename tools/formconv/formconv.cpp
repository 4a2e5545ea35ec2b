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
// and, for the build (glpanel_add_form), from a text form file:
//
//   glpanel-formconv embed IN NAME OUT.cpp   a C++ source that builds the binary
//                                            stream into a program as the
//                                            resource named after the form's
//                                            class, with the file name NAME and
//                                            the line each object and property
//                                            came from, for load errors
//   glpanel-formconv names IN CLASSFILE OUT.cpp
//                                            a C++ source that names each handler
//                                            and component field IN binds as a
//                                            member of the form class (defined
//                                            in CLASSFILE), so that the compiler
//                                            rejects a misnamed one at IN's line
//
// Conversion is purely of the encoding, so forms of any classes convert. IN is
// a regular file of at most 16 MiB, or "-"; IN and OUT may be the same file
// (the input is read whole first). OUT is written as output_file.h describes.
// On any error nothing is written and the exit code is 1.
#include <algorithm>
#include <cctype>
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
#include "Resources.h"
#include "TypInfo.h"
#include "message_text.h"
#include "output_file.h"

namespace {

constexpr const char* kUsage =
    "usage: glpanel-formconv to-text IN OUT | to-binary IN OUT | check IN | palette | properties CLASS"
    " | embed IN NAME OUT.cpp | names IN CLASSFILE OUT.cpp";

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

// ---------------------------------------------------------------------------
// Sources for the build

// A C++ string literal holding the bytes as they are.
std::string CppString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F || c == '?') {  // '?': no trigraphs
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The resource a form's binary stream is built in as: its class, upper-cased.
std::string ResourceName(const std::string& className) {
  std::string name = className;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A text form file, read for the build: the tree with its lines.
vcl::TStreamObject ReadTextForm(const std::string& in) {
  const std::vector<std::uint8_t> input = ReadInput(in);
  if (vcl::IsBinaryFormStream(input)) throw Failure{InputName(in) + ": a binary form stream; the build takes text forms"};
  try {
    return vcl::ReadForm(input);
  } catch (const vcl::EFormStreamError& error) {
    throw Failure{InputName(in) + ": " + error.Message()};
  }
}

int Embed(const std::string& in, const std::string& name, const std::string& out) {
  const vcl::TStreamObject form = ReadTextForm(in);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = vcl::WriteBinaryForm(form);
  } catch (const vcl::EFormStreamError& error) {
    throw Failure{InputName(in) + ": " + error.Message()};
  }
  const std::vector<vcl::TFormSourceLine> lines = vcl::BinarySourceLines(form);

  std::string source = "// Generated by glpanel-formconv from " + PrintableText(name) +
                       "; do not edit.\n#include <iterator>\n\n#include <glpanel/Resources.h>\n\nnamespace {\n"
                       "const unsigned char kData[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    source += i % 16 == 0 ? "\n  " : " ";
    source += std::to_string(bytes[i]) + ",";
  }
  source += "\n};\n// Stream offset, form file line: each object and property.\nconst vcl::TFormSourceLine kLines[] = {";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    source += i % 8 == 0 ? "\n  " : " ";
    source += "{" + std::to_string(lines[i].Offset) + ", " + std::to_string(lines[i].Line) + "},";
  }
  source += "\n};\nconst vcl::TResourceRegistration kRegistration(" + CppString(ResourceName(form.ClassName)) +
            ", kData, sizeof kData, " + CppString(name) + ", kLines, std::size(kLines));\n}  // namespace\n";
  WriteOutput(out, source);
  return 0;
}

// A name a form holds, usable as a C++ member name (the text encoding
// allows no other, but a form's names are checked here all the same).
bool IsIdentifier(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The published surface the tool knows for an object of the form: the
// library's classes and the component's; the root as a form.
const vcl::TClassInfo* KnownClass(const vcl::TStreamObject& object, bool root) {
  if (root) return &vcl::TForm::StaticClassInfo();
  return vcl::FindClass(object.ClassName);
}

class NamesWriter {
 public:
  explicit NamesWriter(std::string file) : file_(std::move(file)) {}
  std::string body;

  void Object(const vcl::TStreamObject& object, bool root) {
    if (!root && IsIdentifier(object.Name)) {
      // A component needs no field; one the class declares must be able to hold it.
      At(object.Position);
      body += "    if constexpr (requires { &F::" + object.Name + "; }) static_assert(::vcl::IsComponentField<decltype(&F::" +
              object.Name + ")>, \"the field " + object.Name +
              " of the form class must be a pointer to a component\");\n";
    }
    const vcl::TClassInfo* info = KnownClass(object, root);
    for (const vcl::TStreamProperty& property : object.Properties) {
      if (property.Value.Type() != vcl::TValueType::Ident) continue;
      const vcl::TPropInfo* event = info ? info->FindProperty(property.Name) : nullptr;
      if (!event || (event->Kind != vcl::TPropKind::Event && event->Kind != vcl::TPropKind::OtherEvent)) continue;
      const std::string method(property.Value.Text());
      if (!IsIdentifier(method)) continue;
      At(property.Position);
      body += "    static_assert(std::is_same_v<::vcl::HandlerEvent<decltype(&F::" + method + ")>, " +
              vcl::TypeSpelling(*event->EventType) + ">, " +
              CppString("the handler " + method + " of " + property.Name + " must be a method taking " +
                        vcl::EventTypeDescription(*event->EventType)) +
              ");\n";
    }
    for (const auto& child : object.Children) Object(child, false);
  }

 private:
  void At(const vcl::TStreamPosition& position) {
    body += "#line " + std::to_string(position.Value) + " " + CppString(file_) + "\n";
  }
  std::string file_;
};

int Names(const std::string& in, const std::string& classFile, const std::string& out) {
  const vcl::TStreamObject form = ReadTextForm(in);
  if (!IsIdentifier(form.ClassName)) throw Failure{InputName(in) + ": the form's class name is no C++ name"};
  NamesWriter writer(in);
  writer.Object(form, true);
  const std::string source =
      "// Generated by glpanel-formconv from " + PrintableText(in) +
      "; do not edit.\n// It is compiled, never linked: the compiler checks each handler and\n"
      "// component field the form names against the form class.\n"
      "#include <type_traits>\n\n#include " + CppString(classFile) + "\n#include <glpanel/FormNames.h>\n\n"
      "template <>\nstruct vcl::TFormNames<" + form.ClassName + "> {\n  template <class F>\n  static void Check() {\n" +
      writer.body + "  }\n};\n\n#line 1 " + CppString(out) + "\n"
      "[[maybe_unused]] static void CheckFormNames() { vcl::TFormNames<" + form.ClassName + ">::Check<" +
      form.ClassName + ">(); }\n";
  WriteOutput(out, source);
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
  // The build's own commands: a form embedded with its lines, and its names checked.
  std::string name, classFile;
  CLI::App* embed = app.add_subcommand("embed");
  embed->add_option("IN", in)->required();
  embed->add_option("NAME", name)->required();
  embed->add_option("OUT", out)->required();
  CLI::App* names = app.add_subcommand("names");
  names->add_option("IN", in)->required();
  names->add_option("CLASSFILE", classFile)->required();
  names->add_option("OUT", out)->required();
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
    if (command == "embed") return Embed(in, name, out);
    if (command == "names") return Names(in, classFile, out);
    return Printed(Properties(className));
  } catch (const Failure& failure) {
    PrintMessageLine("glpanel-formconv", failure.message);
    return 1;
  } catch (const std::exception& error) {
    PrintMessageLine("glpanel-formconv", error.what());
    return 1;
  }
}
