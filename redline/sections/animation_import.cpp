/*
 * animation_import.cpp - the walk over an animation file and the segments
 * and options it writes.
 */
#include "redline/sections/animation_import.h"

#include <string>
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

/* Opens segments and closes each one it opened when it goes, so that a
 * walk that stops part way leaves the open segment as it found it. */
class SegmentStack {
public:
    explicit SegmentStack(ITolvarManager *manager) : m_manager(manager) {}
    ~SegmentStack()
    {
        while (m_open > 0)
            Close();
    }
    void OpenKey(TC_Key key)
    {
        m_manager->TC_Open_Segment_By_Key(key);
        ++m_open;
    }
    void Open(const std::string &name)
    {
        m_manager->TC_Open_Segment(name.c_str());
        ++m_open;
    }
    void Close()
    {
        m_manager->TC_Close_Segment();
        --m_open;
    }

private:
    ITolvarManager *m_manager;
    int m_open = 0;
};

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

void set_options(ITolvarManager *m, const std::string &text)
{
    m->TC_Set_User_Options(text.c_str());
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

bool AnimationImporter::ImportAnimationsXml(TC_Key model)
{
    if (model == -1)
        return false;
    m_configurations = std::make_unique<ConfigNameMap>(model);
    platform::xml::Document doc;
    if (doc.load(utf8(m_path)) != Status::Ok)
        return false;
    Element root;
    if (doc.document_element(root) != Status::Ok)
        return false;
    return WriteAnimationFrames(root);
}

bool AnimationImporter::WriteAnimationFrames(const Element &root)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || !m_configurations)
        return false;
    std::vector<Element> frames;
    if (!find_all(root, "FRAME", frames))
        return false;
    for (const Element &frame : frames) {
        std::vector<std::string> f;
        if (!read_all(frame, {"Name", "Config", "Played", "PlaybackTime"}, f))
            return false;
        TC_Key config = m_configurations->ModelKey();
        if (!m_configurations->Empty()) {
            config = m_configurations->Find(f[1]);
            if (config == -1) {
                platform::debug_output("animation \"" + f[0] + "\" names the configuration \"" + f[1] +
                                       "\", which the model does not have; it is not imported\n");
                continue;
            }
        }
        SegmentStack open(m);
        open.OpenKey(config);
        open.Open("animations");
        open.Open(QuoteSceneText(f[0]));
        m->TC_Flush_Contents("...", "everything");
        TolvarUtils::SetUserOptionText("name", EString(f[0].c_str()));
        if (!f[2].empty())
            set_options(m, std::string("played=") + (f[2] == "0" ? "no" : "yes"));
        if (!f[3].empty())
            set_options(m, option("playbacktime", f[3]));

        std::vector<Element> cameraFrames;
        if (!find_all(frame, "CAMERAFRAME", cameraFrames))
            return false;
        for (size_t j = 0; j < cameraFrames.size(); ++j) {
            std::vector<std::string> c;
            std::vector<Element> steps;
            if (!read_all(cameraFrames[j], {"Suppressed"}, c) ||
                !find_all(cameraFrames[j], "CameraTransformation", steps))
                return false;
            open.Open("cameraframe_" + std::to_string(j));
            set_options(m, option("suppressed", c[0]));
            for (size_t k = 0; k < steps.size(); ++k) {
                std::vector<std::string> t;
                if (!read_all(steps[k],
                              {"Time", "Duration", "modelview", "panzoom", "templatewidth", "templateheight",
                               "InterpMode", "InterpParam"},
                              t))
                    return false;
                // An absent interpolation mode is linear, an absent parameter 0.
                if (t[6].empty())
                    t[6] = "linear";
                if (t[7].empty())
                    t[7] = "0";
                open.Open("camera_" + std::to_string(k));
                set_options(m, option("time", t[0]) + "," + option("duration", t[1]) + "," +
                                   option("modelview", points(t[2])) + "," + option("panzoom", points(t[3])) +
                                   "," + option("templatewidth", points(t[4])) + "," +
                                   option("templateheight", points(t[5])) + "," + option("interpmode", t[6]) +
                                   "," + option("interpparam", points(t[7])));
                open.Close();
            }
            open.Close();
        }

        std::vector<Element> componentFrames;
        if (!find_all(frame, "COMPONENTFRAME", componentFrames))
            return false;
        for (size_t k = 0; k < componentFrames.size(); ++k) {
            const Element &cf = componentFrames[k];
            std::vector<std::string> c;
            std::vector<Element> translations, transformations, visuals;
            if (!read_all(cf, {"Target", "init"}, c) || !find_all(cf, "Translation", translations) ||
                !find_all(cf, "Transformation", transformations) ||
                !find_all(cf, "VisualTransformation", visuals))
                return false;
            open.Open("componentframe_" + std::to_string(k));
            TolvarUtils::SetUserOptionText("target", EString(c[0].c_str()));
            set_options(m, "component=-1");
            if (!c[1].empty()) {
                open.Open("initialtransformation");
                set_options(m, option("init", c[1]));
                open.Close();
            }
            for (size_t i = 0; i < translations.size(); ++i) {
                std::vector<std::string> t;
                if (!read_all(translations[i], {"Time", "x", "y", "z"}, t))
                    return false;
                open.Open("translation_" + std::to_string(i));
                set_options(m, option("time", t[0]) + "," + option("x", points(t[1])) + "," +
                                   option("y", points(t[2])) + "," + option("z", points(t[3])));
                open.Close();
            }
            for (size_t i = 0; i < transformations.size(); ++i) {
                std::vector<std::string> t;
                if (!read_all(transformations[i], {"Time", "m", "Duration"}, t))
                    return false;
                open.Open("transformation_" + std::to_string(i));
                set_options(m, option("time", t[0]) + "," + option("m", points(t[1])) + ", " +
                                   option("duration", t[2]));
                open.Close();
            }
            for (size_t i = 0; i < visuals.size(); ++i) {
                std::vector<std::string> t;
                if (!read_all(visuals[i],
                              {"Time", "Duration", "StartR", "StartG", "StartB", "StartT", "StartClear", "EndR",
                               "EndG", "EndB", "EndT", "EndClear", "InterpMode", "InterpParam"},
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
                open.Open("visualtransform_" + std::to_string(i));
                set_options(m, option("time", t[0]) + ", " + option("duration", t[1]) + ", " +
                                   option("startcolor", colour(2)) + ", " + option("endcolor", colour(7)) + "," +
                                   option("interpmode", t[12]) + "," + option("interpparam", points(t[13])));
                open.Close();
            }
            open.Close();
        }
    }
    return true;
}
