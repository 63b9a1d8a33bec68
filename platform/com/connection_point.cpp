/*
 * connection_point.cpp - the one connection point of connection_point.h.
 */
#include "platform/com/connection_point.h"

namespace platform::com {

// Gives back the one reference Advise kept for each sink still in the table. It takes no lock, so
// no other thread may be using the point by now.
ConnectionPoint::~ConnectionPoint()
{
    for (Connection &c : connections_)
        c.sink->Release();
}

HRESULT ConnectionPoint::QueryInterface(const Guid &iid, void **out)
{
    return answer_interface<IConnectionPoint>(this, iid, out, IID_IConnectionPoint);
}

HRESULT ConnectionPoint::GetConnectionInterface(Guid *iid)
{
    if (!iid)
        return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown *sink, uint32_t *cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    // The sink is kept as the interface the point calls.
    void *as_events = nullptr;
    if (failed(sink->QueryInterface(iid_, &as_events)) &&
        failed(sink->QueryInterface(IID_IDispatch, &as_events)))
        return CONNECT_E_CANNOTCONNECT;
    // The successful query added this reference, so each path from here must either store it or
    // release it.
    auto *held = static_cast<IUnknown *>(as_events);
    std::lock_guard<std::mutex> guard(mutex_);
    if (connections_.size() >= kMaxSinks) {
        held->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1, so 0 never names a connection.
    uint32_t id = next_cookie_++;
    if (next_cookie_ == 0)
        next_cookie_ = 1;
    connections_.push_back({id, held});
    *cookie = id;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie)
{
    // The table's reference moves to this local and is released after the lock is gone, because
    // Release may run sink code that calls back into the point.
    IUnknown *sink = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (it->cookie == cookie) {
                sink = it->sink;
                connections_.erase(it);
                break;
            }
    }
    if (!sink)
        return CONNECT_E_NOCONNECTION;
    sink->Release();
    return S_OK;
}

std::vector<Ref<IUnknown>> ConnectionPoint::sinks() const
{
    std::vector<Ref<IUnknown>> out;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Connection &c : connections_) {
        // Adding the reference under the lock keeps a concurrent Unadvise from dropping the last
        // one first.
        c.sink->AddRef();
        out.emplace_back(c.sink);
    }
    return out;
}

} // namespace platform::com
