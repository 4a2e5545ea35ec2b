// The text form stream encoding: printing and parsing.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>

#include "FormStream.h"
#include "FormStreamInternal.h"

namespace vcl {

namespace {

using namespace streaming;

// ---------------------------------------------------------------------------
// Text printing

std::string QuoteString(std::string_view text, bool unicode) {
  // A value is read as a string only if it starts with a quote or #, so even an empty text must
  // print its two quotes.
  if (text.empty()) return "''";
  std::string out;
  bool quoted = false;
  // Both lambdas share quoted, which tells whether a quote is open. Each one opens or closes it
  // just before its own piece, and a quote inside the text is doubled. The text it's, a line feed
  // and ok comes out as 'it''s'#10'ok'.
  auto code = [&](std::uint32_t c) {
    if (quoted) out += '\'', quoted = false;
    out += '#' + std::to_string(c);
  };
  auto plain = [&](char c) {
    if (!quoted) out += '\'', quoted = true;
    out += c;
    if (c == '\'') out += '\'';
  };
  // With unicode the numbers after # are code points, without it they are single bytes. The two
  // bytes C3 A9 print as #233 in the first case and as #195#169 in the second.
  if (unicode) {
    for (std::uint32_t c : CodePoints(text)) c >= 0x20 && c < 0x7F ? plain(static_cast<char>(c)) : code(c);
  } else {
    for (unsigned char c : text) c >= 0x20 && c < 0x7F ? plain(static_cast<char>(c)) : code(c);
  }
  if (quoted) out += '\'';
  return out;
}

// %Lg drops trailing zeros together with the point, so 3 comes out as "3" and gets ".0" added,
// while 1e+30 already shows by its e that it is a float. The n in the set keeps ".0" off inf and
// nan.
std::string FloatText(long double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, value);
  std::string s = buffer;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // keeps it a float when read back
  return s;
}

// The value is held as ten-thousandths: -12345 prints as -1.2345c and 5 as 0.0005c. The sign is
// taken off in unsigned arithmetic because the lowest 64-bit integer has no positive counterpart
// in the signed type.
std::string CurrencyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%04u", static_cast<unsigned>(magnitude % 10000));
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction + "c";
}

// Where the printer writes: first a count of the bytes, then the text into a
// string of exactly that size, so that the text costs no more than itself.
class TextOutput {
 public:
  // With a null text nothing is stored and only size_ grows.
  explicit TextOutput(std::string* text) : text_(text) {}
  TextOutput& operator+=(std::string_view piece) {
    if (text_) text_->append(piece);
    size_ += piece.size();
    return *this;
  }
  TextOutput& operator+=(char c) { return *this += std::string_view(&c, 1); }
  void append(std::size_t count, char c) {
    if (text_) text_->append(count, c);
    size_ += count;
  }
  std::size_t size() const { return size_; }

 private:
  std::string* text_;
  std::size_t size_ = 0;
};

// Indentation grows with the nesting up to this level and then stays: a
// stream nested deeply holding many small values would otherwise print as
// hundreds of bytes of blanks for each byte it holds. Real forms nest less.
constexpr int kMaxIndentLevel = 8;

// Value ends without a line break and Object ends with one. Properties and the list and collection
// cases place the breaks around values themselves, so a new case in Value must not end its text
// with one.
class TextPrinter {
 public:
  explicit TextPrinter(std::string* text) : out(text) {}
  TextOutput out;

  // Properties must come before the children, because the parser refuses a property after the
  // first child object. An object named OK of class TButton with child position 2 starts as
  // "object OK: TButton [2]".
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
  // Level 3 gives 6 blanks; level 8 and all deeper ones give 16. The parser skips blanks, so the
  // cap changes only the look of the text.
  void Indent(int level) { out.append(2 * std::min(level, kMaxIndentLevel), ' '); }

  void Properties(const std::vector<TStreamProperty>& properties, int level) {
    for (const auto& p : properties) {
      Indent(level);
      out += p.Name + " = ";
      Value(p.Value, level);
      out += '\n';
    }
  }

  void Value(const TStreamValue& v, int level) {
    switch (v.Type()) {
      case TValueType::Int8:
      case TValueType::Int16:
      case TValueType::Int32:
      case TValueType::Int64: out += std::to_string(v.Integer()); break;
      // 21, 17 and 9 significant digits are enough to tell neighbouring 80-bit extended, double
      // and single values apart, so reading the text back gives the same number. The suffix letter
      // tells the parser which type to rebuild; no suffix on a float means Extended.
      case TValueType::Extended: out += FloatText(v.Float(), 21); break;
      case TValueType::Single: out += FloatText(v.Float(), 9) + "s"; break;
      case TValueType::Date: out += FloatText(v.Float(), 17) + "d"; break;
      case TValueType::Double: out += FloatText(v.Float(), 17) + "f"; break;
      case TValueType::Currency: out += CurrencyText(v.Integer()); break;
      case TValueType::String:
      case TValueType::LString: out += QuoteString(v.Text(), false); break;
      case TValueType::WString:
      case TValueType::Utf8String: out += QuoteString(v.Text(), true); break;
      case TValueType::Ident: out += v.Text(); break;
      case TValueType::False: out += "False"; break;
      case TValueType::True: out += "True"; break;
      case TValueType::Nil: out += "nil"; break;
      case TValueType::Null: out += "null"; break;
      case TValueType::Set: {
        out += '[';
        const std::vector<std::string> elements = v.Elements();
        for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? ", " : "") + elements[i];
        out += ']';
        break;
      }
      case TValueType::List:
        out += '(';
        // Each item starts a new line, but the closing parenthesis follows the last item directly,
        // so an empty list prints as ().
        for (const auto& item : v.Items()) {
          out += '\n';
          Indent(level + 1);
          Value(item, level + 1);
        }
        out += ')';
        break;
      case TValueType::Binary: {
        out += '{';
        static const char hex[] = "0123456789ABCDEF";
        const std::string_view data = v.Text();
        for (std::size_t i = 0; i < data.size(); ++i) {
          // A line holds 32 bytes, which is 64 digits. The break comes before the first byte of a
          // line, so empty data prints as {}.
          if (i % 32 == 0) {
            out += '\n';
            Indent(level + 1);
          }
          const auto b = static_cast<unsigned char>(data[i]);
          out += hex[b >> 4];
          out += hex[b & 15];
        }
        out += '}';
        break;
      }
      case TValueType::Collection:
        out += '<';
        for (const auto& item : v.CollectionItems()) {
          out += '\n';
          Indent(level + 1);
          out += "item";
          // Index is optional and tested for presence, not for its value: an index of 0 still
          // prints as item [0].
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
  // Only a view is kept, so the caller's text must outlive the parser.
  explicit TextParser(std::string_view text) : text_(text) {}

  TStreamObject ParseStream() {
    // Editors that save UTF-8 may put a byte-order mark first; it is no part of the form.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    SkipBlanks();
    TStreamObject root = Object(0);
    SkipBlanks();
    // A stream holds exactly one root object; after its end only blanks may follow.
    if (pos_ != text_.size()) Fail("text after the root object's end");
    return root;
  }

 private:
  // The error carries the line where the parser stands now, which can lie after the line where the
  // faulty construct began. As this never returns, callers need no return or recovery after it.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EFormStreamError(TStreamPosition{true, line_}.Describe() + ": " + what);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // A zero byte in the text gives the same result as the end. Where the difference matters,
  // callers ask AtEnd as well.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  // '\r' counts as a blank and only '\n' adds a line, so a CR LF pair is one line break.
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

  // The cast matters for bytes from 0x80 up: where char is signed they are negative, and passing
  // such a value to isalpha is undefined.
  static bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // A name, possibly dotted ("Font.Style").
  std::string Name(const std::string& what) {
    SkipBlanks();
    if (!IsNameStart(Peek())) Fail("expected " + what);
    const std::size_t start = pos_;
    // A dot belongs to the name only if another name part follows it. "Font.Style" is read as one
    // name, while "Font." stops before its dot and leaves it for the caller to refuse.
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

  // Only a is lowered, so b must be given in lower case.
  static bool SameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  }

  // Looks ahead without consuming: the caller adds the word's length to pos_ if it wants it.
  // Unlike Name it stops at a dot and returns an empty string where no word stands, so at
  // "Font.Style" it gives "Font".
  std::string PeekWord() {
    SkipBlanks();
    std::size_t end = pos_;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    return std::string(text_.substr(pos_, end - pos_));
  }

  TStreamObject Object(int depth) {
    // The root is at depth 0. Each child adds one, and Property hands the same depth on to its
    // value, so objects, lists and collections draw on one shared limit.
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
    // Whether the first name is the object's or the class's shows only at the colon: "object OK:
    // TButton" sets both, "object TButton" leaves Name empty.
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
      // The flag records that a position was written, so [0] is not lost. The type is the
      // narrowest one that holds the number: 127 fits Int8, 200 needs Int16.
      o.Flags |= ffChildPos;
      o.ChildPos = PositionLiteral("a child position");
      o.ChildPosType = SmallestIntegerType(o.ChildPos);
      Expect(']', "]");
    }
    for (;;) {
      const std::string word = PeekWord();
      // An empty word before the end of the text is some other character; it goes on to Property,
      // whose Name call reports it.
      if (word.empty() && AtEnd()) Fail("the text ends inside object " + o.Name + " (missing end)");
      if (SameWord(word, "end")) {
        pos_ += word.size();
        break;
      }
      // These words are taken as the start of a child before a property is considered, so none of
      // them can serve as a plain property name.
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

  // Skips no blanks: the digits must start at pos_, after an optional sign and an optional $ for
  // hexadecimal.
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
      // Tested before multiplying, since an unsigned product would wrap silently. The division
      // asks whether magnitude * base + digit still fits in 64 bits.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) Fail("number out of range");
      magnitude = magnitude * base + digit;
    }
    if (pos_ == start) Fail("expected a number");
    // The negative range reaches one further than the positive one, so -9223372036854775808 is
    // accepted and the same digits without the sign are not. Hexadecimal is exempt and may use all
    // 64 bits: $FFFFFFFFFFFFFFFF reads as -1.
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
    // The literal's shape is scanned with end while pos_ stays at the start. A plain integer can
    // then be read again from there by IntegerLiteral, which keeps all 64 bits exact instead of
    // going through a float.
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
    // A suffix makes a float or currency value even without a point: 5 is an integer, 5d a date,
    // 5c a currency amount.
    const bool hasSuffix = suffix == 's' || suffix == 'c' || suffix == 'd' || suffix == 'f';
    if (!isFloat && !hasSuffix) {
      TStreamValue v = TStreamValue::OfInteger(IntegerLiteral());
      // Refuses a letter, digit or underscore stuck to the number, as in 12abc, which would
      // otherwise be taken as the next word.
      if (IsNameChar(Peek())) Fail("malformed number");
      return v;
    }
    const std::string literal(text_.substr(start, end - start));
    pos_ = end + (hasSuffix ? 1 : 0);
    if (IsNameChar(Peek())) Fail("malformed number " + literal);
    TStreamValue v;
    char* stop = nullptr;
    if (suffix == 'c') {
      const long double scaled = std::strtold(literal.c_str(), &stop) * 10000;
      // Currency is stored times 10000, so 1.5c becomes 15000. The bound lies just under 2^63,
      // about 9.223e18, so that llround's result fits; an infinity from a huge exponent fails the
      // comparison too.
      if (!(std::fabs(scaled) < 9.2e18L)) Fail("currency out of range");
      v = TStreamValue::OfInteger(TValueType::Currency, std::llround(scaled));
    } else {
      // Every type is converted by the function of its own precision, so the decimal is rounded
      // once. Going through another type first could round twice and change the last bit.
      const TValueType type = suffix == 's' ? TValueType::Single : suffix == 'd' ? TValueType::Date
                            : suffix == 'f' ? TValueType::Double : TValueType::Extended;
      v = TStreamValue::OfFloat(type, type == TValueType::Single ? std::strtof(literal.c_str(), &stop)
                                      : type == TValueType::Extended ? std::strtold(literal.c_str(), &stop)
                                                                     : std::strtod(literal.c_str(), &stop));
    }
    // The scan lets through shapes the conversion does not take whole, such as 1e without exponent
    // digits or a lone sign before a suffix. The conversion then stops short of the literal's end.
    if (stop != literal.c_str() + literal.size()) Fail("malformed number " + literal);
    return v;
  }

  // 'quoted' and #nn pieces, joined; + continues the string on the next line.
  TStreamValue String() {
    // Codes are gathered first, because a # code above 255 in a late piece decides how the earlier
    // ones are stored.
    std::string bytes;
    bool unicode = false;
    std::vector<std::uint32_t> codes;
    for (;;) {
      if (Peek() == '\'') {
        ++pos_;
        for (;;) {
          // A quoted piece must close on its own line. This also keeps line_ right, since line
          // breaks are counted only in SkipBlanks.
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
        // Looks past blanks and line breaks for a +. If there is none, position and line go back
        // together to the end of the string, so that the skipped line breaks are not counted
        // twice.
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
    // 'A'#8364 has a code above 255 and becomes the UTF-8 bytes 41 E2 82 AC. 'A'#233 stays a byte
    // string, 41 E9.
    if (unicode) {
      for (auto c : codes) AppendUtf8(bytes, c);
      return TStreamValue::OfText(TValueType::Utf8String, bytes);
    }
    for (auto c : codes) bytes += static_cast<char>(c);
    return TStreamValue::OfString(bytes);
  }

  TStreamValue Value(int depth) {
    if (depth > kMaxNesting) Fail("values nested too deeply");
    SkipBlanks();
    const char c = Peek();
    if (AtEnd()) Fail("the text ends where a value should be");
    // The first character alone decides the kind of value, and none is consumed here: Number,
    // String and Word need it, and the bracketed kinds step over it themselves.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '$') return Number();
    if (c == '\'' || c == '#') return String();
    if (c == '[') return Set();
    if (c == '(') return List(depth);
    if (c == '{') return Binary();
    if (c == '<') return Collection(depth);
    if (IsNameStart(c)) return Word();
    Fail(std::string("unexpected character '") + c + "'");
  }

  // [a, b]
  TStreamValue Set() {
    ++pos_;
    std::vector<std::string> elements;
    SkipBlanks();
    if (Peek() == ']') {
      ++pos_;
      return TStreamValue::OfSet(elements);
    }
    for (;;) {
      // A name is required after each comma, so [a, b,] is refused; only the empty set may close
      // without one.
      elements.push_back(Name("a set element"));
      if (elements.back().size() > 255) Fail("set element longer than 255 characters");
      SkipBlanks();
      if (Peek() == ']') {
        ++pos_;
        return TStreamValue::OfSet(elements);
      }
      Expect(',', ", or ] in a set");
    }
  }

  // (value value ...)
  TStreamValue List(int depth) {
    ++pos_;
    std::vector<TStreamValue> items;
    for (;;) {
      SkipBlanks();
      if (Peek() == ')') {
        ++pos_;
        return TStreamValue::OfList(std::move(items));
      }
      // Tested here so that an unclosed list is reported as such and not as a missing value.
      if (AtEnd()) Fail("the text ends inside a list");
      items.push_back(Value(depth + 1));
    }
  }

  // {hex digits}, blanks and line breaks between them allowed.
  TStreamValue Binary() {
    ++pos_;
    std::string data;
    // Holds the first digit of a byte until the second arrives, or -1 between bytes. Blanks may
    // even split a pair: {4 A6F} gives the bytes 4A 6F.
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
        data += static_cast<char>(pending * 16 + digit);
        pending = -1;
      }
    }
    if (pending >= 0) Fail("binary data with an odd number of digits");
    return TStreamValue::OfText(TValueType::Binary, data);
  }

  // <item [index] properties end ...>
  TStreamValue Collection(int depth) {
    ++pos_;
    std::vector<TCollectionItem> items;
    for (;;) {
      SkipBlanks();
      if (Peek() == '>') {
        ++pos_;
        return TStreamValue::OfCollection(std::move(items));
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
      // Item properties are read like an object's, but one level deeper, and no child objects are
      // recognised here. An empty word covers both a stray character and the end of the text.
      for (;;) {
        const std::string next = PeekWord();
        if (SameWord(next, "end")) {
          pos_ += next.size();
          break;
        }
        if (next.empty()) Fail("expected a property or end in a collection item");
        item.Properties.push_back(Property(depth + 1));
      }
      items.push_back(std::move(item));
    }
  }

  // True, False, nil or an identifier.
  TStreamValue Word() {
    // Name takes dots, so a qualified name such as Form2.Edit1 is read as one identifier. The
    // three fixed words are matched in any case of letters.
    const std::string word = Name("a value");
    if (SameWord(word, "true")) return TStreamValue::OfBoolean(true);
    if (SameWord(word, "false")) return TStreamValue::OfBoolean(false);
    if (SameWord(word, "nil")) return TStreamValue(TValueType::Nil);
    if (word.size() > 255) Fail("identifier longer than 255 characters");
    return TStreamValue::OfIdent(word);
  }

  // pos_ is the next unread byte and line_ its line, counted from 1. Code that moves pos_ over a
  // line break must also adjust line_, or later messages and stored positions are wrong.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

TStreamObject ParseTextForm(std::string_view text) {
  // Named so that it lives until the function is left, by return or by exception. Reading 1e39s,
  // for one, overflows a single.
  const streaming::FloatingPointExceptionsHeld held;
  return TextParser(text).ParseStream();
}

std::string PrintTextForm(const TStreamObject& root) {
  const streaming::FloatingPointExceptionsHeld held;
  // Both passes run the same printing code over the same tree, so the count matches the text and
  // the one reserve is enough. Anything printed must depend on the tree alone.
  TextPrinter counter(nullptr);
  counter.Object(root, 0);
  std::string text;
  text.reserve(counter.out.size());
  TextPrinter printer(&text);
  printer.Object(root, 0);
  return text;
}

}  // namespace vcl
