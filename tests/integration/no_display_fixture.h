// A fixture for running one of the programs as a user runs it without a
// display (DISPLAY unset): a fresh folder of the test's own, the program run
// in it, and its exit code and standard error.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace integration {

class NoDisplayRunTest : public ::testing::Test {
 protected:
  // `folderName` names the test's folder (made unique) under gtest's
  // temporary directory.
  explicit NoDisplayRunTest(std::string folderName) : folderName_(std::move(folderName)) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (folderName_ + ".XXXXXX")).string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  struct Result {
    int exitCode;
    std::string err;
  };
  // Runs `program` with `arguments` (shell text, quoted as the caller needs)
  // in the test's folder, its output thrown away and its error kept.
  Result RunWithoutDisplay(const std::string& program, const std::string& arguments) {
    const std::filesystem::path err = dir_ / "stderr.txt";
    const std::string command = "cd '" + dir_.string() + "' && env -u DISPLAY '" + program + "' " + arguments +
                                " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                  std::string(std::istreambuf_iterator<char>(in), {})};
    in.close();
    std::filesystem::remove(err);
    return result;
  }

  std::filesystem::path dir_;

 private:
  std::string folderName_;
};

}  // namespace integration
