/*
 * view_records.cpp - camera, view, window, text font and clip records.
 *
 * View names and font names travel with a one-byte length; longer ones are
 * refused before the record's first byte. Clip-region counts read from a
 * stream are refused when negative or above the format's limit, and the
 * points grow as they arrive.
 */
#include "graphics/stream/view_records.h"

#include <cstdlib>
#include <cstring>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// Moves camera, window, font and clip settings between handler objects and a binary stream, one
// record per handler. Callers fill a handler and call Write, or call Read and then use the
// getters. Both switch on the inherited m_stage: where a field does not complete, its status is
// returned with the stage unchanged, so the next call takes up at that field. A stage of -1 marks
// a finished record, and a further call is then an error. Presence bits sent early decide which
// later fields exist, so Write and Read must test the same bits in the same order.
constexpr int kViewVersion = 610;
constexpr int kNearLimitVersion = 1001;
// From this version on, the renderer byte holds two four-bit choices and is followed by a cutoff
// and its units. Before it, the byte is a single choice with nothing after it.
constexpr int kRendererChoicesVersion = 1325;

/* The text font mask cut to what the target version knows, with the
 * continuation bits set whenever higher bits remain. */
unsigned int font_mask_for(unsigned int mask, int version)
{
    // Each limit drops the options a target does not know: for 1324, 0x1FFFFF keeps the renderer
    // bit 0x100000 but drops greeking mode 0x200000 and preference 0x400000. Write tests the cut
    // mask, so the numbers of a dropped option are left out along with its bit.
    if (version <= 1209)
        mask &= 0x7FFF;
    else if (version <= 1219)
        mask &= 0x3FFFF;
    else if (version <= 1324)
        mask &= 0x1FFFFF;
    // Continuation bits supplied by the caller are discarded, because whether more bytes follow
    // depends on what survived the cut.
    mask &= ~static_cast<unsigned int>(TKO_Font_Extended | TKO_Font_Extended2);
    // Bits above the lower 16 end up setting both continuation bits, as the next test counts them
    // too: 0x010001 becomes 0x018001 here and 0x018081 below. Read needs both, since
    // TKO_Font_Extended2 itself travels in the second byte. A mask of 0x0101 needs only that
    // second byte and becomes 0x0181.
    if ((mask & ~0xFFFFu) != 0)
        mask |= TKO_Font_Extended2;
    if ((mask & ~0xFFu) != 0)
        mask |= TKO_Font_Extended;
    return mask;
}

/* A choice as a four-bit half of a byte: -1 is 0xF. */
unsigned char nibble(int choice) { return static_cast<unsigned char>(choice < 0 ? 0xF : choice & 0xF); }
// Undoes nibble(): 0xF gives -1 and 0 to 14 stay as they are. A choice of 15 would therefore come
// back as -1.
int choice_of(int nibble_value) { return nibble_value == 0xF ? -1 : nibble_value; }

} // namespace

/* ---- TK_Camera ------------------------------------------------------------------------ */

TK_Camera::~TK_Camera()
{
    std::free(m_name);
}

void TK_Camera::Reset()
{
    // Because the fields stay, a reused handler can still hold an oblique angle or near limit from
    // an earlier record. The bits of m_projection tell whether those values belong to the current
    // one.
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Camera::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode is passed along because one class serves two records; a clone built with the
    // default '>' would neither read nor write the name of a '}' view.
    return clone_as<TK_Camera>(tk, handler, "TK_Camera", m_opcode);
}

// Call this after SetProjection, which replaces the whole byte and would wipe the bits set here.
// SetProjection(1) followed by SetOblique(0, 5) leaves 0x0D.
void TK_Camera::SetOblique(float first, float second)
{
    // The old bits go first, so that setting both angles to 0 takes them out of the record again.
    m_projection &= static_cast<unsigned char>(~TKO_Camera_Oblique_Mask);
    m_oblique[0] = first;
    m_oblique[1] = second;
    if (first != 0)
        m_projection |= TKO_Camera_Oblique_Y;
    // A second angle other than 0 sets both bits, so the first angle is then sent as well, even
    // when it is 0.
    if (second != 0)
        m_projection |= TKO_Camera_Oblique_Mask;
}

// A limit of 0 clears the bit, and the record then carries no near limit. As with the oblique
// angles, a later SetProjection overwrites the bit.
void TK_Camera::SetNearLimit(float limit)
{
    m_projection &= static_cast<unsigned char>(~TKO_Camera_Near_Limit);
    m_near_limit = limit;
    if (limit != 0)
        m_projection |= TKO_Camera_Near_Limit;
}

// Allocates length + 1 zeroed bytes, so text read into the buffer is already terminated. A
// negative length just clears the name, while 0 still gets a one-byte buffer; a null m_name after
// a length of 0 or more therefore means that memory ran out. The stored length stays 0 in that
// case.
void TK_Camera::set_name(int length)
{
    std::free(m_name);
    m_name = nullptr;
    m_name_length = 0;
    if (length < 0)
        return;
    m_name = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (m_name != nullptr)
        m_name_length = length;
}

void TK_Camera::set_name(char const *name)
{
    // The old name is freed before the copy is made, so the argument must not point into the
    // buffer that GetView answers.
    std::free(m_name);
    m_name = tk_record::copy_text(name, m_name_length);
}

TK_Status TK_Camera::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    int version = tk.GetTargetVersion();
    bool view = m_opcode == '}';
    int projection = m_projection;
    // Only the local copy loses the bit, so the byte sent and the later test for the float agree,
    // and the handler keeps its limit for other targets. With a projection of 0x11 and target
    // 1000, 0x01 goes out and no near limit follows.
    if (version < kNearLimitVersion)
        projection &= ~TKO_Camera_Near_Limit;
    // A target before 610 gets no view record at all: nothing is written, m_stage stays 0 and the
    // caller sees success. Plain cameras are still written.
    if (m_stage == 0 && view && version < kViewVersion)
        return TK_Normal;
    switch (m_stage) {
    case 0:
        if (view && m_name_length > Max_View_Name)
            return tk.Error(tk_msg::kViewNameTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(1, PutData(tk, static_cast<unsigned char>(projection)));
        TK_STAGE(2, PutData(tk, m_settings, 11));
        TK_STAGE_IF(3, (projection & TKO_Camera_Oblique_Y) != 0, PutData(tk, m_oblique[0]));
        TK_STAGE_IF(4, (projection & TKO_Camera_Oblique_X) != 0, PutData(tk, m_oblique[1]));
        TK_STAGE_IF(5, (projection & TKO_Camera_Near_Limit) != 0, PutData(tk, m_near_limit));
        // A view sends its length byte even when it has no name; the byte is then 0 and no
        // characters follow.
        TK_STAGE_IF(6, view, PutData(tk, static_cast<unsigned char>(m_name_length)));
    case 7:
        if (view && m_name_length > 0 && (status = PutData(tk, m_name, m_name_length)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

// Follows Write without the opcode, so each stage number is one lower. The projection byte must
// come first because its bits decide which floats follow. No version test is needed, as Write
// clears the near limit bit whenever it leaves the value out.
TK_Status TK_Camera::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    bool view = m_opcode == '}';
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_projection));
        TK_STAGE(1, GetData(tk, m_settings, 11));
        TK_STAGE_IF(2, (m_projection & TKO_Camera_Oblique_Y) != 0, GetData(tk, m_oblique[0]));
        TK_STAGE_IF(3, (m_projection & TKO_Camera_Oblique_X) != 0, GetData(tk, m_oblique[1]));
        TK_STAGE_IF(4, (m_projection & TKO_Camera_Near_Limit) != 0, GetData(tk, m_near_limit));
    case 5:
        if (view) {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            // Reading the length and making the buffer share one stage, and the stage advances
            // only when the buffer exists. The next stage can therefore rely on room for
            // m_name_length characters, from 0 to 255.
            set_name(static_cast<int>(length));
            if (m_name == nullptr)
                return tk.Error(tk_msg::kRecordMemory);
        }
        ++m_stage;
        [[fallthrough]];
    case 6:
        if (view && m_name_length > 0 && (status = GetData(tk, m_name, m_name_length)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- TK_Window ------------------------------------------------------------------------ */

TK_Status TK_Window::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Window>(tk, handler, "TK_Window");
}

TK_Status TK_Window::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE_LAST(1, PutData(tk, m_window, 4));
    default:
        return tk.Error();
    }
}

TK_Status TK_Window::Read(BStreamFileToolkit &tk)
{
    // The four floats are the whole body, so a plain test replaces the switch. It also turns away
    // a handler whose stage is still -1 from a finished record.
    if (m_stage != 0)
        return tk.Error();
    TK_Status status = GetData(tk, m_window, 4);
    if (status != TK_Normal)
        return status;
    m_stage = -1;
    return TK_Normal;
}

/* ---- TK_Text_Font --------------------------------------------------------------------- */

TK_Text_Font::~TK_Text_Font()
{
    std::free(m_names);
}

// Mask, value and the other numbers stay as they were. The renderer cutoff matters here: streams
// before 1325 do not carry one, so after reading such a record the -1.0 set here still says "not
// given". The constructor also calls this, which works because m_names already starts as null.
void TK_Text_Font::Reset()
{
    std::free(m_names);
    m_names = nullptr;
    m_names_length = 0;
    m_renderer_cutoff = -1.0f;
    m_preference_cutoff = -1.0f;
    m_renderer[0] = m_renderer[1] = -1;
    m_preference[0] = m_preference[1] = -1;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Text_Font::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Text_Font>(tk, handler, "TK_Text_Font");
}

void TK_Text_Font::SetNames(char const *names)
{
    // The old names are freed before the copy, so the argument must not be the pointer GetNames
    // answers.
    std::free(m_names);
    m_names = tk_record::copy_text(names, m_names_length);
}

// Same contract as TK_Camera::set_name(int): a negative length clears, 0 still allocates the
// terminator, and null after any other outcome means no memory. Read depends on this to detect a
// failed allocation.
void TK_Text_Font::SetNames(int length)
{
    std::free(m_names);
    m_names = nullptr;
    m_names_length = 0;
    if (length < 0)
        return;
    m_names = static_cast<char *>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (m_names != nullptr)
        m_names_length = length;
}

TK_Status TK_Text_Font::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    int version = tk.GetTargetVersion();
    // The mask is worked out anew on each call, so the target version, mask and value must not
    // change while a record is partly written; otherwise the fields still to come would not match
    // the bytes already sent.
    unsigned int mask = font_mask_for(m_mask, version);
    // Most numbers are sent only when their option is both in the mask and switched on in the
    // value. Renderer and preference go by the mask alone, and Read makes the same distinction.
    unsigned int active = mask & m_value;
    switch (m_stage) {
    case 0:
        if ((active & TKO_Font_Names) != 0 && m_names_length > Max_Names)
            return tk.Error(tk_msg::kTextFontNamesTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        TK_STAGE(1, PutData(tk, static_cast<unsigned char>(mask & 0xFF)));
        // The value goes out uncut. Read combines it with the mask, so value bits of options
        // dropped for the target have no effect on which fields it expects.
        TK_STAGE(2, PutData(tk, static_cast<unsigned char>(m_value & 0xFF)));
        TK_STAGE_IF(3, (mask & TKO_Font_Extended) != 0,
                    PutData(tk, static_cast<unsigned char>((mask >> 8) & 0xFF)));
        TK_STAGE_IF(4, (mask & TKO_Font_Extended) != 0,
                    PutData(tk, static_cast<unsigned char>((m_value >> 8) & 0xFF)));
        // Mask and value alternate in growing pieces: a byte each, a second byte each, then the
        // upper 16 bits of each. A mask of 0x018081 is sent as 0x81, 0x80 and 0x0001, with the
        // matching part of the value after each piece.
        TK_STAGE_IF(5, (mask & TKO_Font_Extended2) != 0,
                    PutData(tk, static_cast<unsigned short>(mask >> 16)));
        TK_STAGE_IF(6, (mask & TKO_Font_Extended2) != 0,
                    PutData(tk, static_cast<unsigned short>(m_value >> 16)));
        TK_STAGE_IF(7, (active & TKO_Font_Names) != 0,
                    PutData(tk, static_cast<unsigned char>(m_names_length)));
        TK_STAGE_IF(8, (active & TKO_Font_Names) != 0, PutData(tk, m_names, m_names_length));
        TK_STAGE_IF(9, (active & TKO_Font_Size) != 0, PutData(tk, m_size));
        TK_STAGE_IF(10, (active & TKO_Font_Size) != 0, PutData(tk, m_size_units));
        TK_STAGE_IF(11, (active & TKO_Font_Size_Tolerance) != 0, PutData(tk, m_tolerance));
        TK_STAGE_IF(12, (active & TKO_Font_Size_Tolerance) != 0, PutData(tk, m_tolerance_units));
        TK_STAGE_IF(13, (active & TKO_Font_Transforms) != 0, PutData(tk, m_transforms));
        TK_STAGE_IF(14, (active & TKO_Font_Rotation) != 0, PutData(tk, m_rotation));
        TK_STAGE_IF(15, (active & TKO_Font_Slant) != 0, PutData(tk, m_slant));
        TK_STAGE_IF(16, (active & TKO_Font_Width_Scale) != 0, PutData(tk, m_width_scale));
        TK_STAGE_IF(17, (active & TKO_Font_Extra_Space) != 0, PutData(tk, m_extra_space));
        TK_STAGE_IF(18, (active & TKO_Font_Extra_Space) != 0, PutData(tk, m_extra_space_units));
        TK_STAGE_IF(19, (active & TKO_Font_Line_Spacing) != 0, PutData(tk, m_line_spacing));
        TK_STAGE_IF(20, (active & TKO_Font_Greeking_Limit) != 0, PutData(tk, m_greeking_limit));
        TK_STAGE_IF(21, (active & TKO_Font_Greeking_Limit) != 0,
                    PutData(tk, m_greeking_limit_units));
        TK_STAGE_IF(22, (active & TKO_Font_Greeking_Mode) != 0, PutData(tk, m_greeking_mode));
    case 23:
        if ((mask & TKO_Font_Renderer) != 0) {
            // The smaller choice takes the low half and the larger one the high half, so choices 1
            // and -1 give 0xF1. Older targets get only the smaller choice as a whole byte, with -1
            // sent as 0xFF; the larger one is not sent.
            unsigned char byte = version >= kRendererChoicesVersion
                                     ? static_cast<unsigned char>(nibble(m_renderer[0]) |
                                                                  nibble(m_renderer[1]) << 4)
                                     : static_cast<unsigned char>(m_renderer[0]);
            if ((status = PutData(tk, byte)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(24, (mask & TKO_Font_Renderer) != 0 && version >= kRendererChoicesVersion,
                    PutData(tk, m_renderer_cutoff));
        TK_STAGE_IF(25, (mask & TKO_Font_Renderer) != 0 && version >= kRendererChoicesVersion,
                    PutData(tk, m_renderer_cutoff_units));
    case 26:
        // No version test is needed here, because font_mask_for has already removed the preference
        // bit for targets up to 1324.
        if ((mask & TKO_Font_Preference) != 0) {
            unsigned char byte = static_cast<unsigned char>(nibble(m_preference[0]) |
                                                            nibble(m_preference[1]) << 4);
            if ((status = PutData(tk, byte)) != TK_Normal)
                return status;
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(27, (mask & TKO_Font_Preference) != 0, PutData(tk, m_preference_cutoff));
    case 28:
        if ((mask & TKO_Font_Preference) != 0 &&
            (status = PutData(tk, m_preference_cutoff_units)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Text_Font::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    int version = tk.GetVersion();
    // This value counts only when a call resumes after stage 5. On a pass from the start it is
    // built from old mask and value bits, and stage 5 works it out again once both are complete.
    unsigned int active = m_mask & m_value;
    switch (m_stage) {
    case 0: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        // Assigned rather than combined, which clears the bits of an earlier record that Reset
        // leaves in place. The later pieces can then be added with |=.
        m_mask = byte;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        m_value = byte;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        if ((m_mask & TKO_Font_Extended) != 0) {
            unsigned char byte = 0;
            if ((status = GetData(tk, byte)) != TK_Normal)
                return status;
            m_mask |= static_cast<unsigned int>(byte) << 8;
        }
        ++m_stage;
        [[fallthrough]];
    case 3:
        if ((m_mask & TKO_Font_Extended) != 0) {
            unsigned char byte = 0;
            if ((status = GetData(tk, byte)) != TK_Normal)
                return status;
            m_value |= static_cast<unsigned int>(byte) << 8;
        }
        ++m_stage;
        [[fallthrough]];
    case 4:
        // This bit arrives in the second mask byte, so the test holds only after stage 2 has added
        // that byte. If there was no second byte, the bit is clear and the upper half is skipped.
        if ((m_mask & TKO_Font_Extended2) != 0) {
            unsigned short word = 0;
            if ((status = GetData(tk, word)) != TK_Normal)
                return status;
            m_mask |= static_cast<unsigned int>(word) << 16;
        }
        ++m_stage;
        [[fallthrough]];
    case 5:
        if ((m_mask & TKO_Font_Extended2) != 0) {
            unsigned short word = 0;
            if ((status = GetData(tk, word)) != TK_Normal)
                return status;
            m_value |= static_cast<unsigned int>(word) << 16;
        }
        active = m_mask & m_value;
        ++m_stage;
        [[fallthrough]];
    case 6:
        if ((active & TKO_Font_Names) != 0) {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != TK_Normal)
                return status;
            // The buffer is made in the same stage as the length, so the following stage always
            // has somewhere to put the characters. A length of 0 still gives a non-null buffer and
            // does not count as a memory failure.
            SetNames(static_cast<int>(length));
            if (m_names == nullptr)
                return tk.Error(tk_msg::kRecordMemory);
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(7, (active & TKO_Font_Names) != 0, GetData(tk, m_names, m_names_length));
        TK_STAGE_IF(8, (active & TKO_Font_Size) != 0, GetData(tk, m_size));
        TK_STAGE_IF(9, (active & TKO_Font_Size) != 0, GetData(tk, m_size_units));
        TK_STAGE_IF(10, (active & TKO_Font_Size_Tolerance) != 0, GetData(tk, m_tolerance));
        TK_STAGE_IF(11, (active & TKO_Font_Size_Tolerance) != 0, GetData(tk, m_tolerance_units));
        TK_STAGE_IF(12, (active & TKO_Font_Transforms) != 0, GetData(tk, m_transforms));
        TK_STAGE_IF(13, (active & TKO_Font_Rotation) != 0, GetData(tk, m_rotation));
        TK_STAGE_IF(14, (active & TKO_Font_Slant) != 0, GetData(tk, m_slant));
        TK_STAGE_IF(15, (active & TKO_Font_Width_Scale) != 0, GetData(tk, m_width_scale));
        TK_STAGE_IF(16, (active & TKO_Font_Extra_Space) != 0, GetData(tk, m_extra_space));
        TK_STAGE_IF(17, (active & TKO_Font_Extra_Space) != 0, GetData(tk, m_extra_space_units));
        TK_STAGE_IF(18, (active & TKO_Font_Line_Spacing) != 0, GetData(tk, m_line_spacing));
        TK_STAGE_IF(19, (active & TKO_Font_Greeking_Limit) != 0, GetData(tk, m_greeking_limit));
        TK_STAGE_IF(20, (active & TKO_Font_Greeking_Limit) != 0,
                    GetData(tk, m_greeking_limit_units));
        TK_STAGE_IF(21, (active & TKO_Font_Greeking_Mode) != 0, GetData(tk, m_greeking_mode));
    case 22:
        if ((m_mask & TKO_Font_Renderer) != 0) {
            unsigned char byte = 0;
            if ((status = GetData(tk, byte)) != TK_Normal)
                return status;
            if (version < kRendererChoicesVersion) {
                // The single choice of an older stream is used for both the smaller and the larger
                // size. The signed cast brings 0xFF back as -1.
                m_renderer[0] = m_renderer[1] = static_cast<signed char>(byte);
            } else {
                // Low half first, as Write packed them: 0xF1 gives 1 for the smaller choice and -1
                // for the larger.
                m_renderer[0] = choice_of(byte & 0xF);
                m_renderer[1] = choice_of(byte >> 4);
            }
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(23, (m_mask & TKO_Font_Renderer) != 0 && version >= kRendererChoicesVersion,
                    GetData(tk, m_renderer_cutoff));
        TK_STAGE_IF(24, (m_mask & TKO_Font_Renderer) != 0 && version >= kRendererChoicesVersion,
                    GetData(tk, m_renderer_cutoff_units));
    case 25:
        if ((m_mask & TKO_Font_Preference) != 0) {
            unsigned char byte = 0;
            if ((status = GetData(tk, byte)) != TK_Normal)
                return status;
            m_preference[0] = choice_of(byte & 0xF);
            m_preference[1] = choice_of(byte >> 4);
        }
        ++m_stage;
        [[fallthrough]];
        TK_STAGE_IF(26, (m_mask & TKO_Font_Preference) != 0, GetData(tk, m_preference_cutoff));
    case 27:
        if ((m_mask & TKO_Font_Preference) != 0 &&
            (status = GetData(tk, m_preference_cutoff_units)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- clip records --------------------------------------------------------------------- */

void TK_Clip_Rectangle::Reset()
{
    // The four edges keep their old values, which does no harm to a later Read because it replaces
    // all four.
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Clip_Rectangle::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Clip_Rectangle>(tk, handler, "TK_Clip_Rectangle");
}

TK_Status TK_Clip_Rectangle::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_options));
        TK_STAGE_LAST(2, PutData(tk, m_rect, 4));
    default:
        return tk.Error();
    }
}

TK_Status TK_Clip_Rectangle::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_options));
        TK_STAGE_LAST(1, GetData(tk, m_rect, 4));
    default:
        return tk.Error();
    }
}

TK_Clip_Region::~TK_Clip_Region()
{
    std::free(m_points);
}

void TK_Clip_Region::Reset()
{
    tk_record::release(m_points, m_capacity, m_count);
    m_options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Clip_Region::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Clip_Region>(tk, handler, "TK_Clip_Region");
}

bool TK_Clip_Region::SetPoints(int n, float const *points)
{
    // A point is three floats, so the array given must hold 3 * n of them.
    return tk_record::assign(m_points, m_capacity, m_count, n, points, 3);
}

TK_Status TK_Clip_Region::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
        TK_STAGE(1, PutData(tk, m_options));
        TK_STAGE(2, PutData(tk, m_count));
        // The count has gone out first, so the reader knows how much follows: four points send 12
        // floats.
        TK_STAGE_LAST(3, PutData(tk, m_points, 3 * m_count));
    default:
        return tk.Error();
    }
}

TK_Status TK_Clip_Region::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, GetData(tk, m_options));
    case 1: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        // The count is checked before the old points are freed, so a refused record leaves the
        // handler's earlier polygon and count in place.
        if (!tk_record::count_ok(count))
            return tk.Error(tk_msg::kBadClipRegionCount);
        std::free(m_points);
        m_points = nullptr;
        // The capacity goes back to 0 together with the pointer; a leftover capacity would claim
        // room that a null m_points does not have.
        m_capacity = 0;
        // This is the count the stream announced. Until stage 2 completes, GetCount can be ahead
        // of the points that have actually arrived.
        m_count = count;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 2: {
        // Lends this handler's GetData to the shared array reader. m_progress starts at 0 and is
        // not cleared on an early return, so a resumed call continues with the points still to
        // come instead of starting over.
        auto get = [&](float *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_array(tk, get, m_points, m_capacity, m_count, m_progress, 0,
                                            3)) != TK_Normal)
            return status;
        m_progress = 0;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}
