/*
 * geometry_handlers.cpp - markers, point lights, text paths, lines,
 * polylines, polygons, NURBS curves and surfaces, area and spot lights,
 * cutting sections, circles, ellipses, spheres, cylinders, polycylinders
 * and grids between stream records and the scene.
 *
 * Relies on the core's KInsert_/Show_ entries of each kind (tolvar.h) and
 * on write_float/read_float for the numbers of light option texts, which
 * are written and read in the C locale whatever the process locale.
 */
#include "graphics/stream/binding/geometry_handlers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/stream/binding/attribute_support.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/polyhedron_attributes.h"
#include "tolvar.h"

namespace {

/* Cap words of cylinders and polycylinders, by cap index. */
char const *const kCapWords[] = {"none", "first", "second", "both"};

// Gives the position of the word in kCapWords: "second" gives 2 and "both" gives 3. An unknown or
// empty word falls back to 0, the same as "none", so a caller can't tell the two apart.
// HTK_PolyCylinder::Interpret uses the result directly as cap option bits, so the order of the
// table must not change.
int cap_index(char const *text)
{
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(text, kCapWords[i]) == 0)
            return i;
    return 0;
}

/* Bytes the core writes at most for a short kind or cap word. */
constexpr size_t kWordText = 256;

// Case-sensitive prefix test. A text shorter than the prefix fails at its terminator, so nothing
// past its end is read.
bool starts_with(char const *text, char const *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

/* ---- markers, point lights and the text path -------------------------------------------- */

TK_Status HTK_Point::Execute(BStreamFileToolkit &tk)
{
    // A key of -1 means that there is no item; the edit of the options below is skipped for it.
    ID_Key key = -1;
    switch (m_opcode) {
    case 'X':
        key = TC_KInsert_Marker(m_point[0], m_point[1], m_point[2]);
        break;
    case '.':
        key = TC_KInsert_Local_Light(m_point[0], m_point[1], m_point[2]);
        break;
    case 'd':
        key = TC_KInsert_Distant_Light(m_point[0], m_point[1], m_point[2]);
        break;
    case '|': {
        // An attribute: of the item the Geometry_Attributes block is about,
        // else of the open segment; the last key stays as it is.
        binding::Geometry_Scope geometry;
        TK_Status status = geometry.open(tk);
        if (status != TK_Normal)
            return status;
        TC_Set_Text_Path(m_point[0], m_point[1], m_point[2]);
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
    // The flag is looked at for the two light opcodes only, since the same option byte on a marker
    // has no meaning here. The edit needs the item to exist, so it can only follow the insert.
    if ((m_opcode == '.' || m_opcode == 'd') && (m_options & TKO_Light_Camera_Relative) &&
        key != -1)
        TC_Edit_Geometry_Options(key, "camera relative");
    tk.SetLastKey(key);
    return TK_Normal;
}

// Fills the record from the item behind key. The options are cleared first because a handler
// object may still hold the flag of an earlier item, and only the two light kinds go on to read
// options. Markers and text paths return from inside the switch.
TK_Status HTK_Point::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    m_options = 0;
    switch (m_opcode) {
    case 'X':
        TC_Show_Marker(key, &m_point[0], &m_point[1], &m_point[2]);
        return TK_Normal;
    case '.':
        TC_Show_Local_Light(key, &m_point[0], &m_point[1], &m_point[2]);
        break;
    case 'd':
        TC_Show_Distant_Light(key, &m_point[0], &m_point[1], &m_point[2]);
        break;
    case '|':
        // The text path is an attribute, not an item with a key of its own, so key is ignored and
        // the value comes from whatever is open in the core at the time of the call.
        TC_Show_Text_Path(&m_point[0], &m_point[1], &m_point[2]);
        return TK_Normal;
    default:
        return tk.Error();
    }
    std::string options = binding::show_text([key](char *out) { TC_Show_Geometry_Options(key, out); });
    // The whole text has to match. An empty text, or one with anything else in it, leaves the flag
    // off.
    if (options == "camera relative")
        m_options |= TKO_Light_Camera_Relative;
    return TK_Normal;
}

TK_Status HTK_Point::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // One class serves four opcodes, so the copy has to be told which one it stands for; without
    // m_opcode the switches in Execute and Interpret could not pick a kind. The other classes here
    // that branch on m_opcode pass it in the same way.
    return clone_as<HTK_Point>(tk, handler, "HTK_Point", m_opcode);
}

/* ---- lines, polylines and polygons ------------------------------------------------------ */

TK_Status HTK_Line::Execute(BStreamFileToolkit &tk)
{
    // The six floats are the two end points one after the other: p[0] to p[2] is the first, p[3]
    // to p[5] the second. Interpret fills them in the same layout.
    float const *p = m_points;
    tk.SetLastKey(TC_KInsert_Line(p[0], p[1], p[2], p[3], p[4], p[5]));
    return TK_Normal;
}

TK_Status HTK_Line::Interpret(BStreamFileToolkit &, ID_Key key, int)
{
    float *p = m_points;
    TC_Show_Line(key, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    return TK_Normal;
}

TK_Status HTK_Line::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Line>(tk, handler, "HTK_Line");
}

// Inserts the points as an open polyline for 'L' or as a polygon for 'G'. Any other opcode ends in
// an error before the last key is touched, so attributes that follow can't land on a wrong item
// through this call.
TK_Status HTK_Polypoint::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = -1;
    if (m_opcode == 'L')
        key = TC_KInsert_Polyline(m_count, m_points);
    else if (m_opcode == 'G')
        key = TC_KInsert_Polygon(m_count, m_points);
    else
        return tk.Error();
    tk.SetLastKey(key);
    return TK_Normal;
}

// Works in two passes: ask the core for the count, let SetPoints make room for that many points,
// then have the core write the coordinates straight into m_points. The opcode is checked first so
// that the two-way choices below can treat everything that is not 'L' as 'G'.
TK_Status HTK_Polypoint::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    if (m_opcode != 'L' && m_opcode != 'G')
        return tk.Error();
    int32_t count = 0;
    if (m_opcode == 'L')
        TC_Show_Polyline_Count(key, &count);
    else
        TC_Show_Polygon_Count(key, &count);
    if (count < 0)
        count = 0;
    if (!SetPoints(count))
        return tk.Error();
    // With no points there is nothing to fetch, and m_points may have no storage to hand to the
    // core.
    if (count == 0)
        return TK_Normal;
    // The core gets the count by pointer and may write to it, so it is given a copy; count stays
    // the size that SetPoints was asked for.
    int32_t shown = count;
    if (m_opcode == 'L')
        TC_Show_Polyline(key, &shown, m_points);
    else
        TC_Show_Polygon(key, &shown, m_points);
    return TK_Normal;
}

TK_Status HTK_Polypoint::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Polypoint>(tk, handler, "HTK_Polypoint", m_opcode);
}

/* ---- NURBS curves ------------------------------------------------------------------------ */

TK_Status HTK_NURBS_Curve::Execute(BStreamFileToolkit &tk)
{
    // Weights and knots are passed only when their option bit is set; a null pointer tells the
    // core that the curve has none. The parameter range is passed whatever NC_HAS_START and
    // NC_HAS_END say, so m_start and m_end must hold usable values even when the stream left them
    // out.
    ID_Key key = TC_KInsert_NURBS_Curve(m_degree, m_count, m_points,
                                        (m_options & NC_HAS_WEIGHTS) ? m_weights : nullptr,
                                        (m_options & NC_HAS_KNOTS) ? m_knots : nullptr, m_start, m_end);
    tk.SetLastKey(key);
    return TK_Normal;
}

// Reads the sizes, has SetCurve make room, then fetches the arrays. The option bits are gathered
// in a local and stored only at the end, because they depend both on the sizes and on the start
// and end values that come back with the data.
TK_Status HTK_NURBS_Curve::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int options = 0;
    int32_t degree = 0, count = 0, weight_count = 0, knot_count = 0;
    TC_Show_NURBS_Curve_Size(key, &degree, &count, &weight_count, &knot_count);
    if (!SetCurve(degree, count))
        return tk.Error();
    if (tk.GetTargetVersion() < 650) {
        // Readers of those versions take weights, knots and the parameter
        // range as always present.
        weight_count = count;
        // A full knot vector has count + degree + 1 values: a cubic with 7 control points has 7 +
        // 3 + 1 = 11 knots. Here the computed counts only serve to switch on the bits below, even
        // where the core reported 0.
        knot_count = count + degree + 1;
        options |= NC_HAS_START | NC_HAS_END;
    }
    if (weight_count > 0)
        options |= NC_HAS_WEIGHTS;
    if (knot_count > 0)
        options |= NC_HAS_KNOTS;
    // A range of 0 to 1 is the default and needs no bits. Start and end are judged separately, so
    // a curve from 0 to 0.5 gets NC_HAS_END alone, unless the old-version branch above has already
    // set both bits.
    float start = 0.0f, end = 1.0f;
    int32_t shown_degree = degree, shown_count = count;
    TC_Show_NURBS_Curve(key, &shown_degree, &shown_count, m_points,
                        (options & NC_HAS_WEIGHTS) ? m_weights : nullptr,
                        (options & NC_HAS_KNOTS) ? m_knots : nullptr, &start, &end);
    m_start = start;
    m_end = end;
    if (start != 0.0f)
        options |= NC_HAS_START;
    if (end != 1.0f)
        options |= NC_HAS_END;
    m_options = static_cast<unsigned char>(options);
    return TK_Normal;
}

TK_Status HTK_NURBS_Curve::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_NURBS_Curve>(tk, handler, "HTK_NURBS_Curve");
}

/* ---- NURBS surfaces and their trims ---------------------------------------------------- */

namespace {

/* Applies one trim (a collection with its members) to the open surface. */
void apply_trim(TK_NURBS_Trim const *trim)
{
    // A polygon or curve trim is one call to the core; a collection calls this function again for
    // its members, so nested collections come out with the nesting of the record. A trim of an
    // unknown type is passed over without an error.
    switch (trim->GetType()) {
    case NS_TRIM_POLY:
        TC_Trim_NURBS_Surface_By_Poly(trim->GetCount(), trim->GetPoints());
        break;
    case NS_TRIM_CURVE:
        TC_Trim_NURBS_Surface_By_Curve(trim->GetDegree(), trim->GetCount(), trim->GetPoints(),
                                       trim->GetWeights(), trim->GetKnots(), trim->GetStartValue(),
                                       trim->GetEndValue());
        break;
    case NS_TRIM_COLLECTION: {
        TC_Create_Trim_Collection();
        // The collection just made is the last trim of the open one.
        int32_t count = 0;
        // The count covers the trims of what is open now, whether surface or outer collection. If
        // two trims were there before, the new collection makes it 3 and index 2 is opened. Each
        // open is paired with the close after the loop, so that the next sibling goes to the outer
        // level again.
        TC_Show_Trim_Count(&count);
        TC_Open_Trim(count > 0 ? count - 1 : 0);
        for (TK_NURBS_Trim const *member = trim->GetList(); member != nullptr; member = member->GetNext())
            apply_trim(member);
        TC_Close_Trim();
        break;
    }
    default:
        break;
    }
}

/* Reads the trims of the open surface or trim collection, handing each
 * to add in order; depth counts the collections around them. */
void show_trims(int depth, std::function<void(TK_NURBS_Trim *)> const &add)
{
    // Indices refer to the surface or collection open at this moment. The recursion below opens
    // collection i and closes it again before the loop goes on, which keeps the later indices
    // valid for this level.
    int32_t count = 0;
    TC_Show_Trim_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        char type[kWordText] = {};
        TC_Show_Trim_Type(i, type);
        type[sizeof type - 1] = '\0';
        // The new trim is handed over through add, which links it into the surface's list or into
        // its parent collection. Nothing here deletes it, so add has to take it in every case.
        TK_NURBS_Trim *trim = new TK_NURBS_Trim();
        // The kind is told from single letters of the type word: 'p' in second place is a polygon,
        // 'o' in third place a collection, and everything else is read as a curve. The tests on
        // the earlier letters keep a short word from being read past its end.
        if (type[0] != '\0' && type[1] == 'p') {
            int32_t points = 0;
            TC_Show_Trim_Poly_Count(i, &points);
            // Two floats per point, u and v, plus two spare ones, so that data() points to real
            // storage even for an empty polygon. Three points give 8 floats. A negative count is
            // taken as 0.
            std::vector<float> uv(2 * static_cast<size_t>(points > 0 ? points : 0) + 2);
            int32_t shown = points;
            TC_Show_Trim_Poly(i, &shown, uv.data());
            trim->SetPoly(points > 0 ? points : 0, uv.data());
        } else if (type[0] != '\0' && type[1] != '\0' && type[2] == 'o') {
            trim->SetCollection();
            // Limits the recursion: a collection at the deepest allowed level is still added, but
            // with no members. The outermost call starts at depth 1.
            if (depth < TK_NURBS_Trim::Max_Depth) {
                TC_Open_Trim(i);
                show_trims(depth + 1, [trim](TK_NURBS_Trim *member) { trim->AppendChild(member); });
                TC_Close_Trim();
            }
        } else {
            int32_t degree = 0, points = 0;
            // The first call passes null for the arrays and only learns the degree and point
            // count; the second fills buffers sized from them. For degree 2 and 5 points that is 5
            // + 2 + 1 = 8 knots, with room for 12 control floats, 6 weights and 9 knots. The spare
            // entries keep the buffers from being empty.
            TC_Show_Trim_Curve(i, &degree, &points, nullptr, nullptr, nullptr, nullptr, nullptr);
            size_t const n = static_cast<size_t>(points > 0 ? points : 0);
            size_t const knots = n + static_cast<size_t>(degree > 0 ? degree : 0) + 1;
            std::vector<float> control(2 * n + 2), weights(n + 1), knot_values(knots + 1);
            float start = 0.0f, end = 1.0f;
            TC_Show_Trim_Curve(i, &degree, &points, control.data(), weights.data(), knot_values.data(),
                               &start, &end);
            trim->SetCurve(degree, static_cast<int>(n), control.data(), weights.data(), knot_values.data());
        }
        // Comes after the trim is filled, so a collection already has its members when it is
        // linked in. Adding in loop order keeps the order of the core's trims.
        add(trim);
    }
}

} // namespace

// Inserts the bare surface first, since trims can only be applied to existing, opened geometry,
// then applies the record's list in order. If the insert yields no key the trims are skipped.
TK_Status HTK_NURBS_Surface::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = TC_KInsert_NURBS_surface(m_u_degree, m_v_degree, m_u_count, m_v_count, m_points,
                                          (m_options & NS_HAS_WEIGHTS) ? m_weights : nullptr,
                                          (m_options & NS_HAS_KNOTS) ? m_u_knots : nullptr,
                                          (m_options & NS_HAS_KNOTS) ? m_v_knots : nullptr);
    // Weights have their own bit, while NS_HAS_KNOTS covers the u and v knots together: both
    // arrays are passed or neither.
    if (m_trims != nullptr && key != -1) {
        TC_Open_Geometry(key);
        int32_t index = 0;
        for (TK_NURBS_Trim const *trim = m_trims; trim != nullptr; trim = trim->GetNext(), ++index) {
            apply_trim(trim);
            // The index is the place of the trim in the top-level list. It must advance for each
            // trim, marked or not, to stay in step with the numbers the core gives the trims of
            // this new surface. Members of collections get no operation here.
            if (trim->GetOptions() & 0x01)
                TC_Set_Trim_Operation(index, "keep");
        }
        TC_Close_Geometry();
    }
    tk.SetLastKey(key);
    return TK_Normal;
}

// Sizes first, then SetSurface for the storage, then the arrays, and last the trims, which need
// the surface open. m_options is written once at the end, when it is known whether any trim was
// found.
TK_Status HTK_NURBS_Surface::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t u_degree = 0, v_degree = 0, u_count = 0, v_count = 0;
    int32_t weight_count = 0, u_knot_count = 0, v_knot_count = 0;
    TC_Show_NURBS_Surface_Size(key, &u_degree, &v_degree, &u_count, &v_count, &weight_count,
                               &u_knot_count, &v_knot_count);
    if (!SetSurface(u_degree, v_degree, u_count, v_count))
        return tk.Error();
    int options = 0;
    if (weight_count > 0)
        options |= NS_HAS_WEIGHTS;
    // One bit stands for both directions, so knots reported in either of them make the core fill
    // both arrays.
    if (u_knot_count > 0 || v_knot_count > 0)
        options |= NS_HAS_KNOTS;
    TC_Show_NURBS_Surface(key, &u_degree, &v_degree, &u_count, &v_count, m_points,
                          (options & NS_HAS_WEIGHTS) ? m_weights : nullptr,
                          (options & NS_HAS_KNOTS) ? m_u_knots : nullptr,
                          (options & NS_HAS_KNOTS) ? m_v_knots : nullptr);
    if (key != -1) {
        TC_Open_Geometry(key);
        show_trims(1, [this](TK_NURBS_Trim *trim) { AppendTrim(trim); });
        TC_Close_Geometry();
        // The bit follows the list itself, not the count reported by the core, so it is set only
        // when there is a trim to write.
        if (m_trims != nullptr)
            options |= NS_HAS_TRIMS;
    }
    m_options = static_cast<unsigned char>(options);
    return TK_Normal;
}

TK_Status HTK_NURBS_Surface::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_NURBS_Surface>(tk, handler, "HTK_NURBS_Surface");
}

/* ---- area lights --------------------------------------------------------------------------- */

bool HTK_Area_Light::bright_side_text(int options, std::string *text)
{
    // The whole option value must equal one of the four cases; a value with any further bit set
    // gives false, and Execute then reports an error without inserting a light. Zero gives an
    // empty text, which leaves the side unsaid.
    switch (options) {
    case 0:
        *text = "";
        return true;
    case TKO_Area_Light_Front:
        *text = "bright side=front";
        return true;
    case TKO_Area_Light_Back:
        *text = "bright side=back";
        return true;
    case TKO_Area_Light_Both:
        *text = "bright side=both";
        return true;
    default:
        return false;
    }
}

bool HTK_Area_Light::parse_bright_side(char const *text, int *options)
{
    // A text that doesn't begin with 'b', the empty one included, counts as having no bright side,
    // which is success with 0.
    if (text[0] != 'b') {
        *options = 0;
        return true;
    }
    // "bright side=" then front, back or both: the second letter of the
    // side tells them apart.
    if (std::strlen(text) < 14)
        return false;
    // "bright side=" takes up indices 0 to 11, so the side starts at 12 and its second letter is
    // at 13: 'r' in front, 'a' in back, 'o' in both. The length test above makes sure that this
    // index exists.
    switch (text[13]) {
    case 'r':
        *options = TKO_Area_Light_Front;
        return true;
    case 'a':
        *options = TKO_Area_Light_Back;
        return true;
    case 'o':
        *options = TKO_Area_Light_Both;
        return true;
    default:
        return false;
    }
}

TK_Status HTK_Area_Light::Execute(BStreamFileToolkit &tk)
{
    std::string options;
    if (!bright_side_text(m_options, &options))
        return tk.Error();
    tk.SetLastKey(TC_KInsert_Area_Light(m_count, m_points, options.c_str()));
    return TK_Normal;
}

TK_Status HTK_Area_Light::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t count = 0;
    // Only the count is wanted here, so the second output is null. The points and the option text
    // come together in the later call, once SetPoints has made room.
    TC_Show_Area_Light_Count(key, &count, nullptr);
    if (count < 0)
        count = 0;
    if (!SetPoints(count))
        return tk.Error();
    int32_t shown = count;
    std::string options = binding::show_text(
        [&](char *out) { TC_Show_Area_Light(key, &shown, count > 0 ? m_points : nullptr, out); });
    int side = 0;
    if (!parse_bright_side(options.c_str(), &side))
        return tk.Error();
    m_options = static_cast<unsigned char>(side);
    return TK_Normal;
}

TK_Status HTK_Area_Light::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Area_Light>(tk, handler, "HTK_Area_Light");
}

/* ---- spot lights --------------------------------------------------------------------------- */

bool HTK_Spot_Light::options_text(int options, float cone, float sharpness, float concentration,
                                  std::string *text)
{
    // Builds the items in a fixed order: camera relative, cone, sharpness, concentration, with a
    // comma before each item that isn't the first. parse_options relies on this order. A
    // camera-relative light with its cone in degrees gives "camera relative,illumination
    // cone=<number> degrees".
    text->clear();
    char number[32];
    if (options & TKO_Spot_Camera_Relative)
        *text += "camera relative";
    int const outer = options & TKO_Spot_Outer_Mask;
    if (outer != 0) {
        // The outer bits name one unit each, degrees or field; both at once name none, so the text
        // is refused. Since this returns after the text was begun, the caller must not use it on
        // false.
        if (outer == 3)
            return false;
        if (!text->empty())
            *text += ',';
        BBaseOpcodeHandler::write_float(number, cone);
        *text += "illumination cone=";
        *text += number;
        *text += outer == TKO_Spot_Outer_Degrees ? " degrees" : " fru";
    }
    int const inner = options & TKO_Spot_Inner_Mask;
    if (inner != 0) {
        if (!text->empty())
            *text += ',';
        BBaseOpcodeHandler::write_float(number, sharpness);
        *text += "edge sharpness=";
        *text += number;
        // Unlike the outer unit, this has three valid values: degrees and fru follow a space,
        // while percent is joined directly to the number. The parser tells them apart by just
        // that.
        if (inner == TKO_Spot_Inner_Degrees)
            *text += " degrees";
        else if (inner == TKO_Spot_Inner_Field)
            *text += " fru";
        else
            *text += "%";
    }
    if (options & TKO_Spot_Concentration) {
        if (!text->empty())
            *text += ',';
        BBaseOpcodeHandler::write_float(number, concentration);
        *text += "concentration=";
        *text += number;
    }
    return true;
}

bool HTK_Spot_Light::parse_options(char const *text, int *options, float *cone, float *sharpness,
                                   float *concentration)
{
    // Reads the items strictly in the order options_text writes them, each one optional. The bits
    // collect in a local and reach *options only on success, but cone, sharpness and concentration
    // are written as they are read, so on false they may already have changed. An item that is
    // absent leaves its value as it was.
    int byte = 0;
    char const *p = text;
    // Each step reads one item and leaves p after its ',' (or at the end).
    auto next_item = [&p] {
        while (*p != '\0' && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    };
    if (starts_with(p, "cam")) {
        byte |= TKO_Spot_Camera_Relative;
        next_item();
    }
    // A short prefix picks the item, then the full keyword is demanded. An item that starts right
    // but is spelled differently is thus an error instead of being skipped.
    if (starts_with(p, "illum")) {
        if (!starts_with(p, "illumination cone="))
            return false;
        char const *after = p + std::strlen("illumination cone=");
        *cone = BBaseOpcodeHandler::read_float(after, &after);
        // read_float leaves after at the first character behind the number. For "illumination
        // cone=<number> degrees" that is the space, and the letter after it gives the unit: 'd'
        // for degrees, 'f' for fru. A cone with no unit is an error.
        if (*after != ' ')
            return false;
        ++after;
        if (*after == 'd')
            byte |= TKO_Spot_Outer_Degrees;
        else if (*after == 'f')
            byte |= TKO_Spot_Outer_Field;
        else
            return false;
        p = after;
        next_item();
    }
    if (starts_with(p, "edge")) {
        if (!starts_with(p, "edge sharpness="))
            return false;
        char const *after = p + std::strlen("edge sharpness=");
        *sharpness = BBaseOpcodeHandler::read_float(after, &after);
        // The percent sign follows the number with no space between. In the other two cases
        // after[1] is read only once a space was found, so the end of the text is never passed.
        if (*after == '%') {
            byte |= TKO_Spot_Inner_Percent;
        } else if (*after == ' ' && after[1] == 'd') {
            byte |= TKO_Spot_Inner_Degrees;
        } else if (*after == ' ' && after[1] == 'f') {
            byte |= TKO_Spot_Inner_Field;
        } else {
            return false;
        }
        p = after;
        next_item();
    }
    // Concentration is the last item and has no unit, so neither the end of the number nor a
    // following comma needs to be found.
    if (starts_with(p, "conc")) {
        if (!starts_with(p, "concentration="))
            return false;
        *concentration = BBaseOpcodeHandler::read_float(p + std::strlen("concentration="));
        byte |= TKO_Spot_Concentration;
    }
    *options = byte;
    return true;
}

TK_Status HTK_Spot_Light::Execute(BStreamFileToolkit &tk)
{
    std::string options;
    // m_outer is written as the cone and m_inner as the edge sharpness; the unit bits in m_options
    // say how each number is meant.
    if (!options_text(m_options, m_outer, m_inner, m_concentration, &options))
        return tk.Error();
    tk.SetLastKey(TC_KInsert_Spot_Light(m_position, m_target, options.c_str()));
    return TK_Normal;
}

TK_Status HTK_Spot_Light::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    // Position and target go straight into the record while the option text is being fetched, so
    // they are already replaced if the text then fails to parse. Values whose bit is off in
    // m_options carry no meaning.
    std::string options =
        binding::show_text([&](char *out) { TC_Show_Spot_Light(key, m_position, m_target, out); });
    int byte = 0;
    if (!parse_options(options.c_str(), &byte, &m_outer, &m_inner, &m_concentration))
        return tk.Error();
    m_options = static_cast<unsigned char>(byte);
    return TK_Normal;
}

TK_Status HTK_Spot_Light::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Spot_Light>(tk, handler, "HTK_Spot_Light");
}

/* ---- cutting sections ------------------------------------------------------------------- */

TK_Status HTK_Cutting_Plane::Execute(BStreamFileToolkit &tk)
{
    tk.SetLastKey(TC_KInsert_Cutting_Section(m_count, m_planes));
    return TK_Normal;
}

TK_Status HTK_Cutting_Plane::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t count = 0;
    TC_Show_Cutting_Section_Count(key, &count);
    if (count < 0)
        count = 0;
    // Room for the planes has to exist before the core writes them. A section with no planes is
    // valid and skips the fetch.
    if (!SetPlanes(count))
        return tk.Error();
    if (count > 0) {
        int32_t shown = count;
        TC_Show_Cutting_Section(key, &shown, m_planes);
    }
    return TK_Normal;
}

TK_Status HTK_Cutting_Plane::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Cutting_Plane>(tk, handler, "HTK_Cutting_Plane");
}

/* ---- circles, arcs, chords and wedges --------------------------------------------------- */

TK_Status HTK_Circle::Execute(BStreamFileToolkit &tk)
{
    // The four opcodes share one record of three points and differ only in the shape the core
    // makes of them: full circle, arc, chord or wedge.
    ID_Key key = -1;
    switch (m_opcode) {
    case 'C':
        key = TC_KInsert_Circle(GetStart(), GetMiddle(), GetEnd());
        break;
    case 'c':
        key = TC_KInsert_Circular_Arc(GetStart(), GetMiddle(), GetEnd());
        break;
    case '\\':
        key = TC_KInsert_Circular_Chord(GetStart(), GetMiddle(), GetEnd());
        break;
    case 'w':
        key = TC_KInsert_Circular_Wedge(GetStart(), GetMiddle(), GetEnd());
        break;
    default:
        return tk.Error();
    }
    tk.SetLastKey(key);
    // The centre is an optional extra set on the finished item by its key, so it can only follow
    // the insert and is skipped when there is no key.
    if ((GetOptions() & Option_Center) && key != -1) {
        float const *c = GetCenter();
        TC_Set_Circular_Center_By_Key(key, c[0], c[1], c[2]);
    }
    return TK_Normal;
}

TK_Status HTK_Circle::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    // Nine floats hold the three points in a row: start at 0, middle at 3, end at 6.
    float points[9] = {};
    switch (m_opcode) {
    case 'C':
        TC_Show_Circle(key, points, points + 3, points + 6);
        break;
    case 'c':
        TC_Show_Circular_Arc(key, points, points + 3, points + 6);
        break;
    case '\\':
        TC_Show_Circular_Chord(key, points, points + 3, points + 6);
        break;
    case 'w':
        TC_Show_Circular_Wedge(key, points, points + 3, points + 6);
        break;
    default:
        return tk.Error();
    }
    SetStart(points);
    SetMiddle(points + 3);
    SetEnd(points + 6);
    // Cleared before the centre is stored, not after, so that bits left from an earlier item go
    // but nothing SetCenter records is wiped. The centre is taken over only if the core says it
    // has one.
    SetOptions(0);
    float centre[3] = {};
    if (TC_Show_Circular_Center(key, &centre[0], &centre[1], &centre[2]) != 0)
        SetCenter(centre);
    return TK_Normal;
}

TK_Status HTK_Circle::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Circle>(tk, handler, "HTK_Circle", m_opcode);
}

/* ---- ellipses ---------------------------------------------------------------------------- */

TK_Status HTK_Ellipse::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = -1;
    if (m_opcode == 'E')
        key = TC_KInsert_Ellipse(GetCenter(), GetMajor(), GetMinor());
    else if (m_opcode == 'e')
        key = TC_KInsert_Elliptical_Arc(GetCenter(), GetMajor(), GetMinor(), GetLimits()[0],
                                        GetLimits()[1]);
    else
        return tk.Error();
    tk.SetLastKey(key);
    return TK_Normal;
}

TK_Status HTK_Ellipse::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    float centre[3] = {}, major[3] = {}, minor[3] = {};
    // A full ellipse has no limits of its own and keeps 0 and 1, the whole range; an arc
    // overwrites both.
    float start = 0.0f, end = 1.0f;
    if (m_opcode == 'E')
        TC_Show_Ellipse(key, centre, major, minor);
    else if (m_opcode == 'e')
        TC_Show_Elliptical_Arc(key, centre, major, minor, &start, &end);
    else
        return tk.Error();
    SetPoints(centre, major, minor);
    SetLimits(start, end);
    return TK_Normal;
}

TK_Status HTK_Ellipse::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Ellipse>(tk, handler, "HTK_Ellipse", m_opcode);
}

/* ---- spheres ----------------------------------------------------------------------------- */

TK_Status HTK_Sphere::Execute(BStreamFileToolkit &tk)
{
    tk.SetLastKey(TC_KInsert_Sphere(GetCenter(), GetRadius(), GetAxis(), GetOrtho()));
    return TK_Normal;
}

namespace {

/* v made unit length; a zero vector is kept. */
void normalise(float *v)
{
    // The sum is formed in double, where the squares of even the largest floats can't overflow.
    // For a vector along one axis the result is exactly 1 or -1: (0, 2, 0) has length 2 and
    // becomes (0, 1, 0).
    double const length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (length > 0.0)
        for (int i = 0; i < 3; ++i)
            v[i] = static_cast<float>(v[i] / length);
}

} // namespace

TK_Status HTK_Sphere::Interpret(BStreamFileToolkit &, ID_Key key, int)
{
    float centre[3] = {}, axis[3] = {}, ortho[3] = {};
    float radius = 0.0f;
    TC_Show_Sphere(key, centre, &radius, axis, ortho);
    // Must come before the comparison below, which tests for exact unit vectors. An axis of (0, 2,
    // 0) with an ortho of (5, 0, 0) counts as the default orientation only after this step.
    normalise(axis);
    normalise(ortho);
    SetCenter(centre);
    SetRadius(radius);
    SetAxis(axis);
    SetOrtho(ortho);
    bool const oriented = axis[0] == 0.0f && axis[1] == 1.0f && axis[2] == 0.0f &&
                          ortho[0] == 1.0f && ortho[1] == 0.0f && ortho[2] == 0.0f;
    // The bit is set first and taken away again for any other orientation, while the remaining
    // option bits of the record are kept. The comparison is exact, so a slightly tilted axis is
    // written out in full.
    unsigned char options = GetOptions() | Option_Default_Orientation;
    if (!oriented)
        options &= static_cast<unsigned char>(~Option_Default_Orientation);
    SetOptions(options);
    return TK_Normal;
}

TK_Status HTK_Sphere::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Sphere>(tk, handler, "HTK_Sphere");
}

/* ---- cylinders ---------------------------------------------------------------------------- */

TK_Status HTK_Cylinder::Execute(BStreamFileToolkit &tk)
{
    // Guards the table lookup below, which has entries for 0 to 3 only.
    if (GetCaps() > 3)
        return tk.Error();
    // Six floats, the two ends of the axis one after the other.
    float const *axis = GetAxis();
    tk.SetLastKey(TC_KInsert_Cylinder(axis, axis + 3, GetRadius(), kCapWords[GetCaps()]));
    return TK_Normal;
}

TK_Status HTK_Cylinder::Interpret(BStreamFileToolkit &, ID_Key key, int)
{
    float axis[6] = {};
    float radius = 0.0f;
    char caps[kWordText] = {};
    TC_Show_Cylinder(key, axis, axis + 3, &radius, caps);
    // Makes sure the word is terminated before cap_index compares it.
    caps[sizeof caps - 1] = '\0';
    SetAxis(axis);
    SetRadius(radius);
    SetCaps(static_cast<unsigned char>(cap_index(caps)));
    return TK_Normal;
}

TK_Status HTK_Cylinder::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Cylinder>(tk, handler, "HTK_Cylinder");
}

/* ---- polycylinders ----------------------------------------------------------------------- */

TK_Status HTK_PolyCylinder::Execute(BStreamFileToolkit &tk)
{
    // The option byte holds more than the caps, so it is masked before it is used as an index into
    // kCapWords; the two cap bits together select "both".
    unsigned char const options = GetCylinderOptions();
    ID_Key key = TC_KInsert_PolyCylinder(GetPointCount(), GetPoints(), GetRadiusCount(), GetRadii(),
                                         kCapWords[options & (Cap_First | Cap_Second)]);
    // End normals are set only from version 850 on and only if the record has at least one. They
    // belong to the faces of the item, where face 0 is the first end and face 1 the second, so the
    // geometry and then the face must be open around each set.
    if (key != -1 && binding::tolvar_version(tk) >= 850 &&
        (options & (First_Normal_Set | Second_Normal_Set))) {
        TC_Open_Geometry(key);
        for (int end = 0; end < 2; ++end) {
            if (!(options & (end == 0 ? First_Normal_Set : Second_Normal_Set)))
                continue;
            float const *normal = GetEndNormal(end);
            TC_Open_Face(end);
            TC_Set_Normal(normal[0], normal[1], normal[2]);
            TC_Close_Face();
        }
        TC_Close_Geometry();
    }
    // apply gets no key argument, so the record has to carry the new key before the call. If it
    // fails, its status is returned and the last key is not updated.
    if (key != -1) {
        // The per-point attributes the record carries, as for shells.
        SetKey(key);
        TK_Status status = HTK_Polyhedron_Attributes::apply(*this, tk);
        if (status != TK_Normal)
            return status;
    }
    tk.SetLastKey(key);
    return TK_Normal;
}

TK_Status HTK_PolyCylinder::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int32_t point_count = 0, radius_count = 0;
    TC_Show_PolyCylinder_Counts(key, &point_count, &radius_count, nullptr);
    if (point_count < 0)
        point_count = 0;
    if (radius_count < 0)
        radius_count = 0;
    // These setters report success as 0, the opposite of SetPoints in HTK_Polypoint, so the test
    // here is for a nonzero result.
    if (SetPoints(point_count) != 0 || SetRadii(radius_count) != 0)
        return tk.Error();
    char caps[kWordText] = {};
    // The core writes straight into the record's arrays, which were sized just above. GetRadii
    // returns a const pointer, hence the cast.
    int32_t shown_points = point_count, shown_radii = radius_count;
    TC_Show_PolyCylinder(key, &shown_points, GetPoints(), &shown_radii,
                         const_cast<float *>(GetRadii()), caps);
    caps[sizeof caps - 1] = '\0';
    unsigned char options = static_cast<unsigned char>(cap_index(caps));
    // Replaces the whole option byte with the cap bits, so it has to come before the normals and
    // attributes, which add their own bits to it.
    SetCylinderOptions(options);
    TC_Open_Geometry(key);
    for (int end = 0; end < 2; ++end) {
        TC_Open_Face(end);
        // An end without a normal of its own is left out of the record; asking for the normal is
        // only meaningful once the core has confirmed that one exists.
        if (TC_Show_Existence("normal") != 0) {
            float normal[3] = {};
            TC_Show_Normal(&normal[0], &normal[1], &normal[2]);
            SetEndNormal(end, normal);
            // Read again after SetEndNormal, so that a change made by that call, or by the first
            // pass of the loop, isn't lost when the byte is stored.
            options = GetCylinderOptions();
            options |= end == 0 ? (First_Normal_Set | First_Normal) : (Second_Normal_Set | Second_Normal);
            SetCylinderOptions(options);
        }
        TC_Close_Face();
    }
    TC_Close_Geometry();
    // There are three outcomes: a failure ends the read with an error, nothing found leaves the
    // options alone, and anything else marks the record as carrying per-point attributes.
    int const gathered = HTK_Polyhedron_Attributes::gather(*this, key, tk);
    if (gathered == HTK_Polyhedron_Attributes::Gather_Failed)
        return TK_Error;
    if (gathered != HTK_Polyhedron_Attributes::Gather_Nothing)
        SetCylinderOptions(GetCylinderOptions() | Cylinder_Attributes);
    return TK_Normal;
}

TK_Status HTK_PolyCylinder::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_PolyCylinder>(tk, handler, "HTK_PolyCylinder");
}

/* ---- grids ------------------------------------------------------------------------------- */

TK_Status HTK_Grid::Execute(BStreamFileToolkit &tk)
{
    // Nine floats form three triples, passed on at offsets 0, 3 and 6. A type of 1 is radial and
    // every other value is taken as quadrilateral.
    float const *p = GetPoints();
    tk.SetLastKey(TC_KInsert_Grid(GetType() == 1 ? "radial" : "quadrilateral", p, p + 3, p + 6,
                                  GetCounts()[0], GetCounts()[1]));
    return TK_Normal;
}

TK_Status HTK_Grid::Interpret(BStreamFileToolkit &, ID_Key key, int)
{
    char type[32] = {};
    float points[9] = {};
    int32_t first = 0, second = 0;
    TC_Show_Grid(key, type, points, points + 3, points + 6, &first, &second);
    type[sizeof type - 1] = '\0';
    // Only the first letter decides: 'r' is radial, and anything else, even an empty word, is
    // stored as 0, which Execute writes back as quadrilateral.
    SetType(type[0] == 'r' ? 1 : 0);
    SetPoints(points, points + 3, points + 6);
    SetCounts(first, second);
    return TK_Normal;
}

TK_Status HTK_Grid::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Grid>(tk, handler, "HTK_Grid");
}
