// TCustomPanel: the base of panel-like controls. Its appearance properties
// (bevels, caption, font) are not published by the classes built on it.
// TTimer: a component that calls OnTimer every Interval milliseconds.
#pragma once

#include "Controls.h"

namespace vcl {

class TCustomPanel : public TCustomControl {
  VCL_CLASS_INFO()

 public:
  explicit TCustomPanel(TComponent* owner);

 protected:
  // A panel's own painting shows only what erasing with its brush left.
  void Paint() override {}
};

// Runs while Enabled with an Interval above 0, on a thread timer of the
// platform (SetTimer): ticks come through the message loop, only when it has
// nothing else to do, never more than one waiting and never a burst after a
// stall. A form stream holds it like any component; it starts once loaded.
class TTimer : public TComponent {
  VCL_CLASS_INFO()

 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int GetInterval() const { return interval_; }
  void SetInterval(int milliseconds);

  TNotifyEvent OnTimer;

  void Loaded() override;

 protected:
  virtual void Timer();

 private:
  static void CALLBACK TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
  void UpdateTimer();

  bool enabled_ = true;
  int interval_ = 1000;
  UINT_PTR id_ = 0;
};

}  // namespace vcl
