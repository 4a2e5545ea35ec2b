#include "ExtCtrls.h"

#include "TypInfo.h"

namespace vcl {

const TClassInfo& TCustomPanel::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCustomPanel>("TCustomPanel", TCustomControl::StaticClassInfo()).Build();
  return info;
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 41);
}

}  // namespace vcl
