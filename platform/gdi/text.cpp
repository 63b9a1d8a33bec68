/*
 * text.cpp - fonts and text through FreeType, with faces found through
 * fontconfig: font creation, metrics, character widths, glyph indices,
 * drawing strings (rotated by the font's escapement), the installed
 * families and the font-smoothing setting.
 *
 * The three vector faces the graphics core asks for by default resolve to
 * their metric-compatible Liberation faces. One FreeType face is opened per
 * font handle on first use, sized once, and kept until the font is
 * deleted; drawing and measuring reuse it, so the cache grows with the
 * fonts alive, not with the calls.
 *
 * A font draws every character: one its face lacks is drawn with the face
 * fontconfig names for it (the installed face nearest the font's family,
 * weight and slant that has the character), sized and placed as the font's
 * own; one no installed face has is drawn as a hollow box of its own
 * advance, so that a reader sees that something stands there. Control
 * characters draw nothing and take no room. Those fallback faces hang on
 * the font's face and go with it.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

using namespace detail;

namespace {

std::atomic<bool> g_smoothing{false};

struct FaceEntry {
    FT_Face face = nullptr;
    int32_t em = 13;         // pixel size of the em square
    double x_scale = 1.0;    // from a requested average width
    int32_t ascent = 0, descent = 0, height = 0, internal = 0, external = 0, ave = 0, max = 0;
    /* The faces that draw characters this one lacks, by file and index,
     * and which of them draws each character asked for (none: the box). */
    std::map<std::string, std::unique_ptr<FaceEntry>> fallback_faces;
    std::map<uint32_t, FaceEntry *> fallback_of;
    ~FaceEntry()
    {
        fallback_faces.clear();
        if (face)
            FT_Done_Face(face);
    }
};

FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}

std::map<Handle, std::unique_ptr<FaceEntry>> &faces()
{
    static std::map<Handle, std::unique_ptr<FaceEntry>> m;
    return m;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

/* The family fontconfig is asked for. */
std::string family_for(const std::string &face)
{
    std::string f = lower(face.substr(0, 31));
    if (f == "arial" || f.empty() || f == "ms sans serif")
        return "Liberation Sans";
    if (f == "times new roman" || f == "ms serif")
        return "Liberation Serif";
    if (f == "courier new" || f == "courier")
        return "Liberation Mono";
    return face.substr(0, 31);
}

/* What fontconfig is asked for a font: its family, weight and slant, a
 * scalable face; with the configuration's and the default substitutions. */
FcPattern *font_pattern(const FontSpec &s)
{
    FcPattern *pat = FcPatternCreate();
    std::string fam = family_for(s.face);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(fam.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, s.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, s.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    return pat;
}

FaceEntry *face_of(Handle font_handle)
{
    auto it = faces().find(font_handle);
    if (it != faces().end())
        return it->second.get();
    auto font = get_as<Font>(font_handle, ObjectKind::Font);
    if (!font || !library() || !FcInit())
        return nullptr;
    const FontSpec &s = font->spec;
    FcPattern *pat = font_pattern(s);
    FcResult res;
    FcPattern *match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!match)
        return nullptr;
    FcChar8 *file = nullptr;
    int index = 0;
    auto e = std::make_unique<FaceEntry>();
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        FT_New_Face(library(), reinterpret_cast<const char *>(file), index, &e->face) != 0) {
        FcPatternDestroy(match);
        return nullptr;
    }
    FcPatternDestroy(match);
    FT_Face f = e->face;
    if (!FT_IS_SCALABLE(f))
        return nullptr;
    double upem = f->units_per_EM ? f->units_per_EM : 2048;
    double cell = double(f->ascender - f->descender) / upem; // cell height per em
    if (s.height < 0)
        e->em = -s.height;
    else if (s.height > 0)
        e->em = std::max(1, static_cast<int32_t>(std::lround(s.height / (cell > 0 ? cell : 1))));
    else
        e->em = 13;
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(e->em));
    e->ascent = static_cast<int32_t>(std::ceil(f->ascender * e->em / upem));
    e->descent = static_cast<int32_t>(std::ceil(-f->descender * e->em / upem));
    e->height = e->ascent + e->descent;
    e->internal = std::max(0, e->height - e->em);
    e->external = std::max(0, static_cast<int32_t>(std::lround((f->height - (f->ascender - f->descender)) * e->em / upem)));
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    double ave = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth * e->em / upem : e->em / 2.0;
    if (s.width > 0 && ave > 0)
        e->x_scale = s.width / ave;
    e->ave = static_cast<int32_t>(std::lround(ave * e->x_scale));
    e->max = static_cast<int32_t>(std::ceil((f->bbox.xMax - f->bbox.xMin) * e->em / upem * e->x_scale));
    FaceEntry *out = e.get();
    faces()[font_handle] = std::move(e);
    return out;
}

FaceEntry *dc_face(Dc &dc)
{
    return face_of(dc.st.font ? dc.st.font : stock_object(Stock::SystemFont));
}

/* Characters that draw nothing and take no room: the C0 and C1 controls. */
bool is_control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

/* Opens the face of file at index sized like fe (the same em and width
 * scale, so that its glyphs stand on fe's baseline at fe's size). */
std::unique_ptr<FaceEntry> sized_like(const FaceEntry &fe, const char *file, int index)
{
    auto e = std::make_unique<FaceEntry>();
    if (FT_New_Face(library(), file, index, &e->face) != 0 || !FT_IS_SCALABLE(e->face))
        return nullptr;
    e->em = fe.em;
    e->x_scale = fe.x_scale;
    FT_Set_Pixel_Sizes(e->face, 0, static_cast<FT_UInt>(e->em));
    e->ascent = fe.ascent;
    e->descent = fe.descent;
    e->height = fe.height;
    return e;
}

/* The face that draws code for the font of fe: its own when it has the
 * character, else the one fontconfig sorts first among the installed
 * faces that have it, for the font's family, weight and slant; null when
 * no face has it. The answer is kept on fe. */
FaceEntry *fallback_face(FaceEntry &fe, const FontSpec &spec, uint32_t code)
{
    auto known = fe.fallback_of.find(code);
    if (known != fe.fallback_of.end())
        return known->second;
    FaceEntry *found = nullptr;
    // A face already open for another character of the same script most
    // likely has this one too: asked first, it spares a sort of all the
    // installed faces per character of a long text.
    for (auto const &[file, open] : fe.fallback_faces)
        if (!found && FT_Get_Char_Index(open->face, code) != 0)
            found = open.get();
    if (!found && FcInit()) {
        FcPattern *pat = font_pattern(spec);
        FcCharSet *wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, code);
        FcPatternAddCharSet(pat, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
        FcResult res;
        FcFontSet *sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
        FcPatternDestroy(pat);
        for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
            FcCharSet *has = nullptr;
            FcChar8 *file = nullptr;
            int index = 0;
            FcBool scalable = FcTrue;
            FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable);
            if (!scalable || FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, code) ||
                FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
            std::string const key = std::string(reinterpret_cast<const char *>(file)) + "#" + std::to_string(index);
            auto open = fe.fallback_faces.find(key);
            if (open == fe.fallback_faces.end()) {
                std::unique_ptr<FaceEntry> e = sized_like(fe, reinterpret_cast<const char *>(file), index);
                if (!e)
                    continue;
                open = fe.fallback_faces.emplace(key, std::move(e)).first;
            }
            if (FT_Get_Char_Index(open->second->face, code) != 0)
                found = open->second.get();
        }
        if (sorted)
            FcFontSetDestroy(sorted);
    }
    fe.fallback_of.emplace(code, found);
    return found;
}

/* How one character is drawn: by glyph index of a face, as a box, or
 * not at all (a control character). */
struct Drawn {
    FaceEntry *face = nullptr;  // null: the box, or nothing for a control
    FT_UInt index = 0;
    bool box = false;
};

Drawn drawn_of(FaceEntry &fe, const Font *font, uint32_t code)
{
    if (is_control(code))
        return {};
    if (FT_UInt const own = FT_Get_Char_Index(fe.face, code); own != 0)
        return {&fe, own, false};
    if (font) {
        if (FaceEntry *other = fallback_face(fe, font->spec, code))
            return {other, FT_Get_Char_Index(other->face, code), false};
    }
    return {nullptr, 0, true};
}

/* The box a character no face has is drawn as: its advance, its side
 * bearings and its height above the baseline, from the em. */
struct BoxShape {
    int32_t advance, bearing, top, stroke;
};

BoxShape box_shape(const FaceEntry &fe)
{
    int32_t const em = std::max(4, fe.em);
    int32_t const advance = std::max(4, static_cast<int32_t>(std::lround(em * 0.6 * fe.x_scale)));
    int32_t const bearing = std::max(1, static_cast<int32_t>(std::lround(em * 0.08 * fe.x_scale)));
    int32_t const top = std::max(3, static_cast<int32_t>(std::lround(em * 0.72)));
    int32_t const stroke = std::max(1, static_cast<int32_t>(std::lround(em / 16.0)));
    return {advance, bearing, top, stroke};
}

/* Decodes the UTF-16 character at text[i], a surrogate pair as one code
 * point; the count of units it takes. An unpaired surrogate stands for
 * itself (no face has it: the box). */
size_t code_at(const char16_t *text, size_t count, size_t i, uint32_t &code)
{
    char16_t const c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        code = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
        return 2;
    }
    code = c;
    return 1;
}

/* Sets the transform of a face for the font's escapement and width. */
void set_transform(FaceEntry &fe, double angle_rad)
{
    FT_Matrix m;
    double c = std::cos(angle_rad), s = std::sin(angle_rad);
    m.xx = static_cast<FT_Fixed>(c * fe.x_scale * 65536);
    m.xy = static_cast<FT_Fixed>(-s * 65536);
    m.yx = static_cast<FT_Fixed>(s * fe.x_scale * 65536);
    m.yy = static_cast<FT_Fixed>(c * 65536);
    FT_Set_Transform(fe.face, &m, nullptr);
}

bool glyph_abc(FaceEntry &fe, const Font *font, uint32_t code, AbcWidth &out, int32_t &advance)
{
    Drawn const d = drawn_of(fe, font, code);
    if (d.box) {
        BoxShape const b = box_shape(fe);
        advance = b.advance;
        out = AbcWidth{b.bearing, static_cast<uint32_t>(b.advance - 2 * b.bearing), b.bearing};
        return true;
    }
    if (!d.face) {
        advance = 0;
        out = AbcWidth{0, 0, 0};
        return true;
    }
    FT_Set_Transform(d.face->face, nullptr, nullptr);
    if (FT_Load_Glyph(d.face->face, d.index, FT_LOAD_DEFAULT) != 0)
        return false;
    const FT_Glyph_Metrics &m = d.face->face->glyph->metrics;
    double xs = fe.x_scale;
    int32_t a = static_cast<int32_t>(std::floor(m.horiBearingX * xs / 64.0));
    int32_t b = static_cast<int32_t>(std::ceil(m.width * xs / 64.0));
    advance = static_cast<int32_t>(std::lround(m.horiAdvance * xs / 64.0));
    out = AbcWidth{a, static_cast<uint32_t>(std::max(0, b)), advance - a - b};
    return true;
}

template <typename Fn>
bool for_range(Handle dc_handle, uint32_t first, uint32_t last, uint32_t limit, Fn fn)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    if (last < first || last > limit)
        return fail(kErrorInvalidParameter, false);
    FaceEntry *fe = dc_face(*dc);
    if (!fe)
        return fail(kErrorInvalidParameter, false);
    auto font = get_as<Font>(dc->st.font, ObjectKind::Font);
    for (uint32_t c = first; c <= last; ++c) {
        AbcWidth abc;
        int32_t adv = 0;
        if (!glyph_abc(*fe, font.get(), c, abc, adv))
            abc = AbcWidth{0, 0, 0};
        fn(c - first, abc, adv);
    }
    return true;
}

} // namespace

namespace detail {

void release_font_cache(Handle font)
{
    faces().erase(font);
}

} // namespace detail

bool font_smoothing()
{
    return g_smoothing.load();
}

void set_font_smoothing(bool on)
{
    g_smoothing = on;
}

Handle create_font(const FontSpec &spec)
{
    if (std::abs(int64_t(spec.height)) > 4096 || spec.width < 0 || spec.width > 4096 || spec.weight < 0 ||
        spec.weight > 1000)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto f = std::make_shared<Font>();
    f->spec = spec;
    f->spec.face = spec.face.substr(0, 31);
    return objects().insert(f);
}

bool text_metrics(Handle dc_handle, TextMetrics &out)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    FaceEntry *fe = dc_face(*dc);
    if (!fe)
        return fail(kErrorInvalidParameter, false);
    auto font = get_as<Font>(dc->st.font, ObjectKind::Font);
    out.height = fe->height;
    out.ascent = fe->ascent;
    out.descent = fe->descent;
    out.internal_leading = fe->internal;
    out.external_leading = fe->external;
    out.ave_char_width = fe->ave;
    out.max_char_width = fe->max;
    out.weight = font ? font->spec.weight : 400;
    out.italic = font && font->spec.italic;
    return true;
}

bool char_abc_widths(Handle dc, uint32_t first, uint32_t last, AbcWidth *out)
{
    if (!out)
        return fail(kErrorInvalidParameter, false);
    return for_range(dc, first, last, 0xFFFF, [&](uint32_t i, const AbcWidth &abc, int32_t) { out[i] = abc; });
}

bool char_abc_widths_narrow(Handle dc, uint32_t first, uint32_t last, AbcWidth *out)
{
    if (!out)
        return fail(kErrorInvalidParameter, false);
    return for_range(dc, first, last, 0xFF, [&](uint32_t i, const AbcWidth &abc, int32_t) { out[i] = abc; });
}

bool char_widths(Handle dc, uint32_t first, uint32_t last, int32_t *out)
{
    if (!out)
        return fail(kErrorInvalidParameter, false);
    return for_range(dc, first, last, 0xFFFF, [&](uint32_t i, const AbcWidth &, int32_t adv) { out[i] = adv; });
}

bool char_widths_narrow(Handle dc, uint32_t first, uint32_t last, int32_t *out)
{
    if (!out)
        return fail(kErrorInvalidParameter, false);
    return for_range(dc, first, last, 0xFF, [&](uint32_t i, const AbcWidth &, int32_t adv) { out[i] = adv; });
}

uint32_t character_placement(Handle dc_handle, const char16_t *text, size_t count, uint16_t *glyphs)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, 0u);
    if (!text || count == 0 || count > 65536)
        return fail(kErrorInvalidParameter, 0u);
    FaceEntry *fe = dc_face(*dc);
    if (!fe)
        return fail(kErrorInvalidParameter, 0u);
    auto font = get_as<Font>(dc->st.font, ObjectKind::Font);
    int64_t width = 0;
    for (size_t i = 0; i < count;) {
        uint32_t code = 0;
        size_t const units = code_at(text, count, i, code);
        // The index of the glyph in the face that draws the character; 0
        // for one no face has (drawn as the box) and for a control.
        Drawn const d = drawn_of(*fe, font.get(), code);
        if (glyphs) {
            glyphs[i] = static_cast<uint16_t>(std::min<FT_UInt>(d.index, 0xFFFF));
            if (units == 2)
                glyphs[i + 1] = 0;
        }
        AbcWidth abc;
        int32_t adv = 0;
        if (glyph_abc(*fe, font.get(), code, abc, adv))
            width += adv;
        i += units;
    }
    return static_cast<uint32_t>(std::min<int64_t>(width, 0xFFFF)) | (uint32_t(std::min(fe->height, 0xFFFF)) << 16);
}

namespace {

std::atomic<uint16_t (*)()> gUiLanguageSource{nullptr};

/* The character set the default set stands for under the user-interface
 * language. */
uint8_t char_set_of_language(uint16_t language)
{
    switch (language & 0x3FF) {
    case 0x0D: // Hebrew
    case 0x3D: // Yiddish
        return kHebrewCharSet;
    case 0x01: // Arabic
    case 0x29: // Farsi
    case 0x20: // Urdu
        return kArabicCharSet;
    default:
        return kAnsiCharSet;
    }
}

} // namespace

void set_ui_language_source(uint16_t (*source)()) { gUiLanguageSource.store(source); }

uint32_t font_language_info(Handle dc_handle)
{
    uint16_t (*source)() = gUiLanguageSource.load();
    // The source may reach other layers: ask it before taking the lock.
    uint16_t const language = source ? source() : 0x0409;
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, 0u);
    auto font = get_as<Font>(dc->st.font, ObjectKind::Font);
    uint8_t char_set = font ? font->spec.char_set : kAnsiCharSet;
    if (char_set == kDefaultCharSet)
        char_set = char_set_of_language(language);
    // A letter of the script stands for the whole of it: the face must
    // have it for the text to be shaped right to left.
    char16_t letter = 0;
    if (char_set == kHebrewCharSet)
        letter = u'\u05D0';
    else if (char_set == kArabicCharSet)
        letter = u'\u0627';
    if (!letter)
        return 0;
    FaceEntry *fe = dc_face(*dc);
    if (!fe || FT_Get_Char_Index(fe->face, letter) == 0)
        return 0;
    return kGcpReorder;
}

bool text_out(Handle dc_handle, int32_t x, int32_t y, const char16_t *text, size_t count)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    if (!dc)
        return fail(kErrorInvalidHandle, false);
    if ((!text && count) || count > 65536)
        return fail(kErrorInvalidParameter, false);
    if (dc->emf) {
        std::vector<uint8_t> chars;
        for (size_t i = 0; i < count; ++i) {
            chars.push_back(uint8_t(text[i]));
            chars.push_back(uint8_t(text[i] >> 8));
        }
        // Bounds, graphics mode, scales, then the text record: reference
        // point, count, string offset (76), options, rectangle, dx offset.
        emf_record(*dc, EmrType::ExtTextOutW,
                   {0, 0, 0, 0, 1, 0, 0, uint32_t(x), uint32_t(y), uint32_t(count), 76, 0, 0, 0, 0, 0, 0},
                   chars.data(), chars.size());
        return true;
    }
    FaceEntry *fe = dc_face(*dc);
    if (!fe)
        return fail(kErrorInvalidParameter, false);
    auto font = get_as<Font>(dc->st.font, ObjectKind::Font);
    Target t = target_of(*dc);
    if (!t.valid() || count == 0)
        return true;
    double angle = (font ? font->spec.escapement : 0) / 10.0 * M_PI / 180.0;
    double ca = std::cos(angle), sa = std::sin(angle);
    // Direction of the baseline and of "up" in device space (y down).
    double bx = ca, by = -sa, ux = -sa, uy = -ca;
    int64_t total = 0;
    for (size_t i = 0; i < count;) {
        uint32_t code = 0;
        i += code_at(text, count, i, code);
        AbcWidth abc;
        int32_t adv = 0;
        if (glyph_abc(*fe, font.get(), code, abc, adv))
            total += adv;
    }
    Point o = to_device(*dc, Point{x, y});
    double ox = o.x, oy = o.y;
    uint32_t va = dc->st.align & kAlignBaseline;
    if (va == kAlignTop) {
        ox -= ux * fe->ascent;
        oy -= uy * fe->ascent;
    } else if (va == kAlignBottom) {
        ox += ux * fe->descent;
        oy += uy * fe->descent;
    }
    uint32_t ha = dc->st.align & kAlignCenter;
    if (ha == kAlignRight) {
        ox -= bx * total;
        oy -= by * total;
    } else if (ha == kAlignCenter) {
        ox -= bx * total / 2.0;
        oy -= by * total / 2.0;
    }
    auto fill_area = [&](double along0, double along1, double from_up, double to_up, const Paint &p) {
        // The rotated box between two places along the baseline and two
        // heights above it.
        Point pts[4];
        double hs[4][2] = {{along0, from_up}, {along1, from_up}, {along1, to_up}, {along0, to_up}};
        for (int k = 0; k < 4; ++k)
            pts[k] = Point{static_cast<int32_t>(std::lround(ox + bx * hs[k][0] + ux * hs[k][1])),
                           static_cast<int32_t>(std::lround(oy + by * hs[k][0] + uy * hs[k][1]))};
        Spans s;
        fill_polygons(pts, {4}, kWinding, s);
        paint_spans(*dc, t, s, p, kRopCopyPen);
    };
    auto fill_box = [&](double from_up, double to_up, const Paint &p) {
        // Along the whole text.
        fill_area(0, double(total), from_up, to_up, p);
    };
    if (dc->st.bk_mode == kOpaque) {
        Paint bg;
        bg.raw = raw_of(*dc, t, dc->st.bk_color);
        fill_box(-fe->descent, fe->ascent, bg);
    }
    uint32_t fg = raw_of(*dc, t, dc->st.text_color);
    ColorRef fg_rgb = color_of_raw(t, fg);
    bool grey = g_smoothing.load();
    FT_Vector pen{0, 0};
    Rect touched{};
    // Boxes of characters no face has, drawn once the glyphs are: each as
    // its four sides, from where the pen stood.
    std::vector<double> boxes;
    for (size_t i = 0; i < count;) {
        uint32_t code = 0;
        i += code_at(text, count, i, code);
        Drawn const d = drawn_of(*fe, font.get(), code);
        if (d.box) {
            BoxShape const b = box_shape(*fe);
            // The pen runs along the baseline; its length there, in pixels.
            double const along = (pen.x * bx - pen.y * by) / 64.0;
            boxes.push_back(along);
            pen.x += static_cast<FT_Pos>(std::lround(b.advance * 64.0 * bx));
            pen.y += static_cast<FT_Pos>(std::lround(-b.advance * 64.0 * by));
            continue;
        }
        if (!d.face)
            continue;
        set_transform(*d.face, angle);
        FT_Error const loaded =
            FT_Load_Glyph(d.face->face, d.index, FT_LOAD_DEFAULT | (grey ? 0 : FT_LOAD_TARGET_MONO));
        if (loaded != 0) {
            FT_Set_Transform(d.face->face, nullptr, nullptr);
            continue;
        }
        FT_GlyphSlot g = d.face->face->glyph;
        FT_Set_Transform(d.face->face, nullptr, nullptr);
        if (FT_Render_Glyph(g, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
            continue;
        const FT_Bitmap &bm = g->bitmap;
        int32_t gx = static_cast<int32_t>(std::lround(ox + pen.x / 64.0)) + g->bitmap_left;
        int32_t gy = static_cast<int32_t>(std::lround(oy - pen.y / 64.0)) - g->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const uint8_t *row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                uint32_t cover = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[c >> 3] >> (7 - (c & 7))) & 1) * 255
                                                                       : row[c];
                if (cover == 0)
                    continue;
                int32_t px = gx + int32_t(c), py = gy + int32_t(r);
                if (!clip_allows(*dc, t, px, py))
                    continue;
                uint32_t raw = fg;
                if (cover < 255) {
                    if (t.format == PixelFormat::Bgrx32 || t.format == PixelFormat::Bgr24) {
                        ColorRef d = color_of_raw(t, t.get(px, py));
                        auto mix = [&](uint8_t a, uint8_t b) { return uint8_t((a * cover + b * (255 - cover)) / 255); };
                        raw = raw_of(*dc, t, make_colorref(mix(colorref_red(fg_rgb), colorref_red(d)),
                                                           mix(colorref_green(fg_rgb), colorref_green(d)),
                                                           mix(colorref_blue(fg_rgb), colorref_blue(d))));
                    } else if (cover < 128) {
                        continue;
                    }
                }
                t.put(px, py, raw);
                Rect pr{px, py, px + 1, py + 1};
                touched = touched.empty() ? pr : rect_union(touched, pr);
            }
        pen.x += g->advance.x;
        pen.y += g->advance.y;
    }
    if (!boxes.empty()) {
        BoxShape const b = box_shape(*fe);
        Paint p;
        p.raw = fg;
        for (double along : boxes) {
            double const left = along + b.bearing, right = along + b.advance - b.bearing;
            fill_area(left, right, 0, b.stroke, p);
            fill_area(left, right, b.top - b.stroke, b.top, p);
            fill_area(left, left + b.stroke, 0, b.top, p);
            fill_area(right - b.stroke, right, 0, b.top, p);
        }
    }
    if (font && (font->spec.underline || font->spec.strike_out)) {
        Paint p;
        p.raw = fg;
        double thick = std::max(1.0, fe->em / 14.0);
        if (font->spec.underline)
            fill_box(-std::max(1.0, fe->descent / 2.0) - thick, -std::max(1.0, fe->descent / 2.0), p);
        if (font->spec.strike_out)
            fill_box(fe->ascent / 3.0, fe->ascent / 3.0 + thick, p);
    }
    if (!touched.empty())
        mark_dirty(*dc, touched);
    return true;
}

bool poly_text_out(Handle dc_handle, const PolyTextItem *items, size_t count)
{
    {
        Lock lock(layer_mutex());
        if (!get_dc_rec(dc_handle))
            return fail(kErrorInvalidHandle, false);
    }
    if (count == 0)
        return true;
    if (!items)
        return fail(kErrorInvalidParameter, false);
    for (size_t i = 0; i < count; ++i) {
        std::u16string w;
        for (char c : items[i].text)
            w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        if (!text_out(dc_handle, items[i].x, items[i].y, w.data(), w.size()))
            return false;
    }
    return true;
}

std::vector<std::string> font_families()
{
    Lock lock(layer_mutex());
    std::set<std::string> names;
    if (!FcInit())
        return {};
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *set = FcFontList(nullptr, pat, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8 *fam = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch && fam)
                names.insert(reinterpret_cast<const char *>(fam));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return {names.begin(), names.end()};
}

} // namespace platform::gdi

/* fontconfig loses a buffer while it parses its configuration files, once
 * per process; the leak checker of the sanitizer builds is told so here, in
 * the file that starts fontconfig, so that every program using this layer
 * inherits it. The hook has no effect in other builds. */
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
