// The program. Until a window-system driver is built in, it can only say so.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("glpanel-demo %s\n", GLPANEL_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: glpanel-demo [--help] [--version]\n");
      return 0;
    }
    std::fprintf(stderr, "usage: glpanel-demo [--help] [--version]\n");
    return 2;
  }
  std::printf("glpanel-demo %s: the panel component is built; this build has no window-system "
              "driver yet, so there is no window to show.\n",
              GLPANEL_VERSION);
  return 0;
}
