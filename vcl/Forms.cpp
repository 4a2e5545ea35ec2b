/*
 * Publishes the property tables of fonts and forms, and runs a form's life and the application's
 * message loop. CreateForm makes a form, loads its resource and then fires OnCreate; Run shows the
 * main form and hands out messages until terminated_ is set or no message can come. Closing goes
 * through Close, which hides, minimizes or releases a form, or ends the program for the main one.
 * Release only posts a message, and Dispatch deletes the form when that arrives. Forms and
 * application refer to each other through Application and mainForm_, which the destructors clear.
 */
#include "Forms.h"

#include <algorithm>
#include <cctype>

#include "Dialogs.h"
#include "FormReader.h"
#include "Resources.h"
#include "TypInfo.h"
#include "message_text.h"

namespace vcl {

// May be null, so forms test it before use. The application's destructor clears it only if it
// points to that very object.
TApplication* Application = nullptr;

namespace {

// Identifier tables for the published surface of forms and fonts.
const TIntegerNames& ColorNames() {
  // Blue is the high byte and red the low one, as in a Windows COLORREF: clRed is 0x0000FF and
  // clBlue 0xFF0000.
  static const TIntegerNames names = {
      {"clBlack", 0x000000},    {"clMaroon", 0x000080},  {"clGreen", 0x008000},
      {"clOlive", 0x008080},    {"clNavy", 0x800000},    {"clPurple", 0x800080},
      {"clTeal", 0x808000},     {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
      {"clRed", 0x0000FF},      {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},     {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
      {"clWhite", 0xFFFFFF},    {"clWindow", clWindow},  {"clWindowText", clWindowText},
      {"clBtnFace", clBtnFace},
  };
  return names;
}

const TIntegerNames& CharsetNames() {
  static const TIntegerNames names = {
      {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"OEM_CHARSET", 255}};
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFont

const TClassInfo& TFont::StaticClassInfo() {
  // Built on the first call and kept. Asking for the parent's table inside the initializer makes
  // sure that one is built first, whatever the order of static initialization.
  static const TClassInfo info = [] {
    TClassInfoBuilder<TFont> b("TFont", TPersistent::StaticClassInfo());
    b.NamedInteger(0, "Charset", TPropKind::Enumeration, "charset", &TFont::GetCharset, &TFont::SetCharset,
                   CharsetNames());
    // Forms and fonts store their colour always, whatever it is.
    b.NamedInteger(1, "Color", TPropKind::Color, "colour", &TFont::GetColor, &TFont::SetColor, ColorNames());
    b.Integer(2, "Height", &TFont::GetHeight, &TFont::SetHeight);
    b.String(3, "Name", &TFont::GetName, &TFont::SetName);
    b.SetOf(4, "Style", "font style", &TFont::GetStyle, &TFont::SetStyle,
            {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, std::nullopt);
    return b.Build();
  }();
  return info;
}

// ---------------------------------------------------------------------------
// TForm

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfoBuilder<TForm> b("TForm", TWinControl::StaticClassInfo());
    b.Creatable();
    b.Integer(2, "Left", &TForm::GetLeft, &TForm::SetLeft)
        .Within(kMinWindowCoordinate, kMaxWindowCoordinate);
    b.Integer(3, "Top", &TForm::GetTop, &TForm::SetTop)
        .Within(kMinWindowCoordinate, kMaxWindowCoordinate);
    b.Integer(4, "Width", &TForm::GetWidth, &TForm::SetWidth)
        .Within(kMinWindowCoordinate, kMaxWindowCoordinate);
    b.Integer(5, "Height", &TForm::GetHeight, &TForm::SetHeight)
        .Within(kMinWindowCoordinate, kMaxWindowCoordinate);
    b.String(6, "Caption", &TForm::GetCaption, &TForm::SetCaption);
    b.NamedInteger(7, "Color", TPropKind::Color, "colour", &TForm::GetColor, &TForm::SetColor, ColorNames());
    b.Object(8, "Font", "font", &TForm::Font);
    b.Boolean(9, "OldCreateOrder", &TForm::GetOldCreateOrder, &TForm::SetOldCreateOrder);
    b.Integer(10, "PixelsPerInch", &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch);
    b.Integer(11, "TextHeight", &TForm::GetTextHeight, &TForm::SetTextHeight);
    b.Boolean(12, "KeyPreview", &TForm::GetKeyPreview, &TForm::SetKeyPreview, false);
    b.Event(13, "OnKeyDown", &TForm::OnKeyDown);
    b.Event(14, "OnKeyPress", &TForm::OnKeyPress);
    b.Event(15, "OnKeyUp", &TForm::OnKeyUp);
    b.Event(16, "OnMouseWheel", &TForm::OnMouseWheel);
    b.Event(17, "OnActivate", &TForm::OnActivate);
    b.Event(18, "OnClose", &TForm::OnClose);
    b.Event(19, "OnCloseQuery", &TForm::OnCloseQuery);
    b.Event(20, "OnCreate", &TForm::OnCreate);
    b.Event(21, "OnDeactivate", &TForm::OnDeactivate);
    b.Event(22, "OnDestroy", &TForm::OnDestroy);
    b.Event(23, "OnHide", &TForm::OnHide);
    b.Event(24, "OnPaint", &TForm::OnPaint);
    b.Event(25, "OnResize", &TForm::OnResize);
    b.Event(26, "OnShow", &TForm::OnShow);
    return b.Build();
  }();
  return info;
}

namespace {
// Posted to a form's window by Release: the form frees itself when it
// arrives. From the top of the range a program's window classes number their
// own messages in (WM_APP to 0xBFFF), which those count up from the bottom of.
constexpr UINT CM_RELEASE = 0xBF00;
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);  // until Show
}

TForm::~TForm() {
  // Without this the application would keep a pointer to a freed form, which ShowException and Run
  // use.
  if (Application && Application->mainForm_ == this) Application->mainForm_ = nullptr;
}

void TForm::SetCaption(const std::string& caption) {
  // Kept even when there is no window yet; CreateParams hands it over when the window is made.
  caption_ = caption;
  if (HandleAllocated()) SetWindowText(Handle(), caption_.c_str());
}

void TForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Caption = caption_;
}

void TForm::Show() {
  SetVisible(true);
  HandleNeeded();
  ShowWindow(Handle(), SW_SHOW);
}

void TForm::Hide() { SetVisible(false); }

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// CloseQuery can stop the close first, then OnClose can change the action. caNone keeps even the
// main form open; with any other action, closing the main form ends the program instead of hiding
// or freeing the form.
void TForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
      break;
    default:
      Release();
  }
}

// Deletion is put off to a posted message so that the handler calling this, often one of the
// form's own, still returns into a live object. The flag keeps a second call from posting a second
// delete.
void TForm::Release() {
  if (releasing_) return;
  releasing_ = true;
  PostMessage(Handle(), CM_RELEASE, 0, 0);
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  // Must be set before the window goes: Dispatch runs OnDestroy on WM_DESTROY only if it sees this
  // state. The DoDestroy call at the end serves a form that has no window, and destroyed_ keeps
  // OnDestroy from running twice.
  SetState(csDestroying, true);
  // Its WM_DESTROY runs OnDestroy while the form's class is still whole.
  if (HandleAllocated()) DestroyHandle();
  DoDestroy();
}

void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) OnDestroy(this);
}

void TForm::Resize() {
  RECT client{};
  if (!HandleAllocated() || !GetClientRect(Handle(), &client)) return;
  // A negative width means that no size has been recorded yet. A client rectangle starts at 0,0,
  // so right and bottom are its width and height, and a repeat of the recorded size is dropped.
  const bool first = resizedWidth_ < 0;
  if (!first && client.right == resizedWidth_ && client.bottom == resizedHeight_) return;
  resizedWidth_ = client.right;
  resizedHeight_ = client.bottom;
  if (!first) TWinControl::Resize();  // the size the window is made with is no change
}

void TForm::PaintWindow(HDC dc) {
  if (!OnPaint) return;
  // The device context is valid only while OnPaint runs, so the field is cleared on the normal way
  // out and on an exception alike.
  paintDC_ = dc;
  try {
    OnPaint(this);
  } catch (...) {
    paintDC_ = nullptr;
    throw;
  }
  paintDC_ = nullptr;
}

void TForm::Dispatch(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  // Cases that break fire the form's event first and then let the base class handle the message.
  // WM_CLOSE returns instead, because the default handling would destroy the window.
  switch (m.Msg) {
    case WM_CLOSE:
      Close();  // the window stays until the form is freed
      m.Result = 0;
      return;
    case WM_SHOWWINDOW:
      if (m.WParam) {
        if (OnShow) OnShow(this);
      } else if (OnHide) {
        OnHide(this);
      }
      break;
    case WM_ACTIVATE:
      // The low word holds the activation state; the high word tells whether the window is
      // minimized and must be masked off.
      if (LOWORD(m.WParam) != WA_INACTIVE) {
        if (OnActivate) OnActivate(this);
      } else if (OnDeactivate) {
        OnDeactivate(this);
      }
      break;
    case WM_DESTROY:
      if (HasState(csDestroying)) DoDestroy();  // not when only the window goes (RecreateWnd)
      break;
    case CM_RELEASE:
      BeforeDestruction();
      delete this;  // nothing of the form is touched after this
      return;
    default:
      break;
  }
  TWinControl::Dispatch(message);
}

// ---------------------------------------------------------------------------
// TApplication

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TApplication>("TApplication", TComponent::StaticClassInfo()).Build();
  return info;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  DestroyComponents();  // the forms' OnDestroy still finds the application
  // The installed handler captured this in Initialize and must not outlive the object.
  SetApplicationHandleException(nullptr);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  SetApplicationHandleException([this](const std::exception& error) { ShowException(error); });
}

namespace {
// Resources are looked up by the class name in capitals: TMainForm becomes TMAINFORM.
std::string ResourceNameOf(const std::string& className) {
  std::string name = className;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}
}  // namespace

void LoadFormResource(TForm& form) {
  const std::string name = ResourceNameOf(form.ClassName());
  const auto resource = FindFormResource(name);
  if (!resource) throw EFormLoadError("Resource " + name + " not found");
  TStreamObject stream;
  try {
    // A stream error knows only a place in the data, so it is rethrown as a load error that names
    // the resource.
    stream = ReadForm(*resource);
  } catch (const EFormStreamError& error) {
    throw EFormLoadError("Resource " + name + ": " + error.Message());
  }
  // Built from a form file: errors name its file and line.
  if (const auto source = FindFormSource(name))
    LoadForm(form, stream, *source);
  else
    LoadForm(form, stream);
}

bool HasFormResource(const TClassInfo& formClass) {
  return FindFormResource(ResourceNameOf(formClass.Name)).has_value();
}

namespace {
// A class with published fields expects a form file to fill them: without
// its resource it is a program whose form file was left out of the build,
// not a form built in code.
bool PublishesFields(const TClassInfo& formClass) {
  // Goes up through the ancestors, so a class that only inherits published fields counts as well.
  for (const TClassInfo* c = &formClass; c; c = c->Parent)
    if (!c->Fields.empty()) return true;
  return false;
}
}  // namespace

TForm* TApplication::CreateForm(const TClassInfo& formClass) {
  if (!formClass.Create || !formClass.InheritsFrom(TForm::StaticClassInfo()))
    throw Exception(formClass.Name + " is not a form class");
  auto* form = static_cast<TForm*>(formClass.Create(this));
  // The first form created becomes the main form, and it is already set when that form's OnCreate
  // runs.
  if (!mainForm_) mainForm_ = form;
  // With published fields but no resource, LoadFormResource is still called so that it throws "not
  // found". With neither, the form is taken as built in code. OnCreate comes last, when the loaded
  // properties and events are in place.
  if (HasFormResource(formClass) || PublishesFields(formClass)) LoadFormResource(*form);
  form->DoCreate();
  return form;
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  MSG msg{};
  while (!terminated_) {
    // Tested on each round, so a handler assigned or removed while the program runs switches the
    // way of waiting.
    if (OnIdle) {
      HandleMessage();
      continue;
    }
    // Without idle handling the driver's wait inside GetMessage is the sleep.
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == -1 && GetLastError() == ERROR_CONNECTION_ABORTED) windowSystemLost_ = true;
    if (got == 0 || got == -1) break;  // WM_QUIT, or nothing can ever arrive
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Returns true if there was something to act on, and that includes WM_QUIT and a lost window
// system, so that HandleMessage does not go on to Idle. The last error is cleared first because
// PeekMessage also returns false for an empty queue, when an old error code would be misread.
bool TApplication::ProcessMessage() {
  MSG msg{};
  SetLastError(ERROR_SUCCESS);
  if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (GetLastError() != ERROR_CONNECTION_ABORTED) return false;
    windowSystemLost_ = terminated_ = true;  // nothing more will come: no idling either
    return true;
  }
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  TranslateMessage(&msg);
  DispatchMessage(&msg);
  return true;
}

void TApplication::HandleMessage() {
  if (!ProcessMessage()) Idle();
}

void TApplication::ProcessMessages() {
  // Empties the queue without waiting. The flag is needed because ProcessMessage returns true for
  // WM_QUIT too.
  while (!terminated_ && ProcessMessage()) {
  }
}

void TApplication::Idle() {
  // Stays true unless the handler clears it. While it is true the loop sleeps in WaitMessage until
  // something arrives; false brings the handler round again as soon as the queue is empty.
  bool done = true;
  try {
    if (OnIdle) OnIdle(this, done);
  } catch (const std::exception& error) {
    // Handled here so that a failing idle handler does not end the message loop.
    ApplicationHandleException(error);
  }
  // Nothing can ever arrive: the loop ends as GetMessage's would.
  SetLastError(ERROR_SUCCESS);
  if (done && !terminated_ && !WaitMessage()) {
    terminated_ = true;
    if (GetLastError() == ERROR_CONNECTION_ABORTED) windowSystemLost_ = true;
  }
}

void TApplication::Terminate() {
  if (terminated_) return;
  // The flag stops the loops that test it, and the quit message wakes a GetMessage that is already
  // waiting.
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = PrintableText(error.what());  // quotes names from files: one line, no escapes
  if (!text.empty() && text.back() != '.') text += '.';
  // The box is owned by the main form only if that has a window; an error while the first form
  // loads may come before there is one.
  MessageBox(mainForm_ && mainForm_->HandleAllocated() ? mainForm_->Handle() : nullptr,
             text.c_str(), Title().c_str(), MB_OK | MB_ICONERROR);
}

const std::string& TApplication::Title() const { return ApplicationTitle(); }
void TApplication::SetTitle(std::string title) { SetApplicationTitle(std::move(title)); }

}  // namespace vcl
