// Writing captures as PNG: the file reads back as the same pixels, and a
// failed write names the path and the reason and leaves the directory as it
// was.
#include "png_writer.h"

#include <png.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "headless_fixture.h"
#include "png_reader.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

// Holds bare names in a set, so the order in which the directory is walked does not matter. It
// does not descend: what lies inside a subfolder has to be checked separately.
std::set<std::string> Listing(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the next read sees the whole text.
void WriteFile(const fs::path& file, const std::string& contents) {
  std::ofstream(file, std::ios::binary) << contents;
}

// The fixed seed gives the same pixels on every run. Random bytes hardly compress, so the PNG
// stays about as large as the raw pixels, which the file-size test relies on.
platform::Image Noise(int width, int height) {
  platform::Image image{width, height, {}};
  std::mt19937 random(42);
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (unsigned char& byte : image.rgb) byte = static_cast<unsigned char>(random());
  return image;
}

class PngTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // mkdtemp overwrites the X's in place, so the string names the real folder only after the
    // call.
    std::string pattern = (fs::path(::testing::TempDir()) / "png_test.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    directory_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
    HeadlessTest::TearDown();
  }

  fs::path directory_;
};

TEST_F(PngTest, CaptureReadsBackUnchangedAndReplacesTheOldFile) {
  HWND form = createForm(120, 90);
  std::unique_ptr<GLView> view = createView(form, 48, 40, 50, 40);
  view->draw = [](int width, int height) {
    PixelProjection(width, height);
    Clear(kBlack);
    // Three corner colours blend across the triangle, so swapped channels or flipped rows would
    // change the pixels compared below.
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, 0);
    glColor3f(0, 1, 0);
    glVertex3f(50, 0, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 40, 0);
    glEnd();
  };
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());
  const platform::Image screen = capture(form);

  const fs::path target = directory_ / "frame.png";
  WriteFile(target, "an older picture");
  std::string error;
  ASSERT_TRUE(host::WritePng(screen, target.string(), &error)) << error;
  EXPECT_EQ(Listing(directory_), std::set<std::string>{"frame.png"});

  platform::Image read;
  ASSERT_TRUE(ReadPng(target, &read));
  EXPECT_EQ(read.width, screen.width);
  EXPECT_EQ(read.height, screen.height);
  EXPECT_TRUE(read.rgb == screen.rgb);
  // The view starts at (48, 40), so this pixel belongs to the bare form. A known colour here rules
  // out two equally wrong images passing as a match.
  EXPECT_EQ(PixelAt(read, 0, 0), kFormColour);
}

TEST_F(PngTest, FailureNamesPathAndReasonAndLeavesNoFile) {
  WriteFile(directory_ / "plain-file", "not a directory");
  fs::create_directory(directory_ / "existing-directory");
  const platform::Image image = Noise(8, 8);
  struct Case {
    const char* name;
    std::string path;
    platform::Image image;
    std::string reason;
  };
  const Case cases[] = {
      {"missing directory", (directory_ / "missing" / "out.png").string(), image,
       std::strerror(ENOENT)},
      {"directory is a file", (directory_ / "plain-file" / "out.png").string(), image,
       std::strerror(ENOTDIR)},
      // Written completely, then the rename fails: the temporary must go.
      {"target is a directory", (directory_ / "existing-directory").string(), image,
       std::strerror(EISDIR)},
      {"empty image", (directory_ / "empty.png").string(), platform::Image{}, "the image is empty"},
      {"pixels missing", (directory_ / "short.png").string(),
       platform::Image{8, 8, std::vector<unsigned char>(10)},
       "the image's pixels do not fill its 8 x 8 size"},
  };
  // Taken after the plain file and the folder are made, so each case must leave exactly these two
  // names.
  const std::set<std::string> before = Listing(directory_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(host::WritePng(c.image, c.path, &error));
    EXPECT_EQ(error, "cannot write PNG '" + c.path + "': " + c.reason);
    EXPECT_EQ(Listing(directory_), before);
    EXPECT_TRUE(fs::is_empty(directory_ / "existing-directory"));
  }
}

// A write that fails half-way (here the file-size limit; a full disk looks
// the same) leaves the existing file as it was and no temporary beside it.
TEST_F(PngTest, WriteFailingHalfWayLeavesTheExistingFileUntouched) {
  const fs::path target = directory_ / "frame.png";
  WriteFile(target, "the picture from before");
  // 256 x 256 x 3 is 196608 bytes of noise, far beyond the 16384 allowed below, so the limit is
  // reached partway through the file.
  const platform::Image incompressible = Noise(256, 256);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the reason
  // expected below.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit drops; the hard limit stays, so the process may raise the soft one again.
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string error;
  const bool written = host::WritePng(incompressible, target.string(), &error);
  // The limit covers the whole process, so it is lifted before any expectation can fail and
  // return. The signal's handler comes back after it, so the default action never meets the low
  // limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write PNG '" + target.string() + "': " + std::strerror(EFBIG));
  EXPECT_EQ(Contents(target), "the picture from before");
  EXPECT_EQ(Listing(directory_), std::set<std::string>{"frame.png"});
}

}  // namespace
}  // namespace integration
