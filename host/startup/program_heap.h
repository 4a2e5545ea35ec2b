// The glibc heap settings a program that draws with the panel chooses at
// start-up, first thing in main, before anything is allocated in earnest.
// glpanel-demo and glpanel-viewer call host::SetProgramHeapThresholds(); the
// header is installed with the package for other programs to do the same.
//
// By default glibc returns freed memory to the system early: blocks of 128
// KiB and more are mapped for each allocation and unmapped when freed, and
// free memory above 128 KiB at the top of the heap is given back. A frame of
// a large mesh on Mesa's llvmpipe allocates and frees tens of megabytes;
// given back after every frame, it is faulted in (and zeroed by the kernel)
// again for the next one. glibc also raises both thresholds on its own the
// first time a large mapped block is freed, so how fast frames are used to
// depend on whether something (a model loader's read buffer, say) happened
// to free such a block early.
//
// The programs fix them instead: blocks up to 32 MiB (the most glibc
// allows) come from the heap, and up to 256 MiB of free memory stays with
// the process. Setting either turns glibc's own adjustment off. The cost is
// that the process keeps memory it no longer uses, up to its peak, until it
// exits; its peak itself does not grow.
//
// These are process-wide settings, so they belong to the program: the panel
// and the other libraries never change them, and a program is free to choose
// other values or none.
//
// Other C libraries (the Windows build's) manage their heaps otherwise and
// have no such settings: there this does nothing.
#pragma once

#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

constexpr int kProgramMmapThreshold = 32 << 20;
constexpr int kProgramTrimThreshold = 256 << 20;

inline void SetProgramHeapThresholds() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kProgramMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kProgramTrimThreshold);
#endif
}

}  // namespace host
