// The OpenGL binding without a display: formats and their attributes,
// drawing on pbuffers, bitmaps and virtual windows, contexts and the share
// group, and the filtered entry-point lookup.
#include <array>
#include <memory>
#include <thread>

#include "platform/ui/ui.h"
#include "tests/platform/gl/gl_test_support.h"

using namespace gltest;

namespace {

// Exercises the binding on the headless back end, from format queries to drawing and reading back
// pixels. Tests pick a format, create a drawable that carries it or is given it, create a context
// on that drawable and make the two current before any GL call. The fixture's TearDown releases
// the current context and then frees the tracked contexts and drawables. Several tests switch
// binding-wide test hooks, which outlive the test body, so they set them back before they end.
const float kBlue[3] = {0.0f, 0.0f, 1.0f};
const float kRed[3] = {1.0f, 0.0f, 0.0f};
const float kGreen[3] = {0.0f, 1.0f, 0.0f};

TEST_F(GlHeadless, CapabilitiesDescribeTheRenderer)
{
    BindingCapabilities caps = capabilities();
    EXPECT_TRUE(caps.format_query);
    EXPECT_TRUE(caps.pbuffer);
    EXPECT_TRUE(caps.buffer_region);
    // The hook shows in a fresh capabilities() call, while caps remains the snapshot taken above.
    // It is switched on again because later tests create buffer regions.
    set_test_buffer_regions(false);
    EXPECT_FALSE(capabilities().buffer_region);
    set_test_buffer_regions(true);
    EXPECT_FALSE(caps.x11);
    EXPECT_FALSE(caps.renderer.empty());
    EXPECT_FALSE(caps.version.empty());
    EXPECT_GT(format_count(), 0);
}

// Reads each format twice, through its descriptor and through single attribute queries, and
// requires the two to agree. It also pins the split that other tests build on: here
// double-buffered formats draw to windows and single-buffered ones to bitmaps, never both.
TEST_F(GlHeadless, EveryFormatAnswersItsAttributesConsistently)
{
    const bool software = capabilities().software;
    for (int f = 1; f <= format_count(); ++f) {
        SCOPED_TRACE(f);
        FormatDescriptor d;
        ASSERT_EQ(describe_format(f, d), Status::Ok);
        // The query's status is checked inside the helper, so a failing attribute is reported even
        // where its value is only compared with a flag.
        auto attr = [&](FormatAttribute a) {
            int32_t v = -1;
            EXPECT_EQ(get_format_attribute(f, a, v), Status::Ok);
            return v;
        };
        EXPECT_EQ(attr(FormatAttribute::SupportOpenGL), 1);
        EXPECT_EQ(attr(FormatAttribute::PixelType), kPixelTypeRgba);
        EXPECT_EQ(attr(FormatAttribute::ColorBits), 24);
        EXPECT_EQ(attr(FormatAttribute::Stereo), 0);
        // Acceleration follows the configuration's caveat, not the renderer.
        const int32_t acceleration = attr(FormatAttribute::Acceleration);
        EXPECT_TRUE(acceleration == kAccelerationFull || acceleration == kAccelerationGeneric) << acceleration;
        EXPECT_EQ(attr(FormatAttribute::DoubleBuffer) != 0, (d.flags & kFormatDoubleBuffer) != 0);
        EXPECT_EQ(attr(FormatAttribute::DrawToWindow) != 0, (d.flags & kFormatDrawToWindow) != 0);
        EXPECT_EQ(attr(FormatAttribute::DrawToBitmap) != 0, (d.flags & kFormatDrawToBitmap) != 0);
        EXPECT_EQ(attr(FormatAttribute::DrawToPbuffer) != 0, (d.flags & kFormatDrawToPbuffer) != 0);
        EXPECT_EQ(attr(FormatAttribute::DepthBits), d.depth_bits);
        EXPECT_EQ(attr(FormatAttribute::StencilBits), d.stencil_bits);
        EXPECT_EQ(attr(FormatAttribute::AlphaBits), d.alpha_bits);
        EXPECT_EQ(attr(FormatAttribute::SwapMethod) == kSwapCopy, (d.flags & kFormatSwapCopy) != 0);
        // The generic flag follows the renderer as a whole, so it has the same value in every
        // format, unlike the acceleration attribute above.
        EXPECT_EQ((d.flags & kFormatGeneric) != 0, software);
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so pure red reads as
        // 0xFF0000.
        EXPECT_EQ(d.red_shift, 16);
        EXPECT_EQ(d.green_shift, 8);
        EXPECT_EQ(d.blue_shift, 0);
        EXPECT_FALSE(d.flags & kFormatNeedPalette);
        if (d.flags & kFormatDoubleBuffer) {
            EXPECT_TRUE(d.flags & kFormatDrawToWindow) << "double-buffered formats draw to the virtual windows";
            EXPECT_FALSE(d.flags & kFormatDrawToBitmap);
            EXPECT_TRUE(d.flags & kFormatSwapCopy) << "a headless swap keeps the back buffer";
        } else {
            EXPECT_TRUE(d.flags & kFormatDrawToBitmap);
            EXPECT_FALSE(d.flags & kFormatDrawToWindow);
        }
        if (attr(FormatAttribute::Samples) > 0) {
            EXPECT_EQ(attr(FormatAttribute::SampleBuffers), 1);
        }
    }
    int32_t v;
    // Formats are numbered from 1 to format_count(), so 0 and count + 1 are the nearest numbers
    // outside the range.
    for (int bad : {0, -1, format_count() + 1}) {
        EXPECT_EQ(get_format_attribute(bad, FormatAttribute::DepthBits, v), Status::InvalidArgument) << bad;
    }
    FormatDescriptor d;
    EXPECT_EQ(describe_format(format_count() + 1, d), Status::InvalidArgument);
}

// Pins what format 1 offers. Searches that keep the first of equal candidates, as find_format and
// driver_format_search do, lean towards it, so a reordered list changes their results.
TEST_F(GlHeadless, FirstFormatIsTheGenerallyUsefulOne)
{
    FormatDescriptor d;
    ASSERT_EQ(describe_format(1, d), Status::Ok);
    EXPECT_TRUE(d.flags & kFormatDoubleBuffer);
    EXPECT_TRUE(d.flags & kFormatDrawToWindow);
    EXPECT_EQ(d.alpha_bits, 8);
    EXPECT_EQ(d.depth_bits, 24);
    EXPECT_EQ(d.stencil_bits, 8);
    int32_t samples = -1;
    get_format_attribute(1, FormatAttribute::Samples, samples);
    EXPECT_EQ(samples, 0);
}

// The display driver's attribute-scored format search: every format is
// checked attribute by attribute in priority order until one fails; its
// score is the number of attributes examined plus a depth and sample bonus,
// and the best score wins (the first on ties).
int driver_format_search(bool want_software, bool for_pbuffer, bool want_stencil)
{
    int best = 0;
    // Every format scores at least 1, because the first check counts even when it fails. Starting
    // below zero lets the first format in, and 0 is returned only for an empty list.
    double best_score = -1;
    for (int f = 1; f <= format_count(); ++f) {
        auto get = [&](FormatAttribute a) {
            int32_t v = 0;
            get_format_attribute(f, a, v);
            return v;
        };
        double bonus = 0;
        int examined = 0;
        // Counts before looking at the result, so the attribute that fails is part of the score
        // too.
        auto check = [&](bool ok) {
            ++examined;
            return ok;
        };
        // The checks run in a lambda called on the spot, so a return ends the examination of this
        // format only and the scoring below still takes place.
        [&] {
            if (!check(get(FormatAttribute::SupportOpenGL) != 0)) return;
            int32_t acc = get(FormatAttribute::Acceleration);
            // Software wanted accepts anything short of full acceleration, while hardware wanted
            // insists on full.
            if (!check(want_software ? acc != kAccelerationFull : acc == kAccelerationFull)) return;
            if (for_pbuffer && !check(get(FormatAttribute::DrawToPbuffer) != 0)) return;
            if (!check(get(FormatAttribute::DoubleBuffer) != 0)) return;
            int32_t depth = get(FormatAttribute::DepthBits);
            if (!check(depth != 0)) return;
            // A depth of 24 adds 0.75 and one of 16 adds 0.5, so depth decides between formats
            // that got equally far. Both are less than the one point that a further attribute
            // brings.
            bonus += depth / 32.0;
            if (!check(get(FormatAttribute::AlphaBits) != 0)) return;
            // A format with 24-bit depth and alpha but no accumulation buffer stops here. Without
            // the pbuffer check, six attributes were examined and the score is 6.75; a 16-bit
            // depth gives 6.5.
            if (!check(get(FormatAttribute::AccumBits) != 0)) return;
            if (!check(get(FormatAttribute::PixelType) == kPixelTypeRgba)) return;
            if (!check(get(FormatAttribute::ColorBits) >= 24)) return;
            if (!check(get(FormatAttribute::Stereo) == 0)) return;
            if (!check((get(FormatAttribute::StencilBits) != 0) == want_stencil)) return;
            ++examined; // samples never fail
            int32_t s = get(FormatAttribute::Samples);
            // Multisampling costs a little: 4 samples take off about 0.004, enough to put an
            // otherwise equal format without samples ahead.
            bonus += s == 0 ? 0.0 : -s / 1024.0;
            if (!check(get(FormatAttribute::SwapMethod) == kSwapCopy)) return;
            // Nothing follows this check, so its result is dropped and only the count matters.
            check(get(FormatAttribute::DrawToWindow) != 0);
        }();
        double score = examined + bonus;
        // The strict comparison keeps the earlier format on equal scores.
        if (score > best_score) {
            best_score = score;
            best = f;
        }
    }
    return best;
}

// Runs the search above for four kinds of request and checks that the winner is usable whatever
// was asked, since a format can win by getting furthest without passing every check.
TEST_F(GlHeadless, DriverStyleFormatSearchSettlesOnASoundFormat)
{
    struct Case { const char *name; bool software, pbuffer, stencil; };
    const Case cases[] = {
        {"hardware wanted", false, false, false},
        {"software wanted", true, false, false},
        {"image through a pbuffer", false, true, false},
        {"stencil wanted", true, false, true},
    };
    for (const Case &c : cases) {
        int f = driver_format_search(c.software, c.pbuffer, c.stencil);
        ASSERT_GT(f, 0) << c.name;
        FormatDescriptor d;
        ASSERT_EQ(describe_format(f, d), Status::Ok);
        EXPECT_TRUE(d.flags & kFormatDoubleBuffer) << c.name;
        EXPECT_TRUE(d.flags & kFormatDrawToWindow) << c.name;
        EXPECT_GT(d.depth_bits, 0) << c.name;
        EXPECT_EQ(d.color_bits, 24) << c.name;
        // The search stops before the stencil, yet the winner has one.
        EXPECT_GT(d.stencil_bits, 0) << c.name;
        if (c.pbuffer) {
            EXPECT_TRUE(d.flags & kFormatDrawToPbuffer) << c.name;
        }
        // The chosen format works: a pbuffer of it takes a context.
        Handle pb = track_drawable(create_pbuffer(f, 8, 8));
        ASSERT_NE(pb, kNullHandle) << c.name;
        Handle ctx = track_context(create_context(pb));
        EXPECT_EQ(make_current(pb, ctx), Status::Ok) << c.name;
    }
}

TEST_F(GlHeadless, ChooseFormatMatchesTheRequest)
{
    // must holds flags that the chosen format needs to have, and the two minimums are lower
    // bounds, so a deeper buffer than requested still passes.
    struct Case { const char *name; FormatRequest req; uint32_t must; int depth_at_least; int stencil_at_least; };
    FormatRequest window;
    window.flags = kFormatSupportOpenGL | kFormatDrawToWindow | kFormatDoubleBuffer;
    window.depth_bits = 16;
    FormatRequest bitmap;
    bitmap.flags = kFormatSupportOpenGL | kFormatDrawToBitmap;
    bitmap.depth_bits = 24;
    bitmap.stencil_bits = 1;
    FormatRequest stencil = window;
    stencil.stencil_bits = 8;
    // Copies the bitmap request without the double-buffer flag. With buffering left open, the
    // format still has to draw to bitmaps and reach the same depth and stencil.
    FormatRequest any_buffering = bitmap;
    any_buffering.double_buffer_dont_care = true;
    const Case cases[] = {
        {"window, depth 16", window, kFormatDrawToWindow | kFormatDoubleBuffer, 16, 0},
        {"bitmap, depth 24, stencil", bitmap, kFormatDrawToBitmap, 24, 1},
        {"window with stencil", stencil, kFormatDrawToWindow | kFormatDoubleBuffer, 16, 8},
        {"either buffering", any_buffering, kFormatDrawToBitmap, 24, 1},
    };
    for (const Case &c : cases) {
        int f = choose_format(c.req);
        ASSERT_GT(f, 0) << c.name;
        FormatDescriptor d;
        describe_format(f, d);
        EXPECT_EQ(d.flags & c.must, c.must) << c.name;
        EXPECT_GE(d.depth_bits, c.depth_at_least) << c.name;
        EXPECT_GE(d.stencil_bits, c.stencil_at_least) << c.name;
        // Buffering is compared in both directions: a single-buffered request must not be answered
        // with a double-buffered format. The don't-care case has no such expectation.
        if (!c.req.double_buffer_dont_care) {
            EXPECT_EQ((d.flags & kFormatDoubleBuffer) != 0, (c.req.flags & kFormatDoubleBuffer) != 0) << c.name;
        }
    }
    FormatRequest exact = window;
    exact.depth_bits = 16;
    FormatDescriptor d;
    describe_format(choose_format(exact), d);
    // The cases above would accept 24 bits for a request of 16, so the exact match is checked
    // separately.
    EXPECT_EQ(d.depth_bits, 16) << "the smallest sufficient depth";

    FormatRequest stereo = window;
    stereo.flags |= kFormatStereo;
    // Stereo and the pixel type are hard requirements. When no format meets them the answer is 0,
    // not the nearest match.
    EXPECT_EQ(choose_format(stereo), 0) << "no stereo formats";
    FormatRequest index = window;
    index.pixel_type = kPixelTypeColorIndex;
    EXPECT_EQ(choose_format(index), 0) << "no colour-index formats";
}

TEST_F(GlHeadless, AFixedTestTableLeavesTheChoiceOnTheBindingsOwnFormats)
{
    FormatRequest pbuffer;
    pbuffer.flags = kFormatSupportOpenGL | kFormatDrawToPbuffer;
    pbuffer.double_buffer_dont_care = true;
    // The choice is recorded while the real list is in place, to be compared with the one made
    // under the replaced table.
    const int chosen = choose_format(pbuffer);
    ASSERT_GT(chosen, 0);
    // A table of one format that draws nowhere: the queries answer it, the
    // choice and the drawables still go by the binding's list.
    TestFormat nowhere;
    nowhere.descriptor.flags = kFormatSupportOpenGL;
    set_test_formats({nowhere});
    EXPECT_EQ(format_count(), 1);
    EXPECT_EQ(choose_format(pbuffer), chosen);
    // chosen is a number in the binding's own list, and creation accepts it although the queries
    // now know a single format.
    const Handle surface = create_pbuffer(chosen, 4, 4);
    EXPECT_NE(surface, kNullHandle);
    if (surface)
        destroy_drawable(surface);
    // An empty table brings the binding's own formats back. A table left in place would change
    // what the queries tell the tests that follow.
    set_test_formats({});
    EXPECT_GT(format_count(), 1);
}

TEST_F(GlHeadless, PbufferClearsAndDrawsAFixedFunctionTriangle)
{
    const int w = 64, h = 48;
    Handle pb = current_pbuffer(w, h);
    ASSERT_NE(pb, kNullHandle);
    EXPECT_EQ(current_drawable(), pb);
    int32_t dw = 0, dh = 0;
    EXPECT_EQ(drawable_size(pb, dw, dh), Status::Ok);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);

    draw_test_scene(w, h, kBlue, kRed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    struct Probe { int x, y; std::vector<int> rgb; };
    // The slanted edge joins (64, 0) and (0, 48), so a point is inside while x / 64 + y / 48 is
    // below 1. (56, 2) gives about 0.92 and is red; (36, 28) gives about 1.15 and stays blue.
    const Probe probes[] = {
        {2, 2, {255, 0, 0}},         // inside the triangle, lower left
        {w - 3, h - 3, {0, 0, 255}}, // outside, upper right
        {w / 4, h / 4, {255, 0, 0}},
        {w - 8, 2, {255, 0, 0}},     // near the lower right corner of the triangle
        {2, h - 3, {255, 0, 0}},     // upper left corner of the triangle
        {w / 2 + 4, h / 2 + 4, {0, 0, 255}},
    };
    for (const Probe &p : probes) {
        EXPECT_EQ(pixel_at(p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
    EXPECT_EQ(swap_buffers(pb), Status::Ok) << "a pbuffer swap only flushes";
    // The picture is still in the buffer that is read after the swap, so swapping a pbuffer
    // exchanges nothing.
    EXPECT_EQ(pixel_at(2, 2), (std::vector<int>{255, 0, 0}));
}

TEST_F(GlHeadless, EntryPointLookupIsFilteredByTheContext)
{
    // This has to come before current_pbuffer, because the lookup is answered for the current
    // context and there is none yet.
    EXPECT_EQ(get_proc_address("glActiveTextureARB"), nullptr) << "no current context";
    ASSERT_NE(current_pbuffer(4, 4), kNullHandle);
    // The version is the major number times ten plus the minor, so 12 stands for 1.2.
    EXPECT_GE(context_version(), 12);
    EXPECT_FALSE(extensions_string().empty());

    EXPECT_EQ(get_proc_address("glMadeUpEntryPointXYZ"), nullptr);
    EXPECT_EQ(get_proc_address(""), nullptr);
    EXPECT_EQ(get_proc_address(nullptr), nullptr);
    EXPECT_EQ(get_proc_address("glClear"), nullptr) << "1.1 entry points are linked, not looked up";

    struct Case { const char *entry; const char *extension; };
    const Case unlisted[] = {
        {"glGenFencesNV", "GL_NV_fence"},
        {"glNewKTXBufferRegion", "GL_KTX_buffer_region"},
        {"glGenOcclusionQueriesNV", "GL_NV_occlusion_query"},
    };
    for (const Case &c : unlisted) {
        // The null result means something only while the extension is missing. If the renderer
        // lists it, the case stops here instead of failing on the lookup.
        ASSERT_FALSE(has_extension(c.extension)) << c.extension << " is listed here; pick another";
        EXPECT_EQ(get_proc_address(c.entry), nullptr) << c.entry;
    }
    const Case listed[] = {
        {"glActiveTextureARB", "GL_ARB_multitexture"},
        {"glGenProgramsARB", "GL_ARB_fragment_program"},
        {"glCreateShaderObjectARB", "GL_ARB_shader_objects"},
        {"glGenQueriesARB", "GL_ARB_occlusion_query"},
        {"glPointParameterfvARB", "GL_ARB_point_parameters"},
    };
    for (const Case &c : listed) {
        // Which of these extensions exist depends on the renderer, so an absent one is passed
        // over.
        if (!has_extension(c.extension))
            continue;
        EXPECT_NE(get_proc_address(c.entry), nullptr) << c.entry;
    }
    if (context_version() >= 20) {
        EXPECT_NE(get_proc_address("glDeleteShader"), nullptr) << "core 2.0";
    }
    // GL_ARB_shader_objects deletes through glDeleteObjectARB, so adding the suffix to a core name
    // does not make a valid entry point.
    EXPECT_EQ(get_proc_address("glDeleteShaderARB"), nullptr) << "a name no extension defines";

    // Whole-name matching: a prefix of a listed name is not listed.
    ASSERT_TRUE(has_extension("GL_ARB_multitexture"));
    // A plain substring search in the extension string would find these two fragments and the
    // empty name as well.
    EXPECT_FALSE(has_extension("GL_ARB_multi"));
    EXPECT_FALSE(has_extension("ARB_multitexture"));
    EXPECT_FALSE(has_extension(""));
}

TEST_F(GlHeadless, ContextsShareObjects)
{
    int f1 = find_format(kFormatDrawToPbuffer | kFormatDoubleBuffer);
    int f2 = find_format(kFormatDrawToBitmap);
    ASSERT_GT(f1, 0);
    ASSERT_GT(f2, 0);
    // Two different formats make the test cover sharing between contexts that were not created
    // alike.
    ASSERT_NE(f1, f2);
    Handle a = track_drawable(create_pbuffer(f1, 4, 4));
    Handle b = track_drawable(create_pbuffer(f2, 4, 4));
    Handle ca = track_context(create_context(a));
    Handle cb = track_context(create_context(b));
    ASSERT_EQ(make_current(a, ca), Status::Ok);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // A name from glGenTextures becomes a texture when it is first bound. Without the bind,
    // glIsTexture would say no even in the context that generated it.
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    // Finishes the first context's commands before the second one looks for the objects.
    glFinish();
    ASSERT_EQ(make_current(b, cb), Status::Ok);
    EXPECT_TRUE(glIsTexture(tex)) << "textures are shared";
    EXPECT_TRUE(glIsList(list)) << "display lists are shared";
}

TEST_F(GlHeadless, FormatAndCurrencyRules)
{
    int dbl = find_format(kFormatDrawToPbuffer | kFormatDoubleBuffer);
    FormatDescriptor dd;
    describe_format(dbl, dd);
    // A bitmap format of another configuration (another depth size).
    int single = 0;
    // Stops at the first bitmap format whose depth size differs from that of dbl. With the same
    // depth, the mismatch expected further down might not arise.
    for (int f = 1; f <= format_count() && !single; ++f) {
        FormatDescriptor d;
        describe_format(f, d);
        if ((d.flags & kFormatDrawToBitmap) && d.depth_bits != dd.depth_bits)
            single = f;
    }
    ASSERT_GT(single, 0);
    Handle pb = track_drawable(create_pbuffer(dbl, 8, 8));
    ASSERT_NE(pb, kNullHandle);
    EXPECT_EQ(get_pixel_format(pb), dbl);
    EXPECT_EQ(set_pixel_format(pb, dbl), Status::Ok) << "the same format again";
    EXPECT_EQ(set_pixel_format(pb, single), Status::AlreadyExists) << "one format per drawable";
    // A number out of range is reported as such even though this drawable already has its format.
    EXPECT_EQ(set_pixel_format(pb, format_count() + 1), Status::InvalidArgument);

    BitmapSpec spec;
    spec.width = spec.height = 8;
    Handle bmp = track_drawable(create_bitmap(spec));
    ASSERT_NE(bmp, kNullHandle);
    EXPECT_EQ(create_context(bmp), kNullHandle) << "no format yet";
    EXPECT_EQ(set_pixel_format(bmp, dbl), Status::Unsupported) << "a window format does not draw to bitmaps";
    // The refused format above did not count as the bitmap's one format, or this call would answer
    // AlreadyExists.
    EXPECT_EQ(set_pixel_format(bmp, single), Status::Ok);

    Handle c_pb = track_context(create_context(pb));
    Handle c_bmp = track_context(create_context(bmp));
    EXPECT_EQ(make_current(bmp, c_pb), Status::InvalidArgument) << "configurations differ";
    // Drawable and context are either both given or both null; one without the other is refused.
    EXPECT_EQ(make_current(pb, kNullHandle), Status::InvalidArgument);
    EXPECT_EQ(make_current(kNullHandle, c_pb), Status::InvalidArgument);
    EXPECT_EQ(make_current(Handle(0x7654321), c_pb), Status::InvalidHandle);
    ASSERT_EQ(make_current(pb, c_pb), Status::Ok);
    EXPECT_EQ(current_context(), c_pb);

    Status other = Status::Ok;
    // The context is current on this thread while the other one asks for it. The join comes before
    // other is read, so the two threads never touch it at once.
    std::thread t([&] { other = make_current(pb, c_pb); });
    t.join();
    EXPECT_EQ(other, Status::AccessDenied) << "a context is current on one thread at a time";
    EXPECT_EQ(swap_buffers(bmp), Status::Failed) << "swapping needs the drawable current here";

    // Making another context current lets go of c_pb, which the second thread can then take. That
    // thread releases it again before it ends.
    ASSERT_EQ(make_current(bmp, c_bmp), Status::Ok);
    std::thread t2([&] { other = make_current(pb, c_pb); make_current(kNullHandle, kNullHandle); });
    t2.join();
    EXPECT_EQ(other, Status::Ok) << "released when this thread moved on";

    EXPECT_EQ(delete_context(c_bmp), Status::Ok);
    EXPECT_EQ(current_context(), kNullHandle) << "deleting the current context releases it";
    // The handle is dead after the first delete. TearDown still has it in its list, calls
    // delete_context again and ignores the result.
    EXPECT_EQ(delete_context(c_bmp), Status::InvalidHandle);
    EXPECT_EQ(destroy_drawable(bmp), Status::Ok);
    EXPECT_EQ(destroy_drawable(bmp), Status::InvalidHandle);
    // A destroyed drawable answers 0, the same value that stands for no format.
    EXPECT_EQ(get_pixel_format(bmp), 0);
}

TEST_F(GlHeadless, AThreadThatEndsLetsGoOfItsContext)
{
    BitmapSpec spec;
    spec.width = spec.height = 2;
    spec.layout = PixelLayout::RGBA;
    Handle bmp = track_drawable(create_bitmap(spec));
    ASSERT_EQ(set_pixel_format(bmp, find_format(kFormatDrawToBitmap)), Status::Ok);
    Handle ctx = track_context(create_context(bmp));
    // Starts as a failure, so Ok after the join can only come from the thread.
    Status in_thread = Status::Failed;
    std::thread t([&] {
        in_thread = make_current(bmp, ctx);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Ends without releasing.
    });
    t.join();
    ASSERT_EQ(in_thread, Status::Ok);
    // The clear colour is magenta and the layout RGBA, so bytes 0 and 2 hold 255. No update or
    // swap was called, which leaves the end of the thread as the moment of writing.
    EXPECT_EQ(bitmap_bits(bmp)[0], 255) << "the bitmap was written when the thread ended";
    EXPECT_EQ(bitmap_bits(bmp)[2], 255);
    EXPECT_EQ(make_current(bmp, ctx), Status::Ok) << "the context is free again";
}

TEST_F(GlHeadless, InvalidSizesAreRefused)
{
    int f = find_format(kFormatDrawToPbuffer);
    struct Case { int w, h; };
    // Covers zero, negative and oversized values. 16385 is one more than 16384, so the limit is
    // tested right at its edge.
    for (Case c : {Case{0, 4}, Case{4, 0}, Case{-1, 4}, Case{20000, 4}, Case{4, 16385}}) {
        EXPECT_EQ(create_pbuffer(f, c.w, c.h), kNullHandle) << c.w << "x" << c.h;
    }
    EXPECT_EQ(create_pbuffer(0, 4, 4), kNullHandle);
    // The refusal can be tested only if some window format lacks pbuffer support. find_format
    // returns 0 when there is none, and the check is left out.
    int window_only = find_format(kFormatDrawToWindow, kFormatDrawToPbuffer);
    if (window_only) {
        EXPECT_EQ(create_pbuffer(window_only, 4, 4), kNullHandle);
    }

    BitmapSpec spec;
    spec.width = 10;
    spec.height = 2;
    spec.layout = PixelLayout::RGB;
    // Ten RGB pixels need 30 bytes, so 29 is one too few.
    spec.stride = 29;
    EXPECT_EQ(create_bitmap(spec), kNullHandle) << "stride below a row";
    // Back to an automatic stride, so that the zero width is the only thing wrong with the next
    // spec.
    spec.stride = 0;
    spec.width = 0;
    EXPECT_EQ(create_bitmap(spec), kNullHandle);
    spec.width = 10;
    Handle b = track_drawable(create_bitmap(spec));
    ASSERT_NE(b, kNullHandle);
    // 30 bytes per row round up to 32.
    EXPECT_EQ(bitmap_stride(b), 32) << "rows padded to four bytes";
    EXPECT_NE(bitmap_bits(b), nullptr);
}

/* The test hook that makes windows swap by exchange: their formats say
 * so, and after a swap the back buffer holds the picture shown before it
 * (magenta before the first), while the window shows the new picture. Off
 * again, swaps copy. */
TEST_F(GlHeadless, AWindowSwappingByExchangeLeavesNoPictureInItsBackBuffer)
{
    ui::WindowClass cls;
    cls.name = "GlHeadless.ExchangingWindow";
    cls.proc = ui::default_window_proc;
    ui::register_class(cls);
    ui::CreateParams p;
    p.class_name = cls.name;
    p.style = ui::kStylePopup | ui::kStyleVisible;
    p.width = 16;
    p.height = 16;
    Handle win = ui::create_window(p);
    ASSERT_NE(win, kNullHandle);
    Handle d = window_drawable(win);
    int f = find_format(kFormatDrawToWindow | kFormatDoubleBuffer);
    ASSERT_GT(f, 0);
    // Both helpers ask the binding anew at each call, because the hook changes the answer for the
    // same format number.
    auto method = [&] {
        int32_t value = -1;
        EXPECT_EQ(get_format_attribute(f, FormatAttribute::SwapMethod, value), Status::Ok);
        return value;
    };
    auto flags = [&] {
        FormatDescriptor described;
        EXPECT_EQ(describe_format(f, described), Status::Ok);
        return described.flags;
    };
    ASSERT_EQ(method(), kSwapCopy);
    ASSERT_EQ(set_pixel_format(d, f), Status::Ok);
    Handle ctx = track_context(create_context(d));
    ASSERT_EQ(make_current(d, ctx), Status::Ok);
    auto back_pixel = [] {
        uint8_t rgba[4] = {0, 0, 0, 0};
        // Selects the back buffer before reading. The pictures in this test are one flat colour,
        // so any pixel inside the window will do.
        glReadBuffer(GL_BACK);
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return std::array<int, 3>{rgba[0], rgba[1], rgba[2]};
    };
    std::vector<uint8_t> front;
    int32_t fw = 0, fh = 0;

    // Ties the hook to an object, so a failed ASSERT that leaves the test early still switches it
    // off. The unique_ptr lets the test end it midway with reset().
    struct Exchanging {
        Exchanging() { set_test_swap_exchange(true); }
        ~Exchanging() { set_test_swap_exchange(false); }
    };
    auto exchanging = std::make_unique<Exchanging>();
    EXPECT_EQ(method(), kSwapExchange);
    EXPECT_TRUE(flags() & kFormatSwapExchange);
    EXPECT_FALSE(flags() & kFormatSwapCopy);
    draw_test_scene(16, 16, kGreen, kGreen);
    ASSERT_EQ(swap_buffers(d), Status::Ok);
    ASSERT_EQ(read_front_image(d, front, fw, fh), Status::Ok);
    EXPECT_EQ((std::array<int, 3>{front[0], front[1], front[2]}), (std::array<int, 3>{0, 255, 0})) << "shown";
    // The swap moved green to the front and took the never-shown front into the back, which the
    // hook paints magenta.
    EXPECT_EQ(back_pixel(), (std::array<int, 3>{255, 0, 255})) << "nothing was shown before: undefined";
    const float red[3] = {1.0f, 0.0f, 0.0f};
    draw_test_scene(16, 16, red, red);
    ASSERT_EQ(swap_buffers(d), Status::Ok);
    ASSERT_EQ(read_front_image(d, front, fw, fh), Status::Ok);
    EXPECT_EQ((std::array<int, 3>{front[0], front[1], front[2]}), (std::array<int, 3>{255, 0, 0})) << "shown";
    // Green was on show when red was swapped in, so green is what comes back.
    EXPECT_EQ(back_pixel(), (std::array<int, 3>{0, 255, 0})) << "the picture shown before, exchanged";

    exchanging.reset();
    EXPECT_EQ(method(), kSwapCopy);
    EXPECT_TRUE(flags() & kFormatSwapCopy);
    draw_test_scene(16, 16, kGreen, kGreen);
    ASSERT_EQ(swap_buffers(d), Status::Ok);
    // The window showed red before this swap. An exchange would have left red in the back buffer,
    // while a copy keeps the green just drawn.
    EXPECT_EQ(back_pixel(), (std::array<int, 3>{0, 255, 0})) << "the back buffer after a copy";
    ui::destroy_window(win);
}

TEST_F(GlHeadless, VirtualWindowShowsItsPictureAtSwap)
{
    ui::WindowClass cls;
    cls.name = "GlHeadless.Window";
    cls.proc = ui::default_window_proc;
    ui::register_class(cls);
    ui::CreateParams p;
    p.class_name = cls.name;
    p.style = ui::kStylePopup | ui::kStyleVisible;
    p.width = 64;
    p.height = 48;
    Handle win = ui::create_window(p);
    ASSERT_NE(win, kNullHandle);

    Handle d = window_drawable(win);
    ASSERT_NE(d, kNullHandle);
    // The second call returns the existing drawable, so its format and context remain attached to
    // the window.
    EXPECT_EQ(window_drawable(win), d) << "one drawable per window";
    int f = find_format(kFormatDrawToWindow | kFormatDoubleBuffer);
    ASSERT_EQ(set_pixel_format(d, f), Status::Ok);
    Handle ctx = track_context(create_context(d));
    ASSERT_EQ(make_current(d, ctx), Status::Ok);
    std::vector<uint8_t> front;
    int32_t fw = 0, fh = 0;
    // The front image exists only after a first swap, even though the window is already visible.
    EXPECT_EQ(read_front_image(d, front, fw, fh), Status::NotFound) << "nothing shown yet";

    draw_test_scene(64, 48, kBlue, kGreen);
    ASSERT_EQ(swap_buffers(d), Status::Ok);
    ASSERT_EQ(read_front_image(d, front, fw, fh), Status::Ok);
    ASSERT_EQ(fw, 64);
    ASSERT_EQ(fh, 48);
    // The front image has its top row first and four bytes per pixel, while GL counts y from the
    // bottom. Row 45 of 48 is therefore GL row 2, inside the triangle.
    auto at = [&](int x, int y_from_top) {
        const uint8_t *px = &front[(static_cast<size_t>(y_from_top) * 64 + x) * 4];
        return std::vector<int>{px[0], px[1], px[2]};
    };
    EXPECT_EQ(at(2, 45), (std::vector<int>{0, 255, 0})) << "bottom-left, inside the triangle";
    EXPECT_EQ(at(61, 2), (std::vector<int>{0, 0, 255})) << "top-right, outside";

    // The surface follows the client size after a resize.
    ui::inject_resize(win, 32, 16);
    // Empties the message queue before the next frame, so whatever the resize posted has been
    // handled by then.
    ui::Message m;
    while (ui::peek_message(m))
        ui::dispatch_message(m);
    // The context is made current once more after the resize and before drawing at the new size.
    ASSERT_EQ(make_current(d, ctx), Status::Ok);
    draw_test_scene(32, 16, kRed, kRed);
    ASSERT_EQ(swap_buffers(d), Status::Ok);
    ASSERT_EQ(read_front_image(d, front, fw, fh), Status::Ok);
    EXPECT_EQ(fw, 32);
    EXPECT_EQ(fh, 16);
    // The helper still assumes rows of 64 pixels, but pixel (0, 0) has offset 0 at any width.
    EXPECT_EQ(at(0, 0)[0], 255);

    // Destroying the window releases its drawable and the current context.
    ui::destroy_window(win);
    // The drawable was never tracked for TearDown; it goes with its window. The context stays
    // tracked, since only its being current ends here.
    EXPECT_EQ(get_pixel_format(d), 0);
    EXPECT_EQ(current_drawable(), kNullHandle);
    EXPECT_EQ(window_drawable(win), kNullHandle);
}

// The buffer selections a display driver makes on every drawable kind: it
// clears both buffers once through GL_FRONT_AND_BACK, then draws and reads
// the back buffer of a double-buffered format and the front buffer of a
// single-buffered one. None of them may raise a GL error, and the picture
// must be where the driver reads it and where the drawable shows it.
TEST_F(GlHeadless, DriverBufferSelectionsWorkOnEveryDrawable)
{
    enum class Kind { Pbuffer, Window, Bitmap };
    struct Case { const char *name; Kind kind; bool double_buffered; };
    const Case cases[] = {
        {"double-buffered pbuffer", Kind::Pbuffer, true},
        {"single-buffered pbuffer", Kind::Pbuffer, false},
        {"double-buffered virtual window", Kind::Window, true},
        {"single-buffered bitmap", Kind::Bitmap, false},
    };
    ui::WindowClass cls;
    cls.name = "GlHeadless.Buffers";
    cls.proc = ui::default_window_proc;
    ui::register_class(cls);
    const int w = 24, h = 16;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The casts give all three branches the same type, so the conditional yields a plain flag
        // word to combine below.
        const uint32_t kind_flag = c.kind == Kind::Window   ? uint32_t(kFormatDrawToWindow)
                                   : c.kind == Kind::Bitmap ? uint32_t(kFormatDrawToBitmap)
                                                            : uint32_t(kFormatDrawToPbuffer);
        // A single-buffered case passes the double-buffer flag as one to refuse. Merely not asking
        // for it could still return a double-buffered format.
        int f = c.double_buffered ? find_format(kind_flag | kFormatDoubleBuffer)
                                  : find_format(kind_flag, kFormatDoubleBuffer);
        ASSERT_GT(f, 0);
        Handle win = kNullHandle;
        Handle d = kNullHandle;
        // Room for 24 by 16 RGBA pixels, 1536 bytes. A row takes 96 bytes, already a multiple of
        // four, so rows follow each other without padding.
        std::vector<uint8_t> bits(static_cast<size_t>(w) * h * 4, 0);
        if (c.kind == Kind::Pbuffer) {
            d = track_drawable(create_pbuffer(f, w, h));
        } else if (c.kind == Kind::Window) {
            ui::CreateParams p;
            p.class_name = cls.name;
            p.style = ui::kStylePopup | ui::kStyleVisible;
            p.width = w;
            p.height = h;
            win = ui::create_window(p);
            ASSERT_NE(win, kNullHandle);
            d = window_drawable(win);
            ASSERT_EQ(set_pixel_format(d, f), Status::Ok);
        } else {
            BitmapSpec spec;
            spec.width = w;
            spec.height = h;
            spec.layout = PixelLayout::RGBA;
            spec.bits = bits.data();
            d = track_drawable(create_bitmap(spec));
            ASSERT_EQ(set_pixel_format(d, f), Status::Ok);
        }
        ASSERT_NE(d, kNullHandle);
        Handle ctx = track_context(create_context(d));
        ASSERT_EQ(make_current(d, ctx), Status::Ok);
        // glGetError hands back one recorded error per call. Reading until none is left makes the
        // checks below report only what these selections cause.
        while (glGetError() != GL_NO_ERROR) {
        }

        const GLenum buffer = c.double_buffered ? GL_BACK : GL_FRONT;
        // The white clear reaches both buffers; after it, drawing and reading go to the single
        // buffer the format uses. Leftover white in the probes would mean that the scene went
        // elsewhere.
        glDrawBuffer(GL_FRONT_AND_BACK);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "clearing both buffers";
        glDrawBuffer(buffer);
        glReadBuffer(buffer);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "selecting the drawing buffer";
        draw_test_scene(w, h, kBlue, kRed);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "drawing";
        EXPECT_EQ(pixel_at(1, 1), (std::vector<int>{255, 0, 0})) << "read from the selected buffer";
        EXPECT_EQ(pixel_at(w - 2, h - 2), (std::vector<int>{0, 0, 255}));

        if (c.kind == Kind::Window) {
            ASSERT_EQ(swap_buffers(d), Status::Ok);
            std::vector<uint8_t> front;
            int32_t fw = 0, fh = 0;
            ASSERT_EQ(read_front_image(d, front, fw, fh), Status::Ok);
            ASSERT_EQ(front.size(), static_cast<size_t>(w) * h * 4);
            // Row 14 of 16 from the top, second pixel: 14 * 96 + 4 = 1348. That is GL pixel (1,
            // 1), the one found red before the swap.
            const uint8_t *bottom_left = &front[static_cast<size_t>(h - 2) * w * 4 + 4];
            EXPECT_EQ((std::vector<int>{bottom_left[0], bottom_left[1], bottom_left[2]}),
                      (std::vector<int>{255, 0, 0}));
            ui::destroy_window(win);
        } else if (c.kind == Kind::Bitmap) {
            // The caller's bytes are filled by the update, so it has to come before they are read.
            ASSERT_EQ(update_bitmap(d), Status::Ok);
            const uint8_t *bottom_left = &bits[static_cast<size_t>(h - 2) * w * 4 + 4];
            EXPECT_EQ((std::vector<int>{bottom_left[0], bottom_left[1], bottom_left[2]}),
                      (std::vector<int>{255, 0, 0}));
        }
        // Releasing a current bitmap writes its bytes, so it is done while the vector behind them
        // still exists.
        make_current(kNullHandle, kNullHandle);
    }
}

TEST_F(GlHeadless, UpdateBitmapKeepsTheCallersPackState)
{
    BitmapSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.layout = PixelLayout::RGB;
    Handle b = track_drawable(create_bitmap(spec));
    ASSERT_EQ(set_pixel_format(b, find_format(kFormatDrawToBitmap)), Status::Ok);
    Handle c = track_context(create_context(b));
    ASSERT_EQ(make_current(b, c), Status::Ok);
    // Neither value suits this bitmap. Rows of 5 RGB pixels need 16 bytes when padded, but a
    // length of 17 pixels aligned to 8 would put them 56 bytes apart. The update has to use its
    // own settings and then put these back.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 17);
    glReadBuffer(GL_FRONT);
    draw_test_scene(5, 3, kGreen, kGreen);
    ASSERT_EQ(update_bitmap(b), Status::Ok);
    GLint align = 0, row = 0, read = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_READ_BUFFER, &read);
    EXPECT_EQ(align, 8);
    EXPECT_EQ(row, 17);
    EXPECT_EQ(read, GL_FRONT);
    EXPECT_EQ(bitmap_bits(b)[1], 255) << "green of the first pixel";
    make_current(kNullHandle, kNullHandle);
    // With no context current there is nothing to read from, so the update fails instead of
    // leaving old bytes behind an Ok.
    EXPECT_EQ(update_bitmap(b), Status::Failed) << "only while current";
}

} // namespace

namespace {

/* A buffer region saved over one picture and drawn back over another puts
 * back the saved pixels and depths, a part at its own place. */
TEST_F(GlHeadless, ABufferRegionPutsBackItsRectangleAndNothingElse)
{
    EXPECT_EQ(create_buffer_region(kRegionBackColor), kNullHandle) << "no current context";
    current_pbuffer(32, 32, find_format(kFormatDrawToPbuffer | kFormatDoubleBuffer));
    const float red[3] = {1.0f, 0.0f, 0.0f}, green[3] = {0.0f, 1.0f, 0.0f};
    draw_test_scene(32, 32, red, red);
    // draw_test_scene turns the depth test off, so it leaves the depth buffer alone. The depth
    // values come from these explicit clears: 0.25 when saving and 1.0 before restoring.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    // One region holds both colour and depth, so a single save and a single restore move the two
    // together.
    const Handle region = create_buffer_region(kRegionBackColor | kRegionDepth);
    ASSERT_NE(region, kNullHandle);
    EXPECT_EQ(buffer_region_count(), 1u);
    // Saves x and y from 8 to 23. The restore below takes the part 8 pixels into that rectangle
    // and puts it at x 16 to 23, where it came from.
    EXPECT_EQ(save_buffer_region(region, 8, 8, 16, 16), Status::Ok);
    draw_test_scene(32, 32, green, green);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The right half of the saved rectangle, at its own place.
    EXPECT_EQ(restore_buffer_region(region, 16, 8, 8, 16, 8, 0), Status::Ok);
    EXPECT_EQ(pixel_at(20, 12), (std::vector<int>{255, 0, 0}));
    // (12, 12) lies in the saved rectangle but in its left half, which was not restored, so it
    // keeps the later green.
    EXPECT_EQ(pixel_at(12, 12), (std::vector<int>{0, 255, 0}));
    float depth = 0.0f;
    glReadPixels(20, 12, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // The tolerance allows for the depth buffer storing 0.25 rounded to its own precision.
    EXPECT_NEAR(depth, 0.25f, 0.001f);
    glReadPixels(12, 12, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 1.0f, 0.001f);
    // Parts beyond what was saved are refused.
    EXPECT_EQ(restore_buffer_region(region, 0, 0, 17, 16, 0, 0), Status::InvalidArgument);
    // A negative offset into the saved rectangle is refused, just as a width of 17 is when 16 were
    // saved.
    EXPECT_EQ(restore_buffer_region(region, 0, 0, 8, 8, -1, 0), Status::InvalidArgument);
    EXPECT_EQ(save_buffer_region(region, 0, 0, 0, 4), Status::InvalidArgument);
    EXPECT_EQ(delete_buffer_region(region), Status::Ok);
    EXPECT_EQ(delete_buffer_region(region), Status::InvalidHandle);
    // Rectangle and offsets are fine here, so the deleted handle is the only reason to refuse.
    EXPECT_EQ(save_buffer_region(region, 0, 0, 4, 4), Status::InvalidHandle);
    EXPECT_EQ(buffer_region_count(), 0u);
    set_test_buffer_regions(false);
    // A context is current this time, so the null handle comes from the hook and not from the rule
    // at the top of the test.
    EXPECT_EQ(create_buffer_region(kRegionBackColor), kNullHandle);
    set_test_buffer_regions(true);
}

} // namespace

namespace {

// Hides two extensions and checks that the name test, the extension string and the entry-point
// lookup agree on it, while the others stay visible.
TEST_F(GlHeadless, HiddenExtensionsAreAnsweredAsAbsent)
{
    current_pbuffer(4, 4);
    // Both have to succeed first; otherwise their absence after hiding would prove nothing.
    ASSERT_TRUE(has_extension("GL_ARB_shader_objects"));
    ASSERT_NE(get_proc_address("glCreateShaderObjectARB"), nullptr);
    set_test_hidden_extensions({"GL_ARB_shader_objects", "GL_ARB_occlusion_query"});
    EXPECT_FALSE(has_extension("GL_ARB_shader_objects"));
    EXPECT_FALSE(has_extension("GL_ARB_occlusion_query"));
    EXPECT_TRUE(has_extension("GL_ARB_multitexture"));
    // A space at both ends lets the first and last names be found as whole words, and keeps a
    // longer name with the same beginning from matching.
    const std::string shown = " " + extensions_string() + " ";
    EXPECT_EQ(shown.find(" GL_ARB_shader_objects "), std::string::npos);
    EXPECT_NE(shown.find(" GL_ARB_multitexture "), std::string::npos);
    EXPECT_EQ(get_proc_address("glCreateShaderObjectARB"), nullptr);
    EXPECT_EQ(get_proc_address("glGenQueriesARB"), nullptr);
    // glCreateShader belongs to core GL 2.0 and does not depend on the hidden extension, so hiding
    // filters by where a name is defined and not by what it does.
    EXPECT_NE(get_proc_address("glCreateShader"), nullptr) << "the core version still answers";
    // An empty list shows everything again. The context has stayed current throughout, so the
    // filter is applied at each query and not fixed when the context is made.
    set_test_hidden_extensions({});
    EXPECT_TRUE(has_extension("GL_ARB_shader_objects"));
    EXPECT_NE(get_proc_address("glCreateShaderObjectARB"), nullptr);
}

} // namespace
