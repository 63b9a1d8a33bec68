/*
 * pick_context.cpp - the Dimension tool's picking (pick_context.h).
 */
#include "redline/dimension/pick_context.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/measure_geometry.h"
#include "redline/dimension/pick_items.h"
#include "redline/dimension/vec3f.h"

namespace {

/* Sheet paths longer than this are refused. */
constexpr size_t kSheetPathLimit = 511;

std::string lower(EString const &text)
{
    std::string s = text.GetAsSTLString();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(std::string const &text, char const *part) { return text.find(part) != std::string::npos; }

/* The full name of the segment of key, lower case. */
std::string full_name(ITolvarManager *manager, TC_Key key)
{
    EString name;
    manager->TC_Show_Segment(key, name);
    return lower(name);
}

// Lower case, because callers compare the type with literals such as "segment", "shell" and
// "circular arc".
std::string key_type(ITolvarManager *manager, TC_Key key)
{
    EString type;
    manager->TC_Show_Key_Type(key, type);
    return lower(type);
}

/* The key path of the current selection item, geometry first. */
std::vector<TC_Key> selection_keys(ITolvarManager *manager)
{
    int32_t count = 0;
    manager->TC_Show_Selection_Keys_Count(&count);
    std::vector<TC_Key> keys(static_cast<size_t>(std::max(count, 0)));
    // The second call writes count again, so the vector is cut to that value afterwards. With no
    // keys the call is skipped and the result is empty.
    if (count > 0)
        manager->TC_Show_Selection_Keys(&count, keys.data());
    keys.resize(static_cast<size_t>(std::max(count, 0)));
    return keys;
}

/* The segment holding key: key itself when it is a segment. */
TC_Key owner_segment(ITolvarManager *manager, TC_Key key, std::string const &type)
{
    return type == "segment" ? key : manager->TC_KShow_Owner_By_Key(key);
}

// The slot owns its item: whatever it held is deleted before the new one goes in. Passing nullptr
// empties it, so pointers taken from the slot earlier must not be used after this call.
void replace_slot(EPickItem **slot, EPickItem *item)
{
    delete *slot;
    *slot = item;
}

/* The number a user option's value starts with, read in the C locale
 * whatever the process's; a value in quotes is read inside them. 0 when
 * it holds none. */
float option_number(EString const &value)
{
    std::string text = value.GetAsSTLString();
    // Leading blanks and an opening quote are skipped, and reading stops at the first character
    // that cannot belong to the number: "12.5 mm" gives 12.5, with or without quotes around it.
    size_t const start = text.find_first_not_of(" \t\"");
    if (start == std::string::npos)
        return 0.0f;
    std::istringstream in(text.substr(start));
    in.imbue(std::locale::classic());
    float number = 0.0f;
    if (!(in >> number))
        return 0.0f;
    return number;
}

float distance3(float const *a, float const *b)
{
    float d[3];
    Vec3fSub(a, b, d);
    return Vec3fLength(d);
}

/* Selectability set on the pick segment for one search, locked against
 * what lies below it, and taken off again afterwards. */
class SearchSelectability {
public:
    SearchSelectability(ITolvarManager *manager, TC_Key segment, char const *selectability)
        : mManager(manager), mSegment(segment)
    {
        mManager->TC_Open_Segment_By_Key(mSegment);
        mManager->TC_Set_Selectability(selectability);
        mManager->TC_Set_Rendering_Options("attribute lock=selectability");
        mManager->TC_Close_Segment();
    }
    // Runs on every way out of a search, early returns included. The segment is reopened by key,
    // so it does not matter which segment is open at that moment. The lock comes off together with
    // the selectability it protected.
    ~SearchSelectability()
    {
        mManager->TC_Open_Segment_By_Key(mSegment);
        mManager->TC_UnSet_One_Rendering_Option("attribute lock");
        mManager->TC_UnSet_Selectability();
        mManager->TC_Close_Segment();
    }
    // A copy would take the settings off twice, the first time while the search still needs them.
    SearchSelectability(SearchSelectability const &) = delete;
    SearchSelectability &operator=(SearchSelectability const &) = delete;

private:
    ITolvarManager *mManager;
    TC_Key mSegment;
};

/* What the selection reports of its current item. The point hit comes
 * in the coordinates of the item's own segment (`local`), as the item's
 * points are: a caller carries it to the world as it carries them. */
struct Hit {
    TC_Key key = -1;
    int32_t vertex = 0, edge = 0, face = 0;
    std::string type;
    float local[3] = {0.0f, 0.0f, 0.0f};
    float window[3] = {0.0f, 0.0f, 0.0f};
};

Hit current_hit(ITolvarManager *manager)
{
    Hit hit;
    manager->TC_Show_Selection_Element(&hit.key, &hit.vertex, &hit.edge, &hit.face);
    // With no element under the cursor the key stays -1 and the type empty; callers test the key
    // before they use anything else in the hit.
    if (hit.key != -1)
        hit.type = key_type(manager, hit.key);
    manager->TC_Show_Selection_Position(&hit.window[0], &hit.window[1], &hit.window[2], &hit.local[0],
                                        &hit.local[1], &hit.local[2]);
    return hit;
}

} // namespace

// Measures the diagonal of the visible window in viewpoint units by carrying two opposite window
// corners there. A window 4 wide and 3 high gives 5, of which PickAt takes a hundredth, 0.05. The
// result therefore follows the zoom.
float PickTolerance(TolvarView *view)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return 0.0f;
    float low[3] = {-1.0f, -1.0f, 0.0f}, high[3] = {1.0f, 1.0f, 0.0f};
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Compute_Coordinates(".", "outer window", low, "viewpoint", low);
    manager->TC_Compute_Coordinates(".", "outer window", high, "viewpoint", high);
    manager->TC_Close_Segment();
    return std::hypot(high[0] - low[0], high[1] - low[1]);
}

// Converts p in place. Which conversion applies depends on sheetLayout, which FindPickSegment sets
// from the sheet's "layout" option, so that search has to come before points are converted.
void EPickContext::ToWorld(TC_Key segment, float *p)
{
    if (!view)
        return;
    if (sheetLayout)
        view->ConvertToWorldSpace2(segment, p);
    else
        view->ConvertToWorldSpace(segment, p);
}

// Empties the slot, settles the pick segment and mode, then searches for holes and, failing those,
// for other geometry. True means the slot holds a real pick. On false it holds an EPickNone at the
// cursor, except when the call gave up before searching (no view, manager or pick segment): then
// it is null, so callers must test the pointer. The slot's item belongs to the caller.
bool EPickContext::PickAt(float x, float y, float z, EPickItem **slot, TC_Key *pick_segment, float *value_factor)
{
    if (!slot || !pick_segment || !value_factor)
        return false;
    replace_slot(slot, nullptr);
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return false;
    // A caller that passes back the key found earlier skips this search; value_factor and
    // sheetLayout then keep the values of that earlier search.
    if (*pick_segment == -1) {
        *pick_segment = FindPickSegment(x, y, value_factor);
        if (*pick_segment == -1)
            return false;
    }
    UpdatePickMode(*pick_segment);

    tolerance = PickTolerance(view) * 0.01f;
    // The view's bounding radius walks every point of the model: it is
    // measured when picking starts in a pick segment and kept while the
    // picks stay there (the model does not change under a dimension being
    // made), not on every move.
    if (*pick_segment != mAllowanceSegment) {
        holeDepthAllowance = view->GetBoundingRadius() * 0.025f;
        mAllowanceSegment = *pick_segment;
    }
    // Starts far beyond the depths expected, so that the first hit in PickHoles counts as the
    // nearest so far.
    bestDepth = 100000.0f;

    float cursor[3] = {x, y, z};
    // Two points at the cursor's window position, far apart in depth, become the line of sight in
    // world space. MakeHoleFromMarker uses its direction in 2D picking, so both must be set before
    // the hole search.
    Vec3fSet(rayNear, x, y, 10000.0f);
    Vec3fSet(rayFar, x, y, -10000.0f);
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Compute_Coordinates(".", "outer window", rayNear, "world", rayNear);
    manager->TC_Compute_Coordinates(".", "outer window", rayFar, "world", rayFar);
    manager->TC_Compute_Coordinates(".", "outer window", cursor, "world", cursor);
    manager->TC_Close_Segment();

    manager->TC_Open_Segment_By_Key(view->GetViewKey());
    manager->TC_Set_Driver_Options("selection proximity=0.3");
    manager->TC_Set_Heuristics("related selection limit=9");
    // Switches off the whole view first; SearchSelectability then switches chosen geometry on
    // again in the pick segment alone, so neighbouring views cannot be hit.
    manager->TC_Set_Selectability("everything=off");
    if (pickHolesFirst)
        PickHoles(x, y, slot, *pick_segment, *value_factor);
    if (!*slot)
        PickGeometry(x, y, slot, *pick_segment, *value_factor);
    manager->TC_UnSet_Selectability();
    manager->TC_Close_Segment();

    if (*slot)
        return true;
    // Nothing was hit, but the caller still gets an item whose reported point follows the cursor.
    EPickNone *none = new EPickNone;
    Vec3fCopy(cursor, none->reported);
    *slot = none;
    return false;
}

// Finds the segment whose geometry is to be picked and, on the way, refreshes sheetLayout and
// value_factor. Returns -1 when nothing suitable lies under the cursor; both are then left as they
// were.
TC_Key EPickContext::FindPickSegment(float x, float y, float *value_factor)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager)
        return -1;
    TC_Key const view_key = view->GetViewKey();
    TC_Key result = -1;
    bool through_view = false;
    std::string sheet;
    manager->TC_Open_Segment_By_Key(view_key);
    if (manager->TC_Compute_Selection(".", ".", "v", x, y) > 0) {
        do {
            // Keys come geometry first and a later match overwrites an earlier one, so the
            // outermost match of a hit is kept. Of ".../view1/3dmodel/part", ".../view1/3dmodel"
            // and ".../view1", all of which contain "/view", the last one wins. Across related
            // hits the last match wins too.
            for (TC_Key key : selection_keys(manager)) {
                if (key == view_key)
                    through_view = true;
                if (key_type(manager, key) != "segment")
                    continue;
                std::string const name = full_name(manager, key);
                // A sheet path too long for the sheet's record is not
                // taken.
                if (contains(name, "/sheet") && name.size() <= kSheetPathLimit)
                    sheet = name;
                if (contains(name, "/view") || contains(name, "/layer") || contains(name, "/sheetreviews"))
                    result = key;
            }
        } while (manager->TC_Find_Related_Selection() != 0);
    }
    manager->TC_Close_Segment();
    // A part or assembly has neither views nor layers: its geometry is
    // picked in the view's own segment.
    if (result == -1 && through_view)
        result = view_key;
    if (result == -1)
        return -1;

    if (!sheet.empty() && manager->TC_QShow_Existence(sheet.c_str(), "self") > 0) {
        manager->TC_Open_Segment(sheet.c_str());
        // Reset before the option is read, so a sheet without user options does not inherit the
        // setting of the sheet picked before. Without a usable sheet the old setting stands.
        sheetLayout = false;
        if (manager->TC_Show_Existence("user options") > 0) {
            EString value;
            manager->TC_Show_One_User_Option("layout", value);
            sheetLayout = value == EString("true");
        }
        manager->TC_Close_Segment();
    }

    float matrix[16] = {};
    manager->TC_Open_Segment_By_Key(result);
    manager->TC_Open_Segment("3DModel");
    manager->TC_Show_Net_Modelling_Matrix(matrix);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // Reads just the first three matrix elements, the image of the model's x axis; their length is
    // the scale of the view. A row of (0.3, 0.4, 0) has length 0.5 and gives a factor of 2. A zero
    // length would divide by zero, so the caller's factor is kept instead.
    float const length = Vec3fLength(matrix);
    if (length != 0.0f && value_factor)
        *value_factor = 1.0f / length;
    return result;
}

// Sets pick3D, which decides what PickGeometry may select and whether offered points are flattened
// to z = 0. It is false just for a drawing whose view is neither marked as shaded nor rotated.
void EPickContext::UpdatePickMode(TC_Key pick_segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || pick_segment == -1)
        return;
    bool flag = false;
    manager->TC_Open_Segment_By_Key(pick_segment);
    if (manager->TC_Show_Existence("user options") > 0) {
        EString shaded;
        manager->TC_Show_One_User_Option("shaded", shaded);
        flag = lower(shaded) == "yes";
    }
    // The view is taken as rotated when it looks along none of the model's
    // axes.
    if (manager->TC_QShow_Existence("3dModel", "self") > 0) {
        // Converting the origin along with the up point and subtracting the two removes the
        // translation and leaves the direction alone. The absolute values make looking along a
        // negative axis count the same as along the positive one.
        float origin[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
        manager->TC_Compute_Coordinates("3dModel", "world", origin, "object", origin);
        manager->TC_Compute_Coordinates("3dModel", "world", up, "object", up);
        float d[3] = {std::fabs(up[0] - origin[0]), std::fabs(up[1] - origin[1]), std::fabs(up[2] - origin[2])};
        float n[3] = {0.0f, 0.0f, 0.0f};
        manager->TC_Compute_Normalized_Vector(d, n);
        bool on_axis = false;
        // In a unit vector one component close to 1 forces the other two close to 0. (0, 0, 1) is
        // on an axis; (0.707, 0.707, 0) has no component within 0.001 of 1 and counts as rotated.
        // The margin allows about 2.5 degrees of tilt.
        for (float c : n)
            on_axis = on_axis || std::fabs(c - 1.0f) <= 0.001f;
        if (!on_axis)
            flag = true;
    }
    manager->TC_Close_Segment();
    TolvarModel *model = view->GetTolvarModel();
    bool const drawing = model && model->GetNevraType() == TolvarModel::kDrawing;
    pick3D = !drawing || flag;
}

// Walks all related hits and keeps the hole whose marker is nearest, unless a shell in front hides
// it. bestDepth carries the comparison from hit to hit; smaller depths are nearer. The slot may
// end up empty, and PickAt then goes on to PickGeometry.
void EPickContext::PickHoles(float x, float y, EPickItem **slot, TC_Key pick_segment, float value_factor)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || !slot || pick_segment == -1)
        return;
    // Markers take the vertices of shells with them; the hole search wants
    // the marker geometry only (a face in front hides a hole whatever its
    // vertices), and testing every vertex of a large body would cost more
    // than the rest of the pick together.
    SearchSelectability selectable(manager, pick_segment, "everything=off,faces,polylines=!,markers=!,vertices=off");
    if (manager->TC_Compute_Selection(".", ".", "v", x, y) <= 0)
        return;
    TC_Key const scene = view->GetSceneKey();
    do {
        Hit hit = current_hit(manager);
        // In a do-while loop, continue jumps to the condition, so the next related hit is still
        // fetched.
        if (hit.key == -1)
            continue;
        float depth[3];
        Vec3fCopy(hit.local, depth);
        ToWorld(owner_segment(manager, hit.key, hit.type), depth);
        manager->TC_Open_Segment_By_Key(scene);
        manager->TC_Compute_Coordinates(".", "world", depth, "viewpoint", depth);
        manager->TC_Close_Segment();
        float const d = depth[2];
        if (hit.type == "marker" || hit.type == "circular arc") {
            // Markers are treated as nearer by the allowance, so that one lying slightly inside
            // the body still beats the face in front of it. With an allowance of 5 and a shell at
            // depth 100, a marker at 103 counts as 98 and is taken; one at 106 counts as 101 and
            // stays hidden.
            if (d - holeDepthAllowance > bestDepth)
                continue;
            bestDepth = d - holeDepthAllowance;
            float p[3] = {0.0f, 0.0f, 0.0f};
            if (hit.type == "marker") {
                manager->TC_Show_Marker(hit.key, &p[0], &p[1], &p[2]);
            } else {
                float arc[3][3] = {};
                manager->TC_Show_Circular_Arc(hit.key, arc[0], arc[1], arc[2]);
                // The arc has three points, while the reported vertex index may lie outside 0 to
                // 2; the clamp keeps the access inside the array.
                Vec3fCopy(arc[std::clamp(hit.vertex, 0, 2)], p);
            }
            ToWorld(manager->TC_KShow_Owner_By_Key(hit.key), p);
            MakeHoleFromMarker(hit.key, p, slot, value_factor);
        } else if (hit.type == "shell") {
            // A shell nearer than the hole found so far covers it, so the slot is emptied. The
            // shell itself is not offered here.
            if (d < bestDepth) {
                bestDepth = d;
                replace_slot(slot, nullptr);
            }
        }
    } while (manager->TC_Find_Related_Selection() != 0);
}

// Builds a hole from a marker hit when the marker sits in a "hole markers" segment and the segment
// above that holds a line. p is the marker's point, already in world space. In the other cases the
// slot keeps what it has.
void EPickContext::MakeHoleFromMarker(TC_Key hit, float const *p, EPickItem **slot, float value_factor)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || !slot || hit == -1)
        return;
    std::string const type = key_type(manager, hit);
    EString owner;
    manager->TC_Show_Owner_By_Key(hit, owner);
    if (!contains(lower(owner), "hole markers"))
        return;
    if (type != "marker" && type != "circular arc")
        return;

    // The hole's axis: the last line of the segment above the marker's.
    EString holder;
    manager->TC_Show_Owner(owner.GetAsMBCS(), holder);
    TC_Key line = -1;
    manager->TC_Open_Segment(holder.GetAsMBCS());
    manager->TC_Begin_Contents_Search(".", "lines");
    EString found_type;
    TC_Key found = -1;
    // The search has to run to its end, as each line found replaces the one before.
    while (manager->TC_Find_Contents(found_type, &found) != 0)
        line = found;
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    // Without a line there is no axis: the marker alone makes no hole.
    if (line == -1)
        return;

    float a[3], b[3];
    manager->TC_Show_Line(line, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
    TC_Key const line_owner = manager->TC_KShow_Owner_By_Key(line);
    ToWorld(line_owner, a);
    ToWorld(line_owner, b);
    // The end of the line nearer the marker is the centre, the other the rim. With the marker at
    // (0, 0, 0) and a line from (0, 0, 5) to (0, 0, 0), the ends are swapped and the axis points
    // towards +z. Equal distances leave the first end as centre.
    float const *centre = a, *rim = b;
    if (distance3(b, p) < distance3(a, p)) {
        centre = b;
        rim = a;
    }
    float axis[3];
    Vec3fDirection(centre, rim, axis);

    // In a flat view a hole whose axis is at right angles to the line of sight is seen from the
    // side and is not offered as a hole.
    if (!pick3D) {
        float ray[3];
        Vec3fDirection(rayNear, rayFar, ray);
        if (std::fabs(Vec3fDot(axis, ray)) < 0.0001f)
            return;
    }

    // Stays 0 when the segment has no user options or the option holds no number.
    float diameter = 0.0f;
    manager->TC_Open_Segment(holder.GetAsMBCS());
    if (manager->TC_Show_Existence("user options") > 0) {
        EString value;
        manager->TC_Show_One_User_Option("diameter", value);
        diameter = option_number(value);
    }
    manager->TC_Close_Segment();

    EPickHole *hole = new EPickHole;
    Vec3fCopy(p, hole->reported);
    Vec3fCopy(centre, hole->hole.centre);
    Vec3fCopy(rim, hole->hole.rim);
    Vec3fCopy(axis, hole->hole.axis);
    hole->hole.diameter = diameter;
    hole->hole.factor = value_factor;
    replace_slot(slot, hole);
}

// Looks at the first hit alone and offers what its type allows. A later offer that is accepted
// replaces an earlier one, so the order of the calls sets the priority: the midpoint beats an end
// point, and both beat the edge.
void EPickContext::PickGeometry(float x, float y, EPickItem **slot, TC_Key pick_segment, float value_factor)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || !manager || !slot || pick_segment == -1)
        return;
    SearchSelectability selectable(manager, pick_segment,
                                   pick3D ? "everything=off,polylines,faces,edges" : "everything=off,polylines=on");
    if (manager->TC_Compute_Selection(".", ".", "v", x, y) <= 0)
        return;
    Hit const hit = current_hit(manager);
    if (hit.key == -1)
        return;
    TC_Key const owner = owner_segment(manager, hit.key, hit.type);
    // The point hit, carried to the world through the placement of every
    // segment above the item (a component's among them), as the item's
    // points are below.
    float P[3];
    Vec3fCopy(hit.local, P);
    ToWorld(owner, P);
    // Geometry under "/measurements" is never picked, nor flat geometry under "/2dmodel" while
    // picking in 3D.
    std::string const name = full_name(manager, owner);
    if (contains(name, "/measurements") || (pick3D && contains(name, "/2dmodel")))
        return;

    if (hit.type == "line") {
        float a[3], b[3], m[3];
        manager->TC_Show_Line(hit.key, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
        ToWorld(owner, a);
        ToWorld(owner, b);
        Vec3fMidpoint(a, b, m);
        if (pickEdges)
            OfferEdge(a, b, P, slot);
        if (pickVertices) {
            OfferPoint(hit.vertex == 0 ? a : b, P, slot);
            OfferPoint(m, P, slot);
        }
    } else if (hit.type == "polyline") {
        // The segment of the hit: from the smaller offset the hit reports,
        // kept inside the polyline.
        int32_t count = 0;
        manager->TC_Show_Polyline_Count(hit.key, &count);
        // A negative offset is passed over in favour of the other one; if both are negative, i is
        // negative and nothing is offered. With 5 points, vertex 4 and edge 3 give i = 3, so
        // points 3 and 4 are read, and since vertex 4 is not i the second of them is offered. An i
        // of 4 would be cut to 3, because two points are read from i on.
        int32_t i = hit.vertex < 0 ? hit.edge : hit.edge < 0 ? hit.vertex : std::min(hit.vertex, hit.edge);
        if (count < 2 || i < 0)
            return;
        i = std::min(i, count - 2);
        float pts[6] = {};
        manager->TC_Show_Partial_Polyline(hit.key, i, 2, pts);
        float m[3];
        ToWorld(owner, pts);
        ToWorld(owner, pts + 3);
        Vec3fMidpoint(pts, pts + 3, m);
        if (pickEdges)
            OfferEdge(pts, pts + 3, P, slot);
        if (pickVertices) {
            OfferPoint(hit.vertex == i ? pts : pts + 3, P, slot);
            OfferPoint(m, P, slot);
        }
    } else if (hit.type == "nurbs curve") {
        int32_t degree = 0, n = 0, knots = 0;
        manager->TC_Show_NURBS_Curve_Count(hit.key, &degree, &n, &knots);
        // Control points in the middle generally lie off the curve, so just the first two and the
        // last two are accepted: of 6 points, 0, 1, 4 and 5. The range test also guards the index
        // into points below.
        if ((hit.vertex >= 2 && hit.vertex < n - 2) || hit.vertex < 0 || hit.vertex >= n)
            return;
        std::vector<float> points(static_cast<size_t>(3 * n)), weights(static_cast<size_t>(n));
        // A curve made without knots reports none but shows its defaults.
        std::vector<float> knot_values(static_cast<size_t>(std::max(knots, n + degree + 1)) + 1);
        float start = 0.0f, end = 0.0f;
        manager->TC_Show_NURBS_Curve(hit.key, &degree, &n, points.data(), weights.data(), knot_values.data(), &start,
                                     &end);
        float v[3];
        Vec3fCopy(&points[static_cast<size_t>(3 * hit.vertex)], v);
        ToWorld(owner, v);
        if (pickVertices)
            OfferPoint(v, P, slot);
    } else if (hit.type == "circle") {
        float p1[3], p2[3], p3[3], centre[3], view_direction[3] = {0.0f, 0.0f, 1.0f}, r[3];
        manager->TC_Show_Circle(hit.key, p1, p2, p3);
        // Relies on the first and third points lying opposite each other on the circle.
        Vec3fMidpoint(p1, p3, centre);
        manager->TC_Open_Segment_By_Key(view->GetSceneKey());
        manager->TC_Compute_Coordinates(".", "viewpoint", view_direction, "world", view_direction);
        manager->TC_Close_Segment();
        Vec3fSub(p1, centre, r);
        float const radius = static_cast<float>(manager->TC_Compute_Vector_Length(static_cast<void const *>(r)));
        EPickHole *hole = new EPickHole;
        Vec3fCopy(centre, hole->hole.centre);
        Vec3fCopy(p1, hole->hole.rim);
        Vec3fCopy(view_direction, hole->hole.axis);
        hole->hole.diameter = 2.0f * radius;
        hole->hole.factor = value_factor;
        replace_slot(slot, hole);
    } else if (hit.type == "shell") {
        TC_Key model = -1;
        // Geometry comes first among the keys, so stopping at the first match gives the innermost
        // segment under "/3dmodel".
        for (TC_Key key : selection_keys(manager)) {
            if (key_type(manager, key) == "segment" && contains(full_name(manager, key), "/3dmodel")) {
                model = key;
                break;
            }
        }
        // A part keeps its bodies in its sheet, with no "3dmodel" above
        // them: the shell's own segment is then the one its points are in.
        if (model == -1)
            model = owner;
        if (pick3D && model != -1) {
            // The face is offered before the edge so that a vertex or edge within tolerance can
            // replace it; in the reverse order the face would cover them.
            if (pickFaces)
                OfferFace(hit.key, P, model, slot);
            OfferShellEdge(hit.key, P, model, slot);
        }
    }
}

// Takes a vertex when it lies within tolerance of the point hit p, both in world space. The
// distance is tested before flattening, so z still counts in 2D picking.
void EPickContext::OfferPoint(float const *vertex, float const *p, EPickItem **slot)
{
    if (!slot || !(distance3(vertex, p) < tolerance))
        return;
    EPickPoint *point = new EPickPoint;
    Vec3fCopy(vertex, point->position);
    if (!pick3D)
        point->position[2] = 0.0f;
    Vec3fCopy(point->position, point->reported);
    replace_slot(slot, point);
}

// Takes the edge from a to b when its point closest to p is within tolerance. That point becomes
// the reported one, while the ends are kept for measuring.
void EPickContext::OfferEdge(float const *a, float const *b, float const *p, EPickItem **slot)
{
    float q[3], d = 0.0f;
    if (!slot)
        return;
    PointToEdge(p, a, b, false, q, &d);
    if (!(distance3(q, p) < tolerance))
        return;
    EPickEdge *edge = new EPickEdge;
    Vec3fCopy(q, edge->reported);
    Vec3fCopy(a, edge->endA);
    Vec3fCopy(b, edge->endB);
    if (!pick3D) {
        edge->endA[2] = 0.0f;
        edge->endB[2] = 0.0f;
    }
    replace_slot(slot, edge);
}

namespace {

/* A length d of model_segment's space measured in world units. */
float world_length(EPickContext &context, TC_Key model_segment, float d)
{
    // Converting two points and taking their distance cancels the translation and leaves the
    // scale: at a scale of 2, a length of 0.5 becomes 1. The length is laid along x, so the result
    // holds for other directions only if the scale is uniform.
    float o[3] = {0.0f, 0.0f, 0.0f}, e[3] = {d, 0.0f, 0.0f};
    context.ToWorld(model_segment, o);
    context.ToWorld(model_segment, e);
    return distance3(o, e);
}

} // namespace

// Remembers the last shell the planar searches gave up on, so that hovering over it does not
// repeat them on every move. The point count and face list length must match as well as the key; a
// shell whose size has changed is tried again.
bool EPickContext::KnownNotPlanar(TC_Key shell)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || shell == -1 || shell != mNotPlanar)
        return false;
    int32_t points = 0, list = 0;
    manager->TC_Show_Shell_Size(shell, &points, &list);
    return points == mNotPlanarPoints && list == mNotPlanarList;
}

// Holds one shell at a time: noting another forgets the one before.
void EPickContext::NoteNotPlanar(TC_Key shell)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager)
        return;
    mNotPlanar = shell;
    manager->TC_Show_Shell_Size(shell, &mNotPlanarPoints, &mNotPlanarList);
}

void EPickContext::OfferFace(TC_Key shell, float const *p, TC_Key model_segment, EPickItem **slot)
{
    if (!view || !slot || KnownNotPlanar(shell))
        return;
    float local[3], q[3], d = 0.0f;
    Vec3fCopy(p, local);
    // ClosestPointOnShell works in the shell's own space, so p is carried there, and the point
    // found is carried back before it is reported.
    view->ConvertFromWorldSpace(model_segment, local);
    if (!ClosestPointOnShell(local, shell, q, &d)) {
        NoteNotPlanar(shell);
        return;
    }
    // d is a length in model space and the tolerance is compared in world units, so d must be
    // converted first.
    if (!(world_length(*this, model_segment, d) < tolerance))
        return;
    ToWorld(model_segment, q);
    EPickFace *face = new EPickFace;
    Vec3fCopy(q, face->reported);
    // The face keeps keys, not geometry, so it depends on the shell and the model segment staying
    // in place.
    face->shellKey = shell;
    face->modelKey = model_segment;
    replace_slot(slot, face);
}

// Offers the nearest edge of a planar shell with its ends and midpoint. If OfferFace has just
// noted the shell as not planar, this returns at once without a second search. A failure here is
// noted too, and so stops later face offers for that shell.
void EPickContext::OfferShellEdge(TC_Key shell, float const *p, TC_Key model_segment, EPickItem **slot)
{
    if (!view || !slot || KnownNotPlanar(shell))
        return;
    float local[3], a[3], b[3], q[3], m[3], d = 0.0f;
    Vec3fCopy(p, local);
    view->ConvertFromWorldSpace(model_segment, local);
    if (!ClosestShellEdge(shell, local, a, b, q, &d)) {
        NoteNotPlanar(shell);
        return;
    }
    if (!(world_length(*this, model_segment, d) < tolerance))
        return;
    ToWorld(model_segment, a);
    ToWorld(model_segment, b);
    ToWorld(model_segment, q);
    Vec3fMidpoint(a, b, m);
    // The edge has to be within tolerance before its points are tried. They are offered in rising
    // priority, so the midpoint wins where several are near.
    if (pickVertices) {
        OfferPoint(a, p, slot);
        OfferPoint(b, p, slot);
        OfferPoint(m, p, slot);
    }
    if (!pickEdges)
        return;
    // Unlike in the line branch, the points were offered first here, so the edge may replace a
    // face or fill an empty slot but must leave a point alone.
    if (*slot && (*slot)->kind != kPickFace)
        return;
    EPickEdge *edge = new EPickEdge;
    Vec3fCopy(q, edge->reported);
    Vec3fCopy(a, edge->endA);
    Vec3fCopy(b, edge->endB);
    replace_slot(slot, edge);
}
