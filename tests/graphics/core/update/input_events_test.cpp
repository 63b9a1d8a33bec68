// Keyboard and locater input: the input string edited key by key and
// echoed into a text through a string cursor, hexadecimal entry, the
// history, string and button events, location events with presses and
// releases, and selection events handed to a selection target.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "database/geometry_records.h"
#include "geometry/insert_frame.h"
#include "geometry/string_cursors.h"
#include "geometry/text.h"
#include "queries/selection_hits.h"
#include "runtime/events.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/input_events.h"

namespace {

// Feeds keys and pointer positions to one driver and checks what they leave behind in the driver's
// input string, the echoed text and the event queue. The driver's entry point is a plain function,
// so what it sees goes into these globals, which the fixture clears before a test. The fixture
// registers that function under "/display", looks up the resulting driver record and marks it
// started by hand. The tests then write the driver's settings directly instead of going through an
// update, and read the results from the driver, the cursor and the world's event list. Nothing
// here takes events off the queue, so counts within a test accumulate.
std::vector<std::pair<tt_driver *, int32_t>> g_requests;
std::vector<tt_locater_report> g_reports;
bool g_selection_finds = false;

// Answers 0 just for a selection request while g_selection_finds is off, and -1 otherwise. The
// type behind payload depends on the request, so it is cast only after the request has been
// tested.
int32_t input_driver(tt_driver *driver, int32_t request)
{
    g_requests.emplace_back(driver, request);
    // The report is copied by value, so a test can look at it after the call that delivered it has
    // returned.
    if (request == DRIVER_REQUEST_TARGET_LOCATER)
        g_reports.push_back(*static_cast<tt_locater_report *>(driver->payload));
    if (request == DRIVER_REQUEST_SELECT) {
        // Leaves the event's hits untouched; the tracking test expects that no selection event
        // stays queued after this answer.
        if (!g_selection_finds)
            return 0;
        auto *event = static_cast<tt_selection_event *>(driver->payload);
        // One hit without an item stands for the results.
        event->hits = new_selection_hit(0.0f, 0.0f);
    }
    return -1;
}

class InputEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // Large enough to keep the three strings the history tests enter; the test of lower limits
        // changes it for itself.
        TC_Define_System_Options("string history limit=10");
        g_requests.clear();
        g_reports.clear();
        g_selection_finds = false;
        TC_Open_Segment("/display");
        TC_Set_Driver(input_driver);
        TC_Close_Segment();
        // The driver record is found by its entry function, by walking the world's driver list
        // after the segment is closed.
        for (auto *d = reinterpret_cast<tt_driver *>(_TOLVAR->driver_list); d; d = d->next_driver)
            if (d->entry == input_driver)
                driver_ = d;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null driver_.
        ASSERT_NE(driver_, nullptr);
        // Assigned rather than or-ed in, so state bits left over from registration are dropped and
        // later checks of single bits start from a known state.
        driver_->state = DRIVER_STARTED;
        driver_->in_force.string_enables = 1;
        // Cleared a second time so that requests made while the driver was being set up do not
        // count towards a test's totals.
        g_requests.clear();
    }
    void TearDown() override { TC_Reset_System(); }

    /* A text of `encoding` in "/echo" with a cursor after its last
     * character that echoes the driver's input. */
    tt_text *echo_into(const char *encoding, const void *text)
    {
        // The text gets its own segment, apart from the driver's, and the key is kept because the
        // item is looked up after the segment is closed.
        TC_Open_Segment("/echo");
        const TC_Key key = TC_KInsert_Text_With_Encoding(0, 0, 0, encoding, text);
        TC_Close_Segment();
        auto *item = reinterpret_cast<tt_text *>(find_item_of_type(key, TYPE_TEXT));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_NE(item, nullptr);
        // For "ab" the character count is 2, so the first typed key lands at position 2, behind
        // the existing text.
        cursor_ = new_string_cursor(item, 0, item->character_count);
        // The pointer stored in in_force below counts as a holder of the cursor. As it is written
        // by hand, its reference must be added by hand too.
        add_reference(&cursor_->header);
        driver_->in_force.echo_cursor = &cursor_->header;
        driver_->in_force.echo_enables = 1;
        return item;
    }

    // Takes key constants and raw codes, which may be mixed in one list; the overload below takes
    // plain text.
    void type(std::initializer_list<int32_t> keys)
    {
        for (int32_t key : keys)
            queue_keyboard_event(driver_, key, 0);
    }
    void type(const char *text)
    {
        // The cast keeps a char above 127 from turning into a negative key where char is signed.
        for (const char *c = text; *c; ++c)
            queue_keyboard_event(driver_, static_cast<unsigned char>(*c), 0);
    }

    // Copies the driver's input string; a null buffer reads as an empty string, so tests can
    // compare without checking for null first.
    std::u16string input() const
    {
        const tt_driver_keyboard_input &k = driver_->keyboard;
        return k.text ? std::u16string(k.text, k.text + k.length) : std::u16string();
    }
    static std::u16string codes(const tt_text *text)
    {
        return text->codes ? std::u16string(text->codes, text->codes + text->character_count) : std::u16string();
    }

    // Lists the events from the head of the queue on, so back() is the newest one. The default of
    // -1 takes events of every type. The events stay in the queue and the pointers are borrowed
    // from it.
    std::vector<tt_object_header *> queued(int type = -1) const
    {
        std::vector<tt_object_header *> events;
        for (tt_object_header *e = _TOLVAR->event_head; e; e = e->next)
            if (type < 0 || e->type == type)
                events.push_back(e);
        return events;
    }

    tt_driver *driver_ = nullptr;
    // Stays null in tests that never call echo_into, such as the history tests, which look at the
    // input string alone.
    tt_string_cursor *cursor_ = nullptr;
};

TEST_F(InputEventsTest, OneByteEchoTakesPrintableCodesOnly)
{
    tt_text *text = echo_into("iso latin one", "ab");
    // 200, 127 + 34 = 161 and 'c' go in; 130 and 31 are control codes in Latin-1 and are dropped.
    type({200, 130, 31, 127 + 34, 'c'});
    EXPECT_EQ(codes(text), (std::u16string{'a', 'b', 200, 161, 'c'}));
    // The input string holds the "ab" that was in the text before typing began, not just the new
    // keys.
    EXPECT_EQ(input(), codes(text));
    // Two characters from the start plus three accepted keys give 5, and the cursor and the input
    // string must agree on it.
    EXPECT_EQ(string_cursor_position(cursor_), 5);
    EXPECT_EQ(driver_->keyboard.position, 5);
}

TEST_F(InputEventsTest, HexadecimalEntryShowsPlaceholdersThenTheCharacter)
{
    tt_text *text = echo_into("unicode", u"");
    // Four digits make one 16-bit code. Until the fourth arrives, a single placeholder stands in
    // the text: 257 times the number of digits so far, hence 257, 514 and 771.
    type("4");
    EXPECT_EQ(codes(text), (std::u16string{257}));
    type("1");
    EXPECT_EQ(codes(text), (std::u16string{514}));
    type("4");
    EXPECT_EQ(codes(text), (std::u16string{771}));
    EXPECT_EQ(driver_->keyboard.position, 0);  // the progress mark sits at the typing point
    type("2");
    // The digits 4, 1, 4, 2 give 0x4142, which replaces the placeholder, and only now does the
    // typing point move on.
    EXPECT_EQ(codes(text), (std::u16string{0x4142}));
    EXPECT_EQ(driver_->keyboard.position, 1);
    // With no digits pending, a letter that is no hexadecimal digit has no effect, while a blank
    // enters itself as 32.
    type("g");
    EXPECT_EQ(codes(text), (std::u16string{0x4142}));
    type(" ");
    EXPECT_EQ(codes(text), (std::u16string{0x4142, 32}));
    // A letter after digits drops the progress mark and the digits.
    type("a");
    type("x");
    EXPECT_EQ(codes(text), (std::u16string{0x4142, 32}));
    // Both cases of letter count as digits, and entry starts afresh with no trace of the "a"
    // dropped above.
    type("aBc9");
    EXPECT_EQ(codes(text), (std::u16string{0x4142, 32, 0xABC9}));
    EXPECT_EQ(input(), codes(text));
}

TEST_F(InputEventsTest, HexadecimalZeroesEnterNoCharacter)
{
    tt_text *text = echo_into("unicode", u"x");
    // The four digits complete the code 0, which is not inserted; the placeholder goes and the
    // typing point stays behind the 'x'.
    type("0000");
    EXPECT_EQ(codes(text), (std::u16string{'x'}));
    EXPECT_EQ(input(), (std::u16string{'x'}));
    EXPECT_EQ(driver_->keyboard.position, 1);
}

TEST_F(InputEventsTest, DoubleByteEncodingsTypeTheirOwnBlankAndTakeWideCharacters)
{
    tt_text *text = echo_into("jec", "");
    type(" ");
    // The key was 32, but the text receives the encoding's own two-byte blank.
    EXPECT_EQ(codes(text), (std::u16string{0x8140}));
    // A 16-bit character goes in as it is (Latin-1 keys below 256 pass
    // every conversion unchanged).
    queue_keyboard_event(driver_, 0x889F, 0);
    EXPECT_EQ(codes(text), (std::u16string{0x8140, 0x889F}));
}

TEST_F(InputEventsTest, EditingKeysMoveAndDelete)
{
    tt_text *text = echo_into("iso latin one", "");
    type("abcd");
    // From position 4, two steps left reach 2, and the backspace there removes the 'b' and leaves
    // position 1.
    type({KEY_LEFT, KEY_LEFT, KEY_BACKSPACE});
    EXPECT_EQ(codes(text), u"acd");
    EXPECT_EQ(driver_->keyboard.position, 1);
    // One step right to 2, 'X' goes in and moves the point to 3, the next step reaches the end at
    // 4, and the last one has nowhere to go.
    type({KEY_RIGHT, 'X', KEY_RIGHT, KEY_RIGHT});
    EXPECT_EQ(codes(text), u"acXd");
    EXPECT_EQ(driver_->keyboard.position, 4);
    // Left goes to 3, so the three characters "acX" before the point are deleted and 'd' remains.
    type({KEY_LEFT, KEY_DELETE_TO_START});
    EXPECT_EQ(codes(text), u"d");
    EXPECT_EQ(string_cursor_position(cursor_), 0);
    type({KEY_BACKSPACE});  // nothing before the typing point
    EXPECT_EQ(codes(text), u"d");
}

TEST_F(InputEventsTest, EnterQueuesAStringEventThatTheButtonEventNames)
{
    echo_into("iso latin one", "");
    std::vector<int32_t> enables(DRIVER_KEY_COUNT, 0);
    // Switches on Enter as the one key that gives a button event; 'h' and 'i' then edit the input
    // without queuing any.
    enables[KEY_ENTER] = 1;
    driver_->in_force.key_enables = enables.data();
    type("hi");
    type({KEY_ENTER});
    // The driver outlives the local vector, so its pointer into that vector is removed before the
    // test ends.
    driver_->in_force.key_enables = nullptr;
    // Only Enter is enabled as a key: one button event, and one string event.
    const auto buttons = queued(TYPE_BUTTON_EVENT);
    const auto strings = queued(TYPE_STRING_EVENT);
    // The sizes are asserted because the lines below index the first element of both lists.
    ASSERT_EQ(buttons.size(), 1u);
    ASSERT_EQ(strings.size(), 1u);
    auto *b = reinterpret_cast<tt_button_event *>(buttons[0]);
    auto *s = reinterpret_cast<tt_string_event *>(strings[0]);
    EXPECT_EQ(b->key, KEY_ENTER);
    EXPECT_EQ(b->string_event, strings[0]);
    EXPECT_EQ(std::u16string(s->text.text, s->text.text + s->text.length), u"hi");
    EXPECT_EQ(s->encoding, ENCODING_LATIN1);
    EXPECT_EQ(s->driver, driver_);
    // Enter hands the text over to the string event and leaves an empty input for the next entry.
    EXPECT_EQ(input(), u"");
    // A 16-bit character is always queued as a button event.
    queue_keyboard_event(driver_, 0x4142, 0);
    // One from Enter and one from this character; key_enables is null by now.
    EXPECT_EQ(queued(TYPE_BUTTON_EVENT).size(), 2u);
}

TEST_F(InputEventsTest, UpAndDownWalkTheHistory)
{
    for (const char *entry : {"one", "two", "three"}) {
        type(entry);
        type({KEY_ENTER});
    }
    type({KEY_UP});
    EXPECT_EQ(input(), u"three");
    EXPECT_EQ(driver_->keyboard.position, 5);
    type({KEY_UP});
    EXPECT_EQ(input(), u"two");
    type({KEY_DOWN});
    EXPECT_EQ(input(), u"three");
    // One step beyond the newest entry leaves the history: the input is empty and recalled returns
    // to -1.
    type({KEY_DOWN});
    EXPECT_EQ(input(), u"");
    EXPECT_EQ(driver_->keyboard.recalled, -1);
    // Past the oldest, up changes nothing.
    type({KEY_UP, KEY_UP, KEY_UP, KEY_UP});
    EXPECT_EQ(input(), u"one");
}

TEST_F(InputEventsTest, AHistoryLimitOfZeroKeepsNothingAndALowerLimitCutsTheHistories)
{
    for (const char *entry : {"one", "two", "three"}) {
        type(entry);
        type({KEY_ENTER});
    }
    // Lowering the limit cuts the existing history to its newest entry, so the second step up
    // below finds nothing older than "three".
    TC_Define_System_Options("string history limit=1");
    type({KEY_UP, KEY_UP});
    EXPECT_EQ(input(), u"three");
    type({KEY_DOWN});
    TC_Define_System_Options("string history limit=0");
    // A limit of 0 drops the history as soon as the option is defined, before any further key is
    // typed.
    EXPECT_EQ(driver_->keyboard.history, nullptr);
    type("four");
    // Enter clears "four" without recording it, so up has nothing to recall.
    type({KEY_ENTER, KEY_UP});
    EXPECT_EQ(input(), u"");
    EXPECT_EQ(driver_->keyboard.history, nullptr);
}

TEST_F(InputEventsTest, ADeletedEchoCursorTakesItsEnablesAway)
{
    echo_into("iso latin one", "");
    // The requested settings name the cursor as well, with a reference of their own, so that the
    // test covers both places that point to it.
    driver_->requested.string_enables = 1;
    driver_->requested.echo_cursor = &cursor_->header;
    add_reference(&cursor_->header);
    driver_->requested.echo_enables = 1;
    // Deletes the cursor while two settings still refer to it; the key typed next must find both
    // pointers cleared.
    TC_Delete_By_Key(cursor_->header.internal_key);
    type("a");
    EXPECT_EQ(driver_->in_force.echo_cursor, nullptr);
    EXPECT_EQ(driver_->requested.echo_cursor, nullptr);
    EXPECT_EQ(driver_->in_force.string_enables, 0);
    EXPECT_TRUE(driver_->state & DRIVER_SETTINGS_PENDING);
    EXPECT_EQ(_TOLVAR->event_settings_changed, -1);
    // With string input switched off, the 'a' is not taken into the input string.
    EXPECT_EQ(input(), u"");
}

/* ---- the locater ---- */

TEST_F(InputEventsTest, ButtonChangesBecomePressesAndReleases)
{
    // Motion without a button is left out on purpose, for the last step of the table.
    driver_->location_enables = LOCATION_BUTTON_DOWN | LOCATION_BUTTON_UP | LOCATION_STILL_DOWN;
    struct Step {
        uint32_t reported;
        float x;
        int32_t buttons;
        int queued_kind;  // 0: nothing queued
    } steps[] = {
        {LOCATER_BUTTON_HELD, 0.5f, 1, LOCATION_BUTTON_DOWN},
        {LOCATER_BUTTON_HELD, 0.5f, 1, 0},                  // the same report again
        {LOCATER_BUTTON_HELD, 0.6f, 1, LOCATION_STILL_DOWN},  // a drag
        {LOCATER_NO_BUTTON, 0.6f, 0, LOCATION_BUTTON_UP},
        {LOCATER_NO_BUTTON, 0.7f, 0, 0},                    // motion is not wanted
    };
    for (const Step &s : steps) {
        // Events from earlier steps are still queued, so a step is judged by the growth of the
        // list, not by its size.
        const size_t before = queued(TYPE_LOCATION_EVENT).size();
        queue_location_event(s.reported, driver_, s.x, -0.25f, s.buttons);
        const auto events = queued(TYPE_LOCATION_EVENT);
        if (!s.queued_kind) {
            EXPECT_EQ(events.size(), before) << s.x;
            continue;
        }
        ASSERT_EQ(events.size(), before + 1) << s.x;
        auto *e = reinterpret_cast<tt_location_event *>(events.back());
        EXPECT_EQ(e->kind, static_cast<uint32_t>(s.queued_kind)) << s.x;
        // Exact comparison holds because the position is passed through unchanged.
        EXPECT_EQ(e->x, s.x);
        EXPECT_EQ(e->y, -0.25f);
        EXPECT_EQ(e->buttons, s.buttons);
        EXPECT_EQ(e->driver, driver_);
    }
}

TEST_F(InputEventsTest, APressNotWantedIsQueuedAsItsCompanion)
{
    // A press is reported, but only LOCATION_STILL_DOWN is enabled, so the event must carry that
    // kind.
    driver_->location_enables = LOCATION_STILL_DOWN;
    queue_location_event(LOCATER_BUTTON_HELD, driver_, 0, 0, 1);
    const auto events = queued(TYPE_LOCATION_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(reinterpret_cast<tt_location_event *>(events[0])->kind, LOCATION_STILL_DOWN);
}

TEST_F(InputEventsTest, ATrackingTargetHearsOfTheLocaterAndSelectionsAreKeptWhenTheyFindSomething)
{
    driver_->location_enables = LOCATION_BUTTON_DOWN;
    // The driver is its own selection target, so one entry function receives both the locater
    // reports and the selection requests. The extra reference is for this pointer.
    driver_->in_force.selection_target = driver_;
    add_reference(&driver_->header);
    driver_->in_force.selection_enables = 1;
    // Selections have a mask of their own: a release triggers one although location_enables asks
    // for presses only.
    driver_->selection_mask = LOCATION_BUTTON_DOWN | LOCATION_BUTTON_UP;
    driver_->state |= DRIVER_LOCATER_FOR_OTHERS;

    queue_location_event(LOCATER_BUTTON_HELD, driver_, 0.1f, 0.2f, 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].kind, LOCATION_BUTTON_DOWN);
    EXPECT_EQ(g_reports[0].x, 0.1f);
    EXPECT_EQ(g_reports[0].buttons, 1);
    // The selection found nothing: no selection event stays.
    EXPECT_TRUE(queued(TYPE_SELECTION_EVENT).empty());
    EXPECT_EQ(reinterpret_cast<tt_location_event *>(queued(TYPE_LOCATION_EVENT)[0])->selection_event, nullptr);

    // Tracking for itself only: no report; a selection that finds something
    // is queued and named by the location event.
    driver_->state |= DRIVER_LOCATER_FOR_SELF;
    g_selection_finds = true;
    // The button is still held from the first press, so a release must come between for the next
    // report to count as a press.
    queue_location_event(LOCATER_NO_BUTTON, driver_, 0.3f, 0.4f, 0);
    queue_location_event(LOCATER_BUTTON_HELD, driver_, 0.3f, 0.4f, 1);
    EXPECT_EQ(g_reports.size(), 1u);
    const auto selections = queued(TYPE_SELECTION_EVENT);
    ASSERT_EQ(selections.size(), 2u);  // the release and the press
    auto *s = reinterpret_cast<tt_selection_event *>(selections[1]);
    EXPECT_EQ(s->kind, LOCATION_BUTTON_DOWN);
    // A position selects a point, so both ends of the x range are the same value; the z range is
    // wide open in both directions.
    EXPECT_EQ(s->x_range[0], 0.3f);
    EXPECT_EQ(s->x_range[1], 0.3f);
    EXPECT_EQ(s->z_range[0], -1e30f);
    EXPECT_EQ(s->z_range[1], 1e30f);
    EXPECT_EQ(s->target, driver_);
    const auto locations = queued(TYPE_LOCATION_EVENT);
    EXPECT_EQ(reinterpret_cast<tt_location_event *>(locations.back())->selection_event, selections[1]);
    int selects = 0;
    for (const auto &r : g_requests)
        selects += r.second == DRIVER_REQUEST_SELECT;
    // The first press, the release and the second press; the first counts too, although it found
    // nothing.
    EXPECT_EQ(selects, 3);
}

} // namespace
