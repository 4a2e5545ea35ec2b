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
// Conversion is purely of the encoding, so forms of any classes convert. On
// any error nothing is written and the exit code is 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "FormReader.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"

namespace {

constexpr const char* kUsage =
    "usage: glpanel-formconv to-text IN OUT | to-binary IN OUT | check IN | palette | properties CLASS";

struct Failure {
  std::string message;
};

std::string InputName(const std::string& in) { return in == "-" ? "standard input" : in; }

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
    throw Failure{InputName(in) + ": " + error.Message()};
  }
  if (command == "to-text") {
    WriteOutput(out, vcl::PrintTextForm(form));
  } else {
    const std::vector<std::uint8_t> bytes = vcl::WriteBinaryForm(form);
    WriteOutput(out, std::string(bytes.begin(), bytes.end()));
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    RegisterKnownClasses();
    if (args.size() == 3 && (args[0] == "to-text" || args[0] == "to-binary"))
      return Convert(args[0], args[1], args[2]);
    if (args.size() == 2 && args[0] == "check") return Check(args[1]);
    if (args.size() == 1 && args[0] == "palette") return Palette();
    if (args.size() == 2 && args[0] == "properties") return Properties(args[1]);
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
