// Copying a segment that holds one item of every kind of geometry an
// entry point inserts: each item is in the copy, reads back through its
// Show_ entry exactly as the source did, and stays whole once the source
// has been deleted and released (so that nothing of the copy lives in the
// source's memory). Also: the copy of a text takes its string cursors
// along, pointing at the copied text; an image copy refers to the texture
// its copied segment defines; a purge's missing-geometry record is copied.
#include "../geometry/geometry_fixture.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "attributes/textures.h"
#include "database/copy.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "geometry/string_cursors.h"
#include "update/purge.h"

namespace {

/* Floats written exactly, so that a copy must hold the same bits. */
std::string floats(const float *values, int32_t count)
{
    std::string out;
    char buffer[32];
    for (int32_t i = 0; i < count; ++i) {
        // The longest form a float takes here, such as -0x1.fffffep+127, has 16 characters, so the
        // buffer also holds the blank and the terminator. The conversion to double loses nothing.
        std::snprintf(buffer, sizeof buffer, "%a ", static_cast<double>(values[i]));
        out += buffer;
    }
    return out;
}

std::string ints(const int32_t *values, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out += std::to_string(values[i]) + " ";
    return out;
}

/* Outputs start filled with a mark, so that a show entry that writes
 * nothing reads back differently from one that writes. */
constexpr float UNWRITTEN = -12345.0f;
constexpr int32_t UNWRITTEN_COUNT = -777;

// One kind of geometry with the way to make it and the way to read it back. Reading back yields a
// string, so kinds with quite different outputs can be compared by one loop. Rows may share a
// type, as the four lights do.
struct geometry_row {
    const char *name;
    int type;
    std::function<TC_Key()> insert;            // into the open segment
    std::function<std::string(TC_Key)> show;   // what the Show_ entries give back
};

const float SQUARE[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Four points of three floats. The first three do not lie on one line, so they also define a
// circle, an arc and a wedge for the rows that pass BENT, BENT + 3 and BENT + 6.
const float BENT[] = {0, 0, 0, 1, 0, 0.5f, 2, 1, 1, 3, 3, 1};

// Serves the Show_ entries that give back three points through the same signature. All nine floats
// are marked first, so an output that is left alone is visible in the result.
std::string show_three_points(void (*entry)(TC_Key, float *, float *, float *), TC_Key key)
{
    float p[9];
    std::fill(p, p + 9, UNWRITTEN);
    entry(key, p, p + 3, p + 6);
    return floats(p, 9);
}

std::string show_text_and_cursors(TC_Key key)
{
    float position[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
    // A lone dash is the mark for text outputs, as UNWRITTEN is for numbers.
    char encoding[64] = "-";
    char text[64] = "-";
    TC_Show_Text_With_Encoding(key, position, position + 1, position + 2, encoding, text);
    std::string out = floats(position, 3) + encoding + " [" + text + "]";
    // The cursors have no Show_ entry: each is read from the text's chain,
    // and must belong to the text shown.
    auto *item = reinterpret_cast<tt_text *>(find_internal_key_object(key));
    // With NO_KEY or a released key there is no item, and the loop must not run. The chain order
    // goes into the string, so a copy whose cursors came out in another order would differ from
    // its source.
    for (tt_object_header *c = item ? item->characters : nullptr; c; c = c->next) {
        if (!live(c))
            continue;
        const auto *cursor = reinterpret_cast<const tt_string_cursor *>(c);
        // The owner is compared with the text being shown and written as words, not as an address.
        // Source and copy therefore give equal strings when both are right, while a copied cursor
        // still owned by the source text reads "elsewhere".
        out += " cursor type " + std::to_string(c->type) + (c->owner == &item->geometry.header ? " of this text" : " elsewhere") +
               " at " + std::to_string(cursor->row) + "," + std::to_string(cursor->column);
    }
    return out;
}

// Builds the table that drives the tests. The position of a row is also its position in the key
// and string arrays of the main test, so the order may change between runs but not within one.
std::vector<geometry_row> every_insertable_kind()
{
    return {
        {"cutting section", TYPE_CUTTING_PLANE,
         [] {
             // Two planes of four values each, matching the count of 2 and the eight floats read
             // back.
             const float planes[] = {1, 0, 0, -0.5f, 0, 1, 0, 2};
             return TC_KInsert_Cutting_Section(2, planes);
         },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT;
             float planes[8];
             std::fill(planes, planes + 8, UNWRITTEN);
             TC_Show_Cutting_Section(k, &count, planes);
             return std::to_string(count) + ": " + floats(planes, 8);
         }},
        {"distant light", TYPE_LIGHT, [] { return TC_KInsert_Distant_Light(1, 2, 3); },
         [](TC_Key k) {
             float d[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
             TC_Show_Distant_Light(k, d, d + 1, d + 2);
             return floats(d, 3);
         }},
        {"local light", TYPE_LIGHT, [] { return TC_KInsert_Local_Light(-1, 4, 0.5); },
         [](TC_Key k) {
             float p[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
             TC_Show_Local_Light(k, p, p + 1, p + 2);
             return floats(p, 3);
         }},
        {"spot light", TYPE_LIGHT,
         [] {
             // The options are compared as the Show_ entry spells them, for source and copy alike,
             // so the test does not depend on that spelling matching this string.
             const float position[] = {0, 0, 5}, target[] = {1, 0, 0};
             return TC_KInsert_Spot_Light(position, target, "illumination cone=40 degrees, edge sharpness=50%");
         },
         [](TC_Key k) {
             float p[6];
             std::fill(p, p + 6, UNWRITTEN);
             char options[256] = "-";
             TC_Show_Spot_Light(k, p, p + 3, options);
             return floats(p, 6) + options;
         }},
        {"area light", TYPE_LIGHT, [] { return TC_KInsert_Area_Light(3, SQUARE, "bright side=back"); },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT;
             // The light takes the first three corners of the square, so nine floats are enough.
             float p[9];
             std::fill(p, p + 9, UNWRITTEN);
             char options[256] = "-";
             TC_Show_Area_Light(k, &count, p, options);
             return std::to_string(count) + ": " + floats(p, 9) + options;
         }},
        {"shell", TYPE_SHELL,
         [] {
             // A face is its vertex count followed by its vertex indices: 3, 0, 1, 2 and 3, 0, 2,
             // 3 are two triangles, and the list is 8 integers long.
             const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
             return TC_KInsert_Shell(4, SQUARE, 8, faces);
         },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT, length = UNWRITTEN_COUNT;
             float p[12];
             std::fill(p, p + 12, UNWRITTEN);
             int32_t list[8];
             std::fill(list, list + 8, UNWRITTEN_COUNT);
             TC_Show_Shell(k, &count, p, &length, list);
             return std::to_string(count) + ": " + floats(p, 12) + std::to_string(length) + ": " + ints(list, 8);
         }},
        {"shell by strips", TYPE_SHELL,
         [] {
             // One strip of 4 vertices, so the list has 5 integers with its leading count. The
             // strip makes two triangles, which is why the reader has room for two face values.
             const int32_t strips[] = {4, 0, 1, 3, 2};
             return TC_KInsert_Shell_By_Tristrips(4, SQUARE, 5, strips, nullptr);
         },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT, length = UNWRITTEN_COUNT, face_count = UNWRITTEN_COUNT;
             float p[12];
             std::fill(p, p + 12, UNWRITTEN);
             int32_t strips[5], faces[2];
             std::fill(strips, strips + 5, UNWRITTEN_COUNT);
             std::fill(faces, faces + 2, UNWRITTEN_COUNT);
             TC_Show_Shell_By_Tristrips(k, &count, p, &length, strips, &face_count, faces);
             return std::to_string(count) + ": " + floats(p, 12) + std::to_string(length) + ": " + ints(strips, 5) +
                    std::to_string(face_count) + ": " + ints(faces, 2);
         }},
        {"mesh", TYPE_MESH, [] { return TC_KInsert_Mesh(2, 2, SQUARE); },
         [](TC_Key k) {
             // Two rows of two points use all four corners, giving 12 floats. Rows and columns are
             // equal here, so exchanging them would not show.
             int32_t rows = UNWRITTEN_COUNT, columns = UNWRITTEN_COUNT;
             float p[12];
             std::fill(p, p + 12, UNWRITTEN);
             TC_Show_Mesh(k, &rows, &columns, p);
             return std::to_string(rows) + "x" + std::to_string(columns) + ": " + floats(p, 12);
         }},
        {"grid", TYPE_GRID,
         [] {
             // The counts 3 and 4 differ on purpose of the comparison: a copy that exchanged them
             // would read back differently.
             const float origin[] = {0, 0, 0}, first[] = {1, 0, 0}, second[] = {0, 2, 0};
             return TC_KInsert_Grid("quadrilateral", origin, first, second, 3, 4);
         },
         [](TC_Key k) {
             char type[64] = "-";
             float p[9];
             std::fill(p, p + 9, UNWRITTEN);
             int32_t a = UNWRITTEN_COUNT, b = UNWRITTEN_COUNT;
             TC_Show_Grid(k, type, p, p + 3, p + 6, &a, &b);
             return std::string(type) + floats(p, 9) + std::to_string(a) + " " + std::to_string(b);
         }},
        {"cylinder", TYPE_CYLINDER,
         [] {
             const float a[] = {0, 0, 0}, b[] = {0, 0, 3};
             return TC_KInsert_Cylinder(a, b, 1.5, "first");
         },
         [](TC_Key k) {
             // Two end points take p[0] to p[5] and the radius takes p[6].
             float p[7];
             std::fill(p, p + 7, UNWRITTEN);
             char caps[64] = "-";
             TC_Show_Cylinder(k, p, p + 3, p + 6, caps);
             return floats(p, 7) + caps;
         }},
        {"polycylinder", TYPE_POLYCYLINDER,
         [] {
             // Fewer radii than points, so the two counts have to be copied separately: 4 points
             // and 2 radii.
             const float radii[] = {0.5f, 0.25f};
             return TC_KInsert_PolyCylinder(4, BENT, 2, radii, "both");
         },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT, radius_count = UNWRITTEN_COUNT;
             float p[12], r[2];
             std::fill(p, p + 12, UNWRITTEN);
             std::fill(r, r + 2, UNWRITTEN);
             char caps[64] = "-";
             TC_Show_PolyCylinder(k, &count, p, &radius_count, r, caps);
             return std::to_string(count) + ": " + floats(p, 12) + std::to_string(radius_count) + ": " + floats(r, 2) +
                    caps;
         }},
        {"sphere", TYPE_SPHERE,
         [] {
             const float centre[] = {1, 2, 3}, axis[] = {0, 0, 1}, ortho[] = {1, 0, 0};
             return TC_KInsert_Sphere(centre, 2.0, axis, ortho);
         },
         [](TC_Key k) {
             // The ten floats are the centre at 0, the radius at 3, the axis at 4 and the ortho
             // vector at 7.
             float p[10];
             std::fill(p, p + 10, UNWRITTEN);
             TC_Show_Sphere(k, p, p + 3, p + 4, p + 7);
             return floats(p, 10);
         }},
        {"polygon", TYPE_POLYGON, [] { return TC_KInsert_Polygon(4, SQUARE); },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT;
             float p[12];
             std::fill(p, p + 12, UNWRITTEN);
             TC_Show_Polygon(k, &count, p);
             return std::to_string(count) + ": " + floats(p, 12);
         }},
        {"circle", TYPE_CIRCLE, [] { return TC_KInsert_Circle(BENT, BENT + 3, BENT + 6); },
         [](TC_Key k) { return show_three_points(TC_Show_Circle, k); }},
        {"circular chord", TYPE_CIRCULAR_CHORD, [] { return TC_KInsert_Circular_Chord(SQUARE, SQUARE + 3, SQUARE + 6); },
         [](TC_Key k) { return show_three_points(TC_Show_Circular_Chord, k); }},
        {"circular wedge", TYPE_CIRCULAR_WEDGE, [] { return TC_KInsert_Circular_Wedge(BENT, BENT + 3, BENT + 6); },
         [](TC_Key k) { return show_three_points(TC_Show_Circular_Wedge, k); }},
        {"ellipse", TYPE_ELLIPSE,
         [] {
             const float centre[] = {0, 0, 0}, major[] = {2, 0, 0}, minor[] = {0, 1, 0};
             return TC_KInsert_Ellipse(centre, major, minor);
         },
         [](TC_Key k) { return show_three_points(TC_Show_Ellipse, k); }},
        {"line", TYPE_LINE, [] { return TC_KInsert_Line(0, 1, 2, 3, 4, 5); },
         [](TC_Key k) {
             float p[6];
             std::fill(p, p + 6, UNWRITTEN);
             TC_Show_Line(k, p, p + 1, p + 2, p + 3, p + 4, p + 5);
             return floats(p, 6);
         }},
        {"polyline", TYPE_POLYLINE, [] { return TC_KInsert_Polyline(4, BENT); },
         [](TC_Key k) {
             int32_t count = UNWRITTEN_COUNT;
             float p[12];
             std::fill(p, p + 12, UNWRITTEN);
             TC_Show_Polyline(k, &count, p);
             return std::to_string(count) + ": " + floats(p, 12);
         }},
        {"nurbs curve", TYPE_NURBS_CURVE,
         [] {
             // A curve of degree 2 with 4 control points has 4 + 2 + 1 = 7 knots. The weights are
             // not all equal and the range is not the full 0 to 1, so a copy falling back to plain
             // defaults would be noticed.
             const float weights[] = {1, 2, 2, 1}, knots[] = {0, 0, 0, 0.5f, 1, 1, 1};
             return TC_KInsert_NURBS_Curve(2, 4, BENT, weights, knots, 0.25, 0.75);
         },
         [](TC_Key k) {
             int32_t degree = UNWRITTEN_COUNT, count = UNWRITTEN_COUNT;
             float p[12], w[4], knots[7], range[2];
             std::fill(p, p + 12, UNWRITTEN);
             std::fill(w, w + 4, UNWRITTEN);
             std::fill(knots, knots + 7, UNWRITTEN);
             std::fill(range, range + 2, UNWRITTEN);
             TC_Show_NURBS_Curve(k, &degree, &count, p, w, knots, range, range + 1);
             return std::to_string(degree) + " " + std::to_string(count) + ": " + floats(p, 12) + floats(w, 4) +
                    floats(knots, 7) + floats(range, 2);
         }},
        {"circular arc", TYPE_CIRCULAR_ARC, [] { return TC_KInsert_Circular_Arc(BENT, BENT + 3, BENT + 6); },
         [](TC_Key k) { return show_three_points(TC_Show_Circular_Arc, k); }},
        {"elliptical arc", TYPE_ELLIPTICAL_ARC,
         [] {
             const float centre[] = {0, 0, 1}, major[] = {3, 0, 1}, minor[] = {0, 1, 1};
             return TC_KInsert_Elliptical_Arc(centre, major, minor, 0.125, 0.625);
         },
         [](TC_Key k) {
             // Three points fill the first nine floats, and the start and end values follow at 9
             // and 10.
             float p[11];
             std::fill(p, p + 11, UNWRITTEN);
             TC_Show_Elliptical_Arc(k, p, p + 3, p + 6, p + 9, p + 10);
             return floats(p, 11);
         }},
        {"image", TYPE_IMAGE,
         [] {
             // 3 by 2 pixels of four bytes make 24 bytes. The values include 0 and 255, and the
             // rows differ, so a shifted or shortened copy would show.
             const uint8_t pixels[24] = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return TC_KInsert_Image(1, 2, 0, "rgba, size=(2 pixels, 50 %)", 3, 2, pixels);
         },
         [](TC_Key k) {
             float p[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
             char format[256] = "-";
             int32_t width = UNWRITTEN_COUNT, height = UNWRITTEN_COUNT;
             uint8_t pixels[24];
             // The value 99 does not occur in the source pixels, so it marks bytes that were not
             // written.
             std::fill(pixels, pixels + 24, uint8_t{99});
             TC_Show_Image(k, p, p + 1, p + 2, format, &width, &height, pixels);
             std::string bytes;
             for (uint8_t b : pixels)
                 bytes += std::to_string(b) + " ";
             return floats(p, 3) + format + " " + std::to_string(width) + "x" + std::to_string(height) + ": " + bytes;
         }},
        {"marker", TYPE_MARKER, [] { return TC_KInsert_Marker(7, 8, 9); },
         [](TC_Key k) {
             float p[3] = {UNWRITTEN, UNWRITTEN, UNWRITTEN};
             TC_Show_Marker(k, p, p + 1, p + 2);
             return floats(p, 3);
         }},
        {"text with two string cursors", TYPE_TEXT,
         [] {
             const TC_Key key = TC_KInsert_Text(1, 1, 0, "ab\ncde");
             auto *text = reinterpret_cast<tt_text *>(find_internal_key_object(key));
             // If the insert failed there is no text to attach cursors to. The key is returned
             // regardless, and the calling test reports it.
             if (text) {
                 // Cursors are linked first into the chain: the later one
                 // reads first.
                 new_string_cursor(text, 0, 1);
                 // Column 3 of "cde" lies behind its last character, so a cursor at the very end
                 // of the text is covered too.
                 new_string_cursor(text, 1, 3);
             }
             return key;
         },
         show_text_and_cursors},
    };
}

class CopyEveryGeometryTest : public GeometryTest {
protected:
    // Collects a segment's items in chain order. Deleted items may stay linked until they are
    // released, so the live test is needed for a true count. A null segment gives an empty list,
    // which lets callers pass a search result directly.
    static std::vector<tt_object_header *> live_geometry(tt_segment *segment)
    {
        std::vector<tt_object_header *> items;
        for (tt_object_header *g = segment ? segment->geometry : nullptr; g; g = g->next)
            if (live(g))
                items.push_back(g);
        return items;
    }

    /* Deletes the segment and lets the database release what it held, as
     * the end of an update does. */
    static void delete_and_release(const char *path)
    {
        // The order matters: deleting takes the segment out of use, and clearing the change flags
        // from the root then releases items that were kept for the next update. Without the second
        // step the source memory would still be there, and a copy that pointed into it could pass.
        TC_Delete_Segment(path);
        clear_change_flags(_TOLVAR->root);
    }
};

TEST_F(CopyEveryGeometryTest, EveryInsertableKindHasACopyRule)
{
    // The copier table starts at FIRST_GEOMETRY_TYPE, so the type is reduced by it to get the
    // index. A null entry would mean that the kind has no copy rule.
    for (const geometry_row &row : every_insertable_kind())
        EXPECT_NE(core_hooks.geometry_copiers[row.type - FIRST_GEOMETRY_TYPE], nullptr) << row.name;
    // These two kinds have no row of their own in the table: cursors are made along with a text,
    // and a missing-geometry record is left by a purge.
    for (int type : {TYPE_STRING_CURSOR, TYPE_MISSING_GEOMETRY})
        EXPECT_NE(core_hooks.geometry_copiers[type - FIRST_GEOMETRY_TYPE], nullptr) << object_type_names[type].name;
}

// Runs in four steps: insert all rows into one segment, record what their Show_ entries give, copy
// the segment, then delete the source and read the copies. The recorded strings are the standard
// for comparison, since the source can no longer be asked at the end.
TEST_F(CopyEveryGeometryTest, ACopyShowsEveryItemAsTheSourceDidAfterTheSourceIsGone)
{
    const std::vector<geometry_row> rows = every_insertable_kind();
    std::vector<TC_Key> source_keys;
    std::vector<std::string> shown;
    TC_Open_Segment("/src");
    for (const geometry_row &row : rows) {
        const TC_Key key = row.insert();
        // Later loops use one index for rows and keys, so a failed insert ends the test here.
        ASSERT_NE(key, NO_KEY) << row.name;
        source_keys.push_back(key);
    }
    TC_Close_Segment();
    // The source is drawn once: its items are no longer new, so deleting
    // them takes the path of drawn items (kept until the next update).
    clear_change_flags(_TOLVAR->root);
    for (size_t i = 0; i < rows.size(); ++i) {
        shown.push_back(rows[i].show(source_keys[i]));
        // Showing NO_KEY gives back the untouched marks. If a real item read the same, its entry
        // would be writing nothing, and comparing source with copy would prove nothing.
        ASSERT_NE(shown.back(), rows[i].show(NO_KEY)) << rows[i].name << ": its show entry writes";
    }

    std::vector<TC_Key> copy_keys(rows.size(), 0);
    // The copy is made with /dst open, so it arrives as /dst/src, where it is looked up below.
    TC_Open_Segment("/dst");
    // For the source key at position i, the key of its copy is stored at the same position in
    // copy_keys. The keys start at 0 so that the array holds defined values before the call.
    TC_Copy_Segment_With_Mapping("/src", static_cast<int32_t>(rows.size()), source_keys.data(), copy_keys.data());
    TC_Close_Segment();
    tt_segment *copy = find_one_segment("/dst/src");
    ASSERT_NE(copy, nullptr);
    // The mapping covers the listed items alone; the count also catches an extra item that no
    // source key asked for.
    EXPECT_EQ(live_geometry(copy).size(), rows.size());

    delete_and_release("/src");
    for (size_t i = 0; i < rows.size(); ++i) {
        // The checks are the same for all rows, so the name is needed to tell which kind failed.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(find_internal_key_object(source_keys[i]), nullptr) << "the source item is released";
        ASSERT_NE(copy_keys[i], NO_KEY) << "copied and mapped";
        tt_object_header *made = find_internal_key_object(copy_keys[i]);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->type, rows[i].type);
        // The owner must be the new segment. A header copied without correction would still name
        // the source segment, which is released by now.
        EXPECT_EQ(made->owner, &copy->header);
        // Reading by the new key after the release shows both that the values match and that they
        // live in the copy's own memory.
        EXPECT_EQ(rows[i].show(copy_keys[i]), shown[i]);
    }
}

TEST_F(CopyEveryGeometryTest, CopiedStringCursorsBelongToTheCopiedTextAndMoveThere)
{
    TC_Open_Segment("/src");
    const TC_Key text_key = TC_KInsert_Text(0, 0, 0, "one\ntwo");
    TC_Close_Segment();
    auto *text = reinterpret_cast<tt_text *>(find_internal_key_object(text_key));
    ASSERT_NE(text, nullptr);
    // The cursor is attached after the segment was closed. It gets no key in the mapping below, so
    // its copy has to be found through the chain of the copied text.
    tt_string_cursor *cursor = new_string_cursor(text, 1, 2);
    ASSERT_NE(cursor, nullptr);

    TC_Key copy_key = 0;
    TC_Open_Segment("/dst");
    TC_Copy_Segment_With_Mapping("/src", 1, &text_key, &copy_key);
    TC_Close_Segment();
    delete_and_release("/src");

    auto *copied = reinterpret_cast<tt_text *>(find_internal_key_object(copy_key));
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->characters, nullptr);
    auto *copied_cursor = reinterpret_cast<tt_string_cursor *>(copied->characters);
    EXPECT_EQ(copied_cursor->header.type, TYPE_STRING_CURSOR);
    EXPECT_EQ(copied_cursor->header.owner, &copied->geometry.header);
    // One cursor was made, so a further link could only be a duplicate or a pointer carried over
    // from the source chain.
    EXPECT_EQ(copied_cursor->header.next, nullptr);
    EXPECT_EQ(string_cursor_text(copied_cursor), copied);
    // "one" and its line break take positions 0 to 3, so row 1 starts at 4 and column 2 is
    // position 6.
    EXPECT_EQ(string_cursor_position(copied_cursor), 6) << "row 1, column 2 of \"one\\ntwo\"";

    // The copy is a cursor of its own: it moves within the copied text.
    TC_Move_String_Cursor(copied_cursor->header.internal_key, 1);
    // The number passed is a position counted from the start of the text, not a step: 1 gives row
    // 0, column 1, while one step on from 6 would have stayed in row 1.
    EXPECT_EQ(copied_cursor->row, 0);
    EXPECT_EQ(copied_cursor->column, 1);

    // Deleting the copied text deletes its cursor with it.
    const TC_Key cursor_key = copied_cursor->header.internal_key;
    // The cursor's key was read out first because its record may be gone after this call and the
    // release that follows; afterwards the key is the one thing left to ask with.
    TC_Delete_By_Key(copy_key);
    clear_change_flags(_TOLVAR->root);
    EXPECT_EQ(find_internal_key_object(cursor_key), nullptr);
}

TEST_F(CopyEveryGeometryTest, ACopiedImageRefersToTheTextureItsCopiedSegmentDefines)
{
    // 2 by 2 pixels of four bytes, numbered 1 to 16 so that their order can be checked.
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    TC_Open_Segment("/src");
    const TC_Key image_key = TC_KInsert_Image(0, 0, 0, "rgba, name=brick, local", 2, 2, pixels);
    TC_Close_Segment();
    ASSERT_NE(image_key, NO_KEY);
    auto *source = reinterpret_cast<tt_image *>(find_internal_key_object(image_key));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->texture, nullptr) << "the image defines a texture of its segment";
    // Noted before the copy is made. An unchanged count afterwards shows that the copy did not
    // keep a reference to the source image.
    const uint32_t source_count = source->geometry.header.reference_count;

    TC_Key copy_key = 0;
    TC_Open_Segment("/dst");
    TC_Copy_Segment_With_Mapping("/src", 1, &image_key, &copy_key);
    TC_Close_Segment();
    tt_segment *copy_segment = find_one_segment("/dst/src");
    ASSERT_NE(copy_segment, nullptr);
    // The search starts at the copied segment, and 5 is the length of "brick". Finding a
    // definition there shows that the copy has one of its own.
    tt_texture *defined = find_texture_name(copy_segment, "brick", 5);
    ASSERT_NE(defined, nullptr);
    auto *copied = reinterpret_cast<tt_image *>(find_internal_key_object(copy_key));
    ASSERT_NE(copied, nullptr);
    // The link must be redirected to the new definition; a plain copy of the pointer would still
    // lead to the texture of the source segment.
    EXPECT_EQ(copied->texture, &defined->header);
    EXPECT_NE(copied->pixels, source->pixels);
    EXPECT_EQ(copied->name.length, 5);
    // The copied definition draws from the copy's own image, which its
    // segment and the definition hold; the source is held as before.
    EXPECT_EQ(defined->image, copied);
    EXPECT_EQ(copied->geometry.header.reference_count, 2u);
    EXPECT_EQ(source->geometry.header.reference_count, source_count);

    delete_and_release("/src");
    uint8_t back[16] = {};
    // The pixels are the one output needed here, so the others are passed as null.
    TC_Show_Image(copy_key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16), std::vector<uint8_t>(pixels, pixels + 16));
    EXPECT_EQ(copied->texture, &defined->header);
    EXPECT_EQ(defined->image, copied);

    // Deleting the copy's image lets its definition go of it, as deleting
    // the image of any definition made from an image does.
    TC_Delete_By_Key(copy_key);
    // No change flags are cleared between the delete and this check, so the definition has to drop
    // its pointer at the delete itself, not at a later release.
    EXPECT_EQ(defined->image, nullptr);
}

TEST_F(CopyEveryGeometryTest, WhatAPurgeLeftIsCopiedWithItsKinds)
{
    TC_Open_Segment("/src");
    TC_Insert_Polyline(4, BENT);
    TC_Insert_Marker(1, 1, 1);
    TC_Close_Segment();
    tt_segment *source = find_one_segment("/src");
    ASSERT_NE(source, nullptr);
    // The purge replaces the polyline and the marker by a single record, which notes in its kinds
    // what was there. That record is what the copy has to carry over.
    purge_segment_geometry(source, 1);
    ASSERT_EQ(live_geometry(source).size(), 1u);
    ASSERT_EQ(live_geometry(source)[0]->type, TYPE_MISSING_GEOMETRY);
    // Taken by value, because the source record is released before the comparison. The check that
    // it is not 0 keeps an empty record from passing as a faithful copy.
    const uint32_t kinds = reinterpret_cast<tt_missing_geometry *>(live_geometry(source)[0])->kinds;
    ASSERT_NE(kinds, 0u);

    // The target path is given directly, so the copy is /dst itself and not a segment below it as
    // in the tests that copy into an open segment.
    TC_Copy_Segment("/src", "/dst");
    delete_and_release("/src");
    const std::vector<tt_object_header *> copied = live_geometry(find_one_segment("/dst"));
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->type, TYPE_MISSING_GEOMETRY);
    EXPECT_EQ(reinterpret_cast<tt_missing_geometry *>(copied[0])->kinds, kinds);
}

} // namespace
