/*
 * pick_texts.cpp - the Dimension tool's pick text forms (pick_texts.h).
 */
#include "redline/dimension/pick_texts.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/manager/ITolvarManager.h"

namespace {

/* The prefix of a model segment's full path in the include library. */
constexpr char kModelPrefix[] = "/include library/model_";
// One less than the array size, to leave out the terminating zero.
constexpr size_t kModelPrefixLength = sizeof(kModelPrefix) - 1;

/* Shell points match when every coordinate differs by less than this. */
constexpr float kPointMatch = 0.001f;

locale_t c_locale()
{
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

/* Reads numbers one after another from a text as a scanner of "%d %f ..."
 * does, in the C locale; stops at the first that does not read. */
class NumberReader {
public:
    // Keeps a pointer into the text without copying it, so the text must outlive the reader. Null
    // reads as an empty text, on which the first read fails.
    explicit NumberReader(char const *text) : mAt(text ? text : "") {}

    // On failure value is left as it was, so the caller's default stands.
    bool Int(int &value)
    {
        if (mStopped)
            return false;
        char *end = nullptr;
        long const v = strtol_l(mAt, &end, 10, c_locale());
        // No character consumed means that no number was there.
        if (end == mAt)
            return Stop();
        mAt = end;
        // long may be wider than int, so the value is clamped and not cut off: 3000000000 becomes
        // 2147483647.
        value = v > 2147483647L ? 2147483647 : (v < -2147483647L - 1 ? -2147483647 - 1 : static_cast<int>(v));
        return true;
    }

    bool Float(float &value)
    {
        if (mStopped)
            return false;
        char *end = nullptr;
        float const v = strtof_l(mAt, &end, c_locale());
        if (end == mAt)
            return Stop();
        mAt = end;
        value = v;
        return true;
    }

    // Values read before a failure stay in the array; the rest keep what they held.
    bool Floats(float *values, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Float(values[i]))
                return false;
        return true;
    }

private:
    // Failure is final: later reads return false without looking at the text, so a bad field
    // cannot shift the numbers after it into the wrong places.
    bool Stop()
    {
        mStopped = true;
        return false;
    }

    char const *mAt;
    bool mStopped = false;
};

// Each number brings its own leading space, so calls can be chained without separators. "%f" keeps
// six decimals: 0.1234567 is stored as 0.123457.
void append_floats(EString &text, float const *values, int count)
{
    for (int i = 0; i < count; ++i) {
        EString number;
        number.Format(" %f", static_cast<double>(values[i]));
        text += number;
    }
}

// Changes ASCII letters only and keeps the length, so bytes of UTF-8 names stay intact and offsets
// found in the result also hold in the original.
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* A stored path that may be handed to the scene as it is: no wildcards,
 * lists, quoting or steps up the tree. */
bool plain_path(std::string const &path)
{
    // Only full paths pass; a relative one would depend on which segment happens to be open.
    if (path.empty() || path[0] != '/')
        return false;
    if (path.find_first_of("*%?,()<>\"'`$^{}[]") != std::string::npos)
        return false;
    // Walks the path part by part. "/a/../b" is refused for its ".." part, while a name such as
    // "a.b" passes; empty parts, like the one before the leading slash, are let through.
    size_t start = 0;
    while (start <= path.size()) {
        size_t const slash = path.find('/', start);
        size_t const end = slash == std::string::npos ? path.size() : slash;
        std::string const part = path.substr(start, end - start);
        if (part == "." || part == ".." || part.find("...") != std::string::npos)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

// The text check comes first, so a path with wildcards never reaches the scene query.
bool segment_exists(ITolvarManager *manager, std::string const &path)
{
    return plain_path(path) && manager->TC_QShow_Existence(path.c_str(), "self") == 1;
}

} // namespace

// Numbers are separated by spaces, in an order ReadPickText must match. With the kind in front, a
// point has 7 numbers, an edge 10 and a hole 15.
EString WritePickText(EPickRecord const &record)
{
    // A face (kind 4) also becomes 0 here, since WriteFaceText writes its text.
    int const kind = record.kind >= 1 && record.kind <= 3 ? record.kind : 0;
    EString text;
    text.Format("%d", kind);
    if (kind == 0)
        return text;
    append_floats(text, record.point, 3);
    switch (kind) {
    case 1:
        append_floats(text, record.vertex, 3);
        break;
    case 2:
        append_floats(text, record.endA, 3);
        append_floats(text, record.endB, 3);
        break;
    case 3:
        append_floats(text, record.centre, 3);
        append_floats(text, record.rim, 3);
        append_floats(text, &record.diameter, 1);
        append_floats(text, &record.valueFactor, 1);
        append_floats(text, record.axis, 3);
        break;
    }
    return text;
}

// A text that is null, empty or does not start with a number gives kind 0. A text cut short is
// still accepted: the fields not reached keep the record's defaults.
EPickRecord ReadPickText(char const *text)
{
    EPickRecord record;
    NumberReader reader(text);
    int kind = 0;
    reader.Int(kind);
    record.kind = kind >= 1 && kind <= 4 ? kind : 0;
    if (record.kind == 0)
        return record;
    // For kind 4 this is all that is read; ReadFaceText takes the point from here and the rest
    // from the other parts.
    reader.Floats(record.point, 3);
    switch (record.kind) {
    case 1:
        reader.Floats(record.vertex, 3);
        break;
    case 2:
        reader.Floats(record.endA, 3);
        reader.Floats(record.endB, 3);
        break;
    case 3:
        // The reader stops for good at the first field that does not read.
        reader.Floats(record.centre, 3);
        reader.Floats(record.rim, 3);
        reader.Float(record.diameter);
        reader.Float(record.valueFactor);
        reader.Floats(record.axis, 3);
        // The hole's highlight divides by the factor.
        if (record.valueFactor == 0 || !std::isfinite(record.valueFactor))
            record.valueFactor = 1;
        break;
    }
    return record;
}

// Cuts at '#' into at most four parts and drops anything after the fourth. Empty parts are skipped
// and not kept as blanks, so the writer must fill each part that has another behind it.
EFaceText SplitFaceText(char const *text)
{
    std::vector<std::string> parts;
    std::string const all = text ? text : "";
    size_t start = 0;
    while (start < all.size() && parts.size() < 4) {
        size_t const hash = all.find('#', start);
        size_t const end = hash == std::string::npos ? all.size() : hash;
        if (end > start)
            parts.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    EFaceText face;
    std::string *fields[4] = {&face.head, &face.points, &face.ownerPath, &face.modelPath};
    for (size_t i = 0; i < parts.size(); ++i)
        *fields[i] = parts[i];
    return face;
}

// Layout: "4 x y z#nine numbers#owner path#model path". Keys do not outlast the scene, so the
// shell is described by where it lies and by its first three points, which ShellFromText searches
// for later.
EString WriteFaceText(float const point[3], ITolvarManager *manager, TC_Key shell, EString const &modelPath)
{
    EString text;
    text.Format("%d", 4);
    append_floats(text, point, 3);
    text += EString("#");
    // These zeros and "bad face" are what gets written when the shell is missing or has fewer than
    // three points; ShellFromText recognises the owner text and gives up.
    float first[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string owner = "bad face";
    if (shell != -1 && manager) {
        int32_t count = 0, faces = 0;
        manager->TC_Show_Shell_Size(shell, &count, &faces);
        if (count >= 3) {
            std::vector<TOLVAR3DVec> points(static_cast<size_t>(count));
            // At least one element, so that data() points to real storage even for an empty face
            // list.
            std::vector<int32_t> faceList(static_cast<size_t>(faces > 0 ? faces : 1));
            manager->TC_Show_Shell(shell, &count, points.data(), &faces, faceList.data());
            for (int i = 0; i < 3; ++i) {
                first[i * 3] = points[static_cast<size_t>(i)].x;
                first[i * 3 + 1] = points[static_cast<size_t>(i)].y;
                first[i * 3 + 2] = points[static_cast<size_t>(i)].z;
            }
            EString path;
            manager->TC_Show_Owner_By_Key(shell, path);
            owner = utf8(path);
            // A shell isolated for a highlight is stored under its real owner.
            if (lower(owner).find("temp highlight") != std::string::npos) {
                EString up;
                // The parent is stored because the isolating segment disappears with its last
                // highlight.
                manager->TC_Show_Owner(owner.c_str(), up);
                owner = utf8(up);
            }
        }
    }
    for (int i = 0; i < 9; ++i) {
        EString number;
        // The first number goes without a space, as it directly follows the '#'.
        number.Format(i == 0 ? "%f" : " %f", static_cast<double>(first[i]));
        text += number;
    }
    text += EString("#");
    text += EString(owner.c_str());
    text += EString("#");
    text += modelPath;
    return text;
}

// Moves a stored path onto the model now loaded. With modelPath "/include library/model_7",
// "/include library/model_12/part" becomes "/include library/model_7/part". The prefix is compared
// without regard to case; other paths come back unchanged.
std::string RebasePickPath(std::string const &path, std::string const &modelPath)
{
    if (path.size() <= kModelPrefixLength || lower(path.substr(0, kModelPrefixLength)) != kModelPrefix)
        return path;
    size_t end = kModelPrefixLength;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9')
        ++end;
    // There must be at least one digit, and the digits must end the path part: "model_12x" is some
    // other name and is left alone.
    if (end == kModelPrefixLength || (end < path.size() && path[end] != '/'))
        return path;
    return modelPath + path.substr(end);
}

// The model itself counts as below. The character after the match must be a slash, otherwise
// "model_12" would pass as lying under "model_1".
bool PathBelowModel(std::string const &path, std::string const &modelPath)
{
    if (modelPath.empty())
        return false;
    std::string const p = lower(path);
    std::string const m = lower(modelPath);
    return p.compare(0, m.size(), m) == 0 && (p.size() == m.size() || p[m.size()] == '/');
}

// Compares the first three points in order, in the shell's own coordinates, and returns the first
// shell that matches, or -1.
TC_Key FindShellByPoints(ITolvarManager *manager, char const *segment, float const p[9])
{
    if (!manager || !segment || manager->TC_QShow_Existence(segment, "self") != 1)
        return -1;
    // Keys are gathered first and the search closed before shells are read, so the early return
    // below leaves no search open.
    std::vector<TC_Key> shells;
    manager->TC_Begin_Contents_Search(segment, "shells");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        shells.push_back(key);
    manager->TC_End_Contents_Search();
    for (TC_Key shell : shells) {
        int32_t count = 0, faces = 0;
        manager->TC_Show_Shell_Size(shell, &count, &faces);
        // Fewer than three points cannot match, and the comparison below would read past the
        // array.
        if (count < 3)
            continue;
        std::vector<TOLVAR3DVec> points(static_cast<size_t>(count));
        std::vector<int32_t> faceList(static_cast<size_t>(faces > 0 ? faces : 1));
        manager->TC_Show_Shell(shell, &count, points.data(), &faces, faceList.data());
        bool same = true;
        for (int i = 0; i < 3 && same; ++i) {
            float const q[3] = {points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y,
                                points[static_cast<size_t>(i)].z};
            // The test is written as "not less than", so a NaN coordinate counts as a difference.
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(q[c] - p[i * 3 + c]) < kPointMatch))
                    same = false;
        }
        if (same)
            return shell;
    }
    return -1;
}

// The stored path is checked before the scene is searched: it must lie in the document's model, be
// a plain path and exist. Otherwise the result is -1.
TC_Key ShellFromText(ITolvarManager *manager, char const *points, std::string const &ownerPath,
                     std::string const &modelPath)
{
    float p[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    NumberReader(points).Floats(p, 9);
    if (!manager || ownerPath == "bad face" || !PathBelowModel(ownerPath, modelPath) ||
        !segment_exists(manager, ownerPath))
        return -1;
    TC_Key found = FindShellByPoints(manager, ownerPath.c_str(), p);
    if (found == -1)
        found = FindShellByPoints(manager, (ownerPath + "/temp highlight").c_str(), p);
    // Last try, one level up. The parent must pass the same checks, so a face owned by the model
    // segment itself does not send the search outside the model.
    if (found == -1) {
        EString up;
        manager->TC_Show_Owner(ownerPath.c_str(), up);
        std::string const parent = utf8(up);
        if (PathBelowModel(parent, modelPath) && segment_exists(manager, parent))
            found = FindShellByPoints(manager, parent.c_str(), p);
    }
    return found;
}

// The result is always kind 4 with whatever point could be read, even if the shell is not found;
// the pick can then still be shown at its place.
EFaceRecord ReadFaceText(ITolvarManager *manager, char const *text, TC_Key modelKey)
{
    EFaceRecord face;
    EFaceText const parts = SplitFaceText(text);
    EPickRecord const head = ReadPickText(parts.head.c_str());
    face.pick.kind = 4;
    for (int i = 0; i < 3; ++i)
        face.pick.point[i] = head.point[i];
    // Without a scene or a model there is nothing to resolve the paths against, so only the point
    // is returned.
    if (!manager || modelKey == -1)
        return face;
    EString model;
    manager->TC_Show_Segment(modelKey, model);
    std::string const modelPath = utf8(model);
    // Both paths are rebased before any check, because the number in a stored model name may
    // differ from the present one.
    std::string const owner = RebasePickPath(parts.ownerPath, modelPath);
    std::string const storedModel = RebasePickPath(parts.modelPath, modelPath);
    // The model segment is the document's own; a record naming another one
    // keeps the document's.
    face.model = modelKey;
    if (PathBelowModel(storedModel, modelPath) && segment_exists(manager, storedModel)) {
        // Opened only to obtain its key, and closed again at once to keep opens and closes
        // balanced.
        face.model = manager->TC_KOpen_Segment(storedModel.c_str());
        manager->TC_Close_Segment();
    }
    face.shell = ShellFromText(manager, parts.points.c_str(), owner, modelPath);
    return face;
}
