/*
 * view_handlers.cpp - cameras, windows, clip regions and rectangles, and
 * matrices between stream records and the scene.
 *
 * Relies on the core's Set_/Show_ entries of those attributes (tolvar.h)
 * and on write_float/read_float for the numbers of projection texts, which
 * are written and read in the C locale whatever the process locale.
 */
#include "graphics/stream/binding/view_handlers.h"

#include <cstring>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "tolvar.h"

namespace {

/* Projection words by the low two bits of the projection byte. */
char const *const kProjectionWords[] = {"orthographic", "perspective", "stretched"};

/* Bytes the core writes at most for a projection text. */
constexpr size_t kProjectionText = 256;

} // namespace

/* ---- camera ----------------------------------------------------------------------------- */

bool HTK_Camera::projection_text(int projection, float const *oblique, std::string *out)
{
    // Two bits can hold 0 to 3 but there are only three words, so 3 is refused before the table is
    // read and before *out is touched.
    int kind = projection & TKO_Camera_Projection_Mask;
    if (kind > 2)
        return false;
    // Either oblique bit is enough for the prefix; the X bit then decides between a pair of
    // numbers and a single one.
    bool is_oblique = (projection & TKO_Camera_Oblique_Mask) != 0;
    out->clear();
    if (is_oblique)
        *out += "oblique ";
    *out += kProjectionWords[kind];
    if (is_oblique) {
        char number[32];
        // Two numbers are written as "=(a,b)" and one as "=a". parse_projection tells the forms
        // apart by the "(", so both methods have to change together.
        if (projection & TKO_Camera_Oblique_X) {
            *out += "=(";
            BBaseOpcodeHandler::write_float(number, oblique[0]);
            *out += number;
            *out += ',';
            BBaseOpcodeHandler::write_float(number, oblique[1]);
            *out += number;
            *out += ')';
        } else {
            *out += '=';
            BBaseOpcodeHandler::write_float(number, oblique[0]);
            *out += number;
        }
    }
    return true;
}

// The inverse of projection_text. "oblique stretched=(0.5,0.25)" sets the oblique Y, stretched and
// oblique X bits and stores 0.5 and 0.25. When it answers false, neither *projection nor oblique
// has been written; for a text without the prefix oblique stays untouched, so the caller must
// initialise it.
bool HTK_Camera::parse_projection(char const *text, int *projection, float *oblique)
{
    int byte = 0;
    char const *p = text;
    if (std::strncmp(p, "oblique ", 8) == 0) {
        // The prefix alone sets the Y bit; the X bit joins it only when a pair in parentheses
        // follows.
        byte |= TKO_Camera_Oblique_Y;
        p += 8;
    }
    size_t word = 0;
    switch (*p) {
    // Orthographic adds no bit: it is the projection with both low bits clear.
    case 'o':
        word = std::strlen(kProjectionWords[0]);
        break;
    case 'p':
        byte |= TKO_Camera_Perspective;
        word = std::strlen(kProjectionWords[1]);
        break;
    case 's':
        byte |= TKO_Camera_Stretched;
        word = std::strlen(kProjectionWords[2]);
        break;
    default:
        return false;
    }
    // The word is known by its first letter; its length is skipped only
    // as far as the text reaches.
    if (std::strlen(p) < word)
        return false;
    p += word;
    if (byte & TKO_Camera_Oblique_Y) {
        // Steps over one character only if there is one, so a text that ends after the word leaves
        // p on its terminator.
        if (*p != '\0')
            ++p; // the '='
        if (*p == '(') {
            byte |= TKO_Camera_Oblique_X;
            // Preset to the start of the number, then moved by read_float to the first character
            // it did not use, where the comma is expected.
            char const *after = p + 1;
            oblique[0] = read_float(p + 1, &after);
            p = after;
            if (*p == ',')
                ++p;
            oblique[1] = read_float(p);
        } else {
            oblique[0] = read_float(p);
            // The single form carries one number, so the second is set to 0 and no older value
            // remains.
            oblique[1] = 0.0f;
        }
    }
    *projection = byte;
    return true;
}

TK_Status HTK_Camera::Execute(BStreamFileToolkit &tk)
{
    if (m_opcode == '}')
        return TK_Normal; // a view names a camera; it sets nothing
    std::string projection;
    // The text is built before any setter runs, so an invalid projection byte leaves the scene's
    // camera as it was.
    if (!projection_text(m_projection, m_oblique, &projection))
        return tk.Error();
    TC_Set_Camera(GetPosition(), GetTarget(), GetUpVector(), projection.c_str(), GetField()[0],
                  GetField()[1]);
    // 0 stands for "no near limit in this record"; the scene's limit is then not touched.
    if (m_near_limit != 0.0f)
        TC_Set_Camera_Near_Limit(m_near_limit);
    return TK_Normal;
}

TK_Status HTK_Camera::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    // Zeroed before the query and terminated after it, so parse_projection gets a text that ends
    // inside the buffer.
    char projection[kProjectionText] = {};
    float field[2] = {0, 0};
    // m_settings is one flat array: three triples at 0, 3 and 6 in the order Execute passes them
    // to TC_Set_Camera, then the two field values at 9 and 10.
    TC_Show_Camera(m_settings, m_settings + 3, m_settings + 6, &field[0], &field[1], projection);
    projection[sizeof projection - 1] = '\0';
    m_settings[9] = field[0];
    m_settings[10] = field[1];
    float oblique[2] = {0, 0};
    int byte = 0;
    if (!parse_projection(projection, &byte, oblique))
        return tk.Error();
    m_oblique[0] = oblique[0];
    m_oblique[1] = oblique[1];
    float near_limit = 0.0f;
    // The flag bit and the stored limit are kept in step: a camera without a limit gets neither,
    // and the 0 makes Execute skip the setter.
    if (TC_Show_Camera_Near_Limit(&near_limit) != 0) {
        byte |= TKO_Camera_Near_Limit;
        m_near_limit = near_limit;
    } else {
        m_near_limit = 0.0f;
    }
    m_projection = static_cast<unsigned char>(byte);
    return TK_Normal;
}

TK_Status HTK_Camera::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Camera>(tk, handler, "HTK_Camera", static_cast<unsigned char>('>'));
}

/* ---- window ------------------------------------------------------------------------------ */

TK_Status HTK_Window::Execute(BStreamFileToolkit &)
{
    // The four values go out in the order in which Interpret stores them; a change of order in one
    // method has to be made in the other.
    TC_Set_Window(m_window[0], m_window[1], m_window[2], m_window[3]);
    return TK_Normal;
}

TK_Status HTK_Window::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    TC_Show_Window(&m_window[0], &m_window[1], &m_window[2], &m_window[3]);
    return TK_Normal;
}

TK_Status HTK_Window::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Window>(tk, handler, "HTK_Window");
}

/* ---- clip region and clip rectangle ------------------------------------------------------- */

TK_Status HTK_Clip_Region::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // Only bit 0 of the options is looked at, and it becomes the text that Interpret compares with
    // when it reads a region back.
    TC_Set_Polygonal_Clip_Region(m_count, m_points, (m_options & 0x01) ? "world space" : "");
    return TK_Normal;
}

TK_Status HTK_Clip_Region::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    int32_t loops = 0;
    int32_t count = 0;
    std::string options;
    show_region_size(&loops, &count, &options);
    // The record has a single list of points with no loop lengths, so a region of several loops
    // could not be restored from it and is refused before the record's points are changed.
    if (loops > 1)
        return tk.Error(tk_msg::kOnlySimpleClips);
    if (count < 0)
        count = 0;
    // Makes room for the points in the record, also for a count of 0; the copy below relies on it
    // having succeeded.
    if (!SetPoints(count))
        return tk.Error();
    if (count > 0) {
        int32_t shown = count;
        // Three floats for each point, matching the size of the copy into m_points.
        std::vector<float> points(static_cast<size_t>(count) * 3);
        binding::show_text([&](char *out) { TC_Show_Clip_Region(&loops, &shown, points.data(), out); });
        // The region cannot have grown between the two queries on this
        // thread; the copy keeps the record's array safe if it did.
        if (shown < count)
            count = shown;
        std::memcpy(m_points, points.data(), static_cast<size_t>(count) * 3 * sizeof(float));
        m_count = count;
    }
    // Needs the exact text; any other answer clears the bit, and Execute then passes no option.
    m_options = options == "world space" ? 0x01 : 0x00;
    return TK_Normal;
}

// Returns the options through show_text, while the query writes the loop and point counts through
// the two pointers on the way.
void HTK_Clip_Region::show_region_size(int32_t *loops, int32_t *count, std::string *options)
{
    *options = binding::show_text([&](char *out) { TC_Show_Clip_Region_Size(loops, count, out); });
}

TK_Status HTK_Clip_Region::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Clip_Region>(tk, handler, "HTK_Clip_Region");
}

TK_Status HTK_Clip_Rectangle::Execute(BStreamFileToolkit &tk)
{
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    // The record stores left, right, bottom, top, so the two x values come first and the two y
    // values after them.
    float const left = m_rect[0], right = m_rect[1], bottom = m_rect[2], top = m_rect[3];
    // The corners go round the outline, so no two edges cross, and all lie at z = 0. A rectangle
    // 0, 2, 0, 1 gives (0,0,0), (0,1,0), (2,1,0), (2,0,0).
    float const corners[12] = {left, bottom, 0, left, top, 0, right, top, 0, right, bottom, 0};
    TC_Set_Polygonal_Clip_Region(4, corners, (m_options & 0x01) ? "world space" : "");
    return TK_Normal;
}

TK_Status HTK_Clip_Rectangle::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Clip_Rectangle>(tk, handler, "HTK_Clip_Rectangle");
}

/* ---- matrices ----------------------------------------------------------------------------- */

TK_Status HTK_Matrix::Execute(BStreamFileToolkit &tk)
{
    // Checked before the scope is opened, so the choice below has only two cases left and anything
    // but '$' is the modelling matrix.
    if (m_opcode != '$' && m_opcode != '%')
        return tk.Error(tk_msg::kUnknownMatrixType);
    binding::Geometry_Scope geometry;
    TK_Status status = geometry.open(tk);
    if (status != TK_Normal)
        return status;
    if (m_opcode == '$')
        TC_Set_Texture_Matrix(m_matrix);
    else
        TC_Set_Modelling_Matrix(m_matrix);
    return TK_Normal;
}

// Fills the record's own array straight from the query. An unknown opcode gives the same error as
// in Execute and leaves the array unchanged.
TK_Status HTK_Matrix::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    if (m_opcode == '$')
        TC_Show_Texture_Matrix(m_matrix);
    else if (m_opcode == '%')
        TC_Show_Modelling_Matrix(m_matrix);
    else
        return tk.Error(tk_msg::kUnknownMatrixType);
    return TK_Normal;
}

TK_Status HTK_Matrix::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The copy needs the opcode, since nothing else in the record tells a texture matrix from a
    // modelling matrix.
    return clone_as<HTK_Matrix>(tk, handler, "HTK_Matrix", m_opcode);
}
