/*
 * The entity wrappers' base and the entity-type registry: validity by key
 * and kind, deletion, the operations that never reach the core for key -1,
 * the type names and codes of the fifteen classes, the kind of a key, and
 * the type list of a search mask.
 */
#include <typeinfo>

#include "graphics/manager/entity_registry.h"
#include "wrapper_fixture.h"

namespace {

using wrapper_test::WrapperTest;

// Adds nothing to the shared fixture, which supplies recorder(); the empty class gives these tests
// a suite name of their own.
class EntityRegistry : public WrapperTest {};

// A wrapper is valid when it has both a key other than -1 and a kind. EDbEntity(5) has a key but
// no kind and fails; EDbEnLine() has a kind but key -1 and fails; EDbEnLine(5) has both, although
// this test puts no such object into the scene.
TEST_F(EntityRegistry, ValidityNeedsAKeyAndAKind)
{
    EXPECT_FALSE(EDbEntity(-1).IsValid());
    EXPECT_FALSE(EDbEnLine().IsValid());
    EXPECT_EQ(EDbEnLine().GetID(), -1);
    EXPECT_EQ(EDbEnLine().GetType(), EDbEntity::LineType);
    EXPECT_FALSE(EDbEntity(5).IsValid());
    EXPECT_EQ(EDbEntity(5).GetType(), EDbEntity::UntypedEntity);
    EXPECT_TRUE(EDbEnLine(5).IsValid());
    EXPECT_TRUE(EDbEnSegment(5).IsSegment());
    EXPECT_FALSE(EDbEnLine(5).IsSegment());
}

TEST_F(EntityRegistry, DeleteClearsTheWrapperOnce)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/delete"));
    // Held as a plain EDbEntity on purpose to this check: the kind has to survive the conversion
    // to the base, or IsValid() would fail below.
    EDbEntity line = segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
    ASSERT_TRUE(line.IsValid());
    ASSERT_EQ(wrapper_test::existence("/delete", "lines"), 1);
    line.Delete();
    EXPECT_EQ(line.GetID(), -1);
    EXPECT_EQ(line.GetType(), EDbEntity::UntypedEntity);
    EXPECT_EQ(wrapper_test::existence("/delete", "lines"), 0);
    EXPECT_EQ(m->calls("TC_Delete_By_Key"), 1);
    // The first Delete() left key -1 behind, so the second must stop before the core call and the
    // recorded count stays at 1.
    line.Delete();
    EXPECT_EQ(m->calls("TC_Delete_By_Key"), 1);
}

TEST_F(EntityRegistry, KeyMinusOneNeverReachesTheCore)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnLine none;
    // The parent of nothing is still a segment wrapper: its kind is SegmentType while its key is
    // -1, so a caller has to test validity and not the kind.
    EDbEnSegment parent = none.GetParent();
    EXPECT_EQ(parent.GetID(), -1);
    EXPECT_EQ(parent.GetType(), EDbEntity::SegmentType);
    EXPECT_EQ(m->calls("TC_KShow_Owner_By_Key"), 0);

    // Six different values, so that a write to any of the four sides read below would show.
    // Arguments one and four are left and right, three and six are back and front.
    EGeoBox box(1, 2, 3, 4, 5, 6);
    EXPECT_FALSE(none.ComputeBoundingCuboid(box));
    EXPECT_EQ(box.GetLeft(), 1);
    EXPECT_EQ(box.GetRight(), 4);
    EXPECT_EQ(box.GetBack(), 3);
    EXPECT_EQ(box.GetFront(), 6);
}

TEST_F(EntityRegistry, ParentMoveAndBoundingBox)
{
    EDbEnSegment from(EString("/from"));
    EDbEnSegment to(EString("/to"));
    EDbEnLine line = from.InsertLine(EGeoLine(EGeoPoint(-1, 2, 0), EGeoPoint(3, 4, 5)));
    EXPECT_EQ(line.GetParent().GetID(), from.GetID());

    EGeoBox box;
    ASSERT_TRUE(line.ComputeBoundingCuboid(box));
    EXPECT_FLOAT_EQ(box.GetLeft(), -1);
    EXPECT_FLOAT_EQ(box.GetRight(), 3);
    // Top is the smaller y and bottom the larger: the line runs from y = 2 to y = 4. Along z, back
    // is the smaller value and front the larger.
    EXPECT_FLOAT_EQ(box.GetTop(), 2);
    EXPECT_FLOAT_EQ(box.GetBottom(), 4);
    EXPECT_FLOAT_EQ(box.GetBack(), 0);
    EXPECT_FLOAT_EQ(box.GetFront(), 5);

    // The wrapper is not fetched again after the move, so the line must keep its key while its
    // owner changes.
    line.Move(to);
    EXPECT_EQ(line.GetParent().GetID(), to.GetID());
    EXPECT_EQ(wrapper_test::existence("/from", "lines"), 0);
    EXPECT_EQ(wrapper_test::existence("/to", "lines"), 1);
    // An invalid target moves nothing.
    line.Move(EDbEnSegment());
    EXPECT_EQ(line.GetParent().GetID(), to.GetID());
}

TEST_F(EntityRegistry, BringToFrontDrawsTheItemLast)
{
    EDbEnSegment segment(EString("/order"));
    EDbEnLine first = segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0)));
    EDbEnLine second = segment.InsertLine(EGeoLine(EGeoPoint(0, 1, 0), EGeoPoint(1, 1, 0)));
    // Gives the key of the last line a contents search of "/order" reports, or -1 if it finds
    // none. The search is ended before returning, since each call begins a new one.
    auto last_line = [] {
        TC_Key last = -1;
        ::TC_Begin_Contents_Search("/order", "lines");
        char type[64];
        TC_Key key = -1;
        while (::TC_Find_Contents(type, &key))
            last = key;
        ::TC_End_Contents_Search();
        return last;
    };
    TC_Key const before = last_line();
    // Picks whichever line is not last at present, without assuming an order for new items. Were
    // the last one chosen, the check would pass even if BringToFront() did nothing.
    EDbEnLine const other = before == first.GetID() ? second : first;
    other.BringToFront();
    EXPECT_EQ(last_line(), other.GetID());
}

/* Every class: its type name, its code and the class the registry makes
 * for a key of its kind. */
TEST_F(EntityRegistry, TypeNamesCodesAndCreators)
{
    struct Row {
        EString name;
        EDbEntity::EDbEntityType code;
        // A reference because std::type_info cannot be copied; the objects typeid yields last
        // until the program ends.
        std::type_info const &made;
    };
    Row const rows[] = {
        {EDbEnSegment::GetTypeName(), EDbEntity::SegmentType, typeid(EDbEnSegment)},
        {EDbEnInclude::GetTypeName(), EDbEntity::IncludeType, typeid(EDbEnInclude)},
        {EDbEnStyle::GetTypeName(), EDbEntity::StyleType, typeid(EDbEnStyle)},
        {EDbEnText::GetTypeName(), EDbEntity::TextType, typeid(EDbEnText)},
        {EDbEnMarker::GetTypeName(), EDbEntity::MarkerType, typeid(EDbEnMarker)},
        {EDbEnCircle::GetTypeName(), EDbEntity::CircleType, typeid(EDbEnCircle)},
        {EDbEnCircularArc::GetTypeName(), EDbEntity::CircularArcType, typeid(EDbEnCircularArc)},
        {EDbEnCircularChord::GetTypeName(), EDbEntity::CircularChordType, typeid(EDbEnCircularChord)},
        {EDbEnCircularWedge::GetTypeName(), EDbEntity::CircularWedgeType, typeid(EDbEnCircularWedge)},
        {EDbEnLine::GetTypeName(), EDbEntity::LineType, typeid(EDbEnLine)},
        {EDbEnPolyline::GetTypeName(), EDbEntity::PolylineType, typeid(EDbEnPolyline)},
        {EDbEnPolygon::GetTypeName(), EDbEntity::PolygonType, typeid(EDbEnPolygon)},
        {EDbEnMesh::GetTypeName(), EDbEntity::MeshType, typeid(EDbEnMesh)},
        {EDbEnShell::GetTypeName(), EDbEntity::ShellType, typeid(EDbEnShell)},
        {EDbEnImage::GetTypeName(), EDbEntity::ImageType, typeid(EDbEnImage)},
    };
    // Matched to rows and codes by index, so a class added to one table needs its entry at the
    // same place in the other two.
    char const *const names[] = {"segment", "include", "style", "text", "marker", "circle", "circular arc",
                                 "circular chord", "circular wedge", "line", "polyline", "polygon", "mesh",
                                 "shell", "image"};
    // Each code is a single bit, which lets codes be combined into a search mask. The sequence has
    // gaps, such as 0x200 and 0x400 between circular wedge and line.
    int const codes[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x800, 0x1000, 0x4000, 0x8000,
                         0x10000, 0x80000};
    ASSERT_EQ(entity_type_registry().size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(wrapper_test::text_of(rows[i].name), names[i]);
        EXPECT_EQ(static_cast<int>(rows[i].code), codes[i]) << names[i];
        auto const found = entity_type_registry().find(rows[i].name);
        ASSERT_NE(found, entity_type_registry().end()) << names[i];
        EXPECT_EQ(found->second->GetTypeID(), rows[i].code) << names[i];
        // The caller owns what Create() returns. It is deleted through the base pointer, which
        // requires a virtual destructor in EDbEntity.
        EDbEntity *made = found->second->Create(42);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), rows[i].made) << names[i];
        EXPECT_EQ(made->GetID(), 42);
        EXPECT_EQ(made->GetType(), rows[i].code);
        delete made;
    }
    EXPECT_EQ(EDbEnSegment::GetTypeID(), EDbEntity::SegmentType);
}

/* Objects of every kind the core makes, found by key. */
TEST_F(EntityRegistry, KindOfAKey)
{
    // Three points, (0,0,0), (1,0,0) and (0,1,0), used whole by the polyline, polygon and shell,
    // and as p, p + 3 and p + 6 by the circle family.
    float const p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // One face: the count 3, then the indices of its three points. The length passed with it is
    // therefore 4.
    int32_t const face[4] = {3, 0, 1, 2};
    unsigned char const pixels[4] = {1, 2, 3, 4};
    float const mesh[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    ::TC_Open_Segment("/kinds");
    TC_Key const style_source = ::TC_KCreate_Segment("/style source");
    struct Row {
        TC_Key key;
        EDbEntity::EDbEntityType kind;
        std::type_info const &made;
    };
    // Braced initialisers are evaluated in order, and these inserts go into the segment opened
    // above, so the table has to be built before that segment is closed.
    Row const rows[] = {
        {::TC_KInsert_Line(0, 0, 0, 1, 1, 1), EDbEntity::LineType, typeid(EDbEnLine)},
        {::TC_KInsert_Marker(1, 2, 3), EDbEntity::MarkerType, typeid(EDbEnMarker)},
        {::TC_KInsert_Polyline(3, p), EDbEntity::PolylineType, typeid(EDbEnPolyline)},
        {::TC_KInsert_Polygon(3, p), EDbEntity::PolygonType, typeid(EDbEnPolygon)},
        {::TC_KInsert_Shell(3, p, 4, face), EDbEntity::ShellType, typeid(EDbEnShell)},
        {::TC_KInsert_Text(0, 0, 0, "t"), EDbEntity::TextType, typeid(EDbEnText)},
        {::TC_KInsert_Circle(p, p + 3, p + 6), EDbEntity::CircleType, typeid(EDbEnCircle)},
        {::TC_KInsert_Circular_Arc(p, p + 3, p + 6), EDbEntity::CircularArcType, typeid(EDbEnCircularArc)},
        {::TC_KInsert_Circular_Chord(p, p + 3, p + 6), EDbEntity::CircularChordType, typeid(EDbEnCircularChord)},
        {::TC_KInsert_Circular_Wedge(p, p + 3, p + 6), EDbEntity::CircularWedgeType, typeid(EDbEnCircularWedge)},
        {::TC_KInsert_Image(0, 0, 0, "rgba", 1, 1, pixels), EDbEntity::ImageType, typeid(EDbEnImage)},
        {::TC_KInsert_Mesh(2, 2, mesh), EDbEntity::MeshType, typeid(EDbEnMesh)},
        {::TC_KInclude_Segment_By_Key(style_source), EDbEntity::IncludeType, typeid(EDbEnInclude)},
        {::TC_KStyle_Segment_By_Key(style_source), EDbEntity::StyleType, typeid(EDbEnStyle)},
        {::TC_KCreate_Segment("child"), EDbEntity::SegmentType, typeid(EDbEnSegment)},
        // A light has no wrapper class.
        {::TC_KInsert_Distant_Light(1, 1, 1), EDbEntity::UntypedEntity, typeid(EDbEntity)},
    };
    ::TC_Close_Segment();
    for (Row const &row : rows) {
        ASSERT_NE(row.key, -1);
        EXPECT_EQ(EDbEntity::GetTypeFromID(row.key), row.kind) << row.made.name();
        // The class is chosen from the key's kind alone. For the light, which has none, the result
        // is a plain EDbEntity that still carries the key, not a null pointer.
        EDbEntity *made = NewEntityForKey(row.key);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), row.made);
        EXPECT_EQ(made->GetID(), row.key);
        EXPECT_EQ(made->GetType(), row.kind);
        delete made;
    }
    // A key that names nothing.
    EXPECT_EQ(EDbEntity::GetTypeFromID(-1), EDbEntity::UntypedEntity);
}

// The masks -1 and -2 give general words instead of a list of classes: -2 has every bit set but
// 0x1, the segment's, so "segment" drops out. Other masks list the names whose code bit is set,
// and bits that belong to no class add nothing, so 0x200 gives an empty string.
TEST_F(EntityRegistry, TypeListOfAMask)
{
    struct Row {
        int mask;
        char const *list;
    };
    // Map order is the order of the names: "mesh" before "shell",
    // "circle" before "circular arc".
    Row const rows[] = {
        {-1, "geometry,segment"},
        {-2, "geometry"},
        {0x8, "text"},
        {0x10000 | 0x8000, "mesh,shell"},
        {0x20 | 0x40, "circle,circular arc"},
        {0x800 | 0x1, "line,segment"},
        {0x200, ""},
        {0x400 | 0x2000 | 0x20000 | 0x40000, ""},
        {0, ""},
    };
    for (Row const &row : rows)
        EXPECT_EQ(wrapper_test::text_of(EntityTypeList(row.mask)), row.list) << row.mask;
}

TEST_F(EntityRegistry, RegisteringReplacesTheCreatorOfAName)
{
    // Claims the name "marker" but reports the line's code, which tells apart what the registry is
    // keyed by (the name) and what a mask is matched against (the code).
    struct MarkerAsLine final : EDbEntityCreator {
        EDbEntity::EDbEntityType GetTypeID() const override { return EDbEntity::LineType; }
        EString GetTypeName() const override { return EString("marker"); }
        EDbEntity *Create(TC_Key key) const override { return new EDbEnLine(key); }
    };
    RegisterEntityCreator(new MarkerAsLine);
    // Still fifteen, as the entry for "marker" was replaced and none added. Two names now carry
    // 0x800, so that mask lists both "line" and "marker".
    EXPECT_EQ(entity_type_registry().size(), 15u);
    EXPECT_EQ(wrapper_test::text_of(EntityTypeList(0x800)), "line,marker");
    // Rebuilding puts the standard creator for "marker" back, so 0x800 matches "line" alone again.
    BuildEntityTypeRegistry();
    EXPECT_EQ(entity_type_registry().size(), 15u);
    EXPECT_EQ(wrapper_test::text_of(EntityTypeList(0x800)), "line");
}

} // namespace
