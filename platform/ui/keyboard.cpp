/*
 * keyboard.cpp - the keyboard state and the translation of keys into the
 * characters they type on the standard US layout, with set-1 scan codes.
 *
 * The layout is fixed: the drivers only need the ASCII character a key
 * types to queue it as a keyboard event, and tests need the answer to be the
 * same on every machine.
 */
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

// Neither helper checks its index, so callers must keep the key within 0 to 255.
bool down_in(const KeyboardState &s, uint32_t key) { return (s[key] & kKeyStateDown) != 0; }
bool toggled_in(const KeyboardState &s, uint32_t key) { return (s[key] & kKeyStateToggled) != 0; }

/* Characters of the punctuation keys: unshifted, shifted, with control. */
struct Punct {
    uint32_t key;
    char plain;
    char shifted;
    char control; // 0: none
};

// The control characters are the low five bits of a character on the key: '[' is 0x5B and gives
// 0x1B. Minus takes its from the shifted '_', 0x5F, giving 0x1F.
constexpr Punct kPunct[] = {
    {kKeySemicolon, ';', ':', 0},     {kKeyEquals, '=', '+', 0},
    {kKeyComma, ',', '<', 0},         {kKeyMinus, '-', '_', 0x1F},
    {kKeyPeriod, '.', '>', 0},        {kKeySlash, '/', '?', 0},
    {kKeyBackquote, '`', '~', 0},     {kKeyLeftBracket, '[', '{', 0x1B},
    {kKeyBackslash, '\\', '|', 0x1C}, {kKeyRightBracket, ']', '}', 0x1D},
    {kKeyQuote, '\'', '"', 0},
};

// Indexed by the digit itself, so it begins with the character above 0, not the one above 1.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

uint32_t keyboard_layout()
{
    return kKeyboardLayoutUS;
}

// Codes without a left or right form come back unchanged, whatever their value.
uint32_t generic_key(uint32_t key)
{
    switch (key) {
    case kKeyLeftShift: case kKeyRightShift: return kKeyShift;
    case kKeyLeftControl: case kKeyRightControl: return kKeyControl;
    case kKeyLeftAlt: case kKeyRightAlt: return kKeyAlt;
    default: return key;
    }
}

namespace detail {

// Takes no lock itself: a caller passing the shared state must hold its mutex. Keys outside 1 to
// 255 are ignored.
void apply_key(KeyboardState &keys, uint32_t key, bool down)
{
    if (key == 0 || key > 255)
        return;
    auto set = [&](uint32_t k) {
        if (down) {
            // The toggle flips only when the key goes from up to down, so repeats leave it alone.
            // Caps lock pressed, repeated, released and pressed again reads on, on, on, off.
            if (!(keys[k] & kKeyStateDown))
                keys[k] ^= kKeyStateToggled;
            keys[k] |= kKeyStateDown;
        } else {
            keys[k] &= uint8_t(~kKeyStateDown);
        }
    };
    set(key);
    // A sided modifier also moves its generic code; the generic code is up
    // only when both sides are.
    uint32_t generic = 0, left = 0, right = 0;
    switch (key) {
    case kKeyLeftShift: case kKeyRightShift: generic = kKeyShift; left = kKeyLeftShift; right = kKeyRightShift; break;
    case kKeyLeftControl: case kKeyRightControl: generic = kKeyControl; left = kKeyLeftControl; right = kKeyRightControl; break;
    case kKeyLeftAlt: case kKeyRightAlt: generic = kKeyAlt; left = kKeyLeftAlt; right = kKeyRightAlt; break;
    default: break;
    }
    // Runs after the sided key has been set, since the release test needs its new state. With both
    // shifts down, releasing the left keeps kKeyShift down and releasing the right then clears it.
    // The toggle bit of the generic code is not touched here.
    if (generic) {
        if (down)
            keys[generic] |= kKeyStateDown;
        else if (!down_in(keys, left) && !down_in(keys, right))
            keys[generic] &= uint8_t(~kKeyStateDown);
    }
}

} // namespace detail

KeyboardState get_keyboard_state()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().keys;
}

// Both states are replaced, so that keys injected afterwards build their flags on the given state
// and not on what was queued before.
void set_keyboard_state(const KeyboardState &keys)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().keys = keys;
    state().async_keys = keys;
}

// Answers from the same state as get_keyboard_state, not from async_keys. A key out of range
// counts as up.
bool key_down(uint32_t key)
{
    if (key > 255)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    return down_in(state().keys, key);
}

bool key_toggled(uint32_t key)
{
    if (key > 255)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    return toggled_in(state().keys, key);
}

// Returns 1 with the character in out, or 0 with out set to 0 when the key types nothing. It
// depends only on the state passed in, so it needs no lock; the unnamed second argument is
// ignored.
int key_to_char(uint32_t key, uint32_t, const KeyboardState &s, char &out)
{
    out = 0;
    if (key == 0 || key > 255)
        return 0;
    // Generic and sided codes are all tested, so a state in which a caller set just one of them
    // works too.
    const bool shift = down_in(s, kKeyShift) || down_in(s, kKeyLeftShift) || down_in(s, kKeyRightShift);
    const bool control = down_in(s, kKeyControl) || down_in(s, kKeyLeftControl) || down_in(s, kKeyRightControl);
    const bool alt = down_in(s, kKeyAlt) || down_in(s, kKeyLeftAlt) || down_in(s, kKeyRightAlt);
    const bool caps = toggled_in(s, kKeyCapsLock);
    const bool num = toggled_in(s, kKeyNumLock);
    if (alt)
        return 0; // alt combinations (and control+alt) type nothing on this layout

    // A character of 0 counts as none, which is how punctuation without a control character ends
    // up returning 0.
    auto give = [&](char c) {
        out = c;
        return c != 0 ? 1 : 0;
    };
    // Control is tested first and overrides shift and caps lock: control+C gives 3, and the
    // letters run from 1 to 26.
    if (key >= kKeyA && key <= kKeyA + 25) {
        if (control)
            return give(static_cast<char>(key - kKeyA + 1));
        // Shift and caps lock cancel each other: either alone gives a capital, both together a
        // small letter, 32 higher in ASCII.
        bool upper = shift != caps;
        return give(static_cast<char>(upper ? key : key + 32));
    }
    if (key >= kKey0 && key <= kKey0 + 9) {
        if (control)
            return 0;
        return give(shift ? kShiftedDigits[key - kKey0] : static_cast<char>(key));
    }
    // Only num lock decides here; shift and control are not looked at.
    if (key >= kKeyNumpad0 && key <= kKeyNumpad0 + 9)
        return num ? give(static_cast<char>('0' + (key - kKeyNumpad0))) : 0;
    switch (key) {
    case kKeySpace: return give(' ');
    case kKeyReturn: return give(control ? '\n' : '\r');
    case kKeyTab: return control ? 0 : give('\t');
    case kKeyBackspace: return give(control ? 0x7F : 0x08);
    case kKeyEscape: return give(0x1B);
    case kKeyMultiply: return give('*');
    case kKeyAdd: return give('+');
    case kKeySubtract: return give('-');
    case kKeyDivide: return give('/');
    case kKeyDecimal: return num ? give('.') : 0;
    default: break;
    }
    for (const Punct &p : kPunct) {
        if (p.key == key) {
            // Control goes before shift, so control+minus gives 0x1F with or without shift, and
            // control+comma types nothing.
            if (control)
                return give(p.control);
            return give(shift ? p.shifted : p.plain);
        }
    }
    return 0;
}

// Returns 0 for a key without a scan code here. Some keys share a number, such as left and right
// control at 29, so a caller that must tell them apart needs more than this result.
uint32_t key_scan_code(uint32_t key)
{
    // Scan codes run on without a gap along each letter row, so a letter's place in its row is
    // added to the row's start: S is at index 1 of the second row, giving 31.
    static const char *const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const uint32_t kRowStart[] = {16, 30, 44};
    if (key >= kKeyA && key <= kKeyA + 25) {
        for (int r = 0; r < 3; ++r) {
            const char *p = std::strchr(kRows[r], static_cast<int>(key));
            if (p)
                return kRowStart[r] + static_cast<uint32_t>(p - kRows[r]);
        }
    }
    // Digits 1 to 9 map to 2 to 10. Zero follows nine on the keyboard, not one, so it has its own
    // case below with 11.
    if (key >= kKey0 + 1 && key <= kKey0 + 9)
        return 2 + (key - kKey0 - 1);
    // Covers F1 to F10 as 59 to 68; F11 and F12 do not continue that run and are cases of the
    // switch.
    if (key >= kKeyF1 && key <= kKeyF1 + 9)
        return 59 + (key - kKeyF1);
    // Indexed by the digit on the pad. The numbers are those of the navigation keys in the same
    // places, for example 71 for both 7 and Home; inject_key marks Home with the extended bit.
    static const uint8_t kPad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    if (key >= kKeyNumpad0 && key <= kKeyNumpad0 + 9)
        return kPad[key - kKeyNumpad0];
    switch (key) {
    case kKey0: return 11;
    case kKeyEscape: return 1;
    case kKeyMinus: return 12;
    case kKeyEquals: return 13;
    case kKeyBackspace: return 14;
    case kKeyTab: return 15;
    case kKeyLeftBracket: return 26;
    case kKeyRightBracket: return 27;
    case kKeyReturn: return 28;
    case kKeyControl: case kKeyLeftControl: case kKeyRightControl: return 29;
    case kKeySemicolon: return 39;
    case kKeyQuote: return 40;
    case kKeyBackquote: return 41;
    case kKeyShift: case kKeyLeftShift: return 42;
    case kKeyBackslash: return 43;
    case kKeyComma: return 51;
    case kKeyPeriod: return 52;
    case kKeySlash: case kKeyDivide: return 53;
    case kKeyRightShift: return 54;
    case kKeyMultiply: return 55;
    case kKeyAlt: case kKeyLeftAlt: case kKeyRightAlt: return 56;
    case kKeySpace: return 57;
    case kKeyCapsLock: return 58;
    case kKeyNumLock: return 69;
    case kKeyScrollLock: return 70;
    case kKeyHome: return 71;
    case kKeyUp: return 72;
    case kKeyPageUp: return 73;
    case kKeySubtract: return 74;
    case kKeyLeft: return 75;
    case kKeyRight: return 77;
    case kKeyAdd: return 78;
    case kKeyEnd: return 79;
    case kKeyDown: return 80;
    case kKeyPageDown: return 81;
    case kKeyInsert: return 82;
    case kKeyDelete: return 83;
    case kKeyDecimal: return 83;
    case kKeyF1 + 10: return 87;
    case kKeyF1 + 11: return 88;
    default: return 0;
    }
}

} // namespace platform::ui
