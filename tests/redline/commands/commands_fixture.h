/*
 * What the markup commands' tests share: the add-in's fixture (the test
 * thread's viewer context, the add-in started from its own library) with
 * the graphics started and the sample document open, the add-in's own
 * command hooks in place of the recorders, and small readers of the
 * scene through the thread's manager.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/commands/markup_command.h"
#include "tests/redline/addin/addin_fixture.h"

namespace commands_test {

inline std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

class CommandsTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        if (HasFatalFailure())
            return;
        StartGraphics();
        // The commands' own slots, not the recorders the add-in's tests use.
        UseOwnCommandsAndTools();
        document = Open();
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        model = document->GetModel();
        manager = TolvarUtils::Manager();
        ASSERT_NE(view->GetActiveSheetKey(), -1);
        runner()->ClearExecuted();
        context->GetEventSource()->ClearSent();
        frame->GetTabHost()->ClearCalls();
    }

    void TearDown() override
    {
        platform::set_wall_clock(nullptr);
        AddInTest::TearDown();
    }

    CommandRunner *runner() { return context->GetCommandRunner(); }
    void run(ECommand &command) { runner()->Execute(&command); }

    /* The document kind, set on the configuration as a document carries
     * it. */
    void set_type(char const *type)
    {
        manager->TC_Open_Segment_By_Key(view->GetCurrentConfigKey(0));
        std::string const option = std::string("nevra type = ") + type;
        manager->TC_Set_User_Options(option.c_str());
        manager->TC_Close_Segment();
    }

    /* The subsegment name of key, -1 when it is not there (nothing is
     * made). */
    TC_Key child(TC_Key key, char const *name)
    {
        if (key == -1)
            return -1;
        manager->TC_Open_Segment_By_Key(key);
        TC_Key found = -1;
        if (TolvarUtils::SegmentExists(name)) {
            found = manager->TC_KOpen_Segment(name);
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return found;
    }

    /* A segment made at path below key. */
    TC_Key make(TC_Key key, char const *path)
    {
        manager->TC_Open_Segment_By_Key(key);
        TC_Key const made = manager->TC_KOpen_Segment(path);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return made;
    }

    bool has_option(TC_Key key, char const *name)
    {
        manager->TC_Open_Segment_By_Key(key);
        bool const has = TolvarUtils::UserOptionExists(name);
        manager->TC_Close_Segment();
        return has;
    }

    std::string option(TC_Key key, char const *name)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        TolvarUtils::GetUserOption(name, value);
        manager->TC_Close_Segment();
        return text_of(value);
    }

    std::string visibility(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        manager->TC_Show_Visibility(value);
        manager->TC_Close_Segment();
        return text_of(value);
    }

    std::string rendering_options(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        manager->TC_Show_Rendering_Options(value);
        manager->TC_Close_Segment();
        return text_of(value);
    }

    /* The texts directly in the segment, in the order they were put in
     * (a contents search answers the newest first). */
    std::vector<std::string> texts(TC_Key key)
    {
        std::vector<TC_Key> keys;
        manager->TC_Open_Segment_By_Key(key);
        manager->TC_Begin_Contents_Search(".", "text");
        EString type;
        TC_Key found = -1;
        while (manager->TC_Find_Contents(type, &found))
            keys.push_back(found);
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        std::vector<std::string> result;
        for (TC_Key k : keys) {
            float x = 0, y = 0, z = 0;
            EString text;
            manager->TC_Show_Text(k, &x, &y, &z, text);
            result.insert(result.begin(), text_of(text));
        }
        return result;
    }

    std::string pathname(TC_Key key)
    {
        EString path;
        manager->TC_Show_Segment(key, path);
        return text_of(path);
    }

    /* The comments' segment of the view's container (-1 when not there). */
    TC_Key sheet_reviews() { return child(view->GetActiveSheetKey(), "SheetReviews"); }

    /* A comment segment "Comment<review>-<n>" as the commands write it,
     * with "review" and, for a reply, "parentpath". */
    TC_Key make_comment(char const *name, TC_Key parent = -1)
    {
        TC_Key const comment = make(view->GetActiveSheetKey(), (std::string("SheetReviews/") + name).c_str());
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Set_User_Options("review=reviews/review1");
        if (parent != -1)
            TolvarUtils::SetUserOptionText("parentpath", MakeRelativeSegmentPath(document, parent));
        manager->TC_Close_Segment();
        return comment;
    }

    std::vector<ViewerEventSource::SentEvent> sent(int32_t id)
    {
        std::vector<ViewerEventSource::SentEvent> found;
        for (auto const &e : context->GetEventSource()->Sent()) {
            if (e.id == id)
                found.push_back(e);
        }
        return found;
    }

    EDocument *document = nullptr;
    TolvarView *view = nullptr;
    TolvarModel *model = nullptr;
    ITolvarManager *manager = nullptr;
};

} // namespace commands_test
