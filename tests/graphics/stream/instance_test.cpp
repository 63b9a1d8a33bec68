// Instances: the Repeat_Object record, recorded instances and their
// lookup, and the frame that makes a comparison cheap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

namespace {

// A shell-like handler that counts the records it is offered.
class Matching_Handler : public BBaseOpcodeHandler {
public:
    // The fixed answer decides how a lookup goes: false turns down each candidate so the search
    // moves on, true accepts the one offered.
    explicit Matching_Handler(unsigned char op, bool answer)
        : BBaseOpcodeHandler(op), m_answer(answer)
    {
    }
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    TK_Status Write(BStreamFileToolkit &) override { return TK_Normal; }
    // The key is noted before the answer is given, so offered shows the order of the candidates
    // and also which ones were filtered out without asking the handler.
    bool Match_Instance(BStreamFileToolkit const &, Recorded_Instance *r) override
    {
        offered.push_back(r->m_key);
        return m_answer;
    }
    std::vector<ID_Key> offered;

private:
    bool m_answer;
};

// Copies the record's fields while it is being executed, because the toolkit resets its handler
// after each record and the getters could no longer be relied on once ParseBuffer returns.
struct Kept_Instance : TK_Instance {
    int from = 0, from_variant = 0, to = 0, to_variant = 0, options = 0;
    float matrix[16] = {};
    TK_Status Execute(BStreamFileToolkit &) override
    {
        from = GetFromIndex();
        from_variant = GetFromVariant();
        to = GetToIndex();
        to_variant = GetToVariant();
        options = GetOptions();
        std::memcpy(matrix, GetMatrix(), sizeof matrix);
        return TK_Normal;
    }
};

// p (row vector, w = 1) times a 4x4 row-major matrix.
void transform(float const p[3], float const m[16], float out[3])
{
    // The translation sits in elements 12 to 14. The fourth column is not used, so the result is
    // right only for affine matrices.
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

} // namespace

TEST(RepeatObject, SixtySixBytesAndAnAffineMatrixOnReading)
{
    float m[16];
    // The values 1 to 16 make each element name its own place, so a misplaced row or column shows
    // up in the comparison below.
    for (int k = 0; k < 16; ++k)
        m[k] = static_cast<float>(k + 1); // the fourth column is not affine
    // Options 0x101 do not fit in one byte. Only the low byte 0x01 is written, and the reader gets
    // back 1.
    TK_Instance instance(4, 1, 9, 2, 0x101, m);
    Test_Toolkit tk;
    Tsf_Writer w(tk, 5);
    ASSERT_EQ(w.record(instance), TK_Normal);
    std::vector<char> const &out = w.finish();
    // 66 is 1 opcode byte, 16 for four ints, 1 for the options and 48 for twelve floats. The
    // options therefore stand at 1 + 16 = 17 and the matrix starts at 18.
    ASSERT_EQ(out.size(), 66u);
    EXPECT_EQ(out[0], '&');
    EXPECT_EQ(out[17], 0x01) << "options travel as one byte";
    float third_row_first;
    // 24 bytes skip two rows of three floats, so this is m[8], which holds 9. With four floats to
    // a row the same place would hold 7.
    std::memcpy(&third_row_first, out.data() + 18 + 24, 4);
    EXPECT_EQ(third_row_first, 9.0f) << "rows without their fourth element";

    Test_Toolkit reader;
    Kept_Instance *kept = new Kept_Instance;
    reader.SetOpcodeHandler('&', kept);
    // Pending is the good result here: the buffer holds no Termination record, so the toolkit goes
    // on waiting for more.
    ASSERT_EQ(reader.ParseBuffer(out.data(), static_cast<int>(out.size())), TK_Pending);
    EXPECT_EQ(kept->from, 4);
    EXPECT_EQ(kept->from_variant, 1);
    EXPECT_EQ(kept->to, 9);
    EXPECT_EQ(kept->to_variant, 2);
    EXPECT_EQ(kept->options, 1);
    // The fourth column was written as 4, 8, 12, 16 in m but is not in the record; reading fills
    // in 0, 0, 0, 1.
    float const expected[16] = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(kept->matrix[k], expected[k]) << k;
}

TEST(RepeatObject, TagsItsKeysAfterTheRecord)
{
    Test_Toolkit tk;
    // A file offset other than zero separates the position in the file from the position in the
    // buffer, which is 0 for the first record.
    tk.SetFileOffset(100);
    std::string log = temp_path("instance.log");
    tk.SetLogging(true);
    ASSERT_EQ(tk.OpenLogFile(log.c_str(), "w"), TK_Normal);
    Tsf_Writer w(tk, 3);
    TK_Instance first(0, 0, 1, 2);
    ASSERT_EQ(w.record(first, 55), TK_Normal);
    TK_Instance again(0, 0, 1, -1);
    ASSERT_EQ(w.record(again, 55), TK_Normal);
    std::vector<char> const &out = w.finish();
    // Both records use key 55, yet only the first is followed by a tag byte: by the second one the
    // key already has an index.
    ASSERT_EQ(out.size(), 66u + 1 + 66u);
    EXPECT_EQ(out[66], 'q') << "a Tag record for the key without an index";
    int index = -1, offset = 0;
    ASSERT_EQ(tk.KeyToIndex(55, index), TK_Normal);
    EXPECT_EQ(index, 0);
    // Variant 2 is the target variant of the first instance, whose record starts at position 0, so
    // the offset is 100 + 0.
    ASSERT_EQ(tk.GetOffset(55, 2, offset), TK_Normal);
    EXPECT_EQ(offset, 100) << "file offset + position of the record";
    // The log is closed before it is read back, so that buffered text has reached the file.
    tk.CloseLogFile();
    EXPECT_NE(read_text(log).find("[0:0 - 1:2]"), std::string::npos);
    EXPECT_NE(read_text(log).find("[0:0 - 1:-1]"), std::string::npos);
}

TEST(RecordedInstances, LookupComparesOpcodeAndCounts)
{
    Test_Toolkit tk;
    Matching_Handler shell('S', false), mesh('M', false), yes('S', true);
    // Keys 1 and 4 agree in opcode and counts, key 2 has the same counts in another order, and key
    // 3 differs only in opcode. Each part of the comparison thus has an entry that it alone must
    // reject.
    tk.record_instance(1, 0, &shell, 10, 20, 30);
    tk.record_instance(2, 0, &shell, 30, 20, 10); // the same bucket
    tk.record_instance(3, 0, &mesh, 10, 20, 30);
    tk.record_instance(4, 0, &shell, 10, 20, 30);

    EXPECT_FALSE(tk.find_instance(&shell, 10, 20, 30));
    EXPECT_EQ(shell.offered, (std::vector<ID_Key>{4, 1})) << "newest first, same counts only";
    // Key 2 has exactly these counts but was recorded under 'S', so the mesh handler is not even
    // asked.
    EXPECT_FALSE(tk.find_instance(&mesh, 30, 20, 10));
    EXPECT_TRUE(mesh.offered.empty());
    // This is another handler object than the one that recorded key 2. The match goes by opcode
    // and counts, not by the handler's address.
    EXPECT_TRUE(tk.find_instance(&yes, 30, 20, 10));
    EXPECT_EQ(yes.offered, (std::vector<ID_Key>{2}));
    EXPECT_FALSE(tk.find_instance(&yes, 1, 2, 3));

    tk.Restart();
    // Key 2 is still in the list from the lookup above and would hide whether anything was offered
    // after Restart.
    yes.offered.clear();
    EXPECT_FALSE(tk.find_instance(&yes, 10, 20, 30)) << "Restart frees the records";
    EXPECT_TRUE(yes.offered.empty());
}

TEST(InstanceFrame, SpreadPointsFollowTheFixedWalk)
{
    // count 5: start (0, 1, 2, 3); the walk offers 3, 2, 4, 0, 3 to slots
    // 0, 1, 2, 3, 0. Only 4 into slot 2 can avoid a repeated point.
    float far[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 0};
    int indices[4] = {};
    // Points 0 to 3 span a unit corner with a sixfold volume of 1. Point 4 at (0, 9, 0) in slot 2
    // raises it to 9, so the swap is kept.
    EXPECT_FLOAT_EQ(BStreamFileToolkit::choose_spread_points(indices, 5, far), 9.0f);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{0, 1, 4, 3}));

    float near[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0};
    // Here point 4 is only at 0.5, which would shrink the value from 1 to 0.5, so the starting
    // choice stays. The 4 left in indices by the first call has no effect.
    EXPECT_FLOAT_EQ(BStreamFileToolkit::choose_spread_points(indices, 5, near), 1.0f);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{0, 1, 2, 3}));

    int untouched[4] = {7, 7, 7, 7};
    // Four points are needed. With a count of 3 the result is 0 and the index array is not
    // written.
    EXPECT_EQ(BStreamFileToolkit::choose_spread_points(untouched, 3, far), 0.0f);
    EXPECT_EQ(untouched[0], 7);
}

TEST(InstanceFrame, FrameMapsTheBasisToUnitVectors)
{
    // A box of 8 corners, moved and scaled.
    std::vector<float> points;
    // The bits of i pick the corner: bit 2 gives x as 5 or 7, bit 1 gives y as -3 or 0, bit 0
    // gives z as 1 or 5. For i = 5 the point is (7, -3, 5).
    for (int i = 0; i < 8; ++i) {
        points.push_back(5.0f + 2.0f * static_cast<float>(i >> 2));
        points.push_back(-3.0f + 3.0f * static_cast<float>((i >> 1) & 1));
        points.push_back(1.0f + 4.0f * static_cast<float>(i & 1));
    }
    Recorded_Instance r;
    r.m_opcode = 'S';
    ASSERT_TRUE(BStreamFileToolkit::compute_instance_frame(&r, points.data(), 8));
    EXPECT_TRUE(r.m_basis_valid);
    float const *p0 = &points[3 * r.m_basis_indices[0]];
    float out[3];
    // The first basis point must land on the origin and the other three on the unit x, y and z
    // vectors, in that order. Since the frame is affine, these four points fix it completely.
    transform(p0, r.m_local_basis, out);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], 0.0f, 1e-5f);
    for (int k = 1; k < 4; ++k) {
        transform(&points[3 * r.m_basis_indices[k]], r.m_local_basis, out);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], c == k - 1 ? 1.0f : 0.0f, 1e-5f) << k << "," << c;
    }
    EXPECT_EQ(r.m_arbitrary_index, 7);
    EXPECT_EQ(r.m_arbitrary_point[0], points[21]);
    // A null pointer with no points fails on a fresh record, as the degenerate cases show. Success
    // here means that the stored frame was used and the points were not looked at.
    EXPECT_TRUE(BStreamFileToolkit::compute_instance_frame(&r, nullptr, 0)) << "computed once";
}

TEST(InstanceFrame, DegenerateObjectsAreDisabled)
{
    // Each case leaves no tetrahedron with volume: too few points, all with z = 0, all equal, or
    // none at all.
    struct Case {
        char const *what;
        std::vector<float> points;
    } const cases[] = {
        {"three points", {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"flat", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 3, 0, 5, 1, 0}},
        {"all the same", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"nothing", {}},
    };
    for (auto const &c : cases) {
        Recorded_Instance r;
        // A nonzero opcode is set first, so that the zero checked below must come from the failed
        // computation.
        r.m_opcode = 'S';
        // An empty vector may return a non-null data pointer, so null is passed explicitly to test
        // that input as well.
        EXPECT_FALSE(BStreamFileToolkit::compute_instance_frame(
            &r, c.points.empty() ? nullptr : c.points.data(), static_cast<int>(c.points.size() / 3)))
            << c.what;
        EXPECT_EQ(r.m_opcode, 0) << c.what << ": never offered again";
    }
}

TEST(InstanceFrame, InverseByCofactors)
{
    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    float singular[16] = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    EXPECT_FALSE(BStreamFileToolkit::invert_frame_matrix(singular, out));
    // A triangular matrix with determinant 2 * 3 * 4 = 24 and a translation row, so the inverse
    // has to undo scale, shear and shift together.
    float m[16] = {2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, 6, 7, 1};
    ASSERT_TRUE(BStreamFileToolkit::invert_frame_matrix(m, out));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * r + k] * out[4 * k + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
        }
    int indices[4] = {0, 1, 2, 3};
    float unit[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The value is a signed determinant of the three edges from the first point. Swapping two
    // indices keeps its size and turns its sign, so code that compares volumes has to allow for
    // negative ones.
    EXPECT_EQ(BStreamFileToolkit::tetra_volume6(indices, unit), 1.0f);
    int swapped[4] = {0, 2, 1, 3};
    EXPECT_EQ(BStreamFileToolkit::tetra_volume6(swapped, unit), -1.0f);
}
