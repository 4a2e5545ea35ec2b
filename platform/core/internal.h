// Shared state of the platform core. Not part of the API: only platform/core
// includes this.
//
// Locking: one recursive lock serializes the core. A public function holds it
// for its whole run, except while it is inside a window procedure, a blocking
// event wait or a modal message box, so that another thread (a renderer
// binding its context, say) is never stuck behind a window procedure that
// waits for it. Code that sends a message therefore looks its window up again
// afterwards instead of keeping pointers across the call.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "call_log.h"
#include "platform_driver.h"
#include "winapi.h"
#include "winapi_wgl.h"

namespace platform::core {

// ---------------------------------------------------------------------------
// Handles are numbers, not addresses: tag, kind, session, a per-kind slot
// number and the slot's generation. Slots are numbered 1, 2, 3, ... as objects
// are made; only when all 2^24 - 1 numbers have been handed out are freed
// slots used again, each time with the next generation, and a slot whose
// generation is used up is retired. So a handle is never handed out twice in
// a session: a destroyed object's handle, one from an earlier driver's
// session or one of another kind finds nothing, for as long as the program
// runs. (When every slot is live or retired, making an object fails.)

enum class Kind : unsigned { Window = 1, DC = 2, Context = 3, Palette = 4, Brush = 5 };

constexpr std::uint32_t kMaxSlot = (std::uint32_t{1} << 24) - 1;
constexpr std::uint32_t kMaxGeneration = 0xFFFF;

struct HandleParts {
  Kind kind;
  std::uint32_t session;     // its low 16 bits
  std::uint32_t number;      // the slot
  std::uint32_t generation;  // 0 the first time a slot is used
};

std::uintptr_t EncodeHandle(Kind kind, std::uint32_t session, std::uint32_t number, std::uint32_t generation = 0);
// False for null and for values that are not core handles.
bool DecodeHandle(const void* handle, HandleParts* parts);

// What a table holds for a live object: the object and its slot's generation.
template <class T>
struct HandleEntry {
  std::unique_ptr<T> object;
  std::uint32_t generation = 0;
  T* operator->() const { return object.get(); }
};

template <class T, Kind K>
class HandleTable {
 public:
  // Null when no handle is left (every slot live or retired).
  template <class H>
  H add(T value) {
    std::uint32_t number;
    std::uint32_t generation = 0;
    if (next_ <= kMaxSlot) {
      number = next_++;
    } else if (!free_.empty()) {
      number = free_.front().first;
      generation = free_.front().second;
      free_.pop_front();
    } else {
      return nullptr;
    }
    items_.emplace(number, HandleEntry<T>{std::make_unique<T>(std::move(value)), generation});
    return reinterpret_cast<H>(EncodeHandle(K, session_, number, generation));
  }
  T* find(const void* handle) const {
    HandleParts parts;
    if (!DecodeHandle(handle, &parts) || parts.kind != K || parts.session != (session_ & 0xFFFF)) return nullptr;
    auto it = items_.find(parts.number);
    if (it == items_.end() || it->second.generation != parts.generation) return nullptr;
    return it->second.object.get();
  }
  bool erase(const void* handle) {
    if (!find(handle)) return false;
    HandleParts parts;
    DecodeHandle(handle, &parts);
    release(items_.find(parts.number));
    return true;
  }
  template <class Predicate>
  void eraseIf(Predicate predicate) {
    for (auto it = items_.begin(); it != items_.end();) {
      auto next = std::next(it);
      if (predicate(*it->second.object)) release(it);
      it = next;
    }
  }
  template <class H>
  H handleOf(std::uint32_t number) const {
    auto it = items_.find(number);
    return reinterpret_cast<H>(EncodeHandle(K, session_, number, it == items_.end() ? 0 : it->second.generation));
  }
  // Live objects by slot: iterate, change the objects; add and erase above.
  const std::map<std::uint32_t, HandleEntry<T>>& items() const { return items_; }
  void reset(std::uint32_t session) {
    items_.clear();
    free_.clear();
    next_ = 1;
    session_ = session;
  }
  // For tests: the next fresh slot number, to reach the end of the numbers
  // without making millions of objects.
  void startNumberingAt(std::uint32_t next) { next_ = next; }

 private:
  void release(typename std::map<std::uint32_t, HandleEntry<T>>::iterator it) {
    if (it->second.generation < kMaxGeneration) free_.emplace_back(it->first, it->second.generation + 1);
    items_.erase(it);
  }

  std::map<std::uint32_t, HandleEntry<T>> items_;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> free_;  // freed slots and their next generation
  std::uint32_t next_ = 1;
  std::uint32_t session_ = 0;
};

// ---------------------------------------------------------------------------
// Objects

struct Window {
  HWND handle = nullptr;
  HWND parent = nullptr;
  std::vector<HWND> children;  // creation order
  std::string className;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT bounds{};  // outer, relative to the parent's client area (screen for top-level)
  LONG clientWidth = 0;
  LONG clientHeight = 0;
  bool visible = false;
  bool destroying = false;
  // An overlapped top-level window gets its first WM_SIZE and WM_MOVE when
  // it is first shown, not while it is made.
  bool firstSizePending = false;
  LONG_PTR userData = 0;
  bool invalid = false;  // the update region, kept as its bounding rectangle
  RECT invalidRect{};
  bool eraseNeeded = false;
  // An erase sent before BeginPaint (as a window is shown, moved or sized)
  // that nobody answered: BeginPaint reports it through fErase.
  bool eraseUnanswered = false;
  HDC privateDC = nullptr;
  int pixelFormat = 0;
  // wglSwapIntervalEXT's last interval for contexts current on this window;
  // 1 until one is set, as Windows reports it.
  int swapInterval = 1;
};

struct DeviceContext {
  HWND window = nullptr;  // null for the screen
  bool isPrivate = false;
  HPALETTE palette = nullptr;
  bool paletteBackground = false;
};

struct GLContext {
  NativeContext native = nullptr;
  int pixelFormat = 0;
  bool current = false;
  std::thread::id owner;  // the thread it is current on, when current
  HDC dc = nullptr;
  // How it was made, so that wglShareLists can make it again sharing another
  // context's objects: the window named then and, for
  // wglCreateContextAttribsARB, the attributes as the core filled them in.
  HWND window = nullptr;
  bool madeWithAttributes = false;
  ContextAttributes attributes;
  // Once current, a context may hold objects of its own and cannot be made again.
  bool everCurrent = false;
  // Contexts with the same number share their objects.
  std::uint32_t shareGroup = 0;
};

struct Palette {
  WORD version = 0x300;
  std::vector<PALETTEENTRY> entries;
};

struct Brush {
  COLORREF color = 0;
};

struct State {
  std::unique_ptr<Driver> driver;
  std::atomic<Driver*> driverSeen{nullptr};  // for lock-free CurrentDriver()
  std::atomic<std::uint32_t> session{1};
  HandleTable<Window, Kind::Window> windows;
  std::vector<HWND> topLevel;  // creation order
  HandleTable<DeviceContext, Kind::DC> dcs;
  HandleTable<GLContext, Kind::Context> contexts;
  std::uint32_t nextShareGroup = 1;
  HandleTable<Palette, Kind::Palette> palettes;
  HandleTable<Brush, Kind::Brush> brushes;
};

State& S();

// The stock default palette selected into every new DC: a real palette with
// no entries, the same handle in every session ("hpal0").
HPALETTE DefaultPalette();
Palette* FindPalette(HPALETTE palette);

// ---------------------------------------------------------------------------
// The core lock (see the top of this file)

class CoreMutex {
 public:
  void lock();
  void unlock();
  int releaseAll();
  void reacquire(int depth);

 private:
  std::recursive_mutex mutex_;
};
CoreMutex& Mutex();
using CoreGuard = std::lock_guard<CoreMutex>;

class Unlocked {
 public:
  Unlocked() : depth_(Mutex().releaseAll()) {}
  ~Unlocked() { Mutex().reacquire(depth_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  int depth_;
};

// ---------------------------------------------------------------------------
// Failing a call: sets the calling thread's last error and gives the call's
// failure value, as in `return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE,
// FALSE), Bool);`. A call that succeeds leaves the code alone.
template <class T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}
// A call that needs the window system when no driver is installed.
constexpr DWORD kNoDriverError = ERROR_INVALID_HANDLE;

// ---------------------------------------------------------------------------
// Internal operations: the lock is held; nothing here is logged. USER's
// parts each declare theirs in a header of their own (window_tree.h,
// classes.h, paint.h, input.h, queue.h); these are GDI's, WGL's and the
// clock's.

HDC GetDCInternal(HWND hwnd);
int ReleaseDCInternal(HWND hwnd, HDC hdc);
void ReleaseDCsOf(const std::unordered_set<HWND>& windows);
void FillInternal(HDC hdc, const RECT& rect, HBRUSH brush);
// The time messages carry: milliseconds since the core first asked.
DWORD MessageTime();
// The calling thread's current context and DC, null when none.
HGLRC CurrentContextHandle();
HDC CurrentDCHandle();
bool IsOpenGL11Function(const char* name);

// wglChoosePixelFormatARB and wglGetPixelFormatAttribivARB (gdi.cpp), reached
// through wglGetProcAddress. They take the lock and log themselves.
BOOL ChoosePixelFormatARB(HDC hdc, const int* intAttributes, const FLOAT* floatAttributes, UINT maxFormats,
                          int* formats, UINT* formatCount);
BOOL GetPixelFormatAttribivARB(HDC hdc, int format, int layerPlane, UINT attributeCount, const int* attributes,
                               int* values);
// A WGL attribute's name as winapi_wgl.h spells it, in hex when unknown.
std::string WglAttributeName(int attribute);
// A zero-terminated attribute list as the log shows it: {NAME=value, ...}.
std::string WglAttributeList(const int* attributes);
std::string WglAttributeList(const FLOAT* attributes);

// ---------------------------------------------------------------------------
// Log formatting beyond call_log.h

std::string Int(long long value);
std::string Quote(const char* text);
std::string RectText(const RECT* rect);
std::string MessageName(UINT message);
std::string MsgText(const MSG* msg);
// A message's parameters, shown by what they carry: a DC handle, a string, a
// pointer ("ptr"), or a number.
std::string WParamText(UINT message, WPARAM wParam);
std::string LParamText(UINT message, LPARAM lParam);
// The logged arguments of a call that hands a window a message.
CallArguments MessageCallArguments(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
std::string PfdText(const PIXELFORMATDESCRIPTOR* descriptor);
// A caller's pointer or pointer-sized value whose address would make the log
// differ between runs: "NULL"/"0", small values in decimal, otherwise "ptr".
std::string PtrText(const void* pointer);
std::string LongPtrText(LONG_PTR value);
// An output argument: "&name", or "NULL".
std::string OutText(const void* pointer, const char* name);

}  // namespace platform::core
