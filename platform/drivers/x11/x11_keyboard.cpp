// The X11 driver's one request to the keyboard extension, kept apart because
// the extension's protocol header defines BOOL as the Windows-shaped API
// does.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XKBproto.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

namespace platform::x11 {

// Xlib's XkbSetDetectableAutoRepeat waits a round trip for the server's
// answer, which changes nothing here (a server without detectable
// auto-repeat reports held keys as releases and presses), so the request goes
// out through xcb with its answer dropped. Xlib set up the keyboard extension
// when it opened the display, so its opcode is known without asking.
void RequestDetectableAutoRepeat(Display* display) {
  int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) return;
  xkbPerClientFlagsReq request{};
  request.reqType = static_cast<CARD8>(opcode);
  request.xkbReqType = X_kbPerClientFlags;
  request.length = sz_xkbPerClientFlagsReq / 4;
  request.deviceSpec = XkbUseCoreKbd;
  request.change = XkbPCF_DetectableAutoRepeatMask;
  request.value = XkbPCF_DetectableAutoRepeatMask;
  iovec parts[3] = {};  // xcb uses the two before the request itself
  parts[2].iov_base = &request;
  parts[2].iov_len = sz_xkbPerClientFlagsReq;
  const xcb_protocol_request_t shape = {1, nullptr, 0, 0};  // one part; it has a reply
  xcb_send_request(XGetXCBConnection(display), XCB_REQUEST_RAW | XCB_REQUEST_DISCARD_REPLY, parts + 2,
                   &shape);
}

}  // namespace platform::x11
