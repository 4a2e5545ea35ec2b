// Message text safe to print: what a program quotes from files, paths and
// form streams can neither split its message nor drive the terminal.
#include <gtest/gtest.h>

#include <string>

#include "message_text.h"

namespace {

using namespace std::string_literals;

TEST(MessageTextTest, ControlBytesAndNonTextAreEscapedAndTextIsKept) {
  struct Case {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"model.obj:3: bad number", "model.obj:3: bad number"},
      {"two\nlines\r\n\tand a tab", "two\\nlines\\r\\n\\tand a tab"},
      {"T\x1b[31mRed\x1b]0;title\x07", "T\\x1b[31mRed\\x1b]0;title\\x07"},
      {"nul\0and del\x7f"s, "nul\\x00and del\\x7f"},
      {"C:\\models\\caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "C:\\models\\caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"},
      // C1 controls (U+009B is a terminal's one-byte CSI) and bytes that are not UTF-8.
      {"\xC2\x9B" "31m", "\\xc2\\x9b31m"},
      {"\x9b" "31m \xFF \xC3", "\\x9b31m \\xff \\xc3"},
      {"\xC0\xAF \xED\xA0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},  // overlong, surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.bytes), c.shown) << c.shown;
}

TEST(MessageTextTest, AMessageLineIsOneLine) {
  ::testing::internal::CaptureStderr();
  PrintMessageLine("glpanel-demo", "bad\nname\x1b[2J.obj: No such file or directory");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "glpanel-demo: bad\\nname\\x1b[2J.obj: No such file or directory\n");
}

}  // namespace
