// Line patterns, edge patterns and marker symbols: the entries, the
// records they leave and the per-edge and per-vertex forms.
#include <gtest/gtest.h>

#include <string>

#include "attributes/named_patterns.h"
#include "attributes/line_pattern_names.h"
#include "database/change_marks.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "database/geometry_words.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Sets line patterns, edge patterns and marker symbols on an open segment and checks each in two
// ways: in the record found in the segment's attribute list, and in the text the matching show
// entry gives back. The last test opens an edge or a vertex of a shell first, and the same entries
// then work on the shell's own tables. Edges and vertices are opened inside the open geometry and
// closed before it.
class NamedPatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        TC_Open_Segment("/patterns");
    }
    void TearDown() override { TC_Reset_System(); }

    static std::string show(void (*entry)(char *))
    {
        // The buffer starts with a known word, so an entry that writes nothing can be told from
        // one that writes an empty text.
        char buffer[128] = "untouched";
        entry(buffer);
        return buffer;
    }
    /* The open segment's record of a type, or null. */
    static const tt_named_pattern *record(int type)
    {
        tt_segment *s = find_one_segment("/patterns");
        // Records marked deleted can still be in the list, so they are passed over; otherwise a
        // replaced pattern could be taken for the current one.
        for (tt_object_header *a = s->attributes; a; a = a->next)
            if (a->type == type && !(a->flags & OBJECT_DELETED))
                return reinterpret_cast<const tt_named_pattern *>(a);
        return nullptr;
    }
    static std::string name_of(const tt_named_pattern *r)
    {
        return r && r->name.text ? std::string(r->name.text, static_cast<size_t>(r->name.length)) : "";
    }
};

TEST_F(NamedPatternTest, LinePatternsNormaliseAndShowTheirDecorations)
{
    // A text is cut to its shortest repeating unit, and ".-.-" is turned to start with the dash,
    // giving "-.". End and join marks go into the codes, and a doubled mark counts once. Showing
    // is not an exact reverse: the units "-" and "." come back as three characters, and a closing
    // "]" comes back as "|".
    struct row {
        const char *set;
        const char *stored;
        uint32_t codes;
        const char *shown;
    } rows[] = {
        {"-.-.-.", "-.", 0, "-."},
        {".-.-", "-.", 0, "-."},
        {"5", "-...", 0, "-..."},
        {"solid", "solid", 0, "solid"},
        {"(---)", "-", PATTERN_START_ROUND | PATTERN_END_ROUND, "(---)"},
        {"[- -]#", "- -", PATTERN_START_SQUARE | PATTERN_END_SQUARE | PATTERN_JOIN_MITRE, "[- -|#"},
        {"((---", "-", PATTERN_START_ROUND, "(---"},
        {"dotted", "dotted", 0, "dotted"},
        {"...", ".", 0, "..."},
    };
    for (const row &r : rows) {
        TC_Set_Line_Pattern(r.set);
        // The record is looked up again after each set, because a change replaces it and an older
        // pointer would no longer be current.
        const tt_named_pattern *p = record(TYPE_LINE_PATTERN);
        ASSERT_NE(p, nullptr) << r.set;
        EXPECT_EQ(name_of(p), r.stored) << r.set;
        EXPECT_EQ(p->decorations, r.codes) << r.set;
        EXPECT_EQ(show(TC_Show_Line_Pattern), r.shown) << r.set;
    }
}

TEST_F(NamedPatternTest, BlankTextsAndRepeatsChangeNothing)
{
    char buffer[16] = "untouched";
    TC_Show_Line_Pattern(buffer);
    EXPECT_STREQ(buffer, "untouched");  // no local record
    TC_Set_Line_Pattern("   ");
    TC_Set_Line_Pattern("");
    TC_Set_Line_Pattern(nullptr);
    EXPECT_EQ(record(TYPE_LINE_PATTERN), nullptr);
    TC_Set_Line_Pattern("(---)");
    const tt_named_pattern *first = record(TYPE_LINE_PATTERN);
    TC_Set_Line_Pattern("  (-)  ");  // the same name and codes
    EXPECT_EQ(record(TYPE_LINE_PATTERN), first);
    TC_Set_Line_Pattern("---");  // the same name without decorations is a change
    // The old pointer is only compared here, never read, since its record has been replaced.
    EXPECT_NE(record(TYPE_LINE_PATTERN), first);
    EXPECT_EQ(record(TYPE_LINE_PATTERN)->decorations, 0u);
}

TEST_F(NamedPatternTest, EdgePatternsAndMarkerSymbols)
{
    TC_Set_Edge_Pattern("<-.>");
    EXPECT_EQ(name_of(record(TYPE_EDGE_PATTERN)), "-.");
    EXPECT_EQ(show(TC_Show_Edge_Pattern), "<-.");
    // For markers the parentheses belong to the name: only the outer blanks go, and no decoration
    // codes are set.
    TC_Set_Marker_Symbol(" (x) ");
    EXPECT_EQ(name_of(record(TYPE_MARKER_SYMBOL)), "(x)");
    EXPECT_EQ(record(TYPE_MARKER_SYMBOL)->decorations, 0u);
    EXPECT_EQ(show(TC_Show_Marker_Symbol), "(x)");
    TC_Set_Marker_Symbol("  ");
    EXPECT_EQ(show(TC_Show_Marker_Symbol), "(x)");
}

/* A square of two triangles: 4 points, 5 edges. */
TC_Key insert_square()
{
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Each face is a count followed by its point indices, so two triangles take 8 integers. They
    // share the edge from 0 to 2, which gives 3 + 3 - 1 = 5 edges.
    const int32_t faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    return TC_KInsert_Shell(4, points, 8, faces);
}

TEST_F(NamedPatternTest, PerEdgePatternsUseTheShellsNameTable)
{
    TC_Key key = insert_square();
    ASSERT_NE(key, -1);
    auto *shell = reinterpret_cast<tt_shell *>(find_internal_key_object(key));
    TC_Open_Geometry(key);
    TC_Open_Edge(0, 1);
    // The marks are cleared after the edge is opened and before the pattern is set, so the
    // rendition mark tested below comes from the set.
    clear_change_flags(_TOLVAR->root);
    TC_Set_Edge_Pattern("-.-.");
    ASSERT_NE(shell->edge.patterns, nullptr);
    EXPECT_EQ(shell->edge.pattern_count, 1);
    EXPECT_EQ(show(TC_Show_Edge_Pattern), "-.");
    EXPECT_NE(shell->geometry.header.change_flags & CHANGED_RENDITION, 0u);
    TC_Close_Edge();
    TC_Open_Edge(1, 2);
    TC_Set_Edge_Pattern("-.");
    // pattern_count counts the edges that have a pattern, not the names: two edges now share one
    // name, whose reference count is 2.
    EXPECT_EQ(shell->edge.pattern_count, 2);
    ASSERT_NE(shell->edge.pattern_names, nullptr);
    EXPECT_EQ(shell->edge.pattern_names->next, nullptr);  // one name shared
    EXPECT_EQ(shell->edge.pattern_names->reference_count, 2);
    TC_Set_Edge_Pattern("center");  // the edge moves to a new name
    EXPECT_EQ(shell->edge.pattern_count, 2);
    EXPECT_EQ(show(TC_Show_Edge_Pattern), "center");
    TC_Close_Edge();
    TC_Open_Edge(0, 1);
    TC_Set_Edge_Pattern("center");  // the last use of "-." goes with it
    // Names are freed with their last user, so "-." must be gone from the whole list, not just
    // from its head.
    for (tt_local_name *n = shell->edge.pattern_names; n; n = n->next)
        EXPECT_EQ(std::string(n->name.text), "center");
    TC_Close_Edge();
    TC_Open_Vertex(2);
    TC_Set_Marker_Symbol("[*]");
    EXPECT_EQ(shell->vertex.marker_symbol_count, 1);
    EXPECT_EQ(show(TC_Show_Marker_Symbol), "[*]");
    TC_Close_Vertex();
    TC_Close_Geometry();
    EXPECT_EQ(record(TYPE_EDGE_PATTERN), nullptr);  // nothing reached the segment
    EXPECT_EQ(record(TYPE_MARKER_SYMBOL), nullptr);
}

} // namespace
