// Texture definitions: the option grammar, lists and namesakes, writing
// back, resolution through other textures and the checkerboard substitute,
// and removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attributes/material.h"
#include "attributes/attributes.h"
#include "attributes/textures.h"
#include "database/containers.h"
#include "database/options.h"
#include "database/segments.h"
#include "geometry/image.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Most tests look at definitions on the root, through helpers that search its list directly. Some
// call internal functions without going through a TC_ routine, which is why SetUp enters a routine
// by hand after the reset.
class TextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Texture_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    static tt_texture *global(const char *name)
    {
        return find_texture_name(root_segment(true), name, static_cast<int32_t>(std::strlen(name)));
    }

    static int32_t global_count()
    {
        // The root has no definitions record until something is defined, so a missing record
        // counts as zero textures.
        tt_object_header *a = find_live_attribute(root_segment(true)->attributes, TYPE_TEXTURE_DEFINITIONS);
        return a ? reinterpret_cast<tt_texture_definitions *>(a)->count : 0;
    }

    static std::string shown(const char *name)
    {
        char buffer[1024] = "<untouched>";
        TC_Show_Texture(name, buffer);
        return buffer;
    }

    static std::string text(const tt_counted_text &t)
    {
        // Counted texts are read by their length and not by a terminator. An empty one is handled
        // apart so that its pointer is never used.
        return t.length ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
    }

    /* An image named `name` defining a texture on the root. */
    static tt_image *image_texture(const char *name, const char *options)
    {
        const uint8_t pixels[4] = {10, 20, 30, 255};
        tt_image *image = new_image_record(1, 1, IMAGE_RGBA, pixels);
        // The name has to be in place before the next call, since that call is given no name of
        // its own and can only take it from the image.
        image->name = make_counted_text(name, static_cast<int32_t>(std::strlen(name)));
        define_image_texture(image, root_segment(true), options);
        return image;
    }
};

// A bare option, its negation and an explicit value each store their own number: decimation gives
// 3 when bare, 0 when negated and 7 for anisotropic. Tiling runs the other way, with 0 when bare
// and 1 when negated. A negative parameter offset is raised to 0.
TEST_F(TextureTest, OptionsAreStoredByTheirTables)
{
    struct Case {
        const char *options;
        uint32_t bit;
        int value;  // the byte or integer the option stores
    } cases[] = {
        {"source=brick, no decimation filter", TEXTURE_DECIMATION, 0},
        {"source=brick, decimation filter", TEXTURE_DECIMATION, 3},
        {"source=brick, decimation filter=anisotropic", TEXTURE_DECIMATION, 7},
        {"source=wood, tiling", TEXTURE_TILING, 0},
        {"source=wood, no tiling", TEXTURE_TILING, 1},
        {"source=wood, tiling=mirror", TEXTURE_TILING, 2},
        {"source=wood, interpolation filter", TEXTURE_INTERPOLATION, 1},
        {"source=wood, no interpolation filter", TEXTURE_INTERPOLATION, 0},
        {"source=wood, parameter offset=-3", TEXTURE_PARAMETER_OFFSET, 0},
        {"source=wood, parameter offset=4", TEXTURE_PARAMETER_OFFSET, 4},
        {"source=wood, parameterization source=surface normal", TEXTURE_PARAMETERIZATION, 6},
        {"source=wood, parameter source=cylinder map", TEXTURE_PARAMETERIZATION, 15},
        {"source=wood, layout=cube", TEXTURE_LAYOUT, 4},
        {"source=wood, green channel mapping=luminance", TEXTURE_GREEN_MAPPING, 7},
    };
    for (const Case &c : cases) {
        tt_texture *t = copy_texture_definition(nullptr);
        ASSERT_TRUE(parse_texture_options(t, c.options)) << c.options;
        // The bit must be set even when the stored value is 0, because it alone separates an
        // option given as 0 from one never given.
        EXPECT_TRUE(t->options & c.bit) << c.options;
        // None of the cases expects -1, so a bit that the switch does not handle fails instead of
        // passing by chance.
        int got = -1;
        switch (c.bit) {
        case TEXTURE_DECIMATION: got = t->decimation; break;
        case TEXTURE_TILING: got = t->tiling; break;
        case TEXTURE_INTERPOLATION: got = t->interpolation; break;
        case TEXTURE_PARAMETER_OFFSET: got = t->parameter_offset; break;
        case TEXTURE_PARAMETERIZATION: got = t->parameterization; break;
        case TEXTURE_LAYOUT: got = t->layout; break;
        case TEXTURE_GREEN_MAPPING: got = t->channels[1]; break;
        }
        EXPECT_EQ(got, c.value) << c.options;
        release_reference(&t->header);
    }
    tt_texture *t = copy_texture_definition(nullptr);
    ASSERT_TRUE(parse_texture_options(t, "source=x, value scale=(-1, 2), no caching, modulate, no down sample"));
    // The lower bound of -1 is raised to 0, while the upper bound of 2 is kept as given.
    EXPECT_FLOAT_EQ(t->value_scale[0], 0.0f);
    EXPECT_FLOAT_EQ(t->value_scale[1], 2.0f);
    // The comparison covers the whole word, so it also proves that no other value bit was switched
    // on.
    EXPECT_EQ(t->values, TEXTURE_VALUE_NO_CACHING | TEXTURE_VALUE_MODULATE | TEXTURE_VALUE_NO_DOWN_SAMPLE);
    release_reference(&t->header);
}

TEST_F(TextureTest, BadDefinitionsAreDiscarded)
{
    // The first string fails for lack of a source. The others have one but also hold an unknown
    // option, value or callback, and a single bad part discards the whole definition.
    for (const char *bad : {"tiling=clamp", "source=wood, tiling=sideways", "source=wood, shininess",
                            "source=wood, source callback=nobody", "source=wood, layout=round"}) {
        TC_Define_Texture("wood", bad);
        EXPECT_EQ(global("wood"), nullptr) << bad;
    }
    // An empty name defines nothing, even with valid options.
    TC_Define_Texture("", "source=brick");
    EXPECT_EQ(global_count(), 0);
}

TEST_F(TextureTest, WritingFollowsItsOwnOrder)
{
    TC_Define_Texture("Wall", "tiling=clamp, source=brick");
    // The source is written first although it was given last, and the texture defined as "Wall" is
    // found as "wall".
    EXPECT_EQ(shown("wall"), "source=brick,tiling=clamp");
    TC_Define_Texture("floor", "decal, value scale=(0.5, 1), source=oak, layout=spherical, no caching");
    EXPECT_EQ(shown("floor"), "source=oak,layout=spherical,value scale=(0.5,1),no caching,decal");
    EXPECT_EQ(shown("nothing"), "<untouched>");
}

TEST_F(TextureTest, ASelfNamedDefinitionUpdatesItsNamesakeInPlace)
{
    TC_Define_Texture("wood", "source=oak, tiling=clamp");
    tt_texture *existing = global("wood");
    ASSERT_NE(existing, nullptr);
    // A source equal to the texture's own name does not replace the source. It selects the
    // existing definition, adds the layout to it in the same record and leaves "oak" in place.
    TC_Define_Texture("wood", "source=wood, layout=spherical");
    EXPECT_EQ(global_count(), 1);
    EXPECT_EQ(global("wood"), existing);
    EXPECT_EQ(existing->layout, 2);
    EXPECT_EQ(text(existing->source), "oak");
    // A definition with another source replaces the namesake.
    TC_Define_Texture("wood", "source=pine");
    EXPECT_EQ(global_count(), 1);
    EXPECT_EQ(text(global("wood")->source), "pine");
}

TEST_F(TextureTest, LocalTexturesBelongToTheOpenSegment)
{
    TC_Open_Segment("/room");
    TC_Define_Local_Texture("tile", "source=stone");
    char buffer[256] = "<untouched>";
    TC_Show_Local_Texture("tile", buffer);
    EXPECT_EQ(std::string(buffer), "source=stone");
    TC_Close_Segment();
    // The definition lives in the list of /room, so a search of the root's list must not find it,
    // even after the segment is closed.
    EXPECT_EQ(global("tile"), nullptr);
}

// Resolving follows "framed" to "photo" and from there to the image. Options that "framed" sets
// win, and the rest are filled in from "photo".
TEST_F(TextureTest, ADerivedTextureTakesTheImageAndUnsetOptionsOfItsSource)
{
    tt_image *image = image_texture("photo", "tiling=mirror, decimation filter=anisotropic");
    TC_Define_Texture("framed", "source=photo, decimation filter=off, layout=spherical");
    tt_texture_context context{};
    // The context gathers the definitions that the resolver searches for source names. It has to
    // be freed by the caller, separately from the texture the resolver returns.
    collect_texture_context(root_segment(true), &context);
    tt_texture *resolved = resolve_texture_definition(global("framed"), &context, 0);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->image, image);
    EXPECT_TRUE(resolved->options & TEXTURE_RESOLVED);
    EXPECT_EQ(text(resolved->name), "framed");
    EXPECT_EQ(resolved->tiling, 2) << "not set by the derived texture: the source's";
    // "photo" asks for anisotropic, stored as 7, but "framed" turned the filter off. That 0 counts
    // as given, so it must not be mistaken for an unset option and overwritten.
    EXPECT_EQ(resolved->decimation, 0) << "set by the derived texture: its own";
    EXPECT_EQ(resolved->layout, 2);
    release_reference(&resolved->header);
    free_texture_context(&context);
}

TEST_F(TextureTest, AnUndefinedNameResolvesToTheCheckerboardWhenAsked)
{
    tt_material m{};
    const std::string spec = "diffuse=brick";
    // Parsing succeeds although no texture is called "brick": the material receives a placeholder
    // definition that can be resolved later.
    ASSERT_TRUE(parse_material_spec(spec.data(), static_cast<int32_t>(spec.size()), &m));
    ASSERT_NE(m.diffuse_textures, nullptr);
    tt_texture_context context{};
    collect_texture_context(root_segment(true), &context);
    const tt_texture *placeholder = m.diffuse_textures->definition;
    // The last argument decides what a failed lookup gives: 0 yields null, while -1 below yields a
    // substitute with a small built-in image.
    EXPECT_EQ(resolve_texture_definition(placeholder, &context, 0), nullptr);
    tt_texture *substitute = resolve_texture_definition(placeholder, &context, -1);
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ(substitute->options & 0x600000u, 0x600000u);
    EXPECT_EQ(substitute->interpolation, 0);
    ASSERT_NE(substitute->image, nullptr);
    const tt_image *image = substitute->image;
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->format, 5);
    const uint8_t expected[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(image->pixels, expected, sizeof expected), 0);
    release_reference(&substitute->header);
    free_texture_context(&context);
    release_material(&m);

    // Once "brick" is defined from an image, the placeholder finds it.
    tt_image *bricks = image_texture("brick", nullptr);
    ASSERT_TRUE(parse_material_spec(spec.data(), static_cast<int32_t>(spec.size()), &m));
    // The first context was collected before "brick" existed and has been freed since, so a new
    // one is needed to find the definition.
    collect_texture_context(root_segment(true), &context);
    tt_texture *found = resolve_texture_definition(m.diffuse_textures->definition, &context, -1);
    ASSERT_NE(found, nullptr);
    // Even with the substitute allowed, a real definition must win over it.
    EXPECT_EQ(found->image, bricks);
    release_reference(&found->header);
    free_texture_context(&context);
    release_material(&m);
}

TEST_F(TextureTest, UndefiningATextureWithoutImageTakesItOutOfTheList)
{
    TC_Define_Texture("oak", "source=bark");
    TC_Define_Texture("wood", "source=brick");
    ASSERT_EQ(global_count(), 2);
    // A material still holds the definition: it stays alive for it.
    tt_material m{};
    const std::string spec = "diffuse=wood";
    tt_texture_context context{};
    collect_texture_context(root_segment(true), &context);
    // With the context passed in, the material refers to the real "wood" definition and not to a
    // placeholder, and so keeps a reference to it.
    ASSERT_TRUE(parse_material_spec(spec.data(), static_cast<int32_t>(spec.size()), &m, &context));
    // Freeing the context here leaves the material as the only holder besides the list when the
    // texture is undefined.
    free_texture_context(&context);
    TC_UnDefine_Texture("wood");
    EXPECT_EQ(global_count(), 1);
    EXPECT_EQ(global("wood"), nullptr);
    EXPECT_NE(global("oak"), nullptr);
    EXPECT_EQ(shown("wood"), "<untouched>");
    release_material(&m);
    // Without any other holder the definition goes with the list entry;
    // every later walk of the list reads live definitions only.
    TC_UnDefine_Texture("oak");
    EXPECT_EQ(global_count(), 0);
    EXPECT_EQ(shown("oak"), "<untouched>");
    TC_Define_Texture("oak", "source=bark");
    EXPECT_EQ(shown("oak"), "source=bark");
}

TEST_F(TextureTest, UndefiningAnImageTextureLeavesAPlaceholderWithItsImage)
{
    tt_image *image = image_texture("photo", "tiling=mirror");
    tt_texture *t = global("photo");
    ASSERT_NE(t, nullptr);
    TC_UnDefine_Texture("photo");
    // A definition with an image stays in the list as the same record, unlike one without an
    // image, which is taken out.
    EXPECT_EQ(global("photo"), t);
    EXPECT_EQ(t->image, image);
    // Equality shows that the options set at definition time are gone and only the mark of its
    // origin is left. Tiling accordingly falls back from 2, mirror, to 0.
    EXPECT_EQ(t->options, TEXTURE_FROM_IMAGE);
    EXPECT_EQ(t->tiling, 0);
    EXPECT_EQ(t->channels[0], 2);
}

} // namespace

namespace {

// The definition itself stores only the path of the transform segment. The matrix is fetched when
// the texture is resolved, so it follows what the segment holds at that moment.
TEST_F(TextureTest, ATransformSegmentGivesTheResolvedTextureItsMatrix)
{
    TC_Open_Segment("/xf");
    TC_Translate_Texture(1, 2, 3);
    TC_Close_Segment();
    image_texture("photo", nullptr);
    TC_Define_Texture("moved", "source=photo, transform=/xf");
    EXPECT_EQ(shown("moved"), "source=photo,transform='/xf'");
    tt_texture_context context{};
    collect_texture_context(root_segment(true), &context);
    tt_texture *resolved = resolve_texture_definition(global("moved"), &context, 0);
    ASSERT_NE(resolved, nullptr);
    ASSERT_NE(resolved->transform, nullptr);
    // A translation sits in the last row of the matrix, elements 12 to 14, so moving by (1, 2, 3)
    // gives the row (1 2 3 1) in the text below. Its inverse moves by -1 in x.
    EXPECT_FLOAT_EQ(resolved->transform->elements[12], 1.0f);
    EXPECT_FLOAT_EQ(resolved->transform->elements[13], 2.0f);
    EXPECT_FLOAT_EQ(resolved->transform->elements[14], 3.0f);
    EXPECT_TRUE(resolved->transform->inverse_state & MATRIX_INVERSE_VALID);
    EXPECT_FLOAT_EQ(resolved->transform->inverse[12], -1.0f);
    char buffer[512];
    format_texture_definition(resolved, buffer);
    // A resolved texture is written with the matrix spelled out, whereas the definition was
    // written with the segment's path.
    EXPECT_EQ(std::string(buffer), "source=photo,transform=((1 0 0 0)(0 1 0 0)(0 0 1 0)(1 2 3 1))");
    release_reference(&resolved->header);

    // Once the transform segment is gone, so is the matrix.
    TC_Delete_Segment("/xf");
    // The same definition and context are used again. The missing segment does not make resolving
    // fail: the texture comes back without a matrix and without a segment.
    tt_texture *again = resolve_texture_definition(global("moved"), &context, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->transform, nullptr);
    EXPECT_EQ(again->transform_segment, nullptr);
    release_reference(&again->header);
    free_texture_context(&context);
}

} // namespace
