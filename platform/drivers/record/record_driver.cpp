/*
 * Answers the platform core's driver calls from a Script and a few records of its own. Install
 * gives a new driver to InstallDriver, then leaves the call log empty and recording. Events from
 * queueInput and wake-ups from wake cross threads under mutex_, and pumpEvents takes them out,
 * running the events after it has unlocked. Format numbers start at 1 and index the script's
 * vectors with an offset of one. Contexts are heap records, and the current one is kept per thread
 * together with the driver that bound it.
 */
#include "record_driver.h"

#include "call_log.h"
#include "winapi_wgl.h"

namespace platform::record {

namespace {

// The native context bound on each thread, and which driver bound it: a
// thread's binding under an earlier driver means nothing to a new one.
thread_local const RecordDriver* boundBy = nullptr;
thread_local NativeContext boundContext = nullptr;

// What a NativeContext of this driver points to. The two create functions allocate it and
// deleteContext frees it through a cast, so only handles made here may be passed back.
struct RecordContext {
  int id;
  int format;
  bool madeWithAttributes = false;
  ContextAttributes attributes;
};

}  // namespace

// Best first, as drivers usually list them: double-buffered before
// single-buffered (which GDI can also draw on), deeper depth first.
std::vector<PIXELFORMATDESCRIPTOR> DefaultFormats() {
  std::vector<PIXELFORMATDESCRIPTOR> formats;
  // The loop order is the format numbering: double-buffered with depth 32 is format 1,
  // single-buffered with depth 32 is format 4.
  for (bool doubleBuffered : {true, false}) {
    for (BYTE depth : {BYTE{32}, BYTE{24}, BYTE{16}}) {
      formats.push_back(Rgb24Format(doubleBuffered, depth));
    }
  }
  return formats;
}

std::vector<ExtendedFormat> ExtendedFormats() {
  struct Extra {
    BYTE alpha;
    int samples;
    bool srgb;
  };
  // A row's position fixes its format number, so inserting one in the middle renumbers those after
  // it.
  const Extra extras[] = {{0, 0, false}, {8, 0, false}, {8, 4, false}, {8, 8, false}, {8, 0, true}, {8, 4, true}};
  std::vector<ExtendedFormat> formats;
  for (const Extra& extra : extras) {
    formats.push_back({Rgb24Format(true, 24, 8, extra.alpha), FormatExtras{extra.samples, extra.srgb}});
  }
  return formats;
}

std::vector<PIXELFORMATDESCRIPTOR> OfferedFormats() {
  std::vector<PIXELFORMATDESCRIPTOR> formats = DefaultFormats();
  for (const ExtendedFormat& format : ExtendedFormats()) formats.push_back(format.descriptor);
  return formats;
}

std::vector<FormatExtras> OfferedFormatExtras() {
  // Default extras for the plain formats keep this list index for index with OfferedFormats().
  std::vector<FormatExtras> extras(DefaultFormats().size());
  for (const ExtendedFormat& format : ExtendedFormats()) extras.push_back(format.extras);
  return extras;
}

RecordDriver& Install(Script script) {
  auto driver = std::make_unique<RecordDriver>(std::move(script));
  // Taken before the move; the object stays at the same address when ownership passes on.
  RecordDriver& installed = *driver;
  InstallDriver(std::move(driver));
  // Cleared after the installation, so nothing logged while the drivers changed over remains.
  Log().clear();
  Log().enable(true);
  return installed;
}

RecordDriver::RecordDriver(Script script) : script_(std::move(script)) {}

NativeContext RecordDriver::currentContext() const {
  return boundBy == this ? boundContext : nullptr;
}

void RecordDriver::createWindow(const NativeWindowSpec& window) { (void)window; }

void RecordDriver::destroyWindow(HWND hwnd) { (void)hwnd; }

void RecordDriver::queueInput(std::function<void()> event) {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.push_back(std::move(event));
  wakeUp_.notify_all();
}

void RecordDriver::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag stays set until a pumpEvents clears it, so a wake that comes before the wait starts
  // is not lost. Several wakes merge into one.
  woken_ = true;
  wakeUp_.notify_all();
}

// Queued input is delivered first and leaves the clock alone. Without input, a waitMs of 250 moves
// the clock by 250 and returns true, and 0 returns false at once.
bool RecordDriver::pumpEvents(int waitMs) {
  std::deque<std::function<void()>> events;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With no time limit, a real wait: another thread may post or queue input.
    if (waitMs == kWaitForever && input_.empty() && !woken_)
      wakeUp_.wait(lock, [this] { return woken_ || !input_.empty(); });
    woken_ = false;
    // Taking the whole queue lets events run unlocked, so an event may call queueInput itself;
    // what it adds waits for the next call.
    events.swap(input_);
  }
  if (!events.empty()) {
    // Called without the core's lock: each event takes it.
    for (auto& event : events) event();
    return true;
  }
  if (waitMs > 0) {
    advanceClock(static_cast<std::uint64_t>(waitMs));  // the wait for a timer, at once
    return true;
  }
  return waitMs != 0;
}

void RecordDriver::fillRect(HWND hwnd, const RECT& rect, COLORREF color) {
  (void)hwnd, (void)rect, (void)color;
}

// Rebuilt on each call so that a test may change the script after Install.
const std::vector<PIXELFORMATDESCRIPTOR>& RecordDriver::pixelFormats() {
  // The returned reference is to this member, so the next call overwrites what an earlier caller
  // still holds.
  offered_ = script_.formats;
  if (script_.needPalette) {
    for (PIXELFORMATDESCRIPTOR& format : offered_) format.dwFlags |= PFD_NEED_PALETTE;
  }
  return offered_;
}

bool RecordDriver::setPixelFormat(HWND hwnd, int format) {
  (void)hwnd;
  return format >= 1 && format <= static_cast<int>(script_.formats.size());
}

FormatExtras RecordDriver::pixelFormatExtras(int format) {
  // Checked against the extras' own size, which a script may leave shorter than formats. Format 7
  // reads index 6.
  if (format < 1 || format > static_cast<int>(script_.formatExtras.size())) return {};
  return script_.formatExtras[static_cast<std::size_t>(format - 1)];
}

NativeContext RecordDriver::createContext(HWND hwnd, int format) {
  (void)hwnd;
  if (script_.failCreateContext) return nullptr;
  return new RecordContext{nextContext_++, format, false, {}};
}

NativeContext RecordDriver::createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                                        NativeContext share, DWORD* error) {
  const ContextRequest request{hwnd, format, attributes, share};
  // Kept before any check, so refused requests are listed too.
  contextRequests_.push_back(request);
  if (script_.failCreateContext) {
    *error = ERROR_NO_SYSTEM_RESOURCES;
    return nullptr;
  }
  // Version 3.3 compares as 33, so a limit of 32 refuses it. The script's refuseContext is not
  // asked about a version above the limit.
  if (10 * attributes.majorVersion + attributes.minorVersion > script_.highestContextVersion) {
    *error = ERROR_INVALID_VERSION_ARB;
    return nullptr;
  }
  if (script_.refuseContext) {
    if (const DWORD refused = script_.refuseContext(request)) {
      *error = refused;
      return nullptr;
    }
  }
  return new RecordContext{nextContext_++, format, true, attributes};
}

// The result points into the context record and dies with it in deleteContext.
const ContextAttributes* RecordDriver::attributesOf(NativeContext context) const {
  const auto* made = static_cast<const RecordContext*>(context);
  return made && made->madeWithAttributes ? &made->attributes : nullptr;
}

bool RecordDriver::setSwapInterval(HWND hwnd, NativeContext context, int interval) {
  swapIntervals_.push_back({hwnd, context, interval});
  return !script_.failSwapInterval;
}

void RecordDriver::deleteContext(NativeContext context) {
  // Unbinds first, so that currentContext() on this thread does not return a freed record.
  if (boundBy == this && boundContext == context) {
    boundBy = nullptr;
    boundContext = nullptr;
  }
  delete static_cast<RecordContext*>(context);
}

bool RecordDriver::makeCurrent(HWND hwnd, NativeContext context) {
  (void)hwnd;
  // A scripted failure returns before the binding changes, so the previous context stays current.
  if (context && script_.failMakeCurrent) return false;
  boundBy = context ? this : nullptr;
  boundContext = context;
  return true;
}

bool RecordDriver::swapBuffers(HWND hwnd) {
  if (script_.whilePresenting) script_.whilePresenting(hwnd);
  return true;
}

UINT RecordDriver::realizePalette(HWND hwnd, const std::vector<PALETTEENTRY>& entries,
                                  bool background) {
  (void)hwnd, (void)entries, (void)background;
  return script_.realizedEntries;
}

int RecordDriver::messageBox(HWND owner, const std::string& text, const std::string& caption,
                             UINT type) {
  (void)owner, (void)text, (void)caption, (void)type;
  return IDOK;
}

}  // namespace platform::record
