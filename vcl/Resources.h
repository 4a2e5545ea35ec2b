// Resources built into the program: named blocks of bytes, such as a form's
// binary stream ("TFORM1"). The build embeds them; a registration object in
// the generated source makes them known at start-up.
//
// A form built from a text form file also carries where its pieces came
// from: the file's name and, for each object and property, the stream
// offset it starts at and the file's line. Load errors then name the form
// file and line instead of a place in bytes nobody sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vcl {

// An object or property that starts at stream offset Offset was written on
// line Line of the form file.
struct TFormSourceLine {
  std::uint32_t Offset;
  std::uint32_t Line;
};

// Where a form resource came from. Lines are in increasing offset order.
struct TFormSource {
  std::string File;
  std::span<const TFormSourceLine> Lines;
};

// Registers (or replaces) a resource; one registered again without a source has none.
void RegisterResource(const std::string& name, std::span<const std::uint8_t> data);
void RegisterResource(const std::string& name, std::span<const std::uint8_t> data, TFormSource source);
std::optional<std::span<const std::uint8_t>> FindFormResource(const std::string& name);
// The source of the form resource of that name, when the build kept it.
std::optional<TFormSource> FindFormSource(const std::string& name);

struct TResourceRegistration {
  TResourceRegistration(const char* name, const unsigned char* data, std::size_t size) {
    RegisterResource(name, {data, size});
  }
  TResourceRegistration(const char* name, const unsigned char* data, std::size_t size, const char* file,
                        const TFormSourceLine* lines, std::size_t lineCount) {
    RegisterResource(name, {data, size}, TFormSource{file, {lines, lineCount}});
  }
};

}  // namespace vcl
