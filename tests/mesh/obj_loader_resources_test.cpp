// What loading a file costs: it is read up to the size it had when it was
// opened, also while another program appends to it, and the peak memory of
// loading stays under a constant times the file's size for every shape of
// model (measured in a child process, which loads one file and reports its
// peak resident memory).
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <utility>
#include <string>

#include "ObjLoader.h"

// The loader reads files with pread. This test program's pread runs a test's
// action once before the next read, so that a file can be appended to after
// the loader has opened it and taken its size, and before it has read it.
namespace {
std::mutex readHookMutex;
std::function<void()> beforeNextRead;  // guarded by readHookMutex

void BeforeNextRead(std::function<void()> action) {
  const std::lock_guard lock(readHookMutex);
  beforeNextRead = std::move(action);
}
}  // namespace

extern "C" ssize_t pread(int fd, void* destination, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  {
    const std::lock_guard lock(readHookMutex);
    if (beforeNextRead) std::exchange(beforeNextRead, nullptr)();
  }
  return real(fd, destination, size, offset);
}

namespace {

namespace fs = std::filesystem;

class ObjLoaderResources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "obj_loader_resources_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    BeforeNextRead(nullptr);
    fs::remove_all(dir_);
  }

  fs::path dir_;
};

std::string Triangles(int count) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < count; ++i) text += "f 1 2 3\n";
  return text;
}

// Whatever another program appends while the file is read is not read: on
// one thread and on several, the model is the file as it was when opened.
TEST_F(ObjLoaderResources, AFileIsReadUpToItsSizeWhenOpened) {
  const fs::path path = dir_ / "growing.obj";
  const std::string atOpen = Triangles(200000);  // 1.6 MB, several blocks
  std::string appended;
  for (int i = 0; i < 100000; ++i) appended += "f 3 2 1\n";
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << atOpen;
    int appends = 0;
    std::function<void()> append = [&] {  // runs with readHookMutex held
      std::ofstream(path, std::ios::binary | std::ios::app) << appended;
      if (++appends < 8) beforeNextRead = append;  // the writer goes on while the loader reads
    };
    BeforeNextRead(append);
    ObjLoadOptions options;
    options.Threads = threads;
    options.BytesPerThread = 1;
    options.BlockSize = 64 * 1024;
    const TMeshModel model = LoadObjFile(path.string(), options);
    BeforeNextRead(nullptr);
    EXPECT_GE(appends, 2);
    EXPECT_EQ(model.TriangleCount(), 200000);
    EXPECT_EQ(fs::file_size(path), atOpen.size() + appends * appended.size());
  }
}

// What loading the file cost a child process: its peak resident memory
// above what it held before, and the page faults (fresh memory touched)
// during the load; -1 for both when the load failed. With smallPages, the
// child takes no transparent huge pages, so that every 4 KiB of fresh memory
// is one fault whether or not the system has huge pages to spare.
struct LoadCost {
  long PeakKiB = -1;
  long Faults = -1;
};

LoadCost LoadInChild(const fs::path& path, int threads, bool smallPages = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (smallPages) ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    ObjLoadOptions options;
    options.Threads = threads;
    options.BytesPerThread = 1;
    try {
      const TMeshModel model = LoadObjFile(path.string(), options);
      ::getrusage(RUSAGE_SELF, &after);
      std::FILE* out = std::fopen((path.string() + ".cost").c_str(), "w");
      std::fprintf(out, "%ld %ld\n", after.ru_maxrss - before.ru_maxrss, after.ru_minflt - before.ru_minflt);
      std::fclose(out);
      ::_exit(0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  LoadCost cost;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return cost;
  std::ifstream(path.string() + ".cost") >> cost.PeakKiB >> cost.Faults;
  return cost;
}

long LoadPeakKiB(const fs::path& path, int threads) { return LoadInChild(path, threads).PeakKiB; }

// Each shape of model, about 8 MB of it, and the most memory it may cost
// per byte of file on one thread. A triangle is 36 bytes and its number in
// its group 4: 40 bytes for "f 1 2 3\n" (8 bytes), and for each further
// corner of a fan, "1 " (2 bytes). Empty groups, vt and vn lines cost
// nothing. On several threads a triangle may be held twice, in a piece's
// arrays and in the model's, until the piece is appended.
TEST_F(ObjLoaderResources, PeakMemoryIsAConstantTimesTheFileSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine are memory of its own";
#endif
  constexpr std::size_t kSize = 8 << 20;
  constexpr long kBaseKiB = 12 << 10;  // a block of the file, the samples, the threads' stacks
  struct Shape {
    const char* what;
    std::string line;  // repeated to about kSize
    double bytesPerByte;
  };
  std::string fan = "f";
  for (int i = 0; i < 1000; ++i) fan += " 1";
  fan += "\n";
  const Shape shapes[] = {
      {"empty groups", "g\n", 1},
      {"empty named groups", "o part\n", 1},
      {"groups of one triangle", "g a\nf 1 2 3\n", 4.5},
      {"triangles", "f 1 2 3\n", 6},
      {"vertices", "v 1 2 3\n", 2},
      {"texture coordinates and normals", "vt 0.5 0.5\nvn 0 0 1\n", 1},
      {"faces of 1000 corners", fan, 24},
      {"comments", "# a remark about the model\n", 1},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const fs::path path = dir_ / "shape.obj";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << Triangles(1);
      std::string chunk;
      while (chunk.size() < (1 << 20)) chunk += shape.line;
      for (std::size_t written = 0; written < kSize; written += chunk.size()) out << chunk;
    }
    const double size = static_cast<double>(fs::file_size(path));
    for (int threads : {1, 2}) {
      const long peak = LoadPeakKiB(path, threads);
      const double limit = (threads == 1 ? 1 : 2) * shape.bytesPerByte * size / 1024 + kBaseKiB;
      std::printf("  %-32s %d thread%s: %7ld KiB, %5.2f bytes a byte\n", shape.what, threads, threads > 1 ? "s" : "",
                  peak, static_cast<double>(peak) * 1024 / size);
      EXPECT_GT(peak, 0) << threads << " threads";
      EXPECT_LE(peak, limit) << threads << " threads: " << peak << " KiB for " << size / 1024 << " KiB of file";
    }
  }
}

// Two threads write each byte of the model once, where it stays, as one
// thread does: they touch no more fresh memory than one thread (at glibc's
// default heap, as a program that sets no heap thresholds has it), and so
// pay no more page faults for it. Pieces parsed into arrays of their own and
// then copied into the model touched about twice as much.
TEST_F(ObjLoaderResources, TwoThreadsTouchNoMoreFreshMemoryThanOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine are memory of its own";
#endif
  const fs::path path = dir_ / "scan.obj";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    for (int i = 0; i < 200000; ++i) {
      chunk += "v " + std::to_string(i % 1000) + ".123456 " + std::to_string(i % 777) + ".654321 0." +
               std::to_string(i) + "\n";
      if (i >= 2) {
        chunk += "f " + std::to_string(i - 1) + " " + std::to_string(i) + " " + std::to_string(i + 1) + "\nf " +
                 std::to_string(i + 1) + " " + std::to_string(i) + " " + std::to_string(i - 1) + "\n";
      }
    }
    out << chunk;  // about 12 MB
  }
  const LoadCost one = LoadInChild(path, 1, true), two = LoadInChild(path, 2, true);
  std::printf("  page faults: 1 thread %ld, 2 threads %ld\n", one.Faults, two.Faults);
  ASSERT_GT(one.Faults, 0);
  ASSERT_GT(two.Faults, 0);
  // The second thread's stack and read buffer: under 2 MiB, against about
  // 4,000 faults for the model's 16 MB.
  EXPECT_LE(two.Faults, one.Faults + 512);
}

}  // namespace
