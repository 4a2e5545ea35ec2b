#include "keyboard_text.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace platform::keyboard_text {

namespace {

std::string LocaleOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

std::u32string ComposedText(xkb_compose_state* state) {
  const int length = xkb_compose_state_get_utf8(state, nullptr, 0);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length) + 1, '\0');
  xkb_compose_state_get_utf8(state, utf8.data(), utf8.size());
  utf8.resize(static_cast<std::size_t>(length));
  return Utf32Of(utf8);
}

}  // namespace

// The table is read at the first key press, not at start-up: a program that
// is never typed into never pays for it.
struct Typing::Compose {
  bool loaded = false;
  xkb_context* context = nullptr;
  xkb_compose_table* table = nullptr;
  xkb_compose_state* state = nullptr;

  ~Compose() {
    xkb_compose_state_unref(state);
    xkb_compose_table_unref(table);
    xkb_context_unref(context);
  }

  xkb_compose_state* Load() {
    if (loaded) return state;
    loaded = true;
    context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!context) return nullptr;
    // A locale without a table is not an error worth a line: keys then type
    // their own characters.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    table = xkb_compose_table_new_from_locale(context, LocaleOfEnvironment().c_str(),
                                              XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table) state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    return state;
  }

  // What a dead key shows alone: what the table makes of it before a space.
  std::u32string Alone(std::uint32_t deadKey) const {
    if (!table) return {};
    xkb_compose_state* alone = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    if (!alone) return {};
    xkb_compose_state_feed(alone, deadKey);
    std::u32string text;
    if (xkb_compose_state_feed(alone, XKB_KEY_space) == XKB_COMPOSE_FEED_ACCEPTED &&
        xkb_compose_state_get_status(alone) == XKB_COMPOSE_COMPOSED)
      text = ComposedText(alone);
    xkb_compose_state_unref(alone);
    return text;
  }
};

Typing::Typing() : compose_(std::make_unique<Compose>()) {}
Typing::~Typing() = default;

bool Typing::hasComposeTable() const { return compose_->Load() != nullptr; }

void Typing::reset() {
  if (compose_->state) xkb_compose_state_reset(compose_->state);
  deadTyped_.clear();
}

KeyText Typing::press(std::uint32_t keysym, bool control) {
  if (control) return KeyText{};
  KeyText typed{KeyText::Characters, {}};
  xkb_compose_state* state = compose_->Load();
  if (!state) {
    typed.text = IsDeadKey(keysym) ? compose_->Alone(keysym) : CharactersOf(keysym);
    return typed;
  }
  if (xkb_compose_state_feed(state, keysym) == XKB_COMPOSE_FEED_IGNORED) return typed;  // a modifier
  switch (xkb_compose_state_get_status(state)) {
    case XKB_COMPOSE_COMPOSING:
      // Inside a sequence: a dead key shows what it is; the compose key and
      // the keys after it type nothing yet.
      if (IsDeadKey(keysym)) {
        const std::u32string alone = compose_->Alone(keysym);
        deadTyped_ += alone;
        typed = KeyText{KeyText::DeadKey, alone};
      }
      return typed;
    case XKB_COMPOSE_COMPOSED:
      typed.text = ComposedText(state);
      if (typed.text.empty()) typed.text = CharactersOf(xkb_compose_state_get_one_sym(state));
      break;
    case XKB_COMPOSE_CANCELLED:
      // No sequence goes on with this key: as on Windows, the dead keys
      // pressed show alone and the key types its own character.
      typed.text = deadTyped_ + (IsDeadKey(keysym) ? compose_->Alone(keysym) : CharactersOf(keysym));
      break;
    case XKB_COMPOSE_NOTHING:
      typed.text = CharactersOf(keysym);
      break;
  }
  reset();
  return typed;
}

std::u32string CharactersOf(std::uint32_t keysym) {
  if (keysym == XKB_KEY_KP_Enter) return U"\r";
  const char32_t c = xkb_keysym_to_utf32(keysym);
  // Delete is the one key whose symbol has a control character Windows does
  // not type.
  const bool typed = c >= 0x20 ? c != 0x7F : c == '\b' || c == '\t' || c == '\r' || c == 0x1B;
  return typed && c <= 0x10FFFF ? std::u32string(1, c) : std::u32string();
}

bool IsDeadKey(std::uint32_t keysym) { return keysym >= 0xFE50 && keysym <= 0xFE93; }

std::u32string Utf32Of(const std::string& utf8) {
  std::u32string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool whole = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) whole = false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (whole && c >= kLeast[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
      text.push_back(c);
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace platform::keyboard_text
