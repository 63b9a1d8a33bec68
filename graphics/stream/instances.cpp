/*
 * instances.cpp - the toolkit's table of recorded instances, the frame
 * computation used to compare a candidate with a recorded object, and the
 * Repeat_Object record.
 *
 * Recording and lookup cost one hash of three counts and a short bucket
 * walk; the frame (inverse of the matrix spanned by four spread points) is
 * computed once per recorded object and a degenerate object is disabled
 * after its first attempt.
 */
#include "graphics/stream/instances.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_messages.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// XOR ignores the order of the counts, so (8, 12, 0) and (12, 8, 0) both land in bucket 4, and the
// mask folds larger or negative values into 0 to 255. Sharing a bucket therefore proves nothing,
// and find_instance still compares the three counts one by one.
int instance_bucket(int a, int b, int c)
{
    return (a ^ b ^ c) & 0xFF;
}

// Determinant of the 3x3 minor of m (4x4 row-major) without row r and
// column c.
double minor3(double const m[16], int r, int c)
{
    // The nine entries that survive the skipped row and column are packed row by row, so s[0] to
    // s[2] is the first remaining row and the return statement expands the determinant along it.
    double s[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == r)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (j == c)
                continue;
            s[k++] = m[4 * i + j];
        }
    }
    return s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
           s[2] * (s[3] * s[7] - s[4] * s[6]);
}

} // namespace

/* ---- recorded instances --------------------------------------------------- */

void BStreamFileToolkit::record_instance(ID_Key key, int variant,
                                         BBaseOpcodeHandler const *handler, int a, int b, int c)
{
    Recorded_Instance *record = new (std::nothrow) Recorded_Instance;
    if (record == nullptr)
        return; // the object is simply not offered for instancing
    record->m_key = key;
    record->m_variant = variant;
    record->m_values[0] = a;
    record->m_values[1] = b;
    record->m_values[2] = c;
    record->m_opcode = handler->Opcode();
    // The frame is left for compute_instance_frame to fill in later, so recording an object costs
    // no point arithmetic.
    record->m_basis_valid = false;
    int bucket = instance_bucket(a, b, c);
    // New records go to the head of the chain, so find_instance meets the most recently recorded
    // candidate first.
    record->m_next = m_instance_hash[bucket];
    m_instance_hash[bucket] = record;
}

// The opcode and counts act as a cheap filter before Match_Instance is asked to compare the
// objects. The walk stops at the first record the handler accepts. A record whose opcode was
// zeroed by compute_instance_frame stays linked here and fails the opcode test for a handler with
// a nonzero opcode.
bool BStreamFileToolkit::find_instance(BBaseOpcodeHandler *handler, int a, int b, int c)
{
    for (Recorded_Instance *r = m_instance_hash[instance_bucket(a, b, c)]; r != nullptr;
         r = r->m_next) {
        if (r->m_opcode != handler->Opcode() || r->m_values[0] != a || r->m_values[1] != b ||
            r->m_values[2] != c)
            continue;
        if (handler->Match_Instance(*this, r))
            return true;
    }
    return false;
}

void BStreamFileToolkit::free_instances()
{
    // The loop variable is a reference to the bucket itself, so each chain ends with its head null
    // and the table can be filled again afterwards.
    for (auto &head : m_instance_hash) {
        while (head != nullptr) {
            Recorded_Instance *next = head->m_next;
            delete head;
            head = next;
        }
    }
}

/* ---- frames ------------------------------------------------------------------ */

float BStreamFileToolkit::tetra_volume6(int const indices[4], float const *points)
{
    // The scalar triple product of the three edges leaving p0 is six times the signed volume of
    // the tetrahedron. The sign depends on the order of the points, which is why
    // choose_spread_points takes the absolute value. A repeated index or four coplanar points give
    // zero, up to rounding.
    float const *p0 = points + 3 * indices[0];
    float const *p1 = points + 3 * indices[1];
    float const *p2 = points + 3 * indices[2];
    float const *p3 = points + 3 * indices[3];
    float a[3], b[3], c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p1[i] - p0[i];
        b[i] = p2[i] - p0[i];
        c[i] = p3[i] - p0[i];
    }
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

float BStreamFileToolkit::choose_spread_points(int indices[4], int count, float const *points)
{
    // With fewer than four points no tetrahedron exists, and indices is left untouched.
    if (count < 4)
        return 0.0f;
    // The starting guess spaces the points evenly through the array: count 10 gives 0, 2, 5 and 7.
    // The product is formed in 64 bits because 3 * count can exceed an int.
    for (int i = 0; i < 4; ++i)
        indices[i] = static_cast<int>(static_cast<int64_t>(i) * count / 4);
    float best = std::fabs(tetra_volume6(indices, points));
    // A fixed pseudo-random walk over the points tries a few replacements,
    // keeping each one that does not shrink the tetrahedron.
    int64_t candidate = 53 % count;
    int slot = 0;
    // Eight tries visit each of the four slots twice; smaller sets get one try per point. For
    // count 10 the candidates begin 3, 2, 9. A candidate already in use in another slot gives zero
    // volume, so it is rejected unless the best so far is also zero.
    int tries = count < 8 ? count : 8;
    for (int t = 0; t < tries; ++t) {
        int old = indices[slot];
        indices[slot] = static_cast<int>(candidate);
        float volume = std::fabs(tetra_volume6(indices, points));
        if (volume < best)
            indices[slot] = old;
        else
            best = volume;
        candidate = (13 * candidate + 1023) % count;
        slot = (slot + 1) % 4;
    }
    return best;
}

bool BStreamFileToolkit::invert_frame_matrix(float const in[16], float out[16])
{
    // The work is done in double on a private copy, which keeps rounding down in the cofactors and
    // also allows in and out to be the same array.
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = in[i];
    double cofactor[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            cofactor[4 * r + c] = (((r + c) & 1) ? -1.0 : 1.0) * minor3(m, r, c);
    double det = 0.0;
    for (int c = 0; c < 4; ++c)
        det += m[c] * cofactor[c];
    // Only an exactly zero determinant is refused here, and out is then left unwritten. Nearly
    // flat frames have to be filtered by the caller, as compute_instance_frame does with its
    // volume tolerance.
    if (det == 0.0)
        return false;
    // The inverse is the transposed cofactor matrix over the determinant.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = static_cast<float>(cofactor[4 * c + r] / det);
    return true;
}

bool BStreamFileToolkit::compute_instance_frame(Recorded_Instance *record, float const *points,
                                                int count)
{
    // Once the frame is valid the points and count passed in are ignored, so the basis indices and
    // check point stay those of the first successful call.
    if (record->m_basis_valid)
        return true;
    if (count > 0 && points != nullptr) {
        float low = points[0], high = points[0];
        for (int64_t i = 1; i < 3 * static_cast<int64_t>(count); ++i) {
            if (points[i] < low)
                low = points[i];
            if (points[i] > high)
                high = points[i];
        }
        // The range is taken over the x, y and z values together, and one hundredth of it becomes
        // a length tolerance. Coordinates from 0 to 100 give a tolerance of 1, so the sixfold
        // volume must reach 1 * 1 * 1 for the frame to be used.
        float tolerance = (high - low) * 0.01f;
        float volume = choose_spread_points(record->m_basis_indices, count, points);
        // When the points coincide both sides are zero and this test lets them through; the zero
        // determinant in invert_frame_matrix then rejects them.
        if (!(volume < tolerance * tolerance * tolerance)) {
            // Rows 0 to 2 hold the edges from p0 and row 3 holds p0 itself, for points treated as
            // row vectors. Multiplying a point by the inverse gives its coordinates in this frame:
            // p0 becomes (0, 0, 0) and the other three points become the unit axes.
            float frame[16];
            float const *p0 = points + 3 * record->m_basis_indices[0];
            for (int row = 0; row < 3; ++row) {
                float const *p = points + 3 * record->m_basis_indices[row + 1];
                for (int k = 0; k < 3; ++k)
                    frame[4 * row + k] = p[k] - p0[k];
                frame[4 * row + 3] = 0.0f;
            }
            for (int k = 0; k < 3; ++k)
                frame[12 + k] = p0[k];
            frame[15] = 1.0f;
            if (invert_frame_matrix(frame, record->m_local_basis)) {
                // The check point is the last point that is not one of the four frame points,
                // since those map to fixed coordinates whatever the shape. With count 10 and frame
                // 0, 2, 5, 7 it is point 9. With exactly four points there is no such point, and
                // the search stops at index 0.
                int check = count - 1;
                auto in_frame = [record](int i) {
                    for (int k = 0; k < 4; ++k)
                        if (record->m_basis_indices[k] == i)
                            return true;
                    return false;
                };
                while (check > 0 && in_frame(check))
                    --check;
                record->m_arbitrary_index = check;
                for (int k = 0; k < 3; ++k)
                    record->m_arbitrary_point[k] = points[3 * check + k];
                record->m_basis_valid = true;
                return true;
            }
        }
    }
    record->m_opcode = 0; // degenerate: never offered again
    return false;
}

/* ---- Repeat_Object record ------------------------------------------------------- */

TK_Instance::TK_Instance(int from_index, int from_variant, int to_index, int to_variant,
                         int options, float const *matrix)
    : BBaseOpcodeHandler('&'), m_from_index(from_index), m_from_variant(from_variant),
      m_to_index(to_index), m_to_variant(to_variant), m_options(options)
{
    // A given matrix must supply 16 floats. Without one the matrix is all zeros, not an identity.
    if (matrix != nullptr)
        std::memcpy(m_matrix, matrix, sizeof m_matrix);
    else
        std::memset(m_matrix, 0, sizeof m_matrix);
}

void TK_Instance::log_indices(BStreamFileToolkit &tk) const
{
    if (!tk.GetLogging() || tk.GetLoggingOptions(TK_Logging_Tagging) == 0)
        return;
    // Four ints of at most 11 characters plus 7 of punctuation and the terminator need 52 bytes,
    // so 64 holds the longest text.
    char text[64];
    std::snprintf(text, sizeof text, "[%d:%d - %d:%d]", m_from_index, m_from_variant,
                  m_to_index, m_to_variant);
    tk.LogEntry(text);
}

// The record is written in resumable stages: 0 for the opcode, 1 to 4 for the indices and
// variants, 5 for the options, 6 to 9 for the matrix rows and 10 for the key bookkeeping. A call
// that returns early leaves m_stage where it stopped, and the next call re-enters at that case.
TK_Status TK_Instance::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1:
    case 2:
    case 3:
    case 4: {
        int const *fields[] = {&m_from_index, &m_from_variant, &m_to_index, &m_to_variant};
        if ((status = PutStagedData(tk, fields, 4, 1)) != TK_Normal)
            return status;
    }
        [[fallthrough]];
    case 5: {
        unsigned char options = static_cast<unsigned char>(m_options);
        if ((status = PutData(tk, options)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 6:
    case 7:
    case 8:
    case 9:
        while (m_stage <= 9) {
            // Stage 6 starts at element 0, stage 7 at element 4, and so on; sending three floats
            // per row drops the fourth column.
            if ((status = PutData(tk, &m_matrix[4 * (m_stage - 6)], 3)) != TK_Normal)
                return status;
            ++m_stage;
        }
        // Cleared on the way into stage 10 and not inside it, so a resumed call continues with the
        // key it stopped at.
        m_progress = 0;
        [[fallthrough]];
    case 10: {
        // Each last key gets a file index (a Tag record) if it has none yet,
        // and the offset of the variant written; a pending Tag write
        // resumes with the same key.
        int count = tk.GetLastKeyCount();
        ID_Key const *keys = tk.GetLastKeys();
        for (; m_progress < count; ++m_progress) {
            ID_Key key = keys[m_progress];
            int index = 0;
            if (tk.m_translator.key_to_index(key, index) != TK_Normal) {
                BBaseOpcodeHandler *tagger = tk.opcode_handler('q');
                if ((status = tagger->Write(tk)) != TK_Normal)
                    return status;
                tagger->Reset();
                // The index is taken only after the Tag record has been written completely, so a
                // suspended write does not use up a second one.
                if (tk.m_translator.add_pair(tk.NextTagIndex(), key) != TK_Normal)
                    return tk.Error(tk_msg::kTooManyTags);
            }
            if (m_to_variant != -1)
                tk.m_translator.add_variant(
                    key, m_to_variant,
                    static_cast<int>(tk.GetFileOffset() + static_cast<uint32_t>(tk.GetPosition())),
                    -1);
        }
        log_indices(tk);
        m_stage = -1;
        break;
    }
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

// The stages run one lower than in Write because the opcode has been consumed before this is
// called: 0 to 3 are the indices, 4 the options and 5 to 8 the matrix rows.
TK_Status TK_Instance::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
    case 1:
    case 2:
    case 3: {
        int *fields[] = {&m_from_index, &m_from_variant, &m_to_index, &m_to_variant};
        if ((status = GetStagedData(tk, fields, 4, 0)) != TK_Normal)
            return status;
    }
        [[fallthrough]];
    case 4: {
        unsigned char options = 0;
        if ((status = GetData(tk, options)) != TK_Normal)
            return status;
        m_options = options;
        ++m_stage;
    }
        [[fallthrough]];
    case 5:
    case 6:
    case 7:
    case 8:
        while (m_stage <= 8) {
            if ((status = GetData(tk, &m_matrix[4 * (m_stage - 5)], 3)) != TK_Normal)
                return status;
            ++m_stage;
        }
        // The writer's fourth column is never trusted: an instance is affine.
        m_matrix[3] = m_matrix[7] = m_matrix[11] = 0.0f;
        m_matrix[15] = 1.0f;
        log_indices(tk);
        m_stage = -1;
        break;
    default:
        return error_naming_opcode(tk, tk_msg::kBadStage);
    }
    return status;
}

void TK_Instance::Reset()
{
    m_from_index = m_from_variant = m_to_index = m_to_variant = m_options = 0;
    std::memset(m_matrix, 0, sizeof m_matrix);
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Instance::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Instance>(tk, handler, "TK_Instance");
}
