/*
 * animation_import.cpp - the walk over an animation file and the segments
 * and options it writes.
 */
#include "redline/sections/animation_import.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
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

bool walk_frames(const Element &root, const ConfigNameMap &configurations, uint64_t allowance, AnimationOutput &out);

/* The elements called tag below parent; false when the search fails. */
bool find_all(const Element &parent, const char *tag, std::vector<Element> &out)
{
    out.clear();
    NodeList list;
    if (parent.get_elements_by_tag_name(tag, list) != Status::Ok)
        return false;
    for (size_t i = 0; i < list.length(); ++i) {
        Element e;
        if (list.item(i, e) != Status::Ok)
            return false;
        out.push_back(e);
    }
    return true;
}

/* Reads the named attributes of e into values, in order; an absent one is
 * empty. False when a read fails. */
bool read_all(const Element &e, std::initializer_list<const char *> names, std::vector<std::string> &values)
{
    values.clear();
    for (const char *name : names) {
        std::string v;
        if (e.get_attribute(name, v) != Status::Ok)
            return false;
        values.push_back(v);
    }
    return true;
}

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
    return WriteAnimationFrames(root);
}

bool AnimationImporter::WriteAnimationFrames(const Element &root)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !m_configurations)
        return false;
    // What the file would write is added up first, and nothing is written
    // when that is more than the file's size allows.
    {
        AnimationOutput tally(m, false);
        if (!walk_frames(root, *m_configurations, m_allowance, tally)) {
            if (tally.Cost() > m_allowance)
                m_failure = "it would write more than " + std::to_string(m_allowance) +
                            " bytes of segments and options, the most a file of its size may";
            return false;
        }
    }
    AnimationOutput writer(m, true);
    return walk_frames(root, *m_configurations, m_allowance, writer);
}

namespace {

/* The walk over the file's FRAMEs, writing to out. A tally ends as soon as
 * it passes allowance (answering false). */
bool walk_frames(const Element &root, const ConfigNameMap &configurations, uint64_t allowance, AnimationOutput &out)
{
    auto over = [&] { return !out.Writing() && out.Cost() > allowance; };
    std::vector<Element> frames;
    if (!find_all(root, "FRAME", frames))
        return false;
    for (const Element &frame : frames) {
        std::vector<std::string> f;
        if (!read_all(frame, {"Name", "Config", "Played", "PlaybackTime"}, f))
            return false;
        TC_Key config = configurations.ModelKey();
        if (!configurations.Empty()) {
            config = configurations.Find(f[1]);
            if (config == -1) {
                if (out.Writing())
                    platform::debug_output("animation \"" + f[0] + "\" names the configuration \"" + f[1] +
                                           "\", which the model does not have; it is not imported\n");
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

        std::vector<Element> cameraFrames;
        if (!find_all(frame, "CAMERAFRAME", cameraFrames))
            return false;
        for (size_t j = 0; j < cameraFrames.size(); ++j) {
            std::vector<std::string> c;
            std::vector<Element> steps;
            if (over() || !read_all(cameraFrames[j], {"Suppressed"}, c) ||
                !find_all(cameraFrames[j], "CameraTransformation", steps))
                return false;
            out.Open("cameraframe_" + std::to_string(j));
            out.Options(option("suppressed", c[0]));
            for (size_t k = 0; k < steps.size(); ++k) {
                std::vector<std::string> t;
                if (over() || !read_all(steps[k],
                                        {"Time", "Duration", "modelview", "panzoom", "templatewidth",
                                         "templateheight", "InterpMode", "InterpParam"},
                                        t))
                    return false;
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

        std::vector<Element> componentFrames;
        if (!find_all(frame, "COMPONENTFRAME", componentFrames))
            return false;
        for (size_t k = 0; k < componentFrames.size(); ++k) {
            const Element &cf = componentFrames[k];
            std::vector<std::string> c;
            std::vector<Element> translations, transformations, visuals;
            if (over() || !read_all(cf, {"Target", "init"}, c) || !find_all(cf, "Translation", translations) ||
                !find_all(cf, "Transformation", transformations) || !find_all(cf, "VisualTransformation", visuals))
                return false;
            out.Open("componentframe_" + std::to_string(k));
            out.TextOption("target", c[0]);
            out.Options("component=-1");
            if (!c[1].empty()) {
                out.Open("initialtransformation");
                out.Options(option("init", c[1]));
                out.Close();
            }
            for (size_t i = 0; i < translations.size(); ++i) {
                std::vector<std::string> t;
                if (over() || !read_all(translations[i], {"Time", "x", "y", "z"}, t))
                    return false;
                out.Open("translation_" + std::to_string(i));
                out.Options(option("time", t[0]) + "," + option("x", points(t[1])) + "," +
                            option("y", points(t[2])) + "," + option("z", points(t[3])));
                out.Close();
            }
            for (size_t i = 0; i < transformations.size(); ++i) {
                std::vector<std::string> t;
                if (over() || !read_all(transformations[i], {"Time", "m", "Duration"}, t))
                    return false;
                out.Open("transformation_" + std::to_string(i));
                out.Options(option("time", t[0]) + "," + option("m", points(t[1])) + ", " + option("duration", t[2]));
                out.Close();
            }
            for (size_t i = 0; i < visuals.size(); ++i) {
                std::vector<std::string> t;
                if (over() || !read_all(visuals[i],
                                        {"Time", "Duration", "StartR", "StartG", "StartB", "StartT", "StartClear",
                                         "EndR", "EndG", "EndB", "EndT", "EndClear", "InterpMode", "InterpParam"},
                                        t))
                    return false;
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
