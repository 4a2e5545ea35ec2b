// The neutral form stream tree and what both encodings share: value type
// names, integer sizes and text as UTF-8 and UTF-16. The encodings
// themselves are FormStreamBinary.cpp and FormStreamText.cpp.
#include "FormStream.h"

#include <cstring>

#include "FormStreamInternal.h"

namespace vcl {

namespace streaming {

std::string TypeName(TValueType type) {
  static const char* const names[] = {
      "null",   "list",        "int8",       "int16",  "int32",     "extended", "string", "ident",
      "false",  "true",        "binary",     "set",    "long string", "nil",    "collection",
      "single", "currency",    "date",       "wide string", "int64", "UTF-8 string", "double"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(names) ? names[index] : "type " + std::to_string(index);
}

bool IsIntegerType(TValueType t) {
  return t == TValueType::Int8 || t == TValueType::Int16 || t == TValueType::Int32 ||
         t == TValueType::Int64;
}

TValueType SmallestIntegerType(std::int64_t v) {
  if (v >= -128 && v <= 127) return TValueType::Int8;
  if (v >= -32768 && v <= 32767) return TValueType::Int16;
  if (v >= INT32_MIN && v <= INT32_MAX) return TValueType::Int32;
  return TValueType::Int64;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes UTF-8 leniently: a byte that starts no valid sequence stands for itself.
std::vector<std::uint32_t> CodePoints(const std::string& text) {
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    std::uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool valid = true;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        valid = false;
      else
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!valid) {
      codes.push_back(c);
      ++i;
    } else {
      codes.push_back(code);
      i += 1 + extra;
    }
  }
  return codes;
}

std::vector<std::uint16_t> Utf16(const std::string& utf8) {
  std::vector<std::uint16_t> units;
  for (std::uint32_t code : CodePoints(utf8)) {
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 | (code >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 | (code & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
  }
  return units;
}

}  // namespace streaming

using streaming::SmallestIntegerType;

std::string TStreamPosition::Describe() const {
  return (InText ? "line " : "byte offset ") + std::to_string(Value);
}

TStreamValue TStreamValue::OfInteger(std::int64_t value) {
  TStreamValue v;
  v.Type = SmallestIntegerType(value);
  v.Integer = value;
  return v;
}

TStreamValue TStreamValue::OfString(std::string text) {
  TStreamValue v;
  v.Type = text.size() <= 255 ? TValueType::String : TValueType::LString;
  v.Text = std::move(text);
  return v;
}

TStreamValue TStreamValue::OfIdent(std::string name) {
  TStreamValue v;
  v.Type = TValueType::Ident;
  v.Text = std::move(name);
  return v;
}

TStreamValue TStreamValue::OfBoolean(bool value) {
  TStreamValue v;
  v.Type = value ? TValueType::True : TValueType::False;
  return v;
}

TStreamValue TStreamValue::OfSet(std::vector<std::string> elements) {
  TStreamValue v;
  v.Type = TValueType::Set;
  v.Elements = std::move(elements);
  return v;
}

TStreamValue TStreamValue::OfDouble(double value) {
  TStreamValue v;
  v.Type = TValueType::Extended;
  v.Float = value;
  return v;
}

bool IsBinaryFormStream(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kBinarySignature.size() &&
         std::memcmp(bytes.data(), kBinarySignature.data(), kBinarySignature.size()) == 0;
}

TStreamObject ReadForm(std::span<const std::uint8_t> bytes) {
  if (IsBinaryFormStream(bytes)) return ReadBinaryForm(bytes);
  return ParseTextForm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vcl
