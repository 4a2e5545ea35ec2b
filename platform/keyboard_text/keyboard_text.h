// What a key press types. A driver finds the symbol of each press with its
// own keyboard layout (the X keysym numbering, which X11 and xkbcommon share)
// and hands it here; the symbols go through the compose sequences of the
// user's locale (dead keys among them, as in xkbcommon's compose tables) and
// come out as the text the core turns into WM_CHAR and WM_DEADCHAR.
//
// It touches no window system; an input method server's text (one that runs
// as a process of its own) does not come through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform_driver.h"

namespace platform::keyboard_text {

class Typing {
 public:
  // Reads the compose table of the locale the environment names (LC_ALL,
  // LC_CTYPE, then LANG; "C" otherwise, for which xkbcommon reads the
  // en_US.UTF-8 table). Without a table, keys type their own characters and
  // a dead key its character alone.
  Typing();
  ~Typing();
  Typing(const Typing&) = delete;
  Typing& operator=(const Typing&) = delete;

  // What a press of a key with this symbol types. With Ctrl held the core
  // derives the control character from the key, as it does on Windows, and
  // the compose sequence under way is left as it was.
  KeyText press(std::uint32_t keysym, bool control);
  // The keyboard went to another window: a sequence half typed is dropped.
  void reset();

  bool hasComposeTable() const;

 private:
  struct Compose;
  std::unique_ptr<Compose> compose_;
  std::u32string deadTyped_;  // what the dead keys of the sequence under way show alone
};

// The characters a symbol types by itself (none for a function key, a
// modifier or a dead key): the printable ones, and Backspace, Tab, Return
// (as '\r', Windows' Enter) and Escape.
std::u32string CharactersOf(std::uint32_t keysym);
// Whether a symbol is a dead key (a diacritic typed before its letter).
bool IsDeadKey(std::uint32_t keysym);
// UTF-8 as UTF-32; a byte sequence that is no character is left out.
std::u32string Utf32Of(const std::string& utf8);

}  // namespace platform::keyboard_text
