/*
 * animation_import.cpp - the walk over an animation file and the segments
 * and options it writes. The file's elements are indexed in one pass over
 * its tree, so that the frames' searches below them cost what they find;
 * files may nest frames as deep as the XML reader allows (256 levels).
 */
#include "redline/sections/animation_import.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/base/utf.h"
#include "platform/diag/diag.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/xml/xml_document.h"

using platform::Status;
using platform::xml::Element;
using platform::xml::NodeList;

namespace {

std::string utf8(const EString &s)
{
    return s.GetAsUTF8() ? std::string(s.GetAsUTF8()) : std::string();
}

std::string points(std::string text)
{
    for (char &c : text)
        if (c == ',')
            c = '.';
    return text;
}

/* What one import may write: a fixed allowance and so much more for each
 * byte of the file, counting every segment it opens as kSegmentCost bytes
 * besides its name and every option by its text. A file's writes are
 * bounded by its size only until it nests frames: each nested FRAME,
 * CAMERAFRAME or COMPONENTFRAME writes every step below it once more, so a
 * small file could otherwise fill memory with copies. The densest sound
 * file (a run of empty steps) writes about ten bytes for each of its own. */
constexpr uint64_t kBaseAllowance = uint64_t(1) << 20;
constexpr uint64_t kAllowancePerByte = 32;
constexpr uint64_t kSegmentCost = 64;

/* Where the walk's writes go. A tally adds up what each write would cost
 * and touches nothing; a writer makes the segments and options. Either
 * closes each segment it opened when it goes, so that a walk that stops
 * part way leaves the open segment as it found it. */
class AnimationOutput {
public:
    AnimationOutput(ITolvarManager *manager, bool writing) : m_manager(manager), m_writing(writing) {}
    ~AnimationOutput()
    {
        while (m_open > 0)
            Close();
    }
    AnimationOutput(const AnimationOutput &) = delete;
    AnimationOutput &operator=(const AnimationOutput &) = delete;

    /* Closes, when it goes, what was opened on the output after it was
     * made. */
    class Scope {
    public:
        explicit Scope(AnimationOutput &out) : m_out(out), m_depth(out.m_open) {}
        ~Scope()
        {
            while (m_out.m_open > m_depth)
                m_out.Close();
        }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        AnimationOutput &m_out;
        int m_depth;
    };

    bool Writing() const { return m_writing; }
    uint64_t Cost() const { return m_cost; }

    void OpenKey(TC_Key key)
    {
        m_cost += kSegmentCost;
        if (m_writing)
            m_manager->TC_Open_Segment_By_Key(key);
        ++m_open;
    }
    void Open(const std::string &name)
    {
        m_cost += kSegmentCost + name.size();
        if (m_writing)
            m_manager->TC_Open_Segment(name.c_str());
        ++m_open;
    }
    void Close()
    {
        if (m_writing)
            m_manager->TC_Close_Segment();
        --m_open;
    }
    /* Empties the open segment of everything below it. */
    void Flush()
    {
        if (m_writing)
            m_manager->TC_Flush_Contents("...", "everything");
    }
    void Options(const std::string &text)
    {
        m_cost += text.size();
        if (m_writing)
            m_manager->TC_Set_User_Options(text.c_str());
    }
    /* One option whose value is a text of any characters. */
    void TextOption(const char *name, const std::string &value)
    {
        m_cost += std::string(name).size() + value.size() + 3;
        if (m_writing)
            TolvarUtils::SetUserOptionText(name, EString(value.c_str()));
    }

private:
    ITolvarManager *m_manager;
    bool m_writing;
    int m_open = 0;
    uint64_t m_cost = 0;
};

/* The elements of a file that the import reads, found in one walk over
 * its tree, with the attributes it reads of each, read once.
 *
 * The elements below an element (its frames, or a frame's steps) are
 * found at any depth, so nested frames hold the steps of the frames inside
 * them too. Searching every frame's subtree again, and reading a step's
 * attributes again for every frame above it, makes the work grow with the
 * square of the nesting and more, long before the writes reach their
 * allowance. Here every element gets its number in document order and the
 * number after its last descendant; each tag's elements are kept in a
 * list of their own, in document order, so the elements of a tag below
 * any element are one run of that list, found by two binary searches. The
 * work is then one walk over the tree and what the import writes. */
class AnimationIndex {
public:
    enum Tag { kFrame, kCameraFrame, kCamera, kComponentFrame, kTranslation, kTransformation, kVisual, kTags };

    struct Item {
        size_t number = 0; // in document order
        size_t end = 0;    // the number after its last descendant
        size_t text = 0;   // where its attribute values begin in m_text
    };
    struct Run {
        const Item *first = nullptr;
        const Item *last = nullptr;
        size_t size() const { return static_cast<size_t>(last - first); }
        const Item &operator[](size_t i) const { return first[i]; }
    };

    /* Walks the tree below root; false when a step of the walk fails. */
    bool Build(const Element &root);
    /* The items of tag below parent; below the document element for null. */
    Run Below(const Item *parent, Tag tag) const;
    /* The values of the item's attributes, in the order its tag reads
     * them; an absent one is empty. */
    std::vector<std::string> Values(Tag tag, const Item &item) const;

private:
    std::vector<Item> m_items[kTags];
    /* Every value read, each ended by a zero byte (a value read from the
     * file holds none). */
    std::string m_text;
};

/* The tag names and the attributes read of each. */
struct TagReads {
    const char *tag;
    std::vector<const char *> names;
};
const TagReads kReads[AnimationIndex::kTags] = {
    {"FRAME", {"Name", "Config", "Played", "PlaybackTime"}},
    {"CAMERAFRAME", {"Suppressed"}},
    {"CameraTransformation",
     {"Time", "Duration", "modelview", "panzoom", "templatewidth", "templateheight", "InterpMode", "InterpParam"}},
    {"COMPONENTFRAME", {"Target", "init"}},
    {"Translation", {"Time", "x", "y", "z"}},
    {"Transformation", {"Time", "m", "Duration"}},
    {"VisualTransformation",
     {"Time", "Duration", "StartR", "StartG", "StartB", "StartT", "StartClear", "EndR", "EndG", "EndB", "EndT",
      "EndClear", "InterpMode", "InterpParam"}},
};

bool AnimationIndex::Build(const Element &root)
{
    for (std::vector<Item> &items : m_items)
        items.clear();
    m_text.clear();
    // The walk keeps, for each element it is inside, the element's
    // children still to visit and, for a read one, where its item is.
    struct Level {
        NodeList children;
        size_t next = 0;
        int tag = -1;
        size_t item = 0;
    };
    std::vector<Level> levels(1);
    if (root.get_child_elements(levels.back().children) != Status::Ok)
        return false;
    size_t number = 1; // the document element is 0
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.children.length()) {
            if (level.tag >= 0)
                m_items[level.tag][level.item].end = number;
            levels.pop_back();
            continue;
        }
        Element e;
        if (level.children.item(level.next++, e) != Status::Ok)
            return false;
        Level inner;
        std::string const tag = e.tag_name();
        for (int t = 0; t < kTags; ++t) {
            if (tag != kReads[t].tag)
                continue;
            inner.tag = t;
            inner.item = m_items[t].size();
            m_items[t].push_back({number, 0, m_text.size()});
            for (const char *name : kReads[t].names) {
                std::string v;
                if (e.get_attribute(name, v) != Status::Ok)
                    return false;
                m_text += v;
                m_text += '\0';
            }
            break;
        }
        ++number;
        if (e.get_child_elements(inner.children) != Status::Ok)
            return false;
        levels.push_back(std::move(inner));
    }
    return true;
}

AnimationIndex::Run AnimationIndex::Below(const Item *parent, Tag tag) const
{
    const std::vector<Item> &items = m_items[tag];
    Run run{items.data(), items.data() + items.size()};
    if (parent) {
        auto by_number = [](const Item &item, size_t n) { return item.number < n; };
        run.first = std::lower_bound(run.first, run.last, parent->number + 1, by_number);
        run.last = std::lower_bound(run.first, run.last, parent->end, by_number);
    }
    return run;
}

std::vector<std::string> AnimationIndex::Values(Tag tag, const Item &item) const
{
    std::vector<std::string> values;
    size_t at = item.text;
    for (size_t n = 0; n < kReads[tag].names.size(); ++n) {
        size_t const end = m_text.find('\0', at);
        values.emplace_back(m_text, at, end - at);
        at = end + 1;
    }
    return values;
}

/* The frames below a FRAME naming configurations the model does not have:
 * how many, and the first one's name and configuration. */
struct SkippedFrames {
    uint64_t count = 0;
    std::string name, config;
};

bool walk_frames(const AnimationIndex &index, const ConfigNameMap &configurations, uint64_t allowance,
                 AnimationOutput &out, SkippedFrames &skipped);

/* "name=<quoted value>" items joined with "," (or the given separators). */
std::string option(const char *name, const std::string &value)
{
    return std::string(name) + "=" + QuoteSceneText(value);
}

} // namespace

std::string QuoteSceneText(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

ConfigNameMap::ConfigNameMap(TC_Key model) : m_model(model)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !TolvarUtils::IsValidSegmentKey(model))
        return;
    m->TC_Open_Segment_By_Key(model);
    std::vector<std::string> found;
    m->TC_Begin_Segment_Search("./config*");
    EString name;
    while (m->TC_Find_Segment(name))
        found.push_back(utf8(name));
    m->TC_End_Segment_Search();
    for (const std::string &path : found) {
        TC_Key key = m->TC_KOpen_Segment(path.c_str());
        EString config;
        if (TolvarUtils::GetUserOption("config name", config))
            m_configs[utf8(config)] = key;
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
}

TC_Key ConfigNameMap::Find(const std::string &name) const
{
    auto it = m_configs.find(name);
    return it == m_configs.end() ? -1 : it->second;
}

AnimationImporter::AnimationImporter(const EString &path) : m_path(path) {}

AnimationImporter::~AnimationImporter() = default;

uint64_t AnimationImporter::Allowance(uint64_t file_bytes)
{
    uint64_t const most = UINT64_MAX / 2;
    return file_bytes > (most - kBaseAllowance) / kAllowancePerByte ? most
                                                                    : kBaseAllowance + kAllowancePerByte * file_bytes;
}

bool AnimationImporter::ImportAnimationsXml(TC_Key model)
{
    m_failure.clear();
    m_elements = 0;
    m_visits = 0;
    if (model == -1)
        return false;
    m_configurations = std::make_unique<ConfigNameMap>(model);
    platform::xml::Document doc;
    std::string const path = utf8(m_path);
    std::string why;
    if (doc.load(path, &why) != Status::Ok) {
        m_failure = why.empty() ? "the file cannot be read as XML" : why;
        return false;
    }
    std::error_code error;
    uint64_t const size = std::filesystem::file_size(path, error);
    m_allowance = Allowance(error ? 0 : size);
    Element root;
    if (doc.document_element(root) != Status::Ok) {
        m_failure = "the file has no document element";
        return false;
    }
    bool const written = WriteAnimationFrames(root);
    m_elements = doc.element_count();
    m_visits = doc.elements_visited();
    return written;
}

bool AnimationImporter::WriteAnimationFrames(const Element &root)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !m_configurations)
        return false;
    AnimationIndex index;
    if (!index.Build(root))
        return false;
    // What the file would write is added up first, and nothing is written
    // when that is more than the file's size allows.
    SkippedFrames skipped;
    {
        AnimationOutput tally(m, false);
        if (!walk_frames(index, *m_configurations, m_allowance, tally, skipped)) {
            if (tally.Cost() > m_allowance)
                m_failure = "it would write more than " + std::to_string(m_allowance) +
                            " bytes of segments and options, the most a file of its size may";
            return false;
        }
    }
    bool written = false;
    {
        AnimationOutput writer(m, true);
        written = walk_frames(index, *m_configurations, m_allowance, writer, skipped);
    }
    // One line for the file however many frames it skips, with the first
    // one's names shortened: a file of many such frames must not flood
    // the output.
    if (skipped.count > 0) {
        constexpr size_t kShown = 64;
        std::string const file = platform::printable_text(utf8(m_path));
        std::string const name = "\"" + platform::printable_text(skipped.name, kShown) + "\"";
        std::string const config = "\"" + platform::printable_text(skipped.config, kShown) + "\"";
        if (skipped.count == 1)
            platform::debug_output("animation file " + file + ": the animation " + name +
                                   " names the configuration " + config +
                                   ", which the model does not have; it is not imported\n");
        else
            platform::debug_output("animation file " + file + ": " + std::to_string(skipped.count) +
                                   " animations name configurations the model does not have and are not "
                                   "imported; the first, " +
                                   name + ", names " + config + "\n");
    }
    return written;
}

namespace {

/* The walk over the file's FRAMEs, writing to out. A tally ends as soon as
 * it passes allowance (answering false); a writer counts the frames it
 * skips for naming a configuration the model does not have. */
bool walk_frames(const AnimationIndex &index, const ConfigNameMap &configurations, uint64_t allowance,
                 AnimationOutput &out, SkippedFrames &skipped)
{
    using Tag = AnimationIndex;
    auto over = [&] { return !out.Writing() && out.Cost() > allowance; };
    const AnimationIndex::Run frames = index.Below(nullptr, Tag::kFrame);
    for (size_t n = 0; n < frames.size(); ++n) {
        const AnimationIndex::Item &frame = frames[n];
        if (over())
            return false;
        std::vector<std::string> const f = index.Values(Tag::kFrame, frame);
        TC_Key config = configurations.ModelKey();
        if (!configurations.Empty()) {
            config = configurations.Find(f[1]);
            if (config == -1) {
                if (out.Writing() && skipped.count++ == 0) {
                    skipped.name = f[0];
                    skipped.config = f[1];
                }
                continue;
            }
        }
        AnimationOutput::Scope frame_scope(out);
        out.OpenKey(config);
        out.Open("animations");
        out.Open(QuoteSceneText(f[0]));
        out.Flush();
        out.TextOption("name", f[0]);
        if (!f[2].empty())
            out.Options(std::string("played=") + (f[2] == "0" ? "no" : "yes"));
        if (!f[3].empty())
            out.Options(option("playbacktime", f[3]));

        const AnimationIndex::Run cameraFrames = index.Below(&frame, Tag::kCameraFrame);
        for (size_t j = 0; j < cameraFrames.size(); ++j) {
            if (over())
                return false;
            std::vector<std::string> const c = index.Values(Tag::kCameraFrame, cameraFrames[j]);
            const AnimationIndex::Run steps = index.Below(&cameraFrames[j], Tag::kCamera);
            out.Open("cameraframe_" + std::to_string(j));
            out.Options(option("suppressed", c[0]));
            for (size_t k = 0; k < steps.size(); ++k) {
                if (over())
                    return false;
                std::vector<std::string> t = index.Values(Tag::kCamera, steps[k]);
                // An absent interpolation mode is linear, an absent parameter 0.
                if (t[6].empty())
                    t[6] = "linear";
                if (t[7].empty())
                    t[7] = "0";
                out.Open("camera_" + std::to_string(k));
                out.Options(option("time", t[0]) + "," + option("duration", t[1]) + "," +
                            option("modelview", points(t[2])) + "," + option("panzoom", points(t[3])) + "," +
                            option("templatewidth", points(t[4])) + "," + option("templateheight", points(t[5])) +
                            "," + option("interpmode", t[6]) + "," + option("interpparam", points(t[7])));
                out.Close();
            }
            out.Close();
        }

        const AnimationIndex::Run componentFrames = index.Below(&frame, Tag::kComponentFrame);
        for (size_t k = 0; k < componentFrames.size(); ++k) {
            if (over())
                return false;
            const AnimationIndex::Item &cf = componentFrames[k];
            std::vector<std::string> const c = index.Values(Tag::kComponentFrame, cf);
            const AnimationIndex::Run translations = index.Below(&cf, Tag::kTranslation);
            const AnimationIndex::Run transformations = index.Below(&cf, Tag::kTransformation);
            const AnimationIndex::Run visuals = index.Below(&cf, Tag::kVisual);
            out.Open("componentframe_" + std::to_string(k));
            out.TextOption("target", c[0]);
            out.Options("component=-1");
            if (!c[1].empty()) {
                out.Open("initialtransformation");
                out.Options(option("init", c[1]));
                out.Close();
            }
            for (size_t i = 0; i < translations.size(); ++i) {
                if (over())
                    return false;
                std::vector<std::string> const t = index.Values(Tag::kTranslation, translations[i]);
                out.Open("translation_" + std::to_string(i));
                out.Options(option("time", t[0]) + "," + option("x", points(t[1])) + "," +
                            option("y", points(t[2])) + "," + option("z", points(t[3])));
                out.Close();
            }
            for (size_t i = 0; i < transformations.size(); ++i) {
                if (over())
                    return false;
                std::vector<std::string> const t = index.Values(Tag::kTransformation, transformations[i]);
                out.Open("transformation_" + std::to_string(i));
                out.Options(option("time", t[0]) + "," + option("m", points(t[1])) + ", " + option("duration", t[2]));
                out.Close();
            }
            for (size_t i = 0; i < visuals.size(); ++i) {
                if (over())
                    return false;
                std::vector<std::string> t = index.Values(Tag::kVisual, visuals[i]);
                if (t[12].empty())
                    t[12] = "linear";
                if (t[13].empty())
                    t[13] = "0";
                auto colour = [&](size_t first) {
                    std::string s;
                    for (size_t n = 0; n < 5; ++n)
                        s += (n ? " " : "") + points(t[first + n]);
                    return s;
                };
                out.Open("visualtransform_" + std::to_string(i));
                out.Options(option("time", t[0]) + ", " + option("duration", t[1]) + ", " +
                            option("startcolor", colour(2)) + ", " + option("endcolor", colour(7)) + "," +
                            option("interpmode", t[12]) + "," + option("interpparam", points(t[13])));
                out.Close();
            }
            out.Close();
        }
    }
    return !over();
}

} // namespace
