// Indices, tags, revisits and the dictionary: the translator, tagging on
// both sides of a stream, the revisit queue, the Dictionary record in each
// format, and locating the dictionary and tagged objects in a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// Appends v low byte first, for example 777 (0x309) becomes 09 03 00 00. The cast to uint32_t
// before the shift keeps negative values such as -5 well defined and gives their two's complement
// bytes.
void put32(std::string &s, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
}

// Copies the bit pattern through memcpy, because reading a float through an int32_t pointer would
// break the aliasing rules, then reuses put32 so floats and integers share one byte order.
void put_float(std::string &s, float f)
{
    int32_t v;
    std::memcpy(&v, &f, 4);
    put32(s, v);
}

// Keys 10, 11, 12 at indices 0, 1, 2: key 10 has variants 0 and 2, key 11
// bounds, key 12 nothing; pauses 50 and 60.
void fill_dictionary_state(Test_Toolkit &tk)
{
    // The pairs have to come before the variants and bounds: the translator answers TK_NotFound
    // for a key without an index, and no return value is checked here, so a swapped order would
    // lose entries silently.
    tk.AddIndexKeyPair(0, 10);
    tk.AddIndexKeyPair(1, 11);
    tk.AddIndexKeyPair(2, 12);
    tk.AddVariant(10, 0, 100, 20);
    tk.AddVariant(10, 2, 300, 5);
    float box[6] = {0, 1, 2, 3, 4, 5};
    tk.AddBounds(11, box);
    tk.RecordPause(50);
    tk.RecordPause(60);
    tk.SetDictionaryOffset(777);
}

// Writes one dictionary record from the state above and returns its bytes. State, format, target
// version and flags are all set before the record is written, since together they decide its
// layout. The check is an EXPECT because the ASSERT macros need a function returning void, and the
// bytes are copied into a string so that the result outlives the local writer.
std::string written_dictionary(int format, int target, int flags)
{
    Test_Toolkit tk;
    fill_dictionary_state(tk);
    tk.SetDictionaryFormat(format, 1);
    tk.SetTargetVersion(target);
    tk.SetWriteFlags(flags);
    Tsf_Writer w(tk, 3);
    EXPECT_EQ(w.opcode('D'), TK_Normal);
    std::vector<char> const &out = w.finish();
    return std::string(out.begin(), out.end());
}

// A toolkit whose translator has the entries the Tag records would have
// made (indices 0..2 for keys 10..12), reading one dictionary record.
TK_Status read_dictionary(Test_Toolkit &tk, std::string const &record)
{
    tk.AddIndexKeyPair(0, 10);
    tk.AddIndexKeyPair(1, 11);
    tk.AddIndexKeyPair(2, 12);
    std::string s = record;
    // A zero byte is the Termination record. It makes ParseBuffer answer TK_Complete; without it a
    // well-formed buffer ends in TK_Pending.
    s.push_back(0x00);
    return tk.ParseBuffer(s.data(), static_cast<int>(s.size()));
}

// Closes the log before reading it, so that text still buffered is in the file. Call it after the
// last step whose messages are to be checked.
std::string log_of(Test_Toolkit &tk, std::string const &path)
{
    tk.CloseLogFile();
    return read_text(path);
}

} // namespace

TEST(Translator, GrowsInStepsAndKnowsAssignedEntries)
{
    Internal_Translator tr;
    ASSERT_EQ(tr.add_pair(5000, 77), TK_Normal);
    // The growth leaves room beyond the index asked for: 5000 + 4096 = 9096. The used count is the
    // highest index plus one, hence 5001.
    EXPECT_EQ(tr.capacity(), 9096);
    EXPECT_EQ(tr.used(), 5001);
    ID_Key key = 0;
    // Index 3 lies below the used count but was skipped by the jump to 5000, so a lookup has to
    // tell a gap from an assigned entry and not just check the range.
    EXPECT_EQ(tr.index_to_key(3, key), TK_NotFound);
    EXPECT_EQ(tr.index_to_key(5000, key), TK_Normal);
    EXPECT_EQ(key, 77);
    // The first index past the capacity, and below it a negative one: both ends of the range are
    // checked before the table is read.
    EXPECT_EQ(tr.index_to_key(9096, key), TK_NotFound);
    EXPECT_EQ(tr.index_to_key(-1, key), TK_NotFound);
    int index = 0;
    EXPECT_EQ(tr.key_to_index(77, index), TK_Normal);
    EXPECT_EQ(index, 5000);
    EXPECT_EQ(tr.key_to_index(78, index), TK_NotFound);
    EXPECT_EQ(tr.add_pair(-1, 5), TK_Error);
    // Indices are capped like every count of the format.
    EXPECT_EQ(tr.add_pair(Internal_Translator::Max_Index + 1, 5), TK_Error);
    EXPECT_EQ(tr.capacity(), 9096) << "a refused index grows nothing";
    tr.clean();
    EXPECT_EQ(tr.capacity(), 0);
    EXPECT_EQ(tr.index_to_key(5000, key), TK_NotFound);
}

TEST(Translator, ManyKeysInOneBucketStayFindable)
{
    Internal_Translator tr;
    // Keys k and k + 0x10000 * j collide often; all must be found.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(tr.add_pair(i, static_cast<ID_Key>(i % 50 + 0x10000 * (i / 50))), TK_Normal);
    // The keys combine 50 low halves with 60 high halves, so 60 keys share each low 16 bits. For
    // example, i = 57 gives 7 + 0x10000 = 65543. The lookup runs after all 3000 inserts, so growth
    // along the way must not lose earlier keys.
    for (int i = 0; i < 3000; ++i) {
        int index = -1;
        ASSERT_EQ(tr.key_to_index(static_cast<ID_Key>(i % 50 + 0x10000 * (i / 50)), index), TK_Normal);
        EXPECT_EQ(index, i);
    }
    // An index paired again belongs to its new key only.
    ASSERT_EQ(tr.add_pair(7, 123456), TK_Normal);
    int index = -1;
    // Index 7 was first paired with key 7 (7 % 50 + 0x10000 * 0). Pairing it again must also undo
    // the old way back from key to index, or key 7 would still lead to an entry that now belongs
    // to 123456.
    EXPECT_EQ(tr.key_to_index(7 + 0, index), TK_NotFound);
    EXPECT_EQ(tr.key_to_index(123456, index), TK_Normal);
    EXPECT_EQ(index, 7);
}

TEST(Translator, VariantsAndBounds)
{
    Internal_Translator tr;
    EXPECT_EQ(tr.add_variant(5, 0, 1, 1), TK_NotFound) << "no index yet";
    EXPECT_EQ(tr.add_bounds(5, nullptr), TK_NotFound);
    tr.add_pair(0, 5);
    int offset = -1, length = -1, index = -1;
    // A key with an index but no stored variants is not an error: the call succeeds with offset 0
    // and length 0. The outputs start at -1 to show that they really were written.
    ASSERT_EQ(tr.key_variant_offset(5, 3, offset, length, index), TK_Normal);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(tr.add_variant(5, -1, -1, -1), TK_Normal);
    EXPECT_EQ(tr.entry(0).extra, nullptr) << "nothing to store, nothing made";
    // A negative argument means something different in each place: the variant -4 is taken as 0,
    // while a negative offset or length keeps the stored value. This call sets offset 40, the next
    // sets length 9, and variant 0 ends up as (40, 9).
    EXPECT_EQ(tr.add_variant(5, -4, 40, -1), TK_Normal) << "negative variant counts as 0";
    EXPECT_EQ(tr.add_variant(5, 0, -1, 9), TK_Normal) << "negative offset leaves it";
    EXPECT_EQ(tr.add_variant(5, 7, 70, 7), TK_Normal);
    // Variants run from 0 to 7, which matches the single mask byte per entry in the dictionary
    // layouts tested below, one bit for each variant.
    EXPECT_EQ(tr.add_variant(5, 8, 80, 8), TK_Error) << "eight variants";
    ASSERT_EQ(tr.key_variant_offset(5, 0, offset, length), TK_Normal);
    EXPECT_EQ(offset, 40);
    EXPECT_EQ(length, 9);
    ASSERT_EQ(tr.key_variant_offset(5, 7, offset), TK_Normal);
    EXPECT_EQ(offset, 70);

    float box[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    EXPECT_EQ(tr.key_bounds(5, out), TK_NotFound);
    ASSERT_EQ(tr.add_bounds(5, box), TK_Normal);
    ASSERT_EQ(tr.key_bounds(5, out), TK_Normal);
    EXPECT_EQ(out[5], 6.0f);
    // Passing null for a known key removes its bounds and succeeds, unlike the call above, where
    // null met a key without an index.
    ASSERT_EQ(tr.add_bounds(5, nullptr), TK_Normal);
    EXPECT_EQ(tr.key_bounds(5, out), TK_NotFound);
}

TEST(Translator, IndexBaseOfTheCurrentFile)
{
    Test_Toolkit tk;
    // These two entries are made before any file is listed. They move the base of the next file to
    // 2 and belong to no listed file themselves.
    tk.AddIndexKeyPair(0, 100);
    tk.AddIndexKeyPair(1, 101);
    ASSERT_EQ(tk.SetNewFile("second.tsf"), TK_Normal);
    EXPECT_EQ(tk.GetListedFileIndexBase(0), 2);
    // AddIndexKeyPair takes the index in the whole table, here 2, while IndexToKey counts from the
    // base of the current file. Index 0 of second.tsf is therefore 2 + 0 = entry 2.
    tk.AddIndexKeyPair(2, 200);
    ID_Key key = 0;
    ASSERT_EQ(tk.IndexToKey(0, key), TK_Normal) << "index 0 of this file is entry 2";
    EXPECT_EQ(key, 200);
    ASSERT_EQ(tk.SetNewFile("third.tsf"), TK_Normal);
    EXPECT_EQ(tk.SelectFile("second.tsf"), TK_Normal);
    EXPECT_STREQ(tk.GetCurrentFile(), "second.tsf");
    EXPECT_EQ(tk.SelectFile("none.tsf"), TK_NotFound);
    tk.AddVariant(101, 0, 9, 1);
    tk.AddVariant(200, 0, 19, 1);
    int offset = 0, length = 0;
    // Starts as a non-null string so that the null expected for key 101 proves the call assigned
    // it. Key 101 sits at entry 1, below the first base of 2.
    char const *file = "x";
    ASSERT_EQ(tk.GetOffset(101, 0, offset, length, file), TK_Normal);
    EXPECT_EQ(file, nullptr) << "before the first listed file";
    ASSERT_EQ(tk.GetOffset(200, 0, offset, length, file), TK_Normal);
    EXPECT_STREQ(file, "second.tsf");
    EXPECT_EQ(offset, 19);
}

TEST(RememberedSegments, SetSemantics)
{
    Test_Toolkit tk;
    // Key -1 is ignored and not stored, so a later lookup of -1 cannot succeed by accident. Other
    // negative keys, such as -77 below, are stored normally.
    tk.remember_segment(-1);
    EXPECT_FALSE(tk.find_segment(-1));
    for (ID_Key k : {5, 5 + 0x10000, 5, -77})
        tk.remember_segment(k);
    EXPECT_TRUE(tk.find_segment(5));
    EXPECT_TRUE(tk.find_segment(5 + 0x10000));
    EXPECT_TRUE(tk.find_segment(-77));
    EXPECT_FALSE(tk.find_segment(6));
    // Restart forgets the remembered segments, so keys from one stream do not carry over to the
    // next.
    tk.Restart();
    EXPECT_FALSE(tk.find_segment(5));
}

TEST(Tags, SameKeyTwiceWritesOneTagRecord)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Force_Tags);
    tk.SetFileOffset(1000);
    Tsf_Writer w(tk);
    TK_Close_Segment close;
    // The first write of key 10 gives it index 0 and adds a Tag record after the segment record.
    // The second finds the index already there and adds none, which yields the bytes ) q ) and
    // leaves the next tag index at 1.
    ASSERT_EQ(w.record(close, 10), TK_Normal);
    ASSERT_EQ(w.record(close, 10), TK_Normal);
    std::vector<char> const &out = w.finish();
    EXPECT_EQ(std::string(out.begin(), out.end()), ")q)");
    int index = -1, offset = 0;
    ASSERT_EQ(tk.KeyToIndex(10, index), TK_Normal);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(tk.PeekTagIndex(), 1);
    // The offset of a repeated key is replaced by the latest one: the second record stands at
    // position 2 of the stream, so 1000 + 2 = 1002.
    ASSERT_EQ(tk.GetOffset(10, 0, offset), TK_Normal);
    EXPECT_EQ(offset, 1002) << "file offset + position of the second record";
}

TEST(Tags, EveryLastKeyGetsAnIndexInOrder)
{
    Test_Toolkit tk;
    char block[64];
    tk.PrepareBuffer(block, sizeof block);
    // SetLastKey starts a new list of last keys and AppendLastKey extends it. One call to tag then
    // writes a one-byte record for each key, pairing 7, 8 and 9 with indices 0, 1 and 2.
    tk.SetLastKey(7);
    tk.AppendLastKey(8);
    tk.AppendLastKey(9);
    ASSERT_EQ(tk.tag(-1), TK_Normal);
    EXPECT_EQ(std::string(block, static_cast<size_t>(tk.CurrentBufferLength())), "qqq");
    for (int i = 0; i < 3; ++i) {
        ID_Key key = 0;
        ASSERT_EQ(tk.IndexToKey(i, key), TK_Normal);
        EXPECT_EQ(key, 7 + i);
    }
    // Starts at 5 so that the expected 0 shows the call wrote it. Key 8 has an index but no
    // recorded offset, and that reads as 0.
    int offset = 5;
    ASSERT_EQ(tk.GetOffset(8, 0, offset), TK_Normal);
    EXPECT_EQ(offset, 0) << "variant -1 records no offset";
}

TEST(Tags, TagWriteCutByAFullBlockResumes)
{
    Test_Toolkit tk;
    // One byte holds exactly one Tag record, so the first key fits and the second has to wait for
    // the next block.
    char block[1];
    tk.PrepareBuffer(block, 1);
    tk.SetLastKey(1);
    tk.AppendLastKey(2);
    ASSERT_EQ(tk.tag(0), TK_Pending) << "the second Tag record does not fit";
    ASSERT_EQ(tk.PrepareBuffer(block, 1), TK_Normal);
    // The repeated call must go on with key 2. Starting over with key 1 would spend a further
    // index, and the index count of 2 and the total of 2 bytes over both blocks would not hold.
    ASSERT_EQ(tk.tag(0), TK_Normal);
    EXPECT_EQ(tk.PeekTagIndex(), 2);
    EXPECT_EQ(tk.accumulator().generated(), 2);
}

TEST(Tags, ReadingTagsPairsTheSameIndices)
{
    Test_Toolkit tk;
    std::string log = temp_path("tags.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    // Stands in for a reader that knows its keys: the last keys are set first, and then the base
    // Execute pairs each of them with the next index. In the other order the base would find no
    // keys to pair.
    struct Keyed_Tag : TK_Tag {
        TK_Status Execute(BStreamFileToolkit &tk) override
        {
            // As the scene binding would: the record before created 12 keys.
            tk.SetLastKey(500);
            for (int i = 1; i < 12; ++i)
                tk.AppendLastKey(500 + i);
            return TK_Tag::Execute(tk);
        }
    };
    tk.SetOpcodeHandler('q', new Keyed_Tag);
    // The buffer holds one complete Tag record but no Termination, so the result is TK_Pending
    // although everything was read.
    ASSERT_EQ(tk.ParseBuffer("q", 1), TK_Pending);
    ID_Key key = 0;
    ASSERT_EQ(tk.IndexToKey(11, key), TK_Normal);
    EXPECT_EQ(key, 511);
    std::string text = log_of(tk, log);
    // One Tag record covers all 12 keys, and the log breaks its line after ten indices. Key 500 +
    // 11 = 511 therefore sits at index 11, the second entry of the second line.
    EXPECT_NE(text.find("[0][1][2][3][4][5][6][7][8][9]\n\t\t\t\t[10][11]"), std::string::npos)
        << text;

    Test_Toolkit plain;
    // Even with no last keys, each Tag record uses up an index. Skipping it would shift the later
    // indices away from those the writer gave out.
    ASSERT_EQ(plain.ParseBuffer("qq", 2), TK_Pending);
    ASSERT_EQ(plain.IndexToKey(1, key), TK_Normal);
    EXPECT_EQ(key, -1) << "without last keys the index pairs with no key";
    EXPECT_EQ(plain.GetOpcodeHandler('q')->Interpret(plain, 1, 0), TK_Error);
}

TEST(Revisits, NeedExactlyOneLastKey)
{
    Test_Toolkit tk;
    std::string log = temp_path("revisit.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    // A revisit item names a single key, so both an empty list and a list of two keys are refused,
    // and neither leaves a partial item in the queue.
    EXPECT_EQ(tk.revisit('s', 1.0f, 0), TK_Error);
    tk.SetLastKey(1);
    tk.AppendLastKey(2);
    EXPECT_EQ(tk.revisit('s', 1.0f, 0), TK_Error);
    EXPECT_EQ(tk.revisit_list(), nullptr) << "nothing queued";
    std::string text = log_of(tk, log);
    EXPECT_NE(text.find("illegal attempt to record nonexistent item for revisiting"),
              std::string::npos);
    EXPECT_NE(text.find("illegal attempt to record compound item for revisiting"),
              std::string::npos);

    // SetLastKey replaces the two keys set above, so exactly one is left and the revisit is
    // accepted. The context key is set beforehand because the queued item takes its value from the
    // toolkit.
    tk.SetLastKey(42);
    tk.set_context_key(9);
    ASSERT_EQ(tk.revisit('S', 2.5f, 3), TK_Normal);
    Internal_Revisit_Item const *item = tk.revisit_list();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_key, 42);
    EXPECT_EQ(item->m_context_key, 9);
    EXPECT_EQ(item->m_variant, 3);
    EXPECT_EQ(item->m_priority, 2.5f);
    EXPECT_EQ(item->m_opcode, 'S');
}

TEST(Revisits, SortByPriorityHighestFirst)
{
    struct Case {
        // The inputs cover an empty list, a single item, equal priorities and negative ones. Equal
        // priorities may come out in any order, as only the sequence of values is compared.
        std::vector<float> in;
    } const cases[] = {{{1, 3, 2}}, {{}}, {{5}}, {{2, 2, 2, 1}}, {{-1, 0, 7, 7, 3, -5, 0.5f}}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        for (float p : c.in) {
            // The key is derived from the priority, for example 0.5 gives 5 and -5 gives -50.
            // After sorting, a mismatch would reveal that priorities were exchanged without their
            // keys.
            tk.SetLastKey(static_cast<ID_Key>(p * 10));
            ASSERT_EQ(tk.revisit('s', p, 0), TK_Normal);
        }
        ASSERT_EQ(tk.sort_revisit(), TK_Normal);
        std::vector<float> got;
        for (Internal_Revisit_Item *r = tk.revisit_list(); r != nullptr; r = r->m_next) {
            got.push_back(r->m_priority);
            EXPECT_EQ(r->m_key, static_cast<ID_Key>(r->m_priority * 10)) << "items move whole";
        }
        std::vector<float> expected = c.in;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        EXPECT_EQ(got, expected);
    }
    Test_Toolkit big;
    // The fixed seed gives the same sequence on every run. With 5000 items and 100 possible
    // priorities, long runs of equal values are certain.
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        big.SetLastKey(i);
        big.revisit('s', static_cast<float>(rng() % 100), 0);
    }
    ASSERT_EQ(big.sort_revisit(), TK_Normal);
    std::vector<Internal_Revisit_Item *> items;
    for (Internal_Revisit_Item *r = big.revisit_list(); r != nullptr; r = r->m_next)
        items.push_back(r);
    // The size check comes first because the sort relinks a list: a lost item would still leave a
    // sorted list, and the next call is told to read 5000 pointers.
    ASSERT_EQ(items.size(), 5000u);
    EXPECT_TRUE(Test_Toolkit::issorted_revisit(items.data(), 5000));
}

TEST(Dictionary, FormatFollowsTargetVersionAndFlags)
{
    // The last column is the format byte expected in the record. Format 3 needs target 1155 or
    // later and compression left on, otherwise it drops to 2: target 1154 gives 2. At target 700
    // both 3 and 1 drop to 0, and a lower requested format is not raised.
    struct Case {
        int format, target, flags, written;
    } const cases[] = {
        {3, 1450, 0, 3}, {3, 1155, 0, 3}, {3, 1154, 0, 2}, {3, 1450, TK_Disable_Compression, 2},
        {3, 700, 0, 0},  {1, 700, 0, 0},  {1, 1450, 0, 1}, {2, 710, 0, 2},
        {0, 1450, 0, 0},
    };
    for (auto const &c : cases) {
        std::string d = written_dictionary(c.format, c.target, c.flags);
        // Guards the two index reads below; an empty record would otherwise be read out of bounds.
        ASSERT_GE(d.size(), 2u);
        EXPECT_EQ(d[0], 'D');
        EXPECT_EQ(d[1], c.written) << c.format << " at " << c.target;
    }
}

TEST(Dictionary, LayoutOfFormatsZeroAndOne)
{
    std::string zero = "D";
    zero.push_back(0);
    put32(zero, 3);
    put32(zero, 0);
    // The mask 0x05 has bits 0 and 2 set, for the two variants of key 10. Their offsets follow in
    // ascending order of variant, 100 and then 300, with no lengths in this format.
    zero.push_back(0x05);
    put32(zero, 100);
    put32(zero, 300);
    put32(zero, 1);
    // Key 11 has bounds but no variants, so its mask is 0. Format 0 has no place for bounds, and
    // the entry ends here.
    zero.push_back(0);
    put32(zero, 2);
    zero.push_back(0);
    put32(zero, 777);
    EXPECT_EQ(written_dictionary(0, 1450, 0), zero) << "offsets only, no first pause";

    std::string one = "D";
    one.push_back(1);
    put32(one, 3);
    put32(one, 0);
    one.push_back(0x05);
    put32(one, 100);
    put32(one, 20);
    put32(one, 300);
    put32(one, 5);
    // After the variants, format 1 adds a byte that says whether bounds follow. It is 0 for key 10
    // and 1 for key 11, whose six floats come directly after it.
    one.push_back(0); // flags
    put32(one, 1);
    one.push_back(0);
    one.push_back(1);
    for (int k = 0; k < 6; ++k)
        put_float(one, static_cast<float>(k));
    put32(one, 2);
    one.push_back(0);
    one.push_back(0);
    // Format 1 keeps just the first of the two recorded pauses, so 60 is absent. The last field is
    // the offset of the dictionary itself.
    put32(one, 50); // first pause
    put32(one, 777);
    EXPECT_EQ(written_dictionary(1, 1450, 0), one);

    // In format 2 the pauses stand ahead of the entries and both are kept. Only this beginning is
    // compared byte for byte; the entries are covered by the round trip below.
    std::string two = written_dictionary(2, 1450, 0);
    std::string pauses = "D";
    pauses.push_back(2);
    pauses.push_back(2);
    pauses.push_back(0);
    put32(pauses, 50);
    put32(pauses, 60);
    EXPECT_EQ(two.substr(0, pauses.size()), pauses);
}

TEST(Dictionary, RoundTripInEveryFormat)
{
    for (int format : {0, 1, 2, 3}) {
        std::string record = written_dictionary(format, 1450, 0);
        Test_Toolkit tk;
        ASSERT_EQ(read_dictionary(tk, record), TK_Complete) << format;
        EXPECT_EQ(tk.GetDictionaryOffset(), 777);
        int offset = 0, length = -1;
        ASSERT_EQ(tk.GetOffset(10, 2, offset, length), TK_Normal);
        EXPECT_EQ(offset, 300);
        // Length starts at -1, so for format 0, which stores no lengths, the expected 0 proves
        // that the call reported a default and did not leave the variable alone.
        EXPECT_EQ(length, format == 0 ? 0 : 5);
        float box[6] = {};
        EXPECT_EQ(tk.GetBounds(11, box) == TK_Normal, format != 0);
        if (format != 0) {
            EXPECT_EQ(box[4], 4.0f);
        }
        // What survives depends on the format: none in 0, the first pause in 1, and both in 2 and
        // 3.
        int pauses = format >= 2 ? 2 : format == 1 ? 1 : 0;
        EXPECT_EQ(tk.GetPauseCount(), pauses);
        if (pauses > 0) {
            EXPECT_EQ(tk.GetFirstPause(), 50);
        }
        // Decompression must have ended with the record. If it were still on, the bytes after a
        // format 3 dictionary would be taken for compressed data.
        EXPECT_FALSE(tk.accumulator().decompressing());
    }
}

TEST(Dictionary, DamagedEntriesAreRefused)
{
    struct Case {
        char const *what;
        int index;
        int mask;
        int offset;
        char const *message;
    } const cases[] = {
        {"negative index", -1, 0, 0, "dictionary entry names an unassigned index"},
        {"unassigned index", 2, 0, 0, "dictionary entry names an unassigned index"},
        {"huge index", 0x7FFFFFF0, 0, 0, "dictionary entry names an unassigned index"},
        {"negative offset", 0, 1, -5, "dictionary variant offset outside the file"},
    };
    for (auto const &c : cases) {
        std::string d = "D";
        d.push_back(0);
        put32(d, 1);
        put32(d, c.index);
        d.push_back(static_cast<char>(c.mask));
        // An offset is present only for a set mask bit. Writing one with mask 0 would shift the
        // dictionary offset that follows.
        if (c.mask != 0)
            put32(d, c.offset);
        put32(d, 0);
        Test_Toolkit tk;
        std::string log = temp_path("damaged.log");
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
        // Index 0 is the one assigned entry. That makes index 2 a plausible but unassigned one,
        // and lets the negative offset case get past the index check and fail on the offset.
        tk.AddIndexKeyPair(0, 10);
        d.push_back(0);
        EXPECT_EQ(tk.ParseBuffer(d.data(), static_cast<int>(d.size())), TK_Error) << c.what;
        EXPECT_NE(log_of(tk, log).find(c.message), std::string::npos) << c.what;
    }
    // Formats end at 3, so the format byte 4 is refused at once, with no more than these two bytes
    // given.
    std::string bad_format = "D";
    bad_format.push_back(4);
    Test_Toolkit tk;
    EXPECT_EQ(tk.ParseBuffer(bad_format.data(), 2), TK_Error);
    std::string bad_count = "D";
    bad_count.push_back(0);
    put32(bad_count, -2);
    tk.Restart(); // after an error the reader starts afresh
    EXPECT_EQ(tk.ParseBuffer(bad_count.data(), static_cast<int>(bad_count.size())), TK_Error);
}

TEST(Dictionary, VariantOffsetsAreCheckedAgainstTheFileBeingRead)
{
    // Header, File_Info, one Tag (index 0), a format 1 dictionary with one
    // entry of one variant, Termination: 50 bytes in all.
    auto file_with = [](int offset, int length) {
        // This line is 15 bytes long. With 5 for File_Info and 1 for the Tag, the dictionary
        // starts at 15 + 5 + 1 = 21, the value stored near the end. Changing any field here
        // changes that number and the total of 50.
        std::string f = ";; TSF V14.50 \n";
        f.push_back('I');
        put32(f, 0);
        f.push_back('q');
        f.push_back('D');
        f.push_back(1);
        put32(f, 1);      // one entry
        put32(f, 0);      // index 0
        f.push_back(1);   // variant 0
        put32(f, offset);
        put32(f, length);
        f.push_back(0);   // no bounds
        put32(f, 0);      // first pause
        put32(f, 21);     // where the dictionary starts
        f.push_back(0);
        return std::vector<char>(f.begin(), f.end());
    };
    // An offset must lie below the size of 50, and offset plus length may reach it: 40 + 10 = 50
    // passes and 40 + 11 = 51 fails. Offset 50 fails even with length 0. In the last case 20 +
    // 0x7FFFFFFF does not fit a signed 32-bit integer, so a wrapped sum must not slip through.
    struct Case {
        char const *what;
        int offset, length;
        TK_Status status;
    } const cases[] = {
        {"inside", 20, 1, TK_Complete},
        {"ends at the end", 40, 10, TK_Complete},
        {"at the size", 50, 0, TK_Error},
        {"far beyond", 100000, 1, TK_Error},
        {"length past the end", 40, 11, TK_Error},
        {"huge length", 20, 0x7FFFFFFF, TK_Error},
    };
    for (auto const &c : cases) {
        std::vector<char> bytes = file_with(c.offset, c.length);
        // The limits in the table are written for exactly 50 bytes, so a change of layout stops
        // the test here and does not quietly move the boundaries.
        ASSERT_EQ(bytes.size(), 50u);
        std::string path = temp_path("offsets.tsf");
        ASSERT_TRUE(write_file(path, bytes));
        std::string log = temp_path("offsets.log");
        Test_Toolkit tk;
        tk.SetLogging(true);
        tk.SetLogFile(log.c_str());
        tk.SetFilename(path.c_str());
        EXPECT_EQ(tk.Read_Stream_File(), c.status) << c.what;
        bool refused = read_text(log).find("TK_Error.  dictionary variant offset outside the file") !=
                       std::string::npos;
        EXPECT_EQ(refused, c.status == TK_Error) << c.what;
        if (c.status == TK_Complete) {
            int offset = 0, length = 0;
            // The Tag was read with no last key, so index 0 is paired with key -1, and the variant
            // has to be looked up under that key.
            ASSERT_EQ(tk.GetOffset(-1, 0, offset, length), TK_Normal) << c.what;
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(length, c.length);
        }

        // Without a file there is no size to check against.
        Test_Toolkit unbound;
        EXPECT_EQ(unbound.ParseBuffer(bytes.data(), static_cast<int>(bytes.size())), TK_Complete)
            << c.what;
    }
}

TEST(Dictionary, LocaterRecord)
{
    Test_Toolkit tk;
    tk.SetDictionarySize(123);
    tk.SetDictionaryOffset(456);
    TK_Dictionary_Locater locater;
    // Interpret copies the size and offset from the toolkit into the record, so both have to be
    // set before it and it has to run before the record is written.
    ASSERT_EQ(locater.Interpret(tk, -1, 0), TK_Normal);
    Tsf_Writer w(tk);
    ASSERT_EQ(w.record(locater), TK_Normal);
    std::vector<char> const &out = w.finish();
    std::string expected = "_";
    put32(expected, 123);
    put32(expected, 456);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    // A fresh toolkit ensures that the two values come from the nine bytes read and not from what
    // was set above.
    Test_Toolkit reader;
    ASSERT_EQ(reader.ParseBuffer(out.data(), static_cast<int>(out.size())), TK_Pending);
    EXPECT_EQ(reader.GetDictionarySize(), 123);
    EXPECT_EQ(reader.GetDictionaryOffset(), 456);
}

namespace {

// A whole file with a dictionary: segments tagged through Close_Segment.
std::vector<char> file_with_dictionary(int extra_flags = 0)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Generate_Dictionary | TK_Force_Tags | extra_flags);
    Tsf_Writer w(tk, 100);
    TK_Open_Segment a, b;
    a.SetSegment("a");
    b.SetSegment("b");
    TK_Close_Segment close;
    // Each record is paired with the key it is written under. The segments close in reverse order,
    // b before a, and each close repeats the key of its open.
    std::vector<Keyed> records = {{&a, 1}, {&b, 2}, {&close, 2}, {&close, 1}};
    return w.whole(records);
}

} // namespace

TEST(Locate, DictionaryAtTheEndOfTheFile)
{
    std::vector<char> file = file_with_dictionary();
    ASSERT_EQ(file.back(), 0);
    std::string path = temp_path("with_dictionary.tsf");
    ASSERT_TRUE(write_file(path, file));
    // The file ends in five bytes: the dictionary offset, low byte first, and the zero of
    // Termination. The step through unsigned char stops bytes of 0x80 and above from being
    // sign-extended into the higher bits.
    uint32_t offset = 0;
    for (int k = 0; k < 4; ++k)
        offset |= static_cast<uint32_t>(static_cast<unsigned char>(file[file.size() - 5 + k])) << (8 * k);
    ASSERT_LT(offset, file.size());
    EXPECT_EQ(file[offset], 'D');

    Test_Toolkit tk;
    // The whole file is parsed first because LocateDictionary refuses to work unless the
    // TK_Generate_Dictionary flag is set, and reading the file is what sets it here.
    ASSERT_EQ(tk.ParseBuffer(file.data(), static_cast<int>(file.size())), TK_Complete);
    ASSERT_EQ(tk.GetWriteFlags(TK_Generate_Dictionary), TK_Generate_Dictionary);
    ASSERT_EQ(tk.OpenFile(path.c_str()), TK_Normal);
    ASSERT_EQ(tk.LocateDictionary(), TK_Normal);
    char block[256];
    int amount = 0;
    ASSERT_EQ(tk.ReadBuffer(block, sizeof block, amount), TK_Normal);
    // The file is now positioned at the dictionary, so one read returns everything from D to the
    // final zero. This equality also needs that remainder to fit the 256-byte block.
    EXPECT_EQ(static_cast<size_t>(amount), file.size() - offset);
    EXPECT_EQ(block[0], 'D');
    EXPECT_EQ(tk.ParseBuffer(block, amount), TK_Complete) << "the dictionary reads again";
}

TEST(Locate, DictionaryFailures)
{
    std::vector<char> good = file_with_dictionary();
    struct Case {
        char const *what;
        int flags;
        bool open;
        std::vector<char> file;
        char const *message;
    };
    // Each variation damages one part of the last five bytes. Setting the highest offset byte to
    // 0x80 makes the offset negative, and 0x7F in the second byte makes it at least 0x7F00 =
    // 32512, past the end of this small file.
    std::vector<char> bad_end = good;
    bad_end.back() = 'x';
    std::vector<char> negative = good;
    negative[negative.size() - 2] = static_cast<char>(0x80);
    std::vector<char> beyond = good;
    beyond[beyond.size() - 4] = 0x7F;
    std::vector<char> at_trailer = good;
    // The position of the stored offset itself. It lies inside the file, so a plain comparison
    // with the file size would accept it, yet no dictionary can begin there.
    uint32_t trailer = static_cast<uint32_t>(good.size() - 5);
    for (int k = 0; k < 4; ++k)
        at_trailer[good.size() - 5 + static_cast<size_t>(k)] = static_cast<char>((trailer >> (8 * k)) & 0xFF);
    Case const cases[] = {
        {"no flag", 0, true, good, "file not generated with dictionary"},
        {"no file", TK_Generate_Dictionary, false, good, "no open file"},
        {"bad last byte", TK_Generate_Dictionary, true, bad_end, "file does not end correctly"},
        {"tiny file", TK_Generate_Dictionary, true, std::vector<char>(3, 0), "file does not end correctly"},
        {"negative offset", TK_Generate_Dictionary, true, negative, "dictionary offset outside the file"},
        {"offset beyond", TK_Generate_Dictionary, true, beyond, "dictionary offset outside the file"},
        {"offset in trailer", TK_Generate_Dictionary, true, at_trailer, "dictionary offset outside the file"},
    };
    for (auto const &c : cases) {
        std::string path = temp_path("locate.tsf");
        ASSERT_TRUE(write_file(path, c.file));
        Test_Toolkit tk;
        std::string log = temp_path("locate.log");
        tk.SetLogging(true);
        ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
        // The flag is set by hand because the file is not parsed here, so each case reaches the
        // check it is meant for. The three zero bytes end in a valid zero but are too short for
        // the five-byte trailer.
        tk.SetWriteFlags(c.flags);
        if (c.open) {
            ASSERT_EQ(tk.OpenFile(path.c_str()), TK_Normal);
        }
        EXPECT_EQ(tk.LocateDictionary(), TK_Error) << c.what;
        EXPECT_NE(log_of(tk, log).find(c.message), std::string::npos) << c.what;
    }
}

TEST(Locate, EntityInTheRightFile)
{
    std::string first = temp_path("first.tsf"), second = temp_path("second.tsf");
    // Every byte differs across both files, so the one character read back identifies both the
    // file and the offset.
    ASSERT_TRUE(write_file(first, std::vector<char>({'0', '1', '2', '3', '4', '5'})));
    ASSERT_TRUE(write_file(second, std::vector<char>({'a', 'b', 'c', 'd'})));
    Test_Toolkit tk;
    ASSERT_EQ(tk.SetNewFile(first.c_str()), TK_Normal);
    tk.AddIndexKeyPair(0, 10);
    tk.AddIndexKeyPair(1, 11);
    ASSERT_EQ(tk.SetNewFile(second.c_str()), TK_Normal);
    // Entry 2 is added after the second file is listed and so belongs to it, while entries 0 and 1
    // belong to the first.
    tk.AddIndexKeyPair(2, 20);
    tk.AddVariant(10, 0, 4, 1);
    tk.AddVariant(11, 0, 60, 1);
    tk.AddVariant(20, 1, 2, 1);
    ASSERT_EQ(tk.SelectFile(first.c_str()), TK_Normal);
    ASSERT_EQ(tk.OpenFile(first.c_str()), TK_Normal);

    char c = 0;
    int amount = 0;
    ASSERT_EQ(tk.LocateEntity(10, 0), TK_Normal);
    ASSERT_EQ(tk.ReadBuffer(&c, 1, amount), TK_Normal);
    EXPECT_EQ(c, '4');
    // Key 20 lives in the other file, so LocateEntity has to switch the current and open file
    // itself before it seeks. Offset 2 there is the letter c.
    ASSERT_EQ(tk.LocateEntity(20, 1), TK_Normal);
    EXPECT_STREQ(tk.GetCurrentFile(), second.c_str());
    ASSERT_EQ(tk.ReadBuffer(&c, 1, amount), TK_Normal);
    EXPECT_EQ(c, 'c');
    // Key 20 has an offset for variant 1 but none for variant 0. An unrecorded offset reads as 0,
    // and so 0 counts as not found and not as the start of the file.
    EXPECT_EQ(tk.LocateEntity(20, 0), TK_NotFound) << "variant offset 0";
    EXPECT_EQ(tk.LocateEntity(99, 0), TK_NotFound) << "unknown key";
    // Key 11 is known and has an offset, but 60 lies past the six bytes of the first file. That is
    // an error, as opposed to the missing entries above.
    EXPECT_EQ(tk.LocateEntity(11, 0), TK_Error) << "offset beyond the file";
}

TEST(ExternalReferences, QueueInOrder)
{
    Test_Toolkit tk;
    // An empty queue answers every question without failing: a null name, context 0, and false for
    // advancing.
    EXPECT_EQ(tk.GetExternalReference(), nullptr);
    EXPECT_EQ(tk.GetExternalReferenceContext(), 0);
    EXPECT_FALSE(tk.NextExternalReference());
    tk.AddExternalReference("p.tsf", 1);
    tk.AddExternalReference("q.tsf", -1);
    EXPECT_STREQ(tk.GetExternalReference(), "p.tsf");
    EXPECT_EQ(tk.GetExternalReferenceContext(), 1);
    // Advancing drops the front reference and reports whether another one is left. The current
    // name therefore has to be read before the call.
    EXPECT_TRUE(tk.NextExternalReference());
    EXPECT_STREQ(tk.GetExternalReference(), "q.tsf");
    // Added while q.tsf is at the front, as happens when a file being read names further ones. It
    // joins at the end and leaves the front in place.
    tk.AddExternalReference("r.tsf", 3);
    EXPECT_TRUE(tk.NextExternalReference());
    EXPECT_STREQ(tk.GetExternalReference(), "r.tsf");
    EXPECT_FALSE(tk.NextExternalReference());
    EXPECT_EQ(tk.GetExternalReference(), nullptr);
    // Draining the queue must also reset its end, so that a reference added later becomes the new
    // front.
    tk.AddExternalReference("s.tsf", 4);
    EXPECT_STREQ(tk.GetExternalReference(), "s.tsf");
}
