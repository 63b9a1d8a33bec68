/*
 * The image value and the image and mesh entity wrappers: the format an
 * image of wrapped bytes takes, its name item, pixel words and their
 * bounds, deep copies and assignment; images put into the scene and read
 * back whole, in part and by pixel; meshes from points with texture
 * coordinates, their coordinate helpers, and images inserted as meshes,
 * plain or textured through a nameless subsegment.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/EDbImage.h"
#include "wrapper_fixture.h"

namespace {

using wrapper_test::existence;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

void expect_colour(EColor const &c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.GetRed(), r);
    EXPECT_EQ(c.GetGreen(), g);
    EXPECT_EQ(c.GetBlue(), b);
    EXPECT_EQ(c.GetAlpha(), a);
}

void expect_point(EGeoPoint const &p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

/* ---- the value ---- */

TEST(ImageValue, WrappedBytesTakeTheFormatTheirLengthImpliesAndStayTheCallers)
{
    struct Case {
        int width, height, length;
        bool with_data;
        char const *format;
    } const cases[] = {
        {2, 2, 12, true, "RGB"},   // three bytes a pixel
        {2, 2, 16, true, "RGBA"},  // four bytes a pixel
        {2, 2, 0, false, "RGBA"},  // no bytes at all
        {2, 1, 7, true, "RGB"},    // 7 / 2 / 1 is 3 in whole numbers
        {1, 1, 5, true, "RGBA"},
        {0, 5, 20, true, "RGBA"},  // nothing to divide by
        {5, 0, 20, true, "RGBA"},
        {0, 0, 12, true, "RGBA"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.length));
        // Bytes of the heap's: had the image released them, their own
        // release below would be a double free.
        std::unique_ptr<unsigned char[]> bytes;
        if (c.with_data)
            bytes.reset(new unsigned char[static_cast<size_t>(c.length)]());
        {
            EDbImage const image(c.width, c.height, c.length, bytes.get());
            EXPECT_EQ(text_of(image.GetFormat()), c.format);
            EXPECT_EQ(image.GetData(), bytes.get());
            EXPECT_EQ(image.GetWidth(), c.width);
            EXPECT_EQ(image.GetHeight(), c.height);
        }
    }
}

TEST(ImageValue, NameIsTheValueOfTheNameItem)
{
    struct Case {
        char const *format, *name;
    } const cases[] = {
        {"RGBA,name=stamp1,local", "stamp1"},
        {"name=stamp1", "stamp1"},
        {"RGBA", ""},
        {"", ""},
        {"RGBA,NAME=Logo,local", "Logo"},   // the item is found ignoring case
        {"rgb,name=first,name=second", "first"},
        {"RGBA,name=", ""},
        {"RGBA,name=a b c", "a b c"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(text_of(EDbImage(0, 0, EString(c.format), 0).GetName()), c.name);
    }
}

TEST(ImageValue, PixelsAreWordsInMemoryOrderRedGreenBlueAlpha)
{
    EDbImage image(2, 2, EString("RGBA"), 16);
    ASSERT_NE(image.GetData(), nullptr);
    std::memset(image.GetData(), 0, 16);
    image.SetPixel(1, 0, EColor(10, 20, 30, 40));
    image.SetPixel(0, 1, EColor(200, 150, 100, 50));
    unsigned char const expected[16] = {0, 0, 0, 0, 10, 20, 30, 40, 200, 150, 100, 50, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.GetData(), expected, 16), 0);
    expect_colour(image.GetPixel(1, 0), 10, 20, 30, 40);
    expect_colour(image.GetPixel(0, 1), 200, 150, 100, 50);

    // Outside width x height: (0, 0, 0, 0), and nothing is written.
    std::memset(image.GetData(), 0x5A, 16);
    for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, 2}, {0, -1}, {-1, -1}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        expect_colour(image.GetPixel(x, y), 0, 0, 0, 0);
        image.SetPixel(x, y, EColor(1, 2, 3, 4));
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image.GetData()[i], 0x5A) << i;
}

TEST(ImageValue, WordsBeyondTheBytesAreNeitherReadNorWritten)
{
    // Exactly twelve bytes on the heap: a word read or written at pixel
    // (1, 1), bytes 12 to 15, would run past them.
    std::unique_ptr<unsigned char[]> rgb(new unsigned char[12]);
    std::memset(rgb.get(), 0x77, 12);
    EDbImage image(2, 2, 12, rgb.get());
    ASSERT_EQ(text_of(image.GetFormat()), "RGB");
    expect_colour(image.GetPixel(1, 1), 0, 0, 0, 0);
    image.SetPixel(1, 1, EColor(1, 2, 3, 4));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rgb[i], 0x77) << i;

    // Sized with no bytes: nothing to read at all.
    EDbImage empty(2, 2, EString("RGBA"), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
    expect_colour(empty.GetPixel(0, 0), 0, 0, 0, 0);
    empty.SetPixel(0, 0, EColor(1, 2, 3, 4));

    // Eight bytes for four pixels: the first two words are there, the
    // others not.
    EDbImage short_one(2, 2, EString("RGBA"), 8);
    short_one.SetPixel(1, 0, EColor(9, 8, 7, 6));
    expect_colour(short_one.GetPixel(1, 0), 9, 8, 7, 6);
    expect_colour(short_one.GetPixel(0, 1), 0, 0, 0, 0);
    short_one.SetPixel(1, 1, EColor(9, 8, 7, 6));

    // A huge image over eight bytes: the word of a far pixel is found to
    // lie outside them without its byte offset overflowing.
    int const huge = 2147483647;
    std::unique_ptr<unsigned char[]> two_words(new unsigned char[8]());
    EDbImage vast(huge, huge, 8, two_words.get());
    expect_colour(vast.GetPixel(5, huge - 1), 0, 0, 0, 0);
    vast.SetPixel(huge - 1, huge - 1, EColor(1, 2, 3, 4));
    vast.SetPixel(1, 0, EColor(1, 2, 3, 4));
    expect_colour(vast.GetPixel(1, 0), 1, 2, 3, 4);
}

TEST(ImageValue, SizingToNoBytesReleasesTheOwnedOnes)
{
    EDbImage image(3, 1, EString("RGBA"), 12);
    ASSERT_NE(image.GetData(), nullptr);
    image.SetSize(4, 5, EString("RGB"), 0);
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 5);
    EXPECT_EQ(text_of(image.GetFormat()), "RGB");
    // Resizing an image that wrapped the caller's bytes leaves those alone.
    std::vector<unsigned char> callers(16, 3);
    EDbImage wrapped(2, 2, 16, callers.data());
    wrapped.SetSize(1, 1, EString("RGBA"), 4);
    ASSERT_NE(wrapped.GetData(), nullptr);
    EXPECT_NE(wrapped.GetData(), callers.data());
    wrapped.SetPixel(0, 0, EColor(1, 1, 1, 1));
    EXPECT_EQ(callers[0], 3);
    // Destroying both releases each owned buffer once (ASan).
}

TEST(ImageValue, CopiesAndAssignmentsOwnBytesOfTheirOwn)
{
    EDbImage source(2, 1, EString("RGBA,name=a"), 8);
    source.SetPixel(0, 0, EColor(1, 2, 3, 4));
    source.SetPixel(1, 0, EColor(5, 6, 7, 8));

    EDbImage copied(source);
    EDbImage assigned(1, 1, EString("RGB"), 4);  // owns bytes the assignment gives back
    assigned = source;
    for (EDbImage const *image : {&copied, &assigned}) {
        EXPECT_EQ(image->GetWidth(), 2);
        EXPECT_EQ(image->GetHeight(), 1);
        EXPECT_EQ(text_of(image->GetFormat()), "RGBA,name=a");
        ASSERT_NE(image->GetData(), nullptr);
        EXPECT_NE(image->GetData(), source.GetData());
        expect_colour(image->GetPixel(1, 0), 5, 6, 7, 8);
    }
    source.SetPixel(1, 0, EColor(0, 0, 0, 0));
    expect_colour(assigned.GetPixel(1, 0), 5, 6, 7, 8);

    // An image that wraps the caller's bytes is copied into owned ones,
    // which outlive the caller's.
    EDbImage from_wrapped;
    {
        std::vector<unsigned char> callers = {11, 12, 13, 14};
        EDbImage const wrapped(1, 1, 4, callers.data());
        from_wrapped = wrapped;
    }
    expect_colour(from_wrapped.GetPixel(0, 0), 11, 12, 13, 14);

    // Assigning an image to itself keeps its bytes.
    EDbImage &same = assigned;
    assigned = same;
    ASSERT_NE(assigned.GetData(), nullptr);
    expect_colour(assigned.GetPixel(0, 0), 1, 2, 3, 4);
    // All of them are destroyed here, each buffer released once (ASan).
}

/* ---- the mesh helpers ---- */

TEST(MeshCoordinates, GeneratedPointsRunRowAfterRowAndAreAppended)
{
    std::vector<EGeoPoint> points{EGeoPoint(9, 9, 9)};
    EDbEnMesh::GenerateMeshCoord(EGeoPoint(0, 0, 5), 2.0f, 4.0f, 2, 2, points);
    ASSERT_EQ(points.size(), 5u);
    expect_point(points[0], 9, 9, 9);
    expect_point(points[1], -1, -2, 5);
    expect_point(points[2], 1, -2, 5);
    expect_point(points[3], -1, 2, 5);
    expect_point(points[4], 1, 2, 5);

    // Counts below 2 are taken as 2.
    std::vector<EGeoPoint> raised;
    EDbEnMesh::GenerateMeshCoord(EGeoPoint(0, 0, 5), 2.0f, 4.0f, 1, 0, raised);
    ASSERT_EQ(raised.size(), 4u);
    expect_point(raised[3], 1, 2, 5);

    // Three columns, two rows, centred on (10, 20, -1).
    std::vector<EGeoPoint> wide;
    EDbEnMesh::GenerateMeshCoord(EGeoPoint(10, 20, -1), 4.0f, 2.0f, 3, 2, wide);
    ASSERT_EQ(wide.size(), 6u);
    float const xs[] = {8, 10, 12, 8, 10, 12};
    float const ys[] = {19, 19, 19, 21, 21, 21};
    for (size_t i = 0; i < 6; ++i)
        expect_point(wide[i], xs[i], ys[i], -1);
}

TEST(MeshCoordinates, TextureCoordinatesSpanTheFirstToTheLastPoint)
{
    std::vector<EGeoPoint> const corners{EGeoPoint(-1, -2, 5), EGeoPoint(1, -2, 5), EGeoPoint(-1, 2, 5),
                                         EGeoPoint(1, 2, 5)};
    std::vector<float> uv;
    ASSERT_TRUE(EDbEnMesh::DeriveTextureCoords(2, 2, corners, uv));
    EXPECT_EQ(uv, (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));

    // A 3 x 3 grid: the middle row and column sit at one half.
    std::vector<EGeoPoint> grid;
    EDbEnMesh::GenerateMeshCoord(EGeoPoint(3, 3, 0), 4.0f, 8.0f, 3, 3, grid);
    ASSERT_TRUE(EDbEnMesh::DeriveTextureCoords(3, 3, grid, uv));
    EXPECT_EQ(uv, (std::vector<float>{0, 0, 0.5f, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0, 1, 0.5f, 1, 1, 1}));

    // The last point left of the first (or below it): no coordinates.
    std::vector<EGeoPoint> const mirrored{EGeoPoint(1, -2, 5), EGeoPoint(-1, -2, 5), EGeoPoint(1, 2, 5),
                                          EGeoPoint(-1, 2, 5)};
    EXPECT_FALSE(EDbEnMesh::DeriveTextureCoords(2, 2, mirrored, uv));
    std::vector<EGeoPoint> const flat{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(0, 0, 0),
                                      EGeoPoint(1, 0, 0)};
    EXPECT_FALSE(EDbEnMesh::DeriveTextureCoords(2, 2, flat, uv));

    // One row or one column, or fewer points than the mesh has: false,
    // and the caller's coordinates stay as they were.
    std::vector<float> kept{7};
    EXPECT_FALSE(EDbEnMesh::DeriveTextureCoords(1, 4, corners, kept));
    EXPECT_FALSE(EDbEnMesh::DeriveTextureCoords(2, 1, corners, kept));
    EXPECT_FALSE(EDbEnMesh::DeriveTextureCoords(3, 2, corners, kept));
    EXPECT_EQ(kept, (std::vector<float>{7}));
}

/* ---- the entities ---- */

/* The texture parameters of vertex i of the mesh, read from the core. */
std::vector<float> vertex_parameters(TC_Key mesh, int vertex)
{
    float values[8] = {};
    int32_t count = 0;
    ::TC_Open_Geometry(mesh);
    ::TC_Open_Vertex(vertex);
    ::TC_Show_Parameter(&count, values);
    ::TC_Close_Vertex();
    ::TC_Close_Geometry();
    return std::vector<float>(values, values + (count > 0 && count <= 8 ? count : 0));
}

/* The mesh's points, read from the core. */
std::vector<EGeoPoint> mesh_points(TC_Key mesh, int32_t &rows, int32_t &columns)
{
    rows = columns = 0;
    ::TC_Show_Mesh_Size(mesh, &rows, &columns);
    std::vector<EGeoPoint> points(static_cast<size_t>(rows > 0 && columns > 0 ? rows * columns : 0));
    if (!points.empty())
        ::TC_Show_Mesh(mesh, &rows, &columns, &points.front().x);
    return points;
}

/* A width x height "RGBA" image named name whose pixel (x, y) is
 * (10 x + 1, 20 y + 2, 3, 255 - x - y). */
EDbImage patterned_image(int width, int height, char const *name)
{
    EDbImage image(width, height, EString("RGBA,name=") + EString(name), width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, EColor(10 * x + 1, 20 * y + 2, 3, 255 - x - y));
    return image;
}

class ImageEntities : public WrapperTest {};

TEST_F(ImageEntities, AnInsertedImageReadsBackWholeInPartAndByPixel)
{
    EDbEnSegment const segment(EString("/pictures"));
    EDbImage const image = patterned_image(3, 2, "stamp1");
    EDbEnImage const inserted = segment.InsertImage(EGeoPoint(1, 2, 3), image);
    ASSERT_TRUE(inserted.IsValid());
    EXPECT_EQ(existence("/pictures", "images"), 1);

    EXPECT_EQ(inserted.GetWidth(), 3);
    EXPECT_EQ(inserted.GetHeight(), 2);
    EXPECT_EQ(text_of(inserted.GetImageName()), "stamp1");
    expect_colour(inserted.GetPixel(2, 1), 21, 22, 3, 252);
    expect_colour(inserted.GetPixel(0, 0), 1, 2, 3, 255);
    expect_colour(inserted.GetPixel(3, 0), 0, 0, 0, 0);
    expect_colour(inserted.GetPixel(0, -1), 0, 0, 0, 0);

    EGeoPoint position;
    EDbImage back;
    inserted.GetImage(position, back);
    expect_point(position, 1, 2, 3);
    EXPECT_EQ(back.GetWidth(), 3);
    EXPECT_EQ(back.GetHeight(), 2);
    EXPECT_EQ(text_of(back.GetName()), "stamp1");
    ASSERT_NE(back.GetData(), nullptr);
    EXPECT_EQ(std::memcmp(back.GetData(), image.GetData(), 3 * 2 * 4), 0);

    // Pixels (1, 0), (2, 0), (1, 1), (2, 1), row after row.
    std::vector<int> part;
    ASSERT_TRUE(inserted.GetPartialImage(1, 0, 2, 2, part));
    ASSERT_EQ(part.size(), 4u);
    int const xs[] = {1, 2, 1, 2}, ys[] = {0, 0, 1, 1};
    for (size_t i = 0; i < 4; ++i) {
        unsigned char bytes[4];
        std::memcpy(bytes, &part[i], 4);
        EXPECT_EQ(bytes[0], 10 * xs[i] + 1);
        EXPECT_EQ(bytes[1], 20 * ys[i] + 2);
        EXPECT_EQ(bytes[2], 3);
        EXPECT_EQ(bytes[3], 255 - xs[i] - ys[i]);
    }
}

TEST_F(ImageEntities, PartialImageOfNoPixelsLeavesTheCallersVector)
{
    EDbEnSegment const segment(EString("/partial"));
    EDbEnImage const inserted = segment.InsertImage(EGeoPoint(0, 0, 0), patterned_image(2, 2, "p"));
    ASSERT_TRUE(inserted.IsValid());
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 1}, {1, -3}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<int> pixels{7, 8, 9};
        EXPECT_FALSE(inserted.GetPartialImage(0, 0, w, h, pixels));
        EXPECT_EQ(pixels, (std::vector<int>{7, 8, 9}));
    }
    // A rectangle reaching out of the image, however large, is no partial
    // image of it either.
    std::vector<int> pixels{7};
    EXPECT_FALSE(inserted.GetPartialImage(1, 1, 2, 1, pixels));
    EXPECT_FALSE(inserted.GetPartialImage(0, 0, 1 << 20, 1 << 20, pixels));
    EXPECT_EQ(pixels, (std::vector<int>{7}));
}

TEST_F(ImageEntities, InvalidWrappersAnswerTheirDefaults)
{
    EDbEnImage const none;
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetHeight(), 0);
    EXPECT_EQ(text_of(none.GetImageName()), "");
    expect_colour(none.GetPixel(0, 0), 0, 0, 0, 0);
    EGeoPoint position(4, 5, 6);
    EDbImage image(1, 1, EString("RGB"), 4);
    none.GetImage(position, image);
    expect_point(position, 4, 5, 6);
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(text_of(image.GetFormat()), "RGB");
    std::vector<int> pixels{1};
    EXPECT_FALSE(none.GetPartialImage(0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels, (std::vector<int>{1}));

    // Nothing is inserted into an invalid segment.
    EDbEnSegment const no_segment;
    EXPECT_FALSE(no_segment.InsertImage(EGeoPoint(), image).IsValid());
    std::vector<EGeoPoint> const corners{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(0, 1, 0),
                                         EGeoPoint(1, 1, 0)};
    EXPECT_FALSE(no_segment.InsertMesh(2, 2, corners, true).IsValid());
    EXPECT_FALSE(no_segment.InsertImageAsMesh(EGeoPoint(), image, true).IsValid());
    EXPECT_FALSE(EDbEnMesh().GetTextureImage().IsValid());
}

TEST_F(ImageEntities, BytesShorterThanTheImageAreNotReadPast)
{
    // Four bytes for a 2 x 2 "RGBA" image: the core is handed the four and
    // zeros for the rest.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[4]{1, 2, 3, 4});
    EDbImage short_image(2, 2, 4, bytes.get());
    ASSERT_EQ(text_of(short_image.GetFormat()), "RGBA");
    EDbEnImage const inserted = EDbEnSegment(EString("/short")).InsertImage(EGeoPoint(), short_image);
    ASSERT_TRUE(inserted.IsValid());
    expect_colour(inserted.GetPixel(0, 0), 1, 2, 3, 4);
    expect_colour(inserted.GetPixel(1, 1), 0, 0, 0, 0);
}

TEST_F(ImageEntities, MeshFromPointsCarriesTextureCoordinatesWhenAsked)
{
    EDbEnSegment const segment(EString("/meshes"));
    std::vector<EGeoPoint> points;
    EDbEnMesh::GenerateMeshCoord(EGeoPoint(0, 0, 0), 2.0f, 2.0f, 3, 2, points);
    EDbEnMesh const textured = segment.InsertMesh(2, 3, points, true);
    ASSERT_TRUE(textured.IsValid());
    int32_t rows = 0, columns = 0;
    std::vector<EGeoPoint> const back = mesh_points(textured.GetID(), rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    ASSERT_EQ(back.size(), 6u);
    expect_point(back[5], 1, 1, 0);
    EXPECT_EQ(vertex_parameters(textured.GetID(), 0), (std::vector<float>{0, 0}));
    EXPECT_EQ(vertex_parameters(textured.GetID(), 1), (std::vector<float>{0.5f, 0}));
    EXPECT_EQ(vertex_parameters(textured.GetID(), 5), (std::vector<float>{1, 1}));

    EDbEnMesh const plain = segment.InsertMesh(2, 3, points, false);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_TRUE(vertex_parameters(plain.GetID(), 5).empty());

    // No rows, no columns, or fewer points than the mesh needs: nothing.
    EXPECT_FALSE(segment.InsertMesh(0, 3, points, true).IsValid());
    EXPECT_FALSE(segment.InsertMesh(2, -1, points, true).IsValid());
    EXPECT_FALSE(segment.InsertMesh(3, 3, points, true).IsValid());
    EXPECT_EQ(existence("/meshes", "meshes"), 2);
}

TEST_F(ImageEntities, ImageAsMeshWithoutTextureIsOnlyTheMesh)
{
    EDbEnSegment const segment(EString("/plain"));
    EDbImage const image = patterned_image(4, 2, "plain");
    EDbEnMesh const mesh = segment.InsertImageAsMesh(EGeoPoint(0, 0, 1), image, false);
    ASSERT_TRUE(mesh.IsValid());
    EXPECT_EQ(mesh.GetParent().GetID(), segment.GetID());
    EXPECT_EQ(existence("/plain", "meshes"), 1);
    EXPECT_EQ(existence("/plain", "images"), 0);
    EXPECT_EQ(existence("/plain", "segments"), 0);
    int32_t rows = 0, columns = 0;
    std::vector<EGeoPoint> const points = mesh_points(mesh.GetID(), rows, columns);
    ASSERT_EQ(points.size(), 4u);
    // The image's 4 x 2 pixels give its width and height.
    expect_point(points[0], -2, -1, 1);
    expect_point(points[1], 2, -1, 1);
    expect_point(points[2], -2, 1, 1);
    expect_point(points[3], 2, 1, 1);
    EXPECT_EQ(vertex_parameters(mesh.GetID(), 0), (std::vector<float>{0, 0}));
    EXPECT_EQ(vertex_parameters(mesh.GetID(), 1), (std::vector<float>{1, 0}));
    EXPECT_EQ(vertex_parameters(mesh.GetID(), 2), (std::vector<float>{0, 1}));
    EXPECT_EQ(vertex_parameters(mesh.GetID(), 3), (std::vector<float>{1, 1}));
    // No face colour names a texture: no image is found for it.
    EXPECT_FALSE(mesh.GetTextureImage().IsValid());
}

TEST_F(ImageEntities, TexturedImageMeshLivesInANamelessSubsegmentWithItsImage)
{
    EDbEnSegment const segment(EString("/stamps"));
    EDbImage image = patterned_image(2, 2, "stamp1");
    EDbEnMesh const mesh = segment.InsertImageAsMesh(EGeoPoint(5, 5, 0), 6.0f, 3.0f, image, true);
    ASSERT_TRUE(mesh.IsValid());
    // The caller's image keeps its format.
    EXPECT_EQ(text_of(image.GetFormat()), "RGBA,name=stamp1");

    EDbEnSegment const sub = mesh.GetParent();
    ASSERT_TRUE(sub.IsValid());
    EXPECT_NE(sub.GetID(), segment.GetID());
    EXPECT_EQ(sub.GetParent().GetID(), segment.GetID());
    EXPECT_EQ(existence("/stamps", "meshes"), 0);
    EXPECT_EQ(existence("/stamps", "images"), 0);
    EXPECT_EQ(::TC_Show_Existence_By_Key(sub.GetID(), "meshes"), 1);
    EXPECT_EQ(::TC_Show_Existence_By_Key(sub.GetID(), "images"), 1);

    int32_t rows = 0, columns = 0;
    std::vector<EGeoPoint> const points = mesh_points(mesh.GetID(), rows, columns);
    ASSERT_EQ(points.size(), 4u);
    expect_point(points[0], 2, 3.5f, 0);
    expect_point(points[3], 8, 6.5f, 0);
    EXPECT_EQ(vertex_parameters(mesh.GetID(), 3), (std::vector<float>{1, 1}));

    // Read through the core: the faces take the texture the image defines
    // locally, under white ambient light, and the image itself is hidden.
    char text[512] = {};
    ::TC_Open_Segment_By_Key(sub.GetID());
    ::TC_Show_One_Color("faces", text);
    std::string const faces = text;
    ::TC_Show_One_Color("ambient light", text);
    std::string const ambient = text;
    ::TC_Show_One_Visibility("images", text);
    std::string const images = text;
    text[0] = '\0';
    ::TC_Show_Local_Texture("stamp1", text);
    std::string const texture = text;
    ::TC_Close_Segment();
    EXPECT_EQ(faces, "stamp1");
    EXPECT_EQ(ambient, "white");
    EXPECT_EQ(images, "off");
    EXPECT_NE(texture.find("tiling=clamp"), std::string::npos) << texture;

    // The mesh finds its image back, and it is the one in the subsegment.
    EDbEnImage const found = mesh.GetTextureImage();
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(text_of(found.GetImageName()), "stamp1");
    EXPECT_EQ(found.GetParent().GetID(), sub.GetID());
    expect_colour(found.GetPixel(1, 1), 11, 22, 3, 253);

    // Every textured insertion makes a subsegment of its own.
    EDbEnMesh const again = segment.InsertImageAsMesh(EGeoPoint(0, 0, 0), image, true);
    ASSERT_TRUE(again.IsValid());
    EXPECT_NE(again.GetParent().GetID(), sub.GetID());
    EXPECT_EQ(existence("/stamps", "segments"), 2);
}

} // namespace
