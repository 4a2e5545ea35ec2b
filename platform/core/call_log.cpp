/*
 * Keeps a mutex-guarded list of text entries, one per logged call or event, and turns handles,
 * messages, structures and attribute lists into the text that goes into it. A Traced object writes
 * "Name(arguments)" through begin when it starts, and its destructor adds " = result" to that same
 * entry by index, so whatever is logged while the call runs stands after it in the list. The core
 * half packs object numbers into tagged handle values and unpacks them again, which is how
 * HandleName can print a short name instead of an address.
 */
#include "call_log.h"

#include <cstdio>
#include <iterator>

#include "fpu_control.h"
#include "internal.h"

namespace platform {

namespace {
// The observer is given only the word and no CallLog, so the entry goes to the shared Log()
// whichever object was enabled.
void LogControlWord(WORD word) { Log().append("Set8087CW(" + Hex(word) + ")"); }
}  // namespace

// The flag and the control-word observer change together. begin and append do not test enabled_
// themselves, so that check belongs to their callers.
void CallLog::enable(bool on) {
  enabled_ = on;
  SetControlWordObserver(on ? &LogControlWord : nullptr);
}

// Returns an index, not a reference, because later entries can make the vector move its strings.
// The index goes to finish once the result is known.
std::size_t CallLog::begin(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(call));
  return entries_.size() - 1;
}

// An empty result leaves the entry as begin wrote it, without " = ".
void CallLog::finish(std::size_t entry, std::string_view result) {
  if (result.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The log may have been cleared while the call ran.
  if (entry >= entries_.size()) return;
  entries_[entry] += " = ";
  entries_[entry] += result;
}

void CallLog::append(std::string entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<std::string> CallLog::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

// Keeps the order of the log. An empty prefix matches every entry, and an empty list of prefixes
// matches none.
std::vector<std::string> CallLog::entriesStartingWith(
    std::initializer_list<std::string_view> prefixes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> matching;
  for (const std::string& entry : entries_) {
    for (std::string_view prefix : prefixes) {
      // substr stops at the end of the entry, so an entry shorter than the prefix compares unequal
      // instead of being read past its end.
      if (std::string_view(entry).substr(0, prefix.size()) == prefix) {
        matching.push_back(entry);
        // Without this an entry that fits two prefixes would be listed twice.
        break;
      }
    }
  }
  return matching;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

// Built on the first call, so code that runs during static initialisation can log too.
CallLog& Log() {
  static CallLog log;
  return log;
}

// Window number 3 gives "hwnd3", and in generation 2 "hwnd3g2". A value that does not decode as a
// handle is printed in hex.
std::string HandleName(const void* handle) {
  if (!handle) return "NULL";
  core::HandleParts parts;
  if (!core::DecodeHandle(handle, &parts)) return Hex(reinterpret_cast<std::uintptr_t>(handle));
  const char* prefix = "";
  switch (parts.kind) {
    case core::Kind::Window: prefix = "hwnd"; break;
    case core::Kind::DC: prefix = "hdc"; break;
    case core::Kind::Context: prefix = "hglrc"; break;
    case core::Kind::Palette: prefix = "hpal"; break;
    case core::Kind::Brush: prefix = "hbrush"; break;
  }
  std::string name = prefix + std::to_string(parts.number);
  // A slot used again (only after 2^24 - 1 objects of one kind) shows its generation.
  if (parts.generation != 0) name += "g" + std::to_string(parts.generation);
  return name;
}

// Upper-case digits without padding: 255 gives "0xFF". The longest text, "0x" with 16 digits and
// the terminator, takes 19 of the 24 bytes.
std::string Hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", value);
  return text;
}

// A BOOL is an int, so a value such as 2 is shown as the number it is and not passed off as TRUE.
std::string Bool(BOOL value) {
  if (value == TRUE) return "TRUE";
  if (value == FALSE) return "FALSE";
  return std::to_string(value);
}

// Joins the arguments with commas; none at all gives "Name()". active_ is set last, once entry_
// holds the index the destructor will use.
void Traced::start(const char* function, const CallArguments& arguments) {
  std::string call = function;
  call += '(';
  bool first = true;
  for (const std::string& argument : arguments) {
    if (!first) call += ", ";
    call += argument;
    first = false;
  }
  call += ')';
  entry_ = Log().begin(std::move(call));
  active_ = true;
}

// A call that was never started has no entry, so nothing is written for it.
Traced::~Traced() {
  if (active_) Log().finish(entry_, result_);
}

namespace core {

namespace {
// Sits in bits 28 to 31 of a handle. DecodeHandle turns away any value without it there, null
// among them.
constexpr std::uintptr_t kTag = 0xA;
constexpr unsigned kNumberBits = 24;
constexpr std::uintptr_t kNumberMask = (std::uintptr_t{1} << kNumberBits) - 1;
static_assert(sizeof(std::uintptr_t) >= 8, "handles carry a session and a generation in their upper 32 bits");
}  // namespace

// Layout (low to high): number (24 bits), kind (4), tag (4), session (16),
// generation (16).
std::uintptr_t EncodeHandle(Kind kind, std::uint32_t session, std::uint32_t number, std::uint32_t generation) {
  // Number, session and generation are masked so that a large one cannot spill into its neighbour;
  // kind is not, and must fit in 4 bits. A kind of value 1 with session 2, number 3 and generation
  // 0 gives 0x2A1000003.
  return (kTag << 28) | (static_cast<std::uintptr_t>(kind) << kNumberBits) | (number & kNumberMask) |
         (static_cast<std::uintptr_t>(session & 0xFFFF) << 32) |
         (static_cast<std::uintptr_t>(generation & kMaxGeneration) << 48);
}

// Checks only the form of the value, not whether the object still exists. On false, parts is left
// untouched.
bool DecodeHandle(const void* handle, HandleParts* parts) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (((value >> 28) & 0xF) != kTag) return false;
  const unsigned kind = (value >> kNumberBits) & 0xF;
  // Relies on Window having the lowest value in Kind and Brush the highest. A kind added outside
  // that range would be encoded but never decoded.
  if (kind < static_cast<unsigned>(Kind::Window) || kind > static_cast<unsigned>(Kind::Brush)) {
    return false;
  }
  parts->kind = static_cast<Kind>(kind);
  parts->number = static_cast<std::uint32_t>(value & kNumberMask);
  parts->session = static_cast<std::uint32_t>((value >> 32) & 0xFFFF);
  parts->generation = static_cast<std::uint32_t>((value >> 48) & kMaxGeneration);
  return true;
}

std::string Int(long long value) { return std::to_string(value); }

// The atom test has to come before the text is read, since an atom is a number and not an address:
// 0xC000 gives "#49152". Quotes inside the text are not escaped.
std::string Quote(const char* text) {
  if (!text) return "NULL";
  // Class names may be atoms (MAKEINTATOM).
  if (reinterpret_cast<std::uintptr_t>(text) < 0x10000) {
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(text));
  }
  return std::string("\"") + text + "\"";
}

std::string RectText(const RECT* rect) {
  if (!rect) return "NULL";
  return "{" + Int(rect->left) + ", " + Int(rect->top) + ", " + Int(rect->right) + ", " +
         Int(rect->bottom) + "}";
}

// A message not listed here is shown in hex, so WM_USER + 1 gives "0x401".
std::string MessageName(UINT message) {
  switch (message) {
    case WM_NULL: return "WM_NULL";
    case WM_CREATE: return "WM_CREATE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_MOVE: return "WM_MOVE";
    case WM_SIZE: return "WM_SIZE";
    case WM_SETTEXT: return "WM_SETTEXT";
    case WM_PAINT: return "WM_PAINT";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_QUIT: return "WM_QUIT";
    case WM_ERASEBKGND: return "WM_ERASEBKGND";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_TIMER: return "WM_TIMER";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_QUERYNEWPALETTE: return "WM_QUERYNEWPALETTE";
    case WM_PALETTECHANGED: return "WM_PALETTECHANGED";
    case WM_USER: return "WM_USER";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_ENABLE: return "WM_ENABLE";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETCURSOR: return "WM_SETCURSOR";
    case WM_CONTEXTMENU: return "WM_CONTEXTMENU";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_DEADCHAR: return "WM_DEADCHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_SYSCHAR: return "WM_SYSCHAR";
    case WM_SYSDEADCHAR: return "WM_SYSDEADCHAR";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_RBUTTONDBLCLK: return "WM_RBUTTONDBLCLK";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_MBUTTONDBLCLK: return "WM_MBUTTONDBLCLK";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_MOUSEHWHEEL: return "WM_MOUSEHWHEEL";
    case WM_CAPTURECHANGED: return "WM_CAPTURECHANGED";
    default: return Hex(message);
  }
}

// Both parameters are formatted by message, so they read the same here as in MessageCallArguments.
std::string MsgText(const MSG* msg) {
  if (!msg) return "NULL";
  return "{" + HandleName(msg->hwnd) + ", " + MessageName(msg->message) + ", " +
         WParamText(msg->message, msg->wParam) + ", " + LParamText(msg->message, msg->lParam) +
         "}";
}

// For WM_ERASEBKGND wParam carries the device context, so it is named as a handle.
std::string WParamText(UINT message, WPARAM wParam) {
  if (message == WM_ERASEBKGND) return HandleName(reinterpret_cast<const void*>(wParam));
  return std::to_string(wParam);
}

// Only WM_SETTEXT has its lParam read as a string, so that pointer must be null or valid text.
// Other numbers are printed whole: a mouse position of x 50, y 100 is packed as 100 * 65536 + 50
// and shows as 6553650.
std::string LParamText(UINT message, LPARAM lParam) {
  const void* pointer = reinterpret_cast<const void*>(lParam);
  if (message == WM_SETTEXT) return Quote(static_cast<const char*>(pointer));
  if (message == WM_CREATE) return PtrText(pointer);
  return std::to_string(lParam);
}

CallArguments MessageCallArguments(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallArguments{HandleName(hwnd), MessageName(message), WParamText(message, wParam),
                       LParamText(message, lParam)};
}

// Stencil bits appear only when there are some, as in "{flags=0x25, color=24, depth=24}".
std::string PfdText(const PIXELFORMATDESCRIPTOR* descriptor) {
  if (!descriptor) return "NULL";
  std::string text = "{flags=" + Hex(descriptor->dwFlags) +
                     ", color=" + Int(descriptor->cColorBits) +
                     ", depth=" + Int(descriptor->cDepthBits);
  if (descriptor->cStencilBits != 0) text += ", stencil=" + Int(descriptor->cStencilBits);
  return text + "}";
}

namespace {

struct NamedValue {
  int value;
  const char* name;
};

// The # operator takes the argument as it is spelled, before macro expansion, so the table gets
// the constant's name beside its value.
#define GLPANEL_NAMED(name) {name, #name}
// The attributes of wglCreateContextAttribsARB and the pixel-format calls.
constexpr NamedValue kWglAttributes[] = {
    GLPANEL_NAMED(WGL_CONTEXT_MAJOR_VERSION_ARB), GLPANEL_NAMED(WGL_CONTEXT_MINOR_VERSION_ARB),
    GLPANEL_NAMED(WGL_CONTEXT_LAYER_PLANE_ARB), GLPANEL_NAMED(WGL_CONTEXT_FLAGS_ARB),
    GLPANEL_NAMED(WGL_CONTEXT_PROFILE_MASK_ARB), GLPANEL_NAMED(WGL_NUMBER_PIXEL_FORMATS_ARB),
    GLPANEL_NAMED(WGL_DRAW_TO_WINDOW_ARB), GLPANEL_NAMED(WGL_DRAW_TO_BITMAP_ARB),
    GLPANEL_NAMED(WGL_ACCELERATION_ARB), GLPANEL_NAMED(WGL_SWAP_METHOD_ARB),
    GLPANEL_NAMED(WGL_SUPPORT_GDI_ARB), GLPANEL_NAMED(WGL_SUPPORT_OPENGL_ARB),
    GLPANEL_NAMED(WGL_DOUBLE_BUFFER_ARB), GLPANEL_NAMED(WGL_STEREO_ARB), GLPANEL_NAMED(WGL_PIXEL_TYPE_ARB),
    GLPANEL_NAMED(WGL_COLOR_BITS_ARB), GLPANEL_NAMED(WGL_RED_BITS_ARB), GLPANEL_NAMED(WGL_RED_SHIFT_ARB),
    GLPANEL_NAMED(WGL_GREEN_BITS_ARB), GLPANEL_NAMED(WGL_GREEN_SHIFT_ARB), GLPANEL_NAMED(WGL_BLUE_BITS_ARB),
    GLPANEL_NAMED(WGL_BLUE_SHIFT_ARB), GLPANEL_NAMED(WGL_ALPHA_BITS_ARB), GLPANEL_NAMED(WGL_ALPHA_SHIFT_ARB),
    GLPANEL_NAMED(WGL_ACCUM_BITS_ARB), GLPANEL_NAMED(WGL_ACCUM_RED_BITS_ARB),
    GLPANEL_NAMED(WGL_ACCUM_GREEN_BITS_ARB), GLPANEL_NAMED(WGL_ACCUM_BLUE_BITS_ARB),
    GLPANEL_NAMED(WGL_ACCUM_ALPHA_BITS_ARB), GLPANEL_NAMED(WGL_DEPTH_BITS_ARB),
    GLPANEL_NAMED(WGL_STENCIL_BITS_ARB), GLPANEL_NAMED(WGL_AUX_BUFFERS_ARB),
    GLPANEL_NAMED(WGL_SAMPLE_BUFFERS_ARB), GLPANEL_NAMED(WGL_SAMPLES_ARB),
    GLPANEL_NAMED(WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB),
};
// Values that are names of their own (acceleration, swap method, pixel type).
constexpr NamedValue kWglValues[] = {
    GLPANEL_NAMED(WGL_NO_ACCELERATION_ARB), GLPANEL_NAMED(WGL_GENERIC_ACCELERATION_ARB),
    GLPANEL_NAMED(WGL_FULL_ACCELERATION_ARB), GLPANEL_NAMED(WGL_SWAP_EXCHANGE_ARB),
    GLPANEL_NAMED(WGL_SWAP_COPY_ARB), GLPANEL_NAMED(WGL_SWAP_UNDEFINED_ARB),
    GLPANEL_NAMED(WGL_TYPE_RGBA_ARB), GLPANEL_NAMED(WGL_TYPE_COLORINDEX_ARB),
};
#undef GLPANEL_NAMED

// Returns null for a value not in the table, and the callers then print the number instead.
const char* FindName(const NamedValue* table, std::size_t count, int value) {
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].value == value) return table[i].name;
  }
  return nullptr;
}

// Flags and profile masks are sets of bits, so they are shown in hex. The mask to 32 bits undoes
// sign extension: -1 gives 0xFFFFFFFF, not sixteen digits.
std::string WglValueText(int attribute, long long value) {
  if (attribute == WGL_CONTEXT_FLAGS_ARB || attribute == WGL_CONTEXT_PROFILE_MASK_ARB) {
    return Hex(static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
  }
  if (attribute == WGL_ACCELERATION_ARB || attribute == WGL_SWAP_METHOD_ARB || attribute == WGL_PIXEL_TYPE_ARB) {
    // A value without a name falls through and is printed in decimal.
    if (const char* name = FindName(kWglValues, std::size(kWglValues), static_cast<int>(value))) return name;
  }
  return Int(value);
}

// Long lists are cut: a list without its terminating zero would otherwise run on.
constexpr int kMostAttributesShown = 64;

}  // namespace

// The cast to unsigned keeps a negative attribute to eight hex digits when Hex widens it.
std::string WglAttributeName(int attribute) {
  if (const char* name = FindName(kWglAttributes, std::size(kWglAttributes), attribute)) return name;
  return Hex(static_cast<unsigned>(attribute));
}

// Reads pairs until an attribute is 0; a value of 0 does not end the list. Major version 3 and
// minor version 0 give "{WGL_CONTEXT_MAJOR_VERSION_ARB=3, WGL_CONTEXT_MINOR_VERSION_ARB=0}".
std::string WglAttributeList(const int* attributes) {
  if (!attributes) return "NULL";
  std::string text = "{";
  for (int i = 0; attributes[2 * i] != 0; ++i) {
    // Reached only when a 65th attribute is present, so a list of exactly 64 pairs is shown whole.
    if (i == kMostAttributesShown) return text + ", ...}";
    if (i > 0) text += ", ";
    text += WglAttributeName(attributes[2 * i]) + "=" + WglValueText(attributes[2 * i], attributes[2 * i + 1]);
  }
  return text + "}";
}

// Attributes arrive as floats too and are cut to int for the name lookup. Values stay plain
// numbers, and %g prints 24.0 as "24".
std::string WglAttributeList(const FLOAT* attributes) {
  if (!attributes) return "NULL";
  std::string text = "{";
  for (int i = 0; attributes[2 * i] != 0; ++i) {
    if (i == kMostAttributesShown) return text + ", ...}";
    if (i > 0) text += ", ";
    char value[32];
    std::snprintf(value, sizeof value, "%g", static_cast<double>(attributes[2 * i + 1]));
    text += WglAttributeName(static_cast<int>(attributes[2 * i])) + "=" + value;
  }
  return text + "}";
}

std::string PtrText(const void* pointer) {
  if (!pointer) return "NULL";
  return LongPtrText(static_cast<LONG_PTR>(reinterpret_cast<std::intptr_t>(pointer)));
}

// Numbers from -65535 to 65535 are printed and anything larger becomes "ptr", so the log text does
// not change with the addresses of a run.
std::string LongPtrText(LONG_PTR value) {
  if (value > -0x10000 && value < 0x10000) return std::to_string(value);
  return "ptr";
}

// Shows only whether the caller passed somewhere to write, as "&wc" or "NULL". The target is not
// read, since the call has yet to fill it.
std::string OutText(const void* pointer, const char* name) {
  return pointer ? std::string("&") + name : "NULL";
}

}  // namespace core
}  // namespace platform
