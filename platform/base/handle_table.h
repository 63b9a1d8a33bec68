/*
 * handle_table.h - small-integer handles for the objects of the platform
 * layers (windows, device contexts, pens, pixel formats ...).
 *
 * Handles are 32-bit values that travel in 32-bit option fields, so they are
 * never pointers. A handle packs a slot index (low 20 bits) and a generation
 * (next 11 bits, never all zero so that 0 is never a valid handle); the sign
 * bit stays clear. A handle whose slot was freed and reused answers nullptr,
 * never another object. The table is guarded by its own mutex; the objects
 * it holds are owned by the table until released.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using Handle = uint32_t;
constexpr Handle kNullHandle = 0;

template <typename T>
class HandleTable {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;
    static constexpr uint32_t kGenerationMask = 0x7FF;

    /* Stores obj and answers its handle; kNullHandle when the table is full. */
    Handle insert(std::shared_ptr<T> obj)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots)
                return kNullHandle;
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot &s = slots_[index];
        s.object = std::move(obj);
        return (s.generation << kIndexBits) | index;
    }

    /* Answers the object of h, or nullptr when h names no live object. */
    std::shared_ptr<T> get(Handle h) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot *s = find(h);
        return s ? s->object : nullptr;
    }

    /* Releases h; answers false when h names no live object. */
    bool remove(Handle h)
    {
        std::shared_ptr<T> dropped; // destroyed outside the lock
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Slot *s = const_cast<Slot *>(find(h));
            if (!s)
                return false;
            dropped = std::move(s->object);
            s->object.reset();
            s->generation = (s->generation + 1) & kGenerationMask;
            if (s->generation == 0)
                s->generation = 1;
            free_.push_back(h & (kMaxSlots - 1));
        }
        return true;
    }

    /* Number of live objects. */
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.size() - free_.size();
    }

    /* Calls fn(handle, object) for every live object, on a snapshot. */
    template <typename Fn>
    void for_each(Fn fn) const
    {
        std::vector<std::pair<Handle, std::shared_ptr<T>>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint32_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].object)
                    snapshot.emplace_back((slots_[i].generation << kIndexBits) | i, slots_[i].object);
        }
        for (auto &p : snapshot)
            fn(p.first, p.second);
    }

private:
    struct Slot {
        std::shared_ptr<T> object;
        uint32_t generation = 1;
    };

    const Slot *find(Handle h) const
    {
        if (h == kNullHandle || (h & 0x80000000u))
            return nullptr;
        uint32_t index = h & (kMaxSlots - 1);
        uint32_t gen = (h >> kIndexBits) & kGenerationMask;
        if (index >= slots_.size())
            return nullptr;
        const Slot &s = slots_[index];
        if (!s.object || s.generation != gen)
            return nullptr;
        return &s;
    }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace platform
