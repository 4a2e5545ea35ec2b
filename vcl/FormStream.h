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

// <X11/Xlib.h> and <X11/X.h> define False, True and None as macros, and a program
// may include them first.
#pragma push_macro("False")
#pragma push_macro("True")
#pragma push_macro("None")
#undef False
#undef True
#undef None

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
struct TCollectionItem;

// One value of a stream, in 16 bytes: streams may hold millions of one-byte
// values (a list of nils), so the tree costs a small constant per byte of
// stream. Integers and texts of up to 14 bytes are held in the value itself;
// floating-point numbers, longer texts, lists and collections are held once
// on the heap (an empty list or collection holds nothing there). Aligned so
// that the heap pointer inside it is an aligned word.
class alignas(8) TStreamValue {
 public:
  TStreamValue() = default;  // null
  // A value that is its type alone: null, nil, false, true, or an empty
  // list, set or collection.
  explicit TStreamValue(TValueType type);
  TStreamValue(const TStreamValue& other);
  TStreamValue(TStreamValue&& other) noexcept;
  TStreamValue& operator=(const TStreamValue& other);
  TStreamValue& operator=(TStreamValue&& other) noexcept;
  ~TStreamValue();

  TValueType Type() const { return type_; }
  std::int64_t Integer() const;      // integers; currency scaled by 10000; else 0
  long double Float() const;         // extended, single, date, double; else 0
  std::string_view Text() const;     // strings (wide strings as UTF-8), idents, binary data
  std::vector<std::string> Elements() const;                // set elements
  const std::vector<TStreamValue>& Items() const;           // list items
  const std::vector<TCollectionItem>& CollectionItems() const;

  static TStreamValue OfInteger(std::int64_t value);  // smallest integer type
  // An integer of the given type (int8 to int64, or currency, scaled).
  static TStreamValue OfInteger(TValueType type, std::int64_t value);
  // A number of the given floating-point type (extended, single, date, double).
  static TStreamValue OfFloat(TValueType type, long double value);
  // A text of the given type (a string type, ident or binary).
  static TStreamValue OfText(TValueType type, std::string_view text);
  static TStreamValue OfString(std::string_view text);  // string or long string by length
  static TStreamValue OfIdent(std::string_view name);
  static TStreamValue OfBoolean(bool value);
  static TStreamValue OfSet(const std::vector<std::string>& elements);
  static TStreamValue OfDouble(double value);
  static TStreamValue OfList(std::vector<TStreamValue> items);
  static TStreamValue OfCollection(std::vector<TCollectionItem> items);

 private:
  static constexpr std::size_t kInlineText = 14;
  static constexpr std::uint8_t kTextOnHeap = 0xFF;
  enum class Storage { None, Integer, Float, Text, List, Collection };
  static Storage StorageOf(TValueType type);
  template <class T>
  T* Heap() const;
  void SetHeap(void* pointer);
  void Release();
  void CopyFrom(const TStreamValue& other);

  TValueType type_ = TValueType::Null;
  std::uint8_t textSize_ = 0;  // the inline text's length, or kTextOnHeap
  // The inline text; or, from byte 6 (offset 8 of the value), the integer or
  // the heap pointer.
  unsigned char bytes_[kInlineText] = {};
};

struct TCollectionItem {
  std::optional<std::int64_t> Index;       // written before the item when present
  TValueType IndexType = TValueType::Int8;
  std::vector<TStreamProperty> Properties;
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

#pragma pop_macro("False")
#pragma pop_macro("True")
#pragma pop_macro("None")
