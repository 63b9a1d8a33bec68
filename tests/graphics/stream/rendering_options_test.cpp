// Rendering options record: header bytes, version cuts, attribute locks
// across file versions, refused list counts and a full round trip.
#include <gtest/gtest.h>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/rendering_options.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

// The start of an expected record without a second mask word: the opcode, then mask and value as
// little-endian 32-bit words, nine bytes in all. Callers append the fields that follow.
Bytes header(unsigned int mask0, unsigned int value0)
{
    Bytes b = bytes({'R'});
    put32(b, mask0);
    put32(b, value0);
    return b;
}

} // namespace

// The smallest case, with no fields after the header: the opcode 0x52 is 'R', then mask 0x300 and
// value 0x200, each with its low byte first.
TEST(RenderingOptions, PhongFacesOnly)
{
    Test_Toolkit tk;
    TK_Rendering_Options r;
    r.SetMask(0, TKO_Interp_Lighting_Faces);
    r.SetValue(0, TKO_Interp_Lighting_Faces_Phong);
    EXPECT_EQ(write_record(tk, r), bytes({0x52, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}));
}

// The second mask word is written only if some of its bits survive the cut for the target version.
// Depth peeling goes out from 1310 on: alone at 1309 it leaves the word empty and the record falls
// back to the short form, but together with grayscale the word stays and loses just that bit.
TEST(RenderingOptions, SecondMaskWordAndItsVersionCut)
{
    struct Case {
        int mask1;
        int target;
        bool extended;
    } const cases[] = {
        {TKO_Rendo_Transparency_Hardware, 1450, true},
        {TKO_Rendo_Transparency_Depth_Peeling, 1309, false},
        {TKO_Rendo_Transparency_Depth_Peeling, 1310, true},
        {TKO_Rendo_Transparency_Depth_Peeling | TKO_Rendo_Force_Grayscale, 1309, true},
    };
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.target);
        TK_Rendering_Options r;
        r.SetMask(0, TKO_Interp_Lighting_Faces);
        r.SetValue(0, TKO_Interp_Lighting_Faces_Phong);
        r.SetMask(1, c.mask1);
        Bytes rec = write_record(tk, r);
        Bytes expected = bytes({'R'});
        if (c.extended) {
            // The long form sets the top bit of the first mask, 0x300 becoming 0x80000300, to
            // announce the second words. Both masks come first, then both values.
            put32(expected, 0x80000300u);
            // 0x2000 is the depth peeling bit, removed for targets below 1310.
            put32(expected, c.target < 1310 ? c.mask1 & ~0x2000 : c.mask1);
            put32(expected, 0x200);
            // The second value word is zero because the test sets only the mask for it.
            put32(expected, 0);
        } else {
            put32(expected, 0x300);
            put32(expected, 0x200);
        }
        EXPECT_EQ(rec, expected) << c.mask1 << " " << c.target;
    }
}

// Checks that the byte for the weight's units is present only when the weight is not -1, and that
// the reader follows the same rule.
TEST(RenderingOptions, HiddenLineWeightUnits)
{
    for (float weight : {-1.0f, 2.0f}) {
        Test_Toolkit tk;
        TK_Rendering_Options r;
        r.SetMask(0, TKO_Rendo_Hidden_Line_Options);
        r.SetValue(0, TKO_Rendo_Hidden_Line_Options);
        // Adds up to 0x28081, which the record splits by size: low byte 0x81, next byte 0x80, then
        // the upper half 0x0002 as 16 bits.
        r.SetHlrOptions(0x20000 | 0x8000 | 0x80 | 0x1);
        r.SetHlrWeight(weight, TKO_Generic_Size_Points);
        Bytes rec = write_record(tk, r);
        Bytes expected = header(0x1000000, 0x1000000);
        put8(expected, 0x81);
        put8(expected, 0x80);
        put16(expected, 0x0002);
        putf(expected, weight);
        if (weight != -1.0f)
            put8(expected, TKO_Generic_Size_Points);
        EXPECT_EQ(rec, expected) << weight;
        // The reader goes by the version in a file header, so one is fed to the toolkit before the
        // record is read.
        set_file_version(tk, 1450);
        TK_Rendering_Options in;
        // One byte at a time, so reading has to resume inside the option bytes and inside the
        // float.
        ASSERT_EQ(read_record(tk, in, body_of(rec), 1), TK_Normal);
        EXPECT_FLOAT_EQ(in.GetHlrWeight(), weight);
        EXPECT_EQ(in.GetHlrOptions(), 0x28081);
    }
}

// Checks the exact bytes of a color lock with its channel pair, then cuts the pair off and reads
// the rest as an older file, where the reader must fill the pair in itself.
TEST(RenderingOptions, FaceColorLockAcrossVersions)
{
    Test_Toolkit tk;
    TK_Rendering_Options r;
    r.SetMask(0, TKO_Rendo_Attribute_Lock);
    r.SetValue(0, TKO_Rendo_Attribute_Lock);
    r.SetLockMask(0x04);
    r.SetLockValue(0x04);
    r.SetColorLockMask(0x0001);
    r.SetColorLockValue(0x0001);
    r.SetColorChannelLock(TKO_Lock_Face, 0x0003, 0x0001);
    Bytes rec = write_record(tk, r);
    Bytes expected = header(0x100000, 0x100000);
    put32(expected, 4);
    put32(expected, 4);
    put32(expected, 1);
    put32(expected, 1);
    // The channel pair, mask then value, is 16 bits each, unlike the 32-bit lock words before it.
    put16(expected, 3);
    put16(expected, 1);
    EXPECT_EQ(rec, expected);

    // The same lock from a 1100 file carries no pairs: the face pair is
    // all channels, locked.
    Bytes old(expected.begin() + 1, expected.end() - 4);
    set_file_version(tk, 1100);
    TK_Rendering_Options in;
    ASSERT_EQ(read_record(tk, in, old), TK_Normal);
    EXPECT_EQ(in.GetColorChannelLockMask(TKO_Lock_Face), 0xFFFF);
    EXPECT_EQ(in.GetColorChannelLockValue(TKO_Lock_Face), 0xFFFF);
    // Nothing may be left over; had the reader waited for the pair, the status above would be
    // pending instead of normal.
    EXPECT_EQ(tk.accumulator().unused(), 0);
}

TEST(RenderingOptions, ColorLocksReadBackInStepForEveryTarget)
{
    // Pairs travel above 1105 and the cut pairs from 1220, on both sides;
    // the fog after the locks must read back whatever the target.
    for (int target : {1100, 1103, 1106, 1150, 1219, 1220, 1450}) {
        Test_Toolkit tk;
        tk.SetTargetVersion(target);
        TK_Rendering_Options r;
        r.SetMask(0, TKO_Rendo_Attribute_Lock | TKO_Rendo_Fog);
        r.SetValue(0, TKO_Rendo_Attribute_Lock | TKO_Rendo_Fog);
        r.SetLockMask(0x04 | 0x8000000);
        r.SetLockValue(0x04 | 0x8000000);
        r.SetColorLockMask(0x500002);
        r.SetColorLockValue(0x000002);
        r.SetColorChannelLock(TKO_Lock_Edge, 1, 1);
        r.SetColorChannelLock(TKO_Lock_Text_Contrast, 2, 0);
        r.SetColorChannelLock(TKO_Lock_Cut_Face, 4, 4);
        r.SetColorChannelLock(TKO_Lock_Cut_Edge, 8, 0);
        r.SetVisibilityLockMask(0x21);
        r.SetVisibilityLockValue(0x20);
        r.SetFogLimits(3, 7);
        Bytes rec = write_record(tk, r);
        // The record is read as the version it was written for; a different one would make the
        // reader expect other pairs than those present.
        set_file_version(tk, target);
        TK_Rendering_Options in;
        ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal) << target;
        EXPECT_EQ(tk.accumulator().unused(), 0) << target;
        // This mask and the fog limit show whether the sides stayed in step: a pair read but not
        // written, or the reverse, would shift the bytes behind it.
        EXPECT_EQ(in.GetVisibilityLockMask(), 0x21) << target;
        EXPECT_FLOAT_EQ(in.GetFogLimits()[1], 7) << target;
        // Where no pair travels, the reader's default shows instead of the written mask: 0xFFFF
        // for edges and 511, the low nine bits, for cut faces.
        EXPECT_EQ(in.GetColorChannelLockMask(TKO_Lock_Edge), target > 1105 ? 1 : 0xFFFF) << target;
        EXPECT_EQ(in.GetColorChannelLockMask(TKO_Lock_Cut_Face), target >= 1220 ? 4 : 511) << target;
    }
}

// Feeds hand-made records with too long a list to the reader, and at the end tries the same on a
// setter.
TEST(RenderingOptions, ListCountsAboveEightAreRefused)
{
    struct Case {
        unsigned int flags;
        char const *what;
    } const cases[] = {{0x100, "ratios"}, {0x200, "thresholds"}, {0x10000, "cutoffs"}};
    for (auto const &c : cases) {
        Msg_Toolkit tk;
        set_file_version(tk, 1450);
        Bytes body = header(TKO_Rendo_LOD_Options, TKO_Rendo_LOD_Options);
        // The reader gets a record without its opcode, so the byte that header() puts first is
        // removed.
        body.erase(body.begin());
        put32(body, c.flags);
        put32(body, c.flags);
        put8(body, 9);
        // All nine floats are supplied, so a failure comes from the count; a body that ended early
        // would give pending, not an error.
        for (int i = 0; i < 9; ++i)
            putf(body, 1);
        TK_Rendering_Options in;
        EXPECT_EQ(read_record(tk, in, body), TK_Error) << c.what;
        EXPECT_EQ(tk.m_last, "bad Rendering Options count");
    }
    for (int tess : {1, 2}) {
        Msg_Toolkit tk;
        Bytes body;
        // The long header by hand: first mask with only its top bit, second mask, empty first
        // value, second value. The byte after it selects one of the two tessellation lists.
        put32(body, 0x80000000u);
        put32(body, TKO_Rendo_Tessellation);
        put32(body, 0);
        put32(body, TKO_Rendo_Tessellation);
        put8(body, tess);
        put8(body, 200);
        for (int i = 0; i < 200; ++i)
            put8(body, 3);
        TK_Rendering_Options in;
        EXPECT_EQ(read_record(tk, in, body), TK_Error);
    }
    TK_Rendering_Options r;
    float nine[9] = {};
    // The setter refuses nine entries as well and reports it by its result.
    EXPECT_FALSE(r.SetLODRatios(9, nine));
}

// Sets fields across the whole record, writes it once and reads the same bytes back in three block
// sizes.
TEST(RenderingOptions, EverythingRoundTrips)
{
    Test_Toolkit tk;
    TK_Rendering_Options r;
    // Every bit but the top one, which is left to the writer. Because the second mask is not
    // empty, the mask reads back as 0xFFFFFFFF.
    r.SetMask(0, 0x7FFFFFFF);
    r.SetValue(0, 0x7FFFFFFF);
    r.SetMask(1, 0xFFFF);
    r.SetValue(1, 0xFFFF);
    r.SetHSR(8);
    r.SetTransparentHSR(3);
    r.SetTechnology(2);
    r.SetQuantization(0x20);
    r.SetFaceDisplacement(-3);
    r.SetLockMask(0x04);
    r.SetLockValue(0x04);
    r.SetColorLockMask(0x1001);
    r.SetColorLockValue(0x1001);
    r.SetColorChannelLock(TKO_Lock_Face, 0x1FF, 0x011);
    r.SetDebugValue(77);
    r.SetStereoSeparation(0.5f);
    r.SetBufferOptionsMask(0x3);
    r.SetBufferOptionsValue(0x1);
    // Negative on purpose, like the face displacement above and the minimum area below, to show
    // that the sign survives.
    r.SetBufferSizeLimit(-1024);
    r.SetHlrOptions(0x10 | 0x4 | 0x8 | 0x80 | 0x100);
    r.SetHlrLinePattern(5);
    r.SetHlrDimFactor(0.25f);
    r.SetHlrFaceDisplacement(1.5f);
    r.SetNURBSOptionsMask(0x3FFF);
    r.SetNURBSOptionsValue(0x3FFF);
    r.SetNURBSCurveBudget(100);
    r.SetNURBSSurfaceMaxFacetWidth(0.125f);
    r.SetNURBSCurveMaxLength(9);
    r.SetLODOptionsMask(0x80000 | 0x80 | 0x10000 | 0x800 | 0x20000 | 0x2000 | 0x400 | 0x1000 |
                        0x100 | 0x200 | 0x8000);
    // -1 sets every bit, so each option in the mask is also on in the value.
    r.SetLODOptionsValue(-1);
    r.SetLODAlgorithm(2);
    float box[6] = {0, 1, 2, 3, 4, 5};
    r.SetLODBounding(box);
    float three[3] = {0.5f, 0.25f, 0.125f};
    // The three lists share one array but use 2, 3 and 1 of its entries, so a mixed-up count would
    // show.
    ASSERT_TRUE(r.SetLODCutoffs(2, three));
    ASSERT_TRUE(r.SetLODRatios(3, three));
    ASSERT_TRUE(r.SetLODThresholds(1, three));
    r.SetLODThresholdType(4);
    r.SetLODFallback(5);
    r.SetLODMaxDegree(6);
    r.SetLODMinTriangleCount(40);
    r.SetLODNumLevels(3);
    r.SetLODHeuristic(8);
    r.SetTessellationMask(3);
    // Each tessellation is one byte, here 8 and 16, and the count is passed separately.
    ASSERT_TRUE(r.SetCylinderTessellations(2, "\x08\x10"));
    ASSERT_TRUE(r.SetSphereTessellations(1, "\x20"));
    r.SetTransparentStyle(0x31);
    r.SetDepthPeelingLayers(4);
    r.SetDepthPeelingMinimumArea(-2);
    r.SetCutGeometry(7);
    r.SetCutGeometryLevel(2);
    r.SetCutGeometryTolerance(0.01f);
    r.SetCutGeometryMatch(3);
    r.SetDepthRange(0.25f, 0.75f);
    r.SetMaskTransform(0x41);
    r.SetImageScale(2, 3);
    r.SetSimpleShadow(0x80 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x1);
    float plane[4] = {0, 1, 0, 0};
    r.SetSimpleShadowPlane(plane);
    r.SetSimpleShadowLight(0, -1, 0);
    r.SetSimpleShadowColor(1, 0, 0.5f);
    r.SetSimpleShadowBlur(4);
    r.SetSimpleShadowResolution(512);
    r.SetSimpleShadowOpacity(0.75f);
    r.SetGeometryOptionsMask(0x3);
    r.SetHardEdgeAngle(30);
    r.SetImageTintColor(0, 1, 0);
    r.SetGeneralDisplacement(12);
    r.SetJoinCutoffAngle(45);
    Bytes rec = write_record(tk, r);
    set_file_version(tk, 1450);
    // 0 hands over the whole body at once; 1 and 5 break it inside fields. Each pass starts with a
    // new handler, so no value can be left from the one before.
    for (int block : {0, 1, 5}) {
        TK_Rendering_Options in;
        ASSERT_EQ(read_record(tk, in, body_of(rec), block), TK_Normal);
        EXPECT_EQ(tk.accumulator().unused(), 0);
        // The cast is needed for the comparison: as a signed int, a mask with all bits set is -1.
        EXPECT_EQ(static_cast<unsigned int>(in.GetMask(0)), 0xFFFFFFFFu);
        EXPECT_EQ(in.GetMask(1), 0xFFFF);
        EXPECT_EQ(in.GetHSR(), 8);
        EXPECT_EQ(in.GetTransparentHSR(), 3);
        EXPECT_EQ(in.GetColorChannelLockValue(TKO_Lock_Face), 0x011);
        EXPECT_EQ(in.GetBufferSizeLimit(), -1024);
        EXPECT_FLOAT_EQ(in.GetHlrFaceDisplacement(), 1.5f);
        EXPECT_EQ(in.GetNURBSOptionsMask(), 0x3FFF);
        EXPECT_EQ(in.GetNURBSCurveBudget(), 100);
        EXPECT_FLOAT_EQ(in.GetNURBSCurveMaxLength(), 9);
        EXPECT_FLOAT_EQ(in.GetLODBounding()[5], 5);
        EXPECT_EQ(in.GetLODNumRatios(), 3);
        EXPECT_FLOAT_EQ(in.GetLODRatios()[2], 0.125f);
        EXPECT_EQ(in.GetLODThresholdType(), 4);
        EXPECT_EQ(in.GetLODFallback(), 5);
        EXPECT_EQ(in.GetLODHeuristic(), 8);
        EXPECT_EQ(in.GetNumCylinderTessellations(), 2);
        EXPECT_EQ(in.GetSphereTessellations()[0], 0x20);
        EXPECT_FLOAT_EQ(in.GetDepthPeelingMinimumArea(), -2);
        EXPECT_EQ(in.GetCutGeometryMatch(), 3);
        EXPECT_FLOAT_EQ(in.GetImageScale()[1], 3);
        EXPECT_EQ(in.GetSimpleShadowResolution(), 512);
        // Allows one step of 1/255, since 0.5 falls between two steps: 127/255 is about 0.498 and
        // 128/255 about 0.502.
        EXPECT_NEAR(in.GetSimpleShadowColor()[2], 0.5f, 1.0f / 255);
        EXPECT_FLOAT_EQ(in.GetSimpleShadowOpacity(), 0.75f);
        EXPECT_FLOAT_EQ(in.GetHardEdgeAngle(), 30);
        EXPECT_FLOAT_EQ(in.GetImageTintColor()[1], 1);
        EXPECT_EQ(in.GetGeneralDisplacement(), 12);
        EXPECT_EQ(in.GetJoinCutoffAngle(), 45);
    }
}

// Writes for target 1300 and compares every byte: later fields must vanish together with their
// mask bits, or a reader would look for data that is not there.
TEST(RenderingOptions, OlderTargetsDropLaterFields)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(1300);
    TK_Rendering_Options r;
    r.SetMask(0, TKO_Rendo_LOD_Options);
    r.SetValue(0, TKO_Rendo_LOD_Options);
    r.SetMask(1, TKO_Rendo_Depth_Range | TKO_Rendo_General_Displacement);
    r.SetValue(1, TKO_Rendo_Depth_Range | TKO_Rendo_General_Displacement);
    r.SetLODOptionsMask(0x200 | 0x20000);
    r.SetLODOptionsValue(0x20000);
    float one = 2;
    r.SetLODThresholds(1, &one);
    r.SetLODThresholdType(4);
    r.SetLODFallback(5);
    r.SetDepthRange(0, 1);
    r.SetGeneralDisplacement(3);
    Bytes rec = write_record(tk, r);
    Bytes expected = bytes({'R'});
    // The top bit announces the second words; 0x04000000 is the LOD options bit.
    put32(expected, 0x84000000u);
    put32(expected, TKO_Rendo_Depth_Range); // displacement cut for 1300
    put32(expected, TKO_Rendo_LOD_Options);
    // Only the mask loses the displacement bit; the value word still carries it.
    put32(expected, TKO_Rendo_Depth_Range | TKO_Rendo_General_Displacement);
    put32(expected, 0x20000); // a threshold of type 4 is left out
    put32(expected, 0x20000);
    put8(expected, 1);         // fallback 5 written as 1
    // The depth range follows the fallback byte directly and ends the record, so the displacement
    // of 3 is not written.
    putf(expected, 0);
    putf(expected, 1);
    EXPECT_EQ(rec, expected);
}
