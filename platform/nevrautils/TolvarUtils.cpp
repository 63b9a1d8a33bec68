/*
 * TolvarUtils.cpp - scene queries and edits through the calling thread's
 * graphics manager, and the camera value.
 *
 * Queries by key open the segment by key on the manager and close it
 * again before they answer, so that the open-segment stack is as the
 * caller left it.
 */
#include "platform/nevrautils/TolvarUtils.h"

#include <cmath>
#include <string>
#include <strings.h>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/thread/thread.h"

namespace {

std::string utf8(const EString &text)
{
    const char *p = text.GetAsUTF8();
    return p ? p : "";
}

/* The segment of key opened on the manager for the scope. */
class OpenByKey {
public:
    OpenByKey(ITolvarManager *manager, TC_Key key) : m_Manager(manager)
    {
        if (m_Manager && TolvarUtils::IsValidSegmentKey(key)) {
            m_Manager->TC_Open_Segment_By_Key(key);
            m_Open = true;
        }
    }
    ~OpenByKey()
    {
        if (m_Open)
            m_Manager->TC_Close_Segment();
    }
    OpenByKey(const OpenByKey &) = delete;
    OpenByKey &operator=(const OpenByKey &) = delete;
    bool IsOpen() const { return m_Open; }

private:
    ITolvarManager *m_Manager;
    bool m_Open = false;
};

/* A colour target's inherited value as an RGB colour. */
bool net_color(TC_Key key, const char *target, EColor &color)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenByKey open(manager, key);
    if (!open.IsOpen())
        return false;
    EString space;
    float values[3] = {-1, -1, -1};
    manager->TC_Show_One_Net_Color_By_Value(target, space, values);
    if (space.CompareNoCase(EString("rgb")) != 0 || values[0] < 0 || values[1] < 0 || values[2] < 0)
        return false;
    color.SetColorProp(values[0], values[1], values[2]);
    return true;
}

} // namespace

ITolvarManager *TolvarUtils::Manager()
{
    return CurrentGraphicsManager(platform::current_thread_id());
}

bool TolvarUtils::SegmentExists(const char *path)
{
    ITolvarManager *manager = Manager();
    if (!manager || !path || !*path)
        return false;
    return manager->TC_QShow_Existence(path, "self") > 0;
}

bool TolvarUtils::IsValidSegmentKey(TC_Key key)
{
    ITolvarManager *manager = Manager();
    if (!manager || key == -1)
        return false;
    EString type;
    manager->TC_Show_Key_Type(key, type);
    // The kind word is the core's own, plain ASCII: compared in place, as
    // every opening of a segment by key asks it.
    char const *word = type.GetAsUTF8();
    return word != nullptr && strcasecmp(word, "segment") == 0;
}

bool TolvarUtils::UserOptionExists(const char *name)
{
    EString value;
    return GetUserOption(name, value);
}

bool TolvarUtils::GetUserOption(const char *name, EString &value)
{
    value = EString("");
    ITolvarManager *manager = Manager();
    if (!manager || !name || !*name)
        return false;
    manager->TC_Show_One_User_Option(name, value);
    if (value.IsEmpty())
        return false;
    // The core answers a quoted value with its quotes; the caller wants the
    // text that was set.
    const std::string shown = utf8(value);
    const char quote = shown.front();
    if (shown.size() >= 2 && (quote == '"' || quote == '\'' || quote == '`') && shown.back() == quote) {
        std::string text;
        for (size_t i = 1; i + 1 < shown.size(); ++i) {
            text += shown[i];
            if (shown[i] == quote && shown[i + 1] == quote)
                ++i;
        }
        value = EString(text);
    }
    return true;
}

void TolvarUtils::SetUserOptionText(const char *name, const EString &text)
{
    ITolvarManager *manager = Manager();
    if (!manager || !name || !*name)
        return;
    // A doubled quote inside a quoted value stands for one.
    std::string option = name;
    option += "=\"";
    for (char c : utf8(text)) {
        if (c == '"')
            option += '"';
        option += c;
    }
    option += '"';
    manager->TC_Set_User_Options(option.c_str());
}

TC_Key TolvarUtils::GetConfig0(TC_Key model_key)
{
    ITolvarManager *manager = Manager();
    OpenByKey open(manager, model_key);
    if (!open.IsOpen())
        return -1;
    TC_Key found = -1;
    manager->TC_Begin_Contents_Search(".", "subsegments");
    EString type;
    TC_Key key = -1;
    while (found == -1 && manager->TC_Find_Contents(type, &key)) {
        EString name = GetShortSegName(key);
        if (name.GetLength() >= 6 && name.Left(6).CompareNoCase(EString("config")) == 0)
            found = key;
    }
    manager->TC_End_Contents_Search();
    return found;
}

EString TolvarUtils::GetShortSegName(TC_Key key)
{
    ITolvarManager *manager = Manager();
    if (!IsValidSegmentKey(key))
        return EString("");
    EString path;
    manager->TC_Show_Segment(key, path);
    // The core's parser keeps quoted names (which may hold "/") whole.
    EString name;
    if (!manager->TC_Parse_String(utf8(path).c_str(), "/", -1, name))
        return EString("");
    return name;
}

bool TolvarUtils::IsSegmentVisible(TC_Key key)
{
    ITolvarManager *manager = Manager();
    OpenByKey open(manager, key);
    if (!open.IsOpen())
        return false;
    for (const char *kind : {"faces", "edges"}) {
        EString value;
        manager->TC_Show_One_Net_Visibility(kind, value);
        if (value.CompareNoCase(EString("on")) == 0)
            return true;
    }
    return false;
}

bool TolvarUtils::IsSegmentMoved(TC_Key key)
{
    ITolvarManager *manager = Manager();
    OpenByKey open(manager, key);
    if (!open.IsOpen())
        return false;
    return manager->TC_Show_Existence("modelling matrix") > 0;
}

bool TolvarUtils::GetFaceColor(TC_Key key, EColor &color)
{
    return net_color(key, "faces", color);
}

bool TolvarUtils::GetTransmissionColor(TC_Key key, EColor &color)
{
    return net_color(key, "faces=(transmission)", color);
}

bool TolvarUtils::PointsAreColinear(const HPoint &a, const HPoint &b, const HPoint &c)
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double wx = c.x - b.x, wy = c.y - b.y, wz = c.z - b.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double area2 = cx * cx + cy * cy + cz * cz;  // (twice the area) squared
    double longest = ux * ux + uy * uy + uz * uz;
    longest = std::fmax(longest, vx * vx + vy * vy + vz * vz);
    longest = std::fmax(longest, wx * wx + wy * wy + wz * wz);
    if (longest == 0)
        return true;
    // Twice the area over the longest side is the height of the triangle;
    // colinear when that height is within 1e-6 of the longest side.
    return area2 <= 1e-12 * longest * longest;
}

TolvarCamera::TolvarCamera() = default;

TolvarCamera::TolvarCamera(TC_Key segment_key)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenByKey open(manager, segment_key);
    if (!open.IsOpen())
        return;
    float position[3] = {}, target[3] = {}, up[3] = {};
    manager->TC_Show_Net_Camera(position, target, up, &m_Width, &m_Height, m_Projection);
    m_Position = HPoint(position[0], position[1], position[2]);
    m_Target = HPoint(target[0], target[1], target[2]);
    m_Up = HPoint(up[0], up[1], up[2]);
    m_Valid = true;
}

TolvarCamera::TolvarCamera(float px, float py, float pz, float tx, float ty, float tz, float ux, float uy,
                           float uz, float width, float height, const EString &projection)
    : m_Position(px, py, pz), m_Target(tx, ty, tz), m_Up(ux, uy, uz), m_Width(width), m_Height(height),
      m_Projection(projection), m_Valid(true)
{
}

bool TolvarCamera::operator==(const TolvarCamera &other) const
{
    auto same = [](const HPoint &a, const HPoint &b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return same(m_Position, other.m_Position) && same(m_Target, other.m_Target) && same(m_Up, other.m_Up) &&
           m_Width == other.m_Width && m_Height == other.m_Height &&
           m_Projection.CompareNoCase(other.m_Projection) == 0 && m_Valid == other.m_Valid;
}
