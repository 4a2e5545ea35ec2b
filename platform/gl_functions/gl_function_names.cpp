#include "gl_function_names.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

// Sorted by strcmp, generated at build time.
constexpr const char* kNames[] = {
#include "gl_function_name_list.inc"
};

}  // namespace

bool IsGLFunctionBeyond11(const char* name) {
  if (!name) return false;
  return std::binary_search(std::begin(kNames), std::end(kNames), name,
                            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

}  // namespace platform
