// Forms and the application object.
//
// A form is a top-level window whose contents come from its form resource:
// TApplication::CreateForm constructs the form's class and loads the resource
// named after it (TForm1 → "TFORM1"); a class with no resource and no
// published fields is a form built in code. Closing the main form ends the message loop; the application then
// destroys its forms, and with them their windows.
//
// A form's events follow its window's messages: OnShow and OnHide come with
// WM_SHOWWINDOW, OnActivate and OnDeactivate with WM_ACTIVATE, OnResize with a
// WM_SIZE that changes the size, OnPaint with WM_PAINT, OnCloseQuery and
// OnClose with WM_CLOSE (or Close), OnDestroy with the WM_DESTROY of the
// form being freed. OnCreate comes once the form and its components are
// loaded, before CreateForm returns.
#pragma once

#include <memory>
#include <string>

#include "Controls.h"

namespace vcl {

class TFont : public TPersistent {
  VCL_CLASS_INFO()

 public:
  int GetCharset() const { return charset_; }
  void SetCharset(int charset) { charset_ = charset; }
  TColor GetColor() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  int GetHeight() const { return height_; }
  void SetHeight(int height) { height_ = height; }
  std::string GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TSetValue GetStyle() const { return style_; }
  void SetStyle(const TSetValue& style) { style_ = style; }

 private:
  int charset_ = 1;  // DEFAULT_CHARSET
  TColor color_ = clWindowText;
  int height_ = -11;
  std::string name_ = "MS Sans Serif";
  TSetValue style_;
};

class TForm : public TWinControl {
  VCL_CLASS_INFO()

 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  std::string GetCaption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TFont& Font() { return font_; }
  bool GetOldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }
  int GetPixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
  int GetTextHeight() const { return textHeight_; }
  void SetTextHeight(int value) { textHeight_ = value; }
  // With KeyPreview the form's OnKeyDown, OnKeyPress and OnKeyUp see the
  // keys of its controls before they do.
  bool GetKeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  bool PreviewsKeys() const override { return keyPreview_; }

  // Makes the window (and its children's) and shows it.
  void Show();
  void Hide();
  // The normal close path (WM_CLOSE takes it too): OnCloseQuery may keep the
  // form open, OnClose chooses the action (caHide unless it says otherwise);
  // the main form's close ends the application's loop.
  void Close();
  // Asks OnCloseQuery; true when the form may close.
  virtual bool CloseQuery();
  // Frees the form once the message being handled, and those already
  // waiting, are done: a handler of the form may call it.
  void Release();

  // The form's events (published: a form file names them).
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  // Runs while the form, its window and its components are still whole (the
  // panels' contexts too), when its owner frees it, when Release or caFree
  // frees it, or when TApplication is destroyed. A form deleted with
  // `delete` skips it: its derived class is gone before TForm's destructor.
  TNotifyEvent OnDestroy;
  // OnResize (TControl's) is published too: it runs when the window's size
  // changes, not for the size the window is made with.

  // The device context OnPaint draws in; null outside OnPaint.
  HDC PaintDC() const { return paintDC_; }

  // Called by CreateForm once the form is loaded (or made in code): OnCreate.
  void DoCreate();
  // What freeing the form runs first, while it is whole: OnDestroy, through
  // its window's WM_DESTROY when it has one. Its owner calls it.
  void BeforeDestruction() override;

  void Dispatch(void* message) override;

 protected:
  void CreateParams(TCreateParams& params) override;
  void Resize() override;
  void PaintWindow(HDC dc) override;

 private:
  void DoDestroy();

  HDC paintDC_ = nullptr;
  // The client size OnResize last saw; -1 until the window's first WM_SIZE.
  int resizedWidth_ = -1;
  int resizedHeight_ = -1;
  bool destroyed_ = false;  // OnDestroy has run
  bool releasing_ = false;  // a Release is on its way
  std::string caption_;
  TFont font_;
  bool oldCreateOrder_ = true;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
  bool keyPreview_ = false;
};

class TApplication : public TComponent {
  VCL_CLASS_INFO()
  friend class TForm;  // a form freed before the application leaves no main form behind

 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // Routes exceptions that escape message handlers to ShowException.
  void Initialize();

  // Constructs a form of this class with the application as owner, loads
  // its form resource if the program has one (a class without one that
  // publishes no fields is a form built in code; one with fields raises
  // EFormLoadError, its form file was left out), then runs its OnCreate. The first form created becomes
  // the main form.
  template <class F>
  void CreateForm(F*& reference) {
    reference = static_cast<F*>(CreateForm(F::StaticClassInfo()));
  }
  TForm* CreateForm(const TClassInfo& formClass);

  // Shows the main form and runs the message loop until it closes.
  void Run();
  // Takes one message and dispatches it, or, with none waiting, runs the
  // idle handling (OnIdle) and then sleeps until a message arrives unless
  // OnIdle asked to be called again.
  void HandleMessage();
  // Dispatches what is waiting, without idle handling or sleeping.
  void ProcessMessages();

  // Called each time the queue runs dry. Done (true on entry) set to false
  // keeps it coming without sleeping, for a render loop; the messages that
  // arrive meanwhile are still dispatched first.
  TIdleEvent OnIdle;
  // Ends the message loop.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Whether Run ended because the window system went away (a lost display):
  // a failure of the program, not an ending the user chose.
  bool WindowSystemLost() const { return windowSystemLost_; }

  // An error message box with the exception's message and an OK button.
  void ShowException(const std::exception& error);

  TForm* MainForm() const { return mainForm_; }
  const std::string& Title() const;
  void SetTitle(std::string title);

 private:
  bool ProcessMessage();
  void Idle();

  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool windowSystemLost_ = false;
};

// Loads the form resource named after the form's class, upper-cased
// ("TFORM1"); raises EFormLoadError when the program has none.
void LoadFormResource(TForm& form);
// Whether the program has a form resource for this class.
bool HasFormResource(const TClassInfo& formClass);

// The program's application object, made by the entry point.
extern TApplication* Application;

}  // namespace vcl
