/*
 * attribute_file_test.cpp - the viewing, size, pattern, user data and
 * rendering-options attributes of a segment through a whole file: written
 * with HTK_Write_Stream_File, read back with HTK_Read_Stream_File into a
 * fresh scene, and answered there as the core answered them in the
 * source.
 */
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "tests/graphics/stream/binding/scene_stream_support.h"

namespace {

using namespace scene_stream;

/* Every answer the attributes give on the open segment, one text each. */
std::vector<std::string> answers()
{
    std::vector<std::string> out;
    auto text = [&out](char const *label, auto show) { out.push_back(label + binding::show_text(show)); };
    // One array holds the whole camera: position from 0, target from 3, up vector from 6, then the
    // two field sizes at 9 and 10, so that a single loop can print all eleven numbers ahead of the
    // projection text.
    float camera[11] = {};
    char projection[256] = {};
    TC_Show_Camera(camera, camera + 3, camera + 6, camera + 9, camera + 10, projection);
    std::string numbers = "camera ";
    for (float f : camera)
        numbers += binding::float_text(f) + " ";
    out.push_back(numbers + projection);
    float limit = 0;
    // The call's return value goes into the answer beside the limit, so a limit that comes back
    // with the right number but a different return value still fails the comparison.
    int32_t const own = TC_Show_Camera_Near_Limit(&limit);
    out.push_back("near " + std::to_string(own) + " " + binding::float_text(limit));
    float window[4] = {};
    TC_Show_Window(&window[0], &window[1], &window[2], &window[3]);
    // The first and fourth numbers stand for the whole window; with the window set below they are
    // -0.5 and 0.75.
    out.push_back("window " + binding::float_text(window[0]) + " " + binding::float_text(window[3]));
    float matrix[16] = {};
    TC_Show_Modelling_Matrix(matrix);
    // Two entries stand for the matrix. For the one set below, element 12 is the translation 4 and
    // element 5 the scale 2, so both kinds of entry are covered.
    out.push_back("matrix " + binding::float_text(matrix[12]) + " " + binding::float_text(matrix[5]));
    text("line weight ", [](char *o) { TC_Show_Variable_Line_Weight(o); });
    text("marker size ", [](char *o) { TC_Show_Variable_Marker_Size(o); });
    text("alignment ", [](char *o) { TC_Show_Text_Alignment(o); });
    text("line pattern ", [](char *o) { TC_Show_Line_Pattern(o); });
    text("window pattern ", [](char *o) { TC_Show_Window_Pattern(o); });
    text("user options ", [](char *o) { TC_Show_User_Options(o); });
    text("rendering options ", [](char *o) { TC_Show_Rendering_Options(o); });
    intptr_t value = 0;
    TC_Show_User_Value(&value);
    out.push_back("user value " + std::to_string(value));
    int32_t loops = 0, count = 0;
    char options[64] = {};
    TC_Show_Clip_Region_Size(&loops, &count, options);
    out.push_back("clip " + std::to_string(count) + " " + options);
    return out;
}

TEST(AttributeFile, AttributesOfASegmentSurviveAWholeFile)
{
    TC_Reset_System();
    TC_Open_Segment("/src/model");
    float const position[3] = {1, 2, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    TC_Set_Camera(position, target, up, "oblique perspective=(10,-5)", 3, 2);
    TC_Set_Window(-0.5, 0.5, -0.25, 0.75);
    float const matrix[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    TC_Set_Modelling_Matrix(matrix);
    TC_Set_Variable_Line_Weight("2 pixels");
    TC_Set_Variable_Marker_Size("0.5 wsu");
    // The alignment is set in two calls, and what gets compared is whatever the core answers after
    // both.
    TC_Set_Text_Alignment("v>");
    TC_Set_Text_Alignment("|");
    TC_Set_Line_Pattern("(-.|");
    TC_Set_Window_Pattern("ne");
    TC_Set_User_Options("reviewer=ann,pages=3");
    TC_Set_User_Value(12345);
    float const region[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Set_Polygonal_Clip_Region(3, region, "world space");
    TC_Set_Rendering_Options("hsr algorithm=painters,lighting interpolation=(faces=phong,no edges),"
                             "no display lists,face displacement=4,"
                             "transparency=(style=screen door,hardware acceleration),"
                             "hlr options=(visibility,dim factor=0.5),depth range=(0.2,0.8)");
    TC_Set_Camera_Near_Limit(0.125);
    // The answers must be taken while the segment is still open, because the calls in answers()
    // name no segment.
    std::vector<std::string> const expected = answers();
    TC_Close_Segment();

    std::string file = temp_file("attributes.tsf");
    // Writing with the parent open makes the model a subsegment in the file, which is why it is
    // looked for under /dst/model after reading.
    TC_Open_Segment("/src");
    ASSERT_EQ(HTK_Write_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    // Emptying the system before the read means that the answers below can come only from the
    // file.
    TC_Reset_System();

    TC_Open_Segment("/dst");
    ASSERT_EQ(HTK_Read_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    TC_Open_Segment("/dst/model");
    EXPECT_EQ(answers(), expected);
    TC_Close_Segment();
    TC_Reset_System();
}

} // namespace
