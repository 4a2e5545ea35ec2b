// glpanel-formconv as its users run it: conversions both ways, checks, the
// palette and a class's surface, and malformed input that is refused with a
// message and leaves nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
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
      {"  object P: TNoSuchClass\n  end\n", "line 2: P: class TNoSuchClass not found"},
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

TEST_F(FormConvTest, ListsThePaletteAndAClassSurface) {
  EXPECT_EQ(Tool("palette").out, "3D Graphic: TGLPanel\n");
  const ToolRun surface = Tool("properties TGLPanel");
  EXPECT_EQ(surface.exitCode, 0);
  EXPECT_EQ(std::count(surface.out.begin(), surface.out.end(), '\n'), 33);
  EXPECT_THAT(surface.out, HasSubstr("32  glDepthBits          int                 TGLPanel  default 32\n"));
  EXPECT_THAT(surface.out, HasSubstr(" 1  Tag                  int                 TComponent default 0\n"));
  EXPECT_EQ(Tool("properties TNoSuch").exitCode, 1);
  const ToolRun usage = Tool("frobnicate");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_THAT(usage.err, HasSubstr("usage: glpanel-formconv"));
}

}  // namespace
