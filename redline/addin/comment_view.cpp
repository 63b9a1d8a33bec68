/*
 * comment_view.cpp - capturing a comment's view and restoring it.
 *
 * Relies on the review model (the configuration of a comment, hiding the
 * other comments), the viewer library's display-state manager, layers and
 * overlays, and the RedlineHooks section slots.
 */
#include "redline/addin/comment_view.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <strings.h>
#include <vector>

#include "graphics/manager/EString.h"
#include "graphics/modelview/HPoint.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/commands.h"
#include "platform/nevraview/display_state.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/model/camera_text.h"
#include "redline/model/comment_display.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

using redline_model::OpenSegment;
using redline_model::open_subsegments;
using redline_model::utf8;

namespace {

/* The open segment's own value of user option name as text; empty when
 * it does not set it. */
std::string option_text(const char *name)
{
    EString value;
    if (!TolvarUtils::UserOptionExists(name))
        return std::string();
    TolvarUtils::GetUserOption(name, value);
    return utf8(value);
}

/* The first count numbers of text as a "%f" scan reads them (blanks
 * before each, whatever follows the last), in the "C" locale; false when
 * fewer are there. */
bool scan_numbers(const std::string &text, float *out, int count)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        if (p < end && *p == '+')
            ++p;
        float v = 0;
        std::from_chars_result const r = std::from_chars(p, end, v, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr == p)
            return false;
        out[i] = v;
        p = r.ptr;
    }
    return true;
}

/* The segment's net colour of target as RGB proportions, read from the
 * core as it answers them (not rounded to bytes, so that a colour equal to
 * its default reads equal). */
bool net_rgb(ITolvarManager *manager, TC_Key key, const char *target, float rgb[3])
{
    OpenSegment open(manager, key);
    if (!open)
        return false;
    EString space;
    float values[3] = {-1, -1, -1};
    manager->TC_Show_One_Net_Color_By_Value(target, space, values);
    if (space.CompareNoCase(EString("rgb")) != 0 || values[0] < 0 || values[1] < 0 || values[2] < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = values[i];
    return true;
}

std::string format_numbers(const float *values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        EString number;
        number.Format(EString(i == 0 ? "%f" : " %f"), static_cast<double>(values[i]));
        text += utf8(number);
    }
    return text;
}

/* A text from the document as one option value: in double quotes, with
 * inner quotes doubled, when it holds what the option grammar would read
 * as the end of the value or as quoting, or starts or ends with a blank;
 * as it is otherwise. */
std::string option_value(const std::string &text)
{
    bool plain = text.find_first_of(",=\"'`()") == std::string::npos;
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        plain = false;
    if (plain)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool is_pure_translation(const float matrix[16])
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        if (i != 12 && i != 13 && i != 14 && matrix[i] != identity[i])
            return false;
    return true;
}

bool color_changed(ComponentLook const &look)
{
    if (look.hasDefaultColor != look.hasColor)
        return true;
    if (!look.hasColor)
        return false;
    HPoint const current(look.color[0], look.color[1], look.color[2]);
    HPoint const wanted(look.defaultColor[0], look.defaultColor[1], look.defaultColor[2]);
    return !current.Equal(wanted);
}

/* What capture reads of one component. */
ComponentLook read_component(ITolvarManager *manager, TC_Key key)
{
    ComponentLook look;
    look.name = utf8(TolvarUtils::GetShortSegName(key));
    {
        OpenSegment open(manager, key);
        look.defaultVisible = strcasecmp(option_text("defaultvisibility").c_str(), "off") != 0;
        float number = 0;
        if (scan_numbers(option_text("defaulttransmission"), &number, 1))
            look.defaultTransmission = number;
        look.hasDefaultColor = scan_numbers(option_text("defaultcolor"), look.defaultColor, 3);
        look.displayMode = option_text("displaymode");
        look.hasDisplayMode = !look.displayMode.empty();
        look.edgesInShaded = option_text("edgesinshaded");
        look.textureName = option_text("texname");
        look.hasTexture = !look.textureName.empty();
        look.textureAngle = option_text("texangle");
        look.textureScale = option_text("texscale");
    }
    look.visible = TolvarUtils::IsSegmentVisible(key);
    float transmission[3] = {0, 0, 0};
    if (net_rgb(manager, key, "faces=(transmission)", transmission))
        look.transmission = transmission[0];
    look.hasColor = net_rgb(manager, key, "faces", look.color);
    if (!look.hasColor)
        look.color[0] = look.color[1] = look.color[2] = 0;
    look.moved = TolvarUtils::IsSegmentMoved(key);
    if (look.moved) {
        OpenSegment open(manager, key);
        manager->TC_Show_Modelling_Matrix(look.matrix);
    }
    return look;
}

TolvarCamera camera_of(SavedCameraText const &saved)
{
    return TolvarCamera(saved.position[0], saved.position[1], saved.position[2], saved.target[0], saved.target[1],
                        saved.target[2], saved.up[0], saved.up[1], saved.up[2], saved.width, saved.height,
                        EString(saved.projection.c_str()));
}

/* The first text of the open segment, found by a contents search. */
bool first_text(ITolvarManager *manager, std::string &text)
{
    manager->TC_Begin_Contents_Search(".", "text");
    EString type;
    TC_Key key = -1;
    bool const found = manager->TC_Find_Contents(type, &key) != 0;
    manager->TC_End_Contents_Search();
    if (!found)
        return false;
    float x = 0, y = 0, z = 0;
    EString value;
    manager->TC_Show_Text(key, &x, &y, &z, value);
    text = utf8(value);
    return true;
}

/* Queues the move to the saved camera of the open comment's "Camera"
 * text, when it holds a whole one that differs from the current camera. */
void queue_saved_camera(ITolvarManager *manager, TolvarView *view, TC_Key comment)
{
    if (!TolvarUtils::SegmentExists("Camera"))
        return;
    std::string text;
    manager->TC_Open_Segment("Camera");
    bool const has_text = manager->TC_Show_Existence("text") > 0 && first_text(manager, text);
    manager->TC_Close_Segment();
    SavedCameraText saved;
    if (!has_text || !ParseSavedCamera(text.data(), text.size(), &saved))
        return;

    TC_Key const scene = view->GetSceneKey();
    TolvarCamera const current(scene);
    // A field this large is no field the user looked through (a camera
    // saved while the scene was empty); the current field is kept.
    if (saved.width > 1e6f || saved.height > 1e6f) {
        saved.width = current.GetWidth();
        saved.height = current.GetHeight();
    }
    if (view->GetTolvarModel() && view->GetTolvarModel()->GetNevraType() == TolvarModel::kDrawing) {
        // A drawing is looked at along z; a saved camera that looks
        // elsewhere keeps only its field.
        float const direction[3] = {saved.position[0] - saved.target[0], saved.position[1] - saved.target[1],
                                    saved.position[2] - saved.target[2]};
        float unit[3] = {0, 0, 0};
        manager->TC_Compute_Normalized_Vector(direction, unit);
        if (std::fabs(std::fabs(unit[2]) - 1.0f) > 0.0001f) {
            HPoint const p = current.GetPosition(), t = current.GetTarget(), u = current.GetUp();
            float const position[3] = {p.x, p.y, p.z}, target[3] = {t.x, t.y, t.z}, up[3] = {u.x, u.y, u.z};
            for (int i = 0; i < 3; ++i) {
                saved.position[i] = position[i];
                saved.target[i] = target[i];
                saved.up[i] = up[i];
            }
        }
    }
    TolvarCamera const wanted = camera_of(saved);
    HideOtherComments(view, comment, true);
    if (wanted != current)
        view->GetDisplayStateMgr()->AddDisplayChange(new EBhvrMoveCamera(0.0f, 1.0f, scene, current, wanted, true));
}

/* Shows or hides the overlays the open comment's "thirdparty" saved. */
void restore_overlays(TolvarView *view)
{
    if (!TolvarUtils::SegmentExists("thirdparty"))
        return;
    ITolvarManager *manager = TolvarUtils::Manager();
    manager->TC_Open_Segment("thirdparty");
    bool const saved[3] = {option_text("mesh") == "true", option_text("table") == "true",
                           option_text("title") == "true"};
    manager->TC_Close_Segment();
    TC_Key const container = view->GetActiveSheetKey();
    bool (*const present[3])(TolvarView *, TC_Key, bool *) = {ThirdPartyUtils::HasMesh, ThirdPartyUtils::HasTable,
                                                              ThirdPartyUtils::HasTitle};
    for (int overlay = 0; overlay < 3; ++overlay) {
        bool shown = false;
        if (!present[overlay](view, container, &shown) || shown == saved[overlay])
            continue;
        ECmdToggleDisplay toggle(view, overlay, 0);
        if (CommandRunner *runner = CurrentCommandRunner())
            runner->Execute(&toggle);
    }
}

} // namespace

/* Whether the transmission differs from the default, with the tolerance
 * colours are compared with (HPoint::Equal): a document keeps colours as
 * bytes, so a default of 0.2 reads back as 51/255. */
bool transmission_changed(ComponentLook const &look)
{
    return !(std::fabs(look.transmission - look.defaultTransmission) < 0.00001f);
}

bool ComponentNeedsRecord(ComponentLook const &look)
{
    return look.moved || look.visible != look.defaultVisible || transmission_changed(look) ||
           color_changed(look) || look.hasDisplayMode || look.hasTexture;
}

std::string FormatComponentRecord(ComponentLook const &look)
{
    std::string text = "path=" + option_value(look.name);
    if (look.visible != look.defaultVisible)
        text += look.visible ? ",vis=on" : ",vis=off";
    if (transmission_changed(look))
        text += ",transmission=" + format_numbers(&look.transmission, 1);
    if (color_changed(look))
        text += ",color=" + format_numbers(look.color, 3);
    if (look.hasDisplayMode) {
        text += ",displaymode=" + option_value(look.displayMode);
        if (!look.edgesInShaded.empty())
            text += ",edgesinshaded=" + option_value(look.edgesInShaded);
    }
    if (look.hasTexture)
        text += ",texname=" + option_value(look.textureName) + ",texangle=" + option_value(look.textureAngle) +
                ",texscale=" + option_value(look.textureScale);
    if (look.moved) {
        if (is_pure_translation(look.matrix))
            text += ",translation=" + format_numbers(look.matrix + 12, 3);
        else
            text += ",matrix=" + format_numbers(look.matrix, 16);
    }
    return text;
}

void CaptureCommentView(TolvarView *view, TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || comment == -1 || !manager || !TolvarUtils::IsValidSegmentKey(comment))
        return;

    float position[3] = {0, 0, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, 0};
    float width = 0, height = 0;
    EString projection;
    {
        OpenSegment scene(manager, view->GetSceneKey());
        if (scene)
            manager->TC_Show_Net_Camera(position, target, up, &width, &height, projection);
    }
    SavedCameraText saved;
    for (int i = 0; i < 3; ++i) {
        saved.position[i] = position[i];
        saved.target[i] = target[i];
        saved.up[i] = up[i];
    }
    saved.width = width;
    saved.height = height;
    saved.projection = utf8(projection);

    {
        OpenSegment open(manager, comment);
        EString shown;
        if (manager->TC_Show_Existence("visibility") > 0) {
            manager->TC_Show_One_Visibility("cutting planes", shown);
            if (!shown.IsEmpty())
                manager->TC_UnSet_One_Visibility("cutting planes");
        }
        manager->TC_Open_Segment("Camera");
        // The text is left alone when it already holds this camera, and
        // is put in hidden: neither then asks a display to draw.
        std::string const wanted = FormatSavedCamera(saved);
        std::string held;
        int32_t const texts = manager->TC_Show_Existence("text");
        bool const kept = texts == 1 && first_text(manager, held) && held == wanted;
        if (!kept && texts > 0)
            manager->TC_Flush_Contents(".", "everything");
        manager->TC_Set_Visibility("off");
        if (!kept)
            manager->TC_Insert_Text(0, 0, 0, EString(wanted.c_str()));
        manager->TC_Close_Segment();
    }

    {
        OpenSegment open(manager, comment);
        if (TolvarUtils::SegmentExists("cross section"))
            manager->TC_Delete_Segment("cross section");
        for (TC_Key key : open_subsegments(manager))
            if (utf8(TolvarUtils::GetShortSegName(key)).compare(0, 4, "comp") == 0)
                manager->TC_Delete_By_Key(key);
    }

    if (CuttingPlaneExists(view) && Hooks().writeSectionDefinition) {
        TC_Key section = -1;
        {
            OpenSegment open(manager, comment);
            section = manager->TC_KOpen_Segment("cross section");
            manager->TC_Close_Segment();
        }
        Hooks().writeSectionDefinition(view, section);
    }

    if (view->GetReviewState().overlayFlag) {
        TC_Key const container = view->GetActiveSheetKey();
        bool mesh = false, table = false, title = false;
        mesh = ThirdPartyUtils::HasMesh(view, container, &mesh) && mesh;
        table = ThirdPartyUtils::HasTable(view, container, &table) && table;
        title = ThirdPartyUtils::HasTitle(view, container, &title) && title;
        EString text;
        text.Format(EString("mesh=%s,table=%s,title=%s"), mesh ? "true" : "false", table ? "true" : "false",
                    title ? "true" : "false");
        OpenSegment open(manager, comment);
        manager->TC_Open_Segment("thirdparty");
        manager->TC_Set_User_Options(utf8(text).c_str());
        manager->TC_Close_Segment();
    }

    if (!view->GetTolvarModel() || view->GetTolvarModel()->GetNevraType() != TolvarModel::kAssembly)
        return;
    if (IsExplodeAnimationOn(view)) {
        OpenSegment open(manager, comment);
        manager->TC_Set_User_Options("exploded=yes");
    }
    std::vector<TC_Key> components;
    CollectComponents(ConfigOfSegment(view, comment), components);
    int number = 0;
    for (TC_Key key : components) {
        ComponentLook const look = read_component(manager, key);
        if (!ComponentNeedsRecord(look))
            continue;
        std::string const record = FormatComponentRecord(look);
        char name[32];
        std::snprintf(name, sizeof name, "comp%d", number++);
        OpenSegment open(manager, comment);
        manager->TC_Open_Segment(name);
        manager->TC_Set_User_Options(record.c_str());
        manager->TC_Close_Segment();
    }
}

void CaptureCommentLayers(TolvarView *view, TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!view || comment == -1 || !manager || !TolvarUtils::IsValidSegmentKey(comment))
        return;
    std::vector<NevraLayer> const &layers = view->GetLayerMgr()->GetLayers();
    OpenSegment open(manager, comment);
    manager->TC_Open_Segment("LayerState");
    // A layer's name comes from the document and may hold "/", ".." or
    // wildcards, which a segment name would read as a path: each layer
    // gets a name of its own making and carries its name as an option.
    manager->TC_Flush_Contents(".", "segments");
    int number = 0;
    for (NevraLayer const &layer : layers) {
        char name[32];
        std::snprintf(name, sizeof name, "layer%d", number++);
        manager->TC_Open_Segment(name);
        TolvarUtils::SetUserOptionText("layername", layer.GetName());
        manager->TC_Set_User_Options(layer.GetVisibility() ? "curstate=on" : "curstate=off");
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
}

void RestoreCommentView(RedlineAddIn *addin, TC_Key comment)
{
    TolvarView *view = CurrentView();
    ITolvarManager *manager = TolvarUtils::Manager();
    if (comment == -1 || !view || !manager || (addin && addin->savedNewCommentPending) ||
        !TolvarUtils::IsValidSegmentKey(comment))
        return;
    NevraDisplayStateMgr *display = view->GetDisplayStateMgr();
    display->SetFireEvents(false);
    display->SetupDisplayState(comment, true);

    {
        OpenSegment open(manager, comment);
        queue_saved_camera(manager, view, comment);

        RedlineHooks const &hooks = Hooks();
        if (TolvarUtils::SegmentExists("cross section")) {
            manager->TC_Set_Visibility("off");
            TC_Key const section = manager->TC_KOpen_Segment("cross section");
            manager->TC_Close_Segment();
            NevraDisplayChange *change = hooks.readSectionDefinition ? hooks.readSectionDefinition(view, section) : nullptr;
            if (hooks.removeSectionPlanes)
                hooks.removeSectionPlanes(view, false);
            display->AddDisplayChange(change);
            manager->TC_UnSet_Visibility();
        } else if (hooks.removeSectionPlanes) {
            hooks.removeSectionPlanes(view, true);
        }

        restore_overlays(view);
        SetExplodeAnimationPlayed(view, strcasecmp(option_text("exploded").c_str(), "yes") == 0);
    }
    display->ExecuteDisplayStateChanges();
    view->SetBoundingBox(true, false);
}

void RestoreCommentLayers(TC_Key comment)
{
    TolvarView *view = CurrentView();
    ITolvarManager *manager = TolvarUtils::Manager();
    if (comment == -1 || !view || !manager || !view->GetTolvarModel() ||
        view->GetTolvarModel()->GetNevraType() != TolvarModel::kDrawing)
        return;
    std::map<std::string, TC_Key> saved;
    {
        OpenSegment open(manager, comment);
        if (!open || !TolvarUtils::SegmentExists("LayerState"))
            return;
        manager->TC_Open_Segment("LayerState");
        // Every segment below, however deep: a comment from elsewhere may
        // have named its entries by the layers' names.
        std::vector<TC_Key> pending = open_subsegments(manager);
        manager->TC_Close_Segment();
        for (size_t i = 0; i < pending.size(); ++i) {
            OpenSegment entry(manager, pending[i]);
            EString name;
            if (TolvarUtils::GetUserOption("layername", name))
                saved[utf8(name)] = pending[i];
            for (TC_Key below : open_subsegments(manager))
                pending.push_back(below);
        }
    }
    NevraLayerMgr *layers = view->GetLayerMgr();
    for (NevraLayer &layer : layers->GetLayers()) {
        auto const found = saved.find(utf8(layer.GetName()));
        // A layer the comment did not know of keeps its visibility.
        if (found == saved.end())
            continue;
        OpenSegment entry(manager, found->second);
        layer.SetVisibility(option_text("curstate") == "on");
    }
    layers->DisplayLayers();
}

void SetExplodeAnimationPlayed(TolvarView *view, bool played)
{
    if (!view || !view->GetAnimationMgr())
        return;
    NevraConfigAnimationMgr *config = view->GetAnimationMgr()->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    if (config && config->GetExplodeAnimation())
        config->GetExplodeAnimation()->SetExplodePlayed(played);
}
