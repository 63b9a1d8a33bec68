/*
 * toolkit_test.cpp - the scene-bound toolkit: its handler table, thumbnail,
 * prepend root, excluded segments, version, tags, names of contents types
 * and reading contexts.
 */
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "graphics/stream/binding/segment_handlers.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/image_records.h"
#include "graphics/stream/shell.h"
#include "graphics/stream/stream_messages.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

// Two toolkits must never own one set of lists and handlers.
static_assert(!std::is_copy_constructible_v<HStreamFileToolkit>);
static_assert(!std::is_copy_assignable_v<HStreamFileToolkit>);

namespace {

using SceneToolkitInCore = Scene_Test;

TEST(SceneToolkit, HandlerTableBindsTheSegmentRecordsToSceneHandlers)
{
    HStreamFileToolkit tk;
    struct Expected {
        unsigned char opcode;
        std::type_info const &type;
    };
    // One class can serve several opcodes, as with '<' and '{' or '0', 'K' and 'k', so the type
    // alone does not prove an entry right; the opcode held by the handler is checked as well.
    Expected const table[] = {
        {'(', typeid(HTK_Open_Segment)},       {')', typeid(HTK_Close_Segment)},
        {'s', typeid(HTK_Reopen_Segment)},     {'<', typeid(HTK_Referenced_Segment)},
        {'{', typeid(HTK_Referenced_Segment)}, {'0', typeid(HTK_Renumber)},
        {'K', typeid(HTK_Renumber)},           {'k', typeid(HTK_Renumber)},
        {0x7F, typeid(HTK_Delete_Object)},     {',', typeid(HTK_Streaming)},
        {'B', typeid(HTK_Bounding)},           {'b', typeid(HTK_Bounding)},
    };
    for (Expected const &e : table) {
        BBaseOpcodeHandler *h = tk.GetOpcodeHandler(e.opcode);
        ASSERT_NE(h, nullptr) << int(e.opcode);
        // typeid looks at the object behind the base pointer and wants the exact class, so a
        // handler of a derived class would not pass.
        EXPECT_EQ(typeid(*h), e.type) << int(e.opcode);
        EXPECT_EQ(h->Opcode(), e.opcode);
        // Each opcode has an instance of its own.
        BBaseOpcodeHandler *clone = nullptr;
        // The clone belongs to the caller, who deletes it. It must carry the opcode over too, or a
        // clone of a class shared by several opcodes would stand for the wrong record.
        ASSERT_EQ(h->Clone(tk, &clone), TK_Normal);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(typeid(*clone), e.type);
        EXPECT_EQ(clone->Opcode(), e.opcode);
        delete clone;
    }
    EXPECT_NE(tk.GetOpcodeHandler('K'), tk.GetOpcodeHandler('k'));
    EXPECT_NE(tk.GetWalker(), nullptr);
}

TEST(SceneToolkit, ThumbnailFormatsAndSizes)
{
    Capturing_Toolkit tk;
    std::vector<unsigned char> pixels(256 * 256 * 4);
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a copy shifted by
    // a few bytes would not compare equal.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + 3);

    // 256 is the largest side accepted, as the 257 cases below show. Format 1 takes four bytes a
    // pixel: 256 * 256 * 4 = 262144.
    ASSERT_EQ(tk.SetThumbnail(1, 256, 256, pixels.data()), TK_Normal);
    auto *thumbnail = dynamic_cast<TK_Thumbnail *>(tk.GetThumbnail());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetFormat(), 1);
    EXPECT_EQ(thumbnail->GetSize()[0], 256);
    EXPECT_EQ(thumbnail->GetSize()[1], 256);
    ASSERT_NE(thumbnail->GetBytes(), pixels.data()); // a copy
    EXPECT_EQ(std::memcmp(thumbnail->GetBytes(), pixels.data(), 262144), 0);

    // RGB takes three bytes a pixel.
    ASSERT_EQ(tk.SetThumbnail(0, 2, 3, pixels.data()), TK_Normal);
    // The pointer is fetched again because SetThumbnail may have replaced the object it pointed
    // to. The 18 bytes compared are 2 * 3 pixels of three bytes.
    thumbnail = dynamic_cast<TK_Thumbnail *>(tk.GetThumbnail());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(std::memcmp(thumbnail->GetBytes(), pixels.data(), 18), 0);

    // A refused thumbnail leaves none behind, even after a good one.
    EXPECT_EQ(tk.SetThumbnail(2, 10, 10, pixels.data()), TK_Error);
    EXPECT_EQ(tk.GetThumbnail(), nullptr);
    EXPECT_TRUE(tk.reported(tk_msg::kInvalidThumbnailFormat));

    struct Size {
        int width, height;
    };
    // Each case has one bad side and one good one, so width and height are each tested at 0 and at
    // 257, just outside the accepted 1 to 256.
    for (Size s : {Size{0, 10}, Size{257, 10}, Size{10, 0}, Size{10, 257}}) {
        // A good thumbnail is set first so that the null afterwards proves its removal, and the
        // messages are cleared so that a report from an earlier round cannot satisfy the check.
        ASSERT_EQ(tk.SetThumbnail(0, 4, 4, pixels.data()), TK_Normal);
        tk.messages.clear();
        EXPECT_EQ(tk.SetThumbnail(0, s.width, s.height, pixels.data()), TK_Error);
        EXPECT_EQ(tk.GetThumbnail(), nullptr) << s.width << "x" << s.height;
        EXPECT_TRUE(tk.reported(tk_msg::kInvalidThumbnailSize));
    }

    // Restart forgets the thumbnail.
    ASSERT_EQ(tk.SetThumbnail(0, 4, 4, pixels.data()), TK_Normal);
    tk.Restart();
    EXPECT_EQ(tk.GetThumbnail(), nullptr);
}

TEST(SceneToolkit, PrependRootSegmentDropsOneTrailingSlash)
{
    HStreamFileToolkit tk;
    EXPECT_EQ(tk.GetPrependRootSegment(), nullptr);
    tk.SetPrependRootSegment("/a/b/");
    EXPECT_STREQ(tk.GetPrependRootSegment(), "/a/b");
    tk.SetPrependRootSegment("/a/b");
    EXPECT_STREQ(tk.GetPrependRootSegment(), "/a/b");
    // Null takes the toolkit back to having no root at all, which the getter answers with null and
    // not with an empty path.
    tk.SetPrependRootSegment(nullptr);
    EXPECT_EQ(tk.GetPrependRootSegment(), nullptr);
}

TEST(SceneToolkit, ExcludedSegmentsGrowAndRestartForgetsThem)
{
    HStreamFileToolkit tk;
    ID_Key const first[] = {-5, -9};
    // Keys are appended in the order given, whether they come as an array or singly, so the list
    // is -5, -9, -12 and index 2 is the key added alone.
    tk.AddExcludedSegments(2, first);
    tk.AddExcludedSegment(-12);
    ASSERT_EQ(tk.GetExcludedSegmentCount(), 3);
    EXPECT_EQ(tk.GetExcludedSegments()[0], -5);
    EXPECT_EQ(tk.GetExcludedSegments()[2], -12);
    EXPECT_TRUE(tk.SegmentIsExcluded(-9));
    EXPECT_FALSE(tk.SegmentIsExcluded(-7));
    tk.Restart();
    EXPECT_EQ(tk.GetExcludedSegmentCount(), 0);
    EXPECT_FALSE(tk.SegmentIsExcluded(-9));
    // The list can be filled again after Restart; ClearExcludedSegments then empties it without
    // restarting the rest of the toolkit.
    tk.AddExcludedSegment(-3);
    tk.ClearExcludedSegments();
    EXPECT_EQ(tk.GetExcludedSegmentCount(), 0);
}

TEST(SceneToolkit, StringToOpcode)
{
    struct Case {
        char const *type;
        unsigned char preset;
        TK_Status status;
        unsigned char after;
    };
    // The preset is the byte's value before the call, and for an unknown name it decides the
    // status: ':' stays and gives TK_Normal, 0 gives TK_NotFound. A caller who wants to learn that
    // a name is unknown must therefore zero the byte first. Names are case sensitive, as "Shell"
    // shows.
    Case const cases[] = {
        {"shell", 0, TK_Normal, 'S'},
        {"segment", 0, TK_Normal, '('},
        {"include", 0, TK_Normal, '<'},
        {"style", 0, TK_Normal, '{'},
        {"light", 0, TK_Normal, '.'},
        {"cutting section", 0, TK_Normal, '/'},
        {"text path", 0, TK_Normal, '|'},
        {"circular chord", 0, TK_Normal, '\\'},
        {"sphere", 0, TK_Normal, 0x1A},
        {"lods", 0, TK_Normal, 0x19},
        {"streaming mode", 0, TK_Normal, ','},
        {"text spacing", 0, TK_Normal, ' '},
        // Types without a record answer at once and touch nothing.
        {"driver", 0, TK_Normal, 0},
        {"driver options", 'x', TK_Normal, 'x'},
        {"display list", 0, TK_Normal, 0},
        {"metafile", 0, TK_Normal, 0},
        // Unknown names leave the byte as it was.
        {"no such type", ':', TK_Normal, ':'},
        {"no such type", 0, TK_NotFound, 0},
        {"Shell", 0, TK_NotFound, 0},
    };
    for (Case const &c : cases) {
        unsigned char opcode = c.preset;
        EXPECT_EQ(HStreamFileToolkit::StringToOpcode(c.type, &opcode), c.status) << c.type;
        EXPECT_EQ(opcode, c.after) << c.type;
    }
}

TEST(SceneToolkit, StringToHandler)
{
    Capturing_Toolkit tk;
    for (char const *type : {"segment", "include", "style"}) {
        // This pointer is never followed; it only has to differ from null, so that the null found
        // afterwards shows that the failing call cleared it. The three types do have opcodes, yet
        // no handler is made for them by name.
        BBaseOpcodeHandler *h = reinterpret_cast<BBaseOpcodeHandler *>(&tk); // not null
        tk.messages.clear();
        EXPECT_EQ(tk.StringToHandler(type, &h), TK_Error) << type;
        EXPECT_EQ(h, nullptr);
        EXPECT_TRUE(tk.reported(tk_msg::kUnsupportedConfiguration));
        EXPECT_STREQ(tk_msg::kUnsupportedConfiguration,
                     "HStreamFileToolkit found unsupported configuration in TOLVAR database");
    }
    BBaseOpcodeHandler *h = nullptr;
    // A type without a record and an unknown name both answer TK_Normal with a null handler, so
    // the status alone does not promise one; callers have to test the pointer.
    EXPECT_EQ(tk.StringToHandler("driver", &h), TK_Normal);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(tk.StringToHandler("no such type", &h), TK_Normal);
    EXPECT_EQ(h, nullptr);

    // A fresh handler of the installed class, made by its Clone; a
    // record class without one answers its failure.
    ASSERT_EQ(tk.StringToHandler("line", &h), TK_Normal);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Opcode(), 'l');
    EXPECT_NE(h, tk.GetOpcodeHandler('l'));
    EXPECT_EQ(typeid(*h), typeid(*tk.GetOpcodeHandler('l')));
    delete h;
    BBaseOpcodeHandler *expected = nullptr;
    // The expected result is taken from a direct Clone of the installed handler, not written down,
    // so the test holds whether or not that class can be cloned. Both deletes below accept null.
    TK_Status clone_status = tk.GetOpcodeHandler('S')->Clone(tk, &expected);
    EXPECT_EQ(tk.StringToHandler("shell", &h), clone_status);
    EXPECT_EQ(h == nullptr, expected == nullptr);
    delete expected;
    delete h;
    ASSERT_EQ(tk.StringToHandler("streaming mode", &h), TK_Normal);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(typeid(*h), typeid(HTK_Streaming));
    delete h;
}

TEST(SceneToolkit, VersionTexts)
{
    struct Case {
        char const *text;
        int version;
    };
    // The digits up to the first '-' are run together as one number and other characters are
    // skipped: "16.0.1-rc2" gives 1601. Nothing is scaled, so "v 9.1 beta" gives 91 and not 910,
    // and a text with no digit before the '-' gives 0.
    Case const cases[] = {
        {"14.50", 1450},   {"16.0.1-rc2", 1601}, {"15.00-3", 1500},
        {"v 9.1 beta", 91}, {"", 0},             {"-12", 0},
    };
    for (Case const &c : cases)
        EXPECT_EQ(HStreamFileToolkit::ParseTolvarVersion(c.text), c.version) << c.text;
}

TEST_F(SceneToolkitInCore, VersionComesFromTheCore)
{
    char text[256] = {};
    TC_Show_System_Info("Tolvar version", text);
    int expected = 0;
    for (char const *p = text; *p != '\0' && *p != '-'; ++p)
        if (*p >= '0' && *p <= '9')
            expected = expected * 10 + (*p - '0');
    // The loop above repeats the parsing rule on its own, without calling ParseTolvarVersion. A
    // zero would mean that the core's text had no usable digits, and comparing two zeros would
    // prove nothing.
    ASSERT_GT(expected, 0) << text;
    HStreamFileToolkit tk;
    EXPECT_EQ(tk.GetTolvarVersion(), expected);
}

TEST(SceneToolkit, TagQueuesOneNodePerKey)
{
    Capturing_Toolkit tk;
    tk.ClearLastKey();
    EXPECT_EQ(tk.tag(5), TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kTagNoKey));
    EXPECT_EQ(tk.tag_count(), 0);

    // A last key of -1 is not the same as having none: it is accepted quietly and queues nothing,
    // whereas the cleared state above is an error.
    tk.SetLastKey(-1);
    EXPECT_EQ(tk.tag(5), TK_Normal);
    EXPECT_EQ(tk.tag_count(), 0);

    tk.SetLastKey(-40);
    EXPECT_EQ(tk.tag(5), TK_Normal);
    // Tagging the same key and variant again succeeds without adding a node, so the count stays at
    // 1. A single key sits in the node's key field and its keys array stays null.
    EXPECT_EQ(tk.tag(5), TK_Normal);
    ASSERT_EQ(tk.tag_count(), 1);
    EXPECT_EQ(tk.GetTags()->key, -40);
    EXPECT_EQ(tk.GetTags()->variant, 5);
    EXPECT_EQ(tk.GetTags()->keys, nullptr);

    // Two last keys: the node keeps all of them.
    tk.SetLastKey(-41);
    tk.AppendLastKey(-42);
    EXPECT_EQ(tk.tag(-1), TK_Normal);
    // GetTags now answers the node just added, so new nodes go to the front of the list. Its keys
    // keep the order in which they were set and appended.
    ASSERT_EQ(tk.tag_count(), 2);
    ASSERT_EQ(tk.GetTags()->key_count, 2);
    EXPECT_EQ(tk.GetTags()->keys[0], -41);
    EXPECT_EQ(tk.GetTags()->keys[1], -42);

    // A key with a file index gets the variant's offset recorded.
    ASSERT_EQ(tk.AddIndexKeyPair(0, -50), TK_Normal);
    tk.SetLastKey(-50);
    EXPECT_EQ(tk.tag(3), TK_Normal);
    // The start value of -7 is one that the check does not expect, so the 0 has to be written by
    // GetOffset.
    int offset = -7;
    EXPECT_EQ(tk.GetOffset(-50, 3, offset), TK_Normal);
    EXPECT_EQ(offset, 0);
    tk.PopTag();
    // Tagging -50 had made three nodes; PopTag removes one of them.
    EXPECT_EQ(tk.tag_count(), 2);
    tk.Restart();
    EXPECT_EQ(tk.tag_count(), 0);
}

TEST_F(SceneToolkitInCore, ContextsOpenAndCloseTheSegmentsOfKeys)
{
    HStreamFileToolkit tk;
    TC_Key top = TC_KCreate_Segment("/ctx");
    TC_Key inner = TC_KCreate_Segment("/ctx/inner");
    TC_Create_Segment("/ctx/inner/child");
    TC_Open_Segment_By_Key(top);
    // Counted with top already open, so each later check is relative to it: before + 1 means that
    // the context opened its segment, and before - 1 would mean that it closed the caller's.
    int before = open_segment_count();
    tk.ActivateContext(inner);
    EXPECT_EQ(open_segment_count(), before + 1);
    tk.DeactivateContext(inner);
    EXPECT_EQ(open_segment_count(), before);
    tk.ActivateContext(-1);
    tk.DeactivateContext(-1);
    EXPECT_EQ(open_segment_count(), before);

    // A segment an external reference is read into is emptied first; with
    // no segment nothing is touched.
    tk.NewFileContext(-1);
    EXPECT_EQ(open_segment_count(), before);
    // The one subsegment is inner. This has to be checked before gone and holder are created under
    // /ctx, which would change the count.
    EXPECT_EQ(subsegment_count("/ctx"), 1);
    tk.NewFileContext(inner);
    EXPECT_EQ(open_segment_count(), before);
    // The child is gone but inner itself remains, so its key can still be used to read into, and
    // it is not left open.
    EXPECT_EQ(subsegment_count("/ctx/inner"), 0);
    EXPECT_TRUE(segment_exists("/ctx/inner"));

    // A key that names no live segment (one deleted, a geometry item)
    // opens nothing, and its deactivation leaves the caller's segment open.
    TC_Key gone = TC_KCreate_Segment("/ctx/gone");
    TC_Delete_By_Key(gone);
    TC_Open_Segment("/ctx/holder");
    TC_Key item = TC_KInsert_Marker(0, 0, 0);
    TC_Close_Segment();
    // Activation opens nothing for these keys, so deactivation may not simply close whatever is
    // open: that would close top, and the last TC_Close_Segment would no longer have its match.
    for (TC_Key key : {gone, item}) {
        tk.ActivateContext(key);
        EXPECT_EQ(open_segment_count(), before) << key;
        tk.DeactivateContext(key);
        EXPECT_EQ(open_segment_count(), before) << key;
    }
    TC_Close_Segment();
}

} // namespace
