// The Wayland driver's windows: top-level windows as xdg_toplevel surfaces,
// child windows as subsurfaces, background erase into shared memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "wayland_internal.h"

namespace platform::wayland {

namespace {

// Turns the core's window calls into Wayland requests and keeps one record per window in windows_,
// which owns it. Listeners and surfaces hold that record's raw address, so handlers check it
// against windows_ before going on. A top-level window shows nothing at once: its first commit has
// no buffer, and the configure that answers it leads through onSurfaceConfigure to the first
// picture and to queued expose notifications. Background fills go into the record's picture, which
// commitPicture copies into a new shared-memory buffer until GL frames take over. Once lost_ is
// set, the records are still updated but no more requests are sent.
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* window = static_cast<WaylandWindow*>(data);
  // Only noted here. The xdg_surface configure that closes the sequence applies the size, in
  // onSurfaceConfigure.
  window->configuredWidth = width;
  window->configuredHeight = height;
}
void ToplevelClose(void* data, xdg_toplevel*);
// Events of versions above the one bound never come; their members stay null.
const xdg_toplevel_listener kToplevelListener = [] {
  xdg_toplevel_listener listener{};
  listener.configure = ToplevelConfigure;
  listener.close = ToplevelClose;
  return listener;
}();

void SurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial);
const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

// The driver a window's listeners report to (one driver per process).
WaylandDriver* g_driver = nullptr;

void ToplevelClose(void* data, xdg_toplevel*) {
  if (g_driver) g_driver->onClose(static_cast<WaylandWindow*>(data));
}
void SurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
  if (g_driver) g_driver->onSurfaceConfigure(static_cast<WaylandWindow*>(data), serial);
}

// Each commit makes its own buffer, so a released one is not reused. Its pool and descriptor are
// already gone by then, and destroying the buffer gives up this side's last hold on the memory.
void BufferRelease(void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); }
const wl_buffer_listener kBufferListener = {BufferRelease};

}  // namespace

// The pointer stays good until destroyWindow erases the entry, so it must not be kept past the
// lock without a new lookup.
WaylandWindow* WaylandDriver::find(HWND hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The user data is only compared with the live records, not followed, so a surface that belongs to
// no window gives null.
WaylandWindow* WaylandDriver::findBySurface(wl_surface* surface) {
  if (!surface) return nullptr;
  auto* window = static_cast<WaylandWindow*>(wl_surface_get_user_data(surface));
  for (auto& [hwnd, each] : windows_) {
    if (each.get() == window) return window;
  }
  return nullptr;
}

// Stops at the last window it can find when a parent's record is gone; null in gives null out.
WaylandWindow* WaylandDriver::topLevelOf(WaylandWindow* window) {
  while (window && window->parent) {
    WaylandWindow* up = find(window->parent);
    if (!up) break;
    window = up;
  }
  return window;
}

// Takes the frame off the outer bounds. The clamp to 0 matters because resizePicture multiplies
// the two results into an allocation size.
void WaylandDriver::clientSize(const WaylandWindow& window, int* width, int* height) const {
  const RECT client = ClientRectInside(window.bounds, StandardFrame(window.style, window.topLevel()));
  *width = std::max<LONG>(0, client.right);
  *height = std::max<LONG>(0, client.bottom);
}

// Child bounds are relative to the parent's client area, so the offsets add up on the way. A
// frameless child at (10, 20) inside another at (100, 50) gives (110, 70). The top-level window
// adds nothing, as its surface begins at its client area.
POINT WaylandDriver::originInTopLevel(WaylandWindow* window) {
  POINT origin{0, 0};
  while (window && window->parent) {
    const Frame frame = StandardFrame(window->style, false);
    origin.x += window->bounds.left + frame.left;
    origin.y += window->bounds.top + frame.top;
    window = find(window->parent);
  }
  return origin;
}

// Needs every window up the chain to be visible and the top-level one to be configured. A chain
// that breaks before reaching a top-level window counts as not visible.
bool WaylandDriver::visibleOnScreen(WaylandWindow* window) {
  for (; window; window = window->parent ? find(window->parent) : nullptr) {
    if (!window->visible) return false;
    if (window->topLevel()) return window->configured;
  }
  return false;
}

// Keeps the overlapping top-left part and makes new area opaque white. Going from 4x3 to 6x2
// copies 4 pixels in each of rows 0 and 1, leaves columns 4 and 5 white and drops row 2.
void WaylandDriver::resizePicture(WaylandWindow& window) {
  int width = 0, height = 0;
  clientSize(window, &width, &height);
  if (width == window.width && height == window.height) return;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, 0xffffffffu);
  for (int row = 0; row < std::min(height, window.height); ++row) {
    std::copy_n(window.picture.begin() + static_cast<std::ptrdiff_t>(row) * window.width, std::min(width, window.width),
                picture.begin() + static_cast<std::ptrdiff_t>(row) * width);
  }
  // Picture and size change together: fillRect, commitPicture and captureClientArea index the
  // vector as exactly width * height pixels.
  window.picture.swap(picture);
  window.width = width;
  window.height = height;
  // The EGL window is kept at 1x1 or more even when the picture is empty.
  if (window.eglWindow) wl_egl_window_resize(window.eglWindow, std::max(1, width), std::max(1, height), 0, 0);
}

void WaylandDriver::commitPicture(WaylandWindow& window) {
  if (lost_ || !window.surface) return;
  if (window.topLevel() && !window.configured) return;  // no buffer before the first configure
  if (window.presented) return;                          // its GL frames show
  // Attaching no buffer takes the surface off the screen. An empty picture goes the same way,
  // since wl_shm cannot make a buffer without area.
  if (!window.visible || window.width == 0 || window.height == 0) {
    wl_surface_attach(window.surface, nullptr, 0, 0);
    wl_surface_commit(window.surface);
    window.pictureShown = false;
    return;
  }
  // Four bytes a pixel and no padding: 300x200 gives a stride of 1200 and a size of 240000 bytes.
  const std::size_t stride = static_cast<std::size_t>(window.width) * 4;
  const std::size_t size = stride * window.height;
  const int fd = memfd_create("glpanel-window", MFD_CLOEXEC);
  if (fd < 0) return;
  // A new memfd has length 0, and writing to a mapping beyond the file's end would raise SIGBUS. A
  // failure here or in the calls around it leaves the surface showing what it had.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return;
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return;
  }
  // A copy, so that later fills do not alter pixels the compositor may still be reading.
  std::memcpy(pixels, window.picture.data(), size);
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, window.width, window.height, static_cast<int32_t>(stride),
                                                WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
  // request was made, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  // The compositor lets go of each picture once it has a newer one.
  wl_buffer_add_listener(buffer, &kBufferListener, nullptr);
  wl_surface_attach(window.surface, buffer, 0, 0);
  // Without damage the compositor need not redraw from the new buffer.
  wl_surface_damage(window.surface, 0, 0, window.width, window.height);
  wl_surface_commit(window.surface);
  window.pictureShown = true;
}

// Runs when a top-level window is first shown, from createWindow or showWindow. The listeners keep
// the record's address, which is stable because the map holds it through a unique_ptr.
void WaylandDriver::makeToplevelRole(WaylandWindow& window) {
  window.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, window.surface);
  xdg_surface_add_listener(window.xdgSurface, &kSurfaceListener, &window);
  window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
  xdg_toplevel_add_listener(window.toplevel, &kToplevelListener, &window);
  xdg_toplevel_set_title(window.toplevel, window.title.c_str());
  xdg_toplevel_set_app_id(window.toplevel, program_invocation_short_name);
  if (decorations_) {
    window.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, window.toplevel);
    zxdg_toplevel_decoration_v1_set_mode(window.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // The first commit carries no buffer: the compositor answers it with the
  // first configure.
  wl_surface_commit(window.surface);
}

// The position counts from the parent surface's corner, which is the parent's client corner. The
// child's own frame is added because its surface covers only its client area.
void WaylandDriver::placeSubsurface(WaylandWindow& window) {
  if (!window.subsurface) return;
  WaylandWindow* parent = find(window.parent);
  const Frame frame = StandardFrame(window.style, false);
  wl_subsurface_set_position(window.subsurface, window.bounds.left + frame.left, window.bounds.top + frame.top);
  (void)parent;
}

void WaylandDriver::commitParentOf(WaylandWindow& window) {
  // A subsurface's position and its being there at all take effect with
  // its parent's next commit.
  WaylandWindow* parent = window.parent ? find(window.parent) : nullptr;
  if (!parent || lost_) return;
  // A parent still waiting for its configure commits its picture when that arrives, and the
  // child's state takes effect then.
  if (parent->topLevel() && !parent->configured) return;
  wl_surface_commit(parent->surface);
}

void WaylandDriver::createWindow(const NativeWindowSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  g_driver = this;
  auto window = std::make_unique<WaylandWindow>();
  window->hwnd = spec.hwnd;
  // Without WS_CHILD the given parent is only an owner, and the window becomes top-level.
  window->parent = (spec.style & WS_CHILD) ? spec.parent : nullptr;
  window->style = spec.style;
  window->bounds = spec.bounds;
  window->visible = spec.visible;
  window->title = spec.title;
  WaylandWindow* parent = window->parent ? find(window->parent) : nullptr;
  if (window->parent && !parent) window->parent = nullptr;  // an owner, not a parent
  // The record is kept even without a connection, so later calls still find the window; it has no
  // surface and an empty picture.
  if (lost_) {
    windows_[spec.hwnd] = std::move(window);
    return;
  }
  window->surface = wl_compositor_create_surface(compositor_);
  // Lets findBySurface get from an event's surface back to the record. Moving the unique_ptr into
  // the map below does not move the record itself.
  wl_surface_set_user_data(window->surface, window.get());
  resizePicture(*window);
  if (parent) {
    window->subsurface = wl_subcompositor_get_subsurface(subcompositor_, window->surface, parent->surface);
    // A child presents its frames on its own, not with its parent's.
    wl_subsurface_set_desync(window->subsurface);
    placeSubsurface(*window);
  }
  WaylandWindow& made = *window;
  // Stored before any role is made, because the configure handler accepts only windows it finds in
  // windows_.
  windows_[spec.hwnd] = std::move(window);
  // A hidden top-level window gets its role from showWindow later.
  if (made.topLevel() && made.visible) makeToplevelRole(made);
  if (parent) {
    commitPicture(made);
    commitParentOf(made);
  }
  // Requests wait in the client's buffer until flushed, and nothing here waits for an answer.
  wl_display_flush(display_);
}

void WaylandDriver::destroyWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window) return;
  // The raw pointer must go before the record does, and key repeat must not run on for a window
  // without focus.
  if (pointerOver_ == window) pointerOver_ = nullptr;
  if (keyboardFocus_ == hwnd) {
    keyboardFocus_ = nullptr;
    stopRepeat();
  }
  cursorShapes_.erase(hwnd);
  if (!lost_) {
    // The order is required: the EGL surface draws on the wl_surface, and xdg-shell wants the
    // decoration gone before the toplevel, that before the xdg_surface, and that before the
    // wl_surface. Another order is a protocol error, which ends the connection.
    destroyEglSurface(*window);
    if (window->subsurface) wl_subsurface_destroy(window->subsurface);
    if (window->decoration) zxdg_toplevel_decoration_v1_destroy(window->decoration);
    if (window->toplevel) xdg_toplevel_destroy(window->toplevel);
    if (window->xdgSurface) xdg_surface_destroy(window->xdgSurface);
    if (window->surface) wl_surface_destroy(window->surface);
    wl_display_flush(display_);
  }
  windows_.erase(hwnd);
}

// A moved child is placed again through its parent. For a top-level window only the size has an
// effect on screen, since xdg-shell has no request to position one.
void WaylandDriver::setWindowBounds(HWND hwnd, const RECT& bounds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window) return;
  window->bounds = bounds;
  if (lost_) return;
  const int oldWidth = window->width, oldHeight = window->height;
  resizePicture(*window);
  if (window->subsurface) {
    placeSubsurface(*window);
    commitParentOf(*window);
  }
  // A mere move keeps the attached buffer. A window showing GL frames is skipped inside
  // commitPicture; resizePicture has already resized its EGL window.
  if (window->width != oldWidth || window->height != oldHeight) commitPicture(*window);
  wl_display_flush(display_);
}

void WaylandDriver::showWindow(HWND hwnd, bool visible) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window || window->visible == visible) return;
  window->visible = visible;
  if (lost_) return;
  if (window->topLevel()) {
    if (visible) {
      if (!window->toplevel) {
        makeToplevelRole(*window);
      } else {
        // Shown again: a new first commit without a buffer asks for a new configure.
        window->configured = false;
        wl_surface_commit(window->surface);
      }
    } else {
      // Clearing configured holds back buffers until the next show is answered by a configure, and
      // clearing presented lets the picture show first again.
      window->configured = false;
      window->presented = false;
      wl_surface_attach(window->surface, nullptr, 0, 0);
      wl_surface_commit(window->surface);
    }
  } else {
    // Must come before commitPicture, which returns early for a presented window and would leave
    // the hidden child's last frame on screen.
    if (!visible) window->presented = false;
    commitPicture(*window);
    commitParentOf(*window);
    // Under a hidden or unconfigured ancestor nothing is exposed yet; the ancestor's own
    // exposeTree reaches this child later.
    if (visible && visibleOnScreen(window)) exposeTree(*window);
  }
  wl_display_flush(display_);
}

void WaylandDriver::setWindowTitle(HWND hwnd, const std::string& title) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window) return;
  // Kept even without a role, as makeToplevelRole sends it when the window is first shown.
  window->title = title;
  if (window->toplevel && !lost_) {
    xdg_toplevel_set_title(window->toplevel, title.c_str());
    wl_display_flush(display_);
  }
}

void WaylandDriver::onToplevelConfigure(WaylandWindow*, int, int) {}

void WaylandDriver::onSurfaceConfigure(WaylandWindow* window, std::uint32_t serial) {
  if (!findBySurface(window->surface)) return;
  // The acknowledgement has to precede the commit that answers this configure. For a window
  // showing GL frames, that commit comes with its next frame.
  xdg_surface_ack_configure(window->xdgSurface, serial);
  int width = 0, height = 0;
  clientSize(*window, &width, &height);
  const int wantedWidth = window->configuredWidth, wantedHeight = window->configuredHeight;
  // A 0 leaves the size to this side, and a configure that repeats the current size, such as one
  // for a focus change, causes no resize.
  if (wantedWidth > 0 && wantedHeight > 0 && (wantedWidth != width || wantedHeight != height)) {
    // The compositor sized the window (maximized, tiled, resized by the
    // user): the outer rectangle grows by as much, where it stands.
    const Frame frame = StandardFrame(window->style, true);
    // With a frame of 8 left, 31 top, 8 right and 8 bottom, a window at (100, 100) asked for
    // 800x600 ends at right 916 and bottom 739.
    window->bounds = RECT{window->bounds.left, window->bounds.top,
                          window->bounds.left + frame.left + wantedWidth + frame.right,
                          window->bounds.top + frame.top + wantedHeight + frame.bottom};
    resizePicture(*window);
    // Copied by value: the window may be destroyed before pumpEvents delivers the call.
    const HWND hwnd = window->hwnd;
    const RECT bounds = window->bounds;
    queue([hwnd, bounds] { NotifyBoundsChanged(hwnd, bounds); });
  }
  const bool first = !window->configured;
  window->configured = true;
  commitPicture(*window);
  // Only the first configure after a show exposes the tree; later ones just commit the picture
  // again.
  if (first) exposeTree(*window);
}

// Goes down the visible part of the tree and stops at hidden windows. Children's notifications are
// queued ahead of their parent's, because the window's own follows the loop.
void WaylandDriver::exposeTree(WaylandWindow& window) {
  if (!window.visible) return;
  // Children's subsurfaces appear with their parent's commit; each window
  // is painted afresh, as X exposes every window that is mapped.
  for (auto& [hwnd, each] : windows_) {
    if (each->parent == window.hwnd) {
      commitPicture(*each);
      exposeTree(*each);
    }
  }
  const HWND hwnd = window.hwnd;
  const RECT area{0, 0, window.width, window.height};
  queue([hwnd, area] { NotifyExposed(hwnd, area); });
}

// Destroys nothing. The core is told of the request, and the window stays until destroyWindow is
// called.
void WaylandDriver::onClose(WaylandWindow* window) {
  if (!findBySurface(window->surface)) return;
  const HWND hwnd = window->hwnd;
  queue([hwnd] { NotifyCloseRequested(hwnd); });
}

void WaylandDriver::fillRect(HWND hwnd, const RECT& rect, COLORREF color) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window) return;
  // Clipped to the picture, with right and bottom exclusive, so the row fills below stay inside
  // the vector.
  const RECT area{std::max<LONG>(0, rect.left), std::max<LONG>(0, rect.top), std::min<LONG>(window->width, rect.right),
                  std::min<LONG>(window->height, rect.bottom)};
  if (area.left >= area.right || area.top >= area.bottom) return;
  // COLORREF keeps red in its lowest byte and XRGB keeps blue there, so the two trade places:
  // 0x000080FF (red 255, green 128) becomes 0xFFFF8000.
  const std::uint32_t pixel = 0xff000000u | (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
                              (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
  for (LONG row = area.top; row < area.bottom; ++row) {
    auto start = window->picture.begin() + static_cast<std::ptrdiff_t>(row) * window->width;
    std::fill(start + area.left, start + area.right, pixel);
  }
  // Sends the whole picture for each fill. While GL frames show, the fill only updates the stored
  // pixels.
  commitPicture(*window);
  if (!lost_) wl_display_flush(display_);
}

// Paints the window and then its descendants recursively, so children cover their parents. The
// window asked for is painted even if it is hidden itself.
bool WaylandDriver::captureClientArea(HWND hwnd, Image* image) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window) return false;
  image->width = window->width;
  image->height = window->height;
  image->rgb.assign(static_cast<std::size_t>(window->width) * window->height * 3, 0);
  bool complete = true;
  // The window's own picture, then each visible descendant's over it.
  std::function<void(WaylandWindow&, POINT)> paint = [&](WaylandWindow& each, POINT origin) {
    const bool fromFrame = each.presented || each.eglSurface != EGL_NO_SURFACE;
    // Frames are read back only once a capture has asked for them, so the first capture of a GL
    // window falls back on its background picture.
    if (fromFrame && !each.keepFrames) {
      each.keepFrames = true;  // from the next frame on
      complete = false;
    }
    for (int y = 0; y < each.height; ++y) {
      for (int x = 0; x < each.width; ++x) {
        const int tx = origin.x + x, ty = origin.y + y;
        // A child may reach outside the captured window; those pixels are dropped.
        if (tx < 0 || ty < 0 || tx >= image->width || ty >= image->height) continue;
        unsigned char* out = &image->rgb[(static_cast<std::size_t>(ty) * image->width + tx) * 3];
        // A frame from before a resize does not fit the present size and would be indexed wrongly,
        // so the picture stands in until a new one is kept.
        if (fromFrame && each.lastFrame.width == each.width && each.lastFrame.height == each.height) {
          const unsigned char* in = &each.lastFrame.rgb[(static_cast<std::size_t>(y) * each.width + x) * 3];
          std::copy_n(in, 3, out);
        } else {
          const std::uint32_t pixel = each.picture[static_cast<std::size_t>(y) * each.width + x];
          // From XRGB to bytes in red, green, blue order: 0xFF102030 gives 0x10, 0x20, 0x30.
          out[0] = static_cast<unsigned char>(pixel >> 16);
          out[1] = static_cast<unsigned char>(pixel >> 8);
          out[2] = static_cast<unsigned char>(pixel);
        }
      }
    }
    for (auto& [childHwnd, child] : windows_) {
      // Skipping a hidden child skips everything below it too.
      if (child->parent != each.hwnd || !child->visible) continue;
      const Frame frame = StandardFrame(child->style, false);
      // The same offset placeSubsurface uses, so the capture lines up with the screen.
      paint(*child, POINT{origin.x + child->bounds.left + frame.left, origin.y + child->bounds.top + frame.top});
    }
  };
  paint(*window, POINT{0, 0});
  (void)complete;
  return true;
}

}  // namespace platform::wayland
