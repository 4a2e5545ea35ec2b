// The binary form stream encoding ("TPF0"): reading and writing.
#include <cmath>
#include <cstring>
#include <limits>

#include "FormStream.h"
#include "FormStreamInternal.h"

namespace vcl {

namespace {

using namespace streaming;

// 80-bit x87 extended: 64-bit mantissa with explicit integer bit, 15-bit
// biased exponent, sign. Converted by arithmetic so the code does not depend
// on the host's long double layout (exact where long double is the x87 type).
long double ExtendedFromBytes(const std::uint8_t* b) {
  std::uint64_t mantissa = 0;
  // The bytes are little-endian, so the loop starts at the highest, b[7]. The caller must supply
  // ten readable bytes, as nothing is checked here.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | b[i];
  const int exponent = ((b[9] & 0x7F) << 8) | b[8];
  const bool negative = (b[9] & 0x80) != 0;
  long double value;
  // The shift drops the explicit integer bit: with only fraction bits left, zero means infinity
  // and anything else NaN.
  if (exponent == 0x7FFF)
    value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                 : std::numeric_limits<long double>::quiet_NaN();
  else if (exponent == 0)
    value = std::ldexp(static_cast<long double>(mantissa), -16382 - 63);
  else
    value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  // The mantissa counts units of 2^-63, hence the extra 63 above. For 1.0 it is 2^63 with exponent
  // 16383, giving 2^63 * 2^-63. Negating, rather than multiplying the mantissa by a sign, also
  // restores negative zero.
  return negative ? -value : value;
}

void ExtendedToBytes(long double value, std::uint8_t* b) {
  std::memset(b, 0, 10);
  // signbit rather than a comparison with zero, which would miss negative zero.
  const bool negative = std::signbit(value);
  if (negative) value = -value;
  std::uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int e = 0;
    const long double fraction = std::frexp(value, &e);  // value = fraction * 2^e, fraction in [0.5, 1)
    // frexp puts the fraction in [0.5, 1) while the format wants [1, 2), so the exponent drops by
    // one. For 1.0, frexp gives 0.5 and e = 1: the exponent is 16383 and the mantissa 0.5 * 2^64 =
    // 2^63, which sets the explicit integer bit.
    exponent = e - 1 + 16383;
    if (exponent <= 0) {  // subnormal
      // Scales by the inverse of what ExtendedFromBytes applies at exponent 0, so the mantissa
      // carries the whole value without a set integer bit.
      mantissa = static_cast<std::uint64_t>(std::ldexp(value, 16382 + 63));
      exponent = 0;
    } else {
      mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    }
  }
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  b[8] = static_cast<std::uint8_t>(exponent & 0xFF);
  b[9] = static_cast<std::uint8_t>(((exponent >> 8) & 0x7F) | (negative ? 0x80 : 0));
}

// ---------------------------------------------------------------------------
// Binary reading

class BinaryReader {
 public:
  // The reader keeps only a view, so the bytes must outlive it. The tree it returns holds its own
  // copies.
  explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  TStreamObject ReadStream() {
    if (!IsBinaryFormStream(bytes_)) Fail(0, "not a binary form stream (no TPF0 signature)");
    // Positions count from the start of the signature, so the first object is at byte offset 4 in
    // messages.
    pos_ = kBinarySignature.size();
    TStreamObject root = Object(0);
    if (pos_ != bytes_.size())
      Fail(pos_, std::to_string(bytes_.size() - pos_) + " bytes after the root object");
    return root;
  }

 private:
  [[noreturn]] void Fail(std::size_t at, const std::string& what) const {
    throw EFormStreamError(TStreamPosition{false, at}.Describe() + ": " + what);
  }

  void Need(std::size_t count, std::size_t at, const std::string& what) const {
    // Compares with what is left instead of adding to pos_, so a huge count cannot wrap around.
    // This depends on pos_ never passing the end, which holds because the bytes are checked before
    // each advance.
    if (count > bytes_.size() - pos_) Fail(at, "the stream ends inside " + what);
  }

  std::uint8_t Byte(const std::string& what) {
    Need(1, pos_, what);
    return bytes_[pos_++];
  }

  std::uint64_t Unsigned(int size, const std::string& what) {
    Need(size, pos_, what);
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes_[pos_ + i];
    pos_ += size;
    return v;
  }

  std::int64_t Signed(int size, const std::string& what) {
    const std::uint64_t v = Unsigned(size, what);
    const int shift = 64 - 8 * size;
    // Moves the sign bit to the top and shifts back arithmetically: the single byte FF becomes FF
    // followed by 56 zero bits, then -1.
    return static_cast<std::int64_t>(v << shift) >> shift;
  }

  std::string Bytes(std::size_t count, std::size_t at, const std::string& what) {
    // Tested before the string is built, so a false length in the stream raises an error instead
    // of a large allocation. The fault is placed at the start of the item, not at its text.
    if (count > bytes_.size() - pos_) Fail(at, what + " runs past the end of the stream");
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), count);
    pos_ += count;
    return s;
  }

  // at: where the faulty item starts, for the message.
  std::string ShortString(const std::string& what, std::optional<std::size_t> at = std::nullopt) {
    // Value passes the position of the type byte, already consumed; names have none and start at
    // their length byte.
    const std::size_t start = at.value_or(pos_);
    const std::uint8_t length = Byte(what);
    return Bytes(length, start, what);
  }

  std::int64_t IntegerValue(TValueType* type, const std::string& what) {
    const std::size_t at = pos_;
    *type = static_cast<TValueType>(Byte(what));
    // Used for child positions and collection indexes. The type is handed back as well so that the
    // writer can repeat the same width, even where a smaller one would do.
    switch (*type) {
      case TValueType::Int8: return Signed(1, what);
      case TValueType::Int16: return Signed(2, what);
      case TValueType::Int32: return Signed(4, what);
      default: Fail(at, what + " is not an integer but " + TypeName(*type));
    }
  }

  TStreamValue Value(int depth) {
    // The depth grows with each list or collection level and bounds the recursion, so a deeply
    // nested stream ends in an error rather than exhausting the stack.
    if (depth > kMaxNesting) Fail(pos_, "values nested too deeply");
    const std::size_t at = pos_;
    const auto type = static_cast<TValueType>(Byte("a value"));
    switch (type) {
      case TValueType::Null:
      case TValueType::False:
      case TValueType::True:
      case TValueType::Nil:
        return TStreamValue(type);
      case TValueType::List: {
        std::vector<TStreamValue> items;
        while (Peek("a list") != 0) items.push_back(Value(depth + 1));
        // Peek left the closing zero unread. As zero is also the type byte of Null, a list cannot
        // hold a null item; Nil, 13, is an ordinary one.
        ++pos_;
        return TStreamValue::OfList(std::move(items));
      }
      case TValueType::Int8: return TStreamValue::OfInteger(type, Signed(1, "an int8 value"));
      case TValueType::Int16: return TStreamValue::OfInteger(type, Signed(2, "an int16 value"));
      case TValueType::Int32: return TStreamValue::OfInteger(type, Signed(4, "an int32 value"));
      case TValueType::Int64: return TStreamValue::OfInteger(type, Signed(8, "an int64 value"));
      case TValueType::Currency: return TStreamValue::OfInteger(type, Signed(8, "a currency value"));
      case TValueType::Extended: {
        // ExtendedFromBytes reads straight from the buffer, so all ten bytes must be there first.
        Need(10, at, "an extended value");
        const long double value = ExtendedFromBytes(bytes_.data() + pos_);
        pos_ += 10;
        return TStreamValue::OfFloat(type, value);
      }
      case TValueType::Single: {
        // The bits are assembled by arithmetic and then copied into the float, so the stream's
        // little-endian order does not depend on the host. Widening to long double keeps the
        // value.
        const auto bits = static_cast<std::uint32_t>(Unsigned(4, "a single value"));
        float f;
        std::memcpy(&f, &bits, 4);
        return TStreamValue::OfFloat(type, f);
      }
      case TValueType::Date:
      case TValueType::Double: {
        const std::uint64_t bits = Unsigned(8, "a " + TypeName(type) + " value");
        double d;
        std::memcpy(&d, &bits, 8);
        return TStreamValue::OfFloat(type, d);
      }
      case TValueType::String:
      case TValueType::Ident:
        return TStreamValue::OfText(
            type, ShortString(std::string(type == TValueType::Ident ? "an " : "a ") + TypeName(type), at));
      case TValueType::LString:
      case TValueType::Utf8String:
      case TValueType::Binary: {
        const std::size_t length = Unsigned(4, TypeName(type));
        return TStreamValue::OfText(type, Bytes(length, at, "a " + TypeName(type)));
      }
      case TValueType::WString: {
        const std::size_t count = Unsigned(4, "a wide string");
        // The count is in 16-bit units, so it is compared with half the remaining bytes; doubling
        // it could overflow where size_t has 32 bits. After this test the loop, including its look
        // at the following unit, stays inside the buffer.
        if (count > (bytes_.size() - pos_) / 2) Fail(at, "a wide string runs past the end of the stream");
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
          std::uint32_t unit = static_cast<std::uint32_t>(Unsigned(2, "a wide string"));
          // A high surrogate joins the next unit only if that is a low one: D83D DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise it is kept alone, and the next
          // unit is read on its own turn.
          if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = bytes_[pos_] | (bytes_[pos_ + 1] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
              pos_ += 2;
              ++i;
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
          }
          AppendUtf8(text, unit);
        }
        return TStreamValue::OfText(type, text);
      }
      case TValueType::Set: {
        // Held as it is encoded: each element's length byte and bytes.
        const std::size_t start = pos_;
        for (;;) {
          const std::size_t elementAt = pos_;
          const std::uint8_t length = Byte("a set");
          if (length == 0) break;
          // The length is tested before pos_ moves, which keeps Need's subtraction valid and the
          // view taken below inside the buffer.
          if (length > bytes_.size() - pos_) Fail(elementAt, "a set runs past the end of the stream");
          pos_ += length;
        }
        // pos_ is now past the closing zero, and the extra 1 leaves that byte out; the writer adds
        // it again. An empty set gives an empty text.
        return TStreamValue::OfText(type, std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start,
                                                           pos_ - 1 - start));
      }
      case TValueType::Collection: {
        std::vector<TCollectionItem> items;
        while (Peek("a collection") != 0) {
          TCollectionItem item;
          // An item opens with a list byte, or with an integer that is its index. Any other type
          // byte is refused by IntegerValue, so the list test below matters only after an index.
          if (Peek("a collection item") != static_cast<std::uint8_t>(TValueType::List))
            item.Index = IntegerValue(&item.IndexType, "a collection item's index");
          const std::size_t listAt = pos_;
          if (Byte("a collection item") != static_cast<std::uint8_t>(TValueType::List))
            Fail(listAt, "a collection item does not start with a list");
          // An item's body is a property list ending in its own zero, so the zero that Peek sees
          // next belongs to the collection.
          item.Properties = Properties(depth + 1);
          items.push_back(std::move(item));
        }
        ++pos_;
        return TStreamValue::OfCollection(std::move(items));
      }
      default:
        Fail(at, "unknown value type " + std::to_string(static_cast<int>(type)));
    }
  }

  std::uint8_t Peek(const std::string& what) const {
    Need(1, pos_, what);
    return bytes_[pos_];
  }

  std::vector<TStreamProperty> Properties(int depth) {
    std::vector<TStreamProperty> properties;
    // A property starts with the length of its name, so a zero there ends the list, and a property
    // without a name cannot occur.
    while (Peek("a property list") != 0) {
      TStreamProperty p;
      p.Position = {false, pos_};
      p.Name = ShortString("a property name");
      p.Value = Value(depth);
      // A zero type byte is valid to Value but means nothing as a property's value, so it is
      // refused here, with the offset of the property's name.
      if (p.Value.Type() == TValueType::Null) Fail(p.Position.Value, "property " + p.Name + " has no value");
      properties.push_back(std::move(p));
    }
    ++pos_;
    return properties;
  }

  TStreamObject Object(int depth) {
    if (depth > kMaxNesting) Fail(pos_, "objects nested too deeply");
    TStreamObject o;
    o.Position = {false, pos_};
    // An optional prefix byte has F0 in its high half and the flags in its low half: F3 is
    // inherited with a child position. A smaller byte is already the length of the class name, so
    // nothing is consumed until this is known.
    if ((Peek("an object") & 0xF0) == 0xF0) {
      o.Flags = Byte("an object") & 0x0F;
      // The three known flags cover the values 1, 2 and 4, so a prefix with bit 8 set, such as F8,
      // fails.
      if (o.Flags & ~(ffInherited | ffChildPos | ffInline))
        Fail(o.Position.Value, "unknown object flags " + std::to_string(o.Flags));
      if (o.Flags & ffChildPos) o.ChildPos = IntegerValue(&o.ChildPosType, "a child position");
    }
    o.ClassName = ShortString("a class name");
    // Without a prefix, a child's zero length byte would already have ended the child list, so
    // this catches the root and prefixed objects.
    if (o.ClassName.empty()) Fail(o.Position.Value, "an object without a class name");
    o.Name = ShortString("an object name");
    o.Properties = Properties(depth);
    while (Peek("the child list of " + o.Name) != 0) o.Children.push_back(Object(depth + 1));
    // Skips the zero that ends the child list; Properties has taken the one before it. An object
    // with neither properties nor children thus ends in two zero bytes.
    ++pos_;
    return o;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Binary writing

class BinaryWriter {
 public:
  std::vector<std::uint8_t> bytes;

  void Object(const TStreamObject& o) {
    // A class name of 240 bytes or more starts with a byte that reads as a
    // prefix, so such an object gets one, even with no flags in it.
    if (o.Flags || o.ClassName.size() >= 0xF0) {
      bytes.push_back(0xF0 | o.Flags);
      // The position goes between the prefix and the class name, where the reader looks for it, in
      // the width it was read with.
      if (o.Flags & ffChildPos) Integer(o.ChildPosType, o.ChildPos);
    }
    ShortString(o.ClassName);
    ShortString(o.Name);
    Properties(o.Properties);
    for (const auto& child : o.Children) Object(child);
    bytes.push_back(0);
  }

 private:
  void Unsigned(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  void ShortString(std::string_view s) {
    // The length has to fit one byte. The message quotes just the first 40 bytes.
    if (s.size() > 255)
      throw EFormStreamError("a name or identifier longer than 255 bytes: " + std::string(s.substr(0, 40)) + "...");
    bytes.push_back(static_cast<std::uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }

  void Integer(TValueType type, std::int64_t v) {
    bytes.push_back(static_cast<std::uint8_t>(type));
    // Keeps the low bytes in two's complement, which the reader's sign extension undoes: -2 as
    // Int8 is written as FE.
    const int size = type == TValueType::Int8 ? 1 : type == TValueType::Int16 ? 2 : type == TValueType::Int32 ? 4 : 8;
    Unsigned(static_cast<std::uint64_t>(v), size);
  }

  void Properties(const std::vector<TStreamProperty>& properties) {
    for (const auto& p : properties) {
      ShortString(p.Name);
      Value(p.Value);
    }
    bytes.push_back(0);
  }

  void Value(const TStreamValue& v) {
    // Integer writes the type byte itself, so this must return before the push below, or the byte
    // would appear twice.
    if (IsIntegerType(v.Type())) return Integer(v.Type(), v.Integer());
    bytes.push_back(static_cast<std::uint8_t>(v.Type()));
    switch (v.Type()) {
      case TValueType::List:
        for (const auto& item : v.Items()) Value(item);
        bytes.push_back(0);
        break;
      case TValueType::Extended: {
        std::uint8_t b[10];
        ExtendedToBytes(v.Float(), b);
        bytes.insert(bytes.end(), b, b + 10);
        break;
      }
      case TValueType::Single: {
        // A value that was read as a single converts back exactly, because long double holds every
        // float.
        const float f = static_cast<float>(v.Float());
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Unsigned(bits, 4);
        break;
      }
      case TValueType::Date:
      case TValueType::Double: {
        const double d = static_cast<double>(v.Float());
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Unsigned(bits, 8);
        break;
      }
      // The type byte is already out; the number is the amount scaled by 10000, so 1.5 is written
      // as 15000.
      case TValueType::Currency: Unsigned(static_cast<std::uint64_t>(v.Integer()), 8); break;
      case TValueType::String:
      case TValueType::Ident: ShortString(v.Text()); break;
      case TValueType::LString:
      case TValueType::Utf8String:
      case TValueType::Binary:
        Unsigned(v.Text().size(), 4);
        bytes.insert(bytes.end(), v.Text().begin(), v.Text().end());
        break;
      case TValueType::WString: {
        const auto units = Utf16(v.Text());
        // The length counts 16-bit units, not the UTF-8 bytes held in the value: a single
        // character above U+FFFF is four bytes there but counts as two here.
        Unsigned(units.size(), 4);
        for (auto unit : units) Unsigned(unit, 2);
        break;
      }
      case TValueType::Set:
        bytes.insert(bytes.end(), v.Text().begin(), v.Text().end());  // the elements as encoded
        bytes.push_back(0);
        break;
      case TValueType::Collection:
        for (const auto& item : v.CollectionItems()) {
          // An item without an index goes straight to the list byte, which is how the reader tells
          // the two forms apart.
          if (item.Index) Integer(item.IndexType, *item.Index);
          bytes.push_back(static_cast<std::uint8_t>(TValueType::List));
          Properties(item.Properties);
        }
        bytes.push_back(0);
        break;
      default:
        break;  // null, false, true, nil: the type byte is all
    }
  }
};

}  // namespace

TStreamObject ReadBinaryForm(std::span<const std::uint8_t> bytes) {
  const streaming::FloatingPointExceptionsHeld held;
  return BinaryReader(bytes).ReadStream();
}

std::vector<std::uint8_t> WriteBinaryForm(const TStreamObject& root) {
  const streaming::FloatingPointExceptionsHeld held;
  BinaryWriter writer;
  // The signature must come first and the root must be the last thing written, as ReadStream
  // refuses bytes after it.
  writer.bytes.assign(kBinarySignature.begin(), kBinarySignature.end());
  writer.Object(root);
  // A member of a local object is not moved on return by itself; without the move the whole buffer
  // would be copied.
  return std::move(writer.bytes);
}

}  // namespace vcl
