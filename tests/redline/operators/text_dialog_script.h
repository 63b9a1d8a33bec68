/*
 * The user's side of the markup text dialog in scripted runs: answers
 * queued before the gesture that opens the dialog run inside the dialog's
 * own message loop, one per dialog. An answer records the text the dialog
 * opened with, may replace the edit box's text, and ends the dialog with
 * OK or Cancel. A message posted to a hidden window of this helper carries
 * each answer into the loop; the dialog is found as the top-level window
 * of the keyboard focus, which the dialog gives its edit box.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"

namespace text_dialog_script {

struct Answer {
    bool ok = true;
    /* Replaces the edit box's whole text before the button is pressed. */
    std::optional<std::string> text;
};

class Script {
public:
    Script()
    {
        using namespace platform::ui;
        static bool registered = false;
        if (!registered) {
            WindowClass cls;
            cls.name = "TextDialogScript";
            cls.proc = &Script::Proc;
            register_class(cls);
            registered = true;
        }
        CreateParams p;
        p.class_name = "TextDialogScript";
        p.style = 0;
        mWindow = create_window(p);
        Current() = this;
    }
    ~Script()
    {
        platform::ui::destroy_window(mWindow);
        Current() = nullptr;
    }

    /* Answers the next dialog that opens. */
    void Queue(Answer answer)
    {
        mAnswers.push_back(std::move(answer));
        platform::ui::post_message(mWindow, kRun, 0, 0);
    }

    /* The texts the dialogs opened with, in order. */
    std::deque<std::string> opened;
    int answered = 0;
    bool Exhausted() const { return mAnswers.empty(); }

private:
    static constexpr uint32_t kRun = platform::ui::kMsgUser + 7;
    static constexpr uint32_t kEditBox = 1001;

    static Script *&Current()
    {
        static Script *s = nullptr;
        return s;
    }

    static intptr_t Proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        using namespace platform::ui;
        Script *self = Current();
        if ((message != kRun && !(message == kMsgTimer && wparam == kTimer)) || !self || self->mAnswers.empty())
            return default_window_proc(window, message, wparam, lparam);
        platform::Handle const focus = get_focus();
        platform::Handle const dialog = focus != platform::kNullHandle ? get_top_level(focus) : platform::kNullHandle;
        if (dialog == platform::kNullHandle || get_dialog_item(dialog, kEditBox) == platform::kNullHandle) {
            // Messages pumped before the dialog opened: try again a little
            // later, a bounded number of times (a timer, so that a loop that
            // empties the queue ends).
            if (++self->mRetries < kMaxRetries) {
                set_timer(window, kTimer, 5);
            } else {
                kill_timer(window, kTimer);
                ADD_FAILURE() << "no text dialog opened for a queued answer";
            }
            return 0;
        }
        kill_timer(window, kTimer);
        self->mRetries = 0;
        Answer answer = self->mAnswers.front();
        self->mAnswers.pop_front();
        std::string shown;
        send_dialog_item_message(dialog, kEditBox, kEditGetText, 0, reinterpret_cast<intptr_t>(&shown));
        self->opened.push_back(shown);
        if (answer.text) {
            send_dialog_item_message(dialog, kEditBox, kEditSetSel, 0, -1);
            send_dialog_item_message(dialog, kEditBox, kEditReplaceSel, 0,
                                     reinterpret_cast<intptr_t>(answer.text->c_str()));
        }
        ++self->answered;
        send_dialog_item_message(dialog, answer.ok ? kIdOk : kIdCancel, kButtonClick, 0, 0);
        return 0;
    }

    static constexpr int kMaxRetries = 2000;
    static constexpr uint32_t kTimer = 7;
    platform::Handle mWindow = platform::kNullHandle;
    std::deque<Answer> mAnswers;
    int mRetries = 0;
};

} // namespace text_dialog_script
