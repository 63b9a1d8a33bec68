/*
 * display_state.cpp - the display-state manager, the camera move, the
 * layers of a drawing and the overlays of a document.
 *
 * Components and records are found by walking the scene through the
 * thread's graphics manager; an assembly holds tens to hundreds of
 * components, so each record looks its component up by a walk of the
 * configuration.
 */
#include "platform/nevraview/display_state.h"

#include <algorithm>
#include <string>
#include <strings.h>

#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/clock/clock.h"
#include "platform/nevraview/document_events.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/scene_support.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/scene_walk.h"
#include "platform/thread/thread.h"

using nevraview::subsegments;

namespace {

ITolvarManager *manager()
{
    return CurrentGraphicsManager(platform::current_thread_id());
}

std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

bool is_segment(ITolvarManager *m, TC_Key key)
{
    if (!m || key == -1)
        return false;
    EString type;
    m->TC_Show_Key_Type(key, type);
    return type.CompareNoCase(EString("segment")) == 0;
}

/* The segment of key opened for the scope. */
class OpenKey {
public:
    OpenKey(ITolvarManager *m, TC_Key key) : mManager(m)
    {
        if (is_segment(m, key)) {
            m->TC_Open_Segment_By_Key(key);
            mOpen = true;
        }
    }
    ~OpenKey()
    {
        if (mOpen)
            mManager->TC_Close_Segment();
    }
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    explicit operator bool() const { return mOpen; }

private:
    ITolvarManager *mManager;
    bool mOpen = false;
};

/* The last name of the segment's pathname, as the core's parser splits
 * it (a quoted name stays whole). */
std::string short_name(ITolvarManager *m, TC_Key key)
{
    EString path, name;
    m->TC_Show_Segment(key, path);
    if (!m->TC_Parse_String(utf8(path).c_str(), "/", -1, name))
        return std::string();
    return utf8(name);
}

/* The open segment's own value of user option name, without the quotes a
 * quoted value is shown with; false when it does not set it. */
bool own_option(ITolvarManager *m, char const *name, std::string &value)
{
    value.clear();
    EString all;
    m->TC_Show_User_Options(all);
    if (all.IsEmpty())
        return false;
    EString shown;
    m->TC_Show_One_User_Option(name, shown);
    std::string const text = utf8(shown);
    if (text.empty())
        return false;
    value = nevraview::scene_unquoted(text);
    return true;
}

/* Sets user option name of the open segment to text, quoted so that the
 * text stays one value. */
void set_option_text(ITolvarManager *m, char const *name, std::string const &text)
{
    std::string option = name;
    option += "=\"";
    for (char c : text) {
        if (c == '"')
            option += '"';
        option += c;
    }
    option += '"';
    m->TC_Set_User_Options(option.c_str());
}

/* Every component below segment, depth first in the scene's order. */
void collect_components(ITolvarManager *m, TC_Key segment, int depth, std::vector<TC_Key> &found)
{
    // The documents nest a few levels; the bound keeps a damaged scene
    // from recursing without end.
    if (depth > 64)
        return;
    std::vector<TC_Key> below;
    {
        OpenKey open(m, segment);
        if (!open)
            return;
        below = subsegments(m);
    }
    for (TC_Key key : below) {
        if (short_name(m, key).find("assem") != std::string::npos)
            found.push_back(key);
        collect_components(m, key, depth + 1, found);
    }
}

/* The open segment's net colour of target as RGB; false when the core
 * answers none. */
bool net_rgb(ITolvarManager *m, char const *target, float rgb[3])
{
    EString space;
    float values[3] = {-1, -1, -1};
    m->TC_Show_One_Net_Color_By_Value(target, space, values);
    if (space.CompareNoCase(EString("rgb")) != 0 || values[0] < 0 || values[1] < 0 || values[2] < 0)
        return false;
    rgb[0] = values[0];
    rgb[1] = values[1];
    rgb[2] = values[2];
    return true;
}

/* Sets the open segment's faces to diffuse and transmission together, so
 * that changing one keeps the other. */
void set_face_material(ITolvarManager *m, float const diffuse[3], float transmission)
{
    EString text;
    text.Format(EString("faces=(diffuse=R=%f G=%f B=%f, transmission=R=%f G=%f B=%f)"),
                static_cast<double>(diffuse[0]), static_cast<double>(diffuse[1]), static_cast<double>(diffuse[2]),
                static_cast<double>(transmission), static_cast<double>(transmission),
                static_cast<double>(transmission));
    m->TC_Set_Color(utf8(text).c_str());
}

/* Whether the open segment's faces or edges are visible as inherited. */
bool net_visible(ITolvarManager *m)
{
    for (char const *kind : {"faces", "edges"}) {
        EString value;
        m->TC_Show_One_Net_Visibility(kind, value);
        if (value.CompareNoCase(EString("on")) == 0)
            return true;
    }
    return false;
}

/* Shows or hides the open segment; a visible segment shown keeps its own
 * visibility settings. */
void set_visible(ITolvarManager *m, bool visible)
{
    if (!visible)
        m->TC_Set_Visibility("everything=off");
    else if (!net_visible(m))
        m->TC_Set_Visibility("everything=on");
}

/* Puts the open component back to its declared defaults. */
void restore_component_defaults(ITolvarManager *m)
{
    std::string value;
    bool const visible = !(own_option(m, "defaultvisibility", value) && strcasecmp(value.c_str(), "off") == 0);
    set_visible(m, visible);
    float transmission = 0;
    if (own_option(m, "defaulttransmission", value)) {
        nevraview::ComponentRecord number;
        std::string const record = "path=x,transmission=" + value;
        if (nevraview::ParseComponentRecord(record.data(), record.size(), &number))
            transmission = number.transmission;
    }
    float diffuse[3] = {0, 0, 0};
    net_rgb(m, "faces", diffuse);
    if (own_option(m, "defaultcolor", value)) {
        nevraview::ComponentRecord colour;
        std::string const record = "path=x,color=" + value;
        if (nevraview::ParseComponentRecord(record.data(), record.size(), &colour))
            for (int i = 0; i < 3; ++i)
                diffuse[i] = colour.color[i];
    }
    set_face_material(m, diffuse, transmission);
    // A component moved, or given a display mode, when the comment was made
    // has a record; one without was in place and in the document's mode.
    if (m->TC_Show_Existence("modelling matrix") > 0)
        m->TC_UnSet_Modelling_Matrix();
    for (char const *name : {"displaymode", "edgesinshaded"})
        if (own_option(m, name, value))
            m->TC_UnSet_One_User_Option(name);
}

} // namespace

void CollectComponents(TC_Key segment, std::vector<TC_Key> &found)
{
    ITolvarManager *m = manager();
    if (m)
        collect_components(m, segment, 0, found);
}

void ApplyComponentRecord(TC_Key component, nevraview::ComponentRecord const &record)
{
    ITolvarManager *m = manager();
    OpenKey open(m, component);
    if (!open)
        return;
    if (record.has_visibility)
        set_visible(m, record.visible);
    if (record.has_transmission || record.has_color) {
        float diffuse[3] = {0, 0, 0};
        net_rgb(m, "faces", diffuse);
        float transmission[3] = {0, 0, 0};
        net_rgb(m, "faces=(transmission)", transmission);
        float t = transmission[0];
        if (record.has_transmission)
            t = record.transmission;
        if (record.has_color)
            for (int i = 0; i < 3; ++i)
                diffuse[i] = record.color[i];
        set_face_material(m, diffuse, t);
    }
    if (record.has_display_mode) {
        set_option_text(m, "displaymode", record.display_mode);
        if (!record.edges_in_shaded.empty())
            set_option_text(m, "edgesinshaded", record.edges_in_shaded);
    }
    if (record.has_texture) {
        set_option_text(m, "texname", record.texture_name);
        set_option_text(m, "texangle", record.texture_angle);
        set_option_text(m, "texscale", record.texture_scale);
    }
    if (record.has_translation) {
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        matrix[12] = record.translation[0];
        matrix[13] = record.translation[1];
        matrix[14] = record.translation[2];
        m->TC_Set_Modelling_Matrix(matrix);
    } else if (record.has_matrix) {
        m->TC_Set_Modelling_Matrix(record.matrix);
    }
}

/* ---- NevraDisplayStateMgr ---- */

void NevraDisplayStateMgr::SetupDisplayState(TC_Key comment, bool restore_defaults)
{
    ITolvarManager *m = manager();
    if (!mView || !is_segment(m, comment))
        return;
    // The parts of a record in the order they are written; each is read by
    // name, since the core keeps user options in an order of its own.
    static char const *const parts[] = {"path",     "vis",      "transmission", "color",       "displaymode",
                                        "edgesinshaded", "texname", "texangle", "texscale", "translation",
                                        "matrix"};
    std::vector<nevraview::ComponentRecord> records;
    // The components named by damaged records keep their look.
    std::vector<std::string> damaged;
    std::vector<TC_Key> below;
    {
        OpenKey open(m, comment);
        below = subsegments(m);
    }
    for (TC_Key key : below) {
        if (short_name(m, key).compare(0, 4, "comp") != 0)
            continue;
        OpenKey open(m, key);
        std::vector<nevraview::ComponentRecordPart> read;
        for (char const *part : parts) {
            std::string value;
            if (own_option(m, part, value))
                read.push_back({part, value});
        }
        nevraview::ComponentRecord record;
        std::string path;
        if (nevraview::ParseComponentRecordParts(read, &record))
            records.push_back(std::move(record));
        else if (own_option(m, "path", path))
            damaged.push_back(path);
    }

    std::vector<TC_Key> components;
    collect_components(m, mView->GetCurrentConfigKey(0), 0, components);
    // A record names its component by its last name as the core shows it,
    // quoted when it needs quotes; the scene gives the option back without
    // them, so both are compared unquoted.
    auto named = [&](TC_Key key, std::string const &path) {
        return strcasecmp(nevraview::scene_unquoted(short_name(m, key)).c_str(), nevraview::scene_unquoted(path).c_str()) == 0;
    };
    if (restore_defaults) {
        // A part a record leaves out was at its default when the record was
        // made, so every component starts from its defaults.
        for (TC_Key key : components) {
            bool keep = false;
            for (std::string const &path : damaged)
                keep = keep || named(key, path);
            if (keep)
                continue;
            OpenKey open(m, key);
            restore_component_defaults(m);
        }
    }
    for (nevraview::ComponentRecord const &record : records)
        for (TC_Key key : components)
            if (named(key, record.path))
                ApplyComponentRecord(key, record);
}

void NevraDisplayStateMgr::AddDisplayChange(NevraDisplayChange *change)
{
    if (change)
        mChanges.emplace_back(change);
}

namespace {

/* Event 203 for the document of view: 1 when changes start, 0 when they
 * have all been made. Listeners that draw over the view (the move triad)
 * step aside while the camera or the components move. */
void announce_changes(TolvarView *view, void *source, int32_t flag)
{
    EApplication *application = EApplication::GetApplication();
    EDocument *document = application ? application->FindDocumentOfView(view) : nullptr;
    nevraview::SendDocumentFlag(&nevraview::kEventViewAnimation, document, source, flag);
}

} // namespace

void NevraDisplayStateMgr::ExecuteDisplayStateChanges()
{
    FinishPlayback();
    std::vector<std::unique_ptr<NevraDisplayChange>> playing;
    playing.swap(mChanges);
    if (playing.empty())
        return;
    announce_changes(mView, this, 1);
    for (std::unique_ptr<NevraDisplayChange> const &change : playing)
        mPlayed.push_back({change->GetType(), change->GetSegment(), change->GetStart(), change->GetEnd()});
    // Nobody watches a view without a window: its changes are made at once.
    bool const timed = mTotalTime > 0.0f && mView && mView->GetWindowHandle() &&
                       std::any_of(playing.begin(), playing.end(), [](auto const &c) { return c->IsTimed(); });
    if (!timed) {
        for (std::unique_ptr<NevraDisplayChange> const &change : playing)
            change->Play(mView, mFireEvents);
        announce_changes(mView, this, 0);
        return;
    }
    mPlaying.swap(playing);
    mPlaybackStart = platform::animation_seconds();
    mPlaybackTime = mTotalTime;
    PlayTo(0.0f);
}

void NevraDisplayStateMgr::PlayTo(float fraction)
{
    // A change may queue and execute others while it plays; this playback
    // is then finished first, so it is taken off the manager now.
    std::vector<std::unique_ptr<NevraDisplayChange>> playing;
    playing.swap(mPlaying);
    for (std::unique_ptr<NevraDisplayChange> const &change : playing)
        change->PlayAt(mView, mFireEvents, fraction);
    if (mView)
        mView->Update();
    if (fraction >= 1.0f) {
        announce_changes(mView, this, 0);
        return;
    }
    if (mPlaying.empty())
        mPlaying.swap(playing);
}

bool NevraDisplayStateMgr::StepPlayback()
{
    if (mPlaying.empty())
        return false;
    double const run = platform::animation_seconds() - mPlaybackStart;
    float const fraction = mPlaybackTime > 0.0f ? static_cast<float>(std::clamp(run / mPlaybackTime, 0.0, 1.0)) : 1.0f;
    PlayTo(fraction);
    return !mPlaying.empty();
}

void NevraDisplayStateMgr::FinishPlayback()
{
    if (!mPlaying.empty())
        PlayTo(1.0f);
}

/* ---- EBhvrMoveCamera ---- */

void EBhvrMoveCamera::Play(TolvarView *view, bool fire_events)
{
    if (!view)
        return;
    view->SetCamera(mTo.GetPosition(), mTo.GetTarget(), mTo.GetUp(), mTo.GetWidth(), mTo.GetHeight(),
                    utf8(mTo.GetProjection()).c_str());
    if (fire_events)
        view->CameraPositionChanged(true, mSmooth);
}

/* ---- layers ---- */

std::vector<NevraLayer> &NevraLayerMgr::GetLayers()
{
    mLayers.clear();
    ITolvarManager *m = manager();
    if (!mView || !m)
        return mLayers;
    OpenKey container(m, mView->GetActiveSheetKey());
    if (!container || m->TC_QShow_Existence("layers", "self") <= 0)
        return mLayers;
    m->TC_Open_Segment("layers");
    std::vector<TC_Key> const below = subsegments(m);
    m->TC_Close_Segment();
    for (TC_Key key : below) {
        OpenKey open(m, key);
        std::string name;
        if (!own_option(m, "layername", name))
            name = short_name(m, key);
        // "everything=off" turns the lines of the layer's drawing off.
        bool hidden = false;
        if (m->TC_Show_Existence("visibility") > 0) {
            EString lines;
            m->TC_Show_One_Visibility("lines", lines);
            hidden = lines.CompareNoCase(EString("off")) == 0;
        }
        mLayers.emplace_back(key, EString(name.c_str()), !hidden);
    }
    return mLayers;
}

void NevraLayerMgr::DisplayLayers()
{
    ITolvarManager *m = manager();
    for (NevraLayer const &layer : mLayers) {
        OpenKey open(m, layer.GetSegment());
        if (!open)
            continue;
        if (layer.GetVisibility())
            m->TC_UnSet_Visibility();
        else
            m->TC_Set_Visibility("everything=off");
    }
}

/* ---- overlays ---- */

namespace {

bool no_overlay(bool *shown)
{
    if (shown)
        *shown = false;
    return false;
}

} // namespace

bool ThirdPartyUtils::HasMesh(TolvarView *, TC_Key, bool *shown) { return no_overlay(shown); }
bool ThirdPartyUtils::HasTable(TolvarView *, TC_Key, bool *shown) { return no_overlay(shown); }
bool ThirdPartyUtils::HasTitle(TolvarView *, TC_Key, bool *shown) { return no_overlay(shown); }

void ECmdToggleDisplay::Execute()
{
    // Only an overlay the container carries can be shown or hidden, and
    // our documents carry none (ThirdPartyUtils), so there is nothing to
    // change.
}
