// The form stream reader and the text parser under libFuzzer: any bytes are
// either refused with EFormStreamError or read into a tree, and a tree read
// from anything writes a binary stream that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FormStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vcl::TStreamObject form;
  try {
    form = vcl::ReadForm(std::span<const std::uint8_t>(data, size));
  } catch (const vcl::EFormStreamError&) {
    return 0;
  }
  std::vector<std::uint8_t> binary;
  try {
    binary = vcl::WriteBinaryForm(form);
  } catch (const vcl::EFormStreamError&) {
    return 0;  // a name too long for the binary encoding
  }
  if (vcl::WriteBinaryForm(vcl::ReadBinaryForm(binary)) != binary) std::abort();
  const std::string text = vcl::PrintTextForm(form);
  try {
    vcl::ParseTextForm(text);
  } catch (const vcl::EFormStreamError&) {
    // Values the text encoding cannot spell (an identifier with spaces, a NaN)
    // may be refused; the parser must only not fail otherwise.
  }
  return 0;
}
