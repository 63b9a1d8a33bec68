// Fuzz target: option texts, as they reach a segment's user options from
// files, through the user-option wrappers. The first byte picks the store
// and the operation, the rest is the text:
//   0  EDbUserOptions::Set(text): a text whose name part is a plain name
//      (letters, digits, underscores) reads back its value exactly, and the
//      other options stay as they were;
//   1  EDbAtUserOptions::SetOption("f", text): reads back exactly;
//   2  EDbAtUnicodeOptions::SetOption("f", text as UTF-8): reads back
//      exactly, in UTF-16;
//   3  the text stored raw in the narrow store (TC_Set_User_Options), then
//      the wrappers asked about the names it holds and a few others;
//   4  the same in the unicode store (TC_Set_Unicode_Options).
// In every case the wrappers are then asked about the names the text holds
// and a few others: nothing may crash, and their answers must agree (see
// check_name). Each run starts from a fresh segment with the options "keep"
// and "other".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/NevraTolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "tolvar.h"

extern "C" ViewerAddIn *NevraInitAddIn(ViewerApplication *app);

namespace {

/* The add-in object of the session, kept for the whole run. */
ViewerAddIn *g_addin = nullptr;

/* The fuzzing thread's viewer context and manager; the core's reports are
 * dropped (a damaged option text is reported, which is not a failure). */
void start_session()
{
    // Kept for the whole run: the library keeps the application it was
    // given.
    static ViewerApplication *const app = new ViewerApplication;
    if (!g_addin) {
        app->AttachCurrentThread();
        g_addin = NevraInitAddIn(app);
    }
    static const bool quiet = [] {
        ::TC_Define_Error_Handler([](int32_t, int32_t, int32_t, int32_t, const char *const *, int32_t,
                                     const char *const *) {});
        ::TC_UnDefine_Error_Handler(::TC_Default_Error_Handler);
        return true;
    }();
    (void)quiet;
}

/* A name the option grammar holds as it is written. */
bool plain_name(const std::string &name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

std::string lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string core_options(TC_Key segment)
{
    ::TC_Open_Segment_By_Key(segment);
    int32_t length = 0;
    ::TC_Show_User_Options_Length(&length);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::TC_Show_User_Options(text.data());
    ::TC_Close_Segment();
    return text.c_str();
}

/* The wrappers' answers about one name agree: the combined options find
 * it exactly when one of the two stores does, and answer that store's
 * value; a name not found leaves the caller's text untouched. */
void check_name(EDbEnSegment const &segment, const std::string &name)
{
    const EString wanted(name.c_str());
    EDbAtUserOptions const narrow(segment);
    EDbAtUnicodeOptions const wide(segment);
    const bool in_narrow = narrow.IsOptionSet(wanted);
    const bool in_wide = wide.IsOptionSet(wanted);
    EString value("untouched");
    const bool found = segment.UserOptions().GetOption(wanted, value);
    if (found != (in_narrow || in_wide))
        std::abort();
    if (!found && std::string(value.GetAsUTF8()) != "untouched")
        std::abort();
    if (in_narrow && value.GetAsSTLU16String() != narrow.GetOption(wanted).GetAsSTLU16String())
        std::abort();
    if (!in_narrow && in_wide && value.GetAsSTLU16String() != wide.GetOption(wanted).GetAsSTLU16String())
        std::abort();
    if (segment.UserOptions().IsOptionSet(wanted) != found)
        std::abort();
}

/* The names of a text's items, cut at each "=" and ",", and a few more. */
std::vector<std::string> names_in(const std::string &text)
{
    std::vector<std::string> names{"keep", "other", "f", "", "a`b", "(x"};
    std::string current;
    for (char c : text) {
        if (c == ',' || c == '=') {
            names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
        if (names.size() > 24)
            break;
    }
    names.push_back(current);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    start_session();
    const int pick = data[0] % 5;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str();  // the option texts the wrappers take end at a NUL

    ::TC_Delete_Segment("/fuzz");
    EDbEnSegment const segment(EString("/fuzz"));
    EDbUserOptions const options = segment.UserOptions();
    options.SetOption(EString("keep"), EString("1,2"));
    options.SetOption(EString("other"), EString("z`"));
    const std::string before = core_options(segment.GetID());

    switch (pick) {
    case 0: {
        options.Set(EString(text.c_str()));
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            if (core_options(segment.GetID()) != before)
                std::abort();
            break;
        }
        const std::string name = text.substr(0, equals);
        const std::string value = text.substr(equals + 1);
        if (plain_name(name)) {
            EString read;
            if (!options.GetOption(EString(name.c_str()), read) || std::string(read.GetAsUTF8()) != value)
                std::abort();
            if (lower(name) != "keep" && lower(name) != "other") {
                EString kept;
                if (!options.GetOption(EString("keep"), kept) || std::string(kept.GetAsUTF8()) != "1,2")
                    std::abort();
                if (!options.GetOption(EString("other"), kept) || std::string(kept.GetAsUTF8()) != "z`")
                    std::abort();
            }
        }
        break;
    }
    case 1: {
        EDbAtUserOptions const narrow(segment);
        narrow.SetOption(EString("f"), EString(text.c_str()));
        if (std::string(narrow.GetOption(EString("f")).GetAsUTF8()) != text)
            std::abort();
        if (std::string(narrow.GetOption(EString("keep")).GetAsUTF8()) != "1,2")
            std::abort();
        break;
    }
    case 2: {
        EDbAtUnicodeOptions const wide(segment);
        const EString value(text.c_str());
        wide.SetOption(EString("f"), value);
        if (wide.GetOption(EString("f")).GetAsSTLU16String() != value.GetAsSTLU16String())
            std::abort();
        break;
    }
    case 3:
        ::TC_Open_Segment_By_Key(segment.GetID());
        ::TC_Set_User_Options(text.c_str());
        ::TC_Close_Segment();
        break;
    default: {
        const EString wide(text.c_str());
        ::TC_Open_Segment_By_Key(segment.GetID());
        ::TC_Set_Unicode_Options(wide.GetAsUTF16());
        ::TC_Close_Segment();
        break;
    }
    }
    for (const std::string &name : names_in(text))
        check_name(segment, name);
    return 0;
}
