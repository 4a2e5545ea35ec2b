// glpanel-formconv as its users run it: conversions both ways, checks, the
// palette and a class's surface, and malformed input that is refused with a
// message and leaves nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "ordinary_user.h"
#include "stream_file.h"

namespace {

namespace fs = std::filesystem;
using glpanel::test::StreamFile;
using ::testing::HasSubstr;

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

class FormConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("formconv-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs the tool with these arguments (already quoted where needed).
  ToolRun Tool(const std::string& arguments, const std::string& stdinFile = "") const {
    const std::string command = std::string("'") + GLPANEL_FORMCONV + "' " + arguments + " >'" + Path("out.txt") +
                                "' 2>'" + Path("err.txt") + "'" + (stdinFile.empty() ? "" : " <'" + Path(stdinFile) + "'");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read("out.txt"), Read("err.txt")};
  }

  // Runs a shell command line whose standard output the caller redirects.
  ToolRun Shell(const std::string& redirectedCommand) const {
    const int status = std::system((redirectedCommand + " 2>'" + Path("err.txt") + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", Read("err.txt")};
  }
  std::string Quoted(const std::string& name) const { return "'" + Path(name) + "'"; }
  std::string ToolPath() const { return std::string("'") + GLPANEL_FORMCONV + "'"; }

  fs::path dir_;
};

const std::string kForm =
    "object Form1: TForm1\n"
    "  Left = 192\n"
    "  Caption = 'It''s a '#13#10'form'\n"
    "  Font.Style = [fsBold]\n"
    "  object GLPanel1: TGLPanel\n"
    "    Left = 48\n"
    "    OnRender = GLPanel1Render\n"
    "    glDepthBits = 16\n"
    "  end\n"
    "end\n";

TEST_F(FormConvTest, ConvertsBothWaysAndBackToTheSameBytes) {
  Write("form.txt", kForm);
  ASSERT_EQ(Tool("to-binary '" + Path("form.txt") + "' '" + Path("form.bin") + "'").exitCode, 0);
  EXPECT_EQ(Read("form.bin").substr(0, 4), "TPF0");
  ASSERT_EQ(Tool("to-text '" + Path("form.bin") + "' '" + Path("again.txt") + "'").exitCode, 0);
  EXPECT_EQ(Read("again.txt"), kForm);
  ASSERT_EQ(Tool("to-binary '" + Path("again.txt") + "' '" + Path("again.bin") + "'").exitCode, 0);
  EXPECT_EQ(Read("again.bin"), Read("form.bin"));
  // Standard input and output, and a binary input to to-binary: the encoding is recognised.
  const ToolRun piped = Tool("to-text - -", "form.bin");
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.out, kForm);
  ASSERT_EQ(Tool("to-binary '" + Path("form.bin") + "' '" + Path("same.bin") + "'").exitCode, 0);
  EXPECT_EQ(Read("same.bin"), Read("form.bin"));
}

TEST_F(FormConvTest, MalformedInputIsRefusedAndNothingIsWritten) {
  const std::string good = "TPF0\x06TForm1\x05" "Form1\x01" "A\x02\x07" + std::string(2, '\0');
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {good.substr(0, 12), "byte offset 11: an object name runs past the end of the stream"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x63" + std::string(2, '\0'), "byte offset 19: unknown value type 99"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x06\x30" "ab", "byte offset 19: a string runs past the end of the stream"},
      {good + "x", "byte offset 23: 1 bytes after the root object"},
      {"object Form1: TForm1\n  Left = 'x\nend\n", "line 2: unterminated string"},
      {"PK\x03\x04zipped", "line 1: expected object, inherited or inline, found PK"},
  };
  for (const auto& c : cases) {
    Write("bad", c.input);
    Write("target", "kept");
    for (const char* command : {"to-text", "to-binary"}) {
      const ToolRun run = Tool(std::string(command) + " '" + Path("bad") + "' '" + Path("target") + "'");
      EXPECT_EQ(run.exitCode, 1) << c.message;
      EXPECT_EQ(run.err, "glpanel-formconv: " + Path("bad") + ": " + c.message + "\n");
      EXPECT_EQ(Read("target"), "kept") << "the target is left as it was";
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4)
      << "no temporary files are left behind";
}

TEST_F(FormConvTest, CheckLoadsFormsAgainstTheKnownClasses) {
  Write("good.txt", kForm);
  const ToolRun good = Tool("check '" + Path("good.txt") + "'");
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out + good.err, "");

  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"  object P: TNoSuchClass\n  end\n",
       "line 2: P: class TNoSuchClass not found; make it known with "
       "vcl::RegisterClass(TNoSuchClass::StaticClassInfo()) before the form loads"},
      {"  object GLPanel1: TGLPanel\n    glStereo = 1\n  end\n", "line 3: GLPanel1.glStereo: expected True or False, got an integer"},
      {"  object GLPanel1: TGLPanel\n    Color = clRed\n  end\n", "line 3: GLPanel1.Color: no such property"},
      // The tool does not have TForm1: an event is checked to name a method, not bound.
      {"  object GLPanel1: TGLPanel\n    OnRender = 5\n  end\n", "line 3: GLPanel1.OnRender: expected the name of a method, not an integer"},
  };
  for (const auto& c : cases) {
    Write("bad.txt", "object Form1: TForm1\n" + c.body + "end\n");
    const ToolRun run = Tool("check '" + Path("bad.txt") + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "glpanel-formconv: " + Path("bad.txt") + ": " + c.message + "\n");
  }
  // A root class it does not know is checked as a form.
  Write("other.txt", "object MyForm: TMyForm\n  Caption = 'x'\n  object GLPanel1: TGLPanel\n  end\nend\n");
  EXPECT_EQ(Tool("check '" + Path("other.txt") + "'").exitCode, 0);
}

// The build's commands: a form file becomes a source holding the stream, the
// file's name (quoted as C++) and each object's and property's line, and a
// source naming its handlers and fields under the form file's lines. They
// take text forms only, and a bad one writes nothing.
TEST_F(FormConvTest, TheBuildsCommandsWriteSourcesFromTextForms) {
  Write("form.txt", kForm);
  ASSERT_EQ(Tool("embed '" + Path("form.txt") + "' 'forms/\"odd\".dfm' '" + Path("form.cpp") + "'").exitCode, 0);
  const std::string embedded = Read("form.cpp");
  EXPECT_THAT(embedded, HasSubstr("kRegistration(\"TFORM1\", kData, sizeof kData, \"forms/\\\"odd\\\".dfm\""));
  // Objects and properties in stream order: the form (line 1), Left (2), ..., the panel (5), Left (6).
  EXPECT_THAT(embedded, HasSubstr("{4, 1}, {17, 2},"));
  EXPECT_THAT(embedded, HasSubstr(", 5}, {"));

  ASSERT_EQ(Tool("names '" + Path("form.txt") + "' Unit1.h '" + Path("names.cpp") + "'").exitCode, 0);
  const std::string names = Read("names.cpp");
  EXPECT_THAT(names, HasSubstr("#include \"Unit1.h\""));
  EXPECT_THAT(names, HasSubstr("struct vcl::TFormNames<TForm1>"));
  EXPECT_THAT(names, HasSubstr("#line 5 \"" + Path("form.txt") + "\"\n    if constexpr (requires { &F::GLPanel1; })"));
  EXPECT_THAT(names, HasSubstr("#line 7 \"" + Path("form.txt") +
                               "\"\n    static_assert(std::is_same_v<::vcl::HandlerEvent<decltype(&F::GLPanel1Render)>, "
                               "vcl::TEvent<>>"));

  const auto binary = Tool("to-binary '" + Path("form.txt") + "' '" + Path("form.bin") + "'");
  ASSERT_EQ(binary.exitCode, 0);
  Write("bad.txt", "object Form1: TForm1\n  Caption = 'open\nend\n");
  for (const std::string& command : {"embed '" + Path("form.bin") + "' x ", "names '" + Path("form.bin") + "' x ",
                                     "embed '" + Path("bad.txt") + "' x ", "names '" + Path("bad.txt") + "' x "}) {
    const ToolRun run = Tool(command + "'" + Path("out.cpp") + "'");
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_THAT(run.err, HasSubstr(command.find("bin") != std::string::npos ? "a binary form stream; the build takes text forms"
                                                                           : "line 2: unterminated string"))
        << command;
    EXPECT_FALSE(fs::exists(Path("out.cpp")));
  }
}

// A binary name: its length byte, then its bytes.
std::string Short(const std::string& name) { return static_cast<char>(name.size()) + name; }

// Names a stream carries reach the user's terminal only escaped: each
// message is one line and drives nothing.
TEST_F(FormConvTest, NamesFromTheStreamAndPathsAreShownEscapedOnOneLine) {
  const std::string nasty = "Bad\nName\x1b[31m";
  const std::string shown = "Bad\\nName\\x1b[31m";
  const std::string root = "TPF0" + Short("TForm") + Short("F");
  struct Case {
    std::string stream;
    std::string message;
  } cases[] = {
      {root + '\0' + Short("T" + nasty) + Short("P") + '\0' + '\0' + '\0',
       "byte offset 13: P: class T" + shown + " not found; make it known with vcl::RegisterClass(T" + shown +
           "::StaticClassInfo()) before the form loads"},
      {root + Short(nasty) + "\x02\x01" + '\0' + '\0', "byte offset 12: F." + shown + ": no such property"},
      {root + '\0' + Short("TGLPanel") + Short("P") + Short("OnRender") + '\x07' + Short(nasty) + '\0' + '\0' + '\0',
       "byte offset 24: P.OnRender: the form TForm has no method " + shown},
  };
  for (const auto& c : cases) {
    Write("bad.bin", c.stream);
    const ToolRun run = Tool("check '" + Path("bad.bin") + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "glpanel-formconv: " + Path("bad.bin") + ": " + c.message + "\n");
  }
  const ToolRun missing = Tool("check '" + Path("no\nsuch\x1b[2J.txt") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "glpanel-formconv: " + Path("no\\nsuch\\x1b[2J.txt") + ": No such file or directory\n");
}

// The largest resident size, in bytes, of the tool run with these
// arguments. A child's figure starts from its parent's size when it is made,
// so the test holds no stream in memory while it measures.
std::size_t PeakBytes(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(GLPANEL_FORMCONV)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(GLPANEL_FORMCONV, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return SIZE_MAX;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}


// Converting costs at most a small constant times the stream's size, for
// the shapes that cost most per byte: many one-byte values, deep nesting
// (whose text would be mostly indentation), many tiny properties, objects
// and collection items, in both encodings. Each is measured in a child
// process against the tool converting a tiny form.
TEST_F(FormConvTest, ConvertingCostsASmallConstantPerByteOfTheStream) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  constexpr std::size_t kBytesPerByte = 48;
  const std::string form = "TPF0" + Short("TForm") + Short("F");
  const std::string end(3, '\0'), tinyProperty = Short("A") + '\x0d', emptyObject = Short("T") + Short("") + end.substr(1);
  struct Shape {
    const char* what;
    std::function<void(StreamFile&)> write;
  } shapes[] = {
      {"a list of nils", [&](StreamFile& f) { f << form + Short("L") + '\x01'; f.Repeat("\x0d", kSize) << end; }},
      {"nils in lists nested 250 deep",
       [&](StreamFile& f) {
         f << form + Short("L") + std::string(250, '\x01');
         f.Repeat("\x0d", kSize) << std::string(250, '\0') + end.substr(1);
       }},
      {"lists of one nil",
       [&](StreamFile& f) { f << form + Short("L") + '\x01'; f.Repeat(std::string{'\x01', '\x0d', '\0'}, kSize) << end; }},
      {"tiny properties", [&](StreamFile& f) { f << form; f.Repeat(tinyProperty, kSize) << end.substr(1); }},
      {"tiny properties of an object nested 250 deep",
       [&](StreamFile& f) {
         f << "TPF0";
         for (int i = 0; i < 250; ++i) f << Short("T") + Short("") + '\0';
         f << Short("T") + Short("");
         f.Repeat(tinyProperty, kSize) << end.substr(1) + std::string(250, '\0');
       }},
      {"empty objects", [&](StreamFile& f) { f << form + '\0'; f.Repeat(emptyObject, kSize) << end.substr(2); }},
      {"empty collection items",
       [&](StreamFile& f) { f << form + Short("C") + '\x0e'; f.Repeat(std::string{'\x01', '\0'}, kSize) << end; }},
      {"a text list of nils",
       [&](StreamFile& f) { f << "object F: TForm\n  L = ("; f.Repeat("nil ", kSize) << ")\nend\n"; }},
      {"text nils nested 250 deep",
       [&](StreamFile& f) {
         f << "object F: TForm\n  L = " + std::string(250, '(');
         f.Repeat("nil ", kSize) << std::string(250, ')') + "\nend\n";
       }},
      {"tiny text properties", [&](StreamFile& f) { f << "object F: TForm\n"; f.Repeat("A=nil\n", kSize) << "end\n"; }},
  };
  Write("tiny.bin", form + end.substr(1));
  const std::size_t base = PeakBytes({"to-text", Path("tiny.bin"), Path("tiny.txt")});
  ASSERT_NE(base, SIZE_MAX);
  for (const Shape& shape : shapes) {
    {
      StreamFile file(Path("shape"));
      shape.write(file);
    }
    const std::size_t size = fs::file_size(Path("shape"));
    for (const char* command : {"to-text", "to-binary"}) {
      const std::size_t peak = PeakBytes({command, Path("shape"), Path("converted")});
      ASSERT_NE(peak, SIZE_MAX) << shape.what << ", " << command;
      EXPECT_LE(peak, base + kBytesPerByte * size)
          << shape.what << ", " << command << ": " << (peak - base) / size << " bytes per byte";
    }
  }
}

TEST_F(FormConvTest, ListsThePaletteAndAClassSurface) {
  EXPECT_EQ(Tool("palette").out, "3D Graphic: TGLPanel, TGLContextPanel\n");
  const ToolRun surface = Tool("properties TGLPanel");
  EXPECT_EQ(surface.exitCode, 0);
  EXPECT_EQ(std::count(surface.out.begin(), surface.out.end(), '\n'), 33);
  EXPECT_THAT(surface.out, HasSubstr("32  glDepthBits          int                 TGLPanel  default 32\n"));
  EXPECT_THAT(surface.out, HasSubstr(" 1  Tag                  int                 TComponent default 0\n"));
  // The context panel: the same entries, then its options.
  const ToolRun options = Tool("properties TGLContextPanel");
  EXPECT_EQ(options.exitCode, 0);
  EXPECT_EQ(std::count(options.out.begin(), options.out.end(), '\n'), 44);
  EXPECT_THAT(options.out, HasSubstr("32  glDepthBits          int                 TGLPanel  default 32\n"));
  EXPECT_THAT(options.out, HasSubstr("35  ContextProfile       context profile     TGLContextPanel default cpCore\n"));
  EXPECT_THAT(options.out, HasSubstr("41  SwapInterval         int                 TGLContextPanel default -1\n"));
  EXPECT_THAT(options.out, HasSubstr("42  SharedWith           panel               TGLContextPanel default nil\n"));
  EXPECT_EQ(Tool("properties TNoSuch").exitCode, 1);
  const ToolRun usage = Tool("frobnicate");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_THAT(usage.err, HasSubstr("usage: glpanel-formconv"));
}

// Every kind of output target: what stands at the path is written, never
// replaced by something else; a failure is one line naming the path.
TEST_F(FormConvTest, EachKindOfOutputGetsTheFormAndKeepsWhatItIs) {
  Write("form.txt", kForm);
  ASSERT_EQ(Tool("to-binary " + Quoted("form.txt") + " " + Quoted("form.bin")).exitCode, 0);
  struct Case {
    const char* kind;
    std::function<bool()> make;  // false: cannot be made here (not tested)
    std::string output;
    int exitCode;
    std::string err;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"character device", [&] { return ::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       Path("null"), 0, "",
       [&] {
         struct stat info;
         ASSERT_EQ(::stat(Path("null").c_str(), &info), 0);
         EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device node was replaced by a file";
       }},
      {"private file through a symbolic link",
       [&] {
         Write("private.txt", "old");
         fs::permissions(Path("private.txt"), fs::perms(0600));
         fs::create_symlink("private.txt", Path("link.txt"));
         return true;
       },
       Path("link.txt"), 0, "",
       [&] {
         EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
         EXPECT_EQ(Read("private.txt"), kForm);
         EXPECT_EQ(fs::status(Path("private.txt")).permissions(), fs::perms(0600));
       }},
      // A node of our own where we may make one: a tool that wrongly replaced
      // the target must not be able to replace the machine's /dev/full.
      {"a full device", [&] { return ::mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
       Path("full"), 1, "glpanel-formconv: " + Path("full") + ": No space left on device\n",
       [&] {
         struct stat info;
         ASSERT_EQ(::stat(Path("full").c_str(), &info), 0);
         EXPECT_TRUE(S_ISCHR(info.st_mode));
       }},
      {"a directory", [&] { return fs::create_directory(Path("folder")); }, Path("folder"), 1,
       "glpanel-formconv: " + Path("folder") + ": Is a directory\n",
       [&] { EXPECT_TRUE(fs::is_empty(Path("folder"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (!c.make()) {
      std::printf("  (%s: cannot be made here, not tested)\n", c.kind);
      continue;
    }
    const ToolRun run = Tool("to-text " + Quoted("form.bin") + " '" + c.output + "'");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    c.check();
  }

  // A FIFO's reader gets the form; a link to standard output writes there.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return Read("fifo"); });
  EXPECT_EQ(Tool("to-text " + Quoted("form.bin") + " " + Quoted("fifo")).exitCode, 0);
  EXPECT_EQ(reader.get(), kForm);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  fs::create_symlink("/proc/self/fd/1", Path("stdout-link"));
  EXPECT_EQ(Shell(ToolPath() + " to-text " + Quoted("form.bin") + " " + Quoted("stdout-link") + " | cat >" +
                  Quoted("piped.txt"))
                .err,
            "");
  EXPECT_EQ(Read("piped.txt"), kForm);
  EXPECT_TRUE(fs::is_symlink(Path("stdout-link")));
}

// The converter as an ordinary user, who may not write what the shell would
// not let it write; when the tests run as root (who may write anything), the
// child becomes the user "nobody" in a folder of its own and runs a copy of
// the converter there, since the build may lie in a folder only root enters.
class FormConvAsOrdinaryUserTest : public FormConvTest {
 protected:
  static constexpr uid_t kOrdinaryId = glpanel::test::kOrdinaryUserId;
  static bool Root() { return glpanel::test::RunningAsRoot(); }

  void SetUp() override {
    FormConvTest::SetUp();
    fs::permissions(dir_, fs::perms(0755));
    if (const std::string why = glpanel::test::WhyOrdinaryUserCannotReach(dir_); !why.empty())
      GTEST_SKIP() << "not tested here: " << why;
    fs::create_directory(Path("mine"));
    GiveToOrdinaryUser("mine");
    Write("form.txt", kForm);
    if (Root()) {
      tool_ = Path("glpanel-formconv");
      fs::copy_file(GLPANEL_FORMCONV, tool_);
      fs::permissions(tool_, fs::perms(0755));
    }
  }

  void GiveToOrdinaryUser(const std::string& name) const {
    if (Root()) {
      ASSERT_EQ(::lchown(Path(name).c_str(), kOrdinaryId, kOrdinaryId), 0) << name;
    }
  }

  std::string tool_ = GLPANEL_FORMCONV;

  // Starts the converter with ARGUMENTS, its standard error on a pipe whose
  // reading end goes to *errors.
  pid_t Start(const std::vector<std::string>& arguments, int* errors) const {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(ends[1], STDERR_FILENO);
      if (Root() && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryId) != 0 || ::setuid(kOrdinaryId) != 0))
        ::_exit(125);
      std::vector<char*> argv{const_cast<char*>(tool_.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(tool_.c_str(), argv.data());
      ::_exit(126);
    }
    ::close(ends[1]);
    *errors = ends[0];
    return child;
  }

  // What arrives on FD up to a newline (or, with WHOLE, to its end), waiting
  // at most a generous minute for each byte: a watchdog, the bytes come at
  // once when all is well.
  static std::string Errors(int fd, bool whole) {
    std::string text;
    char byte;
    while (whole || text.empty() || text.back() != '\n') {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 60000) <= 0 || ::read(fd, &byte, 1) != 1) break;
      text += byte;
    }
    return text;
  }

  // Waits for CHILD, which is killed first when the test saw it stuck.
  static int ExitCode(pid_t child, bool stuck) {
    if (stuck) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A file the user could not open for writing is refused with one line and
// stays as it was, although the folder would let a new file take its name.
TEST_F(FormConvAsOrdinaryUserTest, AFileTheUserMayNotWriteIsRefusedAndKept) {
  struct Case {
    const char* kind;
    std::string name;
    mode_t mode;
    uid_t owner;  // 0: the ordinary user
  } cases[] = {
      {"one's own read-only file", "mine/read-only", 0444, 0},
      {"another user's private file", "mine/theirs", 0600, 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.owner != 0 && !Root()) {
      std::printf("  (%s: cannot be arranged without root, not tested)\n", c.kind);
      continue;
    }
    Write(c.name, "old");
    if (c.owner != 0) {
      ASSERT_EQ(::chown(Path(c.name).c_str(), c.owner, c.owner), 0);
    } else {
      GiveToOrdinaryUser(c.name);
    }
    fs::permissions(Path(c.name), fs::perms(c.mode));
    int errors = -1;
    const pid_t child = Start({"to-text", Path("form.txt"), Path(c.name)}, &errors);
    ASSERT_GT(child, 0);
    const std::string err = Errors(errors, true);
    ::close(errors);
    EXPECT_EQ(ExitCode(child, false), 1);
    EXPECT_EQ(err, "glpanel-formconv: " + Path(c.name) + ": Permission denied\n");
    EXPECT_EQ(Read(c.name), "old");
    EXPECT_EQ(fs::status(Path(c.name)).permissions(), fs::perms(c.mode));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("mine")), fs::directory_iterator()), Root() ? 2 : 1)
      << "nothing is left beside the targets";
}

// A FIFO nobody reads yet: the converter says that it waits for a reader,
// and a reader that comes after that gets the form.
TEST_F(FormConvAsOrdinaryUserTest, AFifoWithoutAReaderIsAnnouncedAndWaitsForOne) {
  ASSERT_EQ(::mkfifo(Path("mine/fifo").c_str(), 0600), 0);
  GiveToOrdinaryUser("mine/fifo");
  int errors = -1;
  const pid_t child = Start({"to-text", Path("form.txt"), Path("mine/fifo")}, &errors);
  ASSERT_GT(child, 0);
  const std::string notice = Errors(errors, false);
  EXPECT_EQ(notice, "glpanel-formconv: " + Path("mine/fifo") + ": waiting for a reader to open it\n");
  const std::string form = notice.empty() ? "" : Read("mine/fifo");
  const std::string rest = notice.empty() ? "" : Errors(errors, true);
  ::close(errors);
  EXPECT_EQ(ExitCode(child, notice.empty()), 0);
  EXPECT_EQ(form, kForm);
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(fs::is_fifo(Path("mine/fifo")));
}

// The whole input is read before anything is written, so a form converts
// onto itself, and back.
TEST_F(FormConvTest, AFileConvertsOntoItself) {
  Write("form", kForm);
  ASSERT_EQ(Tool("to-binary " + Quoted("form") + " " + Quoted("form")).exitCode, 0);
  EXPECT_EQ(Read("form").substr(0, 4), "TPF0");
  ASSERT_EQ(Tool("to-text " + Quoted("form") + " " + Quoted("form")).exitCode, 0);
  EXPECT_EQ(Read("form"), kForm);
}

// Inputs that are not regular files (except standard input) or are larger
// than any form are refused before they are read, with the name and why.
TEST_F(FormConvTest, InputsThatAreNotFormFilesAreRefusedUpFront) {
  fs::create_directory(Path("u.bin"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: reading would wait for ever
  Write("huge", "");
  fs::resize_file(Path("huge"), (std::uintmax_t{16} << 20) + 1);
  const std::string limit = ": larger than 16 MiB, the limit for a form stream\n";
  const struct {
    std::string arguments;
    std::string stdinFile;
    std::string err;
  } cases[] = {
      {"to-text " + Quoted("u.bin") + " " + Quoted("out"), "", Path("u.bin") + ": is a directory\n"},
      {"check " + Quoted("u.bin"), "", Path("u.bin") + ": is a directory\n"},
      {"to-text " + Quoted("fifo") + " " + Quoted("out"), "", Path("fifo") + ": is not a regular file\n"},
      {"to-text /dev/zero " + Quoted("out"), "", "/dev/zero: is not a regular file\n"},
      {"check " + Quoted("huge"), "", Path("huge") + limit},
      {"to-binary - " + Quoted("out"), "huge", "standard input" + limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = Tool(c.arguments, c.stdinFile);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "glpanel-formconv: " + c.err);
  }
  EXPECT_FALSE(fs::exists(Path("out")));
}

// Listings that cannot be written are failures too.
TEST_F(FormConvTest, ListingsToAFullDeviceFail) {
  for (const char* command : {"palette", "properties TGLPanel"}) {
    SCOPED_TRACE(command);
    const ToolRun run = Shell(ToolPath() + " " + command + " >/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "glpanel-formconv: standard output: No space left on device\n");
  }
}

}  // namespace
