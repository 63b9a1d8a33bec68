/*
 * polyhedron.cpp - TK_Polyhedron's fields: construction, Reset, the
 * allocation operations, the attribute tests, the options taken from the
 * write flags, reordering and the instancing test.
 *
 * The attribute section, the compressed point block and the collection
 * are in polyhedron_section.cpp; the attribute streams themselves in
 * polyhedron_streams.cpp.
 */
#include "graphics/stream/polyhedron.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/stream/geometry_messages.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"
#include "platform/base/fresh_memory.h"

namespace {

// Allocates elements * width entries into a null array ("ensure"); an
// array already there is kept. Nonzero when the byte size does not fit in
// 32 bits or the allocation fails.
template <class T>
int ensure_array(T *&array, int64_t elements, int64_t width = 1)
{
    // Only the pointer is tested, not the length of the array behind it. An array kept from
    // another element count has to be released before this is called, or the old size stays in
    // use.
    if (array != nullptr)
        return 0;
    int64_t count = elements * width;
    // The product is formed in 64 bits so that an oversized request is seen before it is narrowed.
    // For points (width 3, 4-byte floats) 178956970 elements give 2147483640 bytes and pass, while
    // one more gives 2147483652 and is refused.
    if (elements < 0 || width < 0 || count * static_cast<int64_t>(sizeof(T)) > INT32_MAX)
        return 1;
    // A request for no entries still gets one, so a non-null pointer means "allocated" even for an
    // empty record. The entries are left uninitialised.
    array = new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1)];
    return array == nullptr ? 1 : 0;
}

// Releases and allocates a zero-filled array ("fresh").
template <class T>
int fresh_array(T *&array, int64_t elements)
{
    // The old array goes before the size is checked, so after any failure the pointer is null and
    // never refers to stale contents.
    delete[] array;
    array = nullptr;
    if (elements < 0 || elements * static_cast<int64_t>(sizeof(T)) > INT32_MAX)
        return 1;
    // The trailing parentheses zero the entries. Flag words need this, because a bit left over by
    // chance would claim an attribute the element does not have.
    array = new (std::nothrow) T[static_cast<size_t>(elements > 0 ? elements : 1)]();
    return array == nullptr ? 1 : 0;
}

// Frees each string and then the table. The count must be the one the table was allocated with, so
// callers have to run this before they change the point or edge count. A count of -1 frees only
// the table.
void release_names(char **&names, int count)
{
    if (names == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        delete[] names[i];
    // Null entries in the loop above are harmless, since delete[] accepts null; elements without a
    // name rely on this.
    delete[] names;
    names = nullptr;
}

// True when every order entry names an element below total.
bool order_is_valid(int count, int const *order, int total)
{
    // A null order is accepted only together with a count of 0.
    if (count < 0 || (count > 0 && order == nullptr))
        return false;
    // Only the range is checked. Repeated entries and entries left out both pass, so an order may
    // duplicate elements as well as drop them.
    for (int i = 0; i < count; ++i)
        if (order[i] < 0 || order[i] >= total)
            return false;
    return true;
}

// Gathers width entries per element: new element i is old element
// order[i]. Nonzero on allocation failure (the array is then unchanged).
template <class T>
int gather(T *&array, int width, int count, int const *order)
{
    // An absent attribute counts as success, which lets callers run through every optional array
    // without testing each one.
    if (array == nullptr)
        return 0;
    // The result goes to a second array because order may permute or repeat elements, and an
    // in-place copy would overwrite entries still to be read.
    T *made = new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1) * width];
    if (made == nullptr)
        return 1;
    // Every entry is written below: resident in one go, not page by page.
    platform::prepare_fresh_block(made, sizeof(T) * static_cast<size_t>(count > 0 ? count : 0) * width);
    // With width 3 and order {2, 0}, new entries 0 to 2 come from old entries 6 to 8, and new
    // entries 3 to 5 from old entries 0 to 2.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < width; ++k)
            made[static_cast<size_t>(i) * width + k] =
                array[static_cast<size_t>(order[i]) * width + k];
    delete[] array;
    array = made;
    return 0;
}

// As gather, for an array whose entries are meaningful only where the old
// flag word has bit: the other new entries are zeroed.
template <class T>
int gather_flagged(T *&array, int width, int count, int const *order, unsigned int const *flags,
                   unsigned int bit)
{
    if (array == nullptr)
        return 0;
    // Zeroing is needed here, unlike in gather, because the loop skips elements without the bit
    // and their entries would otherwise stay undefined.
    T *made = new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1) * width]();
    if (made == nullptr)
        return 1;
    for (int i = 0; i < count; ++i) {
        // Flags are looked up by the old index, so this has to run before the flag array itself is
        // reordered. Null flags mean that every element is taken.
        if (flags != nullptr && (flags[order[i]] & bit) == 0)
            continue;
        for (int k = 0; k < width; ++k)
            made[static_cast<size_t>(i) * width + k] =
                array[static_cast<size_t>(order[i]) * width + k];
    }
    delete[] array;
    array = made;
    return 0;
}

// Counts the elements whose flag word has bit. After a reorder it must be given the gathered
// flags, since it reads the first count words in their new order.
int count_flag(unsigned int const *flags, int count, unsigned int bit)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (flags[i] & bit)
            ++n;
    return n;
}

} // namespace

/* ---- construction and Reset ------------------------------------------------ */

TK_Polyhedron::TK_Polyhedron(unsigned char opcode) : BBaseOpcodeHandler(opcode)
{
    // The qualified call names this class's Reset, the one that applies while the base is being
    // built. It may release at once because the member initialisers have already set the owned
    // pointers to null.
    TK_Polyhedron::Reset();
}

// Frees what Reset frees but does not call into m_collection_skip, because the toolkit owning that
// handler may be gone by now.
TK_Polyhedron::~TK_Polyhedron()
{
    release_arrays();
    release_collection();
    delete[] m_workspace;
    delete m_instance;
}

// Frees the per-element arrays and leaves the counts alone, so callers must set those themselves.
// A new owned array has to be added here, or Reset and the destructor will leak it.
void TK_Polyhedron::release_arrays()
{
    // Both name tables are sized by counts, so they are released while m_pointcount and
    // m_edgecount still hold the values used to allocate them.
    release_names(m_vmsymbolstrings, m_pointcount);
    release_names(m_epatternstrings, m_edgecount);
    // The tables hold the addresses of the members, so that each loop can null the member as well
    // as free the array.
    float **floats[] = {&m_points,   &m_normals,   &m_params,    &m_vfcolors, &m_vecolors,
                        &m_vmcolors, &m_vfindices, &m_veindices, &m_vmindices, &m_vmsizes,
                        &m_fcolors,  &m_findices,  &m_fnormals,  &m_ecolors,  &m_eindices,
                        &m_enormals, &m_eweights};
    for (float **a : floats) {
        delete[] *a;
        *a = nullptr;
    }
    unsigned char **bytes[] = {&m_vmvisibilities, &m_vmsymbols,   &m_fvisibilities,
                               &m_fpatterns,      &m_evisibilities, &m_epatterns};
    for (unsigned char **a : bytes) {
        delete[] *a;
        *a = nullptr;
    }
    unsigned int **flags[] = {&m_vflags, &m_fflags, &m_eflags};
    for (unsigned int **a : flags) {
        delete[] *a;
        *a = nullptr;
    }
    delete[] m_fregions;
    m_fregions = nullptr;
    delete[] m_edge_list;
    m_edge_list = nullptr;
}

void TK_Polyhedron::release_collection()
{
    // Every slot up to the larger of capacity and count is deleted. Slots past the count are null
    // when AppendCollectionItem made the table, so visiting them does no harm.
    int items = m_collection_capacity > m_collection_count ? m_collection_capacity
                                                           : m_collection_count;
    if (m_collection != nullptr)
        for (int i = 0; i < items; ++i)
            delete m_collection[i];
    delete[] m_collection;
    m_collection = nullptr;
    m_collection_count = 0;
    m_collection_capacity = 0;
    m_collection_index = 0;
    // The handler consuming a dropped item belongs to the toolkit, which
    // may already be gone when this record is destroyed: only forget it.
    m_collection_skip = nullptr;
}

void TK_Polyhedron::Reset()
{
    // A record reset halfway through dropping a collection item leaves
    // the toolkit's handler of that item ready for its next record.
    if (m_collection_skip != nullptr)
        m_collection_skip->Reset();
    release_arrays();
    // This clears m_collection_skip, so it must come after the handler has been reset above.
    release_collection();
    delete[] m_workspace;
    m_workspace = nullptr;
    delete m_instance;
    m_instance = nullptr;

    // The value -1 means the edges have not been enumerated yet, which differs from 0, an
    // enumerated record without edges. It is set only after release_arrays, which needs the old
    // count for the pattern names.
    m_edgecount = -1;
    m_key = -1;
    // Only the first 6 of the Box_Floats entries are cleared; the rest keep their values.
    std::memset(m_bbox, 0, 6 * sizeof(float));
    m_pointcount = m_facecount = 0;
    m_normalcount = m_paramcount = 0;
    m_vfcolorcount = m_vecolorcount = m_vmcolorcount = 0;
    m_vfindexcount = m_veindexcount = m_vmindexcount = 0;
    m_vmvisibilitycount = m_vmsizecount = m_vmsymbolcount = 0;
    m_fcolorcount = m_findexcount = m_fnormalcount = m_fpatterncount = m_fvisibilitycount = 0;
    m_ecolorcount = m_eindexcount = m_enormalcount = m_epatterncount = m_eweightcount =
        m_evisibilitycount = 0;
    // All position counters go back to 0 together, so the next Read or Write starts at the
    // beginning and does not resume a half-finished section.
    m_section_stage = m_substage = m_progress_index = m_name_stage = 0;
    m_options = 0;
    m_options2 = 0;
    m_compression_scheme = 0;
    m_optionals = 0;
    m_bits_per_sample = 0;
    m_workspace_allocated = m_workspace_used = 0;
    m_vertex_attributes = m_face_attributes = m_edge_attributes = 0;
    m_paramwidth = 3;
    BBaseOpcodeHandler::Reset();
}

/* ---- allocation ------------------------------------------------------------------ */

int TK_Polyhedron::set_points(int count)
{
    // The marker names are counted by the points: release them with the
    // old count before it changes.
    release_names(m_vmsymbolstrings, m_pointcount);
    delete[] m_points;
    m_points = nullptr;
    // The count is stored even if the allocation below fails, so callers must look at the result
    // before using m_points.
    m_pointcount = count;
    return ensure_array(m_points, count, 3);
}

// This and the other per-point allocators take their size from m_pointcount, so set_points comes
// first. Called while the count is still 0, they would create a one-entry array that later calls
// keep.
int TK_Polyhedron::set_vertex_normals() { return ensure_array(m_normals, m_pointcount, 3); }

int TK_Polyhedron::set_vertex_parameters(int width)
{
    if (width > 0) {
        // The width is part of the array's size, so an array made for another width cannot be
        // kept. Its contents are lost, and the array allocated below is uninitialised.
        if (m_params != nullptr && width != m_paramwidth) {
            delete[] m_params;
            m_params = nullptr;
        }
        // The width is stored in a signed char, so larger requests are capped: 200 is stored as
        // 127, and the allocation below uses 127 floats per point.
        m_paramwidth = static_cast<signed char>(width > 127 ? 127 : width);
    }
    if (m_paramwidth < 1)
        return 1;
    return ensure_array(m_params, m_pointcount, m_paramwidth);
}

int TK_Polyhedron::set_vertex_face_colors() { return ensure_array(m_vfcolors, m_pointcount, 3); }
int TK_Polyhedron::set_vertex_edge_colors() { return ensure_array(m_vecolors, m_pointcount, 3); }
int TK_Polyhedron::set_vertex_marker_colors() { return ensure_array(m_vmcolors, m_pointcount, 3); }
int TK_Polyhedron::set_vertex_face_indices() { return ensure_array(m_vfindices, m_pointcount); }
int TK_Polyhedron::set_vertex_edge_indices() { return ensure_array(m_veindices, m_pointcount); }
int TK_Polyhedron::set_vertex_marker_indices() { return ensure_array(m_vmindices, m_pointcount); }
int TK_Polyhedron::set_vertex_marker_visibilities()
{
    return ensure_array(m_vmvisibilities, m_pointcount);
}
int TK_Polyhedron::set_vertex_marker_sizes() { return ensure_array(m_vmsizes, m_pointcount); }
int TK_Polyhedron::set_vertex_marker_symbols() { return ensure_array(m_vmsymbols, m_pointcount); }

int TK_Polyhedron::set_vertex_marker_symbol_names()
{
    // Returning early keeps existing names. Going on to the loop below would null their pointers
    // and leak the strings.
    if (m_vmsymbolstrings != nullptr)
        return 0;
    if (ensure_array(m_vmsymbolstrings, m_pointcount))
        return 1;
    // The table comes back uninitialised, and release_names deletes every entry, so each must be
    // null until a name is stored.
    for (int i = 0; i < m_pointcount; ++i)
        m_vmsymbolstrings[i] = nullptr;
    return 0;
}

// The per-face allocators are sized by m_facecount, which has to be set before the first of them
// is called.
int TK_Polyhedron::set_face_colors() { return ensure_array(m_fcolors, m_facecount, 3); }
int TK_Polyhedron::set_face_indices() { return ensure_array(m_findices, m_facecount); }
int TK_Polyhedron::set_face_regions() { return ensure_array(m_fregions, m_facecount); }
int TK_Polyhedron::set_face_normals() { return ensure_array(m_fnormals, m_facecount, 3); }
int TK_Polyhedron::set_face_visibilities() { return ensure_array(m_fvisibilities, m_facecount); }
int TK_Polyhedron::set_face_patterns() { return ensure_array(m_fpatterns, m_facecount); }

int TK_Polyhedron::set_edge_colors()
{
    // Creating the flags also enumerates the edges when that has not been done. Without this step
    // m_edgecount could still be -1, and ensure_array refuses a negative count. The other edge
    // allocators begin the same way.
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_ecolors, m_edgecount, 3);
}

int TK_Polyhedron::set_edge_indices()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_eindices, m_edgecount);
}

int TK_Polyhedron::set_edge_normals()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_enormals, m_edgecount, 3);
}

int TK_Polyhedron::set_edge_visibilities()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_evisibilities, m_edgecount);
}

int TK_Polyhedron::set_edge_patterns()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_epatterns, m_edgecount);
}

int TK_Polyhedron::set_edge_pattern_names()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    if (m_epatternstrings != nullptr)
        return 0;
    if (ensure_array(m_epatternstrings, m_edgecount))
        return 1;
    // As with the marker names, entries must be null before release_names can walk the table.
    for (int i = 0; i < m_edgecount; ++i)
        m_epatternstrings[i] = nullptr;
    return 0;
}

int TK_Polyhedron::set_edge_weights()
{
    if (m_eflags == nullptr && set_edge_flags())
        return 1;
    return ensure_array(m_eweights, m_edgecount);
}

// Unlike the attribute allocators, a second call discards all bits set so far, so it belongs
// before the flags are filled.
int TK_Polyhedron::set_vertex_flags() { return fresh_array(m_vflags, m_pointcount); }
int TK_Polyhedron::set_face_flags() { return fresh_array(m_fflags, m_facecount); }

int TK_Polyhedron::set_edge_flags()
{
    // The result of enumerate_edges is not used; the test below judges by the edge list and count
    // it leaves behind. In the base nothing is filled in, so every edge allocator fails for a
    // record that does not override it.
    if (m_edgecount == -1)
        enumerate_edges();
    if (m_edge_list == nullptr || m_edgecount < 0)
        return 1;
    if (fresh_array(m_eflags, m_edgecount))
        return 1;
    // The hook runs once the flag words exist, and its result becomes the result of this call, so
    // an override can make the allocation fail.
    return edges_allocated();
}

int TK_Polyhedron::ensure_workspace(int size)
{
    if (size < 0)
        return 1;
    // A buffer that is already large enough is kept with its contents, so repeated calls with
    // smaller sizes cost nothing.
    if (m_workspace != nullptr && m_workspace_allocated >= size)
        return 0;
    delete[] m_workspace;
    m_workspace = new (std::nothrow) unsigned char[static_cast<size_t>(size > 0 ? size : 1)];
    if (m_workspace == nullptr) {
        // The recorded size must drop to 0 with the lost buffer, so that it never promises bytes
        // that are not there.
        m_workspace_allocated = 0;
        return 1;
    }
    m_workspace_allocated = size;
    return 0;
}

/* ---- attribute tests and options ------------------------------------------------ */

bool TK_Polyhedron::has_vertex_attributes() const
{
    // Presence is judged by the pointers, not by counts or flag bits, so an array that was
    // allocated but has no flagged element still counts as an attribute.
    return m_normals || m_params || m_vfcolors || m_vecolors || m_vmcolors || m_vfindices ||
           m_veindices || m_vmindices || m_vmvisibilities || m_vmsymbols || m_vmsizes;
}

bool TK_Polyhedron::has_face_attributes() const
{
    return m_fcolors || m_findices || m_fnormals || m_fvisibilities || m_fpatterns || m_fregions;
}

bool TK_Polyhedron::has_edge_attributes() const
{
    return m_ecolors || m_eindices || m_enormals || m_evisibilities || m_epatterns || m_eweights;
}

int TK_Polyhedron::set_options_from_flags(BStreamFileToolkit &tk, int variant, bool first)
{
    // Every earlier bit is dropped, so bits this function does not compute, such as
    // Option_Attributes, have to be set after it. With no write flag set the result is 0x01 | 0x02
    // | 0x04 = 0x07 and the option word is 0.
    m_options = 0;
    m_options2 = 0;
    // All three conditions are needed: a first write, the suppress flag and a nonzero variant.
    if (first && tk.GetWriteFlags(TK_Suppress_LOD) && variant != 0)
        m_options |= Option_Bounding_Only;
    if (!tk.GetWriteFlags(TK_Full_Resolution_Vertices))
        m_options |= Option_Compressed_Points;
    if (tk.GetWriteFlags(TK_Connectivity_Compression))
        m_options |= Option_Connectivity;
    m_options |= Option_From_Flags;
    // Global quantisation needs a world bounding to quantise against, so the flag alone has no
    // effect. Option_Has_Word goes with it because that bit announces the option word. Added to
    // the default 0x07 this gives 0x87 and word 0x0008.
    if (tk.GetWriteFlags(TK_Global_Quantization) && tk.GetWorldBounding() != nullptr) {
        m_options |= Option_Has_Word;
        m_options2 |= Word_Global_Quantization;
    }
    if (!tk.GetWriteFlags(TK_Disable_Tristrips))
        m_options |= Option_Tristrips;
    return 0;
}

int TK_Polyhedron::enumerate_edges() { return 1; }

int TK_Polyhedron::edges_allocated() { return 0; }

bool TK_Polyhedron::is_instance_candidate(BStreamFileToolkit &tk) const
{
    // The test reads the attribute unions, not the arrays, so the unions must be up to date before
    // it is asked. A vertex union of 0x0001 (normals) leaves 0 after the mask and passes; 0x0003
    // leaves 0x0002 and fails.
    return !tk.GetWriteFlags(TK_Disable_Instancing) && m_face_attributes == 0 &&
           m_edge_attributes == 0 && (m_vertex_attributes & ~unsigned{Vertex_Normal}) == 0 &&
           m_pointcount >= 10 && m_collection_count == 0;
}

void TK_Polyhedron::SetInstance(BBaseOpcodeHandler *instance)
{
    // Setting the same record again must not reach the delete below, which would free the record
    // being kept.
    if (instance == m_instance)
        return;
    delete m_instance;
    m_instance = instance;
}

int TK_Polyhedron::AppendCollectionItem(BBaseOpcodeHandler *item)
{
    if (item == nullptr)
        return 1;
    if (m_collection_count >= m_collection_capacity) {
        // Capacity starts at 10 and then doubles (10, 20, 40), so appending many items copies the
        // table only now and then.
        int capacity = m_collection_capacity > 0 ? 2 * m_collection_capacity : 10;
        // The new slots are zeroed because release_collection deletes up to the capacity,
        // including slots not yet filled.
        auto **grown = new (std::nothrow) BBaseOpcodeHandler *[static_cast<size_t>(capacity)]();
        if (grown == nullptr) {
            // Ownership passes to this call even when it fails, so the caller must not delete the
            // item again. The existing collection is unchanged.
            delete item;
            return 1;
        }
        for (int i = 0; i < m_collection_count; ++i)
            grown[i] = m_collection[i];
        delete[] m_collection;
        m_collection = grown;
        m_collection_capacity = capacity;
    }
    m_collection[m_collection_count++] = item;
    return 0;
}

/* ---- text form ------------------------------------------------------------------- */

TK_Status TK_Polyhedron::read_trivial_points_ascii(BStreamFileToolkit &tk)
{
    // Like the other text-form functions below, this only reports the error and changes no field
    // of the record.
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status TK_Polyhedron::write_trivial_points_ascii(BStreamFileToolkit &tk)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status TK_Polyhedron::read_collection_ascii(BStreamFileToolkit &tk)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status TK_Polyhedron::write_collection_ascii(BStreamFileToolkit &tk, bool, int)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

TK_Status TK_Polyhedron::ReadAscii(BStreamFileToolkit &tk)
{
    return tk.Error(tk_msg::kAsciiDisabled);
}

/* ---- reordering ------------------------------------------------------------------- */

TK_Status TK_Polyhedron::mangle_points(BStreamFileToolkit &tk, int count, int const *order)
{
    // The order refers to old points, so m_pointcount must still describe the arrays being
    // gathered when this is called.
    if (!order_is_valid(count, order, m_pointcount))
        return tk.Error();
    if (gather(m_points, 3, count, order))
        return tk.Error(tk_msg::kManglePoints);
    m_pointcount = count;
    return TK_Normal;
}

TK_Status TK_Polyhedron::mangle_point_attributes(BStreamFileToolkit &tk, int count,
                                                 int const *order)
{
    if (!order_is_valid(count, order, m_pointcount))
        return tk.Error();
    char message[128];
    // The number put into the message tells which array could not be reordered. 7 is shared by the
    // marker indices, visibilities, symbols, sizes and names.
    auto failed = [&](int which) {
        std::snprintf(message, sizeof message, tk_msg::kManglePointAttributes, which);
        return tk.Error(message);
    };
    if (gather(m_normals, 3, count, order))
        return failed(0);
    if (m_params != nullptr) {
        // The width multiplies both the allocation and the copy offsets in gather, so a width
        // below 1 is refused before it gets there.
        if (m_paramwidth < 1)
            return tk.Error(tk_msg::kMangleParameterWidth);
        if (gather(m_params, m_paramwidth, count, order))
            return failed(1);
    }
    if (gather(m_vfcolors, 3, count, order))
        return failed(2);
    if (gather(m_vecolors, 3, count, order))
        return failed(3);
    if (gather(m_vmcolors, 3, count, order))
        return failed(4);
    if (gather(m_vfindices, 1, count, order))
        return failed(5);
    if (gather(m_veindices, 1, count, order))
        return failed(6);
    if (gather(m_vmindices, 1, count, order))
        return failed(7);
    if (gather(m_vmvisibilities, 1, count, order) || gather(m_vmsymbols, 1, count, order) ||
        gather(m_vmsizes, 1, count, order))
        return failed(7);
    if (m_vmsymbolstrings != nullptr) {
        // Names move with their points; a name no new point takes is freed.
        auto **names = new (std::nothrow) char *[static_cast<size_t>(count > 0 ? count : 1)]();
        if (names == nullptr)
            return failed(7);
        for (int i = 0; i < count; ++i) {
            // Moving the pointer and clearing the old slot keeps one owner per string. If order
            // repeats a point, the first new point takes the name and later ones get null, so
            // nothing is freed twice.
            names[i] = m_vmsymbolstrings[order[i]];
            m_vmsymbolstrings[order[i]] = nullptr;
        }
        // This walks the old table, so it needs the old m_pointcount, which is why the count is
        // changed only at the end.
        for (int i = 0; i < m_pointcount; ++i)
            delete[] m_vmsymbolstrings[i];
        delete[] m_vmsymbolstrings;
        m_vmsymbolstrings = names;
    }
    // The flags are gathered before the recount below, which must see them in the new order.
    if (gather(m_vflags, 1, count, order))
        return tk.Error(tk_msg::kManglePointFlags);

    // A count equal to the number of points marks an attribute that every point has, so a count
    // that no longer equals the new total calls for a recount.
    bool stale = (m_normals && m_normalcount != count) || (m_params && m_paramcount != count) ||
                 (m_vfcolors && m_vfcolorcount != count) ||
                 (m_vecolors && m_vecolorcount != count) ||
                 (m_vmcolors && m_vmcolorcount != count) ||
                 (m_vfindices && m_vfindexcount != count) ||
                 (m_veindices && m_veindexcount != count) ||
                 (m_vmindices && m_vmindexcount != count);
    // One mismatch recounts all eight attributes. Without flag words there is nothing to count
    // from, and the counts stay as they are.
    if (stale && m_vflags != nullptr) {
        m_normalcount = count_flag(m_vflags, count, Vertex_Normal);
        m_paramcount = count_flag(m_vflags, count, Vertex_Parameter);
        m_vfcolorcount = count_flag(m_vflags, count, Vertex_Face_Color);
        m_vecolorcount = count_flag(m_vflags, count, Vertex_Edge_Color);
        m_vmcolorcount = count_flag(m_vflags, count, Vertex_Marker_Color);
        m_vfindexcount = count_flag(m_vflags, count, Vertex_Face_Index);
        m_veindexcount = count_flag(m_vflags, count, Vertex_Edge_Index);
        m_vmindexcount = count_flag(m_vflags, count, Vertex_Marker_Index);
    }
    m_pointcount = count;
    return TK_Normal;
}

TK_Status TK_Polyhedron::mangle_faces(BStreamFileToolkit &tk, int count, int const *order)
{
    if (!order_is_valid(count, order, m_facecount))
        return tk.Error();
    char message[128];
    auto failed = [&](int which) {
        std::snprintf(message, sizeof message, tk_msg::kMangleFaces, which);
        return tk.Error(message);
    };
    if (gather(m_fcolors, 3, count, order))
        return failed(0);
    if (gather(m_findices, 1, count, order))
        return failed(1);
    // Normals, visibilities and patterns of a face without the attribute
    // are not meaningful; with the attribute on every face all are taken.
    unsigned int const *flags = m_fflags;
    auto sparse = [&](int attribute_count) {
        // Null tells gather_flagged to take every entry. With 10 faces and 10 normals all are
        // copied; with 4 normals only faces flagged Face_Normal are, and the others become 0. The
        // comparison needs the old m_facecount.
        return attribute_count == m_facecount ? nullptr : flags;
    };
    if (gather_flagged(m_fnormals, 3, count, order, sparse(m_fnormalcount), Face_Normal))
        return failed(2);
    if (gather_flagged(m_fvisibilities, 1, count, order, sparse(m_fvisibilitycount),
                       Face_Visibility))
        return failed(3);
    if (gather_flagged(m_fpatterns, 1, count, order, sparse(m_fpatterncount), Face_Pattern))
        return failed(4);
    if (gather(m_fregions, 1, count, order))
        return failed(5);
    // This frees the array that the local flags pointer refers to, so it must stay after the
    // flagged gathers above.
    if (gather(m_fflags, 1, count, order))
        return tk.Error(tk_msg::kMangleFaceFlags);
    // The recount uses the reordered flags. A record without face flags keeps its counts.
    if (m_fflags != nullptr) {
        m_fcolorcount = count_flag(m_fflags, count, Face_Color);
        m_findexcount = count_flag(m_fflags, count, Face_Index);
        m_fnormalcount = count_flag(m_fflags, count, Face_Normal);
        m_fvisibilitycount = count_flag(m_fflags, count, Face_Visibility);
        m_fpatterncount = count_flag(m_fflags, count, Face_Pattern);
    }
    m_facecount = count;
    return TK_Normal;
}
