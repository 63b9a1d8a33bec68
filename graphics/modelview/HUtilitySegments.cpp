/*
 * HUtilitySegments.cpp - segments, keys, include paths, file names and URI
 * text (see HUtility.h).
 *
 * The segment routines ask the core by key and close every segment they
 * open. The text routines take outside text (file names, URI text) and
 * never read or write beyond the lengths stated in their contracts; file
 * names accept both "/" and "\" as separators and URI encoding works on
 * the bytes of UTF-8 text.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/hash_map/vlist.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/selection_support.h"

namespace {

using selection_support::core_text_capacity;
using selection_support::key_status;
using selection_support::key_type;
using selection_support::open_segment_contents;
using selection_support::segment_name;
using selection_support::show_text;

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// Accepts the digits that URIencode writes and gives -1 for anything else, the terminating zero
// included, which URIdecode relies on.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The ranges are spelled out so that the locale has no say and the bytes of multi-byte UTF-8
// characters, all above 127, fail the test.
bool is_ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* The largest global user key among the subsegments of the open segment,
 * at any depth; `largest` when there is none larger. */
TC_Key largest_global_key_below(TC_Key largest, int depth)
{
    if (depth > 4094)
        return largest;
    // The children are collected and the search is ended before the recursion, so that no search
    // of a deeper level runs inside this one.
    std::vector<TC_Key> children;
    TC_Begin_Contents_Search(".", "segments");
    std::unique_ptr<char[]> type(new char[core_text_capacity()]);
    TC_Key key = -1;
    while (TC_Find_Contents(type.get(), &key))
        children.push_back(key);
    TC_End_Contents_Search();
    for (TC_Key child : children) {
        if (child >= 0 && key_status(child) == "global" && child > largest)
            largest = child;
        TC_Open_Segment_By_Key(child);
        // The running maximum goes down and comes back, so a child without global keys returns it
        // unchanged.
        largest = largest_global_key_below(largest, depth + 1);
        TC_Close_Segment();
    }
    return largest;
}

/* Deepest path ShowContentsWithPath builds, in keys. */
constexpr size_t CONTENTS_PATH_LIMIT = 4096;

// State of one walk for ShowContentsWithPath. Between calls, path holds the keys from the start
// segment down to the one now open; visit extends it on the way in and cuts it back on the way
// out, so add can copy it at any moment.
struct ContentsWalk {
    const char *types;
    vlist_s *list;
    bool with_path;
    bool includes_too;
    bool no_include_keys;
    std::vector<TC_Key> path;

    void add(TC_Key key)
    {
        // With a path of three keys the entry gets four, the found key last; without paths it gets
        // the found key alone.
        size_t count = with_path ? path.size() + 1 : 1;
        auto *entry = static_cast<ContentsPathEntry *>(std::malloc(sizeof(ContentsPathEntry)));
        auto *keys = static_cast<TC_Key *>(std::malloc(count * sizeof(TC_Key)));
        // Freeing a null pointer does nothing, so whichever block was obtained is released. The
        // item is then left out of the list and the walk goes on.
        if (!entry || !keys) {
            std::free(entry);
            std::free(keys);
            return;
        }
        if (with_path)
            std::memcpy(keys, path.data(), path.size() * sizeof(TC_Key));
        keys[count - 1] = key;
        entry->path = keys;
        entry->count = static_cast<int>(count);
        vlist_push_back(list, entry);
    }

    void visit(TC_Key key, int depth)
    {
        // One visit can add two keys, an include and its segment, and add puts the found key
        // behind them. The largest size let through is 4093, and 4093 + 2 + 1 is exactly the limit
        // of 4096. The depth test bounds the recursion as well.
        if (depth > 4094 || path.size() + 2 >= CONTENTS_PATH_LIMIT)
            return;
        size_t mark = path.size();
        // A key that is not a segment is taken as an include: its own key may enter the path, then
        // the walk continues in the segment it refers to.
        if (key_type(key) != "segment") {
            if (!no_include_keys)
                path.push_back(key);
            key = TC_KShow_Include_Segment(key);
            if (key == -1) {
                path.resize(mark);
                return;
            }
        }
        TC_Open_Segment_By_Key(key);
        path.push_back(key);
        for (TC_Key found : open_segment_contents(types))
            add(found);
        // includes_too governs only where the walk descends. Includes named in types are still
        // listed by the loop above when it is false.
        std::vector<TC_Key> below = open_segment_contents(includes_too ? "segments, includes" : "segments");
        for (TC_Key child : below)
            visit(child, depth + 1);
        TC_Close_Segment();
        // Going back to the mark removes the segment and, where one was pushed, the include key
        // before it.
        path.resize(mark);
    }
};

}  // namespace

bool HUtility::IsSegmentKey(TC_Key key)
{
    return key_type(key) == "segment";
}

void HUtility::ShowModellingMatrix(float *matrix)
{
    // Without a local matrix the answer is the identity: elements 0, 5, 10 and 15, the multiples
    // of 5, form the diagonal of a 4 by 4 matrix.
    if (TC_Show_Existence("modelling matrix") != 0) {
        TC_Show_Modelling_Matrix(matrix);
        return;
    }
    for (int i = 0; i < 16; ++i)
        matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

bool HUtility::IsModelKey(TC_Key model, TC_Key key)
{
    std::string model_name = segment_name(model);
    std::string owner = show_text([key](char *b) { TC_Show_Owner_By_Key(key, b); });
    // An empty model name would be a prefix of any owner name, so it has to be refused before the
    // comparison.
    if (model_name.empty() || owner.empty())
        return false;
    return owner.compare(0, model_name.size(), model_name) == 0;
}

// Climbs the owners from child and returns the number of steps to parent, or 0 when parent is not
// met; a segment compared with itself gives 0 too. path receives the owners, not child: for a
// segment two levels down it holds the middle segment, then parent, and the result is 2. No size
// is passed, so the caller must provide room for the whole climb, and a failed climb leaves the
// array partly filled.
int HUtility::IsChildOf(TC_Key parent, TC_Key child, TC_Key *path)
{
    int steps = 0;
    TC_Key current = child;
    if (!IsSegmentKey(child)) {
        current = TC_KShow_Owner_By_Key(child);
        if (current == -1)
            return 0;
        if (path)
            path[steps] = current;
        ++steps;
    }
    while (current != parent) {
        current = TC_KShow_Owner_By_Key(current);
        if (current == -1)
            return 0;
        if (path)
            path[steps] = current;
        ++steps;
    }
    return steps;
}

TC_Key HUtility::GrabSegment(TC_Key key)
{
    // A key of zero or more that has no original key answers -1 here; negative keys go straight to
    // the type test.
    if (key >= 0 && TC_KShow_Original_Key(key) == -1)
        return -1;
    if (IsSegmentKey(key))
        return key;
    return TC_KShow_Owner_By_Key(key);
}

void HUtility::RenameSegment(TC_Key key, const char *name)
{
    std::string old_name = segment_name(key);
    if (old_name.empty() || !name)
        return;
    if (name[0] == '\0') {
        TC_Rename_Segment(old_name.c_str(), "");
        return;
    }
    size_t slash = old_name.rfind('/');
    // name replaces only the last part of the full name: "/a/b" renamed to "c" becomes "/a/c".
    std::string new_name = (slash == std::string::npos ? std::string() : old_name.substr(0, slash + 1)) + name;
    TC_Rename_Segment(old_name.c_str(), new_name.c_str());
}

// Steps a contents search that the caller has already begun and must end. The type text is thrown
// away, but the core needs a buffer to write it to.
int HUtility::FindContents(TC_Key &out)
{
    std::unique_ptr<char[]> type(new char[core_text_capacity()]);
    return TC_Find_Contents(type.get(), &out);
}

TC_Key HUtility::FindOneObject(const char *type)
{
    TC_Key found = -1;
    TC_Begin_Contents_Search("...", type);
    TC_Key key = -1;
    if (FindContents(key))
        found = key;
    TC_End_Contents_Search();
    return found;
}

void HUtility::CloseAllSegments(TC_Key key)
{
    // The count is taken before anything is closed and bounds the loop, so a key that is not among
    // the open segments leads to all of them being closed.
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    for (int32_t i = 0; i < count; ++i) {
        // Opening "." answers the open segment's key without moving it;
        // the extra level is closed at once.
        TC_Key open = TC_KOpen_Segment(".");
        TC_Close_Segment();
        TC_Close_Segment();
        // The test follows the close, so the segment with this key is closed too, and those opened
        // before it stay open.
        if (open == key)
            break;
    }
}

// Lists the keys from key upwards and returns their count. At the model key the climb jumps to the
// scene key and ends; at the view key it ends there. For an object directly under the model the
// path is key, model, scene and the result is 3. If max runs out first the result is 0, and the
// array contents must not be used.
int HUtility::CalculateKeyPath(TC_Key key, HBaseView *view, TC_Key *path, int max)
{
    if (!view || !path || max < 1)
        return 0;
    path[0] = key;
    TC_Key current = key;
    for (int i = 1; i < max; ++i) {
        if (current == view->GetModelKey()) {
            path[i] = view->GetSceneKey();
            return i + 1;
        }
        if (current == view->GetViewKey())
            return i;
        current = TC_KShow_Owner_By_Key(current);
        path[i] = current;
    }
    return 0;
}

// Climbs from start to top, crossing includes on the way; includes must be ordered from the
// innermost outwards. Take start in segment L, which segment M includes: with top M the path is
// start, L, M and the length 3. The include keys themselves are not stored. path may be null to
// obtain the length alone; otherwise the caller must provide enough room, as no size is passed.
bool HUtility::BuildIncludePath(TC_Key start, const TC_Key *includes, int count, TC_Key *path, int *length,
                                TC_Key top)
{
    int n = 0;
    int next = 0;
    bool has_target = count > 0 && includes;
    TC_Key target = has_target ? TC_KShow_Include_Segment(includes[0]) : -1;
    TC_Key current = start;
    bool reached = false;
    for (;;) {
        if (path)
            path[n] = current;
        ++n;
        // Tested before the includes, so a top that is itself an included segment ends the climb
        // there.
        if (current == top) {
            reached = true;
            break;
        }
        if (has_target && current == target) {
            // The climb leaves the included segment through the owner of the include, not through
            // the segment's own owner.
            current = TC_KShow_Owner_By_Key(includes[next]);
            ++next;
            has_target = next < count;
            target = has_target ? TC_KShow_Include_Segment(includes[next]) : -1;
        } else
            current = TC_KShow_Owner_By_Key(current);
        if (current == -1 || current == 0)
            break;
    }
    if (length)
        *length = n;
    return reached;
}

TC_Key HUtility::GetNextRenumberedKey(HBaseView *view)
{
    if (!view || view->GetModelKey() == -1)
        return 1;
    TC_Open_Segment_By_Key(view->GetModelKey());
    // Starting from 0 makes a model without global keys answer 1; with global keys 3 and 8 the
    // answer is 9.
    TC_Key largest = largest_global_key_below(0, 0);
    TC_Close_Segment();
    return largest + 1;
}

// Climbs from key to the root and gives a global key to segments whose last name part begins with
// "@" and whose key is not global yet. key is a reference because its own segment may be
// renumbered, and the caller then needs the new value.
void HUtility::NameSegments(TC_Key &key, HBaseView *view)
{
    TC_Key current = key;
    while (current != -1) {
        // The owner is read before any renumbering, so the climb does not depend on a key value
        // that has just been replaced.
        TC_Key owner = TC_KShow_Owner_By_Key(current);
        std::string name = segment_name(current);
        size_t slash = name.rfind('/');
        std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        if (key_status(current) != "global" && !last.empty() && last[0] == '@') {
            TC_Key fresh = GetNextRenumberedKey(view);
            if (current == key)
                key = TC_KRenumber_Key(key, fresh, "global");
            else
                TC_Renumber_Key(current, fresh, "global");
        }
        if (owner == -1 || owner == 0)
            break;
        current = owner;
    }
}

void HUtility::MoveToTemp(TC_Key segment, TC_Key temp_parent)
{
    char mark[64];
    TC_Open_Segment_By_Key(segment);
    std::snprintf(mark, sizeof mark, "HOBJECT = %s", "entity");
    TC_Set_User_Options(mark);
    TC_Close_Segment();

    // Owner, name, colour and matrix must be read before the move, because afterwards the segment
    // has another owner and another full name.
    TC_Key owner = TC_KShow_Owner_By_Key(segment);
    std::string name = segment_name(segment);
    std::string colour;
    float matrix[16];
    TC_Open_Segment_By_Key(owner);
    colour = show_text([](char *b) { TC_Show_Net_Color(b); });
    // Net values include what the owner inherits from above, which the segment would lose by
    // leaving its place.
    TC_Show_Net_Modelling_Matrix(matrix);
    TC_Close_Segment();

    float const identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TC_Open_Segment_By_Key(temp_parent);
    std::snprintf(mark, sizeof mark, "HOBJECT = %s", "combined");
    TC_Set_User_Options(mark);
    // With the identity here, the matrix set further down is not combined with an older one of
    // temp_parent.
    TC_Set_Modelling_Matrix(identity);
    TC_Open_Segment("tempdata");
    TC_Open_Segment("");
    // The old owner is kept so that the segment can be put back later.
    TC_Set_User_Index(0x6874736D, static_cast<intptr_t>(owner));
    if (!colour.empty())
        TC_Set_Color(colour.c_str());
    TC_Set_Modelling_Matrix(matrix);
    TC_Open_Segment("temp");
    TC_Move_Segment(name.c_str());
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

void HUtility::ShowContentsWithPath(const char *types, vlist_s **out, bool with_path, bool includes_too,
                                    bool no_include_keys)
{
    if (!out)
        return;
    *out = vlist_create(std::malloc, std::free);
    // The list is created before types is tested, so a null types still hands the caller an empty
    // list.
    if (!*out || !types)
        return;
    // Opening "." answers the open segment's key; the extra level is closed
    // again at once.
    TC_Key start = TC_KOpen_Segment(".");
    TC_Close_Segment();
    ContentsWalk walk{types, *out, with_path, includes_too, no_include_keys, {}};
    walk.visit(start, 0);
}

// Writes the text after the last dot in lower case: "part.HSF " gives "hsf". A path without a dot
// is answered whole. out needs room for the length of path plus one.
void HUtility::FindFileNameExtension(const char *path, char *out)
{
    if (!out)
        return;
    out[0] = '\0';
    if (!path)
        return;
    const char *dot = std::strrchr(path, '.');
    const char *from = dot ? dot + 1 : path;
    // As the core's field parser answers a field: without the blanks at
    // either end.
    const char *to = from + std::strlen(from);
    while (*from == ' ' || *from == '\t')
        ++from;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t'))
        --to;
    size_t i = 0;
    for (; from + i < to; ++i) {
        char c = from[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

void HUtility::FindFileNameAndDirectory(const char *path, char *dir, char *file)
{
    if (!path || !dir || !file)
        return;
    size_t length = std::strlen(path);
    std::memcpy(dir, path, length + 1);
    // The first character is never taken for the separator, so "/abc" is a
    // file name without a folder.
    size_t separator = 0;
    // Runs from the last character down to index 1. For an empty path the first test, 0 > 1,
    // already fails, so nothing is read.
    for (size_t i = length; i-- > 1;) {
        if (is_separator(path[i])) {
            separator = i;
            break;
        }
    }
    if (separator == 0) {
        std::memcpy(file, path, length + 1);
        dir[0] = '\0';
        return;
    }
    // A run of separators belongs to the folder.
    size_t rest = separator;
    while (rest < length && is_separator(path[rest]))
        ++rest;
    // A path that ends in a separator, such as "a/b/", is all folder: dir keeps the full copy and
    // file is empty.
    if (rest == length) {
        file[0] = '\0';
        return;
    }
    std::memcpy(file, path + rest, length - rest + 1);
    // dir already holds the whole path, so cutting it here leaves the folder with its separator:
    // "a/b.txt" gives "a/" and "b.txt".
    dir[rest] = '\0';
}

const char *HUtility::extra_pointer_format()
{
    char text[32];
    // What "%p" prints is left to the C library, so a sample address is printed and inspected. The
    // answer is a literal that the caller must not free.
    std::snprintf(text, sizeof text, "%p", static_cast<void *>(text));
    return (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? "" : "0x";
}

// out needs room for three times length plus one, since a byte can become three characters. "a b/"
// becomes "a+b%2F". Zero bytes within length are encoded as well.
void HUtility::URIencode(const char *in, unsigned long length, char *out)
{
    static char const hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (unsigned long i = 0; i < length; ++i) {
        // Unsigned, because a negative char shifted right would give a negative index into hex.
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == ' ')
            out[n++] = '+';
        else if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_' || c == '@')
            out[n++] = static_cast<char>(c);
        else {
            out[n++] = '%';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 0xF];
        }
    }
    out[n] = '\0';
}

// Stops at the terminator, at a blank or at a malformed escape, and keeps what was decoded so far.
// No terminating zero is written, so the caller must go by length. The output is never longer than
// the input.
void HUtility::URIdecode(const char *in, char *out, unsigned long *length)
{
    unsigned long n = 0;
    for (size_t i = 0; in[i] != '\0' && in[i] != ' '; ++i) {
        char c = in[i];
        if (c == '+')
            out[n++] = ' ';
        else if (c == '%') {
            int high = hex_value(in[i + 1]);
            // The second digit is read only after a valid first one, so a "%" at the very end does
            // not lead past the terminator. "%41" gives 4 and 1, which make the byte 0x41, "A".
            int low = high < 0 ? -1 : hex_value(in[i + 2]);
            if (high < 0 || low < 0)
                break;
            out[n++] = static_cast<char>((high << 4) | low);
            i += 2;
        } else
            out[n++] = c;
    }
    *length = n;
}

// Counts 16-bit units up to the terminating zero, so a surrogate pair counts as two.
int HUtility::ustrlen(unsigned short *text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

unsigned short *HUtility::uconvert(const char *text)
{
    size_t length = std::strlen(text);
    // The caller owns the array and must release it with delete[]. The extra element takes the
    // terminating zero, which the loop copies too and ustrlen depends on.
    unsigned short *wide = new unsigned short[length + 1];
    for (size_t i = 0; i <= length; ++i)
        wide[i] = static_cast<unsigned short>(static_cast<signed char>(text[i]));
    return wide;
}
