/*
 * HSelectionSet.cpp - the selection set of a view and its key-path items
 * (see HSelectionSet.h); the attribute-changing items are in
 * HSelectionItem.cpp.
 *
 * The highlight look lives in one style segment; an HSmartSelItem styles
 * its segment by it under a condition expression built from the item's
 * key and key path, and sets the conditions on the including segments
 * along the path, so only that instance lights up. Geometry is moved into
 * a temporary subsegment first, since styles apply to segments: one
 * "_common" subsegment per segment for items without includes, one per
 * item key for instanced items. Selections are few (a handful of items),
 * so lists are searched linearly.
 */
#include "graphics/modelview/HSelectionSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/selection_support.h"

using namespace selection_support;

namespace {

constexpr char const *kStyleSegment = "?Style Library/vyk_highlight_style_segment";
// Highlight appends "_common" or "_" and the item's key name to this prefix, and
// IsHighlightSegment searches for it, so both depend on the same text.
constexpr char const *kTempSegment = "vyk_temp_highlight_segment";

/* Removes blanks so that two condition texts compare by their words. */
std::string without_blanks(char const *text)
{
    std::string out;
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t')
            out += *text;
    return out;
}

/* The key of a style reference of the open segment that names `style` under
 * the condition `expression` (compared ignoring case and blanks), or -1. */
TC_Key find_conditional_style(TC_Key style, std::string const &expression)
{
    // The wanted text is stripped once, before the loop. An empty expression matches only a
    // reference whose condition text is blank, which is how unconditional styles are found.
    std::string const wanted = without_blanks(expression.c_str());
    for (TC_Key reference : open_segment_contents("style")) {
        if (TC_KShow_Style_Segment(reference) != style)
            continue;
        std::string condition =
            show_text([reference](char *b) { TC_Show_Conditional_Style(reference, nullptr, b); });
        if (strcasecmp(without_blanks(condition.c_str()).c_str(), wanted.c_str()) == 0)
            return reference;
    }
    return -1;
}

/* The segment that carries an item's highlight: the key itself for a
 * segment, else its owner; -1 for a key that names nothing. */
TC_Key styled_segment_of(TC_Key key)
{
    return is_segment(key) ? key : TC_KShow_Owner_By_Key(key);
}

} // namespace

/* ---- HSelectionItem ---- */

HSelectionItem::HSelectionItem(long key, HSelectionSet *set) : m_key(static_cast<TC_Key>(key)), m_set(set) {}

long HSelectionItem::GetSegmentKey()
{
    if (is_segment(m_key))
        return m_key;
    TC_Key owner = TC_KShow_Owner_By_Key(m_key);
    // Highlighted geometry sits one level deeper, in a temporary subsegment, so the segment it
    // really belongs to is the owner's owner.
    if (owner != -1 && IsHighlighted())
        owner = TC_KShow_Owner_By_Key(owner);
    return owner;
}

bool HSelectionItem::Equals(HSelectionItem *other)
{
    return other && std::strcmp(GetName(), other->GetName()) == 0 && GetKey() == other->GetKey();
}

/* ---- HSmartSelItem ---- */

HSmartSelItem::HSmartSelItem(long key, HSelectionSet *set, int path_length, long const *key_path)
    : HSelectionItem(key, set)
{
    // The keys are copied, so the caller keeps its array. A null array or a length below 1 leaves
    // the path empty.
    if (key_path && path_length > 0)
        m_path.assign(key_path, key_path + path_length);
}

bool HSmartSelItem::Equals(HSelectionItem *other)
{
    if (!HSelectionItem::Equals(other) || other->GetFullPathCount() != GetFullPathCount())
        return false;
    long const *keys = other->GetFullPathKeys();
    // The lengths were found equal above, which keeps std::equal within the other item's keys. An
    // empty path is accepted without touching the keys pointer.
    return m_path.empty() || std::equal(m_path.begin(), m_path.end(), keys);
}

// Builds the condition under which the style applies. For key K and path P0, P1, P2 the base is
// vyk_select_K_P0_P1_P2 and the result is base_1 & base_2, so every include level must have set
// its condition. A path of fewer than two keys has no include level and gives the empty text,
// meaning an unconditional style.
std::string HSmartSelItem::ConditionExpression(long key, int path_length, long const *key_path)
{
    if (!key_path || path_length < 2)
        return std::string();
    std::string base = "vyk_select_" + key_name(key);
    for (int i = 0; i < path_length; ++i)
        base += "_" + key_name(key_path[i]);
    std::string expression;
    for (int i = 1; i < path_length; ++i) {
        if (!expression.empty())
            expression += " & ";
        expression += base + "_" + std::to_string(i);
    }
    return expression;
}

// Must spell the same base as ConditionExpression: Highlight sets conditions from this text, while
// the style tests the names built there. If the two differed, the style would never apply.
std::string HSmartSelItem::condition_base() const
{
    std::string base = "vyk_select_" + key_name(m_key);
    for (long key : m_path)
        base += "_" + key_name(key);
    return base;
}

bool HSmartSelItem::Highlight()
{
    TC_Key styled = m_key;
    if (!is_segment(m_key)) {
        TC_Key const owner = TC_KShow_Owner_By_Key(m_key);
        if (owner == -1)
            return false;
        styled = owner;
        // Geometry already in a temporary subsegment, put there by another item, stays where it
        // is; a second move would nest one temporary segment inside another.
        if (!m_set->IsHighlightSegment(owner)) {
            std::string const name =
                std::string(kTempSegment) + (IsInstanced() ? "_" + key_name(m_key) : std::string("_common"));
            TC_Open_Segment_By_Key(owner);
            styled = TC_KOpen_Segment(name.c_str());
            TC_Move_By_Key(m_key, ".");
            TC_Close_Segment();
            TC_Close_Segment();
        }
    }
    std::string const base = condition_base();
    // Entry 0 gets no condition, matching the expression, which also starts at 1. The number at
    // the end keeps the levels apart, so a segment that includes at two levels carries two
    // different conditions.
    for (size_t i = 1; i < m_path.size(); ++i) {
        TC_Key const includer = TC_KShow_Owner_By_Key(static_cast<TC_Key>(m_path[i]));
        if (includer == -1)
            continue;
        std::string const condition = base + "_" + std::to_string(i);
        TC_Open_Segment_By_Key(includer);
        TC_Set_Conditions(condition.c_str());
        TC_Close_Segment();
    }
    std::string const expression = ConditionExpression(m_key, GetFullPathCount(), m_path.data());
    TC_Open_Segment_By_Key(styled);
    // An equal style reference is reused rather than added again. Items in the "_common"
    // subsegment all have the empty expression and so share one reference.
    m_style_key = find_conditional_style(m_set->GetHighlightStyle(), expression);
    if (m_style_key == -1)
        m_style_key = expression.empty() ? TC_KStyle_Segment_By_Key(m_set->GetHighlightStyle())
                                         : TC_KConditional_Style_By_Key(m_set->GetHighlightStyle(), expression.c_str());
    TC_Close_Segment();
    return m_style_key != -1;
}

bool HSmartSelItem::UnHighlight()
{
    // Without a style key there is nothing to undo, so a second call returns false and changes
    // nothing.
    if (m_style_key == -1)
        return false;
    bool const segment = is_segment(m_key);
    // On a segment the reference sits on the segment itself and can go now. For geometry it sits
    // in the temporary subsegment, possibly shared, and is dealt with below.
    if (segment)
        TC_Delete_By_Key(m_style_key);
    std::string const base = condition_base();
    for (size_t i = 1; i < m_path.size(); ++i) {
        TC_Key const includer = TC_KShow_Owner_By_Key(static_cast<TC_Key>(m_path[i]));
        if (includer == -1)
            continue;
        std::string const condition = base + "_" + std::to_string(i);
        TC_Open_Segment_By_Key(includer);
        TC_UnSet_One_Condition(condition.c_str());
        TC_Close_Segment();
    }
    if (!segment) {
        TC_Key const temporary = TC_KShow_Owner_By_Key(m_key);
        if (temporary != -1) {
            TC_Open_Segment_By_Key(temporary);
            // The count decides what the geometry does. With two references another path to the
            // same geometry is still highlighted, so only this item's reference goes and the
            // geometry stays; with one, the geometry moves back to the segment above.
            size_t const styles = open_segment_contents("style").size();
            TC_Close_Segment();
            if (styles > 1) {
                // Another instance of the same geometry keeps its own style.
                TC_Delete_By_Key(m_style_key);
            } else {
                TC_Key const home = TC_KShow_Owner_By_Key(temporary);
                if (home != -1) {
                    TC_Open_Segment_By_Key(home);
                    TC_Move_By_Key(m_key, ".");
                    TC_Close_Segment();
                }
            }
            TC_Open_Segment_By_Key(temporary);
            // With two items in "_common", the first to leave finds the other still there, and the
            // subsegment stays with the shared style. The last one out leaves it empty, and
            // deleting it removes the style reference as well. The name test keeps an ordinary
            // segment from being deleted here.
            bool const empty = TC_Show_Existence("geometry, subsegment") == 0;
            TC_Close_Segment();
            if (empty && m_set->IsHighlightSegment(temporary))
                TC_Delete_By_Key(temporary);
        }
    }
    m_style_key = -1;
    return true;
}

bool HSmartSelItem::Delete()
{
    // The order matters: unhighlighting uses the present key and path, and DeInstance may then
    // replace both. The deletion below therefore takes m_key afresh, which by then names the
    // geometry or segment in the private copy, so other instances keep theirs.
    UnHighlight();
    if (IsInstanced())
        m_set->DeInstance(this);
    TC_Delete_By_Key(m_key);
    m_key = -1;
    return true;
}

bool HSmartSelItem::GetNextInPath(long key, long *next)
{
    auto it = std::find(m_path.begin(), m_path.end(), key);
    if (it == m_path.end())
        return false;
    // The item's own key follows the last path entry: with path A, B and key K, the entry after A
    // is B and the one after B is K.
    if (next)
        *next = (it + 1 == m_path.end()) ? long(m_key) : *(it + 1);
    return true;
}

bool HSmartSelItem::ReplacePathKey(long key, long old_next, long new_key)
{
    auto it = std::find(m_path.begin(), m_path.end(), key);
    if (it == m_path.end())
        return false;
    if (old_next == m_key) {
        m_key = static_cast<TC_Key>(new_key);
        m_path.erase(it);
    } else {
        *it = new_key;
        if (it + 1 != m_path.end())
            m_path.erase(it + 1);
    }
    return true;
}

/* ---- HSelectionSet ---- */

HSelectionSet::HSelectionSet(HBaseView *view) : m_view(view) {}

HSelectionSet::~HSelectionSet()
{
    if (m_list) {
        // The set owns its items, which Select creates with new.
        for (HSelectionItem *item : *m_list)
            delete item;
        delete m_list;
    }
}

void HSelectionSet::Init()
{
    // A repeated call keeps the existing list and only rewrites the style.
    if (!m_list)
        m_list = new std::vector<HSelectionItem *>;
    UpdateHighlightStyle();
}

std::string HSelectionSet::TransmissionText() const
{
    if (m_face_color.a == 0 && m_edge_color.a == 0 && m_marker_color.a == 0)
        return std::string();
    // Dividing by 256 keeps the value below 1: alpha 128 becomes 0.5000 and 255 becomes 0.9961.
    // The same number serves red, green and blue, and lines take the edge value.
    double const face = m_face_color.a / 256.0, edge = m_edge_color.a / 256.0, marker = m_marker_color.a / 256.0;
    char text[512];
    // Must be in force while snprintf runs; a locale with a decimal comma would write 0,5000, and
    // the comma also separates the parts of this text.
    c_numeric_locale c;
    std::snprintf(text, sizeof text,
                  "geometry = (transmission=(R=%1.4f G=%1.4f B=%1.4f)), edges = (transmission=(R=%1.4f G=%1.4f "
                  "B=%1.4f)), lines = (transmission=(R=%1.4f G=%1.4f B=%1.4f)), markers = (transmission=(R=%1.4f "
                  "G=%1.4f B=%1.4f))",
                  face, face, face, edge, edge, edge, edge, edge, edge, marker, marker, marker);
    return text;
}

void HSelectionSet::UpdateHighlightStyle()
{
    // Opens the same path on each call, so items that refer to the style by key need no new
    // reference when a setter changes the look. The segment stays open for all the settings below
    // until the closing call at the end.
    m_highlight_style_key = TC_KOpen_Segment(kStyleSegment);
    auto by_value = [](char const *which, HPixelRGBA const &c) {
        // Maps bytes to the range 0 to 1, so 255 gives 1.0 and 51 gives 0.2.
        TC_Set_Color_By_Value(which, "rgb", c.r / 255.0, c.g / 255.0, c.b / 255.0);
    };
    by_value("geometry", m_face_color);
    by_value("edges,lines", m_edge_color);
    by_value("markers", m_marker_color);
    by_value("cut edges", m_cut_edge_color);
    by_value("cut faces", m_cut_face_color);
    std::string const transmission = TransmissionText();
    if (!transmission.empty())
        TC_Set_Color(transmission.c_str());
    if (m_edge_weight != 1.0f) {
        TC_Set_Edge_Weight(m_edge_weight);
        TC_Set_Line_Weight(m_edge_weight);
        TC_Set_Rendering_Options("attribute lock = (edge weight, line weight)");
    }
    if (m_marker_size != 1.0f) {
        TC_Set_Marker_Size(m_marker_size);
        TC_Set_Rendering_Options("attribute lock = marker size");
    }
    TC_Set_Rendering_Options("attribute lock = color");
    TC_Close_Segment();
}

void HSelectionSet::Select(long key, char const *segment_path, long include_key, long include_owner_key, bool)
{
    if (!m_list)
        Init();
    // The item joins the list whatever Highlight returns, and no search for an equal item is made,
    // so selecting a key twice lists it twice.
    auto *item = new HOldSelItem(key, this, segment_path, include_key, include_owner_key);
    item->Highlight();
    m_list->push_back(item);
    if (m_view)
        m_view->Notify(3);
}

void HSelectionSet::Select(long key, int path_length, long *key_path, bool)
{
    if (!m_list)
        Init();
    auto *item = new HSmartSelItem(key, this, path_length, key_path);
    item->Highlight();
    m_list->push_back(item);
    if (m_view)
        m_view->Notify(3);
}

void HSelectionSet::remove_at(size_t index)
{
    // The index must be valid. The item is only freed here, not unhighlighted, so callers that
    // want the model restored call UnHighlight first.
    HSelectionItem *item = (*m_list)[index];
    m_list->erase(m_list->begin() + static_cast<std::ptrdiff_t>(index));
    delete item;
}

void HSelectionSet::DeSelect(long key, int path_length, long *key_path, bool)
{
    if (!m_list)
        return;
    // The probe lives on the stack only for the comparison. Its constructor stores the key and
    // path without touching the segment tree, and it is never highlighted.
    HSmartSelItem probe(key, this, path_length, key_path);
    for (size_t i = 0; i < m_list->size(); ++i) {
        if ((*m_list)[i]->Equals(&probe)) {
            (*m_list)[i]->UnHighlight();
            remove_at(i);
            return;
        }
    }
}

void HSelectionSet::DeSelect(long key, bool)
{
    if (m_list) {
        for (size_t i = 0; i < m_list->size(); ++i) {
            // Only the first item with this key goes, whatever its path. The loop must end after
            // remove_at, which shifts the later items down.
            if ((*m_list)[i]->GetKey() == key) {
                (*m_list)[i]->UnHighlight();
                remove_at(i);
                break;
            }
        }
    }
    if (m_view)
        m_view->Notify(4);
}

void HSelectionSet::DeSelectAll()
{
    if (m_list) {
        while (!m_list->empty()) {
            m_list->front()->UnHighlight();
            remove_at(0);
        }
    }
    if (m_view)
        m_view->Notify(5);
}

bool HSelectionSet::IsSelected(long key, int path_length, long *key_path) const
{
    // A highlighted geometry's owner is its temporary subsegment, where Highlight placed the style
    // reference, so the search looks in the right segment for geometry and segments alike.
    TC_Key const segment = styled_segment_of(static_cast<TC_Key>(key));
    if (segment == -1 || m_highlight_style_key == -1)
        return false;
    std::string const expression = HSmartSelItem::ConditionExpression(key, path_length, key_path);
    TC_Open_Segment_By_Key(segment);
    bool const found = find_conditional_style(m_highlight_style_key, expression) != -1;
    TC_Close_Segment();
    return found;
}

bool HSelectionSet::IsSelected(long key)
{
    // The cast picks the const overload; without it this function would call itself without end.
    return static_cast<HSelectionSet const *>(this)->IsSelected(key);
}

bool HSelectionSet::IsSelected(long key) const
{
    // Looks for the marks HOldSelItem leaves: user value 1 on a segment highlighted in place, or
    // the source index on a "highlight" subsegment or private copy. Style references of
    // HSmartSelItem are not examined here; the overload taking a path does that.
    TC_Key const segment = styled_segment_of(static_cast<TC_Key>(key));
    if (segment == -1)
        return false;
    TC_Open_Segment_By_Key(segment);
    intptr_t value = 0;
    bool marked = false;
    if (TC_Show_Existence("user value") > 0) {
        TC_Show_User_Value(&value);
        marked = value == 1;
    }
    if (!marked)
        marked = TC_Show_One_Net_User_Index(HSELECTION_SOURCE_INDEX, &value) != 0;
    TC_Close_Segment();
    return marked;
}

bool HSelectionSet::IsHighlightSegment(long key) const
{
    // A search for the prefix anywhere in the name accepts both the "_common" subsegment and those
    // named by item key.
    return segment_name(static_cast<TC_Key>(key)).find(kTempSegment) != std::string::npos;
}

void HSelectionSet::SetSelectionFaceColor(HPixelRGBA &rgba)
{
    // The member is stored first because UpdateHighlightStyle rebuilds the whole look from the
    // members; the other setters follow the same order.
    m_face_color = rgba;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionEdgeColor(HPixelRGBA &rgba)
{
    m_edge_color = rgba;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionCutEdgeColor(HPixelRGBA &rgba)
{
    // Only red, green and blue of the two cut colours have an effect, since TransmissionText reads
    // the alpha of the face, edge and marker colours alone.
    m_cut_edge_color = rgba;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionCutFaceColor(HPixelRGBA &rgba)
{
    m_cut_face_color = rgba;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionMarkerColor(HPixelRGBA &rgba)
{
    m_marker_color = rgba;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionEdgeWeight(float weight)
{
    m_edge_weight = weight;
    UpdateHighlightStyle();
}

void HSelectionSet::SetSelectionMarkerSize(float size)
{
    m_marker_size = size;
    UpdateHighlightStyle();
}

long HSelectionSet::GetAt(unsigned int index) const
{
    // The list does not exist before Init, Reset or the first Select, so a null list counts as
    // empty.
    if (!m_list || index >= m_list->size())
        return -1;
    return (*m_list)[index]->GetKey();
}

HSelectionItem *HSelectionSet::GetSelectionItemAt(unsigned int index) const
{
    if (!m_list || index >= m_list->size())
        return nullptr;
    return (*m_list)[index];
}

void HSelectionSet::Reset()
{
    // Makes no UnHighlight call, unlike DeSelectAll, so it drops the list without restoring the
    // look of the selected items.
    if (m_list) {
        for (HSelectionItem *item : *m_list)
            delete item;
        delete m_list;
    }
    m_list = new std::vector<HSelectionItem *>;
}

bool HSelectionSet::DeleteSelection(bool)
{
    if (!m_list)
        return true;
    while (!m_list->empty()) {
        HSelectionItem *item = m_list->front();
        item->UnHighlight();
        // When the model's own key is selected, the model is flushed through its own method and
        // the key is not deleted here.
        if (m_view && item->GetKey() == m_view->GetModelKey() && m_view->GetModel())
            m_view->GetModel()->Flush();
        else
            item->Delete();
        // Deleting an instanced item may have re-keyed the others but
        // leaves this one at the front.
        remove_at(0);
    }
    return true;
}

// Gives the item a private instance by replacing the includes along its path with copies, from the
// outside in. With path A, I, J and key K, the first pass deletes I, copies its segment and leaves
// A, J', where J' is J in the copy; the second leaves A and key K'. Other items whose path runs
// through a replaced include are re-keyed too.
bool HSelectionSet::DeInstance(HSelectionItem *item)
{
    size_t const n = m_list ? m_list->size() : 0;
    if (n == 0)
        return false;
    if (!item || !item->IsInstanced())
        return true;
    std::vector<bool> highlighted(n), touched(n, false);
    // Recorded before the loop, since the unhighlighting inside it would hide which items must be
    // lit again.
    for (size_t i = 0; i < n; ++i)
        highlighted[i] = (*m_list)[i]->IsHighlighted();
    while (item->GetFullPathCount() > 1) {
        long const include = item->GetFullPathKeys()[1];
        // Both arrays run parallel to the list: next[i] is the key after the include in item i's
        // path and copies[i] its counterpart in the copy. Items that do not use the include keep
        // -1, and ReplacePathKey leaves them alone.
        std::vector<TC_Key> next(n, -1), copies(n, -1);
        for (size_t i = 0; i < n; ++i) {
            long following = -1;
            if ((*m_list)[i]->GetNextInPath(include, &following)) {
                (*m_list)[i]->UnHighlight();
                touched[i] = true;
                next[i] = static_cast<TC_Key>(following);
            }
        }
        // The includer and the included path must be read before the include is deleted, as both
        // are looked up through its key.
        TC_Key const includer = TC_KShow_Owner_By_Key(static_cast<TC_Key>(include));
        std::string const included =
            show_text([include](char *b) { TC_Show_Include_Segment(static_cast<TC_Key>(include), b); });
        TC_Delete_By_Key(static_cast<TC_Key>(include));
        if (includer != -1 && !included.empty()) {
            TC_Open_Segment_By_Key(includer);
            TC_Copy_Segment_With_Mapping(included.c_str(), int32_t(n), next.data(), copies.data());
            TC_Close_Segment();
        }
        size_t const before = size_t(item->GetFullPathCount());
        for (size_t i = 0; i < n; ++i)
            (*m_list)[i]->ReplacePathKey(include, next[i], copies[i]);
        // Guards against an endless loop, as the loop ends only when the path gets shorter.
        if (size_t(item->GetFullPathCount()) >= before)
            break;  // the path did not shrink: nothing more to take apart
    }
    // Lighting waits until all levels are done, because the condition names are built from the
    // keys and path, which change on each pass.
    for (size_t i = 0; i < n; ++i)
        if (touched[i] && highlighted[i] && !(*m_list)[i]->IsHighlighted())
            (*m_list)[i]->Highlight();
    return true;
}
