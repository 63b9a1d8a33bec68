// The component-object stand-in: result names, GUID text, BSTR and VARIANT
// values, counted objects with their dispatch tables and connection point,
// the class table, and the server module's shutdown monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/com/automation.h"
#include "platform/com/class_table.h"
#include "platform/com/connection_point.h"
#include "platform/com/module.h"
#include "platform/com/self_registration.h"

using namespace platform::com;

namespace {

// Drives the component-object layer from plain values up to a running server module. Counter and
// Source are small objects made through Object<T>::create, and their reference counts, together
// with a counter bumped in Counter's destructor, show who owns what at each step. The class-table
// tests wrap the same Counter in a factory, register it, create through the table and revoke it
// again. Live objects, locks and registered classes are shared by the whole process, so each test
// gives back what it took; the module test starts by requiring that nothing is held.
TEST(ComResults, NamesComeFromTheTableAndUnknownCodesPrintInHex)
{
    EXPECT_EQ(result_name(S_OK), "S_OK");
    EXPECT_EQ(result_name(static_cast<HRESULT>(0x80004005u)), "E_FAIL");
    EXPECT_EQ(result_name(static_cast<HRESULT>(0x80040111u)), "CLASS_E_CLASSNOTAVAILABLE");
    EXPECT_EQ(result_name(static_cast<HRESULT>(0x8007000Eu)), "E_OUTOFMEMORY");
    EXPECT_EQ(result_name(static_cast<HRESULT>(0x80001234u)), "0x80001234");
    EXPECT_TRUE(failed(E_NOINTERFACE));
    EXPECT_TRUE(succeeded(S_FALSE));
}

/* A file's name as a BSTR and back: every byte kept, those that are not
 * UTF-8 as one unit U+DC80 to U+DCFF each; UTF-8 as its UTF-16. The name
 * ends at its first NUL. */
TEST(ComBstr, AFileNameKeepsItsBytes)
{
    struct Case {
        std::string name;
        std::u16string units;
    };
    // A lone 0xE9 is not UTF-8 and becomes 0xDC00 + 0xE9 = 0xDCE9, while the pair C3 A9 decodes to
    // the single unit U+00E9. In the third row C3 has no continuation byte after it, so it is
    // escaped as well.
    Case const cases[] = {
        {"caf\xE9.png", u"caf\xDCE9.png"},
        {"caf\xC3\xA9.png", u"caf\u00E9.png"},
        {"\xC3.\xFF", u"\xDCC3.\xDCFF"},
        {"", u""},
    };
    for (Case const &c : cases) {
        Bstr b(bstr_from_name(c.name));
        EXPECT_EQ(bstr_view(b.get()), c.units);
        EXPECT_EQ(bstr_to_name(b.get()), c.name);
    }
    // The string is four units long with a NUL at index 2, so the name is only the two bytes
    // before it, although the BSTR itself carries on.
    const char16_t cut[] = {u'a', 0xDCE9, 0, u'b'};
    Bstr b(bstr_alloc(cut, 4));
    EXPECT_EQ(bstr_to_name(b.get()), "a\xE9");
    // The explicit length 4 puts the NUL inside the std::string; without it the constructor would
    // stop there and the cut would go untested.
    Bstr from(bstr_from_name(std::string("a\xE9\0b", 4)));
    EXPECT_EQ(bstr_view(from.get()), std::u16string_view(cut, 2));
    EXPECT_EQ(bstr_to_name(nullptr), "");
}

TEST(ComGuid, ParsesWithAndWithoutBracesAndPrintsUpperCase)
{
    Guid g;
    ASSERT_TRUE(parse_guid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", &g));
    EXPECT_EQ(g.data1, 0x0A1B2C3Du);
    EXPECT_EQ(g.data2, 0x4E5Fu);
    EXPECT_EQ(g.data3, 0x6071u);
    EXPECT_EQ(g.data4[0], 0x82u);
    EXPECT_EQ(g.data4[7], 0xF9u);
    EXPECT_EQ(guid_text(g), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(guid_text(g, true), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    Guid h;
    ASSERT_TRUE(parse_guid("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", &h));
    EXPECT_EQ(g, h);
    EXPECT_EQ(guid_of("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"), g);

    // In order: empty, one digit short, an opening brace without its partner, a digit that is not
    // hexadecimal, a wrong separator, and the wrong kind of bracket.
    const char *bad[] = {"",
                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
                         "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG",
                         "0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9",
                         "(0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9)"};
    for (const char *b : bad) {
        // Starts as a valid value so that a parser writing fields before it finds the error would
        // be caught: a refused text must leave the output alone.
        Guid untouched = g;
        EXPECT_FALSE(parse_guid(b, &untouched)) << b;
        EXPECT_EQ(untouched, g) << b;
    }
}

TEST(ComBstr, RoundTripsEmbeddedNulsAndSurrogatePairs)
{
    // "a\0b" then a BMP ideograph and a character outside the BMP (two
    // UTF-16 units): six units.
    const char16_t text[] = {u'a', 0, u'b', 0x6F22, 0xD83D, 0xDE00};
    Bstr b(bstr_alloc(text, 6));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b.length(), 6u);
    EXPECT_EQ(b.get()[6], 0) << "terminated after the last character";
    EXPECT_EQ(bstr_view(b.get()), std::u16string_view(text, 6));
    std::string utf8 = bstr_to_utf8(b.get());
    // Ten bytes: three for a, NUL and b, three for the ideograph and four for the surrogate pair,
    // which becomes one UTF-8 character. The length must be given because of the NUL.
    EXPECT_EQ(utf8, std::string("a\0b\xE6\xBC\xA2\xF0\x9F\x98\x80", 10));
    Bstr back(bstr_from_utf8(utf8));
    EXPECT_EQ(back.length(), 6u);
    EXPECT_EQ(bstr_view(back.get()), bstr_view(b.get()));

    EXPECT_EQ(bstr_length(nullptr), 0u) << "null is the empty string";
    EXPECT_TRUE(bstr_view(nullptr).empty());
    // Null text gives a null BSTR, whereas the empty text below gives an allocated string of
    // length 0; both read as empty.
    EXPECT_EQ(bstr_alloc(static_cast<const char16_t *>(nullptr)), nullptr);
    // The source holds just one character and its terminator, so the length has to be refused
    // before anything is copied.
    EXPECT_EQ(bstr_alloc(u"x", kMaxBstrLength + 1), nullptr);
    bstr_free(nullptr);
    Bstr empty(bstr_alloc(u""));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
}

/* A dispatch object with a counter; its table has a method, a property
 * pair and a method taking a string. */
class Counter : public IDispatch {
public:
    // The counter belongs to the test and must outlive the object, whose destructor writes to it.
    explicit Counter(std::atomic<int> *freed) : freed_(freed) {}
    ~Counter() override { ++*freed_; }
    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        return answer_interface<IDispatch>(this, iid, out, IID_IDispatch);
    }
    HRESULT GetIDsOfNames(const char16_t *const *names, uint32_t count, int32_t *ids) override
    {
        return dispatch_ids_of_names(kTable, names, count, ids);
    }
    HRESULT Invoke(int32_t id, uint16_t flags, const Variant *args, uint32_t argc, Variant *result) override
    {
        return dispatch_invoke(kTable, this, id, flags, args, argc, result);
    }

    int32_t value = 0;
    std::string last;

private:
    // Reads args[0] without looking at a count, relying on the argument count in kTable having
    // been checked first. The sum is both kept and returned, so a later read of Value sees it.
    static HRESULT add(Counter *self, const Variant *args, Variant *result)
    {
        if (args[0].vt != VT_I4)
            return DISP_E_TYPEMISMATCH;
        self->value += args[0].lVal;
        *result = variant_i4(self->value);
        return S_OK;
    }
    static HRESULT get(Counter *self, const Variant *, Variant *result)
    {
        *result = variant_i4(self->value);
        return S_OK;
    }
    // Leaves the result alone, which is why a put may be invoked with a null result pointer.
    static HRESULT put(Counter *self, const Variant *args, Variant *)
    {
        if (args[0].vt != VT_I4)
            return DISP_E_TYPEMISMATCH;
        self->value = args[0].lVal;
        return S_OK;
    }
    // Keeps a UTF-8 copy in last, so nothing here refers to the caller's BSTR after the call.
    static HRESULT name(Counter *self, const Variant *args, Variant *result)
    {
        if (args[0].vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        self->last = bstr_to_utf8(args[0].bstrVal);
        *result = variant_bool(!self->last.empty());
        return S_OK;
    }
    // Each row gives name, id, call kind, argument count and function. Value has two rows with one
    // id, and the flags passed to Invoke pick between get and put. The count is checked before the
    // function runs: Add with no argument ends in DISP_E_BADPARAMCOUNT and never reaches args[0].
    static constexpr DispatchMember<Counter> kTable[] = {
        {u"Add", 1, DISPATCH_METHOD, 1, add},
        {u"Value", 2, DISPATCH_PROPERTYGET, 0, get},
        {u"Value", 2, DISPATCH_PROPERTYPUT, 1, put},
        {u"Name", 3, DISPATCH_METHOD, 1, name},
    };
    std::atomic<int> *freed_;
};

TEST(ComObjects, DispatchTableAnswersNamesAndCallsMembers)
{
    std::atomic<int> freed{0};
    // The live count covers the whole process, so the test compares against this starting point
    // and not against 0.
    uint32_t live_before = live_objects();
    {
        Ref<IDispatch> d;
        ASSERT_EQ(Object<Counter>::create(IID_IDispatch, d.out(), &freed), S_OK);
        EXPECT_EQ(live_objects(), live_before + 1);

        // Names match without regard to case. One unknown name fails the whole call, but the ids
        // that were found are still filled in and the missing one is set to -1.
        const char16_t *names[] = {u"value", u"ADD", u"Missing"};
        int32_t ids[3];
        EXPECT_EQ(d->GetIDsOfNames(names, 3, ids), DISP_E_UNKNOWNNAME);
        EXPECT_EQ(ids[0], 2);
        EXPECT_EQ(ids[1], 1);
        EXPECT_EQ(ids[2], -1);

        // Value is set to 5 and Add brings it to 10; the property read that follows must see the
        // same 10.
        Variant five = variant_i4(5);
        VariantHolder r;
        EXPECT_EQ(d->Invoke(2, DISPATCH_PROPERTYPUT, &five, 1, nullptr), S_OK);
        EXPECT_EQ(d->Invoke(1, DISPATCH_METHOD, &five, 1, &r.v), S_OK);
        EXPECT_EQ(r.v.vt, VT_I4);
        EXPECT_EQ(r.v.lVal, 10);
        EXPECT_EQ(d->Invoke(2, DISPATCH_PROPERTYGET, nullptr, 0, &r.v), S_OK);
        EXPECT_EQ(r.v.lVal, 10);

        // The holder owns the string through the call; the method only reads it.
        VariantHolder text(variant_bstr(bstr_from_utf8("Ab")));
        EXPECT_EQ(d->Invoke(3, DISPATCH_METHOD, &text.v, 1, &r.v), S_OK);
        EXPECT_EQ(r.v.vt, VT_BOOL);
        EXPECT_EQ(r.v.boolVal, VARIANT_TRUE);
        EXPECT_EQ(r.v.boolVal, -1);

        struct Case {
            int32_t id;
            uint16_t flags;
            uint32_t argc;
            HRESULT expected;
        } cases[] = {
            {9, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND},
            {1, DISPATCH_PROPERTYGET, 1, DISP_E_MEMBERNOTFOUND},
            {1, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
            {3, DISPATCH_METHOD, 1, DISP_E_TYPEMISMATCH},
        };
        // All cases pass the integer five. The second asks for Add by its valid id but as a
        // property, which counts as not found; the fourth has the right count but gives an integer
        // where Name wants a string.
        for (const Case &c : cases)
            EXPECT_EQ(d->Invoke(c.id, c.flags, &five, c.argc, nullptr), c.expected) << c.id;

        // Starts non-null to show that a refused interface clears the output pointer.
        void *none = &freed;
        EXPECT_EQ(d->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        Ref<IUnknown> unknown;
        EXPECT_EQ(d->QueryInterface(IID_IUnknown, unknown.out()), S_OK);
        // d and unknown hold one reference each, so a third makes 3 and giving it back leaves 2.
        EXPECT_EQ(unknown->AddRef(), 3u);
        EXPECT_EQ(unknown->Release(), 2u);
    }
    EXPECT_EQ(freed.load(), 1) << "the last release frees the object";
    EXPECT_EQ(live_objects(), live_before);
}

TEST(ComVariant, CopyOwnsItsStringAndReference)
{
    std::atomic<int> freed{0};
    Ref<IDispatch> d;
    ASSERT_EQ(Object<Counter>::create(IID_IDispatch, d.out(), &freed), S_OK);
    {
        VariantHolder a(variant_bstr(bstr_from_utf8("text")));
        VariantHolder b;
        ASSERT_EQ(variant_copy(&b.v, a.v), S_OK);
        // Different pointers mean a deep copy: each holder frees its own string.
        EXPECT_NE(b.v.bstrVal, a.v.bstrVal);
        EXPECT_EQ(bstr_to_utf8(b.v.bstrVal), "text");
        // The holder takes over one reference and releases it at the end of the scope, so that
        // reference is added here first; otherwise d's own would be given away.
        d->AddRef();
        VariantHolder c(variant_dispatch(d.get()));
        ASSERT_EQ(variant_copy(&b.v, c.v), S_OK) << "the string copy is freed first";
        EXPECT_EQ(b.v.vt, VT_DISPATCH);
        // The references are d, c, the copy in b and this one. The extra one is released at once
        // to keep the count even.
        EXPECT_EQ(d->AddRef(), 4u);
        d->Release();
        // A type the copy does not know empties the destination, so b gives up its reference to
        // the object although the copy fails.
        Variant odd;
        odd.vt = 77;
        EXPECT_EQ(variant_copy(&b.v, odd), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(b.v.vt, VT_EMPTY);
    }
    // Only d is left after the scope; with this reference the count is 2. A higher number would
    // mean that a copy leaked its reference.
    EXPECT_EQ(d->AddRef(), 2u);
    d->Release();
    d.reset();
    EXPECT_EQ(freed.load(), 1);
}

/* A container with one connection point for an outgoing interface. */
constexpr Guid kEventsId = guid_of("11111111-2222-3333-4444-555555555555");

// An object with its connection point as a member, so the two share one lifetime and one
// allocation. A client holding just the point therefore has to keep the whole container alive.
class Source : public IConnectionPointContainer {
public:
    Source() : point_(this, kEventsId) {}
    HRESULT QueryInterface(const Guid &iid, void **out) override
    {
        return answer_interface<IConnectionPointContainer>(this, iid, out, IID_IConnectionPointContainer);
    }
    HRESULT FindConnectionPoint(const Guid &iid, IConnectionPoint **point) override
    {
        // The output is checked and then cleared before the id is compared, so a caller asking for
        // an unknown interface gets null and not a stale pointer.
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (!(iid == kEventsId))
            return CONNECT_E_NOCONNECTION;
        // The caller receives a reference of its own and must release it.
        point_.AddRef();
        *point = &point_;
        return S_OK;
    }
    ConnectionPoint point_;
};

TEST(ComObjects, ConnectionPointKeepsItsContainerAndSinksAlive)
{
    std::atomic<int> freed{0};
    Ref<IDispatch> sink;
    ASSERT_EQ(Object<Counter>::create(IID_IDispatch, sink.out(), &freed), S_OK);
    Ref<IConnectionPoint> point;
    uint32_t cookie = 0;
    {
        // The container's own reference ends with this scope; from then on point alone holds it.
        Ref<IConnectionPointContainer> source;
        ASSERT_EQ(Object<Source>::create(IID_IConnectionPointContainer, source.out()), S_OK);
        Ref<IConnectionPoint> none;
        EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, none.out_typed()), CONNECT_E_NOCONNECTION);
        ASSERT_EQ(source->FindConnectionPoint(kEventsId, point.out_typed()), S_OK);
        Guid iid;
        EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, kEventsId);
    }
    // The container lives on through its point.
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    Ref<IConnectionPoint> other;
    ASSERT_EQ(point->QueryInterface(IID_IConnectionPoint, other.out()), S_OK);
    // Starts at 9 so that the 0 below can only come from the refused call. The object offered is
    // the connection point itself, which is no event sink.
    uint32_t refused = 9;
    EXPECT_EQ(point->Advise(other.get(), &refused), CONNECT_E_CANNOTCONNECT) << "a sink must answer the events";
    EXPECT_EQ(refused, 0u);
    other.reset();
    // Must come before the second Advise, which might hand out just this number and make it a
    // valid cookie.
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    uint32_t second = 0;
    ASSERT_EQ(point->Advise(sink.get(), &second), S_OK);
    EXPECT_NE(second, cookie);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    // The second connection is given back when the container goes.
    uint32_t live = live_objects();
    // Drops the last reference to the container. The count falls by one because container and
    // point are one object, and the sink stays alive through the test's own reference.
    point.reset();
    EXPECT_EQ(live_objects(), live - 1);
    // One reference is the test's and one is this call's, so the connection still open gave its
    // own back.
    EXPECT_EQ(sink->AddRef(), 2u);
    sink->Release();
}

HRESULT make_counter_object(const Guid &iid, void **out);
// A factory function receives only an interface id and an output, so the counter has to be a
// global. It is not reset between tests and adds up over the program's run.
std::atomic<int> g_counter_freed{0};
HRESULT make_counter_object(const Guid &iid, void **out)
{
    return Object<Counter>::create(iid, out, &g_counter_freed);
}

constexpr Guid kCounterClass = guid_of("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

TEST(ComClassTable, SuspendedClassesWaitForResumeAndRevokedOnesAreGone)
{
    Ref<IClassFactory> factory;
    ASSERT_EQ(make_class_factory(make_counter_object, factory.out_typed()), S_OK);
    uint32_t cookie = 0;
    // A suspended class is in the table but hidden from clients until resume_class_objects is
    // called.
    ASSERT_EQ(register_class_object(kCounterClass, factory.get(), CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
              S_OK);
    Ref<IDispatch> d;
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.out()),
              REGDB_E_CLASSNOTREG)
        << "suspended";
    ASSERT_EQ(resume_class_objects(), S_OK);
    ASSERT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.out()), S_OK);
    // Creates a second object into the same d. The final count of 2 shows that the first one was
    // released too.
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.out()), S_OK)
        << "multiple use";
    Ref<IUnknown> outer(nullptr);
    // A non-null outer object asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(d.get(), IID_IDispatch, outer.out()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, outer.out()),
              REGDB_E_CLASSNOTREG)
        << "registered for the local server only, and the store names no library";
    EXPECT_EQ(revoke_class_object(cookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(revoke_class_object(cookie), E_INVALIDARG);
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, outer.out()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(class_table_size(), 0u);
    uint32_t unused;
    // A class needs at least one context and a factory; both refusals leave the table empty.
    EXPECT_EQ(register_class_object(kCounterClass, factory.get(), 0, 0, &unused), E_INVALIDARG);
    EXPECT_EQ(register_class_object(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, 0, &unused), E_POINTER);
    // The object and the factory must go before the count is read.
    d.reset();
    factory.reset();
    EXPECT_EQ(g_counter_freed.load(), 2);
}

TEST(ComClassTable, SingleUseClassAnswersOneClient)
{
    Ref<IClassFactory> factory;
    ASSERT_EQ(make_class_factory(make_counter_object, factory.out_typed()), S_OK);
    uint32_t cookie = 0;
    // The first creation uses the registration up for clients, yet the cookie stays valid and
    // still has to be revoked.
    ASSERT_EQ(register_class_object(kCounterClass, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie),
              S_OK);
    Ref<IDispatch> d;
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.out()), S_OK);
    Ref<IDispatch> e;
    EXPECT_EQ(create_instance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, e.out()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(revoke_class_object(cookie), S_OK);
}

TEST(ComModule, LockServerAndObjectsHoldTheBinary)
{
    // Holds only if the tests before this one released every object and lock.
    ASSERT_EQ(can_unload_now(), S_OK);
    Ref<IClassFactory> factory;
    ASSERT_EQ(make_class_factory(make_counter_object, factory.out_typed()), S_OK);
    EXPECT_EQ(can_unload_now(), S_FALSE) << "the factory is an object";
    // The lock is counted in the module and not in the factory, so it survives the factory's
    // release. With the factory gone it has to be undone through this_module().
    factory->LockServer(true);
    factory.reset();
    EXPECT_EQ(can_unload_now(), S_FALSE) << "locked";
    EXPECT_EQ(this_module().lock_count(), 1);
    this_module().unlock();
    EXPECT_EQ(can_unload_now(), S_OK);
}

// The monitor ends a module whose count fell to 0 and stayed there for the
// idle time-out, after the pause, and hides the class objects first.
TEST(ServerModule, ShutsDownAfterTheIdleTimeOutAndPause)
{
    // An idle time-out of 60 ms and a pause of 30 ms, hence the lower bound of 90 ms below.
    ServerModule module(60, 30);
    // Atomic because the monitor runs the callback while this thread is polling.
    std::atomic<int> shutdowns{0};
    ASSERT_TRUE(module.start_monitor([&] { ++shutdowns; }));
    // One module takes one monitor at a time.
    EXPECT_FALSE(module.start_monitor([] {}));
    module.lock();
    // Well over the 90 ms that would end an idle module.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(shutdowns.load(), 0) << "a held lock keeps the server";
    auto start = std::chrono::steady_clock::now();
    module.unlock();
    // The 10-second limit turns a monitor that never fires into a failed check instead of a hang.
    while (shutdowns.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(shutdowns.load(), 1);
    EXPECT_GE(waited, std::chrono::milliseconds(90)) << "time-out plus pause";
    EXPECT_TRUE(module.shut_down());
    module.end();
    // Ending a module twice is allowed.
    module.end();
}

// A lock taken and given back during the time-out starts it over; ending
// the module stops a waiting monitor at once and runs no shutdown.
TEST(ServerModule, ActivityRestartsTheTimeOutAndEndStopsTheMonitor)
{
    ServerModule module(300, 10);
    std::atomic<int> shutdowns{0};
    ASSERT_TRUE(module.start_monitor([&] { ++shutdowns; }));
    module.lock();
    module.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Comes about 150 ms into the 300 ms time-out. After the next sleep some 400 ms have passed
    // since the first unlock, so a time-out that had not been called off would have fired by then.
    module.lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(shutdowns.load(), 0) << "the lock came inside the time-out";
    module.unlock();
    auto start = std::chrono::steady_clock::now();
    module.end();
    // The bound lies below the 300 ms time-out, so end() must have interrupted the wait and not
    // sat it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(shutdowns.load(), 0);
    EXPECT_TRUE(module.start_monitor([] {})) << "started again after its end";
    module.end();
    EXPECT_EQ(ServerModule::kIdleTimeoutMs, 5000u);
    EXPECT_EQ(ServerModule::kPauseMs, 1000u);
}

} // namespace
