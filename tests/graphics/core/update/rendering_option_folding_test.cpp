// Tests of the rendering options fold: flag words, displacements in depth
// units, depth and screen ranges, cut geometry, simple shadows, hidden
// surfaces, anti-aliasing, transparency, stereo, hidden-line options,
// level of detail, and the mask transforms with their fixed-size scaling.
// Each option reaches the rendition through a record that
// TC_Set_Rendering_Options stores on a segment of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "attributes/attributes.h"
#include "attributes/cameras.h"
#include "attributes/rendering_options.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "update/draw_flags.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "tolvar.h"
#include "update/attribute_folding.h"
#include "update/display.h"
#include "update/net_rendition.h"
#include "update/view_folding.h"

namespace {

// Holds one rendition on a blank display and folds options into it. Folds that should last go
// through take(), while trials go onto a clone, so the held rendition stays as it was for the next
// case.
class RenderingOptionFoldingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        display_ = static_cast<tt_display *>(pool_alloc_zeroed(sizeof(tt_display)));
        rendition_ = new_display_rendition(display_);
        // The full screen in both directions, given by hand because the blank display has no
        // window to supply it. The range tests start from this value.
        const float screen[4] = {-1, 1, -1, 1};
        std::memcpy(rendition_->transform->screen_range, screen, sizeof screen);
    }

    void TearDown() override
    {
        // The rendition refers to the display, so it goes first.
        free_net_rendition(rendition_);
        pool_free(sizeof(tt_display), display_);
        TC_Reset_System();
    }

    /* The live attribute of `type` that `set` leaves on a fresh segment. */
    template <typename Set>
    tt_object_header *attribute(int type, Set set)
    {
        // The counter gives a new path at each call, /r1, /r2 and so on, so that options set
        // earlier cannot merge with the new ones. The longest int still fits well within 32
        // characters.
        char path[32];
        std::snprintf(path, sizeof path, "/r%d", ++segments_);
        TC_Open_Segment(path);
        set();
        TC_Close_Segment();
        tt_segment *segment = find_one_segment(path);
        // Null when the segment was not found or when `set` left no live attribute of this type;
        // the callers check for it.
        return segment ? find_live_attribute(segment->attributes, type) : nullptr;
    }

    tt_object_header *options(const char *text)
    {
        // The record belongs to its segment and is not the caller's to free. The check below is an
        // expectation because a gtest assertion cannot be used in a function that returns a value.
        tt_object_header *record =
            attribute(TYPE_RENDERING_OPTIONS, [text] { TC_Set_Rendering_Options(text); });
        EXPECT_NE(record, nullptr) << text;
        return record;
    }

    /* Folds the options into the held rendition. */
    void fold(const char *text, tt_fold_state *state = nullptr)
    {
        take(rendition_apply_rendering_options(rendition_, options(text), state));
    }

    /* Whether folding the options onto a shared copy of the held
     * rendition answers that copy untouched (no part was made writable). */
    bool changes_nothing(const char *text)
    {
        // The clone shares its parts with the held rendition, so a fold that writes anything has
        // to make a part writable and answers with another rendition. Comparing the pointers is
        // therefore the whole test.
        tt_object_header *record = options(text);
        tt_net_rendition *held = clone_net_rendition(rendition_);
        tt_net_rendition *result = rendition_apply_rendering_options(held, record, nullptr);
        bool const same = result == held;
        if (!same)
            free_net_rendition(result);
        // When the result is the same pointer this is the only free, and otherwise the result was
        // freed just before. Either way the clone goes once.
        free_net_rendition(held);
        return same;
    }

    // Makes a fold's result the held rendition and frees the one it replaces. An equal pointer
    // means there is nothing to replace, and freeing it would destroy the rendition still in use.
    void take(tt_net_rendition *result)
    {
        if (result == rendition_)
            return;
        free_net_rendition(rendition_);
        rendition_ = result;
    }

    /* Folds onto a clone of the held rendition (its parts shared, as in
     * the walk); the caller frees the result. */
    tt_net_rendition *fold_shared(const char *text)
    {
        tt_object_header *record = options(text);
        tt_net_rendition *held = clone_net_rendition(rendition_);
        tt_net_rendition *result = rendition_apply_rendering_options(held, record, nullptr);
        // When the fold answers with the clone itself, that clone is the result and passes to the
        // caller; it is dropped here only when a different rendition came back.
        if (result != held)
            free_net_rendition(held);
        return result;
    }

    // Sets a camera that looks at the origin with a field of 4 by 3. Without a position the eye is
    // at z = -5, five units from the target, and the tolerance and mask tests count on these
    // numbers.
    void use_camera(const char *projection, const float *position = nullptr)
    {
        static const float eye[3] = {0, 0, -5};
        const float *p = position ? position : eye;
        tt_object_header *camera = attribute(TYPE_CAMERA, [&] {
            const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
            TC_Set_Camera(p, target, up, projection, 4, 3);
        });
        ASSERT_NE(camera, nullptr);
        take(rendition_apply_camera(rendition_, reinterpret_cast<tt_camera *>(camera)));
    }

    void set_flag_1(uint32_t bit)
    {
        // The flags part may be shared with another rendition, so it is made writable before the
        // bit is set; otherwise the bit would show up there too.
        rendition_ = modify_flags_rendition(rendition_);
        rendition_->flags->words[1] |= bit;
    }

    tt_display *display_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
    int segments_ = 0;
};

/* ---- ranges ---- */

TEST_F(RenderingOptionFoldingTest, EqualDepthRangeEndsArePulledApart)
{
    struct Case {
        const char *text;
        float near_, far_;
    } const cases[] = {
        {"depth range=(0.5,0.5)", 0.5f, 0.5f + 0.0001f},
        {"depth range=(1,1)", 1.0f - 0.0001f, 1.0f},
        {"depth range=(0.25,0.75)", 0.25f, 0.75f},
    };
    for (const Case &c : cases) {
        // Equal ends are parted by 0.0001. For 0.5 the far end moves up, but at 1 there is no room
        // above, so the near end moves down to 0.9999. Ends that already differ are kept.
        tt_net_rendition *r = fold_shared(c.text);
        EXPECT_FLOAT_EQ(r->transform->depth_range[0], c.near_) << c.text;
        EXPECT_FLOAT_EQ(r->transform->depth_range[1], c.far_) << c.text;
        free_net_rendition(r);
    }
    // The cases were folded onto clones, so the held rendition must still have its own far end of
    // 1.
    EXPECT_FLOAT_EQ(rendition_->transform->depth_range[1], 1.0f);
}

TEST_F(RenderingOptionFoldingTest, ARangeChangeKeepsTheMatrixAndMarksTheDisplay)
{
    float m[16];
    TC_Compute_Translation_Matrix(0.25, 0, 0, m);
    // The matrix is folded before the range, so there is something in the complete matrix that the
    // range change could lose.
    tt_object_header *moved = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    take(rendition_apply_modelling_matrix(rendition_, moved));
    fold("screen range=(-0.5,0.5,-1,1)");
    const float *s = rendition_->transform->screen_range;
    EXPECT_FLOAT_EQ(s[0], -0.5f);
    EXPECT_FLOAT_EQ(s[1], 0.5f);
    // Element 12 is the x translation. Its 0.25 shows that the complete matrix was kept when the
    // screen range changed.
    EXPECT_FLOAT_EQ(rendition_->transform->complete->elements[12], 0.25f);
    // Screen and depth ranges are part of the display's depth state, so the display has to learn
    // that what it holds is out of date.
    EXPECT_NE(display_->depth_state_stale, 0);
    // The same range again changes nothing.
    EXPECT_TRUE(changes_nothing("screen range=(-0.5,0.5,-1,1)"));
}

/* ---- displacements ---- */

TEST_F(RenderingOptionFoldingTest, DisplacementsAreInDepthBufferUnits)
{
    // 24 depth bits holding 0 .. 2^24 - 1: two steps are 2 x s / 2^24.
    display_->device.z_depth_bits = 24;
    display_->device.z_maximum = 16777215.0f;
    // One step is the depth maximum divided by 2 to the power of the depth bits, slightly less
    // than 1 here because the maximum is 2^24 - 1.
    double const step = 16777215.0 / 16777216.0;
    fold("face displacement=2, general displacement=-3");
    EXPECT_FLOAT_EQ(rendition_->transform->face_displacement, static_cast<float>(2 * step));
    // A negative displacement is scaled in the same way and keeps its sign.
    EXPECT_FLOAT_EQ(rendition_->transform->general_displacement, static_cast<float>(-3 * step));

    // Without depth bits the value stays as given.
    display_->device.z_depth_bits = 0;
    EXPECT_FLOAT_EQ(displacement_in_depth_units(rendition_, 2.0f), 2.0f);
    display_->device.z_depth_bits = 16;
    display_->device.z_maximum = 1.0f;
    // With 16 bits and a maximum of 1 the step is 1 / 65536, so the depth range of the device
    // counts as well as its bits.
    EXPECT_FLOAT_EQ(displacement_in_depth_units(rendition_, 2.0f), 2.0f / 65536.0f);
}

/* ---- flag words and plain values ---- */

TEST_F(RenderingOptionFoldingTest, OnlyTheNamedFlagsChangeAndEqualValuesChangeNothing)
{
    rendition_ = modify_options_rendition(rendition_);
    // Both switches start on. The fold below names only the first, so the second shows whether
    // unnamed bits survive.
    rendition_->options->option_flags[1] = RO_SWITCH_LOCAL_VIEWER | RO_SWITCH_PERSPECTIVE_CORRECTION;
    fold("no local viewer, local cutting planes, display lists");
    uint32_t const word = rendition_->options->option_flags[1];
    EXPECT_FALSE(word & RO_SWITCH_LOCAL_VIEWER);
    EXPECT_TRUE(word & RO_SWITCH_PERSPECTIVE_CORRECTION);
    EXPECT_TRUE(word & RO_SWITCH_LOCAL_CUTTING_PLANES);
    EXPECT_EQ(rendition_->options->display_lists, 1);
    // The flags and the display list setting now equal what the text asks for, so the fold must
    // answer with the shared rendition and copy no part.
    EXPECT_TRUE(changes_nothing("no local viewer, local cutting planes, display lists"));
}

TEST_F(RenderingOptionFoldingTest, TheSoftwareFrameBufferTechnologyRaisesItsFlag)
{
    fold("technology=software frame buffer");
    EXPECT_TRUE(rendition_->flags->words[1] & RENDITION_SOFTWARE_FRAME_BUFFER);
    // Naming another technology has to take the flag away again, as later folds read it from the
    // flag word.
    fold("technology=standard");
    EXPECT_FALSE(rendition_->flags->words[1] & RENDITION_SOFTWARE_FRAME_BUFFER);
}

/* ---- cut geometry ---- */

TEST_F(RenderingOptionFoldingTest, ACutToleranceIsAbsoluteOrAPercentageOfTheCamerasField)
{
    // No camera is needed for an absolute tolerance: the value given is already the world value.
    fold("cut geometry options=(tolerance=0.5)");
    EXPECT_FLOAT_EQ(rendition_->effects->cut_tolerance, 0.5f);
    EXPECT_FLOAT_EQ(rendition_->effects->cut_tolerance_world, 0.5f);
    EXPECT_EQ(rendition_->effects->cut_tolerance_percent, RENDITION_NO);

    // 5 percent of the larger of a 4 by 3 field.
    use_camera("orthographic");
    // The percentage is kept as the fraction 0.05, and the world value is taken from the larger
    // side of the field: 0.05 x 4 = 0.2.
    fold("cut geometry options=(tolerance=5%, level=segment, match color=first)");
    const tt_effects_rendition *e = rendition_->effects;
    EXPECT_EQ(e->cut_tolerance_percent, RENDITION_YES);
    EXPECT_FLOAT_EQ(e->cut_tolerance, 0.05f);
    EXPECT_FLOAT_EQ(e->cut_tolerance_world, 0.2f);
    EXPECT_EQ(e->cut_geometry_level, 2);
    EXPECT_EQ(e->cut_match_color, 2);
}

/* ---- simple shadows ---- */

TEST_F(RenderingOptionFoldingTest, AShadowPlaneTurnsToFaceItsLight)
{
    // The plane's normal (0,1,0) and the light (0,-1,0) have the dot product -1. They point
    // opposite ways, so the plane has to be turned round.
    fold("simple shadow=(on, plane=(0,1,0,2), light=(0,-1,0), color=red, opacity=0.5, resolution=64, blurring=3)");
    const tt_effects_rendition *e = rendition_->effects;
    EXPECT_FLOAT_EQ(e->shadow_plane[1], -1.0f);
    // The fourth number changes sign with the normal. Read as y + 2 = 0 the plane lies at y = -2,
    // and -y - 2 = 0 is the same plane; turning the normal alone would move it to y = 2.
    EXPECT_FLOAT_EQ(e->shadow_plane[3], -2.0f);
    EXPECT_FLOAT_EQ(e->shadow_light[1], -1.0f);
    // Blue, green, red, alpha.
    EXPECT_EQ(e->shadow_color[0], 0);
    EXPECT_EQ(e->shadow_color[1], 0);
    EXPECT_EQ(e->shadow_color[2], 255);
    // The colour stays fully opaque although the opacity is 0.5, because the opacity is kept in a
    // field of its own.
    EXPECT_EQ(e->shadow_color[3], 255);
    EXPECT_FLOAT_EQ(e->shadow_opacity, 0.5f);
    EXPECT_EQ(e->shadow_resolution, 64);
    EXPECT_EQ(e->shadow_blurring, 3);
    // The two entries tell the modes apart: "on" sets both to -1, "off" clears both, and "auto"
    // sets only the second.
    EXPECT_EQ(e->auto_shadow[0], -1);
    EXPECT_EQ(e->auto_shadow[1], -1);

    fold("simple shadow=off");
    EXPECT_EQ(rendition_->effects->auto_shadow[0], 0);
    EXPECT_EQ(rendition_->effects->auto_shadow[1], 0);
    fold("simple shadow=auto");
    EXPECT_EQ(rendition_->effects->auto_shadow[0], 0);
    EXPECT_EQ(rendition_->effects->auto_shadow[1], -1);
}

/* ---- hidden surfaces ---- */

TEST_F(RenderingOptionFoldingTest, FastHiddenLineNeedsADisplayThatDrawsIt)
{
    // The depth buffer flag is raised only while hidden surfaces are on, so without this bit both
    // halves of the test would see it down.
    set_flag_1(RENDITION_HIDDEN_SURFACES);
    tt_net_rendition *plain = fold_shared("hsr algorithm=fast hidden line");
    // A display that cannot draw the fast form gets the ordinary hidden line algorithm, which does
    // not use the hardware depth buffer.
    EXPECT_EQ(plain->options->hsr_algorithm, static_cast<int32_t>(HSR_HIDDEN_LINE));
    EXPECT_FALSE(plain->flags->words[1] & RENDITION_HARDWARE_Z_BUFFER);
    free_net_rendition(plain);

    display_->fast_hidden_line_capable = 1;
    // The first fold went onto a clone, so this one starts from the same state and the display's
    // capability is the only difference.
    tt_net_rendition *fast = fold_shared("hsr algorithm=fast hidden line");
    EXPECT_EQ(fast->options->hsr_algorithm, static_cast<int32_t>(HSR_FAST_HIDDEN_LINE));
    EXPECT_TRUE(fast->flags->words[1] & RENDITION_HARDWARE_Z_BUFFER);
    free_net_rendition(fast);
}

TEST_F(RenderingOptionFoldingTest, TheHardwareZBufferFlagFollowsTheAlgorithmWhileHiddenSurfacesAreOn)
{
    // The algorithm is recorded even while hidden surfaces are off; only the flag is held back.
    fold("hsr algorithm=hardware z buffer");
    EXPECT_EQ(rendition_->options->hsr_algorithm, static_cast<int32_t>(HSR_HARDWARE_Z_BUFFER));
    EXPECT_FALSE(rendition_->flags->words[1] & RENDITION_HARDWARE_Z_BUFFER);  // hidden surfaces off
    // Moves away from the hardware depth buffer, so that naming it again below is a real change.
    // An equal value would leave the rendition, and so the flag, as it was.
    fold("hsr algorithm=painters");
    set_flag_1(RENDITION_HIDDEN_SURFACES);
    fold("hsr algorithm=hardware z buffer");
    EXPECT_TRUE(rendition_->flags->words[1] & RENDITION_HARDWARE_Z_BUFFER);
    fold("hsr algorithm=painters");
    EXPECT_FALSE(rendition_->flags->words[1] & RENDITION_HARDWARE_Z_BUFFER);
}

/* ---- anti-aliasing, transparency ---- */

TEST_F(RenderingOptionFoldingTest, AntiAliasedLinesRaiseTheirFlagOutsideSelection)
{
    // During a selection the option is ignored altogether, so not even the stored value may
    // change.
    display_->selection_in_progress = 1;
    EXPECT_TRUE(changes_nothing("anti-alias=(lines)"));
    display_->selection_in_progress = 0;
    fold("anti-alias=(lines, no text)");
    // An exact comparison: the lines bit is there, and "no text" has added nothing.
    EXPECT_EQ(rendition_->options->anti_alias, ANTI_ALIAS_LINES);
    EXPECT_TRUE(rendition_->flags->words[1] & RENDITION_ANTI_ALIASED_LINES);
}

TEST_F(RenderingOptionFoldingTest, TheTransparencyStyleMovesTheTransparentBits)
{
    // Transparency is first requested in the second flag word. The style then decides whether the
    // first word gets its transparent bits as well.
    set_flag_1(RENDITION_TRANSPARENT);
    fold("transparency=(style=screen door)");
    EXPECT_EQ(rendition_->effects->transparency_style, 2);
    EXPECT_TRUE(rendition_->flags->words[0] & RENDITION_TRANSPARENT_BOTH);
    EXPECT_TRUE(rendition_->flags->words[1] & RENDITION_TRANSPARENT);
    // Turning the style off has to clear both words. A bit left in either would still have items
    // treated as transparent.
    fold("transparency=(style=off)");
    EXPECT_EQ(rendition_->effects->transparency_style, 0);
    EXPECT_FALSE(rendition_->flags->words[0] & RENDITION_TRANSPARENT_BOTH);
    EXPECT_FALSE(rendition_->flags->words[1] & RENDITION_TRANSPARENT);
}

/* ---- stereo ---- */

TEST_F(RenderingOptionFoldingTest, StereoPicksAnEyeOnADisplayThatCanShowIt)
{
    // The blank display reports no stereo device, so the option is accepted but picks no eye.
    tt_net_rendition *flat = fold_shared("stereo");
    EXPECT_EQ(flat->transform->stereo_mode, STEREO_NONE);
    free_net_rendition(flat);

    display_->device.stereo = 1;
    use_camera("perspective");
    // The left eye is the one chosen by the fold, and the display is told that stereo was asked
    // for.
    fold("stereo, stereo separation=4");
    EXPECT_EQ(rendition_->transform->stereo_mode, STEREO_LEFT_EYE);
    EXPECT_FLOAT_EQ(rendition_->transform->stereo_separation, 4.0f);
    EXPECT_NE(display_->stereo_requested, 0);
    fold("no stereo");
    EXPECT_EQ(rendition_->transform->stereo_mode, STEREO_NONE);

    // Software rendering draws one eye: the option is switched off.
    set_flag_1(RENDITION_SOFTWARE_FRAME_BUFFER);
    fold("stereo");
    EXPECT_EQ(rendition_->transform->stereo_mode, STEREO_NONE);
    // The switch itself is cleared along with the mode, so code that looks only at the option
    // flags sees no stereo either.
    EXPECT_FALSE(rendition_->options->option_flags[1] & RO_SWITCH_STEREO);
}

/* ---- hidden-line options, level of detail ---- */

TEST_F(RenderingOptionFoldingTest, HiddenLineOptionsAskForColoursUnderAHiddenLineAlgorithm)
{
    // Without depth bits a displacement is not scaled, so the 3 given below can be expected
    // unchanged.
    display_->device.z_depth_bits = 0;
    tt_fold_state state{};
    fold("hidden line removal options=(dim factor=0.5, face displacement=3, weight=2 pixels)", &state);
    const tt_window_rendition *w = rendition_->window;
    EXPECT_FLOAT_EQ(w->hidden_line_dim, 0.5f);
    EXPECT_FLOAT_EQ(w->hidden_line_displacement, 3.0f);
    EXPECT_FLOAT_EQ(w->hidden_line_weight, 2.0f);
    // The options are stored, but no hidden line algorithm is in force yet, so the colours need
    // not be resolved again.
    EXPECT_FALSE(state.resolve_colors);

    // Folded without the state, so the request for colours can only come from the next fold. That
    // one gives a new dim factor and is therefore a real change.
    fold("hsr algorithm=hidden line");
    fold("hidden line removal options=(dim factor=0.25)", &state);
    EXPECT_TRUE(state.resolve_colors);
}

TEST_F(RenderingOptionFoldingTest, AnExplicitLevelOfDetailBoundingGoesToWorldSpace)
{
    float m[16];
    TC_Compute_Translation_Matrix(1, 0, 0, m);
    tt_object_header *moved = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    // The matrix has to be in force before the options are folded, because it is what takes the
    // bounding to world space.
    take(rendition_apply_modelling_matrix(rendition_, moved));
    fold("level of detail options=(bounding=explicit=(0,0,0,1,1,1), levels=3)");
    const float *b = rendition_->geometry->lod_bounding;
    // Minimum corner, then maximum corner. The move by 1 along x turns (0,0,0) to (1,1,1) into
    // (1,0,0) to (2,1,1).
    const float expected[6] = {1, 0, 0, 2, 1, 1};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(b[k], expected[k]) << k;
    EXPECT_EQ(rendition_->geometry->lod_levels, 3);
}

/* ---- mask transforms ---- */

TEST_F(RenderingOptionFoldingTest, MaskingTheModellingMatrixTakesItOutOfTheTransform)
{
    use_camera("orthographic");
    float turn[16], move[16], both[16];
    TC_Compute_Rotation_Matrix(0, 0, 90, turn);
    TC_Compute_Translation_Matrix(1, 2, 0, move);
    // A rotation followed by a move, so the test would notice if masking removed only one of them.
    TC_Compute_Matrix_Product(turn, move, both);
    tt_object_header *matrix = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(both); });
    take(rendition_apply_modelling_matrix(rendition_, matrix));

    tt_object_header *mask = options("mask transform=model");
    bool scale_at_end = false;
    // The last argument reports whether a scaling is still owed once the other attributes are in.
    // A plain model mask needs none.
    take(rendition_apply_mask_transform(rendition_, mask, &scale_at_end));
    EXPECT_FALSE(scale_at_end);
    const float *e = rendition_->transform->modelling->elements;
    // Multiples of 5 are the diagonal of the 4 by 4 matrix, so this asks for the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(e[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6) << i;
    // The complete matrix is the camera's alone again: the origin at the
    // middle of the screen.
    const float origin[3] = {0, 0, 0};
    float out[3];
    transform_points(1, origin, rendition_->transform->complete->elements, out);
    // With the matrix still in force the origin would sit at (1,2,0), away from the middle of the
    // screen.
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
}

TEST_F(RenderingOptionFoldingTest, APerspectiveMaskKeepsTheObjectsSizeOnTheScreen)
{
    use_camera("perspective");
    float m[16];
    // Moves the object's origin to z = 5, which puts it 10 units from the eye at z = -5.
    TC_Compute_Translation_Matrix(0, 0, 5, m);
    tt_object_header *moved = attribute(TYPE_MODELLING_MATRIX, [&] { TC_Set_Modelling_Matrix(m); });
    take(rendition_apply_modelling_matrix(rendition_, moved));
    tt_object_header *mask = options("mask transform=perspective");
    bool scale_at_end = false;
    take(rendition_apply_mask_transform(rendition_, mask, &scale_at_end));
    // The scaling depends on where the object ends up, so the mask only asks for it here and
    // rendition_finish_mask_transform carries it out. Without the request the next call would have
    // nothing to do.
    ASSERT_TRUE(scale_at_end);
    take(rendition_finish_mask_transform(rendition_));
    // The origin sits 10 from the eye, the target 5: scaled by 2.
    const float *e = rendition_->transform->modelling->elements;
    EXPECT_FLOAT_EQ(e[0], 2.0f);
    EXPECT_FLOAT_EQ(e[5], 2.0f);
    EXPECT_FLOAT_EQ(e[10], 2.0f);
    // The move along z is not doubled: the object is scaled about its own origin and stays where
    // it was.
    EXPECT_FLOAT_EQ(e[14], 5.0f);
}

TEST_F(RenderingOptionFoldingTest, TheFoldLoopAppliesTheMaskAndTheScalingAtTheEndOfTheList)
{
    use_camera("perspective");
    TC_Open_Segment("/list");
    float m[16];
    TC_Compute_Translation_Matrix(0, 0, 5, m);
    TC_Set_Modelling_Matrix(m);
    // The matrix and the mask are on one segment, so a single pass over the list has to handle
    // both, and the scaling must wait until the matrix is known.
    TC_Set_Rendering_Options("mask transform=perspective");
    TC_Close_Segment();
    tt_segment *segment = find_one_segment("/list");
    take(rendition_apply_attributes(rendition_, segment->attributes, FOLD_WHOLE_LIST));
    // The same factor of 2 as in the test above, now without a separate call to finish. A loop
    // that left out the last step would leave the 1 of the plain translation.
    EXPECT_FLOAT_EQ(rendition_->transform->modelling->elements[0], 2.0f);
}

} // namespace
