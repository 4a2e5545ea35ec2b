// Colours and brushes.
#pragma once

#include <cstdint>

#include "winapi.h"

namespace vcl {

// A colour: an RGB value, or a system colour (the high byte 0xFF and the
// system colour's index below).
using TColor = std::int32_t;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;

COLORREF ColorToRGB(TColor color);

enum class TBrushStyle { bsSolid, bsClear };

// What a control erases its background with. The platform brush is made on
// first use and remade after a change of colour.
class TBrush {
 public:
  TBrush() = default;
  ~TBrush();
  TBrush(const TBrush&) = delete;
  TBrush& operator=(const TBrush&) = delete;

  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style) { style_ = style; }
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // Null for a clear brush.
  HBRUSH Handle();

 private:
  TBrushStyle style_ = TBrushStyle::bsSolid;
  TColor color_ = clWhite;
  HBRUSH handle_ = nullptr;
};

}  // namespace vcl
