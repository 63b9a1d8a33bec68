// Keyboard: key-to-character translation, the keyboard state as procedures
// see it, system keys and the bits of key messages.
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

// Builds a keyboard snapshot by hand, so the translation tests need no window or message queue.
// The two lists set separate bits, so a key may be both down and toggled. The codes index the
// array directly and must lie within it.
KeyboardState state_with(std::initializer_list<uint32_t> down, std::initializer_list<uint32_t> toggled = {})
{
    // The empty braces zero every entry, so a key named in neither list is up and not toggled.
    KeyboardState s{};
    for (uint32_t k : down)
        s[k] |= kKeyStateDown;
    for (uint32_t k : toggled)
        s[k] |= kKeyStateToggled;
    return s;
}

TEST(KeyToChar, UsLayoutTable)
{
    // A count of 0 means that the key yields no character; c is then only a filler and is not
    // compared.
    struct Case { const char *name; uint32_t key; KeyboardState state; int count; char c; };
    // Control with a letter gives the letter's place in the alphabet: kKeyA + 2 is C, the third
    // letter, hence 3. The row with the left shift sets only the sided code, so translation has to
    // honour it without the generic kKeyShift.
    const Case cases[] = {
        {"letter", kKeyA + 6, state_with({}), 1, 'g'},
        {"shifted letter", kKeyA + 6, state_with({kKeyShift}), 1, 'G'},
        {"caps lock letter", kKeyA + 6, state_with({}, {kKeyCapsLock}), 1, 'G'},
        {"caps lock and shift", kKeyA + 6, state_with({kKeyShift}, {kKeyCapsLock}), 1, 'g'},
        {"left shift only", kKeyA, state_with({kKeyLeftShift}), 1, 'A'},
        {"control letter", kKeyA + 2, state_with({kKeyControl}), 1, 3},
        {"alt letter", kKeyA, state_with({kKeyAlt}), 0, 0},
        {"control alt letter", kKeyA, state_with({kKeyControl, kKeyAlt}), 0, 0},
        {"digit", kKey0 + 5, state_with({}), 1, '5'},
        {"shifted digit", kKey0 + 2, state_with({kKeyShift}), 1, '@'},
        {"shifted zero", kKey0, state_with({kKeyShift}), 1, ')'},
        {"control digit", kKey0 + 2, state_with({kKeyControl}), 0, 0},
        {"keypad with num lock", kKeyNumpad0 + 7, state_with({}, {kKeyNumLock}), 1, '7'},
        {"keypad without num lock", kKeyNumpad0 + 7, state_with({}), 0, 0},
        {"keypad decimal", kKeyDecimal, state_with({}, {kKeyNumLock}), 1, '.'},
        {"keypad operators", kKeyMultiply, state_with({}), 1, '*'},
        {"space", kKeySpace, state_with({}), 1, ' '},
        {"return", kKeyReturn, state_with({}), 1, '\r'},
        {"control return", kKeyReturn, state_with({kKeyControl}), 1, '\n'},
        {"tab", kKeyTab, state_with({}), 1, '\t'},
        {"escape", kKeyEscape, state_with({}), 1, 27},
        {"backspace", kKeyBackspace, state_with({}), 1, 8},
        {"punctuation", kKeySemicolon, state_with({}), 1, ';'},
        {"shifted punctuation", kKeyQuote, state_with({kKeyShift}), 1, '"'},
        {"control bracket", kKeyLeftBracket, state_with({kKeyControl}), 1, 27},
        {"function key", kKeyF1, state_with({}), 0, 0},
        {"navigation key", kKeyHome, state_with({}), 0, 0},
        {"modifier alone", kKeyShift, state_with({kKeyShift}), 0, 0},
        {"out of range", 300, state_with({}), 0, 0},
    };
    for (const Case &c : cases) {
        // No row expects 'x', so a call that reports a character but leaves out unwritten fails
        // the comparison below.
        char out = 'x';
        EXPECT_EQ(key_to_char(c.key, key_scan_code(c.key), c.state, out), c.count) << c.name;
        if (c.count) {
            EXPECT_EQ(out, c.c) << c.name;
        }
    }
}

TEST(KeyToChar, ScanCodes)
{
    struct Case { uint32_t key; uint32_t scan; };
    // Scan codes follow the place of a key on the keyboard, not the order of key codes: A is 30
    // but Q, sixteen codes later, is 16. Two keys may share one, as keypad 7 and Home do with 71.
    const Case cases[] = {{kKeyEscape, 1},  {kKey0 + 1, 2},     {kKey0, 11},         {kKeyA + 16, 16} /* Q */,
                          {kKeyA, 30},      {kKeyA + 25, 44},   {kKeyReturn, 28},    {kKeyF1, 59},
                          {kKeyF10, 68},    {kKeyNumpad0 + 7, 71}, {kKeyHome, 71},   {kKeyLeftShift, 42},
                          {kKeyRightShift, 54}, {kKeySpace, 57}, {kKeyF1 + 11, 88}, {kKeyPrintScreen, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(key_scan_code(c.key), c.scan) << c.key;
}

class Keyboard : public HeadlessTest {};

bool g_down_in_handler = false;
bool g_shift_in_handler = false;
// Samples the key state while the D press is being handled, then hands every message on to
// recording_proc, so the log stays complete for the test's later checks.
intptr_t key_state_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == kMsgKeyDown && wp == kKeyA + 3) {
        g_down_in_handler = key_down(kKeyA + 3);
        g_shift_in_handler = key_down(kKeyShift) && key_down(kKeyRightShift) && !key_down(kKeyLeftShift);
    }
    return recording_proc(w, m, wp, lp);
}

// Injecting only queues a key; the state that key_down reads changes as drain takes the message
// out. The right shift goes in first, so it is already down when D is handled and translated,
// which gives 'D' rather than 'd'.
TEST_F(Keyboard, StateChangesWhenTheMessageIsRetrieved)
{
    Handle w = make_window();
    set_window_proc(w, key_state_proc);
    drain();
    inject_key(w, kKeyRightShift, true);
    inject_key(w, kKeyA + 3, true);
    EXPECT_FALSE(key_down(kKeyA + 3)) << "still in the queue";
    log().clear();
    drain();
    EXPECT_TRUE(g_down_in_handler);
    EXPECT_TRUE(g_shift_in_handler) << "a sided modifier sets the generic code too";
    auto ch = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgChar; });
    ASSERT_NE(ch, log().end());
    EXPECT_EQ(ch->wparam, uintptr_t('D'));
    auto shift = std::find_if(log().begin(), log().end(), [](const Entry &e) { return e.message == kMsgKeyDown; });
    ASSERT_NE(shift, log().end());
    EXPECT_EQ(shift->wparam, uintptr_t(kKeyShift)) << "messages carry the generic modifier code";

    inject_key(w, kKeyRightShift, false);
    inject_key(w, kKeyA + 3, false);
    drain();
    EXPECT_FALSE(key_down(kKeyShift));
    EXPECT_FALSE(key_down(kKeyA + 3));

    // Lock keys toggle on each press.
    for (int i = 0; i < 3; ++i) {
        // Three presses are an odd number, so the lock ends toggled on; an even number would leave
        // it as it began.
        inject_key(w, kKeyCapsLock, true);
        inject_key(w, kKeyCapsLock, false);
    }
    drain();
    EXPECT_TRUE(key_toggled(kKeyCapsLock));
    EXPECT_FALSE(key_down(kKeyCapsLock));
    // These are the codes just outside the accepted range: 0 is no key and 256 is one past the
    // last.
    EXPECT_EQ(inject_key(w, 0, true), Status::InvalidArgument);
    EXPECT_EQ(inject_key(w, 256, true), Status::InvalidArgument);
}

TEST_F(Keyboard, KeyMessageBits)
{
    Handle w = make_window();
    drain();
    log().clear();
    inject_key(w, kKeyA, true);
    inject_key(w, kKeyA, true); // auto-repeat
    inject_key(w, kKeyA, false);
    inject_key(w, kKeyDelete, true);
    drain();
    std::vector<uint32_t> bits;
    // The A presses also produce character messages, so only key messages are kept. Narrowing to
    // 32 bits lets the release bit, bit 31, compare as a plain unsigned value.
    for (const Entry &e : log())
        if (e.message == kMsgKeyDown || e.message == kMsgKeyUp)
            bits.push_back(static_cast<uint32_t>(e.lparam));
    ASSERT_EQ(bits.size(), 4u);
    // The low bits hold the repeat count, 1, and the scan code starts at bit 16: 30 for A gives
    // 0x001E0001. The repeat adds bit 30 (0x401E0001), and the release adds bit 31 as well
    // (0xC01E0001).
    EXPECT_EQ(bits[0], 1u | (30u << 16));
    EXPECT_EQ(bits[1], 1u | (30u << 16) | (1u << 30)) << "previous state down";
    EXPECT_EQ(bits[2], 1u | (30u << 16) | (1u << 30) | (1u << 31)) << "release";
    EXPECT_EQ(bits[3], 1u | (83u << 16) | (1u << 24)) << "extended key";
}

TEST_F(Keyboard, SystemKeysAndTheMenuKey)
{
    Handle w = make_window();
    drain();
    log().clear();
    inject_key(w, kKeyF10, true);
    inject_key(w, kKeyF10, false);
    inject_key(w, kKeyLeftAlt, true);
    inject_key(w, kKeyA + 5, true);
    inject_key(w, kKeyA + 5, false);
    inject_key(w, kKeyLeftAlt, false);
    // With alt up again, the same key arrives as an ordinary key message followed by its
    // character, which ends the expected list.
    inject_key(w, kKeyA + 5, true);
    drain();
    EXPECT_EQ(messages_of("main", {kMsgKeyDown, kMsgKeyUp, kMsgSysKeyDown, kMsgSysKeyUp, kMsgSysCommand, kMsgChar}),
              (std::vector<uint32_t>{kMsgSysKeyDown, kMsgSysKeyUp, kMsgSysCommand, kMsgSysKeyDown, kMsgSysKeyDown,
                                     kMsgSysKeyUp, kMsgSysKeyUp, kMsgSysCommand, kMsgKeyDown, kMsgChar}));
    // The list above compares message numbers only, so the command carried in wparam is checked
    // here.
    int key_menu = 0;
    for (const Entry &e : log())
        if (e.message == kMsgSysCommand && e.wparam == kSysCommandKeyMenu)
            ++key_menu;
    EXPECT_EQ(key_menu, 2) << "releasing F10 or alt asks for the menu";
}

} // namespace
