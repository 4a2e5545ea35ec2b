// The shared output writer: what each kind of target gets, what a failure or
// a signal leaves behind (nothing), and which names are one file.
#include "output_file.h"
#include "ordinary_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& file, const std::string& contents) { std::ofstream(file, std::ios::binary) << contents; }

std::set<std::string> Listing(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// Everything in the directory, hidden files included, with what each is.
std::string Describe(const fs::path& directory) {
  std::string text;
  for (const std::string& name : Listing(directory)) {
    const fs::file_status status = fs::symlink_status(directory / name);
    text += name + (fs::is_symlink(status) ? "@ " : fs::is_regular_file(status) ? " " : "* ");
  }
  return text;
}

// The user and group an ordinary user's child process runs as when the tests
// run as root ("nobody" on most systems), a further group it belongs to
// then, and another user's ids for files that belong to neither.
constexpr uid_t kOrdinaryId = glpanel::test::kOrdinaryUserId;
constexpr gid_t kSharedGroup = 4322;
constexpr uid_t kOtherId = 4321;

bool Root() { return glpanel::test::RunningAsRoot(); }

// Gives a file or folder made by the tests to the ordinary user.
void GiveToOrdinaryUser(const fs::path& path) {
  if (Root()) {
    ASSERT_EQ(::lchown(path.c_str(), kOrdinaryId, kOrdinaryId), 0) << path;
  }
}

// BODY run in a child as the ordinary user, who also belongs to the shared
// group when the tests run as root.
std::string AsOrdinaryUser(const std::function<std::string()>& body) {
  return glpanel::test::AsOrdinaryUser(body, kSharedGroup);
}

// Reads one line from FD, waiting at most a generous minute for it (a
// watchdog: the line comes at once when all is well). Empty when none came.
std::string LineWithin60Seconds(int fd) {
  std::string line;
  char byte;
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0 || ::read(fd, &byte, 1) != 1) return "";
    line += byte;
  }
  return line;
}

class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    output_file::testing::ForceNamedTemporaries(GetParam());
    std::string pattern = (fs::path(::testing::TempDir()) / "output_file.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    output_file::testing::ForceNamedTemporaries(false);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

// Every kind of target, written with the same bytes: the target keeps its
// kind, its mode and its links, and the directory holds nothing new but what
// the write made.
TEST_P(OutputFileTest, EachKindOfTargetGetsTheBytesAndKeepsWhatItIs) {
  const std::string bytes = "the new contents\n";
  struct Case {
    const char* kind;
    std::function<bool(const fs::path&)> make;  // false: not possible here (skipped)
    std::string name;                           // the path written
    std::string listing;                        // the directory afterwards
    std::function<void(const fs::path&)> check;
  };
  const Case cases[] = {
      {"new file", [](const fs::path&) { return true; }, "new.txt", "new.txt ",
       [&](const fs::path& d) {
         EXPECT_EQ(Contents(d / "new.txt"), bytes);
         const mode_t mask = ::umask(0);
         ::umask(mask);
         EXPECT_EQ(fs::status(d / "new.txt").permissions(), fs::perms(0666 & ~mask));
       }},
      {"existing private file",
       [](const fs::path& d) {
         Put(d / "old.txt", "old contents that are longer than the new ones\n");
         fs::permissions(d / "old.txt", fs::perms(0600));
         return true;
       },
       "old.txt", "old.txt ",
       [&](const fs::path& d) {
         EXPECT_EQ(Contents(d / "old.txt"), bytes);
         EXPECT_EQ(fs::status(d / "old.txt").permissions(), fs::perms(0600));
       }},
      {"symbolic link to a file",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         Put(d / "real" / "file.txt", "old");
         fs::permissions(d / "real" / "file.txt", fs::perms(0640));
         fs::create_symlink("real/file.txt", d / "link.txt");
         fs::create_symlink("link.txt", d / "link-to-link.txt");
         return true;
       },
       "link-to-link.txt", "link-to-link.txt@ link.txt@ real* ",
       [&](const fs::path& d) {
         EXPECT_EQ(Contents(d / "real" / "file.txt"), bytes);
         EXPECT_EQ(fs::status(d / "real" / "file.txt").permissions(), fs::perms(0640));
         EXPECT_EQ(Listing(d / "real"), std::set<std::string>{"file.txt"});
       }},
      {"dangling symbolic link",
       [](const fs::path& d) {
         fs::create_symlink("made.txt", d / "dangling.txt");
         return true;
       },
       "dangling.txt", "dangling.txt@ made.txt ",
       [&](const fs::path& d) { EXPECT_EQ(Contents(d / "made.txt"), bytes); }},
      {"character device",
       [](const fs::path& d) { return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "null", "null* ",
       [](const fs::path& d) {
         struct stat info;
         ASSERT_EQ(::stat((d / "null").c_str(), &info), 0);
         EXPECT_TRUE(S_ISCHR(info.st_mode));
         EXPECT_EQ(info.st_rdev, makedev(1, 3));
       }},
      {"symbolic link to a device",
       [](const fs::path& d) {
         fs::create_directory(d / "dev");
         if (::mknod((d / "dev" / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
         fs::create_symlink("dev/null", d / "to-null");
         return true;
       },
       "to-null", "dev* to-null@ ",
       [](const fs::path& d) {
         EXPECT_EQ(fs::read_symlink(d / "to-null"), "dev/null");
         EXPECT_FALSE(fs::is_regular_file(d / "dev" / "null"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (!c.make(dir_)) {
      std::printf("  (%s: cannot be made here, not tested)\n", c.kind);
      continue;
    }
    std::string reason;
    EXPECT_TRUE(output_file::WriteFile((dir_ / c.name).string(), bytes, &reason)) << reason;
    EXPECT_EQ(Describe(dir_), c.listing);
    c.check(dir_);
  }
}

TEST_P(OutputFileTest, AFifoIsWrittenToItsReaderAndStaysAFifo) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return Contents(fifo); });
  std::string reason;
  EXPECT_TRUE(output_file::WriteFile(fifo.string(), "through the pipe", &reason)) << reason;
  EXPECT_EQ(reader.get(), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Describe(dir_), "fifo* ");
}

// A FIFO nobody reads yet: the writer says what it waits for, then waits, and
// a reader that comes after that still gets every byte.
TEST_P(OutputFileTest, AFifoWithoutAReaderIsAnnouncedAndWaitsForOne) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(errors[1], STDERR_FILENO);
    std::string reason;
    ::_exit(output_file::WriteFile(fifo.string(), "for the late reader", &reason) ? 0 : 1);
  }
  ::close(errors[1]);
  const std::string notice = LineWithin60Seconds(errors[0]);
  ::close(errors[0]);
  if (notice.empty()) ::kill(child, SIGKILL);
  EXPECT_EQ(notice, std::string(program_invocation_short_name) + ": " + fifo.string() +
                        ": waiting for a reader to open it\n");
  const std::string got = notice.empty() ? "" : Contents(fifo);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (notice.empty()) return;
  EXPECT_EQ(got, "for the late reader");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Describe(dir_), "fifo* ");
}

// An ordinary user's outputs follow the shell's rule: what a redirection
// could not open for writing is refused and stays exactly as it was (the
// same file, contents, mode and owner), although the folder would let a new
// file take its name; what it could write is written.
TEST_P(OutputFileTest, AnOrdinaryUserCannotReplaceWhatItMayNotWrite) {
  fs::permissions(dir_, fs::perms(0755));
  if (const std::string why = glpanel::test::WhyOrdinaryUserCannotReach(dir_); !why.empty())
    GTEST_SKIP() << "not tested here: " << why;
  const fs::path mine = dir_ / "mine";  // the ordinary user's folder
  struct Case {
    const char* kind;
    std::function<bool()> make;  // false: cannot be arranged here (not tested)
    std::string name;            // the path written, in the user's folder
    std::string outcome;         // "written" or "refused: REASON"
  };
  const std::string refused = std::string("refused: ") + std::strerror(EACCES);
  // A file in the user's folder, the user's own or (as root) another user's.
  auto file = [&](const std::string& name, mode_t mode, bool theirs, gid_t group = kOtherId) {
    Put(mine / name, "old");
    if (theirs) {
      EXPECT_EQ(::chown((mine / name).c_str(), kOtherId, group), 0);
    } else {
      GiveToOrdinaryUser(mine / name);
    }
    fs::permissions(mine / name, fs::perms(mode));
    return true;
  };
  const Case cases[] = {
      {"another user's private file", [&] { return Root() && file("theirs", 0600, true); }, "theirs", refused},
      {"one's own read-only file", [&] { return file("read-only", 0444, false); }, "read-only", refused},
      {"a link to one's own read-only file",
       [&] {
         file("read-only", 0444, false);
         fs::create_symlink("read-only", mine / "link");
         GiveToOrdinaryUser(mine / "link");
         return true;
       },
       "link", refused},
      {"one's own file in a folder one may not write",
       [&] {
         fs::create_directory(mine / "closed");
         file("closed/file", 0644, false);
         GiveToOrdinaryUser(mine / "closed");
         fs::permissions(mine / "closed", fs::perms(0555));
         return true;
       },
       "closed/file", refused},
      {"another user's file that anyone may write", [&] { return Root() && file("shared", 0666, true); }, "shared",
       "written"},
      {"another user's file that the user's group may write",
       [&] { return Root() && file("group", 0660, true, kSharedGroup); }, "group", "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(mine);
    fs::create_directory(mine);
    GiveToOrdinaryUser(mine);
    if (!c.make()) {
      std::printf("  (%s: cannot be arranged without root, not tested)\n", c.kind);
      continue;
    }
    const fs::path target = mine / c.name;
    const std::string before = Describe(mine) + Describe(target.parent_path());
    struct stat old {};
    ASSERT_EQ(::stat(target.c_str(), &old), 0);
    const std::string outcome = AsOrdinaryUser([&] {
      std::string reason;
      return output_file::WriteFile(target.string(), "new", &reason) ? std::string("written") : "refused: " + reason;
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Describe(mine) + Describe(target.parent_path()), before) << "nothing left beside the target";
    if (c.outcome != "written") {
      struct stat now {};
      ASSERT_EQ(::stat(target.c_str(), &now), 0);
      EXPECT_EQ(Contents(target), "old");
      EXPECT_EQ(now.st_ino, old.st_ino) << "the file was replaced";
      EXPECT_EQ(now.st_mode, old.st_mode);
      EXPECT_EQ(now.st_uid, old.st_uid);
    } else {
      struct stat now {};
      ASSERT_EQ(::stat(target.c_str(), &now), 0);
      EXPECT_EQ(Contents(target), "new");
      EXPECT_EQ(now.st_mode, old.st_mode);
      if (old.st_gid == kSharedGroup) {
        EXPECT_EQ(now.st_gid, kSharedGroup) << "the user's group was not kept";
      }
    }
    fs::permissions(target.parent_path(), fs::perms(0755));
  }
}

TEST_P(OutputFileTest, DashIsStandardOutput) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedOut = ::dup(STDOUT_FILENO);
  ::dup2(pipeEnds[1], STDOUT_FILENO);
  std::string reason;
  const bool written = output_file::WriteFile("-", "to standard output", &reason);
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedOut);
  ::close(pipeEnds[1]);
  char got[64] = {};
  const ssize_t n = ::read(pipeEnds[0], got, sizeof got - 1);
  ::close(pipeEnds[0]);
  EXPECT_TRUE(written) << reason;
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "to standard output");
}

TEST_P(OutputFileTest, FailuresSayWhyAndLeaveEverythingAsItWas) {
  fs::create_directory(dir_ / "folder");
  Put(dir_ / "file", "unchanged");
  // A full device of our own where we may make one, so that a writer that
  // wrongly replaced its target could not replace the machine's /dev/full.
  fs::create_directory(dir_ / "dev");
  const bool ownFull = ::mknod((dir_ / "dev" / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  if (!ownFull && ::geteuid() == 0) GTEST_SKIP() << "root, but no device node can be made here";
  const std::string full = ownFull ? (dir_ / "dev" / "full").string() : "/dev/full";
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {full, std::strerror(ENOSPC)},  // written directly: the write's own error
      {(dir_ / "folder").string(), std::strerror(EISDIR)},
      {(dir_ / "missing" / "out").string(), std::strerror(ENOENT)},
      {(dir_ / "file" / "out").string(), std::strerror(ENOTDIR)},
      {"", "no file name given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    EXPECT_FALSE(output_file::WriteFile(c.path, "bytes", &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(Describe(dir_), "dev* file folder* ");
    EXPECT_EQ(Contents(dir_ / "file"), "unchanged");
    if (ownFull) {
      EXPECT_FALSE(fs::is_regular_file(dir_ / "dev" / "full"));
    }
  }
}

TEST_P(OutputFileTest, AnAbandonedWriteLeavesTheOldFileAndNothingElse) {
  Put(dir_ / "target", "old");
  {
    std::string reason;
    auto out = output_file::OutputFile::Open((dir_ / "target").string(), &reason);
    ASSERT_TRUE(out) << reason;
    ASSERT_TRUE(out->Write("new bytes, never committed", 26));
  }
  EXPECT_EQ(Describe(dir_), "target ");
  EXPECT_EQ(Contents(dir_ / "target"), "old");
}

TEST_P(OutputFileTest, TheOwnerOfAnExistingFileIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  Put(dir_ / "theirs", "old");
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 4321, 8765), 0);
  std::string reason;
  ASSERT_TRUE(output_file::WriteFile((dir_ / "theirs").string(), "new", &reason)) << reason;
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "theirs").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
}

// A process killed while it writes: the target is as it was and no
// temporary file is left, whatever the signal. The named fallback cannot
// outlive SIGKILL, so that pair is not asked of it.
TEST_P(OutputFileTest, ASignalDuringTheWriteLeavesNothingBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    if (GetParam() && signal == SIGKILL) continue;
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Put(dir_ / "target", "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string reason;
      auto out = output_file::OutputFile::Open((dir_ / "target").string(), &reason);
      if (!out || !out->Write("half of the new contents", 24)) ::_exit(3);
      ::write(ready[1], "w", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_GE(Listing(dir_).size(), GetParam() ? 2u : 1u);  // the named temporary is there meanwhile
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(Describe(dir_), "target ");
    EXPECT_EQ(Contents(dir_ / "target"), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(, OutputFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "UnnamedTemporary"; });

TEST(SameFileTest, AnyNameOfAFileIsThatFile) {
  std::string pattern = (fs::path(::testing::TempDir()) / "same_file.XXXXXX").string();
  ASSERT_TRUE(mkdtemp(pattern.data()));
  const fs::path d = pattern;
  Put(d / "model.obj", "v 0 0 0\n");
  Put(d / "copy.obj", "v 0 0 0\n");
  fs::create_hard_link(d / "model.obj", d / "hard.obj");
  fs::create_symlink("model.obj", d / "soft.obj");
  const std::string model = (d / "model.obj").string();
  EXPECT_TRUE(output_file::SameFile(model, model));
  EXPECT_TRUE(output_file::SameFile(model, (d / "hard.obj").string()));
  EXPECT_TRUE(output_file::SameFile(model, (d / "soft.obj").string()));
  EXPECT_TRUE(output_file::SameFile(model, (d / "." / "model.obj").string()));
  EXPECT_FALSE(output_file::SameFile(model, (d / "copy.obj").string()));
  EXPECT_FALSE(output_file::SameFile(model, (d / "missing.obj").string()));
  fs::remove_all(d);
}

}  // namespace
