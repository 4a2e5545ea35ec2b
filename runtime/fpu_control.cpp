#include "fpu_control.h"

#include <atomic>

namespace {

std::atomic<WORD> recordedWord{Default8087CW};
std::atomic<ControlWordObserver> observer{nullptr};

// Bit 6 of the x87 control word is reserved: the processor reads it back as 1
// whatever was loaded. The words used here leave it 0, so it is not reported.
[[maybe_unused]] constexpr WORD kReservedBit = 0x0040;

#if defined(__i386__) || defined(__x86_64__)
void LoadProcessorWord(WORD word) {
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word));
#if defined(__SSE__)
  // Ordinary double arithmetic runs on SSE, and system libraries (GL drivers,
  // font and image code) rely on masked SSE exceptions: a trapping SSE unit
  // would turn a harmless inf or NaN inside one of them into SIGFPE. So the
  // x87 word is the only one the application controls; SSE stays masked and
  // only its pending flags are cleared along with the x87 ones.
  unsigned int mxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr | 0x1F80u) & ~0x3Fu;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
}
#endif

#if defined(__i386__) || defined(__x86_64__)
// A process starts with the system's own x87 word, while the recorded word
// starts at the default: the processor is brought in step before main runs, so
// code that reads the recorded word (the first panel's OnSetup among it) is
// told what the processor really does.
[[maybe_unused]] const bool initialWordLoaded = [] {
  LoadProcessorWord(Default8087CW);
  return true;
}();
#endif

}  // namespace

WORD Get8087CW() { return recordedWord.load(); }

void Set8087CW(WORD word) {
  if (const ControlWordObserver notify = observer.load()) notify(word);
  recordedWord.store(word);
#if defined(__i386__) || defined(__x86_64__)
  LoadProcessorWord(word);
#endif
}

void SetControlWordObserver(ControlWordObserver newObserver) { observer.store(newObserver); }

WORD ReadProcessor8087CW() {
#if defined(__i386__) || defined(__x86_64__)
  WORD word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return static_cast<WORD>(word & ~kReservedBit);
#else
  return recordedWord.load();
#endif
}
