// The recorded floating-point control word: one process-wide 16-bit value that
// the system changes only through Set8087CW. Code that saves and restores the
// floating-point state reads the recorded word, never the processor.
#pragma once

#include "winapi.h"

// Denormal, underflow and precision exceptions masked; invalid operation,
// zero divide and overflow trapping; 64-bit precision; round to nearest.
constexpr WORD Default8087CW = 0x1332;
// Every exception masked; otherwise as the default.
constexpr WORD Masked8087CW = 0x133F;

// The recorded control word.
WORD Get8087CW();

// Records the word, clears pending floating-point exceptions, then loads the
// word into the processor's x87 unit.
void Set8087CW(WORD word);

// What the x87 unit holds right now (for tests); the recorded word where the
// processor has no x87 unit. The reserved bit 6, which the processor always
// reads as 1, is reported as 0.
WORD ReadProcessor8087CW();
