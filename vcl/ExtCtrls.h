// TCustomPanel: the base of panel-like controls. Its appearance properties
// (bevels, caption, font) are not published by the classes built on it.
#pragma once

#include "Controls.h"

namespace vcl {

class TCustomPanel : public TCustomControl {
  VCL_CLASS_INFO()

 public:
  explicit TCustomPanel(TComponent* owner);

 protected:
  // A panel's own painting shows only what erasing with its brush left.
  void Paint() override {}
};

}  // namespace vcl
