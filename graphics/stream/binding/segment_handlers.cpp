/*
 * segment_handlers.cpp - the scene-bound segment structure handlers:
 * Open, Close and Reopen Segment, include and style references,
 * renumbering and priority, Delete_Object, Streaming_Mode and the two
 * bounding records.
 *
 * Execute runs with the stream's current segment open in the core (the
 * toolkit's reading contexts see to that), so every segment a record makes
 * is made relative to it. Names read from a stream are outside data: an
 * Open_Segment name may only make segments below the segment the read
 * started in.
 */
#include "graphics/stream/binding/segment_handlers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/stream_messages.h"
#include "tolvar.h"

namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* A character a segment name may hold without quotes, less the pathname
 * tokens that may start a name ('%' one-character wildcard). */
bool is_plain_name_char(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case ' ':
    case '#':
    case '$':
    case '&':
    case '+':
    case '-':
    case '.':
    case ':':
    case '[':
    case '\\':
    case ']':
    case '_':
        return true;
    default:
        break;
    }
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

/* What a segment costs the scene beyond the bytes of its record: the
 * segment record, its key, its place in its parent's name index and the
 * toolkit's stack entry and depth record, rounded up. Charged for every
 * segment an Open_Segment name may make, with the name's bytes, so a
 * stream of compressed Open_Segment records (a few bits each) can make no
 * more segments than its size allows. */
constexpr uint64_t kSegmentCharge = 256;

/* What an Open_Segment name does to the depth of the segment it is read
 * from: the components that may make a segment (a nameless segment is
 * one; ".." makes none), the depth it ends at and the deepest it passes,
 * both relative to where it starts. */
struct Name_Steps {
    uint64_t made = 0;
    int end = 0;
    int deepest = 0;
};

Name_Steps steps_of(std::string const &name)
{
    Name_Steps steps;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        size_t length = (end == std::string::npos ? name.size() : end) - start;
        if (length == 2 && name.compare(start, 2, "..") == 0) {
            --steps.end;
        } else {
            ++steps.made;
            ++steps.end;
            if (steps.end > steps.deepest)
                steps.deepest = steps.end;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return steps;
}

/* The segment the writer keeps stream textures in. */
constexpr char kTextureSegment[] = "?Include Library/texture images";

/* Whether path lies strictly below base (both full pathnames). */
bool lies_below(std::string const &path, std::string const &base)
{
    if (base.empty() || path.size() <= base.size())
        return false;
    if (base == "/")
        return path[0] == '/';
    return path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

/* A text large enough for the core's shorter answers (key status, bounding
 * description), which are words, never pathnames. */
struct Word_Text {
    char text[256] = {};
    char const *c_str()
    {
        text[sizeof text - 1] = '\0';
        return text;
    }
};

} // namespace

/* ---- Open_Segment ----------------------------------------------------------------------- */

bool HTK_Open_Segment::name_is_acceptable(char const *name)
{
    if (name == nullptr)
        return false;
    if (name[0] == '\0')
        return true; // a nameless subsegment
    if (std::strcmp(name, kTextureSegment) == 0)
        return true;
    // Components separated by single '/': no absolute path, no empty part.
    // Every segment a stream opens passes here: the parts are looked at in
    // place.
    char const *p = name;
    for (;;) {
        char const *end = std::strchr(p, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string_view const part(p, length);
        if (part.empty())
            return false;
        if (part != "..") {
            // A leading '.' would read as ".", ".." or "..." in a pathname.
            size_t first = part.find_first_not_of(' ');
            if (first == std::string_view::npos || part[first] == '.')
                return false;
            for (unsigned char c : part)
                if (!is_plain_name_char(c))
                    return false;
            if (part.find("...") != std::string_view::npos)
                return false;
        }
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return true;
}

TK_Status HTK_Open_Segment::Execute(BStreamFileToolkit &tk)
{
    std::string name = GetSegment();
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (!name_is_acceptable(name.c_str()))
        return tk.Error(tk_msg::kSegmentNameRefused);

    // With the stream's stack empty the core's open segment is the one the
    // read inserts into: whatever the stream names stays below it.
    if (scene != nullptr && tk.CurrentSegment() == -1)
        scene->SetReadBase(TC_KCreate_Segment("."));
    bool climbs = name == ".." || name.compare(0, 3, "../") == 0 ||
                  name.find("/../") != std::string::npos ||
                  (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0);
    if (climbs) {
        std::string base = scene != nullptr ? scene->GetReadBase() : "";
        // Expanded from "./": the name is taken from the open segment.
        std::string from_here = "./" + name;
        if (!lies_below(binding::show_pathname_expansion(from_here.c_str()), base))
            return tk.Error(tk_msg::kSegmentNameRefused);
    }

    // The texture segment lies outside the read base: what the stream puts
    // in it nests from there.
    Name_Steps const steps = steps_of(name);
    bool const textures = name == kTextureSegment;
    int const from = scene != nullptr && !textures ? scene->SegmentDepth(tk.CurrentSegment()) : 0;
    if (scene != nullptr && scene->GetNestingLimit() > 0 && from + steps.deepest > scene->GetNestingLimit())
        return tk.Error(tk_msg::kSegmentNestingLimit);
    // Each segment the name may make, with the name, is charged before
    // anything is made.
    if (TK_Status charged = tk.ChargeExpansion(steps.made * kSegmentCharge + name.size()); charged != TK_Normal)
        return charged;
    ID_Key key = TC_KCreate_Segment(name.c_str());
    if (key == -1)
        return tk.Error(tk_msg::kSegmentNameRefused);
    tk.AddSegment(key);
    tk.SetLastKey(key);
    if (scene != nullptr)
        scene->SetSegmentDepth(key, textures ? 0 : from + steps.end);

    // Components "$" and hexadecimal digits stand for unnamed segments;
    // they lose their names once the whole stream has been read.
    if (scene != nullptr) {
        std::string text = name;
        for (size_t dollar; (dollar = text.rfind('$')) != std::string::npos;) {
            size_t slash = text.find('/', dollar);
            if (slash != std::string::npos)
                text.resize(slash);
            bool hex = text.size() > dollar + 1;
            for (size_t i = dollar + 1; hex && i < text.size(); ++i)
                hex = is_hex_digit(text[i]);
            if (hex && (dollar == 0 || text[dollar - 1] == '/')) {
                ID_Key unnamed = TC_KCreate_Segment(text.c_str());
                if (unnamed != -1)
                    scene->add_unnamed_segment(unnamed);
            }
            text.resize(dollar);
        }
    }
    return TK_Normal;
}

TK_Status HTK_Open_Segment::Interpret(BStreamFileToolkit &, ID_Key, char const *special)
{
    SetSegment(special != nullptr ? special : "");
    return TK_Normal;
}

TK_Status HTK_Open_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Open_Segment>(tk, handler, "HTK_Open_Segment");
}

/* ---- Close_Segment and Reopen_Segment ------------------------------------------------------ */

TK_Status HTK_Close_Segment::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = tk.RemoveSegment();
    tk.SetLastKey(key);
    return TK_Normal;
}

TK_Status HTK_Close_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Close_Segment>(tk, handler, "HTK_Close_Segment");
}

TK_Status HTK_Reopen_Segment::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = -1;
    if (tk.IndexToKey(m_index, key) != TK_Normal)
        return tk.Error();
    // An index may name any tagged object; only a live segment can be the
    // stream's current segment (opening anything else opens nothing, and
    // the matching close would close the caller's segment).
    if (binding::show_key_type(key) != "segment")
        return tk.Error();
    tk.AddSegment(key);
    tk.SetLastKey(key);
    return TK_Normal;
}

TK_Status HTK_Reopen_Segment::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    int index = -1;
    if (tk.KeyToIndex(key, index) != TK_Normal)
        return tk.Error();
    m_index = index;
    return TK_Normal;
}

TK_Status HTK_Reopen_Segment::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Reopen_Segment>(tk, handler, "HTK_Reopen_Segment");
}

/* ---- include and style references --------------------------------------------------------- */

HTK_Referenced_Segment::~HTK_Referenced_Segment()
{
    delete m_walker;
}

TK_Status HTK_Referenced_Segment::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = m_opcode == '<' ? TC_KConditional_Include(GetSegment(), GetCondition())
                                 : TC_KConditional_Style(GetSegment(), GetCondition());
    tk.SetLastKey(key);
    return TK_Normal;
}

std::string HTK_Referenced_Segment::relative_reference(std::string const &out,
                                                       std::string const &target,
                                                       std::string const *roots, int root_count)
{
    // The stream stores unnamed components as "$" and hexadecimal digits;
    // Open_Segment's Execute turns them back into unnamed segments.
    std::string result = relative_path(out, target, roots, root_count);
    for (char &c : result)
        if (c == '@')
            c = '$';
    return result;
}

std::string HTK_Referenced_Segment::relative_path(std::string const &out,
                                                  std::string const &target,
                                                  std::string const *roots, int root_count)
{
    std::string result = target;
    for (int r = 0; r < root_count; ++r) {
        std::string const &root = roots[r];
        if (root.empty() || out.compare(0, root.size(), root) != 0 ||
            target.compare(0, root.size(), root) != 0)
            continue;
        // Drop the leading components both share (each up to its '/').
        size_t o = root.size();
        size_t t = root.size();
        for (;;) {
            size_t o_end = out.find('/', o);
            size_t t_end = target.find('/', t);
            if (o_end == std::string::npos || t_end == std::string::npos)
                break;
            if (o_end - o != t_end - t || out.compare(o, o_end - o, target, t, t_end - t) != 0)
                break;
            o = o_end + 1;
            t = t_end + 1;
        }
        size_t levels = 0;
        for (size_t i = o; i < out.size(); ++i)
            if (out[i] == '/')
                ++levels;
        if (levels > 64)
            break; // too far to climb: the absolute path
        result.clear();
        result.reserve(levels * 3 + target.size() - t);
        for (size_t i = 0; i < levels; ++i)
            result += "../";
        result.append(target, t, std::string::npos);
        break;
    }
    return result;
}

TK_Status HTK_Referenced_Segment::Interpret(BStreamFileToolkit &tk, ID_Key key, int)
{
    size_t capacity = binding::core_text_capacity();
    std::string path(capacity, '\0');
    std::string condition(capacity, '\0');
    ID_Key referenced = -1;
    if (m_opcode == '<') {
        referenced = TC_KShow_Include_Segment(key);
        TC_Show_Conditional_Include(key, path.data(), condition.data());
    } else if (m_opcode == '{') {
        referenced = TC_KShow_Style_Segment(key);
        TC_Show_Conditional_Style(key, path.data(), condition.data());
    } else {
        return tk.Error();
    }
    path.resize(std::strlen(path.c_str()));
    condition.resize(std::strlen(condition.c_str()));
    if (referenced == -1 || path.empty())
        return tk.Error();

    // A user key is replaced by the internal key, found through the
    // segment's parent (local keys are scoped by it) and given back its
    // user key with the scope it had.
    if (referenced >= 0) {
        size_t slash = path.rfind('/');
        std::string parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        TC_Open_Segment(parent.c_str());
        Word_Text status;
        TC_Show_Key_Status(referenced, status.text);
        ID_Key internal = TC_KRenumber_Key(referenced, -1, "irrelevant");
        if (internal != -1)
            TC_Renumber_Key(internal, referenced, status.c_str());
        TC_Close_Segment();
        referenced = internal;
    }
    m_referenced_key = referenced;

    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (scene != nullptr && scene->SegmentIsExcluded(referenced))
        return TK_Abort;

    auto with_slash = [](std::string text) {
        if (text.empty() || text.back() != '/')
            text += '/';
        return text;
    };
    std::string out = with_slash(binding::show_pathname_expansion("."));
    std::string roots[3];
    int root_count = 0;
    if (m_root_key != -1) {
        std::string root = binding::show_segment(m_root_key);
        if (!root.empty())
            roots[root_count++] = with_slash(root);
    }
    // The libraries by the segments their aliases name (both exist from
    // start-up): the core's expansion of an alias text is not taken from
    // the root while a segment is open.
    for (char const *library : {"?Include Library", "?Style Library"}) {
        std::string expansion = binding::show_segment(TC_KCreate_Segment(library));
        if (!expansion.empty())
            roots[root_count++] = with_slash(expansion);
    }
    m_walk_path = relative_path(out, path, roots, root_count);
    SetSegment(relative_reference(out, path, roots, root_count).c_str());
    SetCondition(condition.c_str());
    return TK_Normal;
}

TK_Status HTK_Referenced_Segment::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_write_stage) {
    case 0:
        // The referenced tree goes into the stream ahead of the reference,
        // under the name the reference uses, unless it is there already.
        if (m_follow != 0 && m_walker == nullptr && m_referenced_key != -1 &&
            !Find_Segment(tk, m_referenced_key)) {
            m_walker = new HTK_Segment_Walker();
            m_walker->SetRootKey(m_root_key);
            // The walk names its segment as the record does, and finds it
            // by the core's form of the path.
            char const *walk_path = m_walk_path.empty() ? GetSegment() : m_walk_path.c_str();
            if ((status = m_walker->Interpret(tk, m_referenced_key, walk_path)) != TK_Normal) {
                delete m_walker;
                m_walker = nullptr;
                return status;
            }
        }
        // A walk still held here has not finished: it is resumed.
        if (m_walker != nullptr && (status = m_walker->Write(tk)) != TK_Normal)
            return status;
        m_write_stage = 1;
        [[fallthrough]];
    case 1:
        if (m_walker != nullptr && (status = write_walked_segment_tag(tk, m_referenced_key)) != TK_Normal)
            return status;
        m_write_stage = 2;
        [[fallthrough]];
    case 2:
        if ((status = TK_Referenced_Segment::Write(tk)) != TK_Normal)
            return status;
        m_write_stage = -1;
        m_stage = -1;
        break;
    default:
        return tk.Error();
    }
    return status;
}

void HTK_Referenced_Segment::Reset()
{
    m_write_stage = 0;
    delete m_walker;
    m_walker = nullptr;
    m_referenced_key = -1;
    m_walk_path.clear();
    TK_Referenced_Segment::Reset();
}

TK_Status HTK_Referenced_Segment::Clone(BStreamFileToolkit &tk,
                                       BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Referenced_Segment>(tk, handler, "HTK_Referenced_Segment", m_opcode);
}

/* ---- renumbering and priority ------------------------------------------------------------- */

TK_Status HTK_Renumber::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = -1;
    TK_Status status = tk.GetLastKey(key);
    if (status != TK_Normal)
        return status;
    switch (m_opcode) {
    case '0':
        return TK_Normal; // priorities are not kept in the scene
    case 'K':
        TC_Renumber_Key(key, m_key, "g");
        return TK_Normal;
    case 'k':
        TC_Renumber_Key(key, m_key, "l");
        return TK_Normal;
    default:
        return tk.Error(tk_msg::kRenumberOpcode);
    }
}

TK_Status HTK_Renumber::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Renumber::Interpret(BStreamFileToolkit &tk, ID_Key, char const *)
{
    return tk.Error();
}

TK_Status HTK_Renumber::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Renumber>(tk, handler, "HTK_Renumber", m_opcode, ID_Key(0));
}

/* ---- Delete_Object --------------------------------------------------------------------------- */

TK_Status HTK_Delete_Object::Execute(BStreamFileToolkit &tk)
{
    ID_Key key = -1;
    if (tk.IndexToKey(m_index, key) != TK_Normal)
        return tk.Error();
    // A segment the stream still has on its stack (or one above such a
    // segment) must stay: the records that follow are read into it.
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (scene != nullptr && binding::show_key_type(key) == "segment") {
        std::string doomed = binding::show_segment(key);
        for (int depth = 0;; ++depth) {
            ID_Key open = scene->GetStackSegment(depth);
            if (open == -1)
                break;
            if (open == key)
                return tk.Error();
            std::string path = binding::show_segment(open);
            if (lies_below(path, doomed))
                return tk.Error();
        }
    }
    TC_Delete_By_Key(key);
    return TK_Normal;
}

TK_Status HTK_Delete_Object::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    return tk.Error();
}

TK_Status HTK_Delete_Object::Interpret(BStreamFileToolkit &tk, ID_Key, char const *)
{
    return tk.Error();
}

TK_Status HTK_Delete_Object::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Delete_Object>(tk, handler, "HTK_Delete_Object");
}

/* ---- Streaming_Mode ---------------------------------------------------------------------- */

TK_Status HTK_Streaming::Execute(BStreamFileToolkit &)
{
    // The record's presence is the setting: streaming mode, once on, is
    // never switched off again.
    TC_Set_Streaming_Mode("on");
    return TK_Normal;
}

TK_Status HTK_Streaming::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    char mode[8] = {};
    TC_Show_Streaming_Mode(mode);
    m_flag = mode[1] == 'n' ? 1 : 0;
    return TK_Normal;
}

TK_Status HTK_Streaming::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Streaming>(tk, handler, "HTK_Streaming");
}

/* ---- bounding records ------------------------------------------------------------------- */

void HTK_Bounding::SetValues(float const *values, int count)
{
    for (int i = 0; i < 6; ++i)
        m_values[i] = i < count && values != nullptr ? values[i] : 0.0f;
}

TK_Status HTK_Bounding::Execute(BStreamFileToolkit &tk)
{
    // Bounding_Info describes the whole stream, not a segment: it is set
    // on a scratch segment that is deleted again.
    ID_Key scratch = -1;
    if (m_opcode == 'B') {
        scratch = TC_KOpen_Segment("");
        if (scratch == -1)
            return tk.Error();
    }
    TK_Status result = TK_Normal;
    if (m_type == Type_Cuboid)
        TC_Set_Bounding_Cuboid(m_values, m_values + 3);
    else if (m_type == Type_Sphere)
        TC_Set_Bounding_Sphere(m_values, m_values[3]);
    else
        result = tk.Error();
    if (scratch != -1) {
        TC_Close_Segment();
        TC_Delete_By_Key(scratch);
    }
    return result;
}

TK_Status HTK_Bounding::Interpret(BStreamFileToolkit &tk, ID_Key, int)
{
    if (m_opcode == 'B') {
        TC_Compute_Circumcuboid(".", m_values, m_values + 3);
        m_type = Type_Cuboid;
        return TK_Normal;
    }
    if (m_opcode != 'b')
        return tk.Error();
    std::string info(binding::core_text_capacity(), '\0');
    TC_Show_Bounding_Info(info.data());
    if (std::strncmp(info.c_str(), "type=cuboid", 11) == 0) {
        m_type = Type_Cuboid;
        TC_Show_Bounding_Cuboid(m_values, m_values + 3);
        return TK_Normal;
    }
    if (std::strncmp(info.c_str(), "type=sphere", 11) == 0) {
        m_type = Type_Sphere;
        TC_Show_Bounding_Sphere(m_values, m_values + 3);
        return TK_Normal;
    }
    m_type = 255;
    return tk.Error();
}

TK_Status HTK_Bounding::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<HTK_Bounding>(tk, handler, "HTK_Bounding", m_opcode);
}
