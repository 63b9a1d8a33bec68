/*
 * What the markup model's tests share: a process locale switched for a
 * scope, the time zone pinned to UTC, and a scene fixture with a manager on
 * the test thread, a model and view of the viewer library over it, a
 * profile of the test process's own naming the reviewer, and helpers that
 * build reviews and comments as the scene holds them.
 */
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "graphics/modelview/HDB.h"
#include "platform/config/config.h"
#include "platform/nevraview/documents.h"
#include "tests/graphics/manager/object/manager_fixture.h"
#include "tests/process_folder.h"

namespace redline_test {

/* Switches one category of the process locale for the scope; ok() is false
 * when none of the names is installed (the locale is then unchanged). */
class ScopedLocale {
public:
    ScopedLocale(int category, std::initializer_list<const char *> names) : mCategory(category)
    {
        const char *old = std::setlocale(category, nullptr);
        mOld = old ? old : "C";
        for (const char *name : names) {
            if (std::setlocale(category, name)) {
                mOk = true;
                return;
            }
        }
    }
    ~ScopedLocale() { std::setlocale(mCategory, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    int mCategory;
    std::string mOld;
    bool mOk = false;
};

/* A locale whose decimal separator is a comma, for the scope of the test
 * (every category, as a user's would be); ok() is false when none is
 * installed. */
class CommaLocale {
public:
    CommaLocale()
    {
        const char *old = std::setlocale(LC_ALL, nullptr);
        mOld = old ? old : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                mOk = true;
                return;
            }
        }
        std::setlocale(LC_ALL, mOld.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mOld;
    bool mOk = false;
};

/* Local time is UTC for the scope. */
class UtcZone {
public:
    UtcZone()
    {
        const char *old = std::getenv("TZ");
        mHad = old != nullptr;
        if (old)
            mOld = old;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (mHad)
            setenv("TZ", mOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool mHad = false;
    std::string mOld;
};

/* A manager on the test thread, a model with one configuration holding
 * one sheet (the view's container) with its "SheetReviews", and the
 * reviewer "Ann" in a profile of the process's own. */
class SceneTest : public manager_test::ManagerTest {
protected:
    static void SetUpTestSuite()
    {
        if (!HDB::GetHDB()) {
            static HDB *database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("redline_model");
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            setenv("TOLVAR_CONFIG_DIR", cwd, 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("TOLVAR_CONFIG_DIR");
        folder_.reset();
    }

    void SetUp() override
    {
        ManagerTest::SetUp();
        SetReviewer("Ann");
        model = std::make_unique<TolvarModel>();
        view = std::make_unique<TolvarView>(model.get(), "null", 0);
        model_key = model->GetModelKey();
        manager->TC_Open_Segment_By_Key(model_key);
        config = manager->TC_KOpen_Segment("config-1");
        manager->TC_Set_User_Options("nevra type=part");
        sheet = manager->TC_KOpen_Segment("sheet");
        sheet_reviews = manager->TC_KCreate_Segment("SheetReviews");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        view->SetActiveSheetKey(sheet);
    }
    void TearDown() override
    {
        view.reset();
        model.reset();
        ManagerTest::TearDown();
    }

    static void SetReviewer(const char *name)
    {
        ASSERT_EQ(platform::config::set_profile_string("Reviewer", "Name", name), platform::Status::Ok);
    }

    /* A comment segment named name in the container's "SheetReviews",
     * with options (may be empty) and the given subsegments. */
    TC_Key MakeComment(const char *name, const char *options = "",
                       std::initializer_list<const char *> subsegments = {}, TC_Key reviews = -1)
    {
        manager->TC_Open_Segment_By_Key(reviews == -1 ? sheet_reviews : reviews);
        TC_Key const key = manager->TC_KOpen_Segment(name);
        if (*options)
            manager->TC_Set_User_Options(options);
        for (const char *sub : subsegments)
            manager->TC_KCreate_Segment(sub);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* A review segment name below the model's "Reviews", with the reviewer
     * text "NAME-<reviewer>" in its "Info" (none for null). */
    TC_Key MakeReview(const char *name, const char *reviewer)
    {
        manager->TC_Open_Segment_By_Key(model_key);
        manager->TC_Open_Segment("Reviews");
        TC_Key const key = manager->TC_KOpen_Segment(name);
        manager->TC_Open_Segment("Info");
        manager->TC_Insert_Text(0, 0, 0, EString("PHONE-555"));
        if (reviewer)
            manager->TC_Insert_Text(0, 0, 0, EString((std::string("NAME-") + reviewer).c_str()));
        manager->TC_Insert_Text(0, 0, 0, EString("EMAIL- "));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* The open-segment count, which every operation must leave as it was. */
    int32_t OpenCount()
    {
        int32_t count = -1;
        manager->TC_Begin_Open_Segment_Search();
        manager->TC_Show_Open_Segment_Count(&count);
        manager->TC_End_Open_Segment_Search();
        return count;
    }

    /* One visibility setting of the segment ("" when it sets none). */
    std::string OneVisibility(TC_Key key, const char *kind)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        if (manager->TC_Show_Existence("visibility"))
            manager->TC_Show_One_Visibility(kind, value);
        manager->TC_Close_Segment();
        return value.GetAsUTF8();
    }

    std::string UserOptions(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString options;
        if (manager->TC_Show_Existence("user options"))
            manager->TC_Show_User_Options(options);
        manager->TC_Close_Segment();
        return options.GetAsUTF8();
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    std::unique_ptr<TolvarModel> model;
    std::unique_ptr<TolvarView> view;
    TC_Key model_key = -1, config = -1, sheet = -1, sheet_reviews = -1;
};

} // namespace redline_test
