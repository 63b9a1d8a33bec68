/*
 * colored_controls.cpp - the coloured labels, frames and panels of the
 * panes.
 *
 * The controls a wrapper takes over keep one record each: their own
 * procedure and the wrappers attached to them, newest last. The record's
 * procedure offers each message to the wrappers from the newest down and
 * then to the control's own procedure; when the control is destroyed the
 * record goes and its wrappers let go.
 */
#include "redline/addin/colored_controls.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

using platform::ui::kReflectOffset;

constexpr platform::ColorRef kWhite = 0xFFFFFF;

/* A reflected control message, which a wrapper answers as the control
 * would have without it (the colour query of a label apart). */
bool is_reflected(uint32_t message)
{
    return message >= kReflectOffset && IsReflectedControlMessage(message - kReflectOffset);
}

} // namespace

bool IsReflectedControlMessage(uint32_t message)
{
    switch (message) {
    case platform::ui::kMsgCtlColorStatic:
    case platform::ui::kMsgCtlColorEdit:
    case platform::ui::kMsgCtlColorButton:
    case platform::ui::kMsgCtlColorListBox:
    case platform::ui::kMsgCtlColorDialog:
    case platform::ui::kMsgCommand:
    case platform::ui::kMsgNotify:
    case platform::ui::kMsgDrawItem:
    case platform::ui::kMsgMeasureItem:
    case platform::ui::kMsgCompareItem:
    case platform::ui::kMsgDeleteItem:
    case platform::ui::kMsgVKeyToItem:
    case platform::ui::kMsgCharToItem:
    case platform::ui::kMsgHScroll:
    case platform::ui::kMsgVScroll:
    case platform::ui::kMsgParentNotify:
        return true;
    default:
        return false;
    }
}

/* The record of a control taken over. */
struct ColoredControlChain {
    platform::ui::WindowProc own = nullptr;
    std::vector<ColoredStatic *> wrappers;

    static std::map<platform::Handle, ColoredControlChain> &All()
    {
        static std::map<platform::Handle, ColoredControlChain> chains;
        return chains;
    }

    static intptr_t Proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        auto found = All().find(window);
        if (found == All().end())
            return platform::ui::default_window_proc(window, message, wparam, lparam);
        // A copy: a wrapper may let go while the message is handled.
        ColoredControlChain const chain = found->second;
        intptr_t result = 0;
        bool answered = false;
        for (auto w = chain.wrappers.rbegin(); w != chain.wrappers.rend() && !answered; ++w)
            answered = (*w)->Answer(message, wparam, lparam, &result);
        if (!answered)
            result = platform::ui::call_window_proc(chain.own, window, message, wparam, lparam);
        if (message == platform::ui::kMsgDestroy) {
            auto gone = All().find(window);
            if (gone != All().end()) {
                for (ColoredStatic *w : gone->second.wrappers)
                    w->mWindow = platform::kNullHandle;
                All().erase(gone);
            }
        }
        return result;
    }
};

ColoredStatic::ColoredStatic() : mBackgroundColor(platform::ui::system_color(platform::ui::kColorButtonFace))
{
    RebuildBrush();
}

ColoredStatic::~ColoredStatic()
{
    Detach();
    if (mBrush != platform::kNullHandle)
        platform::gdi::delete_object(mBrush);
}

bool ColoredStatic::Attach(platform::Handle control)
{
    if (control == platform::kNullHandle || !platform::ui::is_window(control) || control == mWindow)
        return false;
    Detach();
    auto &chains = ColoredControlChain::All();
    auto found = chains.find(control);
    if (found == chains.end()) {
        ColoredControlChain chain;
        chain.own = platform::ui::set_window_proc(control, &ColoredControlChain::Proc);
        found = chains.emplace(control, std::move(chain)).first;
    }
    found->second.wrappers.push_back(this);
    mWindow = control;
    return true;
}

void ColoredStatic::Detach()
{
    if (mWindow == platform::kNullHandle)
        return;
    auto &chains = ColoredControlChain::All();
    auto found = chains.find(mWindow);
    if (found != chains.end()) {
        std::vector<ColoredStatic *> &wrappers = found->second.wrappers;
        wrappers.erase(std::remove(wrappers.begin(), wrappers.end(), this), wrappers.end());
        if (wrappers.empty()) {
            // The control gets its own procedure back unless someone took
            // it over after us.
            if (platform::ui::is_window(mWindow) &&
                platform::ui::get_window_proc(mWindow) == &ColoredControlChain::Proc)
                platform::ui::set_window_proc(mWindow, found->second.own);
            chains.erase(found);
        }
    }
    mWindow = platform::kNullHandle;
}

void ColoredStatic::SetWhite()
{
    mBackgroundColor = kWhite;
    RebuildBrush();
}

void ColoredStatic::RebuildBrush()
{
    platform::Handle const previous = mBrush;
    mBrush = platform::gdi::create_solid_brush(mBackgroundColor);
    if (previous != platform::kNullHandle && previous != mBrush)
        platform::gdi::delete_object(previous);
}

bool ColoredStatic::Answer(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    if (message == kReflectOffset + platform::ui::kMsgCtlColorStatic) {
        auto const dc = static_cast<platform::Handle>(wparam);
        platform::gdi::set_text_color(dc, mTextColor);
        platform::gdi::set_background_color(dc, mBackgroundColor);
        *result = static_cast<intptr_t>(mBrush);
        return true;
    }
    if (message == platform::ui::kMsgEraseBackground && PaintsBackground()) {
        platform::Handle dc = platform::gdi::get_dc(mWindow);
        if (dc == platform::kNullHandle)
            return false;
        platform::Rect client;
        platform::ui::get_client_rect(mWindow, client);
        platform::gdi::fill_rect(dc, client, mBrush);
        platform::gdi::release_dc(mWindow, dc);
        *result = 1;
        return true;
    }
    if (is_reflected(message)) {
        *result = platform::ui::default_window_proc(mWindow, message - kReflectOffset, wparam, lparam);
        return true;
    }
    return false;
}
