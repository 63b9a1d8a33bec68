// The font search's driver half: the names a display's started driver
// lists (request 32) after the defined fonts, copied at Begin, handed out
// while the driver stays started, released at the end, by End or with
// the thread; and the listing a display answers from its font table.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../recording_driver.h"
#include "database/definitions.h"
#include "update/display_queries.h"
#include "queries/searches.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "text/font_information.h"
#include "text/font_preparation.h"
#include "update/font_table.h"
#include "tolvar.h"
#include "update/display.h"
#include "update/display_query_payloads.h"

namespace {

/* What the installed listing answers: its own names, kept in heap strings
 * the test may free or overwrite once the listing is over. */
struct listing_answer {
    std::vector<std::unique_ptr<std::string>> texts;
    int calls = 0;
    tt_font_list_request last{};
    bool take_exclusive = false;   // the listing takes the exclusive side of the lock
    bool exclusive_refused = false;
};
listing_answer *g_listing = nullptr;

int32_t set_listing(tt_display *, void *argument)
{
    auto *request = static_cast<tt_font_list_request *>(argument);
    listing_answer &a = *g_listing;
    ++a.calls;
    a.last = *request;
    if (a.take_exclusive) {
        tt_exclusive_database_section writing;
        a.exclusive_refused = writing.refused();
    }
    request->names = nullptr;
    request->count = static_cast<int32_t>(a.texts.size());
    if (a.texts.empty())
        return -1;
    // The array is the asker's, from the pool; the texts stay ours.
    auto *list = static_cast<tt_font_list_name *>(pool_alloc(sizeof(tt_font_list_name) * a.texts.size()));
    for (size_t i = 0; i < a.texts.size(); ++i)
        list[i] = {a.texts[i]->data(), a.texts[i]->size()};
    request->names = list;
    return -1;
}

const std::vector<uint8_t> GLYPHS{GLYPH_DATA_FORMAT, 0, 0, 0, 'A', 1, 2, 3, 4, 5, 2, 0, 0, 4, 8, 0};

/* Hands out what is left of the current font search. */
std::vector<std::string> find_all()
{
    std::vector<std::string> found;
    char name[256];
    while (TC_Find_Font(name))
        found.emplace_back(name);
    return found;
}

int32_t font_search_count()
{
    tt_thread_context *context = current_context();
    tt_search_list *list = context ? current_search_list(context, SEARCH_KIND_FONTS) : nullptr;
    return list ? list->count : -1;
}

class FontSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        saved_ = *display_query_routines();
        tt_display_query_routines routines = saved_;
        routines.font_listing = set_listing;
        set_display_query_routines(&routines);
        g_listing = &listing_;
        for (const char *n : {"a", "b", "c"})
            listing_.texts.push_back(std::make_unique<std::string>(n));
        rec_ = std::make_unique<recording_driver>();
        driver_ = rec_->set_on("/d");
        ASSERT_NE(driver_, nullptr);
        defined_before_ = defined_count();
        TC_Define_Font("Font One", "", static_cast<int32_t>(GLYPHS.size()), GLYPHS.data());
        TC_Define_Font("Font Two", "", static_cast<int32_t>(GLYPHS.size()), GLYPHS.data());
    }
    void TearDown() override
    {
        TC_Reset_System();
        rec_.reset();
        set_display_query_routines(&saved_);
        g_listing = nullptr;
    }
    static int32_t defined_count()
    {
        TC_Begin_Font_Search("/", "defined");
        const auto n = static_cast<int32_t>(find_all().size());
        TC_End_Font_Search();
        return n;
    }
    int32_t listings() const
    {
        int32_t n = 0;
        for (int32_t r : rec_->requests())
            n += r == DRIVER_REQUEST_FONT_SEARCH;
        return n;
    }

    tt_display_query_routines saved_{};
    listing_answer listing_;
    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
    int32_t defined_before_ = 0;
};

TEST_F(FontSearchTest, DefinedFontsComeFirstThenTheDriversNamesInOrder)
{
    for (const char *filter : {"defined, generic", "defined, family", "defined, families", "defined, specific"}) {
        TC_Begin_Font_Search("/d", filter);
        EXPECT_EQ(font_search_count(), defined_before_ + 2 + 3) << filter;
        const std::vector<std::string> found = find_all();
        ASSERT_EQ(found.size(), static_cast<size_t>(defined_before_ + 5)) << filter;
        std::vector<std::string> tail(found.end() - 3, found.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"a", "b", "c"})) << filter;
        std::vector<std::string> head(found.begin(), found.end() - 3);
        EXPECT_NE(std::find(head.begin(), head.end(), "font one"), head.end()) << filter;
        EXPECT_NE(std::find(head.begin(), head.end(), "font two"), head.end()) << filter;
        EXPECT_FALSE(TC_Find_Font(nullptr)) << filter;
        TC_End_Font_Search();
    }
    EXPECT_EQ(listings(), 4);
}

TEST_F(FontSearchTest, TheFilterWordsBecomeTheListingsThreeFlags)
{
    struct row {
        const char *filter;
        int32_t generic, defined, alternatives;
    };
    const row rows[] = {
        {"generic", 1, 0, 0},
        {"families", 0, 1, 0},
        {"family", 0, 1, 0},
        {"specific", 0, 1, 1},
        {"generic, specific", 1, 1, 1},
    };
    for (const row &r : rows) {
        TC_Begin_Font_Search("/d", r.filter);
        TC_End_Font_Search();
        EXPECT_EQ(listing_.last.generic != 0, r.generic != 0) << r.filter;
        EXPECT_EQ(listing_.last.defined != 0, r.defined != 0) << r.filter;
        EXPECT_EQ(listing_.last.alternatives != 0, r.alternatives != 0) << r.filter;
    }
}

TEST_F(FontSearchTest, NoListingIsAskedForWithoutADriverWordOrADisplay)
{
    // "defined" alone and an empty filter never ask the driver.
    TC_Begin_Font_Search("/d", "defined");
    EXPECT_EQ(font_search_count(), defined_before_ + 2);
    TC_End_Font_Search();
    TC_Begin_Font_Search("/d", "");
    EXPECT_EQ(font_search_count(), 0);
    EXPECT_FALSE(TC_Find_Font(nullptr));
    TC_End_Font_Search();
    EXPECT_EQ(listings(), 0);
    EXPECT_EQ(listing_.calls, 0);
    // A pathname that names no display: an empty search, or the defined
    // half only.
    for (const char *display : {"/nowhere", "/", ""}) {
        TC_Begin_Font_Search(display, "generic");
        EXPECT_EQ(font_search_count(), 0) << display;
        EXPECT_TRUE(find_all().empty()) << display;
        TC_End_Font_Search();
        TC_Begin_Font_Search(display, "defined, generic");
        EXPECT_EQ(font_search_count(), defined_before_ + 2) << display;
        TC_End_Font_Search();
    }
    EXPECT_EQ(listing_.calls, 0);
}

TEST_F(FontSearchTest, TheNamesHandedOutAreTheOnesCollectedAtBegin)
{
    TC_Begin_Font_Search("/d", "generic");
    // The driver's own names go (its font records were replaced) before
    // the search hands them out.
    for (auto &t : listing_.texts)
        t.reset();
    listing_.texts.clear();
    EXPECT_EQ(find_all(), (std::vector<std::string>{"a", "b", "c"}));
    TC_End_Font_Search();
}

TEST_F(FontSearchTest, NamesAreCutAtTheCStringLength)
{
    listing_.texts.push_back(std::make_unique<std::string>(std::string(40, 'x')));
    TC_Define_System_Options("c string length = 16");
    TC_Begin_Font_Search("/d", "generic");
    std::vector<std::string> found = find_all();
    TC_End_Font_Search();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_LE(found[3].size(), 15u);
    EXPECT_EQ(found[3].substr(0, 5), "xxxxx");
}

TEST_F(FontSearchTest, ADriverStoppedDuringTheSearchEndsItsNames)
{
    const int32_t held = driver_->header.reference_count;
    TC_Begin_Font_Search("/d", "generic");
    EXPECT_EQ(driver_->header.reference_count, held + 1);
    char name[256];
    ASSERT_TRUE(TC_Find_Font(name));
    ASSERT_TRUE(TC_Find_Font(name));
    EXPECT_STREQ(name, "b");
    add_reference(&driver_->header);  // the test looks at the record after it goes
    TC_Delete_Segment("/d");
    EXPECT_FALSE(TC_Find_Font(name));
    // The search let go of the driver.
    EXPECT_EQ(driver_->header.reference_count, 1);
    EXPECT_FALSE(TC_Find_Font(name));
    TC_End_Font_Search();
    release_reference(&driver_->header);
}

TEST_F(FontSearchTest, TheLastNameReleasesTheDriver)
{
    const int32_t held = driver_->header.reference_count;
    TC_Begin_Font_Search("/d", "generic");
    EXPECT_EQ(find_all().size(), 3u);
    EXPECT_EQ(driver_->header.reference_count, held);
    TC_End_Font_Search();
    EXPECT_EQ(driver_->header.reference_count, held);
    // Ended before the last name: End lets go.
    TC_Begin_Font_Search("/d", "generic");
    char name[256];
    ASSERT_TRUE(TC_Find_Font(name));
    TC_End_Font_Search();
    EXPECT_EQ(driver_->header.reference_count, held);
}

TEST_F(FontSearchTest, ANestedSearchLeavesTheOuterOneWhereItWas)
{
    TC_Begin_Font_Search("/d", "generic");
    char name[256];
    ASSERT_TRUE(TC_Find_Font(name));
    EXPECT_STREQ(name, "a");
    listing_.texts.clear();
    listing_.texts.push_back(std::make_unique<std::string>("inner"));
    TC_Begin_Font_Search("/d", "generic");
    EXPECT_EQ(find_all(), (std::vector<std::string>{"inner"}));
    TC_End_Font_Search();
    EXPECT_EQ(find_all(), (std::vector<std::string>{"b", "c"}));
    TC_End_Font_Search();
}

TEST_F(FontSearchTest, AThreadEndingWithAFontSearchBegunReleasesTheDriver)
{
    _TOLVAR->threading_mode = THREADING_FULL;
    const int32_t held = driver_->header.reference_count;
    std::thread worker([] {
        TC_Begin_Font_Search("/d", "generic");
        char name[256];
        TC_Find_Font(name);
        // The thread ends with the search begun.
    });
    worker.join();
    EXPECT_EQ(driver_->header.reference_count, held);
    TC_Delete_Segment("/d");  // the driver can go now
    _TOLVAR->threading_mode = THREADING_NONE;
}

TEST_F(FontSearchTest, ThreadedListingRunsOutsideTheDatabaseLock)
{
    // In the full threading mode the driver is asked without the shared
    // side held: a listing that must change the database is not refused
    // (and one that waited for the exclusive side would not deadlock),
    // while another thread keeps updating a different display.
    recording_driver other(nullptr, recording_slots::none);
    ASSERT_NE(other.set_on("/other"), nullptr);
    TC_Update_Display();
    _TOLVAR->threading_mode = THREADING_FULL;
    listing_.take_exclusive = true;
    std::atomic<bool> done{false};
    std::thread updater([&] {
        while (!done)
            TC_Update_One_Display("/other");
    });
    for (int i = 0; i < 20; ++i) {
        TC_Begin_Font_Search("/d", "generic");
        EXPECT_EQ(find_all().size(), 3u);
        TC_End_Font_Search();
    }
    done = true;
    updater.join();
    EXPECT_FALSE(listing_.exclusive_refused);
    _TOLVAR->threading_mode = THREADING_NONE;
}

/* ---- the listing a display answers ---- */

class FontListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        rec_ = std::make_unique<recording_driver>(nullptr, recording_slots::none);
        driver_ = rec_->set_on("/d");
        ASSERT_NE(driver_, nullptr);
        display_ = driver_->display;
    }
    void TearDown() override
    {
        TC_Reset_System();
        rec_.reset();
    }
    std::vector<std::string> listing(int32_t generic, int32_t defined, int32_t alternatives, int32_t *answer = nullptr)
    {
        tt_font_list_request request{};
        request.generic = generic;
        request.defined = defined;
        request.alternatives = alternatives;
        const int32_t a = answer_font_listing(display_, &request);
        if (answer)
            *answer = a;
        std::vector<std::string> out;
        for (int32_t i = 0; i < request.count; ++i)
            out.emplace_back(request.names[i].text, request.names[i].length);
        free_font_list_answer(&request);
        return out;
    }
    std::unique_ptr<recording_driver> rec_;
    tt_driver *driver_ = nullptr;
    tt_display *display_ = nullptr;
};

TEST_F(FontListingTest, GenericNamesComeInTheirOrderOnlyWhenTheDisplayHasThem)
{
    tt_display_fonts *table = display_fonts(display_);
    register_font(nullptr, "Serifed", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 1.5f);
    register_font(nullptr, "Fixed", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 1.5f);
    add_font_name_to_category(FONT_CATEGORY_TYPEWRITER, table, "Fixed");
    add_font_name_to_category(FONT_CATEGORY_ROMAN, table, "Serifed");
    // The stroked font is defined once by the listing itself.
    EXPECT_EQ(listing(1, 0, 0), (std::vector<std::string>{"roman", "stroked", "typewriter"}));
    // A font stays in one category: two more families for the others.
    register_font(nullptr, "Plain", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 1.5f);
    register_font(nullptr, "Default", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 1.5f);
    add_font_name_to_category(FONT_CATEGORY_SANS_SERIF, table, "Plain");
    add_font_name_to_category(FONT_CATEGORY_SYSTEM_DEFAULT, table, "Default");
    EXPECT_EQ(listing(1, 0, 0),
              (std::vector<std::string>{"roman", "sans serif", "stroked", "system default", "typewriter"}));
}

TEST_F(FontListingTest, FamiliesFollowWithOrWithoutTheirAlternativeNames)
{
    tt_display_fonts *table = display_fonts(display_);
    find_outline_fonts_once(display_);
    const std::vector<std::string> before = listing(0, 1, 1);
    // An enumerated family (no transforms), a defined one, and a family
    // with a size of its own name.
    register_font(nullptr, "Enumerated", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 0.0f);
    set_font_capabilities("Enumerated", FONT_ROTATES_FREELY | FONT_SCALES_WIDTH, table);
    register_font(nullptr, "Defined", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 0.0f);
    set_font_capabilities("Defined", FONT_CAPABILITIES_FULL, table);
    register_font("Sized-12", "Sized", table, ENCODING_UNICODE, 12.0f, 14.0f);
    std::vector<std::string> with = listing(0, 1, 1);
    ASSERT_GE(with.size(), before.size() + 4);
    EXPECT_EQ(std::vector<std::string>(with.end() - 4, with.end()),
              (std::vector<std::string>{"Enumerated", "Defined", "Sized", "Sized-12"}));
    std::vector<std::string> without = listing(0, 1, 0);
    EXPECT_EQ(std::vector<std::string>(without.end() - 2, without.end()),
              (std::vector<std::string>{"Defined", "Sized"}));
    // Generic names first.
    std::vector<std::string> both = listing(1, 1, 0);
    EXPECT_EQ(both.front(), "stroked");
}

TEST_F(FontListingTest, AnEmptyListingAnswersTrueWithNoNames)
{
    int32_t answer = 0;
    display_fonts(display_)->driver_fonts_found = -1;  // nothing defined by the driver
    display_fonts(display_)->stroked_font_defined = -1;
    EXPECT_TRUE(listing(1, 0, 0, &answer).empty());
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(answer_font_listing(display_, nullptr), 0);
}

TEST_F(FontListingTest, TheRequestListsThroughItsFrame)
{
    tt_font_list_request request{};
    request.generic = 1;
    void *saved = driver_->payload;
    driver_->payload = &request;
    EXPECT_EQ(send_driver_request(driver_, DRIVER_REQUEST_FONT_SEARCH), -1);
    driver_->payload = saved;
    ASSERT_EQ(request.count, 1);
    EXPECT_EQ(std::string(request.names[0].text, request.names[0].length), "stroked");
    free_font_list_answer(&request);
}


TEST_F(FontListingTest, ADisplayRestartedBetweenBeginAndFindHandsOutTheNamesOfBegin)
{
    recording_driver device(nullptr, recording_slots::device);
    tt_driver *driver = device.set_on("/e");
    ASSERT_NE(driver, nullptr);
    tt_display_fonts *table = display_fonts(driver->display);
    register_font(nullptr, "Serifed", table, ENCODING_UNICODE, FONT_SIZE_SCALABLE, 1.5f);
    add_font_name_to_category(FONT_CATEGORY_ROMAN, table, "Serifed");
    TC_Begin_Font_Search("/e", "generic");
    ASSERT_TRUE(driver->state & DRIVER_STARTED);
    EXPECT_EQ(font_search_count(), 2);
    // The device stops (its fonts go) and starts again; a second search
    // lists the display's fonts anew, replacing the names of the first.
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_STOP), -1);
    EXPECT_EQ(send_driver_request(driver, DRIVER_REQUEST_START), -1);
    ASSERT_TRUE(driver->state & DRIVER_STARTED);
    TC_Begin_Font_Search("/e", "generic");
    EXPECT_EQ(find_all(), (std::vector<std::string>{"stroked"}));
    TC_End_Font_Search();
    EXPECT_EQ(find_all(), (std::vector<std::string>{"roman", "stroked"}));
    TC_End_Font_Search();
}

} // namespace

/* ---- request 33: font information ---- */

namespace {

class FontInformationTest : public FontListingTest {
protected:
    std::string item(int32_t kind, const char *name, int32_t family = 0, int32_t *answer = nullptr)
    {
        tt_font_info_request request{};
        request.kind = kind;
        request.name = name;
        request.family = family;
        std::strcpy(request.answer, "untouched");
        const int32_t a = answer_text_information(display_, &request);
        if (answer)
            *answer = a;
        return request.answer;
    }
};

TEST_F(FontInformationTest, ItemsAnswerForANamedFontOrAGenericFamily)
{
    TC_Define_Font("Font One", "", static_cast<int32_t>(GLYPHS.size()), GLYPHS.data());
    struct row {
        int32_t kind;
        const char *name;
        int32_t family;
        const char *expected;
    };
    const row rows[] = {
        {0, "Dorudad", 0, "yes"},
        {0, "No Such Font", 0, "no"},
        {0, nullptr, FONT_CATEGORY_STROKED, "yes"},
        {1, "Dorudad", 0, "0.0"},  // one scalable size
        {3, "Dorudad", 0, "unknown"},
        {4, "Dorudad", 0, "yes"},
        {5, "Dorudad", 0, "unknown"},
        {6, nullptr, FONT_CATEGORY_STROKED, "stroked"},
        {6, "Dorudad", 0, "stroked"},
        {7, "Dorudad", 0, "0.0"},
        {9, "Dorudad", 0, "yes"},
        {10, "Dorudad", 0, "yes"},
        {11, "Dorudad", 0, "yes"},
        {12, "Dorudad", 0, "internal"},
        {12, "Font One", 0, "yes"},
        {12, "No Such Font", 0, "no"},
        {13, "Dorudad", 0, "unicode"},
        {15, "Dorudad", 0, "no"},
    };
    for (const row &r : rows) {
        int32_t answer = 0;
        EXPECT_EQ(item(r.kind, r.name, r.family, &answer), r.expected) << r.kind << " " << (r.name ? r.name : "");
        EXPECT_EQ(answer, -1);
    }
    // An item no table holds is not answered.
    int32_t answer = 5;
    EXPECT_EQ(item(99, "Dorudad", 0, &answer), "untouched");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(answer_text_information(display_, nullptr), 0);
}

TEST_F(FontInformationTest, TheRequestAnswersThroughItsFrame)
{
    tt_font_info_request request{};
    request.kind = 0;
    request.name = "Dorudad";
    void *saved = driver_->payload;
    driver_->payload = &request;
    EXPECT_EQ(send_driver_request(driver_, DRIVER_REQUEST_TEXT_EXTENT), -1);
    driver_->payload = saved;
    EXPECT_STREQ(request.answer, "yes");
}

TEST_F(FontInformationTest, ADisplayWithoutAWindowIsPreparedForATextExtent)
{
    // The extent's argument says it is one (its first word is item 8), so
    // the request's frame prepares the display first; a display never
    // updated is measured in the attributes from the top of the tree.
    recording_driver device(nullptr, recording_slots::device);
    tt_driver *driver = device.set_on("/e");
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->display->window_open, 0);
    tt_text_extent_request request{};
    EXPECT_EQ(request.kind, TEXT_QUERY_EXTENT);
    float x = 0.0f, y = 0.0f;
    TC_Compute_Text_Extent("/e", "AB", &x, &y);
    EXPECT_GT(y, 0.0f);  // answered: a line of the stroked font's height
}

} // namespace

