/*
 * diag.h - debugger output, the alert dialog and message boxes.
 *
 * The process has no debugger channel and, here, no window: debugger output
 * goes to stderr, and the alert dialog and message boxes write their caption
 * and text to stderr and are answered by a scripted default (the OK button,
 * check boxes left as they were offered). Tests replace the output sink and
 * the responders to capture what would be shown and to script the answers.
 * Sinks and responders are process-wide and guarded by one lock; a sink is
 * called outside that lock, so it may itself call these routines.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/* Writes text to the debugger output as it is (no line end is added). */
void debug_output(std::string_view text);

using DebugOutputSink = std::function<void(std::string_view)>;
/* Sends debugger output to sink instead of stderr; an empty sink restores
 * stderr. Answers the sink that was in force. */
DebugOutputSink set_debug_output_sink(DebugOutputSink sink);

/* One modal alert: a title, lines of text, and optionally two check boxes
 * ("suppress this message" and one for the whole severity). */
struct AlertRequest {
    std::string title;
    std::vector<std::string> lines;
    bool offer_check_boxes = false;
    std::string suppress_label;
    bool suppress_checked = false;
    std::string severity_label;
    bool severity_checked = false;
};

/* How the alert ended: `shown` is false when no dialog could be made (the
 * caller then falls back to a message box); the check box states are those
 * at the moment OK was pressed. */
struct AlertAnswer {
    bool shown = true;
    bool suppress_checked = false;
    bool severity_checked = false;
};

using AlertResponder = std::function<AlertAnswer(const AlertRequest &)>;

/* Shows the alert and waits for OK. The default responder writes the title
 * and the lines to stderr and answers OK with the check boxes as offered. */
AlertAnswer show_alert(const AlertRequest &request);
/* Replaces the alert responder; an empty one restores the default. Answers
 * the responder that was in force. */
AlertResponder set_alert_responder(AlertResponder responder);

enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No };

using MessageBoxResponder =
    std::function<MessageBoxAnswer(std::string_view text, std::string_view caption, MessageBoxButtons buttons)>;

/* Shows a message box and answers the button pressed. The default responder
 * asks nobody: it writes caption and text to stderr and answers what
 * consents to nothing (OK of a box with OK alone, No of Yes and No, else
 * Cancel). */
MessageBoxAnswer message_box(std::string_view text, std::string_view caption, MessageBoxButtons buttons);
/* Replaces the message box responder; an empty one restores the default. */
MessageBoxResponder set_message_box_responder(MessageBoxResponder responder);

} // namespace platform
