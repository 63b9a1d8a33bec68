/*
 * lod_instance_handlers.cpp - levels of detail and repeated shells and
 * meshes between streams and the scene (lod_instance_handlers.h).
 *
 * A repeat copies its source through the core's Show_ entries, carries
 * the points by the record's matrix and inserts the copy; vertex and face
 * normals are carried as planes so that the matrix's inverse transpose
 * applies to them. Sizes come from the core, which already holds the
 * source, so they are trusted only as far as they are non-negative and
 * consistent with each other.
 */
#include "graphics/stream/binding/lod_instance_handlers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace {

/* The most points or list entries a repeat copies: a shell beyond this is
 * not one the core holds. */
constexpr long long kMostEntries = 1LL << 28;

/* The largest parameter row of a vertex (TC_Set_Parameter's bound). */
constexpr int kMostParameters = 256;

/* The first shell of the open level of detail, or -1. */
ID_Key first_shell_of_open_level()
{
    // The search runs over whatever level is open, so the caller must have opened the item and its
    // level first. Only the first find is used, and the result stays -1 when the level holds no
    // shell, which Execute below takes as a failure.
    char type[64] = {};
    ID_Key key = -1;
    ID_Key found = -1;
    TC_Begin_Contents_Search(".", "shells");
    if (TC_Find_Contents(type, &key) != 0)
        found = key;
    TC_End_Contents_Search();
    return found;
}

} // namespace

/* ---- LOD ----------------------------------------------------------------------------------- */

TK_Status HTK_LOD::Execute(BStreamFileToolkit &tk)
{
    int const highest = GetHighestLevel();
    // The levels come from the file: a level the core does not hold is
    // refused before anything is opened.
    if (highest > Last_Level)
        return tk.Error(tk_msg::kLodLevelRange);
    for (int level = 0; level < First_Level; ++level)
        if (GetLevelCount(level) > 0)
            return tk.Error(tk_msg::kLodLevelRange);

    TK_Status status = TK_Normal;
    // A level with no objects is still opened and closed. The inner loop has no early exit, so
    // each TC_Open_LOD meets its TC_Close_LOD whatever the objects return.
    for (int level = First_Level; level <= highest && status == TK_Normal; ++level) {
        TC_Open_LOD(level);
        int const count = GetLevelCount(level);
        BBaseOpcodeHandler *const *objects = GetLevelObjects(level);
        for (int i = 0; i < count && objects != nullptr; ++i)
            if (objects[i] != nullptr)
                status = objects[i]->Execute(tk);
        TC_Close_LOD();
    }
    if (status == TK_Error)
        return tk.Error();
    return TK_Normal;
}

// The key is not used: the levels are opened on the geometry that is already open, so the caller
// must have opened the item first. Each level's items become handlers stored under that level by
// AddObject and filled by their own Interpret.
TK_Status HTK_LOD::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    clean_up();
    // StringToHandler, which turns a type name into a handler, is called on the scene toolkit, so
    // without one the call ends here, before any level or search is open.
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (scene == nullptr)
        return tk.Error();
    // Holds the miscount text for the final Error call. A miscount alone does not fail the read,
    // so the text is used only if some later step gives TK_Error.
    char const *message = nullptr;
    TK_Status status = TK_Normal;
    std::vector<char> type(256, '\0');
    for (int level = First_Level; level <= Last_Level && status != TK_Error; ++level) {
        TC_Open_LOD(level);
        TC_Begin_Contents_Search(".", "geometry");
        int32_t count = 0;
        TC_Show_Contents_Count(&count);
        if (count > 0) {
            TC_Reverse_Contents_Search();
            ID_Key item = -1;
            // The buffer serves all levels. Emptying it here keeps the last type name of one level
            // from being taken for an item of the next when the first find fails.
            type[0] = '\0';
            for (int i = 0; i < count; ++i) {
                // A miscounted search goes on with the last item found.
                if (TC_Find_Contents(type.data(), &item) == 0)
                    message = tk_msg::kLodIncorrectCount;
                BBaseOpcodeHandler *handler = nullptr;
                // The error exits in this loop are breaks, not returns, because the search and the
                // level must still be closed below. The outer loop then sees TK_Error and stops.
                if ((status = scene->StringToHandler(type.data(), &handler)) == TK_Error)
                    break;
                // A type that yields no handler is passed over without an error, so the record can
                // hold fewer objects than the level has items.
                if (handler == nullptr)
                    continue;
                if (!AddObject(level, handler)) {
                    status = TK_Error;
                    break;
                }
                if ((status = handler->Interpret(tk, item, -2)) == TK_Error)
                    break;
            }
        }
        TC_End_Contents_Search();
        TC_Close_LOD();
    }
    if (status == TK_Error)
        return tk.Error(message);
    return status;
}

TK_Status HTK_LOD::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_LOD>(tk, handler, "HTK_LOD");
}

/* ---- Repeat_Object -------------------------------------------------------------------------- */

void HTK_Instance::SetFields(int from_index, int from_variant, int to_index, int to_variant,
                             int options, float const *matrix)
{
    m_from_index = from_index;
    m_from_variant = from_variant;
    m_to_index = to_index;
    m_to_variant = to_variant;
    m_options = options;
    // The caller's array must hold at least as many bytes as m_matrix. Null gives a matrix of
    // zeros, not an identity, so a caller wanting an unmoved copy has to pass the identity itself.
    if (matrix != nullptr)
        std::memcpy(m_matrix, matrix, sizeof m_matrix);
    else
        std::memset(m_matrix, 0, sizeof m_matrix);
}

// Walks a face list in which each run is a count followed by that many vertex indices. A negative
// count is stepped over by its magnitude but adds no face. For 3,0,1,2,-3,4,5,6,3,0,1,5 the walk
// stops at entries 0, 4 and 8 and gives 2.
int HTK_Instance::count_faces(int length, int const *list)
{
    int faces = 0;
    for (int i = 0; i < length && list != nullptr;) {
        int const n = list[i];
        int const step = n < 0 ? -n : n;
        // A run that claims more indices than remain ends the count, which keeps i within length.
        // With length 3 and the list 3,0,1 the first run needs 3 entries but 2 are left, so the
        // result is 0.
        if (step > length - i - 1)
            break;
        if (n > 0)
            ++faces;
        i += 1 + step;
    }
    return faces;
}

// Turns a running face number into the identifier used to open a mesh face. Each cell of the mesh
// has two triangles: the even one is named by the cell's first vertex h, the odd one by -1 minus
// the vertex one row further on. With 4 columns, face 6 is cell 3, so h is 4, and face 7 is -1 - 4
// - 4 = -9.
int HTK_Instance::mesh_face_identifier(int j, int columns)
{
    int const across = columns - 1;
    // Fewer than two columns make no cells, and the divisions below would be by zero.
    if (across <= 0)
        return 0;
    int const pair = j / 2;
    int h = columns * (pair / across) + pair % across;
    if (j % 2 != 0)
        h = -1 - h - columns;
    return h;
}

// Both indices are turned into keys first, then the source's type picks the mesh or shell path.
// Each path reads the points, transforms them into a second array and inserts the result;
// attributes follow only once the copy exists.
TK_Status HTK_Instance::Execute(BStreamFileToolkit &tk)
{
    ID_Key source = -1;
    ID_Key target = -1;
    if (tk.IndexToKey(m_from_index, source) != TK_Normal)
        return tk.Error();
    // A target index of -1 means there is no target, and a shell is then inserted as a new item.
    // Any other index must resolve to a key, and the shell goes into a level of that item.
    if (m_to_index != -1 && tk.IndexToKey(m_to_index, target) != TK_Normal)
        return tk.Error();
    // The levels come from the file: 0 (the item itself) or a stream level.
    if (m_from_variant < 0 || m_from_variant > HTK_LOD::Last_Level || m_to_variant < 0 ||
        m_to_variant > HTK_LOD::Last_Level)
        return tk.Error(tk_msg::kLodLevelRange);

    std::string const type = binding::show_key_type(source);
    std::vector<float> points;      // the source's points, untransformed
    std::vector<float> transformed; // the copy's
    // Stays -1 until an insert gives a key, so the one test after the branches catches an insert
    // that failed.
    ID_Key copy = -1;
    int vertex_count = 0;
    int face_count = 0;
    int columns = 0;
    bool const mesh = type == "mesh";

    if (mesh) {
        int32_t rows = 0;
        TC_Show_Mesh_Size(source, &rows, &columns);
        // The product is taken in 64 bits so that the limit test sees its true value: 65536 by
        // 65536 would not fit in an int.
        long long const n = static_cast<long long>(rows) * columns;
        if (rows < 0 || columns < 0 || n > kMostEntries)
            return tk.Error();
        vertex_count = static_cast<int>(n);
        points.assign(static_cast<size_t>(3 * n), 0.0f);
        transformed.assign(points.size(), 0.0f);
        TC_Show_Mesh(source, nullptr, nullptr, points.data());
        TC_Compute_Transformed_Points(vertex_count, points.data(), m_matrix, transformed.data());
        copy = TC_KInsert_Mesh(rows, columns, transformed.data());
        // Two triangles for each cell: 3 rows by 4 columns give 2 * 3 * 2 = 12. A single row or
        // column has no cells and so no faces.
        face_count = rows > 1 && columns > 1 ? 2 * (columns - 1) * (rows - 1) : 0;
    } else if (type == "shell") {
        ID_Key shown = source;
        // For a source level above 0 the shell to read is the first one inside that level. The
        // source and its level stay open until the matching closes below, so the code between
        // records failure in ok instead of returning.
        if (m_from_variant > 0) {
            TC_Open_Geometry(source);
            TC_Open_LOD(m_from_variant);
            shown = first_shell_of_open_level();
        }
        int32_t point_count = 0;
        bool ok = shown != -1;
        if (ok && (m_options & 0x01) != 0) {
            int32_t length = 0, faces = 0;
            TC_Show_Shell_By_Tristrips_Size(shown, &point_count, &length, &faces);
            ok = point_count >= 0 && length >= 0 && faces >= 0 && point_count <= kMostEntries &&
                 length <= kMostEntries && faces <= kMostEntries;
            if (ok) {
                points.assign(3 * static_cast<size_t>(point_count), 0.0f);
                transformed.assign(points.size(), 0.0f);
                // The spare entry gives data() real storage to point at even when the core reports
                // a length of 0.
                std::vector<int32_t> strips(static_cast<size_t>(length) + 1, 0);
                std::vector<int32_t> face_numbers(static_cast<size_t>(faces) + 1, 0);
                TC_Show_Shell_By_Tristrips(shown, &point_count, points.data(), &length, strips.data(), &faces,
                                           face_numbers.data());
                // The core gives a face number per entry and numbers can repeat, so the face count
                // is the highest number plus one: 0,0,1,2 gives 3.
                for (int i = 0; i < faces; ++i)
                    if (face_numbers[static_cast<size_t>(i)] + 1 > face_count)
                        face_count = face_numbers[static_cast<size_t>(i)] + 1;
                TC_Compute_Transformed_Points(point_count, points.data(), m_matrix, transformed.data());
                if (target == -1) {
                    copy = TC_KInsert_Shell_By_Tristrips(point_count, transformed.data(), length, strips.data(),
                                                         face_numbers.data());
                } else {
                    TC_Open_Geometry(target);
                    TC_Open_LOD(m_to_variant);
                    TC_Insert_Shell_By_Tristrips(point_count, transformed.data(), length, strips.data());
                    TC_Close_LOD();
                    TC_Close_Geometry();
                    // The insert into a level returns no key here, so the target item stands for
                    // the copy and becomes the last key.
                    copy = target;
                }
            }
        } else if (ok) {
            int32_t length = 0;
            TC_Show_Shell_Size(shown, &point_count, &length);
            ok = point_count >= 0 && length >= 0 && point_count <= kMostEntries && length <= kMostEntries;
            if (ok) {
                points.assign(3 * static_cast<size_t>(point_count), 0.0f);
                transformed.assign(points.size(), 0.0f);
                std::vector<int32_t> list(static_cast<size_t>(length) + 1, 0);
                TC_Show_Shell(shown, &point_count, points.data(), &length, list.data());
                face_count = count_faces(length, list.data());
                TC_Compute_Transformed_Points(point_count, points.data(), m_matrix, transformed.data());
                if (target == -1) {
                    copy = TC_KInsert_Shell(point_count, transformed.data(), length, list.data());
                } else {
                    TC_Open_Geometry(target);
                    TC_Open_LOD(m_to_variant);
                    TC_Insert_Shell(point_count, transformed.data(), length, list.data());
                    TC_Close_LOD();
                    TC_Close_Geometry();
                    copy = target;
                }
            }
        }
        // Closed in the reverse of the order they were opened, and before ok is tested, so that a
        // failed read does not leave the source open.
        if (m_from_variant > 0) {
            TC_Close_LOD();
            TC_Close_Geometry();
        }
        vertex_count = point_count;
        if (!ok)
            return tk.Error();
    } else {
        std::vector<char> message(sizeof tk_msg::kInstanceUnhandled + type.size() + 1, '\0');
        std::snprintf(message.data(), message.size(), tk_msg::kInstanceUnhandled, type.c_str());
        return tk.Error(message.data());
    }
    if (copy == -1)
        return tk.Error();

    // Attributes are carried only from item to item, with both levels 0. The points passed are the
    // untransformed ones, because the normals are turned into planes in the source's space. A
    // column count of 0 tells copy_attributes that faces are numbered plainly, as in a shell.
    if (m_from_variant == 0 && m_to_variant == 0)
        copy_attributes(source, copy, vertex_count, face_count, mesh ? columns : 0, points);

    tk.SetLastKey(copy);
    return TK_Normal;
}

// The source stays open throughout. For each vertex or face the values are read and that vertex or
// face is closed, then the copy is opened on top, set and closed, which brings the source back as
// the open item. Source and copy must share the same vertex and face numbering.
void HTK_Instance::copy_attributes(ID_Key source, ID_Key copy, int vertex_count, int face_count,
                                   int columns, std::vector<float> const &points) const
{
    TC_Open_Geometry(source);
    int32_t const nv = TC_Show_Existence("vertex normals");
    int32_t const np = TC_Show_Existence("vertex parameters");
    int32_t const nc = TC_Show_Existence("vertex colors");
    if (nv != 0 || np != 0 || nc != 0) {
        for (int i = 0; i < vertex_count; ++i) {
            TC_Open_Vertex(i);
            // When as many normals exist as vertices, each vertex has one and the query per vertex
            // is skipped. Otherwise the vertex itself is asked.
            bool const has_normal = nv == vertex_count || (nv > 0 && TC_Show_Existence("normal") != 0);
            bool const has_color = nc > 0 && TC_Show_Existence("color") != 0;
            bool const has_parameter = np > 0 && TC_Show_Existence("parameter") != 0;
            float normal[3] = {0, 0, 0};
            if (has_normal) {
                float a = 0, b = 0, c = 0;
                TC_Show_Normal(&a, &b, &c);
                float const *p = &points[3 * static_cast<size_t>(i)];
                // The plane passes through the vertex: normal (0, 0, 1) at (2, 3, 5) gives (0, 0,
                // 1, -5). Carrying a plane keeps the normal square to the surface under uneven
                // scaling: doubling x turns (1, 1, 0) towards (0.5, 1, 0), not (2, 1, 0).
                float const plane[4] = {a, b, c, -(a * p[0] + b * p[1] + c * p[2])};
                float carried[4] = {0, 0, 0, 0};
                TC_Compute_Transformed_Plane(plane, m_matrix, carried);
                normal[0] = carried[0];
                normal[1] = carried[1];
                normal[2] = carried[2];
            }
            std::string color;
            if (has_color)
                color = binding::show_text([](char *out) { TC_Show_Color(out); });
            // The row is zeroed and set with the count the core shows, so
            // that no unset value travels to the copy.
            int32_t parameter_count = 0;
            float parameters[kMostParameters] = {};
            if (has_parameter) {
                TC_Show_Parameter_Size(&parameter_count);
                if (parameter_count > 0 && parameter_count <= kMostParameters)
                    TC_Show_Parameter(&parameter_count, parameters);
                // The count was passed by address and may have changed, so it is tested again. A
                // count outside the array becomes 0, and the vertex then gets no parameters.
                if (parameter_count < 0 || parameter_count > kMostParameters)
                    parameter_count = 0;
            }
            TC_Close_Vertex();
            if (has_normal || has_color || parameter_count > 0) {
                TC_Open_Geometry(copy);
                TC_Open_Vertex(i);
                if (has_normal)
                    TC_Set_Normal(normal[0], normal[1], normal[2]);
                if (has_color)
                    TC_Set_Color(color.c_str());
                if (parameter_count > 0)
                    TC_Set_Parameter(parameter_count, parameters);
                TC_Close_Vertex();
                TC_Close_Geometry();
            }
        }
    }
    if (TC_Show_Existence("face normals") != 0 || TC_Show_Existence("face colors") != 0) {
        for (int j = 0; j < face_count; ++j) {
            // A mesh needs the signed identifiers, a shell takes j as it is. The same identifier
            // opens the face on the copy, which has the same columns or face list.
            int const face = columns > 0 ? mesh_face_identifier(j, columns) : j;
            TC_Open_Face(face);
            bool const has_normal = TC_Show_Existence("normal") != 0;
            bool const has_color = TC_Show_Existence("color") != 0;
            float normal[3] = {0, 0, 0};
            if (has_normal) {
                float a = 0, b = 0, c = 0;
                TC_Show_Normal(&a, &b, &c);
                // No point of the face is at hand, and none is needed: under an affine matrix the
                // plane's offset does not affect the direction of the carried normal, and only the
                // direction is kept.
                float const plane[4] = {a, b, c, 0.0f};
                float carried[4] = {0, 0, 0, 0};
                TC_Compute_Transformed_Plane(plane, m_matrix, carried);
                normal[0] = carried[0];
                normal[1] = carried[1];
                normal[2] = carried[2];
            }
            std::string color;
            if (has_color)
                color = binding::show_text([](char *out) { TC_Show_Color(out); });
            TC_Close_Face();
            if (has_normal || has_color) {
                TC_Open_Geometry(copy);
                TC_Open_Face(face);
                if (has_normal)
                    TC_Set_Normal(normal[0], normal[1], normal[2]);
                if (has_color)
                    TC_Set_Color(color.c_str());
                TC_Close_Face();
                TC_Close_Geometry();
            }
        }
    }
    TC_Close_Geometry();
}

TK_Status HTK_Instance::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // Every key is answered with Error and no field is filled, so the fields of a repeat have to
    // be given through SetFields or read from a stream.
    return tk.Error();
}

TK_Status HTK_Instance::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Instance>(tk, handler, "HTK_Instance");
}
