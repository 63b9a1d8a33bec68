/*
 * shell_handler.cpp - shells between stream records and the scene.
 *
 * Relies on the core's shell entries (insert by face list or by triangle
 * strips, the Show_ entries of both forms), its levels of detail (Open_LOD
 * inside an open shell), contents searches, and on the polyhedron
 * attribute transfer. Instance matching compares a shell with earlier
 * shells of the same counts through the frame the toolkit keeps for each
 * (instances.h); a stream of many copies of a few parts is the case it
 * serves.
 */
#include "graphics/stream/binding/shell_handler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/cuboid_corners.h"
#include "graphics/stream/binding/polyhedron_attributes.h"
#include "graphics/stream/polyhedron_messages.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/instances.h"
#include "graphics/stream/stream_toolkit.h"
#include "tolvar.h"

namespace {

/* Levels of detail a shell record may carry: 0 (the shell) to 7. */
constexpr int kHighestLevel = 7;
/* Target versions: level collections, and empty stand-in records instead of empty
 * shells. */
constexpr int kCollectionVersion = 602;
constexpr int kPlaceholderVersion = 652;
/* Normals of a copy must agree within this per component. */
constexpr float kNormalTolerance = 0.001f;
/* Points of a copy must agree within this share of the shell's extent. */
constexpr float kPointTolerance = 0.00001f;
/* An edge that gets no attributes (see edges_allocated). */
constexpr unsigned int kEdgeSkipped = 0x8000;
/* Write flags of the level decision: a write that carries no dictionary
 * writes single items in full unless a dictionary is asked for. */
constexpr int kWriteNoDictionary = TK_No_Dictionary_Record;
constexpr int kWriteSingleItem = TK_Single_Item_Write;
constexpr int kWriteDictionary = TK_Generate_Dictionary;

// Callers read two answers: "invalid" for a level the shell doesn't have, and "shell" for a level
// that holds one. Any other type sends the level to the collection path.
std::string lod_type(ID_Key key, int level)
{
    return binding::show_text([key, level](char *out) { TC_Show_LOD_Type(key, level, out); });
}

/* Faces of a face list (holes, with negative counts, are not faces) or, for
 * strips, the triangles of its strips. */
int count_faces(int const *list, int length, bool strips)
{
    // The list is a run of groups, a count followed by that many indices. In {4,0,1,2,3,-3,4,5,6}
    // the 4 counts as a face and the walk moves to entry 5, where -3 is passed over as a hole,
    // giving 1 face. As strips, a group of 5 gives 3 triangles.
    int faces = 0;
    for (int i = 0; i < length;) {
        int n = list[i];
        int count = n < 0 ? -n : n;
        if (strips)
            faces += count >= 2 ? count - 2 : 0;
        else if (n > 0)
            ++faces;
        // The step uses the absolute count, so a hole moves the walk forward as well, and a count
        // of 0 still moves it by one entry.
        i += count + 1;
    }
    return faces;
}

/* The first shell inside the open level, or -1. */
ID_Key shell_in_open_level()
{
    // The search path is ".", so the caller must have opened the geometry and the level first. An
    // empty type string stands for nothing found, and -1 is then returned.
    ID_Key found = -1;
    TC_Begin_Contents_Search(".", "shells");
    ID_Key key = -1;
    std::string type = binding::show_text([&key](char *out) {
        if (!TC_Find_Contents(out, &key))
            out[0] = '\0';
    });
    if (!type.empty())
        found = key;
    // Runs on both outcomes, because the search has to be ended before the caller closes the
    // level.
    TC_End_Contents_Search();
    return found;
}

} // namespace

/* ---- lifetime --------------------------------------------------------------------------- */

HTK_Shell::~HTK_Shell() { free_face_indices(); }

// Clearing the pointer and the count makes a repeated call harmless. Reset, the destructor and a
// new strip read all come through here.
void HTK_Shell::free_face_indices()
{
    delete[] m_face_indices;
    m_face_indices = nullptr;
    m_face_index_count = 0;
}

void HTK_Shell::Reset()
{
    free_face_indices();
    // With this cleared, edges_allocated returns at once for a reused record and doesn't query the
    // core about a shell the record no longer describes.
    m_from_scene = false;
    TK_Shell::Reset();
}

TK_Status HTK_Shell::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Shell>(tk, handler, "HTK_Shell");
}

/* ---- reading ---------------------------------------------------------------------------- */

TK_Status HTK_Shell::Execute(BStreamFileToolkit &tk)
{
    if (Opcode() != 'S')
        return tk.Error();
    int const level = m_lod;
    // The level comes from the file: the core knows levels 0 to 8 only,
    // and a refused Open_LOD would leave the closes below unmatched.
    if (level < 0 || level > kHighestLevel)
        return tk.Error(tk_msg::kShellLevel);
    // The first record of a shell creates it empty in the open segment, and the geometry is filled
    // in further down. A later record must arrive with m_key already set, or the check below
    // refuses it.
    if (m_options & Option_First_Write)
        m_key = TC_KInsert_Shell(0, nullptr, 0, nullptr);
    // A renumbered or damaged index may name something else than a shell:
    // opening it as one would open the segment's level instead.
    if (m_key == -1 || binding::show_key_type(m_key) != "shell")
        return tk.Error(tk_msg::kShellNotShell);

    if (m_options2 & Word_Placeholder) {
        if (level != 0) {
            TC_Open_Geometry(m_key);
            TC_Open_LOD(level);
            TC_Insert_Shell(0, nullptr, 0, nullptr);
            TC_Close_LOD();
            TC_Close_Geometry();
        }
        tk.SetLastKey(m_key);
        return TK_Normal;
    }
    // Without the scene option the shell stays empty and the call still succeeds. With it, the box
    // becomes 8 corners, which fill the 24 floats.
    if (m_options & Option_Bounding_Only) {
        if (tk.GetReadFlags(TK_Flag_Scene_Option)) {
            float corners[24];
            generate_cuboid_corners(m_bbox, m_bbox + 3, corners);
            TC_Open_Geometry(m_key);
            TC_Open_LOD(level);
            TC_Insert_Shell(8, corners, kCuboidFaceListLength, kCuboidFaceList);
            TC_Close_LOD();
            TC_Close_Geometry();
        }
        tk.SetLastKey(m_key);
        return TK_Normal;
    }

    TK_Status status = TK_Normal;
    ID_Key inserted = -1;
    TC_Open_Geometry(m_key);
    TC_Open_LOD(level);
    // A level above 0 is emptied before the insert, so its new contents replace what the level
    // held and are not added to it.
    if (level > 0)
        TC_Flush_Contents(".", "geometry");
    // The collected handlers execute while the level is open, so what they insert lands inside it.
    // A failing item doesn't stop the ones after it, and the last failing status is the one
    // returned.
    if (m_options2 & Word_Collection) {
        for (int i = 0; i < m_collection_count; ++i) {
            if (m_collection[i] == nullptr)
                continue;
            TK_Status s = m_collection[i]->Execute(tk);
            if (s != TK_Normal)
                status = s;
        }
    } else if (m_options & Option_Tristrips) {
        inserted = TC_KInsert_Shell_By_Tristrips(m_pointcount, m_points, m_flist_length, m_flist, nullptr);
    } else {
        inserted = TC_KInsert_Shell(m_pointcount, m_points, m_flist_length, m_flist);
    }
    // Both closes come before the status is tested, so a failed collection item can't leave the
    // geometry or the level open for the records that follow.
    TC_Close_LOD();
    TC_Close_Geometry();
    if (status != TK_Normal)
        return status;

    // The attribute transfer works on m_key. For a level above 0 the attributes belong to the
    // shell just inserted in the level, so its key is lent to m_key for the call and the owner's
    // key is put back before any return. A collection has no single shell to receive them.
    if ((m_options & Option_Attributes) && !(m_options2 & Word_Collection)) {
        ID_Key const owner = m_key;
        if (level > 0)
            m_key = inserted;
        if (m_key != -1)
            status = HTK_Polyhedron_Attributes::apply(*this, tk);
        m_key = owner;
        if (status != TK_Normal)
            return status;
    }
    tk.SetLastKey(m_key);
    return TK_Normal;
}

/* ---- writing ---------------------------------------------------------------------------- */

float HTK_Shell::lod_priority(ID_Key key, int level, float const *box)
{
    // For a box with sides 2, 3 and 6 the squared diagonal is 4 + 9 + 36 = 49. A shell of 8 points
    // and a 30-entry face list costs (24 + 30) * 4 + 10 = 226, so the priority is about 0.22.
    // Large boxes with cheap contents score highest.
    float d = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float e = box[3 + k] - box[k];
        d += e * e;
    }
    float cost = 0.0f;
    std::string type = level == 0 ? std::string("shell") : lod_type(key, level);
    if (level == 0) {
        int32_t points = 0, length = 0;
        TC_Show_Shell_Size(key, &points, &length);
        cost = (3.0f * static_cast<float>(points) + static_cast<float>(length)) * 4.0f + 10.0f;
    } else {
        TC_Open_Geometry(key);
        TC_Open_LOD(level);
        // A level of other geometry is priced by its item count, 20 for each, as it has no point
        // or face counts. An empty one costs 0, which the final test turns into priority 0 in
        // place of a division by zero.
        if (type != "shell") {
            int32_t count = 0;
            TC_Begin_Contents_Search(".", "geometry");
            TC_Show_Contents_Count(&count);
            TC_End_Contents_Search();
            cost = 20.0f * static_cast<float>(count);
        } else {
            ID_Key inner = shell_in_open_level();
            int32_t points = 0, length = 0;
            if (inner != -1)
                TC_Show_Shell_Size(inner, &points, &length);
            cost = (3.0f * static_cast<float>(points) + static_cast<float>(length)) * 4.0f + 10.0f;
        }
        TC_Close_LOD();
        TC_Close_Geometry();
    }
    return cost < 0.00001f ? 0.0f : d / cost;
}

// Zeroes the counts so that the record describes an empty shell. Older targets get just that,
// while newer ones also get the placeholder bit, which needs Option_Has_Word set beside it. The
// constant false lets read_open_shell return this call directly.
bool HTK_Shell::vanished(BStreamFileToolkit &tk)
{
    m_pointcount = 0;
    m_flist_length = 0;
    m_facecount = 0;
    if (tk.GetTargetVersion() >= kPlaceholderVersion) {
        m_options |= Option_Has_Word;
        m_options2 |= Word_Placeholder;
    }
    return false;
}

bool HTK_Shell::read_open_shell(BStreamFileToolkit &tk, ID_Key shell)
{
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(shell, &points, &length);
    if (points <= 0)
        return vanished(tk);
    // Strips are asked for by option but depend on the shell having them. When the strip list is
    // empty the option is cleared and the face list below is read, so the option afterwards tells
    // which form m_flist holds.
    if (m_options & Option_Tristrips) {
        int32_t strip_points = 0, strip_length = 0, faces = 0;
        TC_Show_Shell_By_Tristrips_Size(shell, &strip_points, &strip_length, &faces);
        if (strip_length == 0) {
            m_options &= static_cast<unsigned char>(~Option_Tristrips);
        } else {
            // The earlier face numbers and list are dropped before the new sizes are set, so a
            // record filled twice doesn't keep data from the first shell.
            free_face_indices();
            m_flist_length = 0;
            delete[] m_flist;
            m_flist = nullptr;
            if (set_points(strip_points) != 0 || set_faces(strip_length) != 0)
                return false;
            // At least one element is allocated, so a face count of 0 still gives a valid buffer.
            m_face_indices = new (std::nothrow) int[static_cast<size_t>(faces > 0 ? faces : 1)];
            if (m_face_indices == nullptr)
                return false;
            int32_t shown_faces = faces;
            // Another thread may delete the shell between the two
            // questions; the core then answers nothing, which the counts
            // left at -1 tell.
            strip_points = strip_length = -1;
            TC_Show_Shell_By_Tristrips(shell, &strip_points, m_points, &strip_length, m_flist,
                                       &shown_faces, m_face_indices);
            if (strip_points < 0 || strip_length < 0)
                return vanished(tk);
            m_face_index_count = shown_faces;
            m_pointcount = strip_points;
            m_flist_length = strip_length;
            // The face count is taken from the list actually received, as the number of triangles
            // in its strips and not the number of strips.
            m_facecount = count_faces(m_flist, m_flist_length, true);
            return true;
        }
    }
    delete[] m_flist;
    m_flist = nullptr;
    m_flist_length = 0;
    if (set_points(points) != 0 || set_faces(length) != 0)
        return false;
    // The -1 values work as in the strip branch: if the shell is gone by now, they stay negative
    // and the record becomes an empty shell.
    points = length = -1;
    TC_Show_Shell(shell, &points, m_points, &length, m_flist);
    if (points < 0 || length < 0)
        return vanished(tk);
    m_pointcount = points;
    m_flist_length = length;
    m_facecount = count_faces(m_flist, m_flist_length, false);
    return true;
}

TK_Status HTK_Shell::collect_level(BStreamFileToolkit &tk, int level)
{
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (scene == nullptr)
        return tk.Error(tk_msg::kShellInterpret);
    m_options |= Option_Has_Word;
    m_options2 |= Word_Collection;
    TK_Status status = TK_Normal;
    TC_Open_Geometry(m_key);
    TC_Open_LOD(level);
    TC_Begin_Contents_Search(".", "geometry");
    // Items are appended in the reverse of the search's normal order, and Execute later replays
    // the collection from its first entry.
    TC_Reverse_Contents_Search();
    for (;;) {
        ID_Key item = -1;
        std::string type = binding::show_text([&item](char *out) {
            if (!TC_Find_Contents(out, &item))
                out[0] = '\0';
        });
        if (type.empty())
            break;
        BBaseOpcodeHandler *handler = nullptr;
        if ((status = scene->StringToHandler(type.c_str(), &handler)) != TK_Normal)
            break;
        // A type without a handler is left out of the collection, and the search goes on to the
        // next item.
        if (handler == nullptr)
            continue;
        status = handler->Interpret(tk, item, 0);
        if (status == TK_Error) {
            delete handler;
            break;
        }
        // A status other than normal or error drops just this item. It is set back to normal so
        // that it doesn't become the result of the whole level.
        if (status != TK_Normal) {
            delete handler;
            status = TK_Normal;
            continue;
        }
        if (AppendCollectionItem(handler) != 0) {
            status = TK_Error;
            break;
        }
    }
    // Every exit from the loop is a break, so the search, the level and the geometry are closed in
    // reverse order of opening on failures too.
    TC_End_Contents_Search();
    TC_Close_LOD();
    TC_Close_Geometry();
    return status;
}

TK_Status HTK_Shell::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    m_key = key;
    m_from_scene = true;
    float box[6] = {};
    // A nonzero answer means the box was computed. Otherwise m_bbox keeps its previous contents.
    if (TC_Compute_Circumcuboid_By_Key(key, box, box + 3) != 0)
        std::memcpy(m_bbox, box, sizeof box);
    int index = 0;
    // A key that has no index yet hasn't been recorded in the stream, so a failed lookup marks the
    // first write of this shell. The options must be set before the pass logic below, which reads
    // them.
    bool const first = tk.KeyToIndex(key, index) != TK_Normal;
    set_options_from_flags(tk, variant, first);
    bool const zero_priority = tk.GetWriteFlags(TK_Single_Item_Write) != 0;

    int level = 0;
    // An item of a level-of-detail record is written at level 0 straight away, skipping the
    // revisit queue in every pass.
    if (variant == -2) {
        level = 0;
    } else if (Pass(tk) == 0) {
        if (!tk.GetWriteFlags(kWriteNoDictionary)) {
            // Searches from the highest level down and stops at the first that exists. With levels
            // 0 to 2 present, 7 to 3 answer "invalid" and 2 is chosen. Level 0 is accepted without
            // asking, so the loop ends with a valid level.
            for (int l = kHighestLevel; l >= 0; --l)
                if (l == 0 || lod_type(key, l) != "invalid") {
                    level = l;
                    break;
                }
        }
        bool const in_full = tk.GetWriteFlags(kWriteNoDictionary) && tk.GetWriteFlags(kWriteSingleItem) &&
                             !tk.GetWriteFlags(kWriteDictionary);
        if (!in_full) {
            tk.SetLastKey(key);
            float priority = zero_priority ? 0.0f : lod_priority(key, level, m_bbox);
            TK_Status status = Revisit(tk, priority, level);
            if (status != TK_Normal)
                return status;
            if (!(m_options & Option_Bounding_Only)) {
                m_pointcount = 0;
                m_flist_length = 0;
                m_facecount = 0;
                if (tk.GetTargetVersion() >= kPlaceholderVersion) {
                    m_options |= Option_Has_Word;
                    m_options2 |= Word_Placeholder;
                }
            }
            m_lod = static_cast<signed char>(level);
            return TK_Normal;
        }
        level = 0;
    } else if (Pass(tk) == 1) {
        tk.SetLastKey(key);
        // The variant is the level queued by the first pass. With variant 2, levels 0 and 1 are
        // queued for later passes where they exist, each with its own priority.
        for (int l = 0; l < variant && l <= kHighestLevel; ++l) {
            if (l != 0 && lod_type(key, l) == "invalid")
                continue;
            float priority = zero_priority ? 0.0f : lod_priority(key, l, m_bbox);
            TK_Status status = Revisit(tk, priority, l);
            if (status != TK_Normal)
                return status;
        }
        // Without a dictionary the level itself is queued as well, and TK_Continue says that no
        // record is to be written for it now. With one, the level is written in this pass.
        if (!tk.GetWriteFlags(kWriteDictionary)) {
            float priority = zero_priority ? 0.0f : lod_priority(key, variant, m_bbox);
            TK_Status status = Revisit(tk, priority, variant);
            if (status != TK_Normal)
                return status;
            return TK_Continue;
        }
        level = variant;
    } else {
        level = variant;
    }
    // The variant becomes the level unchecked in the later passes, so this stops a negative or too
    // high value before it reaches m_lod and Open_LOD.
    if (level < 0 || level > kHighestLevel)
        return tk.Error(tk_msg::kShellInterpret);
    m_lod = static_cast<signed char>(level);

    // Levels above 0 are written with compressed points unless full-resolution vertices are asked
    // for.
    if (level > 0) {
        m_options |= Option_Compressed_Points;
        if (tk.GetWriteFlags(TK_Full_Resolution_Vertices))
            m_options &= static_cast<unsigned char>(~Option_Compressed_Points);
        // A level of other geometry becomes a collection if the target version knows them. For an
        // older target it is written as an empty shell.
        if (lod_type(key, level) != "shell") {
            if (tk.GetTargetVersion() >= kCollectionVersion)
                return collect_level(tk, level);
            m_pointcount = 0;
            m_flist_length = 0;
            m_facecount = 0;
            return TK_Normal;
        }
        TC_Open_Geometry(key);
        TC_Open_LOD(level);
        // The shell inside the level has its own key, which serves both the read here and the
        // attribute gathering below. The opened level is needed just for finding and reading it.
        ID_Key inner = shell_in_open_level();
        bool has_points = inner != -1 && read_open_shell(tk, inner);
        TC_Close_LOD();
        TC_Close_Geometry();
        if (!has_points)
            return TK_Normal;
        int gathered = HTK_Polyhedron_Attributes::gather(*this, inner, tk, 0, strip_face_numbers(),
                                                         m_face_index_count);
        if (gathered == HTK_Polyhedron_Attributes::Gather_Failed)
            return TK_Error;
        if (gathered != HTK_Polyhedron_Attributes::Gather_Nothing)
            m_options |= Option_Attributes;
        return TK_Normal;
    }

    if (!read_open_shell(tk, key))
        return TK_Normal;
    // The points and faces must be in the record before this call. For strips, the face numbers
    // tell which face of the shell each triangle came from.
    int gathered = HTK_Polyhedron_Attributes::gather(*this, key, tk, 0, strip_face_numbers(), m_face_index_count);
    if (gathered == HTK_Polyhedron_Attributes::Gather_Failed)
        return TK_Error;
    if (gathered != HTK_Polyhedron_Attributes::Gather_Nothing)
        m_options |= Option_Attributes;
    // Matching comes last because it compares counts, faces, normals and attribute totals, which
    // the steps above fill in. Levels above 0 have returned by now, so they aren't matched.
    if (is_instance_candidate(tk))
        Find_Instance(tk, m_pointcount, m_flist_length, m_vertex_attributes);
    return TK_Normal;
}

/* ---- edges of strips -------------------------------------------------------------------- */

int HTK_Shell::edges_allocated()
{
    // Nothing to fix unless the record holds strips of a scene shell and its edge flags exist.
    if (!m_from_scene || !(m_options & Option_Tristrips) || m_eflags == nullptr || m_key == -1)
        return 0;
    int32_t points = 0, length = 0;
    TC_Show_Shell_Size(m_key, &points, &length);
    if (points <= 0 || length <= 0)
        return 0;
    // The shell's own faces, as a record of their own derives the edges.
    TK_Shell own;
    if (own.set_points(points) != 0 || own.set_faces(length) != 0)
        return 1;
    TC_Show_Shell(m_key, &points, own.GetPoints(), &length, own.GetFaceList());
    // A triangle takes four list entries, its count and three indices. Two triangles give 2 * 4 =
    // 8, equal to the length, and the work ends here. One quad has length 5 against 1 * 4 = 4, so
    // its edges must be compared.
    if (count_faces(own.GetFaceList(), length, false) * 4 == length)
        return 0; // all triangles: the strips walk the same edges
    if (own.enumerate_edges() != 0)
        return 0;
    int const theirs = own.GetEdgeCount();
    int const *their_list = own.GetEdgeList();
    // Edges are compared position by position, both ends in the same order, with no search through
    // the list. When the shell has 4 edges and the strips 5, the fifth is flagged whatever its
    // ends are.
    for (int e = 0; e < m_edgecount; ++e) {
        bool same = e < theirs && their_list[2 * e] == m_edge_list[2 * e] &&
                    their_list[2 * e + 1] == m_edge_list[2 * e + 1];
        // The bit is added to the flags already there, so other marks on the edge survive.
        if (!same)
            m_eflags[e] |= kEdgeSkipped;
    }
    return 0;
}

/* ---- instances -------------------------------------------------------------------------- */

bool HTK_Shell::rigid_copy(Recorded_Instance *candidate, ID_Key other, float const *other_points,
                          int count, ID_Key self, float const *self_points, int normal_count,
                          float const *normals, unsigned int const *vertex_flags,
                          unsigned int vertex_kinds, float *transform)
{
    if (count <= 0 || !BStreamFileToolkit::compute_instance_frame(candidate, other_points, count))
        return false;

    // The extent is the span over all x, y and z values together. Coordinates running from -50 to
    // 150 give 200, and so a tolerance of 0.002.
    float low = self_points[0], high = self_points[0];
    for (size_t i = 1; i < 3 * static_cast<size_t>(count); ++i) {
        low = std::min(low, self_points[i]);
        high = std::max(high, self_points[i]);
    }
    float const tolerance = kPointTolerance * (high - low);

    // This item's frame at the candidate's frame points; the candidate's
    // inverse frame followed by it carries the candidate onto this item.
    float frame[16];
    // Index 0 names the frame's origin and indices 1 to 3 the points that span it. The differences
    // from the origin fill the first three rows and the origin itself fills the last, as points
    // are multiplied from the left. The same indices serve both shells, so corresponding points
    // must sit at the same position in both arrays.
    float const *p0 = self_points + 3 * static_cast<size_t>(candidate->m_basis_indices[0]);
    for (int row = 0; row < 3; ++row) {
        float const *p = self_points + 3 * static_cast<size_t>(candidate->m_basis_indices[row + 1]);
        for (int k = 0; k < 3; ++k)
            frame[4 * row + k] = p[k] - p0[k];
        frame[4 * row + 3] = 0.0f;
    }
    for (int k = 0; k < 3; ++k)
        frame[12 + k] = p0[k];
    frame[15] = 1.0f;
    TC_Compute_Matrix_Product(candidate->m_local_basis, frame, transform);

    std::vector<float> moved(3 * static_cast<size_t>(count));
    TC_Compute_Transformed_Points(count, other_points, transform, moved.data());
    // The frame was built from four points, so the transform proves nothing about the others. Each
    // coordinate of each moved point has to agree.
    for (size_t i = 0; i < moved.size(); ++i)
        if (std::fabs(moved[i] - self_points[i]) > tolerance)
            return false;

    // Normals: the same explicit normals, and no other attribute kind.
    TC_Open_Geometry(other);
    int32_t const other_normals = TC_Show_Existence("vertex normals");
    TC_Close_Geometry();
    if (other_normals != normal_count)
        return false;
    static char const kAll[] = "face attributes, edge attributes, vertex attributes";
    if (TC_Show_Existence_By_Key(other, kAll) != TC_Show_Existence_By_Key(self, kAll))
        return false;
    // Passes when no bit or a single bit is set: 4 & 3 is 0, while 6 & 5 is 4 and is refused.
    if ((vertex_kinds & (vertex_kinds - 1)) != 0)
        return false;
    if (normal_count > 0 && normals != nullptr && vertex_flags != nullptr) {
        bool same = true;
        TC_Open_Geometry(other);
        // A mismatch ends the loop through its condition and not by a return, so the geometry
        // opened above is closed first.
        for (int i = 0; i < count && same; ++i) {
            if (!(vertex_flags[i] & Vertex_Normal))
                continue;
            TC_Open_Vertex(i);
            float n[3] = {};
            TC_Show_Normal(n, n + 1, n + 2);
            TC_Close_Vertex();
            float const *at = other_points + 3 * static_cast<size_t>(i);
            // The normal travels as a plane through its vertex, because normals don't transform
            // like points. A normal (0,0,1) at (2,3,5) gives the plane (0,0,1,-5). The offset is
            // needed for the transform but isn't compared.
            float plane[4] = {n[0], n[1], n[2], -(n[0] * at[0] + n[1] * at[1] + n[2] * at[2])};
            float out[4] = {};
            TC_Compute_Transformed_Plane(plane, transform, out);
            for (int k = 0; k < 3 && same; ++k)
                same = std::fabs(out[k] - normals[3 * static_cast<size_t>(i) + k]) <= kNormalTolerance;
        }
        TC_Close_Geometry();
        if (!same)
            return false;
    }
    return true;
}

bool HTK_Shell::Match_Instance(BStreamFileToolkit const &tk, Recorded_Instance *candidate)
{
    // Candidates recorded at variant 0 are considered, which leaves out those of higher levels.
    if (m_pointcount <= 0 || candidate == nullptr || candidate->m_variant != 0)
        return false;
    ID_Key const other = candidate->m_key;
    if (other == m_key || binding::show_key_type(other) != "shell")
        return false;

    // The candidate's points and faces, in this record's form.
    std::vector<float> points;
    std::vector<int32_t> list;
    int32_t count = 0, length = 0;
    bool const strips = (m_options & Option_Tristrips) != 0;
    if (strips) {
        int32_t faces = 0;
        // The sizes are compared before anything is allocated or copied, so most unlike shells
        // would cost one query.
        TC_Show_Shell_By_Tristrips_Size(other, &count, &length, &faces);
        if (count != m_pointcount || length != m_flist_length)
            return false;
        points.resize(3 * static_cast<size_t>(count));
        list.resize(static_cast<size_t>(length));
        std::vector<int32_t> face_numbers(static_cast<size_t>(faces > 0 ? faces : 1));
        TC_Show_Shell_By_Tristrips(other, &count, points.data(), &length, list.data(), &faces,
                                   face_numbers.data());
    } else {
        TC_Show_Shell_Size(other, &count, &length);
        if (count != m_pointcount || length != m_flist_length)
            return false;
        points.resize(3 * static_cast<size_t>(count));
        list.resize(static_cast<size_t>(length));
        TC_Show_Shell(other, &count, points.data(), &length, list.data());
    }
    // The counts are tested again because the second query rewrites them. The face lists must
    // match entry for entry, since the point test relies on equal numbering.
    if (count != m_pointcount || length != m_flist_length ||
        !std::equal(list.begin(), list.end(), m_flist))
        return false;

    // The instance carries a transform and no attributes, so a shell with face or edge attributes
    // is written out itself.
    if (m_face_attributes != 0 || m_edge_attributes != 0)
        return false;
    float transform[16];
    if (!rigid_copy(candidate, other, points.data(), count, m_key, m_points, m_normalcount,
                    m_normals, m_vflags, m_vertex_attributes, transform))
        return false;

    // The instance refers to the candidate by its stream index, so a candidate without one can't
    // be used and the shell is written normally.
    int from_index = 0;
    if (tk.KeyToIndex(other, from_index) != TK_Normal) {
        tk.Error(tk_msg::kShellInstanceLost);
        return false;
    }
    // On a first write -1 stays, as the shell has no earlier record to name. Otherwise the index
    // of the existing shell is passed, when it has one.
    int to_index = -1;
    if (!(m_options & Option_First_Write)) {
        int index = 0;
        if (tk.KeyToIndex(m_key, index) == TK_Normal)
            to_index = index;
    }
    auto *instance = new (std::nothrow)
        TK_Instance(from_index, candidate->m_variant, to_index, m_lod, strips ? 1 : 0, transform);
    if (instance == nullptr)
        return false;
    SetInstance(instance);
    return true;
}
