// glpanel-viewer: looks at a Wavefront OBJ model (the built-in torus knot
// without one) in an OpenGL panel.
//
//   glpanel-viewer [--frames N] [--output FILE.png] [--samples N] [--gl-info] [INPUT...] [MODEL.obj]
//
// With a display it opens its window and the mouse and keys move the view
// (ViewerForm.h). It draws in an OpenGL 3.3 core context, with N samples a
// pixel for --samples N (0, the default: not multisampled; 1 to 16, a power
// of two); a system that cannot give that context is told with one line and
// status 1. --gl-info writes one line on stderr for each context the viewer
// sets up: the version, profile and samples it got. --output renders without
// a display and writes the window's client area as a PNG: after the first frame (the Nth with --frames N), or,
// when INPUT is given, once all of it has been handled. INPUT, in panel
// coordinates and in the order given, is sent as input a person would make:
//
//   --drag X0,Y0,X1,Y1   a left drag (turns the model)
//   --pan X0,Y0,X1,Y1    a right drag (moves it)
//   --wheel N[,X,Y]      N wheel steps (negative: away) at X,Y, the panel's centre by default
//   --dblclick X,Y       a double-click (back to the first view)
//   --key space|escape   a key press
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ObjLoader.h"
#include "ViewerForm.h"  // first of the platform's headers: the GL headers follow it

#include <GL/gl.h>
#include <GL/glext.h>

#include "message_text.h"
#include "output_file.h"
#include "host_startup.h"
#include "program_heap.h"

namespace {

constexpr const char* kProgram = "glpanel-viewer";

// What stops the viewer drawing: said in one line, status 1.
struct TViewerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
constexpr const char* kUsage =
    "usage: glpanel-viewer [--frames N] [--output FILE.png] [--samples N] [--gl-info] [--drag X0,Y0,X1,Y1] "
    "[--pan X0,Y0,X1,Y1] "
    "[--wheel N[,X,Y]] [--dblclick X,Y] [--key space|escape] [MODEL.obj]";

struct TInputStep {
  enum class TKind { Drag, Pan, Wheel, DoubleClick, Key } Kind;
  std::vector<int> Numbers;
};

struct TCommandLine {
  int frames = 0;
  int samples = 0;
  bool glInfo = false;
  std::string output;
  std::string model;
  std::vector<TInputStep> input;
  bool help = false;
};

// "a,b,c" as whole numbers; nullopt unless there are `least` to `most` of them.
std::optional<std::vector<int>> Numbers(const std::string& text, std::size_t least, std::size_t most) {
  std::vector<int> numbers;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (true) {
    int n = 0;
    const auto [next, error] = std::from_chars(at, end, n);
    if (error != std::errc()) return std::nullopt;
    numbers.push_back(n);
    if (next == end) break;
    if (*next != ',') return std::nullopt;
    at = next + 1;
  }
  if (numbers.size() < least || numbers.size() > most) return std::nullopt;
  return numbers;
}

std::optional<std::string> Parse(const std::vector<std::string>& args, TCommandLine* line) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    const std::string name = arg.substr(0, arg.find('='));
    if (arg == "--help" || arg == "-h") {
      line->help = true;
    } else if (name == "--frames") {
      const auto text = value();
      const auto n = text ? Numbers(*text, 1, 1) : std::nullopt;
      if (!n || (*n)[0] < 1) return "--frames needs a whole number of at least 1";
      line->frames = (*n)[0];
    } else if (name == "--samples") {
      const auto text = value();
      const auto n = text ? Numbers(*text, 1, 1) : std::nullopt;
      const int count = n ? (*n)[0] : -1;
      if (count < 0 || count > 16 || (count & (count - 1)) != 0)
        return "--samples needs 0 or a power of two up to 16 (1, 2, 4, 8, 16)";
      line->samples = count;
    } else if (arg == "--gl-info") {
      line->glInfo = true;
    } else if (name == "--output") {
      const auto text = value();
      if (!text || text->empty()) return "--output needs a file name";
      line->output = *text;
    } else if (name == "--drag" || name == "--pan") {
      const auto text = value();
      const auto n = text ? Numbers(*text, 4, 4) : std::nullopt;
      if (!n) return name + " needs X0,Y0,X1,Y1";
      line->input.push_back({name == "--drag" ? TInputStep::TKind::Drag : TInputStep::TKind::Pan, *n});
    } else if (name == "--wheel") {
      const auto text = value();
      const auto n = text ? Numbers(*text, 1, 3) : std::nullopt;
      if (!n || n->size() == 2) return "--wheel needs N or N,X,Y";
      line->input.push_back({TInputStep::TKind::Wheel, *n});
    } else if (name == "--dblclick") {
      const auto text = value();
      const auto n = text ? Numbers(*text, 2, 2) : std::nullopt;
      if (!n) return "--dblclick needs X,Y";
      line->input.push_back({TInputStep::TKind::DoubleClick, *n});
    } else if (name == "--key") {
      const auto text = value();
      if (!text || (*text != "space" && *text != "escape")) return "--key needs space or escape";
      line->input.push_back({TInputStep::TKind::Key, {*text == "space" ? int{VK_SPACE} : int{VK_ESCAPE}}});
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else if (!line->model.empty()) {
      return "only one model file can be shown";
    } else {
      line->model = arg;
    }
  }
  if (!line->input.empty() && line->output.empty())
    return "input options need --output: on a display the input is the user's";
  // The spin never stops by itself, so a script that leaves it on must say when to stop.
  const auto spaces = std::count_if(line->input.begin(), line->input.end(), [](const TInputStep& step) {
    return step.Kind == TInputStep::TKind::Key && step.Numbers[0] == VK_SPACE;
  });
  if (spaces % 2 == 1 && line->frames == 0)
    return "--key space leaves the model spinning, which never ends by itself: give --frames N too";
  return std::nullopt;
}

void PointerTo(HWND panel, int x, int y) {
  POINT at{x, y};
  ClientToScreen(panel, &at);
  SetCursorPos(at.x, at.y);
}

// Sends the steps as input through the platform: the headless driver hands
// it back one event at a time, as if a person made it.
void SendInput(HWND panel, const std::vector<TInputStep>& steps) {
  constexpr int kDragMoves = 8;
  for (const TInputStep& step : steps) {
    const std::vector<int>& n = step.Numbers;
    switch (step.Kind) {
      case TInputStep::TKind::Drag:
      case TInputStep::TKind::Pan: {
        const bool left = step.Kind == TInputStep::TKind::Drag;
        PointerTo(panel, n[0], n[1]);
        mouse_event(left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
        for (int i = 1; i <= kDragMoves; ++i)
          PointerTo(panel, n[0] + (n[2] - n[0]) * i / kDragMoves, n[1] + (n[3] - n[1]) * i / kDragMoves);
        mouse_event(left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
        break;
      }
      case TInputStep::TKind::Wheel: {
        RECT client{};
        GetClientRect(panel, &client);
        if (n.size() == 3) PointerTo(panel, n[1], n[2]);
        else PointerTo(panel, client.right / 2, client.bottom / 2);
        mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(n[0] * WHEEL_DELTA), 0);
        break;
      }
      case TInputStep::TKind::DoubleClick:
        PointerTo(panel, n[0], n[1]);
        for (int i = 0; i < 2; ++i) {
          mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
          mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        }
        break;
      case TInputStep::TKind::Key:
        keybd_event(static_cast<BYTE>(n[0]), 0, 0, 0);
        keybd_event(static_cast<BYTE>(n[0]), 0, KEYEVENTF_KEYUP, 0);
        break;
    }
  }
}

// Headless nothing comes from outside, so once the application is idle
// with the model standing still (no spin timer to tick), nothing more will
// happen: the input given has been handled and its frame shown (each step of
// it makes a message, and a frame follows what it changed). Ends the loop
// then; with frames still to show, none could be drawn.
class THeadlessEnd : public vcl::TObject {
 public:
  THeadlessEnd(TViewerForm& form, bool framesToShow) : form_(form), framesToShow_(framesToShow) {}

  void Idle(vcl::TObject*, bool&) {
    if (ended_ || form_.SpinTimer->GetEnabled()) return;
    ended_ = true;
    vcl::Application->Terminate();
  }
  // Whether the loop ended here before the frames the program waited for.
  bool FramesNeverShown() const { return ended_ && framesToShow_; }

 private:
  TViewerForm& form_;
  bool framesToShow_;
  bool ended_ = false;
};

// What the current context is: "OpenGL 4.5 core profile, 0 samples (...)",
// the GL's own version text in brackets.
std::string ContextDescription() {
  GLint major = 0, minor = 0, profile = 0, samples = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  glGetIntegerv(GL_SAMPLES, &samples);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* profileName = (profile & GL_CONTEXT_CORE_PROFILE_BIT)            ? "core"
                            : (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) ? "compatibility"
                                                                               : "no";
  return "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " " + profileName + " profile, " +
         std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " (" + (version ? version : "") + ")";
}

// The model's name in the title: the path's last part. Windows paths may
// separate with either slash, and a drive may precede a bare name (C:cube.obj).
std::string FileName(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\:");
#else
  const auto slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  host::SetProgramHeapThresholds();  // first: frames of large models keep their memory (program_heap.h)
  TCommandLine line;
  if (const auto complaint = Parse(std::vector<std::string>(argv + 1, argv + argc), &line)) {
    PrintMessageLine(kProgram, *complaint);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  if (line.help) {
    std::printf("%s\n\nLeft drag turns the model, right drag moves it, the wheel zooms toward the pointer,\n"
                "a double-click goes back to the first view, Space spins it, Escape closes.\n", kUsage);
    return 0;
  }

  // The output never overwrites the model, under any of its names.
  if (!line.model.empty() && !line.output.empty() && output_file::SameFile(line.model, line.output)) {
    PrintMessageLine(kProgram, "the output " + line.output + " is the model file " + line.model +
                                   "; not overwriting it");
    return 1;
  }

  // The driver starts while the model is read; a bad model is still
  // reported before any window opens.
  const bool headless = !line.output.empty();
  host::DriverStart driverStart(headless ? host::DriverStart::Headless : host::DriverStart::Display);
  TMeshModel model;
  // Files of 64 MiB and more load on two threads: on a machine whose cores
  // are busy with other work, two threads only pay from about that size
  // (docs/PERFORMANCE.md); below it they may wait for each other.
  ObjLoadOptions loading;
  loading.Threads = 2;
  loading.BytesPerThread = std::size_t{32} << 20;
  try {
    model = line.model.empty() ? BuiltinMesh() : LoadObjFile(line.model, loading);
  } catch (const MeshLoadError& error) {
    PrintMessageLine(kProgram, error.what());
    return 1;
  }

  std::string error;
  if (!driverStart.Finish(&error)) {
    PrintMessageLine(kProgram, headless ? "cannot render without a display: " + error
                                        : "no display reachable (" + error + "); to render without one, use --output FILE.png");
    return 2;
  }

  int result = 0;
  std::string outputError;
  auto save = [&](HWND form) {
    if (!host::SaveClientAreaPng(form, line.output, &outputError) && outputError.empty())
      outputError = "could not write " + line.output;
  };
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    try {
      application.Initialize();
      TViewerForm* form = nullptr;
      application.CreateForm(form);
      form->SetModel(&model, line.model.empty() ? "built-in torus knot" : FileName(line.model));
      form->Panel->SetSamples(line.samples);
      if (line.glInfo) form->OnContextReady = [] { PrintMessageLine(kProgram, ContextDescription()); };
      const bool afterInput = headless && !line.input.empty() && line.frames == 0;
      if (headless && !afterInput) form->CloseAfterFrames(line.frames ? line.frames : 1, [&] { save(form->Handle()); });
      else if (line.frames) form->CloseAfterFrames(line.frames, nullptr);
      form->Show();
      // The panel made its context while the window was made, or said why not.
      if (!form->Drawing()) application.ProcessMessages();  // a lost display shows here
      if (application.WindowSystemLost()) {
        result = 1;  // the driver has said why; no context could be made on it
      } else {
        if (!form->Drawing()) {
          const TGLContextRefusal& refusal = form->Panel->ContextRefusal();
          if (!form->Failure().empty()) throw TViewerFailure(form->Failure());
          throw TViewerFailure("no OpenGL context to draw in: " +
                               (refusal.Refused() ? refusal.Text() : "the panel could not make one"));
        }
        SendInput(form->Panel->Handle(), line.input);
        THeadlessEnd headlessEnd(*form, !afterInput);
        if (headless) application.OnIdle = vcl::TIdleEvent::Bind<&THeadlessEnd::Idle>(&headlessEnd);
        application.Run();
        if (application.WindowSystemLost()) {
          result = 1;  // the driver has said why
        } else if (!form->Failure().empty()) {
          throw TViewerFailure(form->Failure());
        } else if (headlessEnd.FramesNeverShown()) {
          outputError = "no frame was drawn; " + line.output + " not written";
        } else if (afterInput) {
          save(form->Handle());
        }
      }
    } catch (const TViewerFailure& failure) {
      PrintMessageLine(kProgram, failure.what());
      result = 1;
    } catch (const std::exception& failure) {
      application.ShowException(failure);
      result = 1;
    } catch (...) {
      application.ShowException(vcl::EUnknownException());
      result = 1;
    }
  }
  host::StopDriver();
  if (!outputError.empty()) {
    PrintMessageLine(kProgram, outputError);
    return 1;
  }
  return result;
}
