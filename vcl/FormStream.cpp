#include "FormStream.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vcl {

namespace {

// Deeper nesting than any real form has; it keeps a hostile stream from
// exhausting the stack.
constexpr int kMaxNesting = 256;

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

// 80-bit x87 extended: 64-bit mantissa with explicit integer bit, 15-bit
// biased exponent, sign. Converted by arithmetic so the code does not depend
// on the host's long double layout (exact where long double is the x87 type).
long double ExtendedFromBytes(const std::uint8_t* b) {
  std::uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | b[i];
  const int exponent = ((b[9] & 0x7F) << 8) | b[8];
  const bool negative = (b[9] & 0x80) != 0;
  long double value;
  if (exponent == 0x7FFF)
    value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                 : std::numeric_limits<long double>::quiet_NaN();
  else if (exponent == 0)
    value = std::ldexp(static_cast<long double>(mantissa), -16382 - 63);
  else
    value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

void ExtendedToBytes(long double value, std::uint8_t* b) {
  std::memset(b, 0, 10);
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
    exponent = e - 1 + 16383;
    if (exponent <= 0) {  // subnormal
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

// ---------------------------------------------------------------------------
// Binary reading

class BinaryReader {
 public:
  explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  TStreamObject ReadStream() {
    if (!IsBinaryFormStream(bytes_)) Fail(0, "not a binary form stream (no TPF0 signature)");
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
    return static_cast<std::int64_t>(v << shift) >> shift;
  }

  std::string Bytes(std::size_t count, std::size_t at, const std::string& what) {
    if (count > bytes_.size() - pos_) Fail(at, what + " runs past the end of the stream");
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), count);
    pos_ += count;
    return s;
  }

  // at: where the faulty item starts, for the message.
  std::string ShortString(const std::string& what, std::optional<std::size_t> at = std::nullopt) {
    const std::size_t start = at.value_or(pos_);
    const std::uint8_t length = Byte(what);
    return Bytes(length, start, what);
  }

  std::int64_t IntegerValue(TValueType* type, const std::string& what) {
    const std::size_t at = pos_;
    *type = static_cast<TValueType>(Byte(what));
    switch (*type) {
      case TValueType::Int8: return Signed(1, what);
      case TValueType::Int16: return Signed(2, what);
      case TValueType::Int32: return Signed(4, what);
      default: Fail(at, what + " is not an integer but " + TypeName(*type));
    }
  }

  TStreamValue Value(int depth) {
    if (depth > kMaxNesting) Fail(pos_, "values nested too deeply");
    const std::size_t at = pos_;
    TStreamValue v;
    v.Type = static_cast<TValueType>(Byte("a value"));
    switch (v.Type) {
      case TValueType::Null:
      case TValueType::False:
      case TValueType::True:
      case TValueType::Nil:
        break;
      case TValueType::List:
        while (Peek("a list") != 0) v.Items.push_back(Value(depth + 1));
        ++pos_;
        break;
      case TValueType::Int8: v.Integer = Signed(1, "an int8 value"); break;
      case TValueType::Int16: v.Integer = Signed(2, "an int16 value"); break;
      case TValueType::Int32: v.Integer = Signed(4, "an int32 value"); break;
      case TValueType::Int64: v.Integer = Signed(8, "an int64 value"); break;
      case TValueType::Currency: v.Integer = Signed(8, "a currency value"); break;
      case TValueType::Extended:
        Need(10, at, "an extended value");
        v.Float = ExtendedFromBytes(bytes_.data() + pos_);
        pos_ += 10;
        break;
      case TValueType::Single: {
        const auto bits = static_cast<std::uint32_t>(Unsigned(4, "a single value"));
        float f;
        std::memcpy(&f, &bits, 4);
        v.Float = f;
        break;
      }
      case TValueType::Date:
      case TValueType::Double: {
        const std::uint64_t bits = Unsigned(8, "a " + TypeName(v.Type) + " value");
        double d;
        std::memcpy(&d, &bits, 8);
        v.Float = d;
        break;
      }
      case TValueType::String:
      case TValueType::Ident:
        v.Text = ShortString(std::string(v.Type == TValueType::Ident ? "an " : "a ") + TypeName(v.Type), at);
        break;
      case TValueType::LString:
      case TValueType::Utf8String:
      case TValueType::Binary: {
        const std::size_t length = Unsigned(4, TypeName(v.Type));
        v.Text = Bytes(length, at, "a " + TypeName(v.Type));
        break;
      }
      case TValueType::WString: {
        const std::size_t count = Unsigned(4, "a wide string");
        if (count > (bytes_.size() - pos_) / 2) Fail(at, "a wide string runs past the end of the stream");
        for (std::size_t i = 0; i < count; ++i) {
          std::uint32_t unit = static_cast<std::uint32_t>(Unsigned(2, "a wide string"));
          if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = bytes_[pos_] | (bytes_[pos_ + 1] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
              pos_ += 2;
              ++i;
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
          }
          AppendUtf8(v.Text, unit);
        }
        break;
      }
      case TValueType::Set:
        for (;;) {
          std::string element = ShortString("a set");
          if (element.empty()) break;
          v.Elements.push_back(std::move(element));
        }
        break;
      case TValueType::Collection:
        while (Peek("a collection") != 0) {
          TCollectionItem item;
          if (Peek("a collection item") != static_cast<std::uint8_t>(TValueType::List))
            item.Index = IntegerValue(&item.IndexType, "a collection item's index");
          const std::size_t listAt = pos_;
          if (Byte("a collection item") != static_cast<std::uint8_t>(TValueType::List))
            Fail(listAt, "a collection item does not start with a list");
          item.Properties = Properties(depth + 1);
          v.CollectionItems.push_back(std::move(item));
        }
        ++pos_;
        break;
      default:
        Fail(at, "unknown value type " + std::to_string(static_cast<int>(v.Type)));
    }
    return v;
  }

  std::uint8_t Peek(const std::string& what) const {
    Need(1, pos_, what);
    return bytes_[pos_];
  }

  std::vector<TStreamProperty> Properties(int depth) {
    std::vector<TStreamProperty> properties;
    while (Peek("a property list") != 0) {
      TStreamProperty p;
      p.Position = {false, pos_};
      p.Name = ShortString("a property name");
      p.Value = Value(depth);
      if (p.Value.Type == TValueType::Null) Fail(p.Position.Value, "property " + p.Name + " has no value");
      properties.push_back(std::move(p));
    }
    ++pos_;
    return properties;
  }

  TStreamObject Object(int depth) {
    if (depth > kMaxNesting) Fail(pos_, "objects nested too deeply");
    TStreamObject o;
    o.Position = {false, pos_};
    if ((Peek("an object") & 0xF0) == 0xF0) {
      o.Flags = Byte("an object") & 0x0F;
      if (o.Flags & ~(ffInherited | ffChildPos | ffInline))
        Fail(o.Position.Value, "unknown object flags " + std::to_string(o.Flags));
      if (o.Flags & ffChildPos) o.ChildPos = IntegerValue(&o.ChildPosType, "a child position");
    }
    o.ClassName = ShortString("a class name");
    if (o.ClassName.empty()) Fail(o.Position.Value, "an object without a class name");
    o.Name = ShortString("an object name");
    o.Properties = Properties(depth);
    while (Peek("the child list of " + o.Name) != 0) o.Children.push_back(Object(depth + 1));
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

  void ShortString(const std::string& s) {
    if (s.size() > 255) throw EFormStreamError("a name or identifier longer than 255 bytes: " + s.substr(0, 40) + "...");
    bytes.push_back(static_cast<std::uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }

  void Integer(TValueType type, std::int64_t v) {
    bytes.push_back(static_cast<std::uint8_t>(type));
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
    if (IsIntegerType(v.Type)) return Integer(v.Type, v.Integer);
    bytes.push_back(static_cast<std::uint8_t>(v.Type));
    switch (v.Type) {
      case TValueType::List:
        for (const auto& item : v.Items) Value(item);
        bytes.push_back(0);
        break;
      case TValueType::Extended: {
        std::uint8_t b[10];
        ExtendedToBytes(v.Float, b);
        bytes.insert(bytes.end(), b, b + 10);
        break;
      }
      case TValueType::Single: {
        const float f = static_cast<float>(v.Float);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Unsigned(bits, 4);
        break;
      }
      case TValueType::Date:
      case TValueType::Double: {
        const double d = static_cast<double>(v.Float);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Unsigned(bits, 8);
        break;
      }
      case TValueType::Currency: Unsigned(static_cast<std::uint64_t>(v.Integer), 8); break;
      case TValueType::String:
      case TValueType::Ident: ShortString(v.Text); break;
      case TValueType::LString:
      case TValueType::Utf8String:
      case TValueType::Binary:
        Unsigned(v.Text.size(), 4);
        bytes.insert(bytes.end(), v.Text.begin(), v.Text.end());
        break;
      case TValueType::WString: {
        const auto units = Utf16(v.Text);
        Unsigned(units.size(), 4);
        for (auto unit : units) Unsigned(unit, 2);
        break;
      }
      case TValueType::Set:
        for (const auto& element : v.Elements) ShortString(element);
        bytes.push_back(0);
        break;
      case TValueType::Collection:
        for (const auto& item : v.CollectionItems) {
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

// ---------------------------------------------------------------------------
// Text printing

std::string QuoteString(const std::string& text, bool unicode) {
  if (text.empty()) return "''";
  std::string out;
  bool quoted = false;
  auto code = [&](std::uint32_t c) {
    if (quoted) out += '\'', quoted = false;
    out += '#' + std::to_string(c);
  };
  auto plain = [&](char c) {
    if (!quoted) out += '\'', quoted = true;
    out += c;
    if (c == '\'') out += '\'';
  };
  if (unicode) {
    for (std::uint32_t c : CodePoints(text)) c >= 0x20 && c < 0x7F ? plain(static_cast<char>(c)) : code(c);
  } else {
    for (unsigned char c : text) c >= 0x20 && c < 0x7F ? plain(static_cast<char>(c)) : code(c);
  }
  if (quoted) out += '\'';
  return out;
}

std::string FloatText(long double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, value);
  std::string s = buffer;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // keeps it a float when read back
  return s;
}

std::string CurrencyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction + "c";
}

class TextPrinter {
 public:
  std::string out;

  void Object(const TStreamObject& o, int level) {
    Indent(level);
    out += (o.Flags & ffInherited) ? "inherited " : (o.Flags & ffInline) ? "inline " : "object ";
    if (!o.Name.empty()) out += o.Name + ": ";
    out += o.ClassName;
    if (o.Flags & ffChildPos) out += " [" + std::to_string(o.ChildPos) + "]";
    out += '\n';
    Properties(o.Properties, level + 1);
    for (const auto& child : o.Children) Object(child, level + 1);
    Indent(level);
    out += "end\n";
  }

 private:
  void Indent(int level) { out.append(2 * level, ' '); }

  void Properties(const std::vector<TStreamProperty>& properties, int level) {
    for (const auto& p : properties) {
      Indent(level);
      out += p.Name + " = ";
      Value(p.Value, level);
      out += '\n';
    }
  }

  void Value(const TStreamValue& v, int level) {
    switch (v.Type) {
      case TValueType::Int8:
      case TValueType::Int16:
      case TValueType::Int32:
      case TValueType::Int64: out += std::to_string(v.Integer); break;
      case TValueType::Extended: out += FloatText(v.Float, 21); break;
      case TValueType::Single: out += FloatText(v.Float, 9) + "s"; break;
      case TValueType::Date: out += FloatText(v.Float, 17) + "d"; break;
      case TValueType::Double: out += FloatText(v.Float, 17) + "f"; break;
      case TValueType::Currency: out += CurrencyText(v.Integer); break;
      case TValueType::String:
      case TValueType::LString: out += QuoteString(v.Text, false); break;
      case TValueType::WString:
      case TValueType::Utf8String: out += QuoteString(v.Text, true); break;
      case TValueType::Ident: out += v.Text; break;
      case TValueType::False: out += "False"; break;
      case TValueType::True: out += "True"; break;
      case TValueType::Nil: out += "nil"; break;
      case TValueType::Null: out += "null"; break;
      case TValueType::Set: {
        out += '[';
        for (std::size_t i = 0; i < v.Elements.size(); ++i) out += (i ? ", " : "") + v.Elements[i];
        out += ']';
        break;
      }
      case TValueType::List:
        out += '(';
        for (const auto& item : v.Items) {
          out += '\n';
          Indent(level + 1);
          Value(item, level + 1);
        }
        out += ')';
        break;
      case TValueType::Binary: {
        out += '{';
        static const char hex[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < v.Text.size(); ++i) {
          if (i % 32 == 0) {
            out += '\n';
            Indent(level + 1);
          }
          const auto b = static_cast<unsigned char>(v.Text[i]);
          out += hex[b >> 4];
          out += hex[b & 15];
        }
        out += '}';
        break;
      }
      case TValueType::Collection:
        out += '<';
        for (const auto& item : v.CollectionItems) {
          out += '\n';
          Indent(level + 1);
          out += "item";
          if (item.Index) out += " [" + std::to_string(*item.Index) + "]";
          out += '\n';
          Properties(item.Properties, level + 2);
          Indent(level + 1);
          out += "end";
        }
        out += '>';
        break;
    }
  }
};

// ---------------------------------------------------------------------------
// Text parsing

class TextParser {
 public:
  explicit TextParser(std::string_view text) : text_(text) {}

  TStreamObject ParseStream() {
    SkipBlanks();
    TStreamObject root = Object(0);
    SkipBlanks();
    if (pos_ != text_.size()) Fail("text after the root object's end");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EFormStreamError(TStreamPosition{true, line_}.Describe() + ": " + what);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  static bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // A name, possibly dotted ("Font.Style").
  std::string Name(const std::string& what) {
    SkipBlanks();
    if (!IsNameStart(Peek())) Fail("expected " + what);
    const std::size_t start = pos_;
    for (;;) {
      while (IsNameChar(Peek())) ++pos_;
      if (Peek() == '.' && pos_ + 1 < text_.size() && IsNameStart(text_[pos_ + 1]))
        ++pos_;
      else
        break;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  void Expect(char c, const std::string& what) {
    SkipBlanks();
    if (Peek() != c) Fail("expected " + what);
    ++pos_;
  }

  static bool SameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  }

  std::string PeekWord() {
    SkipBlanks();
    std::size_t end = pos_;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    return std::string(text_.substr(pos_, end - pos_));
  }

  TStreamObject Object(int depth) {
    if (depth > kMaxNesting) Fail("objects nested too deeply");
    TStreamObject o;
    o.Position = {true, line_};
    const std::string keyword = Name("object, inherited or inline");
    if (SameWord(keyword, "inherited"))
      o.Flags |= ffInherited;
    else if (SameWord(keyword, "inline"))
      o.Flags |= ffInline;
    else if (!SameWord(keyword, "object"))
      Fail("expected object, inherited or inline, found " + keyword);
    std::string first = Name("a class name");
    SkipBlanks();
    if (Peek() == ':') {
      ++pos_;
      o.Name = first;
      o.ClassName = Name("a class name");
    } else {
      o.ClassName = first;
    }
    SkipBlanks();
    if (Peek() == '[') {
      ++pos_;
      SkipBlanks();
      o.Flags |= ffChildPos;
      o.ChildPos = PositionLiteral("a child position");
      o.ChildPosType = SmallestIntegerType(o.ChildPos);
      Expect(']', "]");
    }
    for (;;) {
      const std::string word = PeekWord();
      if (word.empty() && AtEnd()) Fail("the text ends inside object " + o.Name + " (missing end)");
      if (SameWord(word, "end")) {
        pos_ += word.size();
        break;
      }
      if (SameWord(word, "object") || SameWord(word, "inherited") || SameWord(word, "inline")) {
        o.Children.push_back(Object(depth + 1));
        continue;
      }
      if (!o.Children.empty()) Fail("property " + word + " after the child objects of " + o.Name);
      o.Properties.push_back(Property(depth));
    }
    return o;
  }

  TStreamProperty Property(int depth) {
    TStreamProperty p;
    SkipBlanks();
    p.Position = {true, line_};
    p.Name = Name("a property name, object or end");
    if (p.Name.size() > 255) Fail("property name longer than 255 characters");
    Expect('=', "= after " + p.Name);
    p.Value = Value(depth);
    return p;
  }

  std::int64_t IntegerLiteral() {
    bool negative = false;
    if (Peek() == '-' || Peek() == '+') negative = text_[pos_++] == '-';
    std::uint64_t magnitude = 0;
    int base = 10;
    if (Peek() == '$') {
      base = 16;
      ++pos_;
    }
    const std::size_t start = pos_;
    while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Peek())) &&
           (base == 16 || std::isdigit(static_cast<unsigned char>(Peek())))) {
      const char c = text_[pos_++];
      const unsigned digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) Fail("number out of range");
      magnitude = magnitude * base + digit;
    }
    if (pos_ == start) Fail("expected a number");
    const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    if (base == 10 && magnitude > limit) Fail("number out of range");
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }

  // A child position or item index: the binary encoding holds them in 32 bits at most.
  std::int64_t PositionLiteral(const std::string& what) {
    const std::int64_t value = IntegerLiteral();
    if (value < INT32_MIN || value > INT32_MAX) Fail(what + " out of range");
    return value;
  }

  TStreamValue Number() {
    const std::size_t start = pos_;
    std::size_t end = pos_;
    if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
    if (end < text_.size() && text_[end] == '$') return TStreamValue::OfInteger(IntegerLiteral());
    bool isFloat = false;
    while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    if (end < text_.size() && text_[end] == '.') {
      isFloat = true;
      ++end;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      isFloat = true;
      ++end;
      if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
    }
    const char suffix = end < text_.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(text_[end]))) : '\0';
    const bool hasSuffix = suffix == 's' || suffix == 'c' || suffix == 'd' || suffix == 'f';
    if (!isFloat && !hasSuffix) {
      TStreamValue v = TStreamValue::OfInteger(IntegerLiteral());
      if (IsNameChar(Peek())) Fail("malformed number");
      return v;
    }
    const std::string literal(text_.substr(start, end - start));
    pos_ = end + (hasSuffix ? 1 : 0);
    if (IsNameChar(Peek())) Fail("malformed number " + literal);
    TStreamValue v;
    char* stop = nullptr;
    if (suffix == 'c') {
      v.Type = TValueType::Currency;
      const long double scaled = std::strtold(literal.c_str(), &stop) * 10000;
      if (!(std::fabs(scaled) < 9.2e18L)) Fail("currency out of range");
      v.Integer = std::llround(scaled);
    } else {
      v.Type = suffix == 's' ? TValueType::Single : suffix == 'd' ? TValueType::Date
              : suffix == 'f' ? TValueType::Double : TValueType::Extended;
      v.Float = v.Type == TValueType::Single ? std::strtof(literal.c_str(), &stop)
              : v.Type == TValueType::Extended ? std::strtold(literal.c_str(), &stop)
                                               : std::strtod(literal.c_str(), &stop);
    }
    if (stop != literal.c_str() + literal.size()) Fail("malformed number " + literal);
    return v;
  }

  // 'quoted' and #nn pieces, joined; + continues the string on the next line.
  TStreamValue String() {
    std::string bytes;
    bool unicode = false;
    std::vector<std::uint32_t> codes;
    for (;;) {
      if (Peek() == '\'') {
        ++pos_;
        for (;;) {
          if (AtEnd() || Peek() == '\n') Fail("unterminated string");
          const char c = text_[pos_++];
          if (c == '\'') {
            if (Peek() == '\'') {
              ++pos_;
              codes.push_back('\'');
              continue;
            }
            break;
          }
          codes.push_back(static_cast<unsigned char>(c));
        }
      } else if (Peek() == '#') {
        ++pos_;
        if (!std::isdigit(static_cast<unsigned char>(Peek())) && Peek() != '$') Fail("expected a character code after #");
        const std::int64_t code = IntegerLiteral();
        if (code < 0 || code > 0x10FFFF) Fail("character code out of range");
        if (code > 255) unicode = true;
        codes.push_back(static_cast<std::uint32_t>(code));
      } else {
        const std::size_t save = pos_, saveLine = line_;
        SkipBlanks();
        if (Peek() == '+') {
          ++pos_;
          SkipBlanks();
          if (Peek() == '\'' || Peek() == '#') continue;
          Fail("expected a string after +");
        }
        pos_ = save, line_ = saveLine;
        break;
      }
    }
    if (unicode) {
      for (auto c : codes) AppendUtf8(bytes, c);
      TStreamValue v;
      v.Type = TValueType::Utf8String;
      v.Text = std::move(bytes);
      return v;
    }
    for (auto c : codes) bytes += static_cast<char>(c);
    return TStreamValue::OfString(std::move(bytes));
  }

  TStreamValue Value(int depth) {
    if (depth > kMaxNesting) Fail("values nested too deeply");
    SkipBlanks();
    const char c = Peek();
    if (AtEnd()) Fail("the text ends where a value should be");
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '$') return Number();
    if (c == '\'' || c == '#') return String();
    if (c == '[') {
      ++pos_;
      TStreamValue v;
      v.Type = TValueType::Set;
      SkipBlanks();
      if (Peek() == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        v.Elements.push_back(Name("a set element"));
        SkipBlanks();
        if (Peek() == ']') {
          ++pos_;
          return v;
        }
        Expect(',', ", or ] in a set");
      }
    }
    if (c == '(') {
      ++pos_;
      TStreamValue v;
      v.Type = TValueType::List;
      for (;;) {
        SkipBlanks();
        if (Peek() == ')') {
          ++pos_;
          return v;
        }
        if (AtEnd()) Fail("the text ends inside a list");
        v.Items.push_back(Value(depth + 1));
      }
    }
    if (c == '{') {
      ++pos_;
      TStreamValue v;
      v.Type = TValueType::Binary;
      int pending = -1;
      for (;;) {
        SkipBlanks();
        if (AtEnd()) Fail("the text ends inside binary data");
        const char h = text_[pos_++];
        if (h == '}') break;
        if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("expected hexadecimal digits in binary data");
        const int digit = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10;
        if (pending < 0) {
          pending = digit;
        } else {
          v.Text += static_cast<char>(pending * 16 + digit);
          pending = -1;
        }
      }
      if (pending >= 0) Fail("binary data with an odd number of digits");
      return v;
    }
    if (c == '<') {
      ++pos_;
      TStreamValue v;
      v.Type = TValueType::Collection;
      for (;;) {
        SkipBlanks();
        if (Peek() == '>') {
          ++pos_;
          return v;
        }
        const std::string word = Name("item or >");
        if (!SameWord(word, "item")) Fail("expected item or >, found " + word);
        TCollectionItem item;
        SkipBlanks();
        if (Peek() == '[') {
          ++pos_;
          SkipBlanks();
          item.Index = PositionLiteral("a collection item's index");
          item.IndexType = SmallestIntegerType(*item.Index);
          Expect(']', "]");
        }
        for (;;) {
          const std::string next = PeekWord();
          if (SameWord(next, "end")) {
            pos_ += next.size();
            break;
          }
          if (next.empty()) Fail("expected a property or end in a collection item");
          item.Properties.push_back(Property(depth + 1));
        }
        v.CollectionItems.push_back(std::move(item));
      }
    }
    if (IsNameStart(c)) {
      const std::string word = Name("a value");
      if (SameWord(word, "true")) return TStreamValue::OfBoolean(true);
      if (SameWord(word, "false")) return TStreamValue::OfBoolean(false);
      if (SameWord(word, "nil")) {
        TStreamValue v;
        v.Type = TValueType::Nil;
        return v;
      }
      if (word.size() > 255) Fail("identifier longer than 255 characters");
      return TStreamValue::OfIdent(word);
    }
    Fail(std::string("unexpected character '") + c + "'");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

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

TStreamObject ReadBinaryForm(std::span<const std::uint8_t> bytes) { return BinaryReader(bytes).ReadStream(); }

std::vector<std::uint8_t> WriteBinaryForm(const TStreamObject& root) {
  BinaryWriter writer;
  writer.bytes.assign(kBinarySignature.begin(), kBinarySignature.end());
  writer.Object(root);
  return std::move(writer.bytes);
}

TStreamObject ParseTextForm(std::string_view text) { return TextParser(text).ParseStream(); }

std::string PrintTextForm(const TStreamObject& root) {
  TextPrinter printer;
  printer.Object(root, 0);
  return std::move(printer.out);
}

TStreamObject ReadForm(std::span<const std::uint8_t> bytes) {
  if (IsBinaryFormStream(bytes)) return ReadBinaryForm(bytes);
  return ParseTextForm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vcl
