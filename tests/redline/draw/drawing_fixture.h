/*
 * What the tests of the markup drawing helpers and insert commands share:
 * the commands' fixture with the sample document opened again on an image
 * of the OpenGL driver (conversions between viewpoint and world need a
 * started display), a comment with one item, and readers of geometry and
 * of attribute texts as the core keeps them.
 */
#pragma once

#include <string>
#include <vector>

#include "tests/redline/commands/commands_fixture.h"

namespace commands_test {

class DrawingTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Conversions between viewpoint and world need a started display:
        // the sample document again, on an image of the OpenGL driver.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        document = documents->OpenDocument("addin_sample.tsf", "opengl", 0);
        ASSERT_NE(document, nullptr);
        frame->SetCurrentView(document->GetView());
        view = document->GetView();
        model = document->GetModel();
        // The commands' redraws draw text as well: the system's fonts are
        // enumerated once and freed with the process's system record.
        view->Update();
        comment = make_comment("Comment1-1");
        item = make(comment, "item_1");
    }

    /* The keys of the geometry of type directly in key, oldest first. */
    std::vector<TC_Key> contents(TC_Key key, char const *type)
    {
        std::vector<TC_Key> keys;
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Begin_Contents_Search(".", type);
        EString found_type;
        TC_Key found = -1;
        while (manager->TC_Find_Contents(found_type, &found))
            keys.insert(keys.begin(), found);
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        return keys;
    }

    /* A subsegment "Filled" with a polygon, as an arrow head leaves it. */
    void add_filled()
    {
        TC_Key const filled = make(item, "Filled");
        manager->TC_Open_Segment_By_Key(filled);
        float const triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        manager->TC_Insert_Polygon(3, triangle);
        manager->TC_Close_Segment();
    }

    /* What the core keeps for an attribute text: set on a scratch segment
     * and read back. */
    template <class Set, class Show>
    std::string as_stored(char const *text, Set set, Show show)
    {
        TC_Key const scratch = make(comment, "scratch");
        manager->TC_Open_Segment_By_Key(scratch);
        (manager->*set)(text);
        EString value;
        (manager->*show)(value);
        manager->TC_Close_Segment();
        manager->TC_Delete_By_Key(scratch);
        return text_of(value);
    }
    /* The visibility the core keeps after text and then more (when
     * given) are set. */
    std::string stored_visibility(char const *text, char const *more = nullptr)
    {
        TC_Key const scratch = make(comment, "scratch");
        manager->TC_Open_Segment_By_Key(scratch);
        manager->TC_Set_Visibility(text);
        if (more)
            manager->TC_Set_Visibility(more);
        EString value;
        manager->TC_Show_Visibility(value);
        manager->TC_Close_Segment();
        manager->TC_Delete_By_Key(scratch);
        return text_of(value);
    }

    void set_font(TC_Key key, char const *font)
    {
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Set_Text_Font(font);
        manager->TC_Close_Segment();
    }

    void to_viewpoint(float const *world, float *out)
    {
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        manager->TC_Compute_Coordinates(".", "world", world, "viewpoint", out);
        manager->TC_Close_Segment();
    }

    void to_world(float const *viewpoint, float *out)
    {
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        manager->TC_Compute_Coordinates(".", "viewpoint", viewpoint, "world", out);
        manager->TC_Close_Segment();
    }

    TC_Key comment = -1;
    TC_Key item = -1;
};

inline void expect_point(float const *got, float const *want, float tolerance, char const *what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

} // namespace commands_test
