/*
 * Holds the log in memory and turns window messages into text that can be compared between runs.
 * Window handles appear as the names a case gave them, and packed parameters are split into their
 * fields. Describe builds a line and Say stores it unless logging is off, so names are tracked
 * even while nothing is written. All of this is plain file-wide state without a lock, so it is to
 * be used from one thread.
 */
#include "message_log.h"

#include <cstdio>
#include <map>
#include <utility>

namespace agreement {
namespace {

std::vector<std::string> lines;
bool logging = true;
bool sizesShown = true;
std::map<HWND, std::string> names;
std::string nextName;

// Every message the project's API declares, by number: the only ones logged.
const std::map<UINT, const char*>& Declared() {
  static const std::map<UINT, const char*> declared = {
      {0x0001, "WM_CREATE"},        {0x0002, "WM_DESTROY"},       {0x0003, "WM_MOVE"},
      {0x0005, "WM_SIZE"},          {0x0006, "WM_ACTIVATE"},      {0x0007, "WM_SETFOCUS"},
      {0x0008, "WM_KILLFOCUS"},     {0x000A, "WM_ENABLE"},        {0x000C, "WM_SETTEXT"},
      {0x000F, "WM_PAINT"},         {0x0010, "WM_CLOSE"},         {0x0012, "WM_QUIT"},
      {0x0014, "WM_ERASEBKGND"},    {0x0018, "WM_SHOWWINDOW"},    {0x0020, "WM_SETCURSOR"},
      {0x007B, "WM_CONTEXTMENU"},   {0x0082, "WM_NCDESTROY"},     {0x0100, "WM_KEYDOWN"},
      {0x0101, "WM_KEYUP"},         {0x0102, "WM_CHAR"},          {0x0104, "WM_SYSKEYDOWN"},
      {0x0105, "WM_SYSKEYUP"},      {0x0106, "WM_SYSCHAR"},       {0x0113, "WM_TIMER"},
      {0x0200, "WM_MOUSEMOVE"},     {0x0201, "WM_LBUTTONDOWN"},   {0x0202, "WM_LBUTTONUP"},
      {0x0203, "WM_LBUTTONDBLCLK"}, {0x0204, "WM_RBUTTONDOWN"},   {0x0205, "WM_RBUTTONUP"},
      {0x0206, "WM_RBUTTONDBLCLK"}, {0x0207, "WM_MBUTTONDOWN"},   {0x0208, "WM_MBUTTONUP"},
      {0x0209, "WM_MBUTTONDBLCLK"}, {0x020A, "WM_MOUSEWHEEL"},    {0x020E, "WM_MOUSEHWHEEL"},
      {0x0215, "WM_CAPTURECHANGED"}, {0x030F, "WM_QUERYNEWPALETTE"}, {0x0311, "WM_PALETTECHANGED"},
  };
  return declared;
}

constexpr UINT kUser = 0x0400;
constexpr UINT kApp = 0x8000;

// The low word is x and the high word y, both signed, since a point may lie left of or above the
// origin: 0xFFFB000A gives "10,-5".
std::string Point(LPARAM lParam) {
  return std::to_string(static_cast<short>(lParam & 0xFFFF)) + "," +
         std::to_string(static_cast<short>((lParam >> 16) & 0xFFFF));
}

// A key message's lParam, field by field.
std::string KeyData(LPARAM lParam) {
  // For example, 0xC01E0001 gives repeat=1 scan=0x1e ext=0 alt=0 prev=1 up=1: a key going up that
  // was down before.
  const unsigned long bits = static_cast<unsigned long>(lParam);
  return "repeat=" + std::to_string(bits & 0xFFFF) + " scan=" + Hex((bits >> 16) & 0xFF) +
         " ext=" + std::to_string((bits >> 24) & 1) + " alt=" + std::to_string((bits >> 29) & 1) +
         " prev=" + std::to_string((bits >> 30) & 1) + " up=" + std::to_string((bits >> 31) & 1);
}

}  // namespace

std::string Hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

// The reference is to the live log: a Say may move its strings, so keep an index across calls, as
// PumpUntil does.
const std::vector<std::string>& Lines() { return lines; }
void Say(const std::string& line) {
  if (logging) lines.push_back(line);
}
void SetLogging(bool on) { logging = on; }
void Clear() {
  lines.clear();
  sizesShown = true;
}
void ShowSizes(bool show) { sizesShown = show; }

void NameNext(const std::string& name) { nextName = name; }

void Name(HWND hwnd, const std::string& name) {
  if (hwnd) names[hwnd] = name;
}

// Looks up with find, because operator[] would add an entry and DescribeNamed would then take the
// window for a named one.
std::string NameOf(HWND hwnd) {
  if (!hwnd) return "null";
  const auto found = names.find(hwnd);
  return found == names.end() ? "other" : found->second;
}

void ForgetNames() {
  names.clear();
  nextName.clear();
}

// The user range stops short of 0x8000: 0x0463 gives "WM_USER+99", 0x8000 gives "". An empty name
// is what keeps a message out of the log.
std::string MessageName(UINT message) {
  const auto found = Declared().find(message);
  if (found != Declared().end()) return found->second;
  if (message >= kUser && message < kApp) return "WM_USER+" + std::to_string(message - kUser);
  return "";
}

// WM_SETTEXT's text: a window of a wide-character class (every window of
// the Windows build) gets it in UTF-16, which the cases keep to ASCII.
std::string TextOf([[maybe_unused]] HWND hwnd, LPARAM lParam) {
  if (!lParam) return "";
#ifdef _WIN32
  if (IsWindowUnicode(hwnd)) {
    std::string text;
    for (const wchar_t* c = reinterpret_cast<const wchar_t*>(lParam); *c; ++c) text += static_cast<char>(*c);
    return text;
  }
#endif
  return reinterpret_cast<const char*>(lParam);
}

static std::string DescribeNamed(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Comes before the return for an empty name, since a window's first message may be one the log
  // leaves out.
  if (!names.count(hwnd) && !nextName.empty()) {
    names[hwnd] = nextName;  // the window being created: its first message
    nextName.clear();
  }
  const std::string name = MessageName(message);
  if (name.empty()) return "";
  const std::string head = NameOf(hwnd) + " " + name;
  const HWND other = reinterpret_cast<HWND>(wParam);
  if ((message == 0x0003 || message == 0x0005) && !sizesShown) return head;
  switch (message) {
    case 0x0003:  // WM_MOVE
      return head + " " + Point(lParam);
    // Width is the low word, height the high one: type 0 with 0x009600C8 gives "0 200x150".
    case 0x0005:  // WM_SIZE
      return head + " " + std::to_string(wParam) + " " + std::to_string(lParam & 0xFFFF) + "x" +
             std::to_string((lParam >> 16) & 0xFFFF);
    // The low word is the state, and the high word is nonzero for a minimized window. The other
    // window comes in lParam here.
    case 0x0006:  // WM_ACTIVATE
      return head + " " + std::to_string(wParam & 0xFFFF) + ((wParam >> 16) ? " minimized" : "") +
             " other=" + NameOf(reinterpret_cast<HWND>(lParam));
    case 0x0007:  // WM_SETFOCUS
      return head + " from=" + NameOf(other);
    case 0x0008:  // WM_KILLFOCUS
      return head + " to=" + NameOf(other);
    case 0x000A:  // WM_ENABLE
    case 0x0018:  // WM_SHOWWINDOW
      return head + " " + std::to_string(wParam) + (message == 0x0018 ? " " + std::to_string(lParam) : "");
    case 0x000C:  // WM_SETTEXT
      return head + " '" + TextOf(hwnd, lParam) + "'";
    // lParam packs the hit test and the mouse message that caused it: 0x02000001 gives "hit=1
    // WM_MOUSEMOVE".
    case 0x0020:  // WM_SETCURSOR
      return head + " " + NameOf(other) + " hit=" + std::to_string(lParam & 0xFFFF) + " " +
             MessageName(static_cast<UINT>((lParam >> 16) & 0xFFFF));
    case 0x007B:  // WM_CONTEXTMENU
      return head + " " + NameOf(other) + " " + Point(lParam);
    case 0x0100: case 0x0101: case 0x0104: case 0x0105:  // key down and up
      return head + " vk=" + Hex(wParam) + " " + KeyData(lParam);
    case 0x0102: case 0x0106:  // WM_CHAR, WM_SYSCHAR
      return head + " " + Hex(wParam) + " " + KeyData(lParam);
    // A callback shows only as "proc", as its address would differ between builds.
    case 0x0113:  // WM_TIMER
      return head + " id=" + std::to_string(wParam) + (lParam ? " proc" : "");
    // The delta is signed: a high word of 0xFF88 gives delta=-120.
    case 0x020A: case 0x020E:  // the wheels: the pointer on the screen
      return head + " keys=" + Hex(wParam & 0xFFFF) + " delta=" +
             std::to_string(static_cast<short>((wParam >> 16) & 0xFFFF)) + " " + Point(lParam);
    case 0x0215:  // WM_CAPTURECHANGED
      return head + " to=" + NameOf(reinterpret_cast<HWND>(lParam));
    case 0x0311:  // WM_PALETTECHANGED
      return head + " by=" + NameOf(other);
    default:
      break;
  }
  // Moves and buttons use the whole wParam for the keys; the wheels have returned above, as theirs
  // holds the delta too.
  if (message >= 0x0200 && message <= 0x0209) return head + " keys=" + Hex(wParam) + " " + Point(lParam);
  // MessageName gave "" from 0x8000 up, so only the WM_USER range gets here.
  if (message >= kUser) return head + " " + std::to_string(wParam) + " " + std::to_string(lParam);
  return head;
}

std::string Describe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::string line = DescribeNamed(hwnd, message, wParam, lParam);
  // Erased after the line is built, so the last message still shows the name.
  if (message == 0x0082) names.erase(hwnd);  // WM_NCDESTROY: the handle may be made again
  return line;
}

}  // namespace agreement
