/*
 * What the scene wrappers' tests share: the manager tests' session (a
 * viewer context and a manager on the test's thread, the core started
 * afresh for every test), a manager that counts the calls it is given and
 * can answer some of them from a script, and small readers of the scene
 * that go to the core directly.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../object/manager_fixture.h"
#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbSearch.h"

namespace wrapper_test {

/* A manager that counts its calls by operation name (only the operations
 * overridden here) and passes them on; a few answers can be scripted. */
class RecordingManager : public NevraTolvarManager {
public:
    int calls(std::string const &name) const
    {
        auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    }

    std::map<std::string, int> counts;
    /* The arguments of the last TC_Set_Color_By_Value. */
    std::string by_value_which, by_value_space;
    double by_value[3] = {-1, -1, -1};
    /* Answers that replace the core's when set. */
    std::optional<std::string> window_frame_answer;
    std::optional<std::string> rendering_options_answer;
    /* Texts given to TC_Set_Rendering_Options. */
    std::vector<std::string> rendering_options_set;

    void TC_Set_Color(const char *text) override
    {
        ++counts["TC_Set_Color"];
        NevraTolvarManager::TC_Set_Color(text);
    }
    void TC_Set_Edge_Pattern(const char *pattern) override
    {
        ++counts["TC_Set_Edge_Pattern"];
        NevraTolvarManager::TC_Set_Edge_Pattern(pattern);
    }
    void TC_Set_Color_By_Value(const char *which, const char *space, double a, double b, double c) override
    {
        ++counts["TC_Set_Color_By_Value"];
        by_value_which = which;
        by_value_space = space;
        by_value[0] = a;
        by_value[1] = b;
        by_value[2] = c;
        NevraTolvarManager::TC_Set_Color_By_Value(which, space, a, b, c);
    }
    void TC_Show_Line_Weight(float *weight) override
    {
        ++counts["TC_Show_Line_Weight"];
        NevraTolvarManager::TC_Show_Line_Weight(weight);
    }
    void TC_Show_Camera(float *position, float *target, float *up, float *width, float *height,
                        EString &projection) override
    {
        ++counts["TC_Show_Camera"];
        NevraTolvarManager::TC_Show_Camera(position, target, up, width, height, projection);
    }
    void TC_Show_Modelling_Matrix(float *matrix) override
    {
        ++counts["TC_Show_Modelling_Matrix"];
        NevraTolvarManager::TC_Show_Modelling_Matrix(matrix);
    }
    void TC_Show_Window_Frame(EString &buffer) override
    {
        ++counts["TC_Show_Window_Frame"];
        if (window_frame_answer)
            buffer = EString(window_frame_answer->c_str());
        else
            NevraTolvarManager::TC_Show_Window_Frame(buffer);
    }
    void TC_Show_Rendering_Options(EString &options) override
    {
        ++counts["TC_Show_Rendering_Options"];
        if (rendering_options_answer)
            options = EString(rendering_options_answer->c_str());
        else
            NevraTolvarManager::TC_Show_Rendering_Options(options);
    }
    void TC_Set_Rendering_Options(const char *options) override
    {
        ++counts["TC_Set_Rendering_Options"];
        rendering_options_set.push_back(options);
        NevraTolvarManager::TC_Set_Rendering_Options(options);
    }
    void TC_UnSet_One_Rendering_Option(const char *option) override
    {
        ++counts["TC_UnSet_One_Rendering_Option"];
        NevraTolvarManager::TC_UnSet_One_Rendering_Option(option);
    }
    void TC_Show_One_User_Option(const char *name, EString &value) override
    {
        ++counts["TC_Show_One_User_Option"];
        NevraTolvarManager::TC_Show_One_User_Option(name, value);
    }
    void TC_Show_Key_Type(TC_Key key, EString &type) override
    {
        ++counts["TC_Show_Key_Type"];
        NevraTolvarManager::TC_Show_Key_Type(key, type);
    }
    void TC_Compute_Matrix_Product(const float *a, const float *b, float *out) override
    {
        ++counts["TC_Compute_Matrix_Product"];
        NevraTolvarManager::TC_Compute_Matrix_Product(a, b, out);
    }
    int32_t TC_Compute_Matrix_Inverse(const float *m, float *out) override
    {
        ++counts["TC_Compute_Matrix_Inverse"];
        return NevraTolvarManager::TC_Compute_Matrix_Inverse(m, out);
    }
    void TC_Compute_Transformed_Points(int32_t count, const tt_point *points, const float *matrix,
                                       tt_point *out) override
    {
        ++counts["TC_Compute_Transformed_Points"];
        NevraTolvarManager::TC_Compute_Transformed_Points(count, points, matrix, out);
    }
    using NevraTolvarManager::TC_Compute_Transformed_Points;
    TC_Key TC_KInsert_Line(double xa, double ya, double za, double xb, double yb, double zb) override
    {
        ++counts["TC_KInsert_Line"];
        return NevraTolvarManager::TC_KInsert_Line(xa, ya, za, xb, yb, zb);
    }
    TC_Key TC_KInsert_Polygon(int32_t count, const float *points) override
    {
        ++counts["TC_KInsert_Polygon"];
        return NevraTolvarManager::TC_KInsert_Polygon(count, points);
    }
    TC_Key TC_KInsert_Polyline(int32_t count, const float *points) override
    {
        ++counts["TC_KInsert_Polyline"];
        return NevraTolvarManager::TC_KInsert_Polyline(count, points);
    }
    TC_Key TC_KInsert_Shell(int32_t point_count, const float *points, int32_t face_list_length,
                            const int32_t *face_list) override
    {
        ++counts["TC_KInsert_Shell"];
        return NevraTolvarManager::TC_KInsert_Shell(point_count, points, face_list_length, face_list);
    }
    void TC_Delete_By_Key(TC_Key key) override
    {
        ++counts["TC_Delete_By_Key"];
        NevraTolvarManager::TC_Delete_By_Key(key);
    }
    TC_Key TC_KShow_Owner_By_Key(TC_Key key) override
    {
        ++counts["TC_KShow_Owner_By_Key"];
        return NevraTolvarManager::TC_KShow_Owner_By_Key(key);
    }
};

/* The manager tests' fixture; recorder() puts a RecordingManager in the
 * thread's context in place of the one the add-in made. */
class WrapperTest : public manager_test::ManagerTest {
protected:
    RecordingManager *recorder()
    {
        if (!recording) {
            recording = new RecordingManager;
            session->context->SetGraphicsManager(recording);
            manager = recording;
        }
        return recording;
    }

    RecordingManager *recording = nullptr;
};

/* The points of a polyline, read from the core. */
inline std::vector<EGeoPoint> polyline_points(TC_Key key)
{
    int32_t count = 0;
    ::TC_Show_Polyline_Count(key, &count);
    std::vector<EGeoPoint> points(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0)
        ::TC_Show_Polyline(key, &count, &points.front().x);
    return points;
}

/* How many items of the kinds of `types` the segments of `pathname` hold,
 * asked of the core. */
inline int existence(const char *pathname, const char *types)
{
    return ::TC_QShow_Existence(pathname, types);
}

/* The number of segments in the whole database. */
inline int segment_count()
{
    ::TC_Begin_Segment_Search("/...");
    int32_t count = 0;
    ::TC_Show_Segment_Count(&count);
    ::TC_End_Segment_Search();
    return count;
}

/* The segment's own user options, asked of the core. */
inline std::string core_user_options(TC_Key segment)
{
    ::TC_Open_Segment_By_Key(segment);
    int32_t length = 0;
    ::TC_Show_User_Options_Length(&length);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::TC_Show_User_Options(text.data());
    ::TC_Close_Segment();
    return text.c_str();
}

inline std::string text_of(EString const &s)
{
    return s.GetAsUTF8();
}

} // namespace wrapper_test
