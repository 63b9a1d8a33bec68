/*
 * visibility.h - the visibility attribute (type 3): which kinds of
 * geometry below a segment are drawn, its option grammar, the merge with
 * the record already on a segment, the net fold's merge, the writers, and
 * the single edges, vertices, faces and regions of a shell or mesh made
 * visible or invisible while one is open.
 */
#pragma once

#include <cstdint>
#include <string>

#include "attributes/attribute_words.h"
#include "database/options.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_shell;
struct tt_thread_context;

/* Kind groups of the visibility words. */
constexpr uint32_t VISIBLE_EVERYTHING = 0x3f3fff;
constexpr uint32_t VISIBLE_GEOMETRY = 0x3f3cff;
constexpr uint32_t VISIBLE_POLYGONS = 0x3f0003;
constexpr uint32_t VISIBLE_MARKER_KINDS = VISIBLE_MARKERS | VISIBLE_VERTICES;
constexpr uint32_t VISIBLE_LIGHTS = VISIBLE_FACE_LIGHTS | VISIBLE_EDGE_LIGHTS | VISIBLE_MARKER_LIGHTS;

/* The cut-geometry pair and the shadow pair. */
constexpr uint32_t CUT_VISIBLE_FACES = 0x1;
constexpr uint32_t CUT_VISIBLE_EDGES = 0x4;
constexpr uint32_t CUT_VISIBLE_ALL = CUT_VISIBLE_FACES | CUT_VISIBLE_EDGES;
constexpr uint32_t SHADOW_RECEIVING = 0x1;
constexpr uint32_t SHADOW_CASTING = 0x2;
constexpr uint32_t SHADOW_EMITTING = 0x4;
constexpr uint32_t SHADOW_ALL = 0x7;

/* The contains bits a visibility setting gives its segment: one for
 * visible geometry or visible cut geometry, one for visible windows. */
constexpr uint32_t CONTAINS_VISIBILITY_SET = 0x100000;
constexpr uint32_t CONTAINS_WINDOW_VISIBILITY = 0x400000;

/* Change marks of a shell or mesh whose face visibility changed, beside
 * the element marks of open_element.h. */
constexpr uint32_t MARK_FACE_HIDDEN = 0x84939b;           // faces: some made invisible
constexpr uint32_t MARK_FACE_HIDDEN_REVERSED = 0x84919a;  // ... on an item whose visibility was set through it
/* Summary bits of the shell words a visibility change clears. */
constexpr uint32_t SUMMARY_VISIBILITY = 0x3;              // vertices and edges
constexpr uint32_t SUMMARY_FACE_VISIBILITY = 0x2200;      // faces

/* The visibility record. */
struct tt_visibility {
    tt_object_header header;
    uint32_t kind_mask, kind_value;
    uint32_t cut_mask, cut_value;
    uint32_t shadow_mask, shadow_value;
};

/* The six words a string gives. */
struct tt_visibility_words {
    uint32_t kind_mask, kind_value;
    uint32_t cut_mask, cut_value;
    uint32_t shadow_mask, shadow_value;
};

/* The visibility keyword table (40 rows), prepared on first use. */
tt_option_table *visibility_table();

/* Parses `text` with the everything set `everything` (what "on" and "off"
 * name): false when it does not parse or is empty (nothing to set). */
bool parse_visibility(const char *text, uint32_t everything, tt_visibility_words *words);

/* The everything set of the calling thread's top open entry. */
uint32_t visibility_everything();

/* The builder of type 3: `data` is a tt_visibility_words. */
tt_object_header *merge_visibility(tt_segment *segment, tt_object_header *old, const void *data);

/* The net fold's merge of type 3: kinds locked above (lock word 19) are
 * left out of the local record's first pair. */
tt_object_header *merge_net_visibility(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);

/* Writes a whole record ("on", "faces=off,edges=(perimeters only)" ...). */
std::string format_visibility(const tt_visibility *record);

/* The value of one kind named by `name`; false when the name does not
 * parse. */
bool format_one_visibility(const tt_visibility *record, const char *name, std::string *out);

/* Applies parsed words to the open edge, vertex, face or region
 * `kind`/`index` of a shell or mesh. */
void set_element_visibility(tt_shell *shell, uint32_t open_kind, int32_t index, const tt_visibility_words &words);

/* The visibility of the open edge, vertex or face of a shell or mesh as a
 * record made for the caller (reference count 1): edges name the edge
 * kinds, vertices "markers only", faces "faces", all on or all off by the
 * element's own state. Null when the element has no state of its own or
 * no such element is open. */
tt_object_header *open_element_visibility(tt_thread_context *context);

/* Whether the segment's own visibility record hides every kind (faces,
 * edges, lines, markers, text, images, windows, lights, cut geometry...)
 * and no style on it can bring a kind back or lock one. */
bool visibility_hides_everything(const tt_segment *segment);

/* Whether the segment's rendering options lock visibility for what lies
 * below it (the visibility kinds or the type), or a style on it may. */
bool locks_visibility(const tt_segment *segment);

/* hidden_by_visibility (database/change_marks.h) is defined here. */

/* Fills the hook slots of the visibility code. Run once at load. */
void init_visibility_hooks();
