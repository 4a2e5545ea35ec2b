// The recorded floating-point control word: one process-wide 16-bit value that
// the system changes only through Set8087CW. Code that saves and restores the
// floating-point state reads the recorded word, never the processor.
//
// Run-time support with no platform behind it: every build of the component
// links it, whichever platform API it runs on.
#pragma once

#include <cstdint>

using WORD = std::uint16_t;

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

// Called with each word Set8087CW records, before it is loaded; null for none.
// The platform's call log listens here while it records.
using ControlWordObserver = void (*)(WORD word);
void SetControlWordObserver(ControlWordObserver observer);

// What the x87 unit holds right now (for tests); the recorded word where the
// processor has no x87 unit. The reserved bit 6, which the processor always
// reads as 1, is reported as 0.
WORD ReadProcessor8087CW();
