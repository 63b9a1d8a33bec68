/*
 * What the edit handlers' tests share: the markup tools' fixture (the
 * add-in's library, the reviewer "Ann", the sample document on a view that
 * converts between pixels and its coordinate systems), a test editor that
 * records what the handlers ask of it, and helpers that read the handle
 * dots the handlers draw.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "redline/editing/editor_factories.h"
#include "redline/editors/markup_editor.h"
#include "redline/operators/markup_operator.h"
#include "tests/redline/operators/operators_fixture.h"

namespace editing_test {

using namespace operators_test;

/* The graphics system's error reports while counted (count_errors). */
inline std::vector<std::string> &error_reports()
{
    static std::vector<std::string> reports;
    return reports;
}

inline void count_error(int32_t, int32_t, int32_t severity, int32_t line_count, const char *const *lines, int32_t,
                        const char *const *)
{
    if (severity >= 2)
        error_reports().push_back(line_count > 0 && lines[0] ? lines[0] : "");
}

/* Counts the graphics system's error reports while it lives. */
struct CountErrors {
    CountErrors()
    {
        error_reports().clear();
        TC_Define_Error_Handler(&count_error);
    }
    ~CountErrors() { TC_UnDefine_Error_Handler(&count_error); }
};

/* What the test editors were asked, in order. */
inline std::vector<std::string> &editor_calls()
{
    static std::vector<std::string> log;
    return log;
}

struct MadeEditor {
    int32_t type;
    TC_Key item;
    TC_Key parent;
    bool image;
};

inline std::vector<MadeEditor> &made_editors()
{
    static std::vector<MadeEditor> made;
    return made;
}

/* An editor that moves nothing and records its calls; EndDrag answers
 * the item's key. */
class TestEditor : public EModifyMarkup {
public:
    TestEditor(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent, int32_t type)
        : EModifyMarkup(view, addin, item, parent)
    {
        SetItemType(type);
    }
    ~TestEditor() override { editor_calls().push_back("deleted"); }
    void BeginDrag(float const *, NevraEventInfo &) override
    {
        editor_calls().push_back(mMoveWhole ? "begin whole" : "begin");
    }
    void Drag(float const *, NevraEventInfo &) override { editor_calls().push_back("drag"); }
    TC_Key EndDrag(float const *, NevraEventInfo &) override
    {
        editor_calls().push_back("end");
        return mItemKey;
    }
    void EditText(ESheetDialogResponder *responder, int) override
    {
        editor_calls().push_back("edit text");
        if (responder)
            responder->SheetDialogDismissed(nullptr);
    }
    void ApplyTextDialog(ESheetDialog *) override { editor_calls().push_back("apply"); }
};

inline EModifyMarkup *make_test_editor(TC_Key parent, TolvarView *view, int32_t type, TC_Key item,
                                       RedlineAddIn *addin)
{
    if (item == -1 || type == 7)
        return nullptr;
    made_editors().push_back({type, item, parent, false});
    return new TestEditor(view, addin, item, parent, type);
}

inline EModifyMarkup *make_test_stamp_editor(bool image, TolvarView *view, TC_Key item, TC_Key parent,
                                             RedlineAddIn *addin)
{
    made_editors().push_back({image ? 9 : -1, item, parent, image});
    return new TestEditor(view, addin, item, parent, image ? 9 : 99);
}

class EditingTest : public ToolsTest {
protected:
    void SetUp() override
    {
        editor_calls().clear();
        made_editors().clear();
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        EditingEditorFactories().makeMarkupEditor = &make_test_editor;
        EditingEditorFactories().makeStampEditor = &make_test_stamp_editor;
    }
    void TearDown() override
    {
        EditingEditorFactories() = DefaultEditorFactories();
        ToolsTest::TearDown();
    }

    /* Makes an announcing dispatcher the current operator, so that the
     * links add their handlers to it. */
    void StartDispatcher() { document->GetOperatorMgr()->SetOperator(new EOpCameraMove(document, addin)); }

    Pixel PixelOf(float const *world)
    {
        float p[3];
        Convert("world", world, "local pixels", p);
        return Pixel{static_cast<int32_t>(std::lround(p[0])), static_cast<int32_t>(std::lround(p[1]))};
    }

    /* "filled_highlight" under the active sheet, -1 when none. */
    TC_Key Highlight() { return Child(view->GetActiveSheetKey(), "filled_highlight"); }

    /* The centres (pixels) and diameters (pixels) of the dots drawn in
     * segment. */
    void Dots(TC_Key segment, std::vector<Pixel> &centres, std::vector<float> &diameters)
    {
        for (TC_Key circle : Items(segment, "circle")) {
            float a[3], b[3], c[3];
            manager->TC_Show_Circle(circle, a, b, c);
            float pa[3], pc[3];
            Convert("world", a, "local pixels", pa);
            Convert("world", c, "local pixels", pc);
            centres.push_back(Pixel{static_cast<int32_t>(std::lround((pa[0] + pc[0]) / 2)),
                                    static_cast<int32_t>(std::lround((pa[1] + pc[1]) / 2))});
            diameters.push_back(std::hypot(pa[0] - pc[0], pa[1] - pc[1]));
        }
    }

    /* How many segments named name lie anywhere in the scene's database,
     * at the top level included. */
    int SegmentsNamed(char const *name)
    {
        int n = 0;
        for (std::string const pattern : {std::string("/") + name, std::string("/.../") + name}) {
            manager->TC_Begin_Segment_Search(pattern.c_str());
            EString found;
            while (manager->TC_Find_Segment(found))
                ++n;
            manager->TC_End_Segment_Search();
        }
        return n;
    }
};

inline bool near_pixel(Pixel a, Pixel b, int tolerance) { return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance; }

} // namespace editing_test
