/*
 * diag.cpp - headless debugger output, alert dialog and message boxes
 * (see diag.h).
 */
#include "platform/diag/diag.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

// Debugger text, alerts and message boxes each have one replaceable callable in process-wide
// state. The public routine for each copies that callable under the lock, releases the lock, and
// then calls the copy, or the stderr default when the copy is empty. The setters move the new
// callable in under the same lock and hand back the old one, so a caller can reinstate it later.
// The defaults write their text and answer at once, without waiting for anyone.
std::mutex g_lock;
DebugOutputSink g_debug_sink;
AlertResponder g_alert_responder;
MessageBoxResponder g_message_box_responder;

void write_stderr(std::string_view text)
{
    // The length is passed along because a string_view need not end in a zero byte and may hold
    // one inside.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

AlertAnswer default_alert(const AlertRequest &request)
{
    std::string text = request.title;
    text += '\n';
    for (const std::string &line : request.lines) {
        text += line;
        text += '\n';
    }
    write_stderr(text);
    AlertAnswer answer;
    answer.shown = true;
    // A check box that was not offered comes back unchecked, even if the request had its flag set.
    answer.suppress_checked = request.offer_check_boxes && request.suppress_checked;
    answer.severity_checked = request.offer_check_boxes && request.severity_checked;
    return answer;
}

MessageBoxAnswer default_message_box(std::string_view text, std::string_view caption, MessageBoxButtons buttons)
{
    std::string out(caption);
    out += ": ";
    out += text;
    out += '\n';
    write_stderr(out);
    // Nobody is asked: the answer consents to nothing.
    switch (buttons) {
    case MessageBoxButtons::Ok: return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo: return MessageBoxAnswer::No;
    case MessageBoxButtons::OkCancel:
    case MessageBoxButtons::YesNoCancel: break;
    }
    return MessageBoxAnswer::Cancel;
}

} // namespace

void debug_output(std::string_view text)
{
    DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The call below runs without the lock, and another thread may replace the global
        // meanwhile, so a copy is needed. A sink that was just replaced can still receive a call
        // already under way.
        sink = g_debug_sink;
    }
    if (sink)
        sink(text);
    else
        write_stderr(text);
}

DebugOutputSink set_debug_output_sink(DebugOutputSink sink)
{
    std::lock_guard<std::mutex> lock(g_lock);
    DebugOutputSink old = std::move(g_debug_sink);
    g_debug_sink = std::move(sink);
    return old;
}

AlertAnswer show_alert(const AlertRequest &request)
{
    AlertResponder responder;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        responder = g_alert_responder;
    }
    return responder ? responder(request) : default_alert(request);
}

AlertResponder set_alert_responder(AlertResponder responder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    AlertResponder old = std::move(g_alert_responder);
    g_alert_responder = std::move(responder);
    return old;
}

MessageBoxAnswer message_box(std::string_view text, std::string_view caption, MessageBoxButtons buttons)
{
    MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        responder = g_message_box_responder;
    }
    return responder ? responder(text, caption, buttons) : default_message_box(text, caption, buttons);
}

MessageBoxResponder set_message_box_responder(MessageBoxResponder responder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    MessageBoxResponder old = std::move(g_message_box_responder);
    g_message_box_responder = std::move(responder);
    return old;
}

} // namespace platform
