// Fuzz target: the markup automation control driven through
// IDispatch::Invoke with arbitrary dispatch ids, flags, argument counts and
// argument types and values, against a frame window that answers as the
// viewer's frame does (ready or not, with or without the add-in object) and
// panes that answer the control's private messages.
//
// Input: one byte of frame behaviour (bit 0 ready, bit 1 the add-in object
// is found, bit 2 the control has a frame window, bit 3 the frame renumbers
// commands), then calls, each: dispatch id (one byte, signed, or with 0x7F
// four bytes), flags (one byte), argument count (one byte, at most 8) and
// the arguments, each a type byte and its value (I4 and R4 four bytes, BOOL
// two, BSTR a length byte and that many UTF-16 units).
//
// Every call answers one of the control's result codes; a call that answers
// a dispatch error has sent and posted nothing. The saves the control posts
// are run (their names freed) after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/automation.h"
#include "platform/nevraview/frame_messages.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/markup_control.h"

using namespace platform::com;

namespace {

struct Frame {
    platform::Handle window = platform::kNullHandle;
    platform::Handle review_pane = platform::kNullHandle;
    platform::Handle stamp_pane = platform::kNullHandle;
    bool ready = false;
    bool addin_found = false;
    bool renumber = false;
    uint32_t sent = 0; // command and pane messages received
} g_frame;

/* The add-in object the frame answers: only its address is used. */
int g_addin_object;
int g_module;

intptr_t frame_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case nevraview::kMsgAddInCommandNumber: {
        auto *query = reinterpret_cast<nevraview::AddInCommandQuery *>(lparam);
        if (g_frame.renumber)
            query->command += 0x1000;
        return 1;
    }
    case nevraview::kMsgAddInReady:
        *reinterpret_cast<int32_t *>(lparam) = g_frame.ready ? 1 : 0;
        return 1;
    case nevraview::kMsgFindAddIn:
        reinterpret_cast<nevraview::AddInQuery *>(lparam)->addin =
            g_frame.addin_found ? reinterpret_cast<ViewerAddIn *>(&g_addin_object) : nullptr;
        return 1;
    case platform::ui::kMsgCommand: {
        ++g_frame.sent;
        uint32_t number = platform::ui::command_id(wparam);
        if (g_frame.renumber)
            number -= 0x1000;
        // What the add-in does with the parameters of these commands.
        if (number == 33132 && lparam) {
            auto *query = reinterpret_cast<int32_t *>(lparam);
            if (query[0] == 0 || query[0] == 10)
                query[1] = -1;
        } else if (number == 33133 && lparam) {
            *reinterpret_cast<uint8_t *>(lparam) = 1;
        } else if (number == 33123) {
            delete reinterpret_cast<EString *>(lparam);
        }
        return 0;
    }
    default:
        return platform::ui::default_window_proc(window, message, wparam, lparam);
    }
}

intptr_t pane_proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case kMsgReviewCommentCount:
    case kMsgReviewCommentID:
        ++g_frame.sent;
        *reinterpret_cast<int32_t *>(lparam) = static_cast<int32_t>(static_cast<uint32_t>(wparam) + 1u);
        return 1;
    case kMsgReviewCommentName:
        ++g_frame.sent;
        *reinterpret_cast<Bstr *>(lparam)->out() = bstr_from_utf8("Comment");
        return 1;
    case kMsgReviewShowComment:
        ++g_frame.sent;
        return 1;
    case kMsgStampAdd: {
        ++g_frame.sent;
        auto const *request = reinterpret_cast<StampRequest const *>(lparam);
        // The pane reads the whole request.
        if (request->path.IsEmpty() || request->path.GetLength() < 0)
            std::abort();
        return 1;
    }
    default:
        return platform::ui::default_window_proc(window, message, wparam, lparam);
    }
}

platform::Handle make_window(char const *class_name, platform::ui::WindowProc proc)
{
    platform::ui::WindowClass cls;
    cls.name = class_name;
    cls.proc = proc;
    platform::ui::register_class(cls);
    platform::ui::CreateParams params;
    params.class_name = class_name;
    params.width = 100;
    params.height = 100;
    return platform::ui::create_window(params);
}

void set_up()
{
    platform::ui::select_backend(platform::ui::Backend::Headless);
    g_frame.window = make_window("MarkupControlFuzzFrame", frame_proc);
    g_frame.review_pane = make_window("MarkupControlFuzzPane", pane_proc);
    g_frame.stamp_pane = platform::ui::create_window([] {
        platform::ui::CreateParams params;
        params.class_name = "MarkupControlFuzzPane";
        params.width = 100;
        params.height = 100;
        return params;
    }());
    if (!g_frame.window || !g_frame.review_pane || !g_frame.stamp_pane)
        std::abort();
}

/* A cursor over the input. */
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word(size_t n)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return v;
    }
};

Variant read_argument(Reader &in)
{
    switch (in.byte() % 7) {
    case 0:
        return Variant();
    case 1:
        return variant_i4(static_cast<int32_t>(in.word(4)));
    case 2: {
        uint32_t bits = in.word(4);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return variant_r4(f);
    }
    case 3:
        return variant_bool(in.byte() & 1);
    case 4: {
        // Any 16-bit value, VARIANT_TRUE and VARIANT_FALSE among them.
        Variant v;
        v.vt = VT_BOOL;
        v.boolVal = static_cast<VARIANT_BOOL>(in.word(2));
        return v;
    }
    case 5: {
        uint8_t length = in.byte();
        std::vector<char16_t> text(length);
        for (char16_t &c : text)
            c = static_cast<char16_t>(in.word(2));
        return variant_bstr(bstr_alloc(text.data(), length));
    }
    default: {
        // A null string or a null object.
        Variant v;
        v.vt = (in.byte() & 1) ? VT_BSTR : VT_DISPATCH;
        v.bstrVal = nullptr;
        if (v.vt == VT_DISPATCH)
            v.pdispVal = nullptr;
        return v;
    }
    }
}

bool allowed(HRESULT hr)
{
    return hr == S_OK || hr == S_FALSE || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT ||
           hr == DISP_E_TYPEMISMATCH || hr == E_OUTOFMEMORY;
}

bool dispatch_error(HRESULT hr)
{
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH;
}

size_t posted_count()
{
    size_t n = 0;
    platform::ui::Message msg;
    std::vector<platform::ui::Message> kept;
    while (platform::ui::peek_message(msg, g_frame.window, 0, 0, platform::ui::kPeekRemove))
        kept.push_back(msg);
    for (platform::ui::Message const &m : kept) {
        platform::ui::post_message(m.window, m.message, m.wparam, m.lparam);
        ++n;
    }
    return n;
}

/* Runs the posted saves, which frees the names they carry. */
void run_posted()
{
    platform::ui::Message msg;
    while (platform::ui::peek_message(msg, g_frame.window, 0, 0, platform::ui::kPeekRemove))
        platform::ui::dispatch_message(msg);
}

} // namespace

/* The panes of the add-in object the frame answers. */
platform::Handle MarkupReviewPaneWindow(ViewerAddIn *addin)
{
    return addin == reinterpret_cast<ViewerAddIn *>(&g_addin_object) ? g_frame.review_pane : platform::kNullHandle;
}

platform::Handle MarkupStampPaneWindow(ViewerAddIn *addin)
{
    return addin == reinterpret_cast<ViewerAddIn *>(&g_addin_object) ? g_frame.stamp_pane : platform::kNullHandle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = (set_up(), true);
    (void)started;
    Reader in{data, size};
    uint8_t const behaviour = in.byte();
    g_frame.ready = behaviour & 1;
    g_frame.addin_found = behaviour & 2;
    g_frame.renumber = behaviour & 8;

    Ref<INevraMarkupControl> control;
    if (failed(Object<NevraMarkupControl>::create(IID_INevraMarkupControl, control.out(), &g_module)))
        std::abort();
    if (behaviour & 4) {
        Ref<INevraAddinControl> host;
        if (control->QueryInterface(IID_INevraAddinControl, host.out()) != S_OK)
            std::abort();
        host->SetMainFrame(static_cast<int32_t>(g_frame.window));
    }

    for (int calls = 0; calls < 64 && in.more(); ++calls) {
        int32_t id = static_cast<int8_t>(in.byte());
        if (id == 0x7F)
            id = static_cast<int32_t>(in.word(4));
        uint16_t const flags = in.byte();
        uint32_t const argc = in.byte() % 9;
        std::vector<Variant> args;
        for (uint32_t i = 0; i < argc; ++i)
            args.push_back(read_argument(in));
        uint32_t const sent_before = g_frame.sent;
        size_t const posted_before = posted_count();
        Variant result;
        HRESULT hr = control->Invoke(id, flags, args.data(), argc, &result);
        if (!allowed(hr))
            std::abort();
        if (dispatch_error(hr) && (g_frame.sent != sent_before || posted_count() != posted_before ||
                                   result.vt != VT_EMPTY))
            std::abort();
        variant_clear(&result);
        for (Variant &v : args)
            variant_clear(&v);
    }
    run_posted();
    return 0;
}
