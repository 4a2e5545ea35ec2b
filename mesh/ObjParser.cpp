/*
 * Text helpers for the parser's error messages: one quotes a token, the other tells infinity and
 * NaN from other malformed numbers.
 */
#include "ObjParser.h"

#include <cstdio>

namespace obj_loading {

std::string Shown(const char* begin, const char* end) {
  std::string shown = "\"";
  // The limit counts source bytes, so 40 escaped ones show as 160 characters.
  const char* stop = end - begin > 40 ? begin + 40 : end;
  for (const char* p = begin; p < stop; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      // Backslash, x, two digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (stop < end) shown += "...";
  return shown + "\"";
}

bool NamesInfinityOrNan(const char* begin, const char* end) {
  std::string word(begin, end);
  for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Signs don't match; SlowFloat skips them first.
  return word == "nan" || word == "inf" || word == "infinity" || word.starts_with("nan(");
}

}  // namespace obj_loading
