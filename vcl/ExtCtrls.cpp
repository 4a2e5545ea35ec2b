/*
 * Gives a panel its class information and starting size, and runs timer components on the
 * platform's thread timers. Changes to a timer go through UpdateTimer, which drops the running
 * platform timer and starts another when the state allows it. The platform's callback finds the
 * component again in a map keyed by timer identifier.
 */
#include "ExtCtrls.h"

#include <map>

#include "TypInfo.h"

namespace vcl {

const TClassInfo& TCustomPanel::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCustomPanel>("TCustomPanel", TCustomControl::StaticClassInfo()).Build();
  return info;
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 41);
}

// ---------------------------------------------------------------------------
// TTimer

namespace {
// The running timers by their platform identifier.
std::map<UINT_PTR, TTimer*>& RunningTimers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}

// Form streams name TTimer without a published field of that type too.
[[maybe_unused]] const bool timerRegistered = [] {
  RegisterClass(TTimer::StaticClassInfo());
  return true;
}();
}  // namespace

const TClassInfo& TTimer::StaticClassInfo() {
  static const TClassInfo info = TClassInfoBuilder<TTimer>("TTimer", TComponent::StaticClassInfo())
                                     .Creatable()
                                     .Boolean(2, "Enabled", &TTimer::GetEnabled, &TTimer::SetEnabled, true)
                                     .Integer(3, "Interval", &TTimer::GetInterval, &TTimer::SetInterval, 1000)
                                     .Event(4, "OnTimer", &TTimer::OnTimer)
                                     .Build();
  return info;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) { UpdateTimer(); }

TTimer::~TTimer() {
  // Cleared first, so that UpdateTimer stops the platform timer and starts no other; the map then
  // keeps no pointer to a destroyed component.
  enabled_ = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(int milliseconds) {
  if (milliseconds < 0) throw Exception("a timer's interval cannot be negative");
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  UpdateTimer();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = RunningTimers().find(id);
  // A tick already queued when its timer was killed can still arrive; its identifier is gone from
  // the map.
  if (it == RunningTimers().end()) return;
  try {
    // The handler may change the interval, which erases this entry, so the iterator must not be
    // used after the call.
    it->second->Timer();
  } catch (const std::exception& error) {
    ApplicationHandleException(error);
  }
}

void TTimer::UpdateTimer() {
  if (id_) {
    KillTimer(nullptr, id_);
    RunningTimers().erase(id_);
    id_ = 0;
  }
  // Not while loading (the stream may still change it) or in a designer.
  if (!enabled_ || interval_ <= 0 || HasState(csLoading) || HasState(csDesigning)) return;
  // Without a window the platform picks the identifier itself, so the returned one is what
  // KillTimer needs later.
  id_ = SetTimer(nullptr, 0, static_cast<UINT>(interval_), &TTimer::TimerProc);
  if (id_) RunningTimers()[id_] = this;
}

}  // namespace vcl
