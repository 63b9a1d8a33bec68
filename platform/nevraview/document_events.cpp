/*
 * document_events.cpp - sending events about one document, and the
 * animation tick timers.
 *
 * A tick timer belongs to a hidden window of the GUI thread's window
 * layer, one per document that wants ticks, so that the timer messages
 * reach a procedure of ours through the thread's message loop.
 */
#include "platform/nevraview/document_events.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/ui/ui.h"

namespace nevraview {

void SendDocumentEvent(int32_t const *id, EDocument *document, void *source, void const *data)
{
    EApplication *application = EApplication::GetApplication();
    ViewerEventSource *events = application ? application->GetEventSource() : nullptr;
    if (!events)
        return;
    EAppEvent event(id, source, NevraDocumentPayload{document, data});
    events->Send(&event);
}

void SendDocumentFlag(int32_t const *id, EDocument *document, void *source, int32_t flag)
{
    // The number itself travels in the pointer field, so listeners must not dereference it. Going
    // through intptr_t first widens the flag to pointer size with its sign kept: -1 becomes a
    // pointer with every bit set.
    SendDocumentEvent(id, document, source, reinterpret_cast<void const *>(static_cast<intptr_t>(flag)));
}

int32_t DocumentFlag(NevraDocumentPayload const &payload)
{
    // Undoes the packing of SendDocumentFlag by keeping the low 32 bits, so -1 comes back as -1.
    // It means nothing for a payload whose data is a real pointer.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(payload.data));
}

namespace {

namespace ui = platform::ui;

constexpr char kTickClass[] = "NevraAnimationTicks";
constexpr uint32_t kTimerId = 1;

struct Ticker {
    // Compared by address only and never dereferenced.
    std::vector<void const *> requesters;
    // Null while no timer runs, which includes the time after a failed start.
    platform::Handle window = platform::kNullHandle;
};

std::map<EDocument *, Ticker> &tickers()
{
    static std::map<EDocument *, Ticker> all;
    return all;
}

intptr_t tick_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == ui::kMsgTimer) {
        // The message names only its window, so the document is found by searching for the ticker
        // that owns it.
        for (auto &[document, ticker] : tickers()) {
            if (ticker.window == window) {
                SendAnimationTick(document);
                // Leaving at once matters: a listener may release its ticks during the event and
                // so erase this very entry, after which the loop could not step on from it.
                break;
            }
        }
        return 0;
    }
    return ui::default_window_proc(window, message, wparam, lparam);
}

void start_timer(Ticker &ticker)
{
    ui::WindowClass cls;
    cls.name = kTickClass;
    cls.proc = tick_proc;
    ui::WindowClass existing;
    // The window class outlives the single ticker, so it is registered only when an earlier start
    // has not done so.
    if (ui::get_class_info(kTickClass, existing) != platform::Status::Ok)
        ui::register_class(cls);
    ui::CreateParams params;
    params.class_name = kTickClass;
    params.style = ui::kStylePopup;
    ticker.window = ui::create_window(params);
    // A timer result of 0 means failure. The window then goes too, so that a window handle that is
    // not null always stands for a running timer.
    if (ticker.window != platform::kNullHandle && ui::set_timer(ticker.window, kTimerId, kTickMs) == 0) {
        ui::destroy_window(ticker.window);
        ticker.window = platform::kNullHandle;
    }
}

void stop_timer(Ticker &ticker)
{
    if (ticker.window == platform::kNullHandle)
        return;
    ui::kill_timer(ticker.window, kTimerId);
    ui::destroy_window(ticker.window);
    ticker.window = platform::kNullHandle;
}

} // namespace

void RequestAnimationTicks(EDocument *document, void const *requester)
{
    if (!document || !requester)
        return;
    Ticker &ticker = tickers()[document];
    if (std::find(ticker.requesters.begin(), ticker.requesters.end(), requester) != ticker.requesters.end())
        return;
    ticker.requesters.push_back(requester);
    // A second requester shares the running timer. After a failed start the handle is still null,
    // so the next new requester tries again.
    if (ticker.window == platform::kNullHandle)
        start_timer(ticker);
}

void ReleaseAnimationTicks(EDocument *document, void const *requester)
{
    auto it = tickers().find(document);
    if (it == tickers().end())
        return;
    auto &requesters = it->second.requesters;
    requesters.erase(std::remove(requesters.begin(), requesters.end(), requester), requesters.end());
    if (requesters.empty()) {
        // The ticker has no destructor that closes its window, so the timer must stop before the
        // entry, and with it the handle, is erased. With requesters A and B, releasing A keeps the
        // timer; releasing B ends up here.
        stop_timer(it->second);
        tickers().erase(it);
    }
}

void ReleaseAllAnimationTicks(EDocument *document)
{
    auto it = tickers().find(document);
    if (it == tickers().end())
        return;
    stop_timer(it->second);
    tickers().erase(it);
}

bool AnimationTicksRunning(EDocument const *document)
{
    // The map's keys are pointers to non-const, hence the cast; find neither changes the document
    // nor adds an entry.
    auto it = tickers().find(const_cast<EDocument *>(document));
    return it != tickers().end() && it->second.window != platform::kNullHandle;
}

void SendAnimationTick(EDocument *document)
{
    SendDocumentEvent(&kEventAnimationTick, document, nullptr, nullptr);
}

} // namespace nevraview
