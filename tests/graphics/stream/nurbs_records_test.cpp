// NURBS curve and surface records with trims: bytes, trim list order,
// damaged counts and type bytes, nesting limits, round trips.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/stream/nurbs_records.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

// Writes NURBS curves and surfaces to bytes, compares those bytes or reads them back, and feeds
// hand-made damaged bodies to the reader. write_record yields a whole record with its opcode, and
// body_of supplies what read_record takes. ramp makes arrays of distinct values in steps of 0.25,
// so a misplaced float shows up, and poly_trim labels a trim by its first coordinate. Trims are
// built first, then appended to a surface or a collection, which the tests leave in charge of
// them.
std::vector<float> ramp(int n, float start = 0.0f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = start + 0.25f * static_cast<float>(i);
    return v;
}

TK_NURBS_Trim *poly_trim(float first)
{
    auto *t = new TK_NURBS_Trim;
    std::vector<float> p = ramp(6, first);
    t->SetPoly(3, p.data());
    return t;
}

} // namespace

TEST(NurbsRecords, CubicCurveWithoutOptions)
{
    Test_Toolkit tk;
    TK_NURBS_Curve c;
    std::vector<float> p = ramp(12);
    ASSERT_TRUE(c.SetCurve(3, 4, p.data()));
    Bytes rec = write_record(tk, c);
    // Opcode, options, degree 3, then the count 4 as four bytes with the lowest first. Twelve
    // floats follow.
    Bytes expected = bytes({0x4E, 0x00, 0x03, 0x04, 0x00, 0x00, 0x00});
    for (float f : p)
        putf(expected, f);
    EXPECT_EQ(rec, expected);
    TK_NURBS_Curve in;
    // The record carries no range, so reading has to put back the defaults 0 and 1. Starting from
    // 5 and 6 shows that they are really reset.
    in.SetStartValue(5);
    in.SetEndValue(6);
    ASSERT_EQ(read_record(tk, in, body_of(rec), 5), TK_Normal);
    EXPECT_EQ(in.GetDegree(), 3);
    ASSERT_EQ(in.GetCount(), 4);
    EXPECT_FLOAT_EQ(in.GetPoints()[11], p[11]);
    EXPECT_FLOAT_EQ(in.GetStartValue(), 0.0f);
    EXPECT_FLOAT_EQ(in.GetEndValue(), 1.0f);
}

TEST(NurbsRecords, CurveKnotsWeightsAndRange)
{
    Test_Toolkit tk;
    TK_NURBS_Curve c;
    std::vector<float> p = ramp(15), w = ramp(5, 1), k = ramp(8);
    ASSERT_TRUE(c.SetCurve(2, 5, p.data(), w.data(), k.data()));
    // Weights were given above but are not selected here, so they add nothing to the size: 7 + 60
    // + 32 = 99 bytes. The knot count is degree + points + 1, here 2 + 5 + 1 = 8.
    c.SetOptions(NC_HAS_KNOTS);
    Bytes rec = write_record(tk, c);
    EXPECT_EQ(rec.size(), 7u + 60 + 8 * 4) << "degree 2 and 5 points carry 8 knots";

    ASSERT_TRUE(c.SetCurve(2, 5, p.data(), w.data(), k.data()));
    c.SetOptions(NC_HAS_WEIGHTS | NC_HAS_KNOTS | NC_HAS_START | NC_HAS_END);
    c.SetStartValue(0.25f);
    c.SetEndValue(0.75f);
    rec = write_record(tk, c);
    TK_NURBS_Curve in;
    ASSERT_EQ(read_record(tk, in, body_of(rec), 3), TK_Normal);
    EXPECT_FLOAT_EQ(in.GetWeights()[4], w[4]);
    EXPECT_FLOAT_EQ(in.GetKnots()[7], k[7]);
    EXPECT_FLOAT_EQ(in.GetStartValue(), 0.25f);
    EXPECT_FLOAT_EQ(in.GetEndValue(), 0.75f);
}

TEST(NurbsRecords, SurfaceForOldTargetWritesNothing)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(649);
    TK_NURBS_Surface s;
    ASSERT_TRUE(s.SetSurface(1, 1, 2, 2));
    // Starts as an error so that TK_Normal can only come from the write itself. An empty result is
    // a success here, not a failure.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(tk, s, &status).empty());
    EXPECT_EQ(status, TK_Normal);
}

TEST(NurbsRecords, PolylineTrimBytes)
{
    Test_Toolkit tk;
    TK_NURBS_Surface s;
    std::vector<float> p = ramp(12);
    ASSERT_TRUE(s.SetSurface(1, 1, 2, 2, p.data()));
    s.SetOptions(NS_HAS_TRIMS);
    TK_NURBS_Trim *t = poly_trim(1);
    t->SetOptions(0);
    s.AppendTrim(t);
    Bytes rec = write_record(tk, s);
    Bytes trim = bytes({0x01, 0x00, 0x03, 0x00, 0x00, 0x00});
    for (float f : ramp(6, 1))
        putf(trim, f);
    put8(trim, 0); // end of the list
    // Opcode, options, two degree bytes, two 4-byte counts and 2 x 2 points of three floats come
    // before the trims. The trim part is 6 + 24 + 1 = 31 bytes, 91 in all.
    ASSERT_EQ(rec.size(), 1u + 1 + 2 + 8 + 48 + trim.size());
    EXPECT_EQ(Bytes(rec.end() - static_cast<long>(trim.size()), rec.end()), trim);
}

TEST(NurbsRecords, TopLevelTrimsReverseAndCollectionsKeepOrder)
{
    Test_Toolkit tk;
    TK_NURBS_Surface s;
    ASSERT_TRUE(s.SetSurface(1, 1, 2, 2, ramp(12).data(), ramp(4).data(), ramp(4).data(),
                             ramp(4).data()));
    s.SetOptions(NS_HAS_TRIMS | NS_HAS_WEIGHTS | NS_HAS_KNOTS);
    s.AppendTrim(poly_trim(10)); // A
    auto *curve = new TK_NURBS_Trim; // B
    // Trim points have two coordinates, so three points take 6 floats. Degree 2 with three points
    // needs 6 knots.
    ASSERT_TRUE(curve->SetCurve(2, 3, ramp(6, 20).data(), ramp(3).data(), ramp(6).data()));
    curve->SetOptions(NS_TRIM_HAS_WEIGHTS | NS_TRIM_HAS_KNOTS);
    s.AppendTrim(curve);
    auto *collection = new TK_NURBS_Trim; // C holding A', B'
    collection->SetCollection();
    collection->AppendChild(poly_trim(30));
    collection->AppendChild(poly_trim(40));
    s.AppendTrim(collection);
    Bytes rec = write_record(tk, s);
    // A block of 1 splits each count and float between reads, so the reader must resume in the
    // middle of any value, inside nested trims too.
    for (int block : {0, 1, 9}) {
        TK_NURBS_Surface in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), block), TK_Normal);
        // The surface's own list comes back as C, B, A, while the children of C keep the order
        // they were appended in.
        TK_NURBS_Trim const *t = in.GetTrims();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetType(), NS_TRIM_COLLECTION);
        TK_NURBS_Trim const *child = t->GetList();
        ASSERT_NE(child, nullptr);
        EXPECT_FLOAT_EQ(child->GetPoints()[0], 30);
        ASSERT_NE(child->GetNext(), nullptr);
        EXPECT_FLOAT_EQ(child->GetNext()->GetPoints()[0], 40);
        t = t->GetNext();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetType(), NS_TRIM_CURVE);
        EXPECT_EQ(t->GetDegree(), 2);
        EXPECT_FLOAT_EQ(t->GetKnots()[5], 1.25f);
        t = t->GetNext();
        ASSERT_NE(t, nullptr);
        EXPECT_FLOAT_EQ(t->GetPoints()[0], 10);
        EXPECT_EQ(t->GetNext(), nullptr);
        EXPECT_FLOAT_EQ(in.GetVKnots()[3], 0.75f);
    }
}

TEST(NurbsRecords, DamagedSurfaceCountsAreRefused)
{
    // The pairs cover different ways for a point count to go wrong. -1 x -1 has the
    // harmless-looking product 1, 65536 x 65536 is 2^32 and wraps to 0 in 32 bits, and 4097 x 4097
    // and 0x1000001 x 1 both lie just above 2^24.
    struct Case {
        int u;
        int v;
    } const cases[] = {{-1, -1}, {65536, 65536}, {4097, 4097}, {-2, 5}, {0x1000001, 1}};
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        TK_NURBS_Surface in;
        Bytes body = bytes({0, 1, 1});
        put32(body, c.u);
        put32(body, c.v);
        EXPECT_EQ(read_record(tk, in, body), TK_Error) << c.u << " x " << c.v;
        EXPECT_EQ(tk.m_last, "bad NURBS Surface count");
    }
    Msg_Toolkit tk;
    TK_NURBS_Curve curve;
    Bytes body = bytes({0, 3});
    put32(body, -4);
    EXPECT_EQ(read_record(tk, curve, body), TK_Error);
    EXPECT_EQ(tk.m_last, "bad NURBS Curve count");
}

TEST(NurbsRecords, DamagedTrimsAreRefused)
{
    // Builds a surface body of one point at the origin with the given bytes as its trim list, so
    // that reading gets past the points and the outcome depends on the trims alone.
    auto surface_with = [](Bytes const &trims) {
        Bytes body = bytes({NS_HAS_TRIMS, 1, 1});
        put32(body, 1);
        put32(body, 1);
        for (int i = 0; i < 3; ++i)
            putf(body, 0);
        body.insert(body.end(), trims.begin(), trims.end());
        return body;
    };
    {
        Msg_Toolkit tk;
        TK_NURBS_Surface in;
        EXPECT_EQ(read_record(tk, in, surface_with(bytes({4}))), TK_Error);
        EXPECT_EQ(tk.m_last, "Unknown trim type");
    }
    {
        Msg_Toolkit tk;
        TK_NURBS_Surface in;
        Bytes trim = bytes({1, 0});
        put32(trim, -1);
        EXPECT_EQ(read_record(tk, in, surface_with(trim)), TK_Error);
        EXPECT_EQ(tk.m_last, "bad NURBS Trim count");
    }
    {
        // Collections within collections, deeper than the limit.
        Msg_Toolkit tk;
        TK_NURBS_Surface in;
        Bytes trims;
        // Each pass opens one more collection with a type and an options byte and closes none. The
        // refusal has to come from the depth, before any end marker is seen.
        for (int i = 0; i < TK_NURBS_Trim::Max_Depth + 1; ++i) {
            put8(trims, NS_TRIM_COLLECTION);
            put8(trims, 0);
        }
        EXPECT_EQ(read_record(tk, in, surface_with(trims)), TK_Error);
        EXPECT_EQ(tk.m_last, "NURBS trims nested too deeply");
    }
    {
        // At the limit the collections read.
        Test_Toolkit tk;
        TK_NURBS_Surface in;
        Bytes trims;
        for (int i = 0; i < TK_NURBS_Trim::Max_Depth; ++i) {
            put8(trims, NS_TRIM_COLLECTION);
            put8(trims, 0);
        }
        // One zero ends each open collection and one more ends the surface's own list.
        for (int i = 0; i < TK_NURBS_Trim::Max_Depth + 1; ++i)
            put8(trims, 0);
        EXPECT_EQ(read_record(tk, in, surface_with(trims)), TK_Normal);
    }
}

TEST(NurbsRecords, LongTrimListsAreDeletedWithoutDeepRecursion)
{
    // A stream may hold a great many trims; deleting the surface must not
    // recurse once per trim.
    Test_Toolkit tk;
    Bytes body = bytes({NS_HAS_TRIMS, 1, 1});
    // Zero by zero points is accepted, so the trims follow the counts at once.
    put32(body, 0);
    put32(body, 0);
    // Each trim is an empty polyline of 6 bytes, which makes 200000 list entries from about 1.2
    // MB.
    for (int i = 0; i < 200000; ++i) {
        put8(body, NS_TRIM_POLY);
        put8(body, 0);
        put32(body, 0);
    }
    put8(body, 0);
    auto *in = new TK_NURBS_Surface;
    ASSERT_EQ(read_record(tk, *in, body), TK_Normal);
    // This is the step under test: one nested call per trim would be 200000 stack frames deep.
    delete in;
}
