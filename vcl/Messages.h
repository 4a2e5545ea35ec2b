// Message records: typed views of one window message. A record refers to the
// message it was made from, so a handler's Result goes back to the sender.
#pragma once

#include "winapi.h"

namespace vcl {

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

struct TWMNoParams {
  explicit TWMNoParams(TMessage& m) : Msg(m.Msg), Result(m.Result) {}
  const UINT Msg;
  LRESULT& Result;
};

struct TWMCreate {
  explicit TWMCreate(TMessage& m)
      : Msg(m.Msg), CreateStruct(reinterpret_cast<CREATESTRUCT*>(m.LParam)), Result(m.Result) {}
  const UINT Msg;
  CREATESTRUCT* const CreateStruct;
  LRESULT& Result;
};

struct TWMSize {
  explicit TWMSize(TMessage& m)
      : Msg(m.Msg), SizeType(m.WParam), Width(LOWORD(static_cast<std::uintptr_t>(m.LParam))),
        Height(HIWORD(static_cast<std::uintptr_t>(m.LParam))), Result(m.Result) {}
  const UINT Msg;
  const WPARAM SizeType;
  const WORD Width;
  const WORD Height;
  LRESULT& Result;
};

struct TWMEraseBkgnd {
  explicit TWMEraseBkgnd(TMessage& m) : Msg(m.Msg), DC(reinterpret_cast<HDC>(m.WParam)), Result(m.Result) {}
  const UINT Msg;
  const HDC DC;
  LRESULT& Result;
};

struct TWMPaletteChanged {
  explicit TWMPaletteChanged(TMessage& m)
      : Msg(m.Msg), PalChg(reinterpret_cast<HWND>(m.WParam)), Result(m.Result) {}
  const UINT Msg;
  const HWND PalChg;  // the window that changed the system palette
  LRESULT& Result;
};

}  // namespace vcl
