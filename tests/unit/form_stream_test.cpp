// The two form encodings: every value type survives binary → text → binary
// byte for byte, and malformed input is reported with its byte offset or line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "FormStream.h"

using namespace std::string_literals;

namespace {

using vcl::TStreamObject;
using vcl::TStreamValue;
using vcl::TValueType;

// Checks the form stream code without creating components: text goes through ParseTextForm into a
// TStreamObject tree, WriteBinaryForm turns that into bytes, and ReadBinaryForm and PrintTextForm
// lead back. The round-trip tests compare bytes, value types and contents. The error tests feed
// damaged bytes or text and expect an exact message with a byte offset or a line. The rest cover
// nesting depth, numbers beyond their type's range, telling the encodings apart, and the size and
// copying of TStreamValue. No state is shared between the tests.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string FormText(const std::string& body) { return "object Form1: TForm1\n" + body + "end\n"; }

// Parses text, writes binary, prints that as text and writes it again.
struct RoundTrip {
  std::vector<std::uint8_t> binary;
  std::string text;
};
// Binary is the yardstick, because one value can be written in several ways as text: $FF and 255
// are the same integer. The printed text is therefore parsed and written again, and those bytes
// are compared with the first ones.
RoundTrip ThroughBothEncodings(const std::string& text) {
  const auto binary = vcl::WriteBinaryForm(vcl::ParseTextForm(text));
  const std::string printed = vcl::PrintTextForm(vcl::ReadBinaryForm(binary));
  EXPECT_EQ(vcl::WriteBinaryForm(vcl::ParseTextForm(printed)), binary) << printed;
  return {binary, printed};
}

TEST(FormStreamTest, EveryValueKindSurvivesBothEncodings) {
  // The suffix of a number picks its type: s single, c currency, d date, f double, and none for
  // extended. Integers sit at the edges of their types, such as -128 and 32767. In strings a
  // doubled quote stands for one quote, # gives a character by its code, and + joins pieces across
  // lines.
  const std::string text = FormText(
      "  Small = -128\n"
      "  Medium = 32767\n"
      "  Large = -2147483648\n"
      "  Huge = 9223372036854775807\n"
      "  Hex = $FF\n"
      "  Extended = 0.1\n"
      "  Single = 1.5s\n"
      "  Currency = -12.3456c\n"
      "  Date = 45000.25d\n"
      "  Double = 3.25f\n"
      "  Quoted = 'It''s here'#13#10'second line'\n"
      "  Unicode = 'caf'#233' '#8364\n"
      "  Joined = 'one' +\n    'two'\n"
      "  Empty = ''\n"
      "  Ident = clBtnFace\n"
      "  Yes = True\n"
      "  No = False\n"
      "  Nothing = nil\n"
      "  Style = [fsBold, fsItalic]\n"
      "  NoStyle = []\n"
      "  Items.Strings = (\n    'one'\n    2\n    (\n      x))\n"
      "  Data = {\n    00FF10ab}\n"
      "  Columns = <\n    item\n      Width = 10\n    end\n    item [3]\n      Caption = 'x'\n    end>\n"
      "  inherited Child: TChild [2]\n    Tag = 1\n  end\n"
      "  inline Frame1: TFrame1\n  end\n");
  const RoundTrip round = ThroughBothEncodings(text);
  const TStreamObject form = vcl::ReadBinaryForm(round.binary);

  ASSERT_EQ(form.Properties.size(), 23u);
  // In the order of the text above, since the tests below rely on positions. Hex is Int16 because
  // 255 exceeds 127, the largest Int8, and the string with #233 and #8364 is the one that becomes
  // Utf8String.
  const std::vector<TValueType> types = {
      TValueType::Int8,   TValueType::Int16,   TValueType::Int32,  TValueType::Int64,  TValueType::Int16,
      TValueType::Extended, TValueType::Single, TValueType::Currency, TValueType::Date, TValueType::Double,
      TValueType::String, TValueType::Utf8String, TValueType::String, TValueType::String, TValueType::Ident,
      TValueType::True,   TValueType::False,   TValueType::Nil,    TValueType::Set,    TValueType::Set,
      TValueType::List,   TValueType::Binary,  TValueType::Collection};
  for (std::size_t i = 0; i < types.size(); ++i)
    EXPECT_EQ(form.Properties[i].Value.Type(), types[i]) << form.Properties[i].Name;

  EXPECT_EQ(form.Properties[4].Value.Integer(), 255);
  EXPECT_EQ(form.Properties[5].Value.Float(), 0.1L);  // the extended value, not a double's approximation
  // Currency is held as an integer count of ten-thousandths, so -12.3456 is kept exactly as
  // -123456.
  EXPECT_EQ(form.Properties[7].Value.Integer(), -123456);
  EXPECT_EQ(form.Properties[10].Value.Text(), "It's here\r\nsecond line");
  // Character 233 becomes the UTF-8 bytes C3 A9, and 8364 becomes E2 82 AC.
  EXPECT_EQ(form.Properties[11].Value.Text(), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(form.Properties[12].Value.Text(), "onetwo");
  EXPECT_THAT(form.Properties[18].Value.Elements(), ::testing::ElementsAre("fsBold", "fsItalic"));
  // The s suffix keeps the length of the literal. As a plain C string it would end at its first
  // byte, which is zero.
  EXPECT_EQ(form.Properties[21].Value.Text(), "\x00\xFF\x10\xAB"s);
  ASSERT_EQ(form.Properties[22].Value.CollectionItems().size(), 2u);
  // An item written without an index has none, which is not the same as index 0; the second item
  // carries the 3 from its brackets.
  EXPECT_FALSE(form.Properties[22].Value.CollectionItems()[0].Index);
  EXPECT_EQ(form.Properties[22].Value.CollectionItems()[1].Index, 3);

  ASSERT_EQ(form.Children.size(), 2u);
  // The position in brackets sets a flag of its own beside the one for the keyword "inherited", so
  // a child without a position can be told from one at position 0.
  EXPECT_EQ(form.Children[0].Flags, vcl::ffInherited | vcl::ffChildPos);
  EXPECT_EQ(form.Children[0].ChildPos, 2);
  EXPECT_EQ(form.Children[1].Flags, vcl::ffInline);
}

TEST(FormStreamTest, WriterPicksTheSmallestTypes) {
  // Each value is just past a limit or right at it: 127 still fits Int8, 128 needs Int16, 40000 is
  // above 32767 and needs Int32, and 256 characters are one more than a one-byte length can count.
  const auto binary = vcl::WriteBinaryForm(vcl::ParseTextForm(FormText(
      "  A = 127\n  B = 128\n  C = 40000\n  S = '" + std::string(256, 'x') + "'\n")));
  const TStreamObject form = vcl::ReadBinaryForm(binary);
  EXPECT_EQ(form.Properties[0].Value.Type(), TValueType::Int8);
  EXPECT_EQ(form.Properties[1].Value.Type(), TValueType::Int16);
  EXPECT_EQ(form.Properties[2].Value.Type(), TValueType::Int32);
  EXPECT_EQ(form.Properties[3].Value.Type(), TValueType::LString);
  // "TPF0", class, name, then "A" int8 127.
  const std::string start(binary.begin(), binary.begin() + 24);
  // The 24 bytes are 4 of signature, 7 for the class, 6 for the name, 4 for A = 127, and then B's
  // length, name and type. The literal is split after some escapes because F, A and B are hex
  // digits: "\x05F" would be read as a single escape.
  EXPECT_EQ(start, std::string("TPF0\x06TForm1\x05" "Form1\x01" "A\x02\x7F\x01" "B\x03\x80", 24));
}

TEST(FormStreamTest, LongClassNamesAreNotMistakenForAPrefix) {
  // 245 is 0xF5, and a byte from 0xF0 up in this place is read as a prefix with object flags in
  // its low half. Without the empty prefix in front, the length would be taken for flags 5.
  const std::string longClass(245, 'C');
  const auto binary = vcl::WriteBinaryForm(vcl::ParseTextForm("object F: " + longClass + "\nend\n"));
  EXPECT_EQ(binary[4], 0xF0);  // an empty prefix ahead of the length byte 245
  EXPECT_EQ(vcl::ReadBinaryForm(binary).ClassName, longClass);
}

TEST(FormStreamTest, MalformedBinaryNamesTheByteOffset) {
  // The offsets in the messages follow from this layout: class at 4, name at 11, property name at
  // 17, value type at 19, value at 20, end of the properties at 21, end of the children at 22, 23
  // bytes in all.
  const std::string good = "TPF0\x06TForm1\x05" "Form1\x01" "A\x02\x07" "\x00\x00"s;
  // Shows that the undamaged stream is accepted, so the failures below come from the damage done
  // to it.
  ASSERT_NO_THROW(vcl::ReadBinaryForm(Bytes(good)));
  struct Case {
    // Literals with zero bytes carry the s suffix, or the string would stop at the first zero. The
    // long string claims 0x7FFFFFFF bytes with two present, so the length has to be checked
    // against what is left before memory is set aside for it. An overlong string is reported at
    // its type byte, 19, but a missing number at the place where it should start, 20.
    std::string bytes;
    std::string message;
  } cases[] = {
      {"TPX0", "byte offset 0: not a binary form stream (no TPF0 signature)"},
      {"TPF0\x06TFor", "byte offset 4: a class name runs past the end of the stream"},
      {good.substr(0, 20), "byte offset 20: the stream ends inside an int8 value"},
      {good.substr(0, good.size() - 1), "byte offset 22: the stream ends inside the child list of Form1"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x63\x00\x00"s, "byte offset 19: unknown value type 99"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x06\x09" "ab\x00\x00"s, "byte offset 19: a string runs past the end of the stream"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x0C\xFF\xFF\xFF\x7F" "ab", "byte offset 19: a long string runs past the end of the stream"},
      {good + "junk", "byte offset 23: 4 bytes after the root object"},
      {"TPF0\xF8\x06TForm1\x05" "Form1\x00\x00"s, "byte offset 4: unknown object flags 8"},
      {"TPF0\x06TForm1\x05" "Form1\x01" "A\x00\x00\x00"s, "byte offset 17: property A has no value"},
  };
  for (const auto& c : cases) {
    try {
      vcl::ReadBinaryForm(Bytes(c.bytes));
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const vcl::EFormStreamError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST(FormStreamTest, DeepNestingIsAnErrorNotAStackOverflow) {
  std::string bytes = "TPF0\x06TForm1\x05" "Form1\x01" "A";
  // Each 01 byte stands where a value is expected and opens a list inside the one before; the
  // parentheses below do the same in text. A reader that recursed for every level without a limit
  // could run out of stack on either.
  bytes += std::string(100000, '\x01');
  EXPECT_THROW(vcl::ReadBinaryForm(Bytes(bytes)), vcl::EFormStreamError);
  EXPECT_THROW(vcl::ParseTextForm(FormText("  A = " + std::string(100000, '(') + "\n")), vcl::EFormStreamError);
}

TEST(FormStreamTest, MalformedTextNamesTheLine) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 1: expected object, inherited or inline"},
      {"thing Form1: TForm1\nend\n", "line 1: expected object, inherited or inline, found thing"},
      {"object Form1: TForm1\n  Left = 1\n", "line 3: the text ends inside object Form1 (missing end)"},
      {FormText("  Left 1\n"), "line 2: expected = after Left"},
      {FormText("  Caption = 'open\n"), "line 2: unterminated string"},
      {FormText("  Left = 12abc\n"), "line 2: malformed number"},
      {FormText("  Left = 99999999999999999999\n"), "line 2: number out of range"},
      {FormText("  Data = {0F1}\n"), "line 2: binary data with an odd number of digits"},
      {FormText("  Style = [a b]\n"), "line 2: expected , or ] in a set"},
      {FormText("  object A: TA\n  end\n  Left = 1\n"), "line 4: property Left after the child objects of Form1"},
      {FormText("") + "object Other: TForm\nend\n", "line 3: text after the root object's end"},
      {FormText("  Left = @\n"), "line 2: unexpected character '@'"},
      {FormText("  object A: TA [3000000000]\n  end\n"), "line 2: a child position out of range"},
      {FormText("  Items = <\n    item [-2147483649]\n    end>\n"), "line 3: a collection item's index out of range"},
  };
  for (const auto& c : cases) {
    try {
      vcl::ParseTextForm(c.text);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const vcl::EFormStreamError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

// The program runs with overflow trapping (the recorded control word, in
// force in this test program too): a literal too large for its type becomes
// infinity or is refused, and the caller's floating-point state is as before.
TEST(FormStreamTest, NumbersTooLargeForTheirTypeNeverTrap) {
  // Each literal is beyond the range of its own type: 1e5000 for extended, 1e39 for single
  // (largest about 3.4e38) and 1e400 for double (about 1.8e308). 1e-5000 is too small for extended
  // and becomes zero.
  const TStreamObject form =
      vcl::ParseTextForm(FormText("  A = 1e5000\n  B = 1e39s\n  C = 1e400f\n  D = 1e-5000\n"));
  ASSERT_EQ(form.Properties.size(), 4u);
  EXPECT_TRUE(std::isinf(form.Properties[0].Value.Float()));
  EXPECT_TRUE(std::isinf(form.Properties[1].Value.Float()));
  EXPECT_TRUE(std::isinf(form.Properties[2].Value.Float()));
  EXPECT_EQ(form.Properties[3].Value.Float(), 0.0L);
  try {
    // Currency is kept as an integer and has no infinity to fall back on, so a value that is too
    // large is refused.
    vcl::ParseTextForm(FormText("  E = 1e4000c\n"));
    ADD_FAILURE() << "accepted";
  } catch (const vcl::EFormStreamError& error) {
    EXPECT_EQ(error.Message(), "line 2: currency out of range");
  }
  // The overflow flag stays set until it is cleared, so finding it clear here shows that the
  // conversions above left no trace in the caller's state.
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT) & FE_OVERFLOW, 0);

  // Signalling NaNs in a binary stream's single and double values read,
  // print and write back without a trap.
  const std::string snans = "TPF0\x06TForm1\x05" "Form1"
                            "\x01" "S\x0F\x01\x00\x80\x7F"
                            "\x01" "D\x15\x01\x00\x00\x00\x00\x00\xF0\x7F"
                            "\x00\x00"s;
  const TStreamObject read = vcl::ReadBinaryForm(Bytes(snans));
  ASSERT_EQ(read.Properties.size(), 2u);
  EXPECT_TRUE(std::isnan(read.Properties[0].Value.Float()));
  EXPECT_TRUE(std::isnan(read.Properties[1].Value.Float()));
  // The type suffix follows the word nan, so "nans" is a single and "nanf" a double, and the type
  // survives in the text.
  EXPECT_EQ(vcl::PrintTextForm(read), FormText("  S = nans\n  D = nanf\n"));
  EXPECT_NO_THROW(vcl::WriteBinaryForm(read));
}

TEST(FormStreamTest, ReadFormRecognisesTheEncodingBySignature) {
  const std::string text = FormText("  Left = 1\n");
  const auto binary = vcl::WriteBinaryForm(vcl::ParseTextForm(text));
  // The binary starts with TPF0 and the text does not, and ReadForm goes by that. Both must print
  // as the same text.
  EXPECT_EQ(vcl::PrintTextForm(vcl::ReadForm(binary)), text);
  EXPECT_EQ(vcl::PrintTextForm(vcl::ReadForm(Bytes(text))), text);
  // A byte-order mark some editors put before UTF-8 text is no part of the form.
  EXPECT_EQ(vcl::PrintTextForm(vcl::ReadForm(Bytes("\xEF\xBB\xBF" + text))), text);
  try {
    vcl::ParseTextForm("\xEF\xBB\xBF\xEF\xBB\xBF" + text);  // only one, and only first
    ADD_FAILURE() << "a second mark was taken";
  } catch (const vcl::EFormStreamError& error) {
    // Only the line is pinned down; the rest of the message is left open.
    EXPECT_THAT(error.Message(), ::testing::StartsWith("line 1: "));
  }
}

// A value is 16 bytes, whatever it holds: a stream of millions of one-byte
// values (a list of nils) costs a small constant per byte. What each kind
// holds comes back unchanged, copied or moved.
TEST(FormStreamTest, ValuesAreSmallAndKeepWhatTheyHold) {
  // Checked at compile time, so a field that makes the value larger stops the build.
  static_assert(sizeof(TStreamValue) == 16);
  // 300 characters cannot fit into a 16-byte value, so this text has to be stored elsewhere,
  // unlike a short one. It is also past the 255 of a one-byte length, which is why its type is
  // LString below.
  const std::string longText(300, 'x');
  std::vector<TStreamValue> values = {
      TStreamValue(TValueType::Nil),
      TStreamValue::OfInteger(TValueType::Currency, -123456789012345),
      TStreamValue::OfFloat(TValueType::Extended, 0.1L),
      TStreamValue::OfString("fourteen bytes"),
      TStreamValue::OfString(longText),
      TStreamValue::OfSet({"fsBold", "fsItalic"}),
      TStreamValue::OfList({TStreamValue::OfIdent("clRed"), TStreamValue::OfList({})}),
  };
  // The copy has to come first, while values still holds its elements; the move then takes the
  // vector's storage over. Both lists are alive during the checks, so a copy that wrongly depended
  // on the other's data could show up here.
  const std::vector<TStreamValue> copied = values;
  const std::vector<TStreamValue> moved = std::move(values);
  for (const auto* list : {&copied, &moved}) {
    const auto& v = *list;
    EXPECT_EQ(v[0].Type(), TValueType::Nil);
    EXPECT_EQ(v[1].Integer(), -123456789012345);
    EXPECT_EQ(v[2].Float(), 0.1L);
    EXPECT_EQ(v[3].Text(), "fourteen bytes");
    EXPECT_EQ(v[4].Text(), longText);
    EXPECT_EQ(v[4].Type(), TValueType::LString);
    EXPECT_THAT(v[5].Elements(), ::testing::ElementsAre("fsBold", "fsItalic"));
    ASSERT_EQ(v[6].Items().size(), 2u);
    EXPECT_EQ(v[6].Items()[0].Text(), "clRed");
    EXPECT_TRUE(v[6].Items()[1].Items().empty());
  }
}

}  // namespace
