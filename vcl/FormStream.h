// Form streams: the two encodings of a form description, the binary stream
// (signature "TPF0") and the text form (object Form1: TForm1 ... end), read
// into and written from one neutral tree. The tree keeps every value with its
// exact stream type, so converting between the encodings changes nothing but
// the encoding: binary → text → binary gives back the same bytes for any
// stream our writer produced.
//
// Reading is strict: a truncated stream, an unknown value type, a string
// running past the end or bytes after the root object raise EFormStreamError
// naming the byte offset (binary) or line (text) where the fault is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "System.h"

namespace vcl {

class EFormStreamError : public Exception {
 public:
  using Exception::Exception;
};

// The type byte of a binary value.
enum class TValueType : std::uint8_t {
  Null = 0,
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,
  String = 6,
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,
  Nil = 13,
  Collection = 14,
  Single = 15,
  Currency = 16,
  Date = 17,
  WString = 18,
  Int64 = 19,
  Utf8String = 20,
  Double = 21,
};

// Where a piece of a stream came from: a byte offset or a line.
struct TStreamPosition {
  bool InText = false;
  std::size_t Value = 0;
  std::string Describe() const;  // "byte offset 57", "line 12"
};

struct TStreamProperty;

struct TCollectionItem {
  std::optional<std::int64_t> Index;       // written before the item when present
  TValueType IndexType = TValueType::Int8;
  std::vector<TStreamProperty> Properties;
};

struct TStreamValue {
  TValueType Type = TValueType::Null;
  std::int64_t Integer = 0;    // integers; currency scaled by 10000
  long double Float = 0;       // extended, single, date, double
  std::string Text;            // strings (wide strings as UTF-8), idents, binary data
  std::vector<std::string> Elements;      // set elements
  std::vector<TStreamValue> Items;        // list items
  std::vector<TCollectionItem> CollectionItems;

  static TStreamValue OfInteger(std::int64_t value);  // smallest integer type
  static TStreamValue OfString(std::string text);      // string or long string by length
  static TStreamValue OfIdent(std::string name);
  static TStreamValue OfBoolean(bool value);
  static TStreamValue OfSet(std::vector<std::string> elements);
  static TStreamValue OfDouble(double value);
};

struct TStreamProperty {
  std::string Name;  // nested names whole: "Font.Charset"
  TStreamValue Value;
  TStreamPosition Position;
};

enum TFilerFlag : std::uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

struct TStreamObject {
  std::uint8_t Flags = 0;
  std::int64_t ChildPos = 0;  // with ffChildPos
  TValueType ChildPosType = TValueType::Int8;
  std::string ClassName;
  std::string Name;
  std::vector<TStreamProperty> Properties;
  std::vector<TStreamObject> Children;
  TStreamPosition Position;
};

// The binary signature.
inline constexpr std::string_view kBinarySignature = "TPF0";

bool IsBinaryFormStream(std::span<const std::uint8_t> bytes);

TStreamObject ReadBinaryForm(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteBinaryForm(const TStreamObject& root);

TStreamObject ParseTextForm(std::string_view text);
std::string PrintTextForm(const TStreamObject& root);

// Either encoding, recognised by the signature.
TStreamObject ReadForm(std::span<const std::uint8_t> bytes);

}  // namespace vcl
