// Text of any script typed into the built program as a person with a
// keyboard layout for it types it: the characters no key of the server's
// keymap types are each given a spare keycode of the server. Shared by the
// X11 tests of the built program that type such text.
#pragma once

#include "tests/viewer/program/x11_viewer.h"

#include <X11/extensions/XTest.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace x11viewer {

/* UTF-16 of text, as the controls' pictures are looked up. */
inline std::u16string utf16(std::u32string const &text)
{
    std::u16string out;
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

/* The characters a person types that no key of the server's keymap
 * types: each is given a spare keycode (one without keysyms) for as long
 * as this lives, as a keyboard layout with those characters would; the
 * keycodes are emptied again at its end. */
class ScriptKeyboard {
public:
    explicit ScriptKeyboard(Display *dpy) : dpy_(dpy) {}
    ~ScriptKeyboard()
    {
        for (auto const &[sym, code] : codes_) {
            KeySym none[1] = {NoSymbol};
            XChangeKeyboardMapping(dpy_, code, 1, none, 1);
        }
        XSync(dpy_, False);
    }
    ScriptKeyboard(ScriptKeyboard const &) = delete;
    ScriptKeyboard &operator=(ScriptKeyboard const &) = delete;

    /* Types text: ASCII through the session's keys, every other character
     * through the key given its keysym. */
    void type(Session &session, std::u32string const &text)
    {
        for (char32_t c : text) {
            if (c >= 0x20 && c < 0x7F) {
                session.type(std::string(1, char(c)));
                continue;
            }
            KeyCode const code = CodeOf(c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c));
            ASSERT_NE(code, 0) << "a spare keycode for U+" << std::hex << uint32_t(c);
            XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
            XSync(dpy_, False);
        }
    }

private:
    KeyCode CodeOf(KeySym sym)
    {
        if (auto it = codes_.find(sym); it != codes_.end())
            return it->second;
        int first = 0, last = 0;
        XDisplayKeycodes(dpy_, &first, &last);
        int per = 0;
        KeySym *map = XGetKeyboardMapping(dpy_, KeyCode(first), last - first + 1, &per);
        KeyCode found = 0;
        for (int code = last; map && code >= first && found == 0; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(code - first) * per + i] == NoSymbol;
            if (empty)
                found = KeyCode(code);
        }
        if (map)
            XFree(map);
        if (found == 0)
            return 0;
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(dpy_, found, 2, syms, 1);
        XSync(dpy_, False);
        codes_[sym] = found;
        return found;
    }

    Display *dpy_;
    std::map<KeySym, KeyCode> codes_;
};

} // namespace x11viewer
