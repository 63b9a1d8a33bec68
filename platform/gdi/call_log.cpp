/*
 * call_log.cpp - the test hooks of the GDI layer: a process-wide log of the
 * drawing and object calls (so that a test can see how a caller batches its
 * output and which kind of pen it makes), and the override of the object
 * limits a device reports.
 *
 * The log is off by default; the public operations ask call_recording()
 * (one relaxed atomic load) after their work and append only while it is
 * on. The log has its own mutex, so that it is never taken under another
 * lock's order than the layer mutex's.
 */
#include <atomic>
#include <mutex>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

namespace {

std::atomic<bool> g_recording{false};
std::mutex g_log_mutex;
std::vector<RecordedCall> g_log;
std::atomic<int32_t> g_limits[3] = {0, 0, 0}; // NumPens, NumBrushes, NumFonts

int limit_slot(Cap cap)
{
    switch (cap) {
    case Cap::NumPens: return 0;
    case Cap::NumBrushes: return 1;
    case Cap::NumFonts: return 2;
    default: return -1;
    }
}

} // namespace

namespace detail {

bool call_recording() { return g_recording.load(std::memory_order_relaxed); }

void log_call(RecordedCall call)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (g_recording.load(std::memory_order_relaxed))
        g_log.push_back(std::move(call));
}

void log_object_call(Call kind, Handle dc, Handle object, bool ok)
{
    RecordedCall call;
    call.call = kind;
    call.dc = dc;
    call.object = object;
    call.ok = ok;
    log_call(std::move(call));
}

int32_t object_limit_override(Cap cap)
{
    int slot = limit_slot(cap);
    return slot < 0 ? 0 : g_limits[slot].load(std::memory_order_relaxed);
}

} // namespace detail

void set_call_recording(bool on)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (on)
        g_log.clear();
    g_recording.store(on, std::memory_order_relaxed);
}

std::vector<RecordedCall> recorded_calls()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log;
}

uint32_t recorded_call_count(Handle dc, Call call)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    uint32_t n = 0;
    for (const RecordedCall &c : g_log)
        if (c.call == call && c.dc == dc)
            ++n;
    return n;
}

bool set_object_limit(Cap cap, int32_t value)
{
    int slot = limit_slot(cap);
    if (slot < 0)
        return false;
    g_limits[slot].store(value > 0 ? value : 0, std::memory_order_relaxed);
    return true;
}

} // namespace platform::gdi
