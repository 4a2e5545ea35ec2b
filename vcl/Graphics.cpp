/*
 * Resolves colours to RGB and manages the platform brush that each TBrush owns and deletes.
 */
#include "Graphics.h"

namespace vcl {

COLORREF ColorToRGB(TColor color) {
  if ((color & clSystemColor) == clSystemColor) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color) & 0xFFFFFF;
}

TBrush::~TBrush() {
  if (handle_) DeleteObject(handle_);
}

void TBrush::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  if (handle_) {
    // An HBRUSH obtained earlier from Handle() is invalid after this, so callers must fetch it
    // again.
    DeleteObject(handle_);
    handle_ = nullptr;
  }
}

HBRUSH TBrush::Handle() {
  if (style_ == TBrushStyle::bsClear) return nullptr;
  if (!handle_) handle_ = CreateSolidBrush(ColorToRGB(color_));
  return handle_;
}

}  // namespace vcl
