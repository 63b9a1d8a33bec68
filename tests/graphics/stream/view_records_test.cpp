// Camera, view, window, text font and clip records: their bytes, the
// version-dependent near limit and renderer choices, names that do not fit
// their length byte, and damaged clip-region counts.
#include <gtest/gtest.h>

#include <string>

#include "graphics/stream/view_records.h"
#include "tests/graphics/stream/record_test_util.h"

namespace {

// Holds the floats 1 to 11, 44 bytes, in record order: position, target, up vector, then the two
// field values. Each value differs from the others, so a swapped or dropped component changes the
// comparison.
Bytes camera_floats()
{
    Bytes b;
    for (int i = 0; i < 11; ++i)
        putf(b, static_cast<float>(i + 1));
    return b;
}

// The values must stay in step with camera_floats(), because the byte comparisons set one against
// the other.
void fill(TK_Camera &c)
{
    c.SetPosition(1, 2, 3);
    c.SetTarget(4, 5, 6);
    c.SetUpVector(7, 8, 9);
    c.SetField(10, 11);
}

} // namespace

TEST(ViewRecords, PerspectiveCameraBytes)
{
    Test_Toolkit tk;
    TK_Camera c('>');
    fill(c);
    c.SetProjection(TKO_Camera_Perspective);
    Bytes rec = write_record(tk, c);
    Bytes expected = bytes({0x3E, 0x01});
    Bytes floats = camera_floats();
    expected.insert(expected.end(), floats.begin(), floats.end());
    EXPECT_EQ(rec, expected);
    // One opcode byte, one projection byte and 11 floats of 4 bytes: 1 + 1 + 44 = 46. The near
    // limit and oblique cases build on this size.
    EXPECT_EQ(rec.size(), 46u);
    TK_Camera in('>');
    ASSERT_EQ(read_record(tk, in, body_of(rec), 5), TK_Normal);
    EXPECT_EQ(in.GetProjection(), 1);
    EXPECT_FLOAT_EQ(in.GetField()[1], 11);
    EXPECT_FLOAT_EQ(in.GetUpVector()[0], 7);
}

TEST(ViewRecords, NearLimitAndObliqueAnglesFollowTheirBits)
{
    struct Case {
        int version;
        int projection_byte;
        // Perspective alone is 0x01. The bits 0x0C come with the two oblique floats, 8 bytes, and
        // 0x10 comes with the near limit, 4 bytes. Version 1000 therefore gives 0x0D and 54 bytes,
        // and version 1001 gives 0x1D and 58 bytes, from the same camera.
        size_t size;
    } const cases[] = {{1000, 0x0D, 46 + 8}, {1001, 0x1D, 46 + 8 + 4}};
    for (auto const &c : cases) {
        Test_Toolkit tk;
        tk.SetTargetVersion(c.version);
        TK_Camera cam('>');
        fill(cam);
        cam.SetProjection(TKO_Camera_Perspective);
        cam.SetOblique(15, 30);
        cam.SetNearLimit(0.25f);
        Bytes rec = write_record(tk, cam);
        ASSERT_EQ(rec.size(), c.size) << c.version;
        EXPECT_EQ(rec[1], c.projection_byte);
        TK_Camera in('>');
        ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
        EXPECT_FLOAT_EQ(in.GetOblique()[0], 15);
        EXPECT_FLOAT_EQ(in.GetOblique()[1], 30);
        // Only the version 1001 record carries the near limit, as its last four bytes after the
        // oblique angles. At 1000 the value is dropped without an error, so there is nothing to
        // compare.
        if (c.version == 1001) {
            Bytes limit;
            putf(limit, 0.25f);
            EXPECT_EQ(Bytes(rec.end() - 4, rec.end()), limit);
            EXPECT_FLOAT_EQ(in.GetNearLimit(), 0.25f);
        }
    }
}

TEST(ViewRecords, ViewNamesAndThreshold)
{
    Test_Toolkit tk;
    TK_Camera view('}');
    fill(view);
    view.SetProjection(TKO_Camera_Orthographic);
    view.SetView("front");
    Bytes rec = write_record(tk, view);
    Bytes expected = bytes({0x7D, 0x00});
    Bytes floats = camera_floats();
    expected.insert(expected.end(), floats.begin(), floats.end());
    // The name follows the floats as one length byte and its characters, with no terminating NUL.
    put8(expected, 5);
    puts_(expected, "front");
    EXPECT_EQ(rec, expected);
    TK_Camera in('}');
    ASSERT_EQ(read_record(tk, in, body_of(rec), 3), TK_Normal);
    EXPECT_STREQ(in.GetView(), "front");

    TK_Camera unnamed('}');
    // A view without a name still writes its length byte, here 0, which makes it one byte longer
    // than the 46 of a plain camera.
    Bytes urec = write_record(tk, unnamed);
    EXPECT_EQ(urec.size(), 47u);
    EXPECT_EQ(urec.back(), 0);

    Test_Toolkit old;
    old.SetTargetVersion(609);
    // Starts as the opposite of the expected result, so the check below passes only if the write
    // really set it. For target version 609 a view is left out: no bytes, yet a normal status.
    TK_Status status = TK_Error;
    EXPECT_TRUE(write_record(old, view, &status).empty());
    EXPECT_EQ(status, TK_Normal);

    Msg_Toolkit bad;
    TK_Camera long_name('}');
    // 255 is the largest length one byte can hold, and 256 would wrap to 0. The longer name must
    // fail with a message and no bytes, while the 255 below gives 47 + 255 = 302 bytes.
    long_name.SetView(std::string(256, 'v').c_str());
    EXPECT_TRUE(write_record(bad, long_name, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(bad.m_last, "view name too long");
    TK_Camera just_fits('}');
    just_fits.SetView(std::string(255, 'v').c_str());
    EXPECT_EQ(write_record(bad, just_fits, &status).size(), 47u + 255u);
    EXPECT_EQ(status, TK_Normal);
}

TEST(ViewRecords, TextFontBytes)
{
    Test_Toolkit tk;
    TK_Text_Font f;
    f.SetMask(TKO_Font_Size);
    f.SetValue(TKO_Font_Size);
    f.SetSize(12.0f, 3);
    Bytes rec = write_record(tk, f);
    // Opcode, mask byte, value byte, then the data of the one option set: the size as a float and
    // its units as a byte.
    Bytes expected = bytes({0x46, 0x02, 0x02});
    putf(expected, 12.0f);
    put8(expected, 3);
    EXPECT_EQ(rec, expected);
    TK_Text_Font in;
    ASSERT_EQ(read_record(tk, in, body_of(rec)), TK_Normal);
    EXPECT_EQ(in.GetMask(), 0x02u);
    EXPECT_FLOAT_EQ(in.GetSize(), 12.0f);
    EXPECT_EQ(in.GetSizeUnits(), 3);
}

TEST(ViewRecords, TextFontEveryOptionRoundTrips)
{
    Test_Toolkit tk;
    TK_Text_Font f;
    unsigned int all = 0x7F7F7F; // every option; no continuation bits
    f.SetMask(all);
    f.SetValue(all);
    f.SetNames("Sans,Serif");
    f.SetSize(1, 1);
    f.SetTolerance(2, 2);
    f.SetTransforms(1);
    f.SetRotation(3);
    f.SetSlant(4);
    f.SetWidthScale(5);
    f.SetExtraSpace(6, 4);
    f.SetLineSpacing(7);
    f.SetGreekingLimit(8, 5);
    f.SetGreekingMode(2);
    f.SetRenderers(2, -1);
    f.SetRendererCutoff(9, 3);
    f.SetPreferences(1, 2);
    f.SetPreferenceCutoff(10, 4);
    Bytes rec = write_record(tk, f, nullptr, 3);
    Test_Toolkit reader;
    set_file_version(reader, 1450);
    TK_Text_Font in;
    ASSERT_EQ(read_record(reader, in, body_of(rec), 1), TK_Normal);
    // The bits 0x80 and 0x8000 are not options: they mark that another mask byte follows. They may
    // remain in the mask that was read, so they are cleared before the comparison.
    EXPECT_EQ(in.GetMask() & ~0x8080u, all);
    EXPECT_STREQ(in.GetNames(), "Sans,Serif");
    EXPECT_FLOAT_EQ(in.GetTolerance(), 2);
    EXPECT_EQ(in.GetTransforms(), 1);
    EXPECT_FLOAT_EQ(in.GetSlant(), 4);
    EXPECT_FLOAT_EQ(in.GetWidthScale(), 5);
    EXPECT_EQ(in.GetExtraSpaceUnits(), 4);
    EXPECT_FLOAT_EQ(in.GetLineSpacing(), 7);
    EXPECT_FLOAT_EQ(in.GetGreekingLimit(), 8);
    EXPECT_EQ(in.GetGreekingMode(), 2);
    EXPECT_EQ(in.GetRenderers()[0], 2);
    // The two renderer choices are kept apart here, -1 included, unlike in the 1300 record of the
    // next test.
    EXPECT_EQ(in.GetRenderers()[1], -1);
    EXPECT_FLOAT_EQ(in.GetRendererCutoff(), 9);
    EXPECT_EQ(in.GetPreferences()[0], 1);
    EXPECT_EQ(in.GetPreferences()[1], 2);
    EXPECT_EQ(in.GetPreferenceCutoffUnits(), 4);
    // Zero bytes left over shows that the reader took as many bytes for the options as the writer
    // produced.
    EXPECT_EQ(reader.accumulator().unused(), 0);
}

TEST(ViewRecords, RendererChoicesBeforeVersion1325)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(1300);
    TK_Text_Font f;
    f.SetMask(TKO_Font_Renderer);
    f.SetValue(0);
    f.SetRenderers(2, 1);
    f.SetRendererCutoff(5, 3);
    Bytes rec = write_record(tk, f);
    // Mask and value bytes alternate, lowest byte first, and 0x80 in a mask byte announces another
    // pair. The pairs 80 00, 80 00 and 10 00 thus give option 0x100000 with value 0. Four bytes of
    // renderer data end the record, and the cutoff of 5 is not written.
    EXPECT_EQ(rec, bytes({0x46, 0x80, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02}));
    Test_Toolkit reader;
    set_file_version(reader, 1300);
    TK_Text_Font in;
    ASSERT_EQ(read_record(reader, in, body_of(rec)), TK_Normal);
    EXPECT_EQ(in.GetRenderers()[0], 2);
    // The record holds a single choice, so the reader gives it to both entries: 2 and 1 go in, 2
    // and 2 come out.
    EXPECT_EQ(in.GetRenderers()[1], 2);
    EXPECT_FLOAT_EQ(in.GetRendererCutoff(), -1.0f) << "no cutoff in old files";
}

TEST(ViewRecords, TextFontMaskIsCutToTheVersion)
{
    Test_Toolkit tk;
    tk.SetTargetVersion(1209);
    TK_Text_Font f;
    f.SetMask(TKO_Font_Bold | TKO_Font_Underline);
    f.SetValue(TKO_Font_Bold | TKO_Font_Underline);
    // Of the two options only the bit 0x0800 is left, in the second pair. That pair's mask byte
    // lacks 0x80, so no third pair follows.
    EXPECT_EQ(write_record(tk, f), bytes({0x46, 0x80, 0x00, 0x08, 0x08}));

    Msg_Toolkit bad;
    TK_Text_Font names;
    names.SetMask(TKO_Font_Names);
    names.SetValue(TKO_Font_Names);
    names.SetNames(std::string(256, 'n').c_str());
    TK_Status status = TK_Normal;
    EXPECT_TRUE(write_record(bad, names, &status).empty());
    EXPECT_EQ(status, TK_Error);
    EXPECT_EQ(bad.m_last, "text font names too long");
}

TEST(ViewRecords, WindowAndClipRecords)
{
    Test_Toolkit tk;
    TK_Window w;
    w.SetWindow(-1, 1, -0.5f, 0.5f);
    Bytes wrec = write_record(tk, w);
    // The opcode and four floats: 1 + 16 = 17. The clip rectangle below has an options byte as
    // well, hence 18.
    EXPECT_EQ(wrec.size(), 17u);
    TK_Window win;
    ASSERT_EQ(read_record(tk, win, body_of(wrec)), TK_Normal);
    EXPECT_FLOAT_EQ(win.GetWindow()[3], 0.5f);

    TK_Clip_Rectangle r;
    r.SetOptions(1);
    r.SetRectangle(0, 1, 2, 3);
    Bytes rrec = write_record(tk, r);
    EXPECT_EQ(rrec.size(), 18u);
    TK_Clip_Rectangle rin;
    ASSERT_EQ(read_record(tk, rin, body_of(rrec)), TK_Normal);
    EXPECT_EQ(rin.GetOptions(), 1);

    float pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TK_Clip_Region g;
    g.SetPoints(3, pts);
    Bytes grec = write_record(tk, g);
    // Opcode, options byte, 4-byte count, then three points of three floats: 3 * 12 = 36.
    EXPECT_EQ(grec.size(), 1u + 1u + 4u + 36u);
    TK_Clip_Region gin;
    ASSERT_EQ(read_record(tk, gin, body_of(grec), 7), TK_Normal);
    EXPECT_EQ(gin.GetCount(), 3);
    EXPECT_FLOAT_EQ(gin.GetPoints()[7], 1);

    // The body ends after the options byte and the count, with no points behind them. Both
    // 16777217 and -1 must be refused on the count itself, before points are awaited or stored.
    for (int count : {(1 << 24) + 1, -1}) {
        Msg_Toolkit bad;
        TK_Clip_Region h;
        Bytes body = bytes({0});
        put32(body, count);
        EXPECT_EQ(read_record(bad, h, body), TK_Error) << count;
        EXPECT_EQ(bad.m_last, "bad Clip Region count");
    }
}

TEST(ViewRecords, CameraClonesKeepTheirOpcode)
{
    Test_Toolkit tk;
    TK_Camera view('}');
    BBaseOpcodeHandler *made = nullptr;
    ASSERT_EQ(view.Clone(tk, &made), TK_Normal);
    // The class also serves '>', so the type check alone would not notice a clone that had lost
    // its opcode.
    EXPECT_EQ(made->Opcode(), '}');
    EXPECT_EQ(typeid(*made), typeid(TK_Camera));
    // The clone belongs to the caller.
    delete made;
}
