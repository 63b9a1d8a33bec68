/*
 * keys.h - key codes, modifier bits and the keyboard state of the window
 * layer.
 *
 * Key codes are small numbers in the range 1..254, one per physical key or
 * key group. Letters and digits use their upper-case ASCII code; the
 * navigation, keypad and function keys use the fixed numbering the display
 * drivers map from (page up 33, keypad 0 is 96, F1 is 112 ...). The generic
 * shift, control and alt codes are set together with their left or right
 * variant whenever either side is down.
 */
#pragma once

#include <array>
#include <cstdint>

namespace platform::ui {

enum Key : uint32_t {
    kKeyLeftButton = 1,
    kKeyRightButton = 2,
    kKeyMiddleButton = 4,
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyReturn = 13,
    kKeyShift = 16,
    kKeyControl = 17,
    kKeyAlt = 18,
    kKeyPause = 19,
    kKeyCapsLock = 20,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyPageUp = 33,
    kKeyPageDown = 34,
    kKeyEnd = 35,
    kKeyHome = 36,
    kKeyLeft = 37,
    kKeyUp = 38,
    kKeyRight = 39,
    kKeyDown = 40,
    kKeyPrintScreen = 44,
    kKeyInsert = 45,
    kKeyDelete = 46,
    kKey0 = 48, // '0'..'9' are 48..57
    kKeyA = 65, // 'A'..'Z' are 65..90
    kKeyNumpad0 = 96, // keypad digits 96..105
    kKeyMultiply = 106,
    kKeyAdd = 107,
    kKeySeparator = 108,
    kKeySubtract = 109,
    kKeyDecimal = 110,
    kKeyDivide = 111,
    kKeyF1 = 112, // F1..F24 are 112..135
    kKeyF10 = 121,
    kKeyNumLock = 144,
    kKeyScrollLock = 145,
    kKeyLeftShift = 160,
    kKeyRightShift = 161,
    kKeyLeftControl = 162,
    kKeyRightControl = 163,
    kKeyLeftAlt = 164,
    kKeyRightAlt = 165,
    kKeySemicolon = 186,  // ;:
    kKeyEquals = 187,     // =+
    kKeyComma = 188,      // ,<
    kKeyMinus = 189,      // -_
    kKeyPeriod = 190,     // .>
    kKeySlash = 191,      // /?
    kKeyBackquote = 192,  // `~
    kKeyLeftBracket = 219,  // [{
    kKeyBackslash = 220,    // \|
    kKeyRightBracket = 221, // ]}
    kKeyQuote = 222,        // '"
    kKeyOther = 223,        // a key of the display's layout without a code of its own that types a character
};

/* The state of every key: bit 0x80 of an entry is set while the key is
 * down, bit 0x01 is the toggle (flipped on every press; meaningful for caps
 * lock, num lock and scroll lock). */
using KeyboardState = std::array<uint8_t, 256>;

constexpr uint8_t kKeyStateDown = 0x80;
constexpr uint8_t kKeyStateToggled = 0x01;

/* Answers a copy of the current keyboard state. The state reflects the key
 * and button messages retrieved from the queue so far (not those still
 * waiting in it), so a window procedure sees the state at the time of the
 * message it handles. */
KeyboardState get_keyboard_state();

/* Replaces the keyboard state (tests use this to set toggles). */
void set_keyboard_state(const KeyboardState &state);

/* True while key is down / while its toggle is on. False for codes > 255. */
bool key_down(uint32_t key);
bool key_toggled(uint32_t key);

/* Translates one key into the character it types on the standard US
 * layout with the given keyboard state (shift, caps lock, control, num lock
 * for the keypad). scan_code is the hardware scan code (bits 16-23 of a key
 * message's lparam) and only distinguishes keys that share a code. Answers
 * the number of characters written to out: 1, or 0 when the key types no
 * character (navigation and function keys, alt combinations). Control with a
 * letter gives the control character 1..26, as terminals do. */
int key_to_char(uint32_t key, uint32_t scan_code, const KeyboardState &state, char &out);

/* Answers the generic code of a sided modifier (left or right shift,
 * control or alt give shift, control or alt); any other key answers itself. */
uint32_t generic_key(uint32_t key);

/* The keyboard layout key_to_char translates with: the standard US layout,
 * identified as 0x0409 (language id in the low word). */
constexpr uint32_t kKeyboardLayoutUS = 0x0409;
uint32_t keyboard_layout();

/* Answers the set-1 scan code of a key code, 0 for keys without one. */
uint32_t key_scan_code(uint32_t key);

} // namespace platform::ui
