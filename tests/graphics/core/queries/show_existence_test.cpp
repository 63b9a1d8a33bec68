// Existence counts of attribute settings and of what items hold: records
// that match through the settings listed after their kind's word (every
// rendering-option group with a list of its own, colour targets,
// visibility kinds, text-font settings), the string cursors of texts, the
// display lists kept by polycylinders, images and shells, and the
// counters of polycylinders (point colours, end normals) and shells
// (their per-face attribute kinds).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../recording_driver.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "geometry/shell.h"
#include "geometry/string_cursors.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/display_lists.h"

namespace {

class ExistenceCountTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override
    {
        recorder_.reset();
        TC_Reset_System();
    }

    /* A driver to own display-list entries made by hand. */
    tt_driver *entry_driver()
    {
        if (!recorder_)
            recorder_ = std::make_unique<recording_driver>("lists");
        static tt_driver *driver = nullptr;
        driver = recorder_->set_on("/lists display");
        return driver;
    }

    /* One display-list entry without a handle, first in `chain`. */
    void hang_entry(tt_object_header **chain) { ASSERT_NE(new_display_list(entry_driver(), nullptr, 0, chain), nullptr); }

    std::unique_ptr<recording_driver> recorder_;
};

const float line_points[] = {0, 0, 0, 1, 1, 0};
const float tube_points[] = {0, 0, 0, 1, 0, 0, 2, 1, 0};
const float tube_radius[] = {0.1f};
// Two triangles sharing an edge.
const float shell_points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const int32_t shell_faces[] = {3, 0, 1, 2, 3, 0, 2, 3};

TEST_F(ExistenceCountTest, RenderingOptionGroupsMatchByTheSettingsTheirListsName)
{
    // Each segment sets one setting of one group; the group's word with a
    // list finds the record when the list names that setting and not when
    // it names another of the group's settings.
    struct row {
        const char *segment;
        const char *set;
        const char *named;
        const char *other;
    };
    const row rows[] = {
        {"sfb", "software frame buffer options=(retention)", "sfb options=(retention)", "sfb options=(size limit)"},
        {"hlr", "hidden line removal options=(render faces)", "hlr options=(render faces)",
         "hlr options=(silhouette cleanup)"},
        {"lod", "lod options=(levels=3)", "lod options=(levels)", "lod options=(clamp)"},
        {"curve", "nurbs curve=(budget=100)", "nurbs curve=(budget)", "nurbs curve=(max angle)"},
        {"surface", "nurbs surface=(budget=100)", "nurbs surface=(budget)", "nurbs surface=(facet angle)"},
        {"tessellation", "tessellation=(cylinder=(24))", "tessellation=(cylinder)", "tessellation=(sphere)"},
        {"cut", "cut geometry options=(level=segment)", "cut geometry options=(level)",
         "cut geometry options=(tolerance)"},
        {"shadow", "simple shadow=(opacity=0.5)", "simple shadow=(opacity)", "simple shadow=(resolution)"},
        {"mask", "mask transform=(camera=(scale))", "mask transform=(camera)", "mask transform=(model)"},
        {"transparency", "transparency=(style=blending)", "transparency=(style)", "transparency=(hardware)"},
    };
    for (const row &r : rows) {
        TC_Open_Segment((std::string("/ro/") + r.segment).c_str());
        TC_Set_Rendering_Options(r.set);
        TC_Close_Segment();
    }
    ASSERT_EQ(TC_QShow_Existence("/ro/*", "rendering options"), 10);
    for (const row &r : rows) {
        const std::string named = std::string("rendering options=(") + r.named + ")";
        const std::string other = std::string("rendering options=(") + r.other + ")";
        EXPECT_EQ(TC_QShow_Existence("/ro/*", named.c_str()), 1) << named;
        EXPECT_EQ(TC_QShow_Existence((std::string("/ro/") + r.segment).c_str(), named.c_str()), 1) << named;
        EXPECT_EQ(TC_QShow_Existence("/ro/*", other.c_str()), 0) << other;
        // The contents search lists the same record.
        TC_Begin_Contents_Search("/ro/*", named.c_str());
        int32_t found = -1;
        TC_Show_Contents_Count(&found);
        TC_End_Contents_Search();
        EXPECT_EQ(found, 1) << named;
    }
}

TEST_F(ExistenceCountTest, SegmentCountsTable)
{
    TC_Open_Segment("/a");
    TC_Set_Color("faces=red");
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    TC_Open_Segment("/b");
    TC_Set_Color("lines=blue");
    TC_Set_Visibility("faces=off");
    TC_Set_Text_Font("size=0.1 oru");
    TC_Close_Segment();

    // A text with two cursors, beside a polyline.
    TC_Open_Segment("/t");
    const TC_Key text = TC_KInsert_Text(0, 0, 0, "cursors");
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    auto *text_record = reinterpret_cast<tt_text *>(find_object_by_key(nullptr, text));
    ASSERT_NE(text_record, nullptr);
    ASSERT_NE(new_string_cursor(text_record, 0, 1), nullptr);
    ASSERT_NE(new_string_cursor(text_record, 0, 4), nullptr);

    // Items holding display lists: a polycylinder in both of its chains
    // and an image; a polyline holds none; and the segment's own cache.
    TC_Open_Segment("/h");
    const TC_Key tube = TC_KInsert_PolyCylinder(3, tube_points, 1, tube_radius, "both");
    const unsigned char pixels[4] = {1, 2, 3, 4};
    const TC_Key image = TC_KInsert_Image(0, 0, 0, "rgba", 1, 1, pixels);
    TC_Insert_Polyline(2, line_points);
    TC_Close_Segment();
    auto *tube_record = reinterpret_cast<tt_polycylinder *>(find_object_by_key(nullptr, tube));
    auto *image_record = reinterpret_cast<tt_image *>(find_object_by_key(nullptr, image));
    ASSERT_TRUE(tube_record && image_record);
    hang_entry(&tube_record->face_display_lists);
    hang_entry(&tube_record->edge_display_lists);
    hang_entry(&image_record->usage);
    tt_segment *holder = find_one_segment("/h");
    ASSERT_NE(holder, nullptr);
    auto **own = reinterpret_cast<tt_object_header **>(&holder->display_lists);
    hang_entry(own);

    struct row {
        const char *pathname;
        const char *types;
        int32_t count;
    };
    const row rows[] = {
        // Colours by target, visibility kinds, text-font settings.
        {"/a", "color=(faces)", 1},
        {"/a", "color=(lines)", 0},
        {"/b", "color=(faces)", 0},
        {"/a,/b", "color=(faces,lines)", 2},
        {"/b", "visibility=(faces)", 1},
        {"/b", "visibility=(edges)", 0},
        {"/b", "text font=(size)", 1},
        {"/b", "text font=(name)", 0},
        {"/a,/b", "color=(faces), visibility=(faces)", 2},
        {"/a,/b", "first match, color=(lines)", 1},
        // String cursors follow their text.
        {"/t", "string cursors", 2},
        {"/t", "text, string cursor", 3},
        {"/t", "geometry", 4},
        {"/t", "", 4},
        {"/t", "first match, string cursors", 1},
        // Display lists: one per item that holds any, one for the segment.
        {"/h", "hardware resources", 3},
        {"/h", "first match, hardware resource", 1},
        {"/a", "hardware resources", 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(TC_QShow_Existence(r.pathname, r.types), r.count) << r.pathname << " : " << r.types;

    // The key forms count a polycylinder's two holders and an image's one.
    EXPECT_EQ(TC_Show_Existence_By_Key(tube, "hardware resources"), 2);
    EXPECT_EQ(TC_Show_Existence_By_Key(image, "hardware resources"), 1);
    EXPECT_EQ(TC_Show_Existence_By_Key(tube, "first match, hardware resources"), 1);
}

TEST_F(ExistenceCountTest, ItemCountsTable)
{
    TC_Open_Segment("/items");
    // A tube of three points: face colours on points 0 and 1, an edge
    // colour on point 0, its own normal on the start cap.
    const TC_Key tube = TC_KInsert_PolyCylinder(3, tube_points, 1, tube_radius, "both");
    const float two_colors[] = {1, 0, 0, 0, 1, 0};
    TC_MSet_Vertex_Colors_By_Value(tube, "faces", 2, two_colors);
    TC_MSet_Vertex_Colors_By_Value(tube, "edges", 1, two_colors);
    TC_Open_Geometry(tube);
    TC_Open_Face(0);
    TC_Set_Normal(-1, 0, 0);
    TC_Close_Face();
    TC_Close_Geometry();
    // A shell of two faces, both with a face pattern; a local colour on
    // its faces; a user option.
    const TC_Key shell = TC_KInsert_Shell(4, shell_points, 8, shell_faces);
    TC_Open_Geometry(shell);
    for (int32_t face : {0, 1}) {
        TC_Open_Face(face);
        TC_Set_Face_Pattern("##");
        TC_Close_Face();
    }
    TC_Set_Color("faces=green");
    TC_Set_User_Options("tag=one");
    TC_Close_Geometry();
    TC_Close_Segment();

    struct row {
        TC_Key key;
        const char *types;
        int32_t count;
    };
    const row rows[] = {
        // The tube's counters.
        {tube, "vertex face color", 2},
        {tube, "vertex edge color", 1},
        {tube, "vertex color", 3},
        {tube, "face normal", 1},
        {tube, "normal", 1},
        {tube, "vertex marker color", 0},
        {tube, "first match, vertex color", 1},
        // The shell: the face pattern kind reads its face counter; its
        // local records by kind and by the settings listed.
        {shell, "face pattern", 2},
        {shell, "face patterns, face color", 2},
        {shell, "edge pattern", 0},
        {shell, "color=(faces)", 1},
        {shell, "color=(edges)", 0},
        {shell, "user options=(tag)", 1},
        {shell, "user options=(other)", 0},
        {shell, "color=(faces), user options", 2},
    };
    for (const row &r : rows)
        EXPECT_EQ(TC_Show_Existence_By_Key(r.key, r.types), r.count) << r.types;

    // The open sub-parts of the tube: the start cap has its own normal,
    // the end cap none; point 0 carries a face and an edge colour, point 2
    // none.
    struct open_row {
        bool face;
        int32_t index;
        const char *types;
        int32_t count;
    };
    const open_row open_rows[] = {
        {true, 0, "normal", 1},      {true, 0, "face normal", 1},  {true, 1, "normal", 0},
        {false, 0, "color", 2},      {false, 0, "vertex edge color", 1},
        {false, 1, "vertex face color", 1}, {false, 1, "vertex edge color", 0}, {false, 2, "color", 0},
    };
    for (const open_row &r : open_rows) {
        TC_Open_Geometry(tube);
        if (r.face)
            TC_Open_Face(r.index);
        else
            TC_Open_Vertex(r.index);
        EXPECT_EQ(TC_Show_Existence(r.types), r.count) << (r.face ? "face " : "vertex ") << r.index << " " << r.types;
        if (r.face)
            TC_Close_Face();
        else
            TC_Close_Vertex();
        TC_Close_Geometry();
    }
}

} // namespace
