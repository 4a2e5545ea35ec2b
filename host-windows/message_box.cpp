// Message boxes on Windows. A program that renders to a file (--output)
// runs unattended, from a script or a test: a modal box there would wait for
// a person who is not watching, and the program would never end. Such a
// program says so at start-up (StartHeadlessDriver), and from then on a
// message box is one line on stderr, answered OK, in the words the headless
// driver writes on Linux. Otherwise it is the real box.
#include <cstdio>
#include <string>

#include "message_text.h"
#include "winapi.h"

namespace platform {

namespace {

bool unattended = false;

// The text on one line: each run of line breaks becomes one space, and
// trailing spaces go.
std::string OneLine(const std::string& text) {
  std::string line;
  bool inBreak = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!inBreak && !line.empty()) line += ' ';
      inBreak = true;
      continue;
    }
    inBreak = false;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

void SetUnattendedMessageBoxes(bool value) { unattended = value; }

}  // namespace platform

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (!platform::unattended) return MessageBoxA(owner, text, caption, type);
  const std::string body = platform::OneLine(text ? text : "");
  const std::string title = platform::OneLine(caption ? caption : "");
  const std::string line = PrintableText(title.empty() ? body : title + ": " + body) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDOK;
}
