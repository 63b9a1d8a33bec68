/*
 * nurbs_records.cpp - NURBS curve and surface records and their trims.
 *
 * Counts read from a stream are checked one by one and the surface's point
 * count is formed in 64 bits before it is compared with the format's
 * limit; arrays grow as their values arrive. Trim collections nest at most
 * TK_NURBS_Trim::Max_Depth deep, a surface holds at most
 * TK_NURBS_Surface::Max_Trims trims, each charged to the toolkit's
 * expansion account as it is made, and trim lists are deleted without
 * recursion along the list.
 */
#include "graphics/stream/nurbs_records.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Moves curves and surfaces between memory and a stream, field by field, in passes that may stop
// short and go on at the next call of the same Read or Write. The setters and Read fill counts and
// arrays, and the option bits decide which optional parts travel, so both directions must test the
// same bits in the same order. A surface hands the pass to its trims one at a time, a collection
// does the same with its children, and m_current remembers the one under way. Arrays and trim
// lists belong to their record and are freed with it.
constexpr int kSurfaceVersion = 650;

/* Replaces array by n values, copied from values when given; answers
 * false when memory ran out (array is then null). */
bool set_array(float *&array, int &capacity, long long n, float const *values)
{
    // The old array is freed before the copy, so values must not point into it.
    std::free(array);
    array = nullptr;
    capacity = 0;
    // An empty array is stored as null and counts as success; present makes the matching exception
    // for n of 0.
    if (n <= 0)
        return true;
    // calloc leaves the floats 0 when values is null, so a setter called without weights yields an
    // array of zeros, not a missing one. It also pairs with the std::free used here and in
    // free_array.
    array = static_cast<float *>(std::calloc(static_cast<size_t>(n), sizeof(float)));
    if (array == nullptr)
        return false;
    capacity = static_cast<int>(n);
    if (values != nullptr)
        std::memcpy(array, values, static_cast<size_t>(n) * sizeof(float));
    return true;
}

/* Whether an array the options ask for is there (n values, n > 0). */
bool present(float const *array, long long n)
{
    return n <= 0 || array != nullptr;
}

// Clearing pointer and capacity together lets this run twice on one array, as when Reset is
// followed by the destructor; std::free accepts null.
void free_array(float *&array, int &capacity)
{
    std::free(array);
    array = nullptr;
    capacity = 0;
}

/* Counts a trim about to be made for a surface being read: TK_Normal, or
 * the read's error past Max_Trims or the toolkit's expansion allowance. */
TK_Status count_trim(BStreamFileToolkit &tk, int &trims_read)
{
    // Max_Trims is 262144: a count of 262143 still passes and becomes 262144, and the next trim is
    // refused. The cap is tested first, so a trim refused here is not charged.
    if (trims_read >= TK_NURBS_Surface::Max_Trims)
        return tk.Error(tk_msg::kTooManyTrims);
    TK_Status status = tk.ChargeExpansion(sizeof(TK_NURBS_Trim));
    if (status != TK_Normal)
        return status;
    // Counted only once the charge has gone through, so a trim that ChargeExpansion refuses does
    // not enter the count.
    ++trims_read;
    return TK_Normal;
}

} // namespace

/* ---- TK_NURBS_Curve ------------------------------------------------------------------- */

TK_NURBS_Curve::TK_NURBS_Curve() : TK_Field_Script_Handler('N') {}

TK_NURBS_Curve::~TK_NURBS_Curve()
{
    free_arrays();
}

void TK_NURBS_Curve::free_arrays()
{
    free_array(m_points, m_points_capacity);
    free_array(m_weights, m_weights_capacity);
    free_array(m_knots, m_knots_capacity);
}

// Unlike TK_NURBS_Trim::Reset this drops the data, so the curve must be filled again before it is
// next written.
void TK_NURBS_Curve::Reset()
{
    free_arrays();
    m_count = 0;
    m_degree = 0;
    m_options = 0;
    m_start = 0.0f;
    m_end = 1.0f;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_NURBS_Curve::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_NURBS_Curve>(tk, handler, "TK_NURBS_Curve");
}

// Empties the curve first, so a refused call does not leave the former curve behind. The options
// stay as they are: SetOptions decides separately which arrays Write sends. Degree 3 with 5 points
// gives 15 point floats, 5 weights and 3 + 5 + 1 = 9 knots.
bool TK_NURBS_Curve::SetCurve(int degree, int count, float const *points, float const *weights,
                              float const *knots)
{
    free_arrays();
    m_count = 0;
    m_degree = 0;
    m_start = 0.0f;
    m_end = 1.0f;
    // The degree is stored and written as one byte, hence the limit of 255.
    if (degree < 0 || degree > 255 || !tk_record::count_ok(count))
        return false;
    if (!set_array(m_points, m_points_capacity, 3LL * count, points) ||
        !set_array(m_weights, m_weights_capacity, count, weights) ||
        !set_array(m_knots, m_knots_capacity, degree + count + 1LL, knots)) {
        // The chain above stops at the first failure, when earlier arrays may already be set;
        // freeing them keeps a count of 0 together with no arrays.
        free_arrays();
        return false;
    }
    m_degree = static_cast<unsigned char>(degree);
    m_count = count;
    return true;
}

// After the opcode, Read takes the fields in exactly this order, so a field added or moved here
// needs the same change there.
TK_Status TK_NURBS_Curve::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // Checked only at stage 0, before the first field goes out, so a missing array fails without
    // leaving half a record in the stream. Points are required whatever the options; weights and
    // knots only under their bits.
    if (m_stage == 0 &&
        (!present(m_points, m_count) ||
         ((m_options & NC_HAS_WEIGHTS) && !present(m_weights, m_count)) ||
         ((m_options & NC_HAS_KNOTS) && !present(m_knots, GetKnotCount()))))
        return tk.Error(tk_msg::kNurbsArrayMissing);
    begin_pass();
    put_opcode(tk);
    put(tk, m_options);
    put(tk, m_degree);
    put(tk, m_count);
    put(tk, m_points, 3 * m_count);
    if (m_options & NC_HAS_WEIGHTS)
        put(tk, m_weights, m_count);
    if (m_options & NC_HAS_KNOTS)
        put(tk, m_knots, GetKnotCount());
    if (m_options & NC_HAS_START)
        put(tk, m_start);
    if (m_options & NC_HAS_END)
        put(tk, m_end);
    step([&] { return Tagging(tk) ? Tag(tk, -1) : TK_Normal; });
    return end_pass();
}

TK_Status TK_NURBS_Curve::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    get(tk, m_options);
    get(tk, m_degree);
    // The count is checked before it replaces the old one. The range goes back to 0 to 1.0 here
    // because a stream without the start or end bit brings no value for it.
    step([&] {
        int count = 0;
        TK_Status status = GetData(tk, count);
        if (status != TK_Normal)
            return status;
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadNurbsCurveCount);
        free_arrays();
        m_count = count;
        m_start = 0.0f;
        m_end = 1.0f;
        return TK_Normal;
    });
    // The array sizes below come from m_count, which may hold an old value until the new count has
    // arrived, so an unfinished or failed pass must leave here.
    if (m_pass != TK_Normal)
        return m_pass;
    get_array(tk, m_points, m_points_capacity, m_count, 3);
    if (m_options & NC_HAS_WEIGHTS)
        get_array(tk, m_weights, m_weights_capacity, m_count);
    if (m_options & NC_HAS_KNOTS)
        get_array(tk, m_knots, m_knots_capacity, GetKnotCount());
    if (m_options & NC_HAS_START)
        get(tk, m_start);
    if (m_options & NC_HAS_END)
        get(tk, m_end);
    return end_pass();
}

/* ---- TK_NURBS_Trim -------------------------------------------------------------------- */

TK_NURBS_Trim::TK_NURBS_Trim() : TK_Field_Script_Handler(0) {}

// Siblings are deleted in a loop, children through their own destructors, so the recursion is as
// deep as the collections are nested, not as long as the list.
TK_NURBS_Trim::~TK_NURBS_Trim()
{
    free_arrays();
    DeleteList(m_children);
    TK_NURBS_Trim *rest = m_next;
    m_next = nullptr;
    DeleteList(rest);
}

// Each trim is cut from its successor before it is deleted. With A, B and C linked, A's destructor
// would otherwise delete B and C, and the loop would then go on with B already freed. The caller's
// pointer is not cleared, so a caller that keeps using it must set it to null.
void TK_NURBS_Trim::DeleteList(TK_NURBS_Trim *list)
{
    while (list != nullptr) {
        TK_NURBS_Trim *next = list->m_next;
        list->m_next = nullptr;
        delete list;
        list = next;
    }
}

void TK_NURBS_Trim::free_arrays()
{
    free_array(m_points, m_points_capacity);
    free_array(m_weights, m_weights_capacity);
    free_array(m_knots, m_knots_capacity);
}

// The list writers call this on each trim they have finished, so the same trims can be written
// again. The links must survive it, because the writer still follows m_next afterwards.
void TK_NURBS_Trim::Reset()
{
    // Rewinds the trim for the next write or read; its data stays.
    m_current = nullptr;
    BBaseOpcodeHandler::Reset();
}

// Drops whatever the trim held before, children included, and stores two floats a point, so 4
// points take 8. After a failure the trim is a polyline with count 0.
bool TK_NURBS_Trim::SetPoly(int count, float const *points)
{
    free_arrays();
    DeleteList(m_children);
    m_children = m_tail = nullptr;
    m_type = NS_TRIM_POLY;
    m_count = 0;
    if (!tk_record::count_ok(count) || !set_array(m_points, m_points_capacity, 2LL * count, points))
        return false;
    m_count = count;
    return true;
}

// Points are (u, v) pairs: 5 points take 10 floats here, where the curve record takes 15.
bool TK_NURBS_Trim::SetCurve(int degree, int count, float const *points, float const *weights,
                             float const *knots)
{
    free_arrays();
    DeleteList(m_children);
    m_children = m_tail = nullptr;
    m_type = NS_TRIM_CURVE;
    m_count = 0;
    m_degree = 0;
    m_start = 0.0f;
    m_end = 1.0f;
    if (degree < 0 || degree > 255 || !tk_record::count_ok(count))
        return false;
    if (!set_array(m_points, m_points_capacity, 2LL * count, points) ||
        !set_array(m_weights, m_weights_capacity, count, weights) ||
        !set_array(m_knots, m_knots_capacity, degree + count + 1LL, knots)) {
        free_arrays();
        return false;
    }
    m_degree = static_cast<unsigned char>(degree);
    m_count = count;
    return true;
}

// Data of the former type is freed, since Write goes by m_type and sends only the children of a
// collection.
void TK_NURBS_Trim::SetCollection()
{
    free_arrays();
    DeleteList(m_children);
    m_children = m_tail = nullptr;
    m_type = NS_TRIM_COLLECTION;
    m_count = 0;
}

void TK_NURBS_Trim::AppendChild(TK_NURBS_Trim *child)
{
    // end is the link to fill, either m_children or the last m_next, so an empty list needs no
    // case of its own. A child already in this list must not be passed: the links would close into
    // a ring without a null end.
    TK_NURBS_Trim **end = &m_children;
    while (*end != nullptr)
        end = &(*end)->m_next;
    *end = child;
}

// The degree follows the points here, whereas the curve record sends it before the count; Read
// relies on this order.
TK_Status TK_NURBS_Trim::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // A collection has no arrays of its own, and each child checks its arrays when its own write
    // starts. Weight and knot bits on a polyline are ignored here and in the sending code below.
    if (m_stage == 0 && m_type != NS_TRIM_COLLECTION &&
        (!present(m_points, m_count) ||
         (m_type == NS_TRIM_CURVE && (m_options & NS_TRIM_HAS_WEIGHTS) &&
          !present(m_weights, m_count)) ||
         (m_type == NS_TRIM_CURVE && (m_options & NS_TRIM_HAS_KNOTS) &&
          !present(m_knots, m_degree + m_count + 1LL))))
        return tk.Error(tk_msg::kNurbsArrayMissing);
    begin_pass();
    put(tk, m_type);
    put(tk, m_options);
    if (m_type == NS_TRIM_COLLECTION) {
        step([&] {
            // m_progress records that the walk has begun. When a child stops short, the next call
            // comes back here with m_progress at 1 and goes on with m_current instead of starting
            // over at the first child.
            if (m_progress == 0) {
                m_current = m_children;
                m_progress = 1;
            }
            while (m_current != nullptr) {
                TK_Status status = m_current->Write(tk);
                if (status != TK_Normal)
                    return status;
                m_current->Reset();
                m_current = m_current->m_next;
            }
            m_progress = 0;
            return TK_Normal;
        });
        // Zero is no trim type, so Read takes it as the end of the children. An empty collection
        // is therefore its type, its options and this byte.
        put(tk, static_cast<unsigned char>(0));
        return end_pass();
    }
    put(tk, m_count);
    put(tk, m_points, 2 * m_count);
    if (m_type == NS_TRIM_CURVE) {
        put(tk, m_degree);
        if (m_options & NS_TRIM_HAS_WEIGHTS)
            put(tk, m_weights, m_count);
        if (m_options & NS_TRIM_HAS_KNOTS)
            put(tk, m_knots, m_degree + m_count + 1);
    }
    return end_pass();
}

// The list reader has already consumed the type byte, so m_type must be set before the call, and
// m_depth and m_trims_read too for a nested trim.
TK_Status TK_NURBS_Trim::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    get(tk, m_options);
    if (m_type == NS_TRIM_COLLECTION) {
        step([&] {
            for (;;) {
                // A null m_current means that a type byte comes next. While a child is unfinished
                // m_current holds it, and the next call goes straight to its Read without
                // mistaking its data for a type.
                if (m_current == nullptr) {
                    unsigned char type = 0;
                    TK_Status status = GetData(tk, type);
                    if (status != TK_Normal)
                        return status;
                    if (type == 0)
                        return TK_Normal;
                    if (type > NS_TRIM_LAST_KNOWN_TYPE)
                        return tk.Error(tk_msg::kUnknownTrimType);
                    // Only collections lead deeper, so only they are checked. One at depth 32 may
                    // still hold polylines and curves, but a collection inside it would be at
                    // depth 33 and is refused. This bounds the recursion of Read, Write and the
                    // destructor for trims that came from a stream.
                    if (type == NS_TRIM_COLLECTION && m_depth + 1 > Max_Depth)
                        return tk.Error(tk_msg::kTrimsTooDeep);
                    // The pointer is null for a trim read without a surface; neither the cap nor
                    // the charge then applies.
                    if (m_trims_read != nullptr &&
                        (status = count_trim(tk, *m_trims_read)) != TK_Normal)
                        return status;
                    auto *child = new (std::nothrow) TK_NURBS_Trim;
                    if (child == nullptr)
                        return tk.Error(tk_msg::kRecordMemory);
                    child->m_type = type;
                    child->m_depth = m_depth + 1;
                    // Every level shares the surface's counter, so nested trims use up the same
                    // limit as outer ones.
                    child->m_trims_read = m_trims_read;
                    // The child is linked before it is read, so a read that fails or stops short
                    // leaves it owned by this list. Adding at the tail keeps the children in
                    // stream order.
                    if (m_tail == nullptr)
                        m_children = child;
                    else
                        m_tail->m_next = child;
                    m_tail = child;
                    m_current = child;
                }
                TK_Status status = m_current->Read(tk);
                if (status != TK_Normal)
                    return status;
                m_current = nullptr;
            }
        });
        return end_pass();
    }
    step([&] {
        int count = 0;
        TK_Status status = GetData(tk, count);
        if (status != TK_Normal)
            return status;
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadNurbsTrimCount);
        free_arrays();
        m_count = count;
        return TK_Normal;
    });
    if (m_pass != TK_Normal)
        return m_pass;
    get_array(tk, m_points, m_points_capacity, m_count, 2);
    // The degree must arrive before the knots, whose number depends on it: degree 2 with 4 points
    // means 7 knots.
    if (m_type == NS_TRIM_CURVE) {
        get(tk, m_degree);
        if (m_options & NS_TRIM_HAS_WEIGHTS)
            get_array(tk, m_weights, m_weights_capacity, m_count);
        if (m_options & NS_TRIM_HAS_KNOTS)
            get_array(tk, m_knots, m_knots_capacity, m_degree + m_count + 1);
    }
    return end_pass();
}

/* ---- TK_NURBS_Surface ----------------------------------------------------------------- */

TK_NURBS_Surface::TK_NURBS_Surface() : TK_Field_Script_Handler('A') {}

TK_NURBS_Surface::~TK_NURBS_Surface()
{
    free_arrays();
    TK_NURBS_Trim::DeleteList(m_trims);
}

void TK_NURBS_Surface::free_arrays()
{
    free_array(m_points, m_points_capacity);
    free_array(m_weights, m_weights_capacity);
    free_array(m_u_knots, m_u_knots_capacity);
    free_array(m_v_knots, m_v_knots_capacity);
}

void TK_NURBS_Surface::Reset()
{
    free_arrays();
    TK_NURBS_Trim::DeleteList(m_trims);
    m_trims = nullptr;
    // It may point into the list just deleted, so it is cleared along with it.
    m_current = nullptr;
    m_u_count = m_v_count = 0;
    m_u_degree = m_v_degree = 0;
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_NURBS_Surface::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_NURBS_Surface>(tk, handler, "TK_NURBS_Surface");
}

// Degrees 3 and 2 with 4 x 6 points give 24 points (72 floats), 24 weights, 3 + 4 + 1 = 8 u knots
// and 2 + 6 + 1 = 9 v knots. As in the curve, old data goes first and the options stay.
bool TK_NURBS_Surface::SetSurface(int u_degree, int v_degree, int u_count, int v_count,
                                  float const *points, float const *weights,
                                  float const *u_knots, float const *v_knots)
{
    free_arrays();
    TK_NURBS_Trim::DeleteList(m_trims);
    m_trims = nullptr;
    m_u_count = m_v_count = 0;
    m_u_degree = m_v_degree = 0;
    if (u_degree < 0 || u_degree > 255 || v_degree < 0 || v_degree > 255 ||
        !tk_record::count_ok(u_count) || !tk_record::count_ok(v_count) ||
        static_cast<long long>(u_count) * v_count > tk_record::kMaxRecordCount)
        return false;
    long long n = static_cast<long long>(u_count) * v_count;
    if (!set_array(m_points, m_points_capacity, 3 * n, points) ||
        !set_array(m_weights, m_weights_capacity, n, weights) ||
        !set_array(m_u_knots, m_u_knots_capacity, u_degree + u_count + 1LL, u_knots) ||
        !set_array(m_v_knots, m_v_knots_capacity, v_degree + v_count + 1LL, v_knots)) {
        free_arrays();
        return false;
    }
    m_u_degree = static_cast<unsigned char>(u_degree);
    m_v_degree = static_cast<unsigned char>(v_degree);
    m_u_count = u_count;
    m_v_count = v_count;
    return true;
}

// Does not set NS_HAS_TRIMS; without that option bit Write leaves the trims out.
void TK_NURBS_Surface::AppendTrim(TK_NURBS_Trim *trim)
{
    TK_NURBS_Trim **end = &m_trims;
    while (*end != nullptr)
        end = &(*end)->m_next;
    *end = trim;
}

TK_Status TK_NURBS_Surface::Write(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    // An older target gets no record at all, yet the answer is TK_Normal so that the caller
    // carries on: 649 writes nothing, 650 writes the surface.
    if (m_stage == 0 && tk.GetTargetVersion() < kSurfaceVersion)
        return TK_Normal;
    if (m_stage == 0 &&
        (!present(m_points, point_count()) ||
         ((m_options & NS_HAS_WEIGHTS) && !present(m_weights, point_count())) ||
         ((m_options & NS_HAS_KNOTS) &&
          (!present(m_u_knots, m_u_degree + m_u_count + 1LL) ||
           !present(m_v_knots, m_v_degree + m_v_count + 1LL)))))
        return tk.Error(tk_msg::kNurbsArrayMissing);
    begin_pass();
    put_opcode(tk);
    put(tk, m_options);
    put(tk, m_u_degree);
    put(tk, m_v_degree);
    put(tk, m_u_count);
    put(tk, m_v_count);
    put(tk, m_points, 3 * point_count());
    if (m_options & NS_HAS_WEIGHTS)
        put(tk, m_weights, point_count());
    if (m_options & NS_HAS_KNOTS) {
        put(tk, m_u_knots, m_u_degree + m_u_count + 1);
        put(tk, m_v_knots, m_v_degree + m_v_count + 1);
    }
    if (m_options & NS_HAS_TRIMS) {
        step([&] {
            // Resumes in the same way as the children of a collection in TK_NURBS_Trim::Write.
            if (m_progress == 0) {
                m_current = m_trims;
                m_progress = 1;
            }
            while (m_current != nullptr) {
                TK_Status status = m_current->Write(tk);
                if (status != TK_Normal)
                    return status;
                m_current->Reset();
                m_current = m_current->m_next;
            }
            m_progress = 0;
            return TK_Normal;
        });
        // Sent even when there are no trims, because Read, once it sees NS_HAS_TRIMS, reads type
        // bytes until it meets a zero.
        put(tk, static_cast<unsigned char>(0));
    }
    step([&] { return Tagging(tk) ? Tag(tk, -1) : TK_Normal; });
    return end_pass();
}

TK_Status TK_NURBS_Surface::Read(BStreamFileToolkit &tk)
{
    if (m_stage < 0)
        return tk.Error();
    begin_pass();
    get(tk, m_options);
    get(tk, m_u_degree);
    get(tk, m_v_degree);
    step([&] {
        int counts[2] = {0, 0};
        TK_Status status = GetData(tk, counts, 2);
        if (status != TK_Normal)
            return status;
        // The product is formed as long long because two acceptable int counts can multiply past
        // an int: 65536 x 65536 is 4294967296.
        if (!tk_record::count_ok(counts[0]) || !tk_record::count_ok(counts[1]) ||
            static_cast<long long>(counts[0]) * counts[1] > tk_record::kMaxRecordCount)
            return tk.Error(tk_msg::kBadNurbsSurfaceCount);
        free_arrays();
        TK_NURBS_Trim::DeleteList(m_trims);
        m_trims = nullptr;
        m_current = nullptr;
        // Starting from 0 gives each surface read the full Max_Trims, whatever an earlier read
        // into this object used.
        m_trims_read = 0;
        m_u_count = counts[0];
        m_v_count = counts[1];
        return TK_Normal;
    });
    // point_count and the knot numbers below need both counts, so nothing is sized until they are
    // in.
    if (m_pass != TK_Normal)
        return m_pass;
    get_array(tk, m_points, m_points_capacity, point_count(), 3);
    if (m_options & NS_HAS_WEIGHTS)
        get_array(tk, m_weights, m_weights_capacity, point_count());
    if (m_options & NS_HAS_KNOTS) {
        get_array(tk, m_u_knots, m_u_knots_capacity, m_u_degree + m_u_count + 1);
        get_array(tk, m_v_knots, m_v_knots_capacity, m_v_degree + m_v_count + 1);
    }
    if (m_options & NS_HAS_TRIMS) {
        step([&] {
            for (;;) {
                if (m_current == nullptr) {
                    unsigned char type = 0;
                    TK_Status status = GetData(tk, type);
                    if (status != TK_Normal)
                        return status;
                    if (type == 0)
                        return TK_Normal;
                    if (type > NS_TRIM_LAST_KNOWN_TYPE)
                        return tk.Error(tk_msg::kUnknownTrimType);
                    if ((status = count_trim(tk, m_trims_read)) != TK_Normal)
                        return status;
                    auto *trim = new (std::nothrow) TK_NURBS_Trim;
                    if (trim == nullptr)
                        return tk.Error(tk_msg::kRecordMemory);
                    trim->m_type = type;
                    // Hands the trim the address of this surface's counter, which it passes on to
                    // its children; the outer trim itself was counted just above.
                    trim->m_trims_read = &m_trims_read;
                    // New trims go to the head, so trims A, B, C in the stream end up listed as C,
                    // B, A, while the children of a collection keep stream order. Linking before
                    // the read also keeps an unfinished trim owned by the surface.
                    trim->m_next = m_trims;
                    m_trims = trim;
                    m_current = trim;
                }
                TK_Status status = m_current->Read(tk);
                if (status != TK_Normal)
                    return status;
                // Null again, so the next turn reads a type byte.
                m_current = nullptr;
            }
        });
    }
    return end_pass();
}
