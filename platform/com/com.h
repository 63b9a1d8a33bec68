/*
 * com.h - our component-object stand-in: result codes, GUIDs, the base
 * interfaces (IUnknown, IDispatch, ISupportErrorInfo, the connection-point
 * pair, IClassFactory) and the reference-counted object template every
 * object of ours is made from.
 *
 * Objects live in one process: a class is found through the process-wide
 * class table (class_table.h) or a library's DllGetClassObject export
 * (self_registration.h); nothing crosses a process boundary. Interfaces are
 * abstract C++ classes whose first three operations are those of IUnknown.
 * An interface pointer handed out carries one reference that its receiver
 * gives back with Release.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace platform::com {

/* ------------------------------------------------------------------ */
/* Result codes                                                        */

using HRESULT = int32_t;

/* Every result code the stand-ins answer, one name per value. Failures
 * have the top bit set. */
#define PLATFORM_COM_RESULTS(X)                        \
    X(S_OK, 0x00000000u)                               \
    X(S_FALSE, 0x00000001u)                            \
    X(E_NOTIMPL, 0x80004001u)                          \
    X(E_NOINTERFACE, 0x80004002u)                      \
    X(E_POINTER, 0x80004003u)                          \
    X(E_FAIL, 0x80004005u)                             \
    X(E_UNEXPECTED, 0x8000FFFFu)                       \
    X(E_OUTOFMEMORY, 0x8007000Eu)                      \
    X(E_INVALIDARG, 0x80070057u)                       \
    X(DISP_E_MEMBERNOTFOUND, 0x80020003u)              \
    X(DISP_E_TYPEMISMATCH, 0x80020005u)                \
    X(DISP_E_UNKNOWNNAME, 0x80020006u)                 \
    X(DISP_E_BADPARAMCOUNT, 0x8002000Eu)               \
    X(CLASS_E_NOAGGREGATION, 0x80040110u)              \
    X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111u)          \
    X(REGDB_E_READREGDB, 0x80040150u)                  \
    X(REGDB_E_WRITEREGDB, 0x80040151u)                 \
    X(REGDB_E_CLASSNOTREG, 0x80040154u)                \
    X(CO_E_OBJNOTREG, 0x800401FBu)                     \
    X(CONNECT_E_NOCONNECTION, 0x80040200u)             \
    X(CONNECT_E_ADVISELIMIT, 0x80040201u)              \
    X(CONNECT_E_CANNOTCONNECT, 0x80040202u)            \
    X(TYPE_E_REGISTRYACCESS, 0x8002801Cu)              \
    X(DISP_E_EXCEPTION, 0x80020009u)

#define PLATFORM_COM_RESULT_CONSTANT(name, value) constexpr HRESULT name = static_cast<HRESULT>(value);
PLATFORM_COM_RESULTS(PLATFORM_COM_RESULT_CONSTANT)
#undef PLATFORM_COM_RESULT_CONSTANT

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

/* The name of hr ("E_FAIL"), or "0x%08X" for a code outside the table. */
std::string result_name(HRESULT hr);

/* ------------------------------------------------------------------ */
/* GUIDs                                                               */

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const Guid &a, const Guid &b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i])
                return false;
        return true;
    }
};

/* Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hexadecimal digits of
 * either case), with or without enclosing braces. False, leaving *out
 * unchanged, for anything else. */
bool parse_guid(std::string_view text, Guid *out);

/* The GUID as 36 upper-case characters without braces, as the replacement
 * maps of the registry scripts carry it; with braces when asked. */
std::string guid_text(const Guid &guid, bool braces = false);

/* A GUID from its text at compile time (the text must be well formed;
 * used for the constant identifiers below and the class ids of our
 * servers). */
constexpr Guid guid_of(const char (&t)[37])
{
    auto hex = [&](int at, int digits) {
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i) {
            char c = t[at + i];
            uint32_t d = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                : throw "bad GUID text";
            v = v * 16 + d;
        }
        return v;
    };
    Guid g;
    g.data1 = hex(0, 8);
    g.data2 = uint16_t(hex(9, 4));
    g.data3 = uint16_t(hex(14, 4));
    g.data4[0] = uint8_t(hex(19, 2));
    g.data4[1] = uint8_t(hex(21, 2));
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = uint8_t(hex(24 + 2 * i, 2));
    return g;
}

/* ------------------------------------------------------------------ */
/* Base interfaces                                                     */

struct Variant;

class IUnknown {
public:
    /* Answers in *out the object's interface iid with one reference added
     * (S_OK), or null and E_NOINTERFACE; E_POINTER when out is null. */
    virtual HRESULT QueryInterface(const Guid &iid, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    /* Gives back one reference; the object frees itself when the count
     * reaches 0. Answers the count left. */
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

/* Flags of IDispatch::Invoke: what the caller asks of the member. */
enum DispatchFlags : uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};

class IDispatch : public IUnknown {
public:
    /* Answers the dispatch id of each of the count names (compared without
     * regard to ASCII case); DISP_E_UNKNOWNNAME with -1 in the places of
     * unknown names. */
    virtual HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids) = 0;
    /* Calls member id with argc positional arguments (args[0] is the first
     * argument); a property get or a method with a result writes it to
     * *result (which may be null when the caller wants none).
     * DISP_E_MEMBERNOTFOUND for an unknown id or flag, DISP_E_BADPARAMCOUNT
     * for a wrong argument count, DISP_E_TYPEMISMATCH for an argument of
     * the wrong type. */
    virtual HRESULT Invoke(int32_t id, uint16_t flags, const Variant *args, uint32_t argc, Variant *result) = 0;
};

class ISupportErrorInfo : public IUnknown {
public:
    /* S_OK when the object's interface iid reports error information,
     * S_FALSE otherwise. */
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid &iid) = 0;
};

class IConnectionPoint : public IUnknown {
public:
    /* The outgoing interface the point calls. */
    virtual HRESULT GetConnectionInterface(Guid *iid) = 0;
    /* Connects sink (which must answer the outgoing interface or
     * IDispatch): S_OK with a nonzero cookie; CONNECT_E_CANNOTCONNECT when
     * the sink answers neither; CONNECT_E_ADVISELIMIT when the point is
     * full. The point keeps a reference to the sink until Unadvise. */
    virtual HRESULT Advise(IUnknown *sink, uint32_t *cookie) = 0;
    /* Disconnects the sink of cookie; CONNECT_E_NOCONNECTION when none. */
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
public:
    /* The connection point of outgoing interface iid (one reference
     * added), or null and CONNECT_E_NOCONNECTION. */
    virtual HRESULT FindConnectionPoint(const Guid &iid, IConnectionPoint **point) = 0;
};

class IClassFactory : public IUnknown {
public:
    /* Makes an object and answers its interface iid; CLASS_E_NOAGGREGATION
     * when outer is not null. */
    virtual HRESULT CreateInstance(IUnknown *outer, const Guid &iid, void **out) = 0;
    /* Takes (true) or gives back (false) a lock on the module. */
    virtual HRESULT LockServer(bool lock) = 0;
};

/* The identifiers of the base interfaces. */
constexpr Guid IID_IUnknown = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0001");
constexpr Guid IID_IDispatch = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0002");
constexpr Guid IID_ISupportErrorInfo = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0003");
constexpr Guid IID_IConnectionPoint = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0004");
constexpr Guid IID_IConnectionPointContainer = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0005");
constexpr Guid IID_IClassFactory = guid_of("6C1A0A60-3F0B-4C8E-9B1B-0A5D2E7F0006");

/* ------------------------------------------------------------------ */
/* Objects                                                             */

/* The objects alive in this binary (each library and the program count
 * their own): Object<T> counts itself in while it lives, and a server may
 * unload only when none is left (module.h). */
uint32_t live_objects();
void object_created();
void object_destroyed();

/* A reference-counted object of class T, which implements QueryInterface
 * and leaves AddRef and Release to this template. It starts with no
 * reference: the maker's first QueryInterface gives the first one, and the
 * last Release deletes it. */
template <class T> class Object final : public T {
public:
    template <class... Args> explicit Object(Args &&...args) : T(std::forward<Args>(args)...) { object_created(); }
    ~Object() override { object_destroyed(); }

    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    /* Makes an object and answers its interface iid; the object is freed
     * again when it lacks that interface. */
    template <class... Args> static HRESULT create(const Guid &iid, void **out, Args &&...args)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto *object = new (std::nothrow) Object(std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        object->AddRef();
        HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }

private:
    std::atomic<uint32_t> refs_{0};
};

/* An owning interface pointer: releases its reference when it goes. */
template <class I> class Ref {
public:
    Ref() = default;
    /* Takes over the reference p carries. */
    explicit Ref(I *p) : p_(p) {}
    Ref(const Ref &o) : p_(o.p_)
    {
        if (p_)
            p_->AddRef();
    }
    Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref &operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref()
    {
        if (p_)
            p_->Release();
    }
    I *get() const { return p_; }
    I *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    /* The slot to receive a new reference in (the old one is released). */
    void **out()
    {
        reset();
        return reinterpret_cast<void **>(&p_);
    }
    I **out_typed()
    {
        reset();
        return &p_;
    }
    void reset()
    {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }
    I *detach() { return std::exchange(p_, nullptr); }

private:
    I *p_ = nullptr;
};

/* Answers `self` as interface iid when iid is one of those listed
 * (IUnknown is answered through the first), adding a reference. For use
 * inside QueryInterface: `return answer_interface<IA, IB>(this, iid, out,
 * IID_IA, IID_IB);`. */
template <class First, class... Rest, class Self, class... Ids>
HRESULT answer_interface(Self *self, const Guid &iid, void **out, const Guid &first_id, const Ids &...rest_ids)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == first_id) {
        First *p = self;
        p->AddRef();
        *out = p;
        return S_OK;
    }
    if constexpr (sizeof...(Rest) > 0)
        return answer_interface<Rest...>(self, iid, out, rest_ids...);
    return E_NOINTERFACE;
}

} // namespace platform::com
