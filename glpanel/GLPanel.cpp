#include "GLPanel.h"

#include "message_text.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <string>
#include <utility>

#include "Dialogs.h"
#include "TypInfo.h"
#include "fpu_control.h"

using vcl::TBrushStyle;
using vcl::TMessage;

namespace {

// Runs the cleanup when the scope ends, also when a handler throws: the
// caller's binding comes back before the exception travels on.
template <class Cleanup>
class AtScopeExit {
 public:
  explicit AtScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~AtScopeExit() { cleanup_(); }
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;

 private:
  Cleanup cleanup_;
};

// The frame report. With GLPANEL_FRAME_LOG naming a file, each frame a panel
// presents appends a line "frame N WIDTHxHEIGHT NAME" to it (N counts the
// process's lines from 1, NAME is the panel's and left out when empty), so a
// test can wait for a frame the program says it showed instead of guessing
// from a quiet moment. The variable is read at every frame, and the file
// opened for appending when it first names it; one that cannot be opened is
// said once on stderr and the program goes on without the report.
void ReportPresentedFrame(const TGLPanel& panel) {
  const char* path = std::getenv("GLPANEL_FRAME_LOG");
  if (!path || !*path) return;
  static std::mutex mutex;
  static std::string openPath;
  static std::FILE* file = nullptr;
  static unsigned long long frames = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (openPath != path) {
    if (file) std::fclose(file);
    openPath = path;
    file = std::fopen(path, "ab");  // binary: the same bytes on every platform
    if (!file) PrintMessageLine("glpanel", std::string("GLPANEL_FRAME_LOG: cannot open ") + path + ": " + std::strerror(errno));
  }
  if (!file) return;
  const std::string name = panel.GetName();
  std::fprintf(file, "frame %llu %dx%d%s%s\n", ++frames, panel.GetClientWidth(), panel.GetClientHeight(),
               name.empty() ? "" : " ", name.c_str());
  std::fflush(file);
}

}  // namespace

// The published surface. Name, Tag, Cursor, HelpType, HelpKeyword and
// HelpContext stay published from the base classes; the panel declares the
// rest, listed here in its declaration order (the table sorts by index).
// None of the base panel's appearance properties is published.
const vcl::TClassInfo& TGLPanel::StaticClassInfo() {
  static const vcl::TClassInfo info = [] {
    using vcl::TControl;
    constexpr const char* kActionRule = "not stored while an action supplies it";
    vcl::TClassInfoBuilder<TGLPanel> b("TGLPanel", TCustomPanel::StaticClassInfo());
    b.Creatable();
    b.Enumeration(11, "Align", "alignment", &TGLPanel::GetAlign, &TGLPanel::SetAlign,
                  vcl::AlignIdentifiers(), "alNone");
    b.SetOf(12, "Anchors", "anchor set", &TGLPanel::GetAnchors, &TGLPanel::SetAnchors,
            vcl::AnchorIdentifiers(), vcl::TSetValue{"akLeft", "akTop"})
        .StoredWhen(&TGLPanel::IsAnchorsStored,
                    "not stored while an action supplies it or while it equals the anchors Align implies");
    b.Integer(13, "ClientHeight", &TGLPanel::GetClientHeight, &TGLPanel::SetClientHeight)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate).NeverStored();
    b.Integer(14, "ClientWidth", &TGLPanel::GetClientWidth, &TGLPanel::SetClientWidth)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate).NeverStored();
    b.Object(15, "Constraints", "size constraints", &TGLPanel::Constraints);
    b.Boolean(16, "Enabled", &TGLPanel::GetEnabled, &TGLPanel::SetEnabled, true).Rule(kActionRule);
    b.Integer(5, "Height", &TGLPanel::GetHeight, &TGLPanel::SetHeight, 0)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate);
    b.String(7, "Hint", &TGLPanel::GetHint, &TGLPanel::SetHint).Rule(kActionRule);
    b.Integer(2, "Left", &TGLPanel::GetLeft, &TGLPanel::SetLeft, 0)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate);
    b.Integer(3, "Top", &TGLPanel::GetTop, &TGLPanel::SetTop, 0)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate);
    b.Boolean(17, "Visible", &TGLPanel::GetVisible, &TGLPanel::SetVisible, true).Rule(kActionRule);
    b.Integer(4, "Width", &TGLPanel::GetWidth, &TGLPanel::SetWidth, 0)
        .Within(vcl::kMinWindowCoordinate, vcl::kMaxWindowCoordinate);
    b.Reference(18, "PopupMenu", "popup menu", &TGLPanel::GetPopupMenu, &TGLPanel::SetPopupMenu);
    b.Event(19, "OnSetup", &TGLPanel::OnSetup);
    b.Event(20, "OnRender", &TGLPanel::OnRender);
    b.Event(21, "OnResize", &TGLPanel::OnResize);
    b.Event(22, "OnCanResize", &TGLPanel::OnCanResize);
    b.Event(23, "OnClick", &TGLPanel::OnClick).Rule(kActionRule);
    b.Event(24, "OnConstrainedResize", &TGLPanel::OnConstrainedResize);
    b.Event(25, "OnContextPopup", &TGLPanel::OnContextPopup);
    b.Event(26, "OnDblClick", &TGLPanel::OnDblClick);
    b.Event(27, "OnMouseDown", &TGLPanel::OnMouseDown);
    b.Event(28, "OnMouseMove", &TGLPanel::OnMouseMove);
    b.Event(29, "OnMouseUp", &TGLPanel::OnMouseUp);
    b.Boolean(30, "glDoubleBuffer", &TGLPanel::GetglDoubleBuffer, &TGLPanel::SetglDoubleBuffer, true);
    b.Boolean(31, "glStereo", &TGLPanel::GetglStereo, &TGLPanel::SetglStereo, false);
    b.Integer(32, "glDepthBits", &TGLPanel::GetglDepthBits, &TGLPanel::SetglDepthBits, 32);
    return b.Build();
  }();
  return info;
}

TGLPanel::TGLPanel(vcl::TComponent* owner) : TCustomPanel(owner) {
  renderingContext_ = nullptr;
  SetglDoubleBuffer(true);  // no context yet: the setters only store
  SetglDepthBits(32);
  palette_ = nullptr;
  contextStack_ = std::make_unique<TContextEntry[]>(kContextStackSize);
  contextDepth_ = 0;
}

TGLPanel::~TGLPanel() {
  // The base class would destroy the window only after this part of the
  // object is gone, and WM_DESTROY would then no longer reach WMDestroy: the
  // context would leak. Destroy it here, while the panel is whole.
  DestroyHandle();
  if (sharedWith_) {
    auto& partners = sharedWith_->sharers_;
    partners.erase(std::remove(partners.begin(), partners.end(), this), partners.end());
    sharedWith_ = nullptr;
  }
  const std::vector<TGLPanel*> sharers = std::move(sharers_);
  for (TGLPanel* sharer : sharers) sharer->PartnerGone();
  contextStack_.reset();
}

// ---------------------------------------------------------------------------
// The context stack

void TGLPanel::PushContext() {
  if (contextDepth_ < kContextStackSize)
    contextStack_[contextDepth_] = {wglGetCurrentContext(), wglGetCurrentDC(), Get8087CW()};
  ++contextDepth_;  // levels beyond the last entry are counted, not stored
}

void TGLPanel::PopContext() {
  if (contextDepth_ == 0) return;
  --contextDepth_;
  if (contextDepth_ >= kContextStackSize) {
    wglMakeCurrent(nullptr, nullptr);
    Set8087CW(Get8087CW());  // re-applies the word in force, clearing pending exceptions
    return;
  }
  const TContextEntry& saved = contextStack_[contextDepth_];
  wglMakeCurrent(saved.DC, saved.Context);
  Set8087CW(saved.ControlWord);
}

void TGLPanel::MakeCurrent(bool current) {
  if (!current) {
    PopContext();
    return;
  }
  PushContext();
  wglMakeCurrent(deviceContext_, renderingContext_);
  Set8087CW(Masked8087CW);
}

// ---------------------------------------------------------------------------
// Properties

void TGLPanel::SetPixelFormatProperty(bool& field, bool value) {
  if (field == value) return;
  field = value;
  if (renderingContext_) ResetGL();
}

void TGLPanel::SetglDoubleBuffer(bool value) { SetPixelFormatProperty(doubleBuffer_, value); }
void TGLPanel::SetglStereo(bool value) { SetPixelFormatProperty(stereo_, value); }

void TGLPanel::SetglDepthBits(int value) {
  if (depthBits_ == value) return;
  depthBits_ = value;
  if (renderingContext_) ResetGL();
}

// A new option rebuilds a live context, and also tries again where the last
// request was refused: the change may be what lets the system meet it.
template <class T>
void TGLPanel::SetContextOption(T& field, T value) {
  if (field == value) return;
  field = value;
  if (renderingContext_ || (refusal_.Refused() && HandleAllocated() && !HasState(vcl::csDesigning))) ResetGL();
}

namespace {
int CheckedOption(const char* property, int value, int min, int max) {
  if (value < min || value > max)
    throw vcl::Exception(std::string(property) + ": " + std::to_string(value) + " is out of range (" +
                         std::to_string(min) + " to " + std::to_string(max) + ")");
  return value;
}
}  // namespace

void TGLPanel::SetContextMajorVersion(int value) {
  SetContextOption(majorVersion_, CheckedOption("ContextMajorVersion", value, 0, kMaxContextVersion));
}
void TGLPanel::SetContextMinorVersion(int value) {
  SetContextOption(minorVersion_, CheckedOption("ContextMinorVersion", value, 0, kMaxContextVersion));
}
void TGLPanel::SetContextProfile(TGLContextProfile value) { SetContextOption(profile_, value); }
void TGLPanel::SetDebugContext(bool value) { SetContextOption(debugContext_, value); }
void TGLPanel::SetStencilBits(int value) {
  SetContextOption(stencilBits_, CheckedOption("StencilBits", value, 0, kMaxBufferBits));
}
void TGLPanel::SetAlphaBits(int value) {
  SetContextOption(alphaBits_, CheckedOption("AlphaBits", value, 0, kMaxBufferBits));
}
void TGLPanel::SetSamples(int value) { SetContextOption(samples_, CheckedOption("Samples", value, 0, kMaxSamples)); }
void TGLPanel::SetSRGB(bool value) { SetContextOption(srgb_, value); }
void TGLPanel::SetSwapInterval(int value) {
  SetContextOption(swapInterval_, CheckedOption("SwapInterval", value, kSwapIntervalUnset, kMaxSwapInterval));
}
void TGLPanel::SetAcceptLesserContext(bool value) { SetContextOption(acceptLesser_, value); }

std::string TGLPanel::GetContextProfileName() const {
  return profile_ == TGLContextProfile::cpCore ? "cpCore" : "cpCompatibility";
}
void TGLPanel::SetContextProfileName(const std::string& name) {
  if (name == "cpCore")
    SetContextProfile(TGLContextProfile::cpCore);
  else if (name == "cpCompatibility")
    SetContextProfile(TGLContextProfile::cpCompatibility);
  else
    throw vcl::Exception("ContextProfile: " + name + " is neither cpCore nor cpCompatibility");
}

void TGLPanel::SetSharedWith(TGLPanel* partner) {
  pendingSharedWith_.clear();
  if (partner == sharedWith_) return;
  for (const TGLPanel* p = partner; p; p = p->sharedWith_)
    if (p == this)
      throw vcl::Exception("SharedWith: " + partner->GetName() + " shares, directly or through others, with " +
                           GetName() + " itself");
  if (sharedWith_) {
    auto& partners = sharedWith_->sharers_;
    partners.erase(std::remove(partners.begin(), partners.end(), this), partners.end());
  }
  sharedWith_ = partner;
  if (partner) partner->sharers_.push_back(this);
  if (renderingContext_ || (refusal_.Refused() && HandleAllocated() && !HasState(vcl::csDesigning))) ResetGL();
}

std::string TGLPanel::GetSharedWithName() const {
  return sharedWith_ ? sharedWith_->GetName() : pendingSharedWith_;
}

void TGLPanel::SetSharedWithName(const std::string& name) {
  if (name.empty()) return SetSharedWith(nullptr);
  if (HasState(vcl::csLoading)) {
    // The panel it names may come later in the form.
    pendingSharedWith_ = name;
    return;
  }
  auto* partner = Owner() ? dynamic_cast<TGLPanel*>(Owner()->FindComponent(name)) : nullptr;
  if (!partner) throw vcl::Exception("SharedWith: no panel named " + name);
  SetSharedWith(partner);
}

void TGLPanel::Loaded() {
  TCustomPanel::Loaded();
  if (pendingSharedWith_.empty()) return;
  const std::string name = std::move(pendingSharedWith_);
  pendingSharedWith_.clear();
  try {
    SetSharedWithName(name);
  } catch (const vcl::Exception& e) {
    // The loader has no line to name any more: the panel names itself.
    throw vcl::Exception((GetName().empty() ? std::string("(unnamed)") : GetName()) + "." + e.what());
  }
}

bool TGLPanel::BeingTornDown() const {
  return HasState(vcl::csDestroying) || (Owner() && Owner()->HasState(vcl::csDestroying));
}

void TGLPanel::PartnerRebuilt() {
  if (renderingContext_ && !BeingTornDown()) ResetGL();
}

void TGLPanel::PartnerGone() {
  sharedWith_ = nullptr;
  if (renderingContext_ && !BeingTornDown()) ResetGL();  // alone from now on
}

// ---------------------------------------------------------------------------
// The context's lifecycle

void TGLPanel::SetPixelFormatDescriptor(HDC dc) {
  PIXELFORMATDESCRIPTOR descriptor{};
  descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if (doubleBuffer_) descriptor.dwFlags |= PFD_DOUBLEBUFFER;
  if (stereo_) descriptor.dwFlags |= PFD_STEREO;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 24;
  descriptor.cDepthBits = static_cast<BYTE>(depthBits_ & 0xFF);
  descriptor.iLayerType = PFD_MAIN_PLANE;
  pixelFormat_ = ChoosePixelFormat(dc, &descriptor);
  // A refusal leaves the window's first format; context creation reports what fails.
  SetPixelFormat(dc, pixelFormat_, &descriptor);
}

const std::array<PALETTEENTRY, 256>& TGLPanel::LogicalPalette() {
  static const std::array<PALETTEENTRY, 256> palette = [] {
    // Three bits of red and green and two of blue per entry, spread over the
    // whole range; the twelve colours the system reserves keep their places.
    constexpr BYTE kLevels3[8] = {0, 63, 104, 139, 171, 200, 229, 255};
    constexpr BYTE kLevels2[4] = {0, 116, 191, 255};
    std::array<PALETTEENTRY, 256> entries{};
    for (int i = 0; i < 256; ++i)
      entries[i] = {kLevels3[i & 7], kLevels3[(i >> 3) & 7], kLevels2[(i >> 6) & 3], 0};
    struct Reserved {
      int index;
      BYTE red, green, blue;
    };
    constexpr Reserved kReserved[] = {
        {3, 128, 0, 0},      {24, 0, 128, 0},     {27, 128, 128, 0},   {64, 0, 0, 128},
        {67, 128, 0, 128},   {88, 0, 128, 128},   {91, 128, 128, 128}, {164, 160, 160, 164},
        {173, 192, 192, 192}, {181, 192, 220, 192}, {236, 166, 202, 240}, {247, 255, 251, 240},
    };
    for (const Reserved& r : kReserved) entries[r.index] = {r.red, r.green, r.blue, 0};
    return entries;
  }();
  return palette;
}

void TGLPanel::SetupPalette() {
  if (palette_ || !deviceContext_) return;
  PIXELFORMATDESCRIPTOR descriptor{};
  DescribePixelFormat(deviceContext_, GetPixelFormat(deviceContext_), sizeof(descriptor), &descriptor);
  if (!(descriptor.dwFlags & PFD_NEED_PALETTE)) return;

  // LOGPALETTE declares one entry; the other 255 follow in the same block.
  const auto& entries = LogicalPalette();
  constexpr std::size_t kBytes = sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY);
  alignas(LOGPALETTE) unsigned char storage[kBytes];
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage);
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(entries.size());
  std::copy(entries.begin(), entries.end(), logical->palPalEntry);
  palette_ = CreatePalette(logical);
}

void TGLPanel::CreateGL() {
  DeleteGL();
  refusal_ = {};
  madeProfile_ = TGLContextProfile::cpCompatibility;
  madeDebug_ = false;
  deviceContext_ = GetDC(Handle());
  if (AsksBeyondTheDefaultContext()) {
    bool recreated = false;
    if (!CreateContextWithOptions(&recreated)) {
      if (recreated) {
        RecreateWnd();  // the new window's creation makes the context
        return;
      }
      vcl::ShowMessage("Could not create GL context (" + refusal_.Text() + ")");
      return;
    }
  } else {
    SetPixelFormatDescriptor(deviceContext_);
    renderingContext_ = wglCreateContext(deviceContext_);
    if (!renderingContext_) {
      RefuseContext({"", "", "the system could not make the default context"});
      vcl::ShowMessage("Could not create GL context");
      DeleteGL();
      return;
    }
  }
  SetupPalette();

  PushContext();
  if (!wglMakeCurrent(deviceContext_, renderingContext_)) {
    PopContext();
    vcl::ShowMessage("Could not make GL context current");
    DeleteGL();
    return;
  }
  if (swapInterval_ != kSwapIntervalUnset && !ApplySwapInterval() && !acceptLesser_) {
    PopContext();
    vcl::ShowMessage("Could not create GL context (" + refusal_.Text() + ")");
    const TGLContextRefusal refusal = refusal_;
    DeleteGL();
    refusal_ = refusal;
    return;
  }
  if (acceptLesser_) refusal_ = {};  // a swap interval the system refused is gone without
  // Erasing the background would paint over the OpenGL surface.
  Brush().SetStyle(TBrushStyle::bsClear);
  {
    AtScopeExit pop([this] { PopContext(); });
    if (OnSetup) OnSetup(this);  // under the caller's control word
  }
  // Panels sharing this one's objects share with the new context from now on.
  const std::vector<TGLPanel*> sharers = sharers_;
  for (TGLPanel* sharer : sharers) sharer->PartnerRebuilt();
}

void TGLPanel::DeleteGL() {
  if (!renderingContext_) return;
  const bool wasCurrent = wglGetCurrentContext() == renderingContext_;
  if (!wasCurrent) PushContext();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(renderingContext_);
  renderingContext_ = nullptr;
  if (palette_) {
    DeleteObject(palette_);
    palette_ = nullptr;
  }
  if (!wasCurrent) PopContext();  // the foreign binding comes back
  Brush().SetStyle(TBrushStyle::bsSolid);
  Brush().SetColor(vcl::clBlack);
}

void TGLPanel::ResetGL() {
  DeleteGL();
  CreateGL();
}

// ---------------------------------------------------------------------------
// Painting and resizing

void TGLPanel::Paint() {
  // Without a context nothing is drawn: what shows is what erasing with the brush left.
  if (!renderingContext_) return;
  // Paint works on the panel's own device context, never the one BeginPaint
  // handed out (with CS_OWNDC they are the same).
  const HDC dc = deviceContext_;
  const bool selected = palette_ != nullptr;
  HPALETTE previous = nullptr;
  if (selected) {
    previous = SelectPalette(dc, palette_, FALSE);
    RealizePalette(dc);
  }
  AtScopeExit restore([&] {
    MakeCurrent(false);
    if (palette_ && selected) SelectPalette(dc, previous, TRUE);
  });
  MakeCurrent(true);
  if (OnRender) {
    // An empty line primitive ahead of every frame.
    glBegin(GL_LINES);
    glVertex2f(0, 0);
    glEnd();
    OnRender(this);
  } else {
    glClear(GL_COLOR_BUFFER_BIT);  // and no swap: a double-buffered panel shows nothing new
  }
}

void TGLPanel::Resize() {
  TCustomPanel::Resize();
  // Without a context the size is not reported, and the next context creation does not report it.
  if (!OnResize || !renderingContext_) return;
  MakeCurrent(true);
  AtScopeExit pop([this] { MakeCurrent(false); });
  OnResize(this);
}

void TGLPanel::SwapBuffers() {
  if (::SwapBuffers(deviceContext_)) ReportPresentedFrame(*this);
}

// ---------------------------------------------------------------------------
// The window

void TGLPanel::CreateParams(vcl::TCreateParams& params) {
  TCustomPanel::CreateParams(params);
  params.WindowClass.style |= CS_OWNDC;  // one device context for the window's whole life
}

void TGLPanel::Dispatch(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  switch (m.Msg) {
    case WM_CREATE: {
      vcl::TWMCreate create(m);
      WMCreate(create);
      break;
    }
    case WM_DESTROY: {
      vcl::TWMNoParams destroy(m);
      WMDestroy(destroy);
      break;
    }
    case WM_QUERYNEWPALETTE: {
      vcl::TWMNoParams query(m);
      WMQueryNewPalette(query);
      break;
    }
    case WM_PALETTECHANGED: {
      vcl::TWMPaletteChanged changed(m);
      WMPaletteChanged(changed);
      break;
    }
    default:
      TCustomPanel::Dispatch(message);
  }
}

void TGLPanel::WMQueryNewPalette(vcl::TWMNoParams& message) {
  message.Result = 0;
  if (!palette_) return;
  const BOOL background = message.Msg == WM_PALETTECHANGED;
  const HPALETTE previous = SelectPalette(deviceContext_, palette_, background);
  const UINT changed = RealizePalette(deviceContext_);
  SelectPalette(deviceContext_, previous, TRUE);
  if (changed != 0) {
    Invalidate();
    message.Result = 1;
  }
}

void TGLPanel::WMPaletteChanged(vcl::TWMPaletteChanged& message) {
  if (message.PalChg == Handle()) return;
  if (Parent() && message.PalChg == Parent()->Handle()) return;
  // A fresh record: what it answers stays with it.
  TMessage fresh;
  fresh.Msg = WM_PALETTECHANGED;
  vcl::TWMNoParams query(fresh);
  WMQueryNewPalette(query);
}

bool TGLPanel::SupportsExtension(const char* name) {
  if (!name || !*name || std::strchr(name, ' ')) return false;
  MakeCurrent(true);
  const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  MakeCurrent(false);
  if (!list) return false;
  const std::size_t length = std::strlen(name);
  for (const char* start = list;;) {
    const char* where = std::strstr(start, name);
    if (!where) return false;
    const char* terminator = where + length;
    if ((where == start || where[-1] == ' ') && (*terminator == ' ' || *terminator == '\0')) return true;
    start = terminator;
  }
}

// The context panel publishes the options after the panel's own entries.
const vcl::TClassInfo& TGLContextPanel::StaticClassInfo() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassInfoBuilder<TGLContextPanel> b("TGLContextPanel", TGLPanel::StaticClassInfo());
    b.Creatable();
    b.Integer(33, "ContextMajorVersion", &TGLPanel::GetContextMajorVersion, &TGLPanel::SetContextMajorVersion, 0)
        .Within(0, kMaxContextVersion);
    b.Integer(34, "ContextMinorVersion", &TGLPanel::GetContextMinorVersion, &TGLPanel::SetContextMinorVersion, 0)
        .Within(0, kMaxContextVersion);
    b.Enumeration(35, "ContextProfile", "context profile", &TGLPanel::GetContextProfileName,
                  &TGLPanel::SetContextProfileName, {"cpCore", "cpCompatibility"}, "cpCore");
    b.Boolean(36, "DebugContext", &TGLPanel::GetDebugContext, &TGLPanel::SetDebugContext, false);
    b.Integer(37, "StencilBits", &TGLPanel::GetStencilBits, &TGLPanel::SetStencilBits, 0).Within(0, kMaxBufferBits);
    b.Integer(38, "AlphaBits", &TGLPanel::GetAlphaBits, &TGLPanel::SetAlphaBits, 0).Within(0, kMaxBufferBits);
    b.Integer(39, "Samples", &TGLPanel::GetSamples, &TGLPanel::SetSamples, 0).Within(0, kMaxSamples);
    b.Boolean(40, "SRGB", &TGLPanel::GetSRGB, &TGLPanel::SetSRGB, false);
    b.Integer(41, "SwapInterval", &TGLPanel::GetSwapInterval, &TGLPanel::SetSwapInterval, kSwapIntervalUnset)
        .Within(kSwapIntervalUnset, kMaxSwapInterval);
    b.Reference(42, "SharedWith", "panel", &TGLPanel::GetSharedWithName, &TGLPanel::SetSharedWithName);
    b.Boolean(43, "AcceptLesserContext", &TGLPanel::GetAcceptLesserContext, &TGLPanel::SetAcceptLesserContext,
              false);
    return b.Build();
  }();
  return info;
}

void Register() {
  vcl::RegisterComponents("3D Graphic", {&TGLPanel::StaticClassInfo(), &TGLContextPanel::StaticClassInfo()});
}

namespace {
// A form may hold panels its class has no published field for: the loader
// then finds the class by name.
[[maybe_unused]] const bool panelsRegistered = [] {
  vcl::RegisterClass(TGLPanel::StaticClassInfo());
  vcl::RegisterClass(TGLContextPanel::StaticClassInfo());
  return true;
}();
}  // namespace

void TGLPanel::WMCreate(vcl::TWMCreate& message) {
  (void)message;
  if (HasState(vcl::csDesigning)) {
    // A designer shows a black rectangle and no context.
    Brush().SetStyle(TBrushStyle::bsSolid);
    Brush().SetColor(vcl::clBlack);
    return;
  }
  CreateGL();
}

void TGLPanel::WMDestroy(vcl::TWMNoParams& message) {
  (void)message;
  if (!HasState(vcl::csDesigning)) DeleteGL();
}
