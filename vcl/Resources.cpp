/*
 * Keeps one program-wide table of resources by exact, case-sensitive name, filled by registration
 * and read by lookups.
 */
#include "Resources.h"

#include <map>

namespace vcl {

namespace {
struct TResource {
  // A view, not a copy: the registered bytes must outlive the entry.
  std::span<const std::uint8_t> Data;
  std::optional<TFormSource> Source;
};

std::map<std::string, TResource>& Resources() {
  // Constructed on first call, so registration objects initialised earlier than this file's
  // statics can still use it.
  static std::map<std::string, TResource> resources;
  return resources;
}
}  // namespace

void RegisterResource(const std::string& name, std::span<const std::uint8_t> data) {
  Resources()[name] = TResource{data, std::nullopt};
}

void RegisterResource(const std::string& name, std::span<const std::uint8_t> data, TFormSource source) {
  Resources()[name] = TResource{data, std::move(source)};
}

std::optional<std::span<const std::uint8_t>> FindFormResource(const std::string& name) {
  auto it = Resources().find(name);
  if (it == Resources().end()) return std::nullopt;
  return it->second.Data;
}

std::optional<TFormSource> FindFormSource(const std::string& name) {
  auto it = Resources().find(name);
  if (it == Resources().end()) return std::nullopt;
  // Also empty when the name is registered but came without a source.
  return it->second.Source;
}

}  // namespace vcl
