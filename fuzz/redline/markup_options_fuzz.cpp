// Fuzz target: the readers of the markup options stored in a markup
// item's user options (".markup" files bring them). The input is the
// item's whole user-option text, set on a segment of the process's own;
// the readers then read the item as the editors and tools do. Checks the
// documented results, aborting otherwise:
//   - the open-segment stack is as deep afterwards as before;
//   - ReadWrapOptions: the rectangle's left and top are 0; without
//     auto-wrap the format is "1" and the rectangle 0 by 0; auto-wrap is
//     answered only for an "autowrap" option whose value is "on";
//   - the pair-result reader (the same text as a stored pair text): its
//     text form begins with "distance#" and reads back with the same
//     flags.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/application.h"
#include "platform/nevraview/thread_context.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_shapes.h"
#include "redline/dimension/pair_result.h"
#include "redline/dimension/pick_texts.h"
#include "redline/draw/markup_text.h"
#include "tolvar.h"
#include "fuzz/scene_counts.h"

namespace {

/* The bound on the texts the core answers, and on the input's text. */
constexpr size_t kTextBound = 32768;

/* The viewer session of the whole run: the thread's context with its
 * graphics manager. */
struct Session {
    Session()
    {
        app = new ViewerApplication;
        context = app->AttachCurrentThread();
        // The graphics library's entry, found by name.
        auto start_graphics = reinterpret_cast<NevraInitAddInFunction>(dlsym(RTLD_DEFAULT, "NevraInitAddIn"));
        graphics = start_graphics ? start_graphics(app) : nullptr;
        // The named draw callbacks the dimension texts select.
        if (graphics && TolvarUtils::Manager())
            TolvarUtils::Manager()->NevrasInitCallbacks();
        TC_Define_System_Options(("c string length = " + std::to_string(kTextBound)).c_str());
        if (context == nullptr || graphics == nullptr || TolvarUtils::Manager() == nullptr) {
            std::fprintf(stderr, "markup options fuzz: the session did not start\n");
            std::abort();
        }
    }
    ViewerApplication *app = nullptr;
    ViewerThreadContext *context = nullptr;
    ViewerAddIn *graphics = nullptr;
};

Session &session()
{
    static Session *s = new Session;
    return *s;
}

using fuzz_support::open_segments;

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

void check(bool ok, char const *what)
{
    if (!ok) {
        std::fprintf(stderr, "markup options fuzz: %s\n", what);
        std::abort();
    }
}

using fuzz_support::all_segments;

/* The input as a drawn dimension's text form, read in a dimension's "dim"
 * segment: a shape of a known kind, placed, whose text reads back to
 * itself, drawn without touching anything outside its "drawndim". */
/* The input as a stored pick text: kinds 0 to 3 read back to themselves,
 * a face never creates a segment and stays in the document's model. */
void check_pick(ITolvarManager *manager, std::string const &text)
{
    EPickRecord const record = ReadPickText(text.c_str());
    check(record.kind >= 0 && record.kind <= 4, "a pick kind out of range");
    if (record.kind != 4) {
        std::string const once = utf8(WritePickText(record));
        check(utf8(WritePickText(ReadPickText(once.c_str()))) == once, "a written pick text does not read back");
        return;
    }
    TC_Key const model = manager->TC_KOpen_Segment("/include library/model_1");
    manager->TC_Close_Segment();
    int32_t const depth = open_segments();
    int32_t const segments = all_segments();
    EFaceRecord const face = ReadFaceText(manager, text.c_str(), model);
    check(open_segments() == depth, "reading a face changed the open-segment stack");
    check(all_segments() == segments, "reading a face created a segment");
    EString path;
    manager->TC_Show_Segment(face.model, path);
    check(PathBelowModel(utf8(path), "/include library/model_1"), "a face moved off the document's model");
}

void check_dimension_shape(ITolvarManager *manager, std::string const &text)
{
    static char const *const kinds[] = {"angle#", "distance#", "hole#", "null#"};
    EDimensionMgr settings;
    settings.baseTextSize = 0.02f;
    settings.units = static_cast<int32_t>(text.size() % 7);
    settings.angleUnit = text.size() % 2 ? 1000 : 0;
    settings.useStoredFont = text.size() % 3 == 0;

    int32_t const depth = open_segments();
    TC_Key const dim = manager->TC_KOpen_Segment("/markup_options_fuzz/dim");
    manager->TC_Close_Segment();
    int32_t const segments = all_segments();

    manager->TC_Open_Segment_By_Key(dim);
    EDimShape *shape = CreateDimensionFromText(EString(text.c_str()), &settings);
    manager->TC_Close_Segment();
    check(shape != nullptr && shape->placed, "a shape text gave no placed shape");
    std::string const written = utf8(shape->ToText());
    bool known = false;
    for (char const *kind : kinds)
        known = known || written.rfind(kind, 0) == 0;
    check(known, "a shape text of no known kind");

    manager->TC_Open_Segment_By_Key(dim);
    EDimShape *again = CreateDimensionFromText(EString(written.c_str()), &settings);
    manager->TC_Close_Segment();
    check(utf8(again->ToText()) == written, "a written shape text does not read back to itself");
    delete again;

    shape->selected = text.size() % 5 == 0;
    shape->Draw();
    (void)shape->GetValueText();
    delete shape;
    check(open_segments() == depth, "the open-segment stack changed");
    // Only "drawndim" and its parts (at most seven) are made below "dim".
    check(all_segments() <= segments + 8, "a shape made segments outside its own");
    manager->TC_Delete_By_Key(dim);
}

/* The input as a stored dimension record: refused, or split into parts
 * none of which holds an apostrophe and none of which is empty, with a
 * number of at least 1. */
void check_dimension_record(std::string const &text)
{
    EDimensionRecord record;
    if (!ReadDimensionRecord(text.c_str(), record))
        return;
    check(record.number >= 1, "a record read with a number below 1");
    for (EString const *part : {&record.pick1, &record.pick2, &record.shape, &record.pair}) {
        std::string const value = utf8(*part);
        check(!value.empty(), "a record part read empty");
        check(value.find('\'') == std::string::npos, "a record part holds an apostrophe");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    session();
    ITolvarManager *manager = TolvarUtils::Manager();
    // The option text ends at the first zero byte, as a stored text does.
    std::string text(reinterpret_cast<char const *>(data), size < kTextBound ? size : kTextBound);
    text = text.substr(0, text.find('\0'));

    int32_t const depth = open_segments();
    manager->TC_Open_Segment("/markup_options_fuzz");
    manager->TC_Flush_Contents(".", "user options");
    if (!text.empty())
        manager->TC_Set_User_Options(text.c_str());
    TC_Key const item = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    EString format("unset");
    platform::Rect wrap{-1, -2, -3, -4};
    bool const autowrap = ReadWrapOptions(format, wrap, item);
    check(open_segments() == depth, "the open-segment stack changed");
    check(wrap.left == 0 && wrap.top == 0, "left or top not 0");
    if (!autowrap) {
        check(utf8(format) == "1", "format without auto-wrap is not \"1\"");
        check(wrap.right == 0 && wrap.bottom == 0, "wrap size without auto-wrap");
    } else {
        EString value;
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Show_One_User_Option("autowrap", value);
        manager->TC_Close_Segment();
        check(utf8(value) == "on", "auto-wrap answered for a value that is not \"on\"");
    }

    EPairResult const pair{EString(text.c_str())};
    std::string const written = utf8(FormatPairResult(pair));
    check(written.rfind("distance#", 0) == 0, "a pair text that does not begin with \"distance#\"");
    EPairResult const again{EString(written.c_str())};
    check(again.angleFlag == pair.angleFlag && again.angleShown == pair.angleShown &&
              again.distanceFlag == pair.distanceFlag && again.distanceShown == pair.distanceShown &&
              again.holeFlag == pair.holeFlag && again.normalFlag == pair.normalFlag &&
              again.directionFlag == pair.directionFlag,
          "a pair text's flags do not read back");

    check_pick(manager, text);
    check_dimension_shape(manager, text);
    check_dimension_record(text);
    return 0;
}
