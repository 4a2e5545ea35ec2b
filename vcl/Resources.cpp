#include "Resources.h"

#include <map>

namespace vcl {

namespace {
std::map<std::string, std::span<const std::uint8_t>>& Resources() {
  static std::map<std::string, std::span<const std::uint8_t>> resources;
  return resources;
}
}  // namespace

void RegisterResource(const std::string& name, std::span<const std::uint8_t> data) {
  Resources()[name] = data;
}

std::optional<std::span<const std::uint8_t>> FindFormResource(const std::string& name) {
  auto it = Resources().find(name);
  if (it == Resources().end()) return std::nullopt;
  return it->second;
}

}  // namespace vcl
