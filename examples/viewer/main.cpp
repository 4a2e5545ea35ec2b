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

#include <glpanel/ObjLoader.h>
#include "ViewerForm.h"  // first of the platform's headers: the GL headers follow it

#include <GL/gl.h>
#include <GL/glext.h>

#include <glpanel/message_text.h>
#include <glpanel/output_file.h>
#include <glpanel/host_startup.h>
#include <glpanel/program_heap.h>
#include <glpanel/program_options.h>

namespace {

constexpr const char* kProgram = "glpanel-viewer";

// What stops the viewer drawing: said in one line, status 1.
struct TViewerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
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

// The viewer's own options, which fill *line, and its model argument.
host::ProgramDescription Description(TCommandLine* line) {
  host::ProgramDescription program{kProgram};
  program.summary =
      "Left drag turns the model, right drag moves it, the wheel zooms toward the pointer, a double-click goes "
      "back to the first view, Space spins it, Escape closes.";
  program.arguments = "[MODEL.obj]";
  program.maxArguments = 1;
  program.tooManyArguments = "only one model file can be shown";
  auto step = [line](TInputStep::TKind kind, std::size_t least, std::size_t most, std::string complaint) {
    return [=](const std::string& text) -> std::string {
      const auto n = Numbers(text, least, most);
      if (!n || (kind == TInputStep::TKind::Wheel && n->size() == 2)) return complaint;
      line->input.push_back({kind, *n});
      return {};
    };
  };
  program.options = {
      {"--samples", "N", "samples a pixel: 0 (not multisampled) or a power of two up to 16",
       [line](const std::string& text) -> std::string {
         const auto n = Numbers(text, 1, 1);
         const int count = n ? (*n)[0] : -1;
         if (count < 0 || count > 16 || (count & (count - 1)) != 0)
           return "--samples needs 0 or a power of two up to 16 (1, 2, 4, 8, 16)";
         line->samples = count;
         return {};
       }},
      {"--gl-info", "", "write the context each panel got on stderr",
       [line](const std::string&) -> std::string {
         line->glInfo = true;
         return {};
       }},
      {"--drag", "X0,Y0,X1,Y1", "with --output: a left drag (turns the model)",
       step(TInputStep::TKind::Drag, 4, 4, "--drag needs X0,Y0,X1,Y1")},
      {"--pan", "X0,Y0,X1,Y1", "with --output: a right drag (moves it)",
       step(TInputStep::TKind::Pan, 4, 4, "--pan needs X0,Y0,X1,Y1")},
      {"--wheel", "N[,X,Y]", "with --output: N wheel steps at X,Y (the panel's centre by default)",
       step(TInputStep::TKind::Wheel, 1, 3, "--wheel needs N or N,X,Y")},
      {"--dblclick", "X,Y", "with --output: a double-click (back to the first view)",
       step(TInputStep::TKind::DoubleClick, 2, 2, "--dblclick needs X,Y")},
      {"--key", "space|escape", "with --output: a key press",
       [line](const std::string& text) -> std::string {
         if (text != "space" && text != "escape") return "--key needs space or escape";
         line->input.push_back({TInputStep::TKind::Key, {text == "space" ? int{VK_SPACE} : int{VK_ESCAPE}}});
         return {};
       }},
  };
  return program;
}

// What the options say together; nullopt when they go together.
std::optional<std::string> Mismatch(const TCommandLine& line) {
  if (!line.input.empty() && line.output.empty())
    return "input options need --output: on a display the input is the user's";
  // The spin never stops by itself, so a script that leaves it on must say when to stop.
  const auto spaces = std::count_if(line.input.begin(), line.input.end(), [](const TInputStep& step) {
    return step.Kind == TInputStep::TKind::Key && step.Numbers[0] == VK_SPACE;
  });
  if (spaces % 2 == 1 && line.frames == 0)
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
  const host::ProgramDescription description = Description(&line);
  host::ProgramOptions options;
  if (const int status = host::ParseProgramOptions(argc, argv, description, &options); status >= 0) return status;
  line.frames = options.frames;
  line.output = options.output;
  if (!options.arguments.empty()) line.model = options.arguments[0];
  if (const auto complaint = Mismatch(line)) return host::ProgramOptionsMistake(description, *complaint);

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
    PrintMessageLine(kProgram, host::DriverStartFailure(options, error));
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
