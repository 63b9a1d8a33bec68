/*
 * animation_scene.cpp - reading a model's animations from its scene into a
 * view's animation manager (animation_scene.h).
 */
#include "platform/nevraview/animation_scene.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_support.h"
#include "platform/thread/thread.h"

namespace {

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_segment(ITolvarManager *m, TC_Key key)
{
    if (key == -1)
        return false;
    EString type;
    m->TC_Show_Key_Type(key, type);
    return type.CompareNoCase(EString("segment")) == 0;
}

/* The last name of the segment's pathname, as the core's parser splits it. */
std::string short_name(ITolvarManager *m, TC_Key key)
{
    EString path, name;
    m->TC_Show_Segment(key, path);
    if (!m->TC_Parse_String(utf8(path).c_str(), "/", -1, name))
        return std::string();
    return utf8(name);
}

/* The keys of the subsegments of segment whose names match pattern (a
 * segment search specification relative to it), in the scene's order. */
std::vector<TC_Key> subsegments(ITolvarManager *m, TC_Key segment, char const *pattern)
{
    std::vector<TC_Key> keys;
    if (!is_segment(m, segment))
        return keys;
    m->TC_Open_Segment_By_Key(segment);
    std::vector<std::string> paths;
    m->TC_Begin_Segment_Search(pattern);
    EString found;
    while (m->TC_Find_Segment(found))
        paths.push_back(utf8(found));
    m->TC_End_Segment_Search();
    for (std::string const &path : paths) {
        keys.push_back(m->TC_KOpen_Segment(path.c_str()));
        m->TC_Close_Segment();
    }
    m->TC_Close_Segment();
    return keys;
}

/* The subsegment of segment named name, -1 when it has none (nothing is
 * made). */
TC_Key subsegment(ITolvarManager *m, TC_Key segment, std::string const &name)
{
    for (TC_Key key : subsegments(m, segment, "*"))
        if (lower(short_name(m, key)) == lower(name))
            return key;
    return -1;
}

/* The number after the last "_" of a segment's name (-1 without one). */
long step_index(std::string const &name)
{
    size_t const bar = name.rfind('_');
    if (bar == std::string::npos)
        return -1;
    long index = -1;
    auto const [end, error] = std::from_chars(name.data() + bar + 1, name.data() + name.size(), index);
    return error == std::errc() && end == name.data() + name.size() ? index : -1;
}

/* The subsegments of segment whose names are prefix followed by a number,
 * in the order of their numbers. */
std::vector<TC_Key> numbered(ITolvarManager *m, TC_Key segment, std::string const &prefix)
{
    std::vector<std::pair<long, TC_Key>> steps;
    for (TC_Key key : subsegments(m, segment, (prefix + "*").c_str())) {
        long const index = step_index(short_name(m, key));
        if (index >= 0)
            steps.emplace_back(index, key);
    }
    std::stable_sort(steps.begin(), steps.end(), [](auto const &a, auto const &b) { return a.first < b.first; });
    std::vector<TC_Key> keys;
    for (auto const &step : steps)
        keys.push_back(step.second);
    return keys;
}

/* Segment's own value of user option name, unquoted; false when it sets
 * no such option. */
bool own_option(ITolvarManager *m, TC_Key segment, char const *name, std::string &value)
{
    value.clear();
    m->TC_Open_Segment_By_Key(segment);
    bool found = false;
    if (m->TC_Show_Existence("user options")) {
        EString all;
        m->TC_Show_User_Options(all);
        if (lower(utf8(all)).find(name) != std::string::npos) {
            EString shown;
            m->TC_Show_One_User_Option(name, shown);
            value = nevraview::scene_unquoted(utf8(shown));
            found = !value.empty();
        }
    }
    m->TC_Close_Segment();
    return found;
}

/* A number as the file wrote it (a decimal comma read as a point); false
 * when the text is not one number. */
bool number(std::string text, float &value)
{
    std::replace(text.begin(), text.end(), ',', '.');
    size_t const first = text.find_first_not_of(" \t");
    size_t const last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    char const *begin = text.data() + first;
    char const *end = text.data() + last + 1;
    if (*begin == '+')
        ++begin;
    auto const [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

/* A component frame's translation steps played on its component (see the
 * header). */
class ComponentTranslation : public NevraBehavior {
public:
    enum { kType = 4 };
    struct Step {
        float time, x, y, z;
    };

    ComponentTranslation(TC_Key component, std::vector<Step> steps, float const base[16])
        : NevraBehavior(steps.front().time, steps.back().time - steps.front().time, component, kType),
          mSteps(std::move(steps))
    {
        std::copy_n(base, 16, mBase);
    }

    void Evaluate(float time) override
    {
        ITolvarManager *m = CurrentGraphicsManager(platform::current_thread_id());
        if (!m || !is_segment(m, GetTarget()))
            return;
        Step at = mSteps.front();
        if (time >= mSteps.back().time) {
            at = mSteps.back();
        } else if (time > mSteps.front().time) {
            size_t next = 1;
            while (mSteps[next].time <= time)
                ++next;
            Step const &a = mSteps[next - 1], &b = mSteps[next];
            float const f = b.time > a.time ? (time - a.time) / (b.time - a.time) : 1.0f;
            at = Step{time, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
        }
        float matrix[16];
        std::copy_n(mBase, 16, matrix);
        matrix[12] += at.x;
        matrix[13] += at.y;
        matrix[14] += at.z;
        m->TC_Open_Segment_By_Key(GetTarget());
        m->TC_Set_Modelling_Matrix(matrix);
        m->TC_Close_Segment();
    }

private:
    std::vector<Step> mSteps;
    float mBase[16];
};

/* The modelling matrix segment has of its own (the identity without
 * one). */
void own_matrix(ITolvarManager *m, TC_Key segment, float matrix[16])
{
    for (int i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m->TC_Open_Segment_By_Key(segment);
    if (m->TC_Show_Existence("modelling matrix"))
        m->TC_Show_Modelling_Matrix(matrix);
    m->TC_Close_Segment();
}

/* The behaviour of one component frame, null when it names no component
 * of components or has no whole translation step. */
NevraBehavior *component_frame(ITolvarManager *m, TC_Key frame, std::vector<TC_Key> const &components)
{
    std::string target;
    if (!own_option(m, frame, "target", target))
        return nullptr;
    TC_Key component = -1;
    for (TC_Key key : components)
        if (lower(short_name(m, key)) == lower(target)) {
            component = key;
            break;
        }
    if (component == -1)
        return nullptr;
    std::vector<ComponentTranslation::Step> steps;
    for (TC_Key step : numbered(m, frame, "translation_")) {
        ComponentTranslation::Step s{};
        std::string text[4];
        char const *names[4] = {"time", "x", "y", "z"};
        float *values[4] = {&s.time, &s.x, &s.y, &s.z};
        bool whole = true;
        for (int i = 0; i < 4 && whole; ++i)
            whole = own_option(m, step, names[i], text[i]) && number(text[i], *values[i]);
        if (whole)
            steps.push_back(s);
    }
    if (steps.empty())
        return nullptr;
    std::stable_sort(steps.begin(), steps.end(), [](auto const &a, auto const &b) { return a.time < b.time; });
    float base[16];
    own_matrix(m, component, base);
    return new ComponentTranslation(component, std::move(steps), base);
}

/* The animation of segment for the configuration whose components are
 * components. */
NevraAnimation *read_animation(ITolvarManager *m, TC_Key segment, std::vector<TC_Key> const &components)
{
    std::string name;
    if (!own_option(m, segment, "name", name))
        name = nevraview::scene_unquoted(short_name(m, segment));
    auto *animation = new NevraAnimation(EString(name.c_str()));
    std::string time_text;
    float time = 0.0f;
    if (own_option(m, segment, "playbacktime", time_text) && number(time_text, time) && time >= 0.0f)
        animation->SetTotalPlayBackTime(time);
    for (TC_Key frame : numbered(m, segment, "componentframe_"))
        animation->AddBehavior(component_frame(m, frame, components));
    return animation;
}

/* Adds the animations below holder's "animations" to config's, those of
 * names config holds already left out. */
void read_animations(ITolvarManager *m, TC_Key holder, TC_Key config, NevraAnimationMgr &animations)
{
    TC_Key const list = subsegment(m, holder, "animations");
    if (list == -1)
        return;
    std::vector<TC_Key> components;
    CollectComponents(config, components);
    NevraConfigAnimationMgr *configuration = animations.MakeConfigAnimationMgr(config);
    for (TC_Key segment : subsegments(m, list, "*")) {
        std::unique_ptr<NevraAnimation> animation(read_animation(m, segment, components));
        if (configuration->FindAnimation(animation->GetName()))
            continue;
        configuration->AddAnimation(animation.release());
    }
}

} // namespace

void ReadSceneAnimations(TolvarView *view, NevraAnimationMgr &animations)
{
    ITolvarManager *m = CurrentGraphicsManager(platform::current_thread_id());
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    TC_Key const model_key = model ? model->GetModelKey() : -1;
    if (!m || !is_segment(m, model_key))
        return;
    std::vector<TC_Key> configs = subsegments(m, model_key, "config*");
    if (configs.empty())
        configs.push_back(model_key);
    for (TC_Key config : configs) {
        if (config != model_key)
            read_animations(m, config, config, animations);
        read_animations(m, model_key, config, animations);
    }
}
