/*
 * Tests of the modelling and texture matrix attributes: flags and scale
 * factors of made matrices, the perspective and homogeneous checks, the
 * order of composition, the queries, the out-of-plane marks, the net
 * modelling matrix (also along a key path) and what the change marks and
 * bounds read of a stored matrix.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../bare_root.h"
#include "attributes/attributes.h"
#include "attributes/attribute_words.h"
#include "attributes/cameras.h"
#include "attributes/matrices.h"
#include "attributes/rendering_options.h"
#include "attributes/net_lookup.h"
#include "attributes/reconcile.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "database/change_marks.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

class MatrixAttributeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Test");
    }
    void TearDown() override
    {
        TC_Reset_System();
    }
    tt_bare_root bare_root_;  // the root is made without its default attributes

    static tt_segment *open(const char *path)
    {
        TC_Open_Segment(path);
        return create_segment_by_path(path);
    }

    static const tt_matrix *stored(tt_segment *s, int type = TYPE_MODELLING_MATRIX)
    {
        return attribute_matrix(find_live_attribute(s->attributes, type));
    }

    static void map(const float *m, const float *p, float *out)
    {
        for (int k = 0; k < 3; ++k)
            out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    }
};

TEST_F(MatrixAttributeTest, ScaleFlagsAndScaleFactor)
{
    struct Case {
        double x, y, z;
        uint16_t flags;
        float scale;
    };
    const Case cases[] = {
        {2, 2, 2, 0x12, 2},   // uniform, z changes: out of the plane
        {1, 2, 1, 0x2, 0},    // not uniform
        {-1, 1, 1, 0x2, 1},   // a mirror keeps the uniform length 1
        {3, 3, 1, 0x2, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = "/scale" + std::to_string(n++);
        tt_segment *s = open(path.c_str());
        TC_Scale_Object(c.x, c.y, c.z);
        const tt_matrix *m = stored(s);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags, c.flags) << path;
        EXPECT_EQ(m->scale, c.scale) << path;
        TC_Close_Segment();
    }
    // (1, 1, 1) on an empty segment stores the identity.
    tt_segment *s = open("/unit");
    TC_Scale_Object(1, 1, 1);
    ASSERT_NE(stored(s), nullptr);
    EXPECT_EQ(stored(s)->flags, 0);
}

TEST_F(MatrixAttributeTest, SetModellingMatrixDividesByElement15AndRefusesPerspective)
{
    open("/m");
    float halved[16];
    TC_Compute_Translation_Matrix(4, 6, 8, halved);
    for (int i : {0, 5, 10})
        halved[i] = 2;
    halved[15] = 2;
    TC_Set_Modelling_Matrix(halved);
    float out[16];
    TC_Show_Modelling_Matrix(out);
    float expected[16];
    TC_Compute_Translation_Matrix(2, 3, 4, expected);
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // A perspective column changes nothing, nor does a zero element 15.
    float perspective[16];
    TC_Compute_Identity_Matrix(perspective);
    perspective[3] = 0.5f;
    TC_Set_Modelling_Matrix(perspective);
    float zero_w[16];
    TC_Compute_Identity_Matrix(zero_w);
    zero_w[15] = 0;
    TC_Set_Modelling_Matrix(zero_w);
    TC_Show_Modelling_Matrix(out);
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // The texture matrix takes the same input and drops its perspective column.
    TC_Set_Texture_Matrix(perspective);
    float texture[16];
    TC_Show_Texture_Matrix(texture);
    float identity[16];
    TC_Compute_Identity_Matrix(identity);
    EXPECT_EQ(std::memcmp(texture, identity, sizeof texture), 0);
    TC_Set_Texture_Matrix(zero_w);  // refused
    TC_Show_Texture_Matrix(texture);
    EXPECT_EQ(texture[15], 1.0f);
}

TEST_F(MatrixAttributeTest, ShowWritesNothingWithoutAMatrix)
{
    open("/none");
    float out[16];
    std::memset(out, 0x7F, sizeof out);
    float before[16];
    std::memcpy(before, out, sizeof out);
    TC_Show_Modelling_Matrix(out);
    TC_Show_Texture_Matrix(out);
    TC_QShow_Modelling_Matrix("/none", out);
    EXPECT_EQ(std::memcmp(out, before, sizeof out), 0);
}

TEST_F(MatrixAttributeTest, ComposingEntriesActAfterWhatIsSetAlready)
{
    const float origin[3] = {0, 0, 0};
    float out[16], got[3];

    open("/translate_then_rotate");
    TC_Translate_Object(1, 0, 0);
    TC_Rotate_Object(0, 0, 90);
    TC_Show_Modelling_Matrix(out);
    map(out, origin, got);
    // Where the rotation takes (1, 0, 0): (0, 1, 0).
    EXPECT_NEAR(got[0], 0.0f, 1e-6);
    EXPECT_NEAR(got[1], 1.0f, 1e-6);
    TC_Close_Segment();

    open("/rotate_then_translate");
    TC_Rotate_Object(0, 0, 90);
    TC_Translate_Object(1, 0, 0);
    TC_Show_Modelling_Matrix(out);
    map(out, origin, got);
    EXPECT_NEAR(got[0], 1.0f, 1e-6);
    EXPECT_NEAR(got[1], 0.0f, 1e-6);
    TC_Close_Segment();

    // Append composes an arbitrary matrix the same way.
    tt_segment *s = open("/append");
    TC_Scale_Object(2, 2, 2);
    float move[16];
    TC_Compute_Translation_Matrix(1, 0, 0, move);
    TC_Append_Modelling_Matrix(move);
    const float x_axis[3] = {1, 0, 0};
    map(stored(s)->elements, x_axis, got);
    EXPECT_EQ(got[0], 3.0f);  // scaled to 2, then moved by 1
    EXPECT_EQ(stored(s)->flags, MATRIX_SCALE | MATRIX_LEAVES_PLANE | MATRIX_TRANSLATION);
    EXPECT_EQ(stored(s)->scale, 2.0f);
}

TEST_F(MatrixAttributeTest, RotationFlags)
{
    struct Case {
        double x, y, z;
        uint16_t flags;
    };
    const Case cases[] = {{0, 0, 90, 0x1}, {90, 0, 0, 0x11}, {0, 30, 0, 0x11}, {0, 0, 0, 0}};
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = "/rotate" + std::to_string(n++);
        tt_segment *s = open(path.c_str());
        TC_Rotate_Object(c.x, c.y, c.z);
        ASSERT_NE(stored(s), nullptr);
        EXPECT_EQ(stored(s)->flags, c.flags) << path;
        EXPECT_EQ(stored(s)->scale, 1.0f);
        TC_Close_Segment();
    }
}

TEST_F(MatrixAttributeTest, TranslatingATextureByNothingKeepsItsValues)
{
    tt_segment *s = open("/t");
    float m[16];
    TC_Compute_Rotation_Matrix(10, 20, 30, m);
    m[12] = 0.25f;
    TC_Set_Texture_Matrix(m);
    const tt_matrix *before = stored(s, TYPE_TEXTURE_MATRIX);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->inverse_state & MATRIX_INVERSE_VALID);
    float values[16];
    std::memcpy(values, before->elements, sizeof values);

    TC_Translate_Texture(0, 0, 0);
    float out[16];
    TC_Show_Texture_Matrix(out);
    EXPECT_EQ(std::memcmp(out, values, sizeof out), 0);

    // A real translation is composed after the matrix, and its inverse is
    // completed with it.
    TC_Translate_Texture(1, 0, 0);
    const tt_matrix *moved = stored(s, TYPE_TEXTURE_MATRIX);
    EXPECT_EQ(moved->elements[12], 1.25f);
    EXPECT_TRUE(moved->inverse_state & MATRIX_INVERSE_VALID);
    float product[16];
    TC_Compute_Matrix_Product(moved->elements, moved->inverse, product);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;
}

TEST_F(MatrixAttributeTest, OutOfPlaneMatricesMarkTheRecordAndTheAncestors)
{
    tt_segment *top = open("/top");
    tt_segment *lifted = open("/top/lifted");
    TC_Translate_Object(0, 0, 5);
    EXPECT_TRUE(find_live_attribute(lifted->attributes, TYPE_MODELLING_MATRIX)->flags & ATTRIBUTE_OUT_OF_PLANE);
    EXPECT_TRUE(lifted->contains & CONTAINS_OUT_OF_PLANE);
    EXPECT_TRUE(top->contains & CONTAINS_OUT_OF_PLANE);
    TC_Close_Segment();
    TC_Close_Segment();

    // Scaling z alone, or turning about z, keeps the plane.
    for (const char *path : {"/flat/scaled", "/flat/turned"}) {
        tt_segment *s = open(path);
        float m[16];
        TC_Compute_Identity_Matrix(m);
        if (path[6] == 's')
            m[10] = 2;
        else
            TC_Compute_Rotation_Matrix(0, 0, 45, m);
        TC_Set_Modelling_Matrix(m);
        EXPECT_FALSE(find_live_attribute(s->attributes, TYPE_MODELLING_MATRIX)->flags & ATTRIBUTE_OUT_OF_PLANE);
        EXPECT_FALSE(s->contains & CONTAINS_OUT_OF_PLANE) << path;
        TC_Close_Segment();
    }
    tt_segment *tipped = open("/flat/tipped");
    TC_Rotate_Object(90, 0, 0);
    EXPECT_TRUE(tipped->contains & CONTAINS_OUT_OF_PLANE);
}

TEST_F(MatrixAttributeTest, SettingAnEqualMatrixStillReplacesTheRecord)
{
    tt_segment *s = open("/same");
    float m[16];
    TC_Compute_Translation_Matrix(1, 2, 0, m);
    TC_Set_Modelling_Matrix(m);
    const TC_Key first = find_live_attribute(s->attributes, TYPE_MODELLING_MATRIX)->internal_key;
    TC_Set_Modelling_Matrix(m);
    EXPECT_NE(find_live_attribute(s->attributes, TYPE_MODELLING_MATRIX)->internal_key, first);
}

TEST_F(MatrixAttributeTest, NetModellingMatrixComposesFromTheRootDown)
{
    open("/parent");
    TC_Scale_Object(2, 2, 2);
    const TC_Key child = TC_KOpen_Segment("child");
    TC_Translate_Object(1, 0, 0);
    float net[16], got[3];
    TC_Show_Net_Modelling_Matrix(net);
    const float origin[3] = {0, 0, 0};
    map(net, origin, got);
    // The child's translation first, then the parent's scale.
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 0.0f);

    // A segment below that sets nothing sees the same; the local query
    // sees nothing there.
    TC_Open_Segment("leaf");
    float local[16] = {};
    TC_Show_Modelling_Matrix(local);
    EXPECT_EQ(local[0], 0.0f);
    float below[16];
    TC_Show_Net_Modelling_Matrix(below);
    EXPECT_EQ(std::memcmp(below, net, sizeof net), 0);
    TC_Close_Segment();

    // Along a key path: the child and its parent.
    float by_path[16];
    const TC_Key path[1] = {child};
    TC_PShow_Net_Modelling_Matrix(1, path, by_path);
    EXPECT_EQ(std::memcmp(by_path, net, sizeof net), 0);
}

TEST_F(MatrixAttributeTest, ChangeMarksAndBoundsReadTheStoredMatrix)
{
    tt_segment *parent = open("/scene");
    tt_segment *part = open("/scene/part");
    const float points[6] = {0, 0, 0, 1, 0, 0};
    TC_Insert_Polyline(2, points);
    clear_change_flags(_TOLVAR->root);
    TC_Translate_Object(10, 0, 0);
    // A translation alone: the marks say so.
    EXPECT_TRUE(part->header.change_flags & CHANGED_TRANSLATION);
    EXPECT_FALSE(part->header.change_flags & CHANGED_TRANSFORM);
    TC_Close_Segment();

    // Geometry inserted below a moved segment reaches the parent's bound
    // through the matrix.
    open("/scene/moved");
    TC_Translate_Object(20, 0, 0);
    TC_Insert_Polyline(2, points);
    ASSERT_NE(parent->bounds, nullptr);
    float high = 0;
    if (parent->bounds->form == BOUNDING_CUBOID)
        high = parent->bounds->cuboid.max[0];
    else if (parent->bounds->form == BOUNDING_SPHERE)
        high = parent->bounds->sphere.centre[0] + parent->bounds->sphere.radius;
    else if (parent->bounds->form == BOUNDING_RECTANGLE)
        high = parent->bounds->rectangle.x_max;
    EXPECT_GE(high, 21.0f);
}

} // namespace

/* ---- the net modelling matrix under mask transforms ---- */

namespace {

class MaskTransformTest : public MatrixAttributeTest {
protected:
    void SetUp() override
    {
        MatrixAttributeTest::SetUp();
        camera_ = new_camera_record(nullptr);  // eye (0, 0, -5) looking at the origin
    }
    void TearDown() override
    {
        pool_free(sizeof(tt_camera), camera_);
        MatrixAttributeTest::TearDown();
    }

    /* Sets rendering options that mask exactly `bits` (MASK_TRANSFORM_
     * bits, which the option words name in groups) on a segment, through
     * the rendering-options module's own parser and merge. */
    static void mask(tt_segment *s, uint32_t bits)
    {
        tt_rendering_options parsed;
        uint32_t debug_pair[2];
        ASSERT_TRUE(parse_rendering_options_text("mask transform", &parsed, debug_pair));
        parsed.mask_transform_mask = parsed.mask_transform_value = bits;
        set_segment_attribute(&s->header, tt_set_request{TYPE_RENDERING_OPTIONS, merge_rendering_options, &parsed});
        release_rendering_texts(&parsed);
    }

    /* Where the net matrix at `s` takes `p`, with or without the masks. */
    void net_map(tt_segment *s, const float *p, float *out, bool masked, float aspect = 1)
    {
        const tt_net_context context{nullptr, masked ? NET_MASK_TRANSFORMS : 0u, camera_, aspect};
        tt_object_header *net = find_net_attribute_of(s, TYPE_MODELLING_MATRIX, &context);
        const tt_matrix *m = attribute_matrix(net);
        if (m)
            map(m->elements, p, out);
        else
            std::memcpy(out, p, 3 * sizeof(float));
        release_reference(net);
    }

    tt_camera *camera_ = nullptr;
};

const float origin[3] = {0, 0, 0};
const float x_axis[3] = {1, 0, 0};

} // namespace

TEST_F(MaskTransformTest, ModelTranslationRotationAndScale)
{
    open("/moved");
    TC_Rotate_Object(0, 0, 90);
    TC_Scale_Object(3, 3, 3);
    TC_Translate_Object(5, 0, 0);
    tt_segment *translation = open("/moved/translation");
    mask(translation, 0x40);
    TC_Close_Segment();
    tt_segment *rotation = open("/moved/rotation");
    mask(rotation, 0x20);
    TC_Close_Segment();
    tt_segment *scale = open("/moved/scale");
    mask(scale, 0x10);
    TC_Close_Segment();
    tt_segment *all = open("/moved/all");
    mask(all, 0x70);

    float got[3], base[3], tip[3];
    net_map(translation, origin, got, false);
    EXPECT_NEAR(got[0], 5.0f, 1e-5);
    net_map(translation, origin, got, true);  // the translation is gone
    EXPECT_NEAR(got[0], 0.0f, 1e-5);
    EXPECT_NEAR(got[1], 0.0f, 1e-5);

    // Rotation alone: the x axis keeps its direction, scaled by 3.
    net_map(rotation, origin, base, true);
    net_map(rotation, x_axis, tip, true);
    EXPECT_NEAR(tip[0] - base[0], 3.0f, 1e-5);
    EXPECT_NEAR(tip[1] - base[1], 0.0f, 1e-5);

    // Scale alone: the x axis turned to y, of unit length.
    net_map(scale, origin, base, true);
    net_map(scale, x_axis, tip, true);
    EXPECT_NEAR(tip[0] - base[0], 0.0f, 1e-5);
    EXPECT_NEAR(tip[1] - base[1], 1.0f, 1e-5);

    // All three: the identity.
    net_map(all, x_axis, tip, true);
    EXPECT_NEAR(tip[0], 1.0f, 1e-5);
    EXPECT_NEAR(tip[1], 0.0f, 1e-5);
}

TEST_F(MaskTransformTest, CameraParts)
{
    tt_segment *target = open("/target");
    mask(target, 0x4);
    TC_Close_Segment();
    camera_->target[0] = 1;
    camera_->target[1] = 2;
    float got[3];
    net_map(target, origin, got, true);  // no matrix anywhere: made for the mask
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 2.0f);
    net_map(target, origin, got, false);
    EXPECT_EQ(got[0], 0.0f);

    // Scale by half the field: the width when the area is relatively
    // taller than the camera's field, else the height.
    camera_->field_width = 4;
    camera_->field_height = 1;
    camera_->aspect = 0.25f;
    tt_segment *scaled = open("/scaled");
    mask(scaled, 0x1);
    TC_Close_Segment();
    float tip[3], base[3];
    net_map(scaled, x_axis, tip, true, 1.0f);
    net_map(scaled, origin, base, true, 1.0f);
    EXPECT_NEAR(tip[0] - base[0], 2.0f, 1e-6);
    net_map(scaled, x_axis, tip, true, 0.1f);
    net_map(scaled, origin, base, true, 0.1f);
    EXPECT_NEAR(tip[0] - base[0], 0.5f, 1e-6);

    // Rotation: the camera's axes; a camera turned to look along -x maps
    // the object's z axis onto the view direction.
    camera_->right[0] = 0;
    camera_->right[2] = 1;
    camera_->direction[0] = -1;
    camera_->direction[2] = 0;
    tt_segment *turned = open("/turned");
    mask(turned, 0x2);
    const float z_axis[3] = {0, 0, 1};
    net_map(turned, z_axis, tip, true);
    EXPECT_NEAR(tip[0], -1.0f, 1e-6);
    EXPECT_NEAR(tip[2], 0.0f, 1e-6);
}

TEST_F(MaskTransformTest, PerspectiveKeepsTheApparentSize)
{
    open("/far");
    TC_Translate_Object(0, 0, 5);  // depth 10 from the eye, twice the target's
    tt_segment *s = open("/far/kept");
    mask(s, 0x8);
    float tip[3], base[3];
    net_map(s, x_axis, tip, true);
    net_map(s, origin, base, true);
    EXPECT_NEAR(tip[0] - base[0], 2.0f, 1e-5);
    EXPECT_NEAR(base[2], 5.0f, 1e-5);

    // Not for an orthographic camera.
    camera_->projection = PROJECTION_ORTHOGRAPHIC;
    net_map(s, x_axis, tip, true);
    EXPECT_NEAR(tip[0] - base[0], 1.0f, 1e-5);
}
