/*
 * view_records_test.cpp - cameras, windows, clip regions and rectangles
 * and matrices between stream records and the scene: each handler's
 * Execute on an open segment (or geometry), its Interpret back from the
 * scene, and the records read through a whole stream.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/view_handlers.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

// Each test runs with /view open, so Execute, Interpret with key -1 and the direct queries refer
// to the same segment.
class ViewRecords : public Scene_Test {
protected:
    void SetUp() override
    {
        Scene_Test::SetUp();
        TC_Open_Segment("/view");
    }
    void TearDown() override
    {
        TC_Close_Segment();
        Scene_Test::TearDown();
    }

    // Returns only the projection text of the open segment's camera. The null pointers skip the
    // other five answers.
    static std::string projection()
    {
        char text[256] = {};
        TC_Show_Camera(nullptr, nullptr, nullptr, nullptr, nullptr, text);
        return text;
    }

    Capturing_Toolkit tk;
};

/* A clip-region handler that reports a region of two loops, which this
 * core never holds. */
class Two_Loop_Region : public HTK_Clip_Region {
protected:
    // Answers in place of the core: two loops with eight points in total and no options. Interpret
    // thus meets a region that it has to refuse.
    void show_region_size(int32_t *loops, int32_t *count, std::string *options) override
    {
        *loops = 2;
        *count = 8;
        options->clear();
    }
};

TEST_F(ViewRecords, CameraNearLimitIsSetOnlyWhenNotZero)
{
    float const position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    HTK_Camera camera;
    camera.SetPosition(position);
    camera.SetTarget(target);
    camera.SetUpVector(up);
    camera.SetField(2, 3);
    camera.SetProjection(TKO_Camera_Perspective);
    // No near limit was given to the record, so it is still 0 and Execute must leave the scene
    // without one.
    ASSERT_EQ(camera.Execute(tk), TK_Normal);
    float limit = 0;
    EXPECT_EQ(TC_Show_Camera_Near_Limit(&limit), 0) << "a near limit of 0 is no near limit";
    EXPECT_EQ(projection(), "perspective");

    // Interpret of a camera without its own near limit leaves the bit
    // clear; with one it is set and carried.
    HTK_Camera shown;
    // The projection must equal plain perspective exactly, so a near-limit bit set by mistake
    // would fail the comparison.
    ASSERT_EQ(shown.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(shown.GetProjection(), TKO_Camera_Perspective);
    EXPECT_FLOAT_EQ(shown.GetField()[1], 3.0f);
    EXPECT_FLOAT_EQ(shown.GetPosition()[2], -5.0f);

    // The same record is executed again with only the limit changed. The return value is asserted
    // before the limit is compared, because it tells whether there is one.
    camera.SetNearLimit(0.25f);
    ASSERT_EQ(camera.Execute(tk), TK_Normal);
    ASSERT_NE(TC_Show_Camera_Near_Limit(&limit), 0);
    EXPECT_FLOAT_EQ(limit, 0.25f);
    ASSERT_EQ(shown.Interpret(tk, -1, 0), TK_Normal);
    // On the way back the limit appears twice: as a bit added to the projection and as the value
    // 0.25.
    EXPECT_EQ(shown.GetProjection(), TKO_Camera_Perspective | TKO_Camera_Near_Limit);
    EXPECT_FLOAT_EQ(shown.GetNearLimit(), 0.25f);
}

TEST_F(ViewRecords, ProjectionTextsBothWays)
{
    struct Case {
        int projection;
        float oblique[2];
        char const *text;
    };
    // The form of the text follows the oblique bits. Oblique_Y alone writes one number, so {12.5,
    // 0} gives "=12.5", while the full mask writes both angles in parentheses, as in "=(10,-20)".
    Case const cases[] = {
        {TKO_Camera_Orthographic, {0, 0}, "orthographic"},
        {TKO_Camera_Stretched, {0, 0}, "stretched"},
        {TKO_Camera_Perspective | TKO_Camera_Oblique_Y, {12.5f, 0}, "oblique perspective=12.5"},
        {TKO_Camera_Orthographic | TKO_Camera_Oblique_Mask, {10, -20}, "oblique orthographic=(10,-20)"},
    };
    for (Case const &c : cases) {
        std::string text;
        ASSERT_TRUE(HTK_Camera::projection_text(c.projection, c.oblique, &text));
        EXPECT_EQ(text, c.text);
        // The core's own answer parses back to the same byte and angles.
        float const position[3] = {0, 0, -5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        // The text is passed through the core before it is parsed, so the parser has to cope with
        // the core's spelling and not just with the one built here.
        TC_Set_Camera(position, target, up, text.c_str(), 1, 1);
        HTK_Camera shown;
        ASSERT_EQ(shown.Interpret(tk, -1, 0), TK_Normal) << text;
        EXPECT_EQ(shown.GetProjection(), c.projection) << projection();
        EXPECT_FLOAT_EQ(shown.GetOblique()[0], c.oblique[0]) << text;
        EXPECT_FLOAT_EQ(shown.GetOblique()[1], c.oblique[1]) << text;
    }
    std::string text;
    float const none[2] = {0, 0};
    // 3 matches no projection, so no text is produced and the function returns false. Execute of a
    // record with the same number fails below for that reason.
    EXPECT_FALSE(HTK_Camera::projection_text(3, none, &text));
    int byte = 0;
    float oblique[2] = {0, 0};
    EXPECT_FALSE(HTK_Camera::parse_projection("fisheye", &byte, oblique));
    // A shortened name is refused just like an unknown one.
    EXPECT_FALSE(HTK_Camera::parse_projection("persp", &byte, oblique));
    EXPECT_FALSE(HTK_Camera::parse_projection("", &byte, oblique));

    HTK_Camera bad;
    bad.SetProjection(3);
    EXPECT_EQ(bad.Execute(tk), TK_Error);
}

TEST_F(ViewRecords, ViewRecordSetsNothingAndCloneIsACamera)
{
    // The toolkit serves '}' with the camera class as well, but executing it succeeds without
    // creating a camera, as the existence query confirms.
    BBaseOpcodeHandler *view = tk.GetOpcodeHandler('}');
    ASSERT_NE(view, nullptr);
    ASSERT_NE(dynamic_cast<HTK_Camera *>(view), nullptr);
    EXPECT_EQ(view->Execute(tk), TK_Normal);
    EXPECT_EQ(TC_Show_Existence("camera"), 0);

    BBaseOpcodeHandler *clone = nullptr;
    ASSERT_EQ(view->Clone(tk, &clone), TK_Normal);
    EXPECT_EQ(clone->Opcode(), '>');
    delete clone;
}

TEST_F(ViewRecords, WindowBothWays)
{
    HTK_Window window;
    // The four values all differ, so exchanged sides would show up in the comparison.
    window.SetWindow(-0.5f, 0.25f, -1.0f, 0.75f);
    ASSERT_EQ(window.Execute(tk), TK_Normal);
    HTK_Window shown;
    ASSERT_EQ(shown.Interpret(tk, -1, 0), TK_Normal);
    float const expected[4] = {-0.5f, 0.25f, -1.0f, 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(shown.GetWindow()[i], expected[i]) << i;
}

TEST_F(ViewRecords, ClipRectangleInWorldSpaceBecomesAFourPointRegion)
{
    HTK_Clip_Rectangle rectangle;
    // The arguments are the two x limits followed by the two y limits: x from -1 to 2 and y from
    // -3 to 4. The corners start at (-1, -3), go up to (-1, 4), across to (2, 4) and down to (2,
    // -3), each with z = 0.
    rectangle.SetRectangle(-1, 2, -3, 4);
    rectangle.SetOptions(1);
    ASSERT_EQ(rectangle.Execute(tk), TK_Normal);

    int32_t loops = 0, count = 0;
    char options[64] = {};
    TC_Show_Clip_Region_Size(&loops, &count, options);
    // The count is asserted before the points are fetched because the array below has room for
    // exactly four points of three floats.
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(options, "world space");
    float points[12] = {};
    TC_Show_Clip_Region(&loops, &count, points, options);
    float const corners[12] = {-1, -3, 0, -1, 4, 0, 2, 4, 0, 2, -3, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(points[i], corners[i]) << i;

    // Written back, the same setting is a Clip_Region record.
    HTK_Clip_Region region;
    ASSERT_EQ(region.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(region.GetCount(), 4);
    EXPECT_EQ(region.GetOptions(), 1);
    // Element 4 is the y of the second point, which is 4 for the corner (-1, 4).
    EXPECT_FLOAT_EQ(region.GetPoints()[4], 4.0f);

    // Without the flag the region is in window space.
    rectangle.SetOptions(0);
    ASSERT_EQ(rectangle.Execute(tk), TK_Normal);
    // The region record is reused and still holds option 1, so Interpret has to overwrite it with
    // 0.
    ASSERT_EQ(region.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(region.GetOptions(), 0);
}

TEST_F(ViewRecords, ClipRegionOfTwoLoopsCannotBeWritten)
{
    Two_Loop_Region region;
    // The region must be refused as a whole, with an error and a message, not cut down to its
    // first loop.
    EXPECT_EQ(region.Interpret(tk, -1, 0), TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kOnlySimpleClips));
}

TEST_F(ViewRecords, MatricesByOpcode)
{
    // Scales 2, 3 and 4 lie on the diagonal and the translation 5, 6, 7 at elements 12 to 14. With
    // no two of them alike, a transposed or shifted matrix is noticed.
    float const matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    // The opcode decides which matrix is meant: '%' the modelling matrix and '$' the texture
    // matrix.
    for (unsigned char opcode : {'%', '$'}) {
        HTK_Matrix record(opcode);
        record.SetMatrix(matrix);
        ASSERT_EQ(record.Execute(tk), TK_Normal);
        float shown[16] = {};
        if (opcode == '%')
            TC_Show_Modelling_Matrix(shown);
        else
            TC_Show_Texture_Matrix(shown);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(shown[i], matrix[i]) << opcode << i;
        HTK_Matrix back(opcode);
        ASSERT_EQ(back.Interpret(tk, -1, 0), TK_Normal);
        EXPECT_FLOAT_EQ(back.GetMatrix()[13], 6.0f);
    }
    // An opcode that names neither matrix is refused in both directions.
    HTK_Matrix wrong('x');
    EXPECT_EQ(wrong.Execute(tk), TK_Error);
    EXPECT_EQ(wrong.Interpret(tk, -1, 0), TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kUnknownMatrixType));
}

TEST_F(ViewRecords, RecordsReadThroughAStreamSetTheSegment)
{
    // Plain TK_ records are written, and the reader's own handlers turn them into scene settings.
    TK_Window window;
    window.SetWindow(-0.5f, 0.5f, -0.5f, 0.5f);
    TK_Clip_Rectangle rectangle;
    rectangle.SetRectangle(0, 1, 0, 1);
    TK_Camera camera;
    float const position[3] = {1, 2, 3}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    camera.SetPosition(position);
    camera.SetTarget(target);
    camera.SetUpVector(up);
    camera.SetField(4, 4);
    camera.SetProjection(TKO_Camera_Orthographic);
    // The limit is set next to an orthographic projection. The core must answer it on its own,
    // while the projection text stays "orthographic".
    camera.SetNearLimit(0.5f);
    TK_Open_Segment open;
    open.SetSegment("part");
    TK_Close_Segment close;
    Capturing_Toolkit reader;
    ASSERT_EQ(read_into("/read", stream_of({{&open}, {&window}, {&rectangle}, {&camera}, {&close}}), reader),
              TK_Complete);
    TC_Open_Segment("/read/part");
    float w[4] = {};
    TC_Show_Window(&w[0], &w[1], &w[2], &w[3]);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
    int32_t loops = 0, count = 0;
    char options[64] = {};
    TC_Show_Clip_Region_Size(&loops, &count, options);
    // The rectangle record arrives in the scene as a region of four points, the same form as when
    // it is executed directly.
    EXPECT_EQ(count, 4);
    float limit = 0;
    EXPECT_NE(TC_Show_Camera_Near_Limit(&limit), 0);
    EXPECT_FLOAT_EQ(limit, 0.5f);
    EXPECT_EQ(projection(), "orthographic");
    TC_Close_Segment();
}

} // namespace
