/*
 * scene_support.cpp - the reading helpers of the scene objects: user
 * options and their numbers, names, subsegments, items and matrices of
 * segments, each one bracket of opens on the calling thread's manager.
 */
#include "platform/nevraview/scene_support.h"

#include <cstring>

#include "graphics/manager/EDbUserOptions.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/layout_numbers.h"
#include "platform/thread/thread.h"

namespace nevraview {

ITolvarManager *scene_manager()
{
    return CurrentGraphicsManager(platform::current_thread_id());
}

namespace {

/* Opens a segment by key for a scope when the key names a live segment. */
class OpenByKey {
public:
    OpenByKey(ITolvarManager *manager, TC_Key key) : mManager(manager)
    {
        if (!manager || key == -1)
            return;
        EString status;
        manager->TC_Show_Key_Status(key, status);
        if (status == EString("invalid"))
            return;
        EString type;
        manager->TC_Show_Key_Type(key, type);
        if (!(type == EString("segment")))
            return;
        manager->TC_Open_Segment_By_Key(key);
        mOpened = true;
    }
    ~OpenByKey()
    {
        if (mOpened)
            mManager->TC_Close_Segment();
    }
    OpenByKey(OpenByKey const &) = delete;
    OpenByKey &operator=(OpenByKey const &) = delete;
    bool opened() const { return mOpened; }

private:
    ITolvarManager *mManager;
    bool mOpened = false;
};

} // namespace

bool scene_option(EDbEnSegment const &segment, char const *name, EString &value)
{
    if (!segment.IsValid())
        return false;
    return EDbUserOptions(segment).GetOption(EString(name), value);
}

int scene_numbers(EString const &text, float *out, int count)
{
    char const *s = text.GetAsMBCS();
    return s ? parse_layout_numbers(s, std::strlen(s), out, count) : 0;
}

bool scene_point_option(EDbEnSegment const &segment, char const *name, EGeoPoint &point)
{
    EString text;
    float v[3];
    if (!scene_option(segment, name, text) || scene_numbers(text, v, 3) != 3)
        return false;
    point = EGeoPoint(v[0], v[1], v[2]);
    return true;
}

namespace {

/* The option text in lower case without quotes and surrounding blanks. */
EString bare_word(EString const &text)
{
    EString t = text;
    t.MakeLower();
    t.Replace(EString("\""), EString());
    t.TrimRight(EString(" "));
    while (t.GetLength() > 0 && t.GetAt(0) == ' ')
        t = t.Mid(1);
    return t;
}

} // namespace

bool scene_flag(EString const &text)
{
    EString const t = bare_word(text);
    return t == EString("1") || t == EString("on") || t == EString("true") || t == EString("yes");
}

bool scene_off(EString const &text)
{
    EString const t = bare_word(text);
    return t == EString("off") || t == EString("0") || t == EString("false") || t == EString("no");
}

EString scene_name(EDbEnSegment const &segment)
{
    return segment.IsValid() ? segment.GetSegmentName() : EString();
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/* Whether part is matched by ASCII case folding alone, as FindNoCase
 * matches it: ASCII, not empty, and without 'i' or 'k', which a letter
 * outside ASCII lowers to in some locales (dotted capital I, Kelvin sign). */
bool folds_as_ascii(char const *part)
{
    if (part == nullptr || part[0] == '\0')
        return false;
    for (char const *p = part; *p; ++p) {
        char const c = ascii_lower(*p);
        if (static_cast<unsigned char>(*p) >= 0x80 || c == 'i' || c == 'k')
            return false;
    }
    return true;
}

} // namespace

bool scene_contains(EString const &text, char const *part)
{
    // Every segment of a scene is asked this while its trees are built: a
    // part of ASCII letters is sought in the UTF-8 bytes of the text, whose
    // bytes outside ASCII never fold to one, with no copy of either.
    if (!folds_as_ascii(part))
        return text.FindNoCase(EString(part)) >= 0;
    char const *hay = text.GetAsUTF8();
    if (hay == nullptr)
        return false;
    size_t const length = std::strlen(hay), wanted = std::strlen(part);
    for (size_t at = 0; at + wanted <= length; ++at) {
        size_t matched = 0;
        while (matched < wanted && ascii_lower(hay[at + matched]) == ascii_lower(part[matched]))
            ++matched;
        if (matched == wanted)
            return true;
    }
    return false;
}

std::vector<EDbEnSegment> scene_children(EDbEnSegment const &segment)
{
    std::vector<EDbEnSegment> children;
    for (TC_Key key : scene_items(segment, "subsegments"))
        children.emplace_back(key);
    return children;
}

EDbEnSegment scene_child(EDbEnSegment const &segment, char const *part)
{
    for (EDbEnSegment const &child : scene_children(segment)) {
        if (scene_contains(scene_name(child), part))
            return child;
    }
    return EDbEnSegment();
}

EGeoMatrix scene_matrix(EDbEnSegment const &segment)
{
    EGeoMatrix matrix;
    ITolvarManager *manager = scene_manager();
    OpenByKey open(manager, segment.GetID());
    if (open.opened() && manager->TC_Show_Existence("modelling matrix") > 0) {
        float m[16];
        manager->TC_Show_Modelling_Matrix(m);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                matrix.SetAt(r, c, m[4 * r + c]);
        }
    }
    return matrix;
}

EGeoMatrix scene_net_matrix(EDbEnSegment const &segment)
{
    // Row vectors: a point is carried by the innermost matrix first.
    EGeoMatrix net;
    EDbEnSegment s = segment;
    for (int depth = 0; s.IsValid() && depth < 256; ++depth) {
        net = net.Product(scene_matrix(s));
        EDbEnSegment parent = s.GetParent();
        if (!parent.IsValid() || parent.GetID() == s.GetID())
            break;
        s = parent;
    }
    return net;
}

std::vector<TC_Key> scene_items(EDbEnSegment const &segment, char const *types)
{
    std::vector<TC_Key> keys;
    // Every segment of the model is asked for its subsegments: the
    // viewer's own manager reads them in one call.
    if (std::strcmp(types, "subsegments") == 0 && segment.GetSubsegmentKeys(keys))
        return keys;
    ITolvarManager *manager = scene_manager();
    OpenByKey open(manager, segment.GetID());
    if (!open.opened())
        return keys;
    manager->TC_Begin_Contents_Search(".", types);
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        keys.push_back(key);
    manager->TC_End_Contents_Search();
    return keys;
}

bool scene_holds(EDbEnSegment const &segment, char const *types)
{
    ITolvarManager *manager = scene_manager();
    OpenByKey open(manager, segment.GetID());
    if (!open.opened())
        return false;
    manager->TC_Begin_Contents_Search("...", types);
    EString type;
    TC_Key key = -1;
    bool const found = manager->TC_Find_Contents(type, &key) != 0;
    manager->TC_End_Contents_Search();
    return found;
}

std::string scene_unquoted(std::string const &text)
{
    char const quote = text.empty() ? '\0' : text.front();
    if (text.size() < 2 || (quote != '"' && quote != '\'' && quote != '`') || text.back() != quote)
        return text;
    std::string inner;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        inner += text[i];
        if (text[i] == quote && text[i + 1] == quote)
            ++i;
    }
    return inner;
}

} // namespace nevraview
