// Message boxes on Windows. A program that renders to a file (--output)
// runs unattended, from a script or a test: a modal box there would wait for
// a person who is not watching, and the program would never end. Such a
// program says so at start-up (StartHeadlessDriver), and from then on a
// message box is one line on stderr, answered OK, in the words the headless
// driver writes on Linux. Otherwise it is the real box.
#include "message_text.h"
#include "winapi.h"

namespace platform {

namespace {

bool unattended = false;

}  // namespace

void SetUnattendedMessageBoxes(bool value) { unattended = value; }

}  // namespace platform

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (!platform::unattended) return MessageBoxA(owner, text, caption, type);
  PrintMessageBoxLine(caption ? caption : "", text ? text : "");
  return IDOK;
}
