// The neutral form stream tree and what both encodings share: value type
// names, integer sizes and text as UTF-8 and UTF-16. The encodings
// themselves are FormStreamBinary.cpp and FormStreamText.cpp.
#include "FormStream.h"

#include <cstring>

#include "FormStreamInternal.h"

namespace vcl {

namespace streaming {

std::string TypeName(TValueType type) {
  // The table is indexed by the type byte, so its entries must keep the order of TValueType, from
  // Null at 0 to Double at 21. A byte beyond it still gets a printable name for error messages: 30
  // gives "type 30".
  static const char* const names[] = {
      "null",   "list",        "int8",       "int16",  "int32",     "extended", "string", "ident",
      "false",  "true",        "binary",     "set",    "long string", "nil",    "collection",
      "single", "currency",    "date",       "wide string", "int64", "UTF-8 string", "double"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(names) ? names[index] : "type " + std::to_string(index);
}

// Currency is left out although TStreamValue stores it as an integer too: the binary writer uses
// this test to pick its variable-width path, and currency takes a fixed 8 bytes there.
bool IsIntegerType(TValueType t) {
  return t == TValueType::Int8 || t == TValueType::Int16 || t == TValueType::Int32 ||
         t == TValueType::Int64;
}

// The ranges are signed, so 127 fits Int8 while 128 and 200 need Int16.
TValueType SmallestIntegerType(std::int64_t v) {
  if (v >= -128 && v <= 127) return TValueType::Int8;
  if (v >= -32768 && v <= 32767) return TValueType::Int16;
  if (v >= INT32_MIN && v <= INT32_MAX) return TValueType::Int32;
  return TValueType::Int64;
}

// The lead byte holds the top bits and each continuation byte six more: U+20AC becomes E2 82 AC.
// Surrogate codes take the three-byte form like their neighbours, so a lone UTF-16 surrogate
// survives the way through UTF-8 and back through CodePoints and Utf16.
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
std::vector<std::uint32_t> CodePoints(std::string_view text) {
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes must follow. Bytes 80 to BF get none, so a
    // stray continuation byte comes out as its own value.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    std::uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool valid = true;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        valid = false;
      else
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Only the lead byte is consumed on failure, so the bytes after it are decoded afresh: C3 41
    // gives 0xC3 and then 0x41, and no input byte is lost.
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

std::vector<std::uint16_t> Utf16(std::string_view utf8) {
  std::vector<std::uint16_t> units;
  for (std::uint32_t code : CodePoints(utf8)) {
    // Codes above the 16-bit range become a surrogate pair holding ten bits each: 0x1F600 less
    // 0x10000 is 0xF600, which gives D83D and DE00.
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

// ---------------------------------------------------------------------------
// TStreamValue

TStreamValue::Storage TStreamValue::StorageOf(TValueType type) {
  // Decides what bytes_ holds for a type. The constructors, CopyFrom, Release and the accessors
  // all rely on it, so a new type with a payload must be listed here, or it is treated as having
  // none and its heap part would be neither copied nor freed.
  switch (type) {
    case TValueType::Int8:
    case TValueType::Int16:
    case TValueType::Int32:
    case TValueType::Int64:
    case TValueType::Currency: return Storage::Integer;
    case TValueType::Extended:
    case TValueType::Single:
    case TValueType::Date:
    case TValueType::Double: return Storage::Float;
    case TValueType::String:
    case TValueType::LString:
    case TValueType::WString:
    case TValueType::Utf8String:
    case TValueType::Ident:
    case TValueType::Binary:
    case TValueType::Set: return Storage::Text;  // a set as its elements' binary encoding
    case TValueType::List: return Storage::List;
    case TValueType::Collection: return Storage::Collection;
    default: return Storage::None;
  }
}

template <class T>
T* TStreamValue::Heap() const {
  // The pointer lives in a plain byte array, so it is copied out rather than read through a cast.
  // T must be the type SetHeap was given for this storage kind.
  T* pointer;
  std::memcpy(&pointer, bytes_ + 6, sizeof pointer);
  return pointer;
}

void TStreamValue::SetHeap(void* pointer) { std::memcpy(bytes_ + 6, &pointer, sizeof pointer); }

TStreamValue::TStreamValue(TValueType type) : type_(type) {
  // Floats get their heap number at once because Float and CopyFrom dereference it without a null
  // test. Lists and collections may keep a null pointer, which their accessors read as empty.
  if (StorageOf(type) == Storage::Float) SetHeap(new long double(0));
}

void TStreamValue::Release() {
  switch (StorageOf(type_)) {
    case Storage::Float: delete Heap<long double>(); break;
    case Storage::Text:
      // Inline text owns nothing; its bytes must not be taken for a pointer.
      if (textSize_ == kTextOnHeap) delete Heap<std::string>();
      break;
    case Storage::List: delete Heap<std::vector<TStreamValue>>(); break;
    case Storage::Collection: delete Heap<std::vector<TCollectionItem>>(); break;
    default: break;
  }
  // With the type back to Null, a second Release, such as the destructor's, finds nothing to
  // delete.
  type_ = TValueType::Null;
  textSize_ = 0;
}

void TStreamValue::CopyFrom(const TStreamValue& other) {
  type_ = other.type_;
  textSize_ = other.textSize_;
  // This alone copies inline text and integers. For heap kinds it briefly leaves both values with
  // the same pointer, which the switch replaces with a deep copy; an empty list keeps the null
  // pointer copied here. It frees nothing, so it may run only on a value that owns nothing yet.
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  switch (StorageOf(type_)) {
    case Storage::Float: SetHeap(new long double(*other.Heap<long double>())); break;
    case Storage::Text:
      if (textSize_ == kTextOnHeap) SetHeap(new std::string(*other.Heap<std::string>()));
      break;
    case Storage::List:
      if (const auto* items = other.Heap<std::vector<TStreamValue>>()) SetHeap(new std::vector<TStreamValue>(*items));
      break;
    case Storage::Collection:
      if (const auto* items = other.Heap<std::vector<TCollectionItem>>())
        SetHeap(new std::vector<TCollectionItem>(*items));
      break;
    default: break;
  }
}

TStreamValue::TStreamValue(const TStreamValue& other) { CopyFrom(other); }

TStreamValue::TStreamValue(TStreamValue&& other) noexcept
    : type_(other.type_), textSize_(other.textSize_) {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.type_ = TValueType::Null;  // the heap part, if any, is this value's now
  other.textSize_ = 0;
}

TStreamValue& TStreamValue::operator=(const TStreamValue& other) {
  if (this != &other) {
    // The copy is complete before the old content is released, so a failed allocation leaves this
    // value unchanged, and a value may be assigned from an item of its own list.
    TStreamValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TStreamValue& TStreamValue::operator=(TStreamValue&& other) noexcept {
  if (this != &other) {
    // Release finds the old heap part through type_ and bytes_, so it must run before they are
    // overwritten.
    Release();
    type_ = other.type_;
    textSize_ = other.textSize_;
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.type_ = TValueType::Null;
    other.textSize_ = 0;
  }
  return *this;
}

TStreamValue::~TStreamValue() { Release(); }

std::int64_t TStreamValue::Integer() const {
  // For other types the same bytes may hold text or a pointer, which must not be returned as a
  // number.
  if (StorageOf(type_) != Storage::Integer) return 0;
  std::int64_t value;
  std::memcpy(&value, bytes_ + 6, sizeof value);
  return value;
}

long double TStreamValue::Float() const { return StorageOf(type_) == Storage::Float ? *Heap<long double>() : 0; }

// The view points into this value or its heap string, so it is valid only until the value is
// changed, moved from or destroyed. With inline text, moving the value leaves the view behind.
std::string_view TStreamValue::Text() const {
  if (StorageOf(type_) != Storage::Text) return {};
  if (textSize_ == kTextOnHeap) return *Heap<std::string>();
  return std::string_view(reinterpret_cast<const char*>(bytes_), textSize_);
}

std::vector<std::string> TStreamValue::Elements() const {
  std::vector<std::string> elements;
  if (type_ != TValueType::Set) return elements;
  const std::string_view encoded = Text();
  // Each element is a length byte and its text: 6 "fsBold" 8 "fsItalic" moves i from 0 to 7 to 16,
  // the end. The closing zero of the binary stream is not part of the stored text.
  for (std::size_t i = 0; i < encoded.size();) {
    const std::size_t length = static_cast<unsigned char>(encoded[i]);
    elements.emplace_back(encoded.substr(i + 1, length));
    i += 1 + length;
  }
  return elements;
}

const std::vector<TStreamValue>& TStreamValue::Items() const {
  // Gives the reference something lasting to refer to when there are no items.
  static const std::vector<TStreamValue> none;
  const auto* items = type_ == TValueType::List ? Heap<std::vector<TStreamValue>>() : nullptr;
  return items ? *items : none;
}

const std::vector<TCollectionItem>& TStreamValue::CollectionItems() const {
  static const std::vector<TCollectionItem> none;
  const auto* items = type_ == TValueType::Collection ? Heap<std::vector<TCollectionItem>>() : nullptr;
  return items ? *items : none;
}

TStreamValue TStreamValue::OfInteger(std::int64_t value) { return OfInteger(SmallestIntegerType(value), value); }

TStreamValue TStreamValue::OfInteger(TValueType type, std::int64_t value) {
  TStreamValue v;
  if (StorageOf(type) != Storage::Integer) throw EFormStreamError(streaming::TypeName(type) + " is not an integer type");
  v.type_ = type;
  // The number is kept in 64 bits whatever its type; the type decides how many bytes the binary
  // writer emits.
  std::memcpy(v.bytes_ + 6, &value, sizeof value);
  return v;
}

TStreamValue TStreamValue::OfFloat(TValueType type, long double value) {
  if (StorageOf(type) != Storage::Float) throw EFormStreamError(streaming::TypeName(type) + " is not a floating-point type");
  TStreamValue v(type);
  *v.Heap<long double>() = value;
  return v;
}

TStreamValue TStreamValue::OfText(TValueType type, std::string_view text) {
  if (StorageOf(type) != Storage::Text) throw EFormStreamError(streaming::TypeName(type) + " is not a text type");
  TStreamValue v;
  v.type_ = type;
  // The limit of 14 also keeps an inline length from ever equaling kTextOnHeap, 255.
  if (text.size() <= kInlineText) {
    v.textSize_ = static_cast<std::uint8_t>(text.size());
    std::memcpy(v.bytes_, text.data(), text.size());
  } else {
    v.textSize_ = kTextOnHeap;
    v.SetHeap(new std::string(text));
  }
  return v;
}

TStreamValue TStreamValue::OfString(std::string_view text) {
  // A String has a one-byte length in the binary stream, so 255 bytes is the most it can carry;
  // 256 make it an LString with a four-byte length.
  return OfText(text.size() <= 255 ? TValueType::String : TValueType::LString, text);
}

TStreamValue TStreamValue::OfIdent(std::string_view name) { return OfText(TValueType::Ident, name); }

TStreamValue TStreamValue::OfBoolean(bool value) { return TStreamValue(value ? TValueType::True : TValueType::False); }

TStreamValue TStreamValue::OfSet(const std::vector<std::string>& elements) {
  std::string encoded;
  for (const std::string& element : elements) {
    // The length must fit one byte, and a zero length would read as the end of the set.
    if (element.empty() || element.size() > 255)
      throw EFormStreamError("a set element must have 1 to 255 bytes: '" + element.substr(0, 40) + "'");
    encoded += static_cast<char>(element.size());
    encoded += element;
  }
  return OfText(TValueType::Set, encoded);
}

TStreamValue TStreamValue::OfDouble(double value) { return OfFloat(TValueType::Extended, value); }

TStreamValue TStreamValue::OfList(std::vector<TStreamValue> items) {
  TStreamValue v(TValueType::List);
  // An empty vector is not stored; the null pointer already stands for it, as Items expects.
  if (!items.empty()) v.SetHeap(new std::vector<TStreamValue>(std::move(items)));
  return v;
}

TStreamValue TStreamValue::OfCollection(std::vector<TCollectionItem> items) {
  TStreamValue v(TValueType::Collection);
  if (!items.empty()) v.SetHeap(new std::vector<TCollectionItem>(std::move(items)));
  return v;
}

bool IsBinaryFormStream(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kBinarySignature.size() &&
         std::memcmp(bytes.data(), kBinarySignature.data(), kBinarySignature.size()) == 0;
}

TStreamObject ReadForm(std::span<const std::uint8_t> bytes) {
  // Anything without the signature goes to the text parser, so a damaged signature is reported as
  // a fault in the text.
  if (IsBinaryFormStream(bytes)) return ReadBinaryForm(bytes);
  return ParseTextForm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vcl
