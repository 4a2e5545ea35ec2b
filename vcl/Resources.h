// Resources built into the program: named blocks of bytes, such as a form's
// binary stream ("TFORM1"). The build embeds them; a registration object in
// the generated source makes them known at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vcl {

void RegisterResource(const std::string& name, std::span<const std::uint8_t> data);
std::optional<std::span<const std::uint8_t>> FindFormResource(const std::string& name);

struct TResourceRegistration {
  TResourceRegistration(const char* name, const unsigned char* data, std::size_t size) {
    RegisterResource(name, {data, size});
  }
};

}  // namespace vcl
