/*
 * HSelectionItem.cpp - selection items highlighted by attribute changes
 * (HOldSelItem, see HSelectionSet.h).
 *
 * A selected segment is highlighted in place: it gets user value 1, its
 * own colour, line weight, edge weight and marker size are saved as the
 * user options "origcolor", "origlineweight", "origedgeweight" and
 * "origmarkersize", and the set's look is set over them with the colour
 * locked. Geometry moves into the "highlight" subsegment of its segment,
 * which carries the look and, as user index 1751673963, the key of the
 * segment it belongs to. A cutting grid highlights its segment; when that
 * is reached through an include, the include is replaced by a private copy
 * "tmp" (its user index naming the copied segment) so that other instances
 * stay as they are. Numbers go into and out of option texts in the "C"
 * numeric locale.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/modelview/HSelectionSet.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/selection_support.h"

using namespace selection_support;

namespace {

/* The last name component of a segment's pathname. */
std::string last_component(std::string const &path)
{
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The highlight look of the set on the open segment: colours by value, the
 * transmission text when an alpha is set, weights other than 1. */
void set_look(HSelectionSet &set)
{
    HPixelRGBA face{}, edge{}, marker{};
    set.GetSelectionFaceColor(face);
    set.GetSelectionEdgeColor(edge);
    set.GetSelectionMarkerColor(marker);
    TC_Set_Color_By_Value("geometry", "rgb", face.r / 255.0, face.g / 255.0, face.b / 255.0);
    TC_Set_Color_By_Value("edges,lines", "rgb", edge.r / 255.0, edge.g / 255.0, edge.b / 255.0);
    TC_Set_Color_By_Value("markers", "rgb", marker.r / 255.0, marker.g / 255.0, marker.b / 255.0);
    std::string const transmission = set.TransmissionText();
    if (!transmission.empty())
        TC_Set_Color(transmission.c_str());
    float const weight = set.GetSelectionEdgeWeight();
    if (weight != 1.0f) {
        TC_Set_Edge_Weight(weight);
        TC_Set_Line_Weight(weight);
    }
    float const size = set.GetSelectionMarkerSize();
    if (size != 1.0f)
        TC_Set_Marker_Size(size);
}

void save_number(char const *name, float value)
{
    char text[128];
    {
        c_numeric_locale c;
        std::snprintf(text, sizeof text, "%s = (%f)", name, static_cast<double>(value));
    }
    TC_Set_User_Options(text);
}

/* The value of a user option the open segment carries itself, without the
 * parentheses it was saved in; false when it carries none of that name. */
bool saved_value(char const *name, std::string &out)
{
    HUserOptions all;
    if (!all.ShowUserOptions() || !all.m_data || !std::strstr(all.m_data, name))
        return false;
    HUserOptions one;
    if (!one.ShowOneUserOption(name) || !one.m_data)
        return false;
    std::string value = one.m_data;
    size_t const open = value.find('(');
    size_t const close = value.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open)
        value = value.substr(open + 1, close - open - 1);
    out = value;
    return true;
}

bool read_number(std::string const &text, float &out)
{
    c_numeric_locale c;
    char *end = nullptr;
    double const value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    out = static_cast<float>(value);
    return true;
}

} // namespace

HOldSelItem::HOldSelItem(long key, HSelectionSet *set, char const *segment_path, long include_key,
                         long include_owner_key)
    : HSelectionItem(key, set),
      m_segment_path(segment_path ? segment_path : ""),
      m_include_key(static_cast<TC_Key>(include_key)),
      m_include_owner_key(static_cast<TC_Key>(include_owner_key))
{
}

TC_Key HOldSelItem::in_place_target(std::string &kind) const
{
    kind = key_type(m_key);
    if (kind == "segment") {
        if (last_component(segment_name(m_key)) == "cutting grids")
            return TC_KShow_Owner_By_Key(m_key);
        return m_key;
    }
    if (kind == "grid") {
        TC_Key const owner = TC_KShow_Owner_By_Key(m_key);
        return owner == -1 ? -1 : TC_KShow_Owner_By_Key(owner);
    }
    return -1;
}

void HOldSelItem::highlight_in_place(TC_Key target)
{
    TC_Open_Segment_By_Key(target);
    TC_Set_User_Value(1);
    if (TC_Show_Existence("color") > 0) {
        std::string const colour = show_text([](char *b) { TC_Show_Color(b); });
        TC_Set_User_Options(("origcolor = (" + colour + ")").c_str());
    }
    float value = 0.0f;
    if (TC_Show_Existence("line weight") > 0) {
        TC_Show_Line_Weight(&value);
        save_number("origlineweight", value);
    }
    if (TC_Show_Existence("edge weight") > 0) {
        TC_Show_Edge_Weight(&value);
        save_number("origedgeweight", value);
    }
    if (TC_Show_Existence("marker size") > 0) {
        HUtility::PushAttribute("marker size");
        TC_Show_Marker_Size(&value);
        save_number("origmarkersize", value);
    }
    set_look(*m_set);
    TC_Set_Rendering_Options("attribute lock = color");
    TC_Close_Segment();
}

bool HOldSelItem::Highlight()
{
    std::string kind;
    TC_Key target = in_place_target(kind);
    if (kind.empty())
        return false;  // the key names nothing
    if (target != -1) {
        if (m_segment_path.find('<') != std::string::npos && m_include_key != -1 && m_include_owner_key != -1) {
            TC_Key const source = target;
            TC_Delete_By_Key(m_include_key);
            TC_Open_Segment_By_Key(m_include_owner_key);
            // A selection pathname names its segment before the first "<";
            // the include chain after it is not a pathname of the core.
            std::string plain = m_segment_path.substr(0, m_segment_path.find('<'));
            while (!plain.empty() && plain.back() == ' ')
                plain.pop_back();
            TC_Key const copy = TC_KCopy_Segment(plain.c_str(), "tmp");
            if (copy != -1) {
                TC_Open_Segment_By_Key(copy);
                TC_Set_User_Index(HSELECTION_SOURCE_INDEX, source);
                TC_Close_Segment();
                target = copy;
                m_copy_key = copy;
            }
            TC_Close_Segment();
        }
        highlight_in_place(target);
        return true;
    }
    TC_Key const owner = TC_KShow_Owner_By_Key(m_key);
    if (owner == -1)
        return false;
    TC_Open_Segment_By_Key(owner);
    bool const existed = TC_QShow_Existence("highlight", "self") > 0;
    TC_Open_Segment("highlight");
    if (!existed) {
        TC_Set_User_Index(HSELECTION_SOURCE_INDEX, owner);
        set_look(*m_set);
    }
    TC_Move_By_Key(m_key, ".");
    TC_Close_Segment();
    TC_Close_Segment();
    return true;
}

bool HOldSelItem::UnHighlight()
{
    if (key_status(m_key) == "invalid")
        return false;
    std::string kind;
    TC_Key target = in_place_target(kind);
    if (target == -1) {
        TC_Key const holder = TC_KShow_Owner_By_Key(m_key);
        if (holder == -1)
            return false;
        intptr_t source = -1;
        float matrix[16];
        bool moved = false;
        TC_Open_Segment_By_Key(holder);
        bool const marked = TC_Show_One_Net_User_Index(HSELECTION_SOURCE_INDEX, &source) != 0;
        if (marked && TC_Show_Existence("modelling matrix") > 0) {
            TC_Show_Modelling_Matrix(matrix);
            TC_UnSet_Modelling_Matrix();
            moved = true;
        }
        TC_Close_Segment();
        if (!marked)
            return false;
        TC_Open_Segment_By_Key(static_cast<TC_Key>(source));
        if (moved && TC_Show_Existence("geometry, subsegments") > 0) {
            TC_Open_Segment("");
            TC_Set_Modelling_Matrix(matrix);
            TC_Move_By_Key(m_key, ".");
            TC_Close_Segment();
        } else {
            TC_Move_By_Key(m_key, ".");
        }
        TC_Close_Segment();
        return true;
    }
    if (m_copy_key != -1 && key_status(m_copy_key) != "invalid")
        target = m_copy_key;
    intptr_t source = -1;
    TC_Open_Segment_By_Key(target);
    bool const copied = TC_Show_One_User_Index(HSELECTION_SOURCE_INDEX, &source) != 0;
    if (!copied) {
        // Highlighted in place: the look goes, the saved attributes return.
        for (char const *type : {"color", "line weight", "edge weight", "marker size"}) {
            if (TC_Show_Existence(type) == 0)
                continue;
            if (std::strcmp(type, "color") == 0)
                TC_UnSet_Color();
            else if (std::strcmp(type, "line weight") == 0)
                TC_UnSet_Line_Weight();
            else if (std::strcmp(type, "edge weight") == 0)
                TC_UnSet_Edge_Weight();
            else
                TC_UnSet_Marker_Size();
        }
        std::string value;
        float number = 0.0f;
        if (saved_value("origcolor", value)) {
            TC_Set_Color(value.c_str());
            TC_UnSet_One_User_Option("origcolor");
        }
        if (saved_value("origlineweight", value)) {
            if (read_number(value, number))
                TC_Set_Line_Weight(number);
            TC_UnSet_One_User_Option("origlineweight");
        }
        if (saved_value("origedgeweight", value)) {
            if (read_number(value, number))
                TC_Set_Edge_Weight(number);
            TC_UnSet_One_User_Option("origedgeweight");
        }
        if (saved_value("origmarkersize", value)) {
            if (read_number(value, number))
                TC_Set_Marker_Size(number);
            TC_UnSet_One_User_Option("origmarkersize");
        }
        TC_UnSet_One_Rendering_Option("attribute lock");
        TC_Set_User_Value(0);
        TC_Close_Segment();
        return true;
    }
    // A private copy: the copied segment comes back through an include.
    float matrix[16];
    bool const has_matrix = TC_Show_Existence("modelling matrix") > 0;
    if (has_matrix)
        TC_Show_Modelling_Matrix(matrix);
    TC_Close_Segment();
    if (has_matrix) {
        TC_Open_Segment_By_Key(static_cast<TC_Key>(source));
        TC_Set_Modelling_Matrix(matrix);
        TC_Close_Segment();
    }
    TC_Key const owner = TC_KShow_Owner_By_Key(target);
    if (owner != -1) {
        TC_Open_Segment_By_Key(owner);
        TC_Include_Segment_By_Key(static_cast<TC_Key>(source));
        TC_Close_Segment();
    }
    TC_Delete_By_Key(target);
    if (target == m_copy_key)
        m_copy_key = -1;
    return true;
}

bool HOldSelItem::IsHighlighted() const
{
    TC_Key const segment = is_segment(m_key) ? m_key : TC_KShow_Owner_By_Key(m_key);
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

bool HOldSelItem::Delete()
{
    UnHighlight();
    TC_Delete_By_Key(m_key);
    m_key = -1;
    return true;
}
