/*
 * connection_point.h - the one connection point of an object that fires
 * one outgoing interface, as a part of that object.
 *
 * The point lives inside its container object and counts its references on
 * the container, so handing the point out keeps the container alive. It
 * holds one reference to each connected sink until Unadvise or until the
 * container goes. Sinks are kept in a small table; cookies are nonzero and
 * never reused by one point.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/com.h"

namespace platform::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    static constexpr size_t kMaxSinks = 64;

    /* outer: the container whose references the point counts on; iid: the
     * outgoing interface. */
    ConnectionPoint(IUnknown *outer, const Guid &iid) : outer_(outer), iid_(iid) {}
    /* Releases every sink still connected. */
    ~ConnectionPoint() override;

    HRESULT QueryInterface(const Guid &iid, void **out) override;
    uint32_t AddRef() override { return outer_->AddRef(); }
    uint32_t Release() override { return outer_->Release(); }
    HRESULT GetConnectionInterface(Guid *iid) override;
    HRESULT Advise(IUnknown *sink, uint32_t *cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;

    const Guid &interface_id() const { return iid_; }
    /* The connected sinks (each with one reference added), in connection
     * order, for firing an event. */
    std::vector<Ref<IUnknown>> sinks() const;

private:
    struct Connection {
        uint32_t cookie;
        IUnknown *sink;
    };
    IUnknown *outer_;
    Guid iid_;
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    uint32_t next_cookie_ = 1;
};

} // namespace platform::com
