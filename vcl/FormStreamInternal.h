// What the two form stream encodings share. Internal to the class library:
// only FormStream*.cpp include it.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FormStream.h"

namespace vcl::streaming {

// Deeper nesting than any real form has; it keeps a hostile stream from
// exhausting the stack.
constexpr int kMaxNesting = 256;

// Programs run with floating-point overflow and invalid operations trapping
// (the recorded control word). A stream's numbers are data: one too large for
// its type, or a signalling NaN, must never end the process. The encodings'
// entry points therefore hold every exception while they run and restore the
// caller's floating-point environment afterwards.
class FloatingPointExceptionsHeld {
 public:
  FloatingPointExceptionsHeld() { std::feholdexcept(&saved_); }
  ~FloatingPointExceptionsHeld() { std::fesetenv(&saved_); }
  FloatingPointExceptionsHeld(const FloatingPointExceptionsHeld&) = delete;
  FloatingPointExceptionsHeld& operator=(const FloatingPointExceptionsHeld&) = delete;

 private:
  std::fenv_t saved_;
};

// A value type's name in messages ("int16", "UTF-8 string").
std::string TypeName(TValueType type);
bool IsIntegerType(TValueType t);
// The narrowest of Int8, Int16, Int32 and Int64 that holds v.
TValueType SmallestIntegerType(std::int64_t v);

void AppendUtf8(std::string& out, std::uint32_t code);
// Decodes UTF-8 leniently: a byte that starts no valid sequence stands for itself.
std::vector<std::uint32_t> CodePoints(std::string_view text);
std::vector<std::uint16_t> Utf16(std::string_view utf8);

}  // namespace vcl::streaming
