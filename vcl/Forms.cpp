#include "Forms.h"

#include <algorithm>

#include "Dialogs.h"
#include "FormReader.h"
#include "TypInfo.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Identifier tables for the published surface of forms and fonts.
const std::vector<std::pair<std::string, TColor>>& ColorNames() {
  static const std::vector<std::pair<std::string, TColor>> names = {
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

const std::vector<std::pair<std::string, int>>& CharsetNames() {
  static const std::vector<std::pair<std::string, int>> names = {
      {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"OEM_CHARSET", 255}};
  return names;
}

template <class T>
std::vector<std::string> NamesOf(const std::vector<std::pair<std::string, T>>& table) {
  std::vector<std::string> names;
  for (const auto& entry : table) names.push_back(entry.first);
  return names;
}

// An integer property that may also be written as one of the names in the table.
template <class T>
std::int64_t NamedInteger(const TValue& value, const std::vector<std::pair<std::string, T>>& table) {
  if (std::holds_alternative<TIdent>(value)) {
    const std::string name = ValueAsIdent(value, NamesOf(table));
    for (const auto& entry : table)
      if (entry.first == name) return entry.second;
  }
  return ValueAsInteger(value, INT32_MIN, INT32_MAX);
}

template <class T>
TValue NameOrInteger(T number, const std::vector<std::pair<std::string, T>>& table) {
  for (const auto& entry : table)
    if (entry.second == number) return TIdent{entry.first};
  return TValue(std::int64_t{number});
}

// Forms and fonts store their colour always, whatever it is.
TPropInfo ColorProperty(int index, TColor (*get)(const TObject&), void (*set)(TObject&, TColor)) {
  TPropInfo p;
  p.Index = index;
  p.Name = "Color";
  p.Kind = TPropKind::Color;
  p.Get = [get](const TObject& o) { return NameOrInteger(get(o), ColorNames()); };
  p.Set = [set](TObject& o, const TValue& v) { set(o, static_cast<TColor>(NamedInteger(v, ColorNames()))); };
  p.KindName = "colour";
  p.Identifiers = NamesOf(ColorNames());
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFont

const TClassInfo& TFont::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfoBuilder<TFont> b("TFont", TPersistent::StaticClassInfo());
    TPropInfo charset;
    charset.Index = 0;
    charset.Name = "Charset";
    charset.Kind = TPropKind::Enumeration;
    charset.Get = [](const TObject& o) { return NameOrInteger(static_cast<const TFont&>(o).GetCharset(), CharsetNames()); };
    charset.Set = [](TObject& o, const TValue& v) {
      static_cast<TFont&>(o).SetCharset(static_cast<int>(NamedInteger(v, CharsetNames())));
    };
    charset.Identifiers = NamesOf(CharsetNames());
    b.Custom(std::move(charset));
    b.Custom(ColorProperty(
        1, [](const TObject& o) { return static_cast<const TFont&>(o).GetColor(); },
        [](TObject& o, TColor c) { static_cast<TFont&>(o).SetColor(c); }));
    b.Integer(2, "Height", &TFont::GetHeight, &TFont::SetHeight);
    b.String(3, "Name", &TFont::GetName, &TFont::SetName);
    TPropInfo style;
    style.Index = 4;
    style.Name = "Style";
    style.Kind = TPropKind::Set;
    style.Identifiers = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
    style.Get = [](const TObject& o) { return TValue(static_cast<const TFont&>(o).GetStyle()); };
    style.Set = [ids = style.Identifiers](TObject& o, const TValue& v) {
      static_cast<TFont&>(o).SetStyle(ValueAsSet(v, ids));
    };
    b.Custom(std::move(style));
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
    b.Integer(2, "Left", &TForm::GetLeft, &TForm::SetLeft);
    b.Integer(3, "Top", &TForm::GetTop, &TForm::SetTop);
    b.Integer(4, "Width", &TForm::GetWidth, &TForm::SetWidth);
    b.Integer(5, "Height", &TForm::GetHeight, &TForm::SetHeight);
    b.String(6, "Caption", &TForm::GetCaption, &TForm::SetCaption);
    b.Custom(ColorProperty(
        7, [](const TObject& o) { return static_cast<const TForm&>(o).GetColor(); },
        [](TObject& o, TColor c) { static_cast<TForm&>(o).SetColor(c); }));
    TPropInfo font;
    font.Index = 8;
    font.Name = "Font";
    font.Kind = TPropKind::Class;
    font.GetObject = [](TObject& o) -> TObject* { return &static_cast<TForm&>(o).Font(); };
    b.Custom(std::move(font));
    b.Boolean(9, "OldCreateOrder", &TForm::GetOldCreateOrder, &TForm::SetOldCreateOrder);
    b.Integer(10, "PixelsPerInch", &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch);
    b.Integer(11, "TextHeight", &TForm::GetTextHeight, &TForm::SetTextHeight);
    return b.Build();
  }();
  return info;
}

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);  // until Show
}

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (HandleAllocated()) SetWindowText(Handle(), caption_.c_str());
}

int TForm::GetClientWidth() {
  RECT r{};
  GetClientRect(Handle(), &r);
  return r.right - r.left;
}

int TForm::GetClientHeight() {
  RECT r{};
  GetClientRect(Handle(), &r);
  return r.bottom - r.top;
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

void TForm::Close() {
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else if (HandleAllocated())
    ShowWindow(Handle(), SW_HIDE);
}

void TForm::Dispatch(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  if (m.Msg == WM_CLOSE) {
    Close();  // the window stays until the form is destroyed
    m.Result = 0;
    return;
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
  SetApplicationHandleException(nullptr);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  SetApplicationHandleException([this](const std::exception& error) { ShowException(error); });
}

TForm* TApplication::CreateForm(const TClassInfo& formClass) {
  if (!formClass.Create || !formClass.InheritsFrom(TForm::StaticClassInfo()))
    throw Exception(formClass.Name + " is not a form class");
  auto* form = static_cast<TForm*>(formClass.Create(this));
  if (!mainForm_) mainForm_ = form;
  LoadFormResource(*form);
  return form;
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  MSG msg{};
  while (!terminated_) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // WM_QUIT, or nothing can ever arrive
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = error.what();
  if (!text.empty() && text.back() != '.') text += '.';
  MessageBox(mainForm_ && mainForm_->HandleAllocated() ? mainForm_->Handle() : nullptr,
             text.c_str(), Title().c_str(), MB_OK | MB_ICONERROR);
}

const std::string& TApplication::Title() const { return ApplicationTitle(); }
void TApplication::SetTitle(std::string title) { SetApplicationTitle(std::move(title)); }

}  // namespace vcl
