/*
 * HBaseView.cpp - the view object, its segment tree, binding and updates,
 * signals and the table of live views (see HBaseView.h). The camera
 * operations are in HBaseViewCamera.cpp, render modes and display options
 * in HBaseViewModes.cpp.
 */
#include "graphics/modelview/HBaseView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HEventManager.h"
#include "graphics/modelview/HSelectionSet.h"
#include "graphics/modelview/HSharedKey.h"
#include "graphics/modelview/HUtility.h"

// Runs a view through its life: the constructor keeps names and window handles and enters the view
// in the id table, Init builds the segments, and RebindView swaps the driver segment under the
// same tree. Redraw requests meet in UpdateInternal, which either records them or draws through
// InternalUpdate or the frame-rate control. The core works on whichever segment is open, so opens
// and closes must balance and the option helpers need the right segment open. Id 0 marks a view
// outside the table, which Init and RebindView leave alone.
int HBaseView::m_NameCount = 0;

// One registration in a view's signal list. The view owns the record, and the cookie is what
// UnSetSignalNotify finds it by.
struct HBaseView::SignalRecord {
    int signal;
    HSignalNotifyFunction callback;
    void *user_data;
    uint32_t cookie;
    SignalRecord *next;
};

namespace {

/* The live views by id. Ids count up from 1 and are never handed out
 * twice, so the id of a view that is gone finds nothing. Draw-time readers
 * may look views up from another thread, hence the lock. */
struct live_view_table {
    std::mutex lock;
    // The pointers are not owned; the destructor takes its view out through unregister_view.
    std::unordered_map<uint32_t, HBaseView *> views;
    uint32_t last_id = 0;
};

live_view_table &live_views()
{
    // Built at the first call, so a view constructed during static initialisation already finds a
    // working table. The language makes this first construction thread-safe.
    static live_view_table table;
    return table;
}

intptr_t register_view(HBaseView *view)
{
    live_view_table &t = live_views();
    std::lock_guard<std::mutex> guard(t.lock);
    // Tested before the increment, because ++ on 4294967295 would wrap to 0, the id that stands
    // for a detached view.
    if (t.last_id == UINT32_MAX)
        return 0;  // every id has been used: the view cannot be found by id
    uint32_t const id = ++t.last_id;
    t.views[id] = view;
    return static_cast<intptr_t>(id);
}

void unregister_view(intptr_t id)
{
    // Ids in the table start at 1, so a view that never got one has nothing to remove.
    if (id <= 0)
        return;
    live_view_table &t = live_views();
    std::lock_guard<std::mutex> guard(t.lock);
    t.views.erase(static_cast<uint32_t>(id));
}

// The copy comes from malloc and must be released with std::free, not delete. The result is null
// for a null text and also when the allocation fails.
char *copy_text(char const *text)
{
    if (!text)
        return nullptr;
    size_t const n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

bool is_hardware_z_buffer_driver(char const *type)
{
    if (!type)
        return false;
    // The comparison is exact and case-sensitive: "opengl" matches, "OpenGL" does not and is
    // handled as a software driver.
    for (char const *name : {"opengl", "direct3d", "xgl", "sbx"})
        if (std::strcmp(type, name) == 0)
            return true;
    return false;
}

} // namespace

HBaseView *HBaseView::FindView(intptr_t id)
{
    // The range is checked before the cast to 32 bits. With a 64-bit intptr_t, 4294967297 would
    // otherwise shrink to 1 and find an unrelated view.
    if (id <= 0 || id > static_cast<intptr_t>(UINT32_MAX))
        return nullptr;
    live_view_table &t = live_views();
    // The lock covers the lookup, not the lifetime of the view that is returned.
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.views.find(static_cast<uint32_t>(id));
    return it == t.views.end() ? nullptr : it->second;
}

// Replaces the header's initial modes 8 and 2 by 0; everything else keeps its in-class value. The
// view is neither registered nor counted as an instance, and the destructor relies on the id
// staying 0 to skip both steps.
HBaseView::HBaseView() : m_render_mode(0), m_view_mode(0) {}

HBaseView::HBaseView(HBaseModel *model, char const *alias, char const *driver_type, char const *instance_name,
                     void *window_handle, void *colormap_handle, void *clip_override_handle, void *window_handle_2)
    : m_pModel(model),
      m_window_handle(window_handle),
      m_colormap_handle(colormap_handle),
      m_clip_override_handle(clip_override_handle),
      m_window_handle_2(window_handle_2)
{
    // 0 says that the view is bound but its segment is not built yet, while a detached view keeps
    // -1. Tests for an existing segment therefore have to reject both values.
    m_view_key = 0;
    m_frame_rate = new HConstantFrameRate(this);
    set_names(alias, driver_type, instance_name);
    HDB::IncrementInstanceCount();
    // Registered last, so a lookup from another thread meets a view whose names and handles are
    // already filled in.
    m_view_id = register_view(this);
}

void HBaseView::set_names(char const *alias, char const *driver_type, char const *instance_name)
{
    // Each missing name falls back first to HDB's value and then to a fixed one, so the path below
    // never gets an empty part from a null pointer.
    if (!driver_type)
        driver_type = HDB::GetDriverType();
    if (!driver_type)
        driver_type = "opengl";
    if (!instance_name)
        instance_name = HDB::GetInstanceBase();
    if (!instance_name)
        instance_name = "window0";
    m_driver_type = copy_text(driver_type);
    // With driver "opengl", instance "window0" and the counter at 0 the path is
    // "/driver/opengl/window0+0"; the next view with the same names gets "+1". The counter is what
    // keeps equal names from sharing a driver segment.
    std::string path = "/driver/" + std::string(driver_type) + "/" + instance_name + "+" + std::to_string(m_NameCount);
    ++m_NameCount;
    m_driver_path = copy_text(path.c_str());
    // A null alias stays null, and Init and RebindView then define none.
    m_alias = copy_text(alias);
}

HBaseView::~HBaseView()
{
    // Signal 1 goes out before anything is torn down, so callbacks still see a whole view. The
    // loop rereads the head each time and so also frees records that a callback added.
    if (m_signals || m_signal_list_made) {
        Notify(1, nullptr);
        while (SignalRecord *record = m_signals) {
            m_signals = record->next;
            delete record;
        }
    }
    m_view_update_mode = 0;
    // Ownership follows the pointer: the object last passed to SetSelection is deleted here.
    delete m_selection;  // the view owns its selection set
    m_selection = nullptr;
    delete m_shared_key;
    m_shared_key = nullptr;
    delete m_frame_rate;
    m_frame_rate = nullptr;
    std::free(m_driver_path);
    std::free(m_driver_type);
    std::free(m_alias);
    // The counterparts of the bound constructor follow from here on. What comes before is harmless
    // for a detached view, since its pointers are null unless a caller set them.
    if (m_view_id == 0)
        return;  // a detached view owns no segments
    // The id goes before the segment does, so a reader that still meets the segment's user index
    // finds no view instead of a dying one.
    unregister_view(m_view_id);
    if (m_view_key != 0 && m_view_key != -1)
        TC_Delete_By_Key(m_view_key);
    HDB::DecrementInstanceCount();
    // The model is not owned but is still used here, so it has to outlive the view.
    if (m_pModel)
        m_pModel->GetEventManager()->RemoveUpdateListener(this);
}

// True leaves the scene segment open and obliges the caller to close it; false means nothing was
// opened.
bool HBaseView::open_scene() const
{
    if (m_scene_key == -1)
        return false;
    TC_Open_Segment_By_Key(m_scene_key);
    return true;
}

// Same contract as open_scene, but 0 is refused as well, because the view key is 0 between
// construction and Init.
bool HBaseView::open_view_segment() const
{
    if (m_view_key == -1 || m_view_key == 0)
        return false;
    TC_Open_Segment_By_Key(m_view_key);
    return true;
}

TC_Key HBaseView::GetModelKey() const
{
    // A bound model takes precedence; a key given to SetModelKey counts only while there is no
    // model.
    return m_pModel ? m_pModel->GetModelKey() : m_model_key;
}

void HBaseView::set_window_options()
{
    // C libraries differ in how %p prints a pointer, some with a leading 0x and some without, so
    // HUtility supplies the prefix. Each option is written only for a handle that was given, and
    // all of them go to the segment the caller has open.
    char const *prefix = HUtility::extra_pointer_format();
    char text[256];
    if (m_window_handle) {
        std::snprintf(text, sizeof text, "disable input = all, use window id = %s%p", prefix, m_window_handle);
        TC_Set_Driver_Options(text);
    }
    if (m_colormap_handle) {
        std::snprintf(text, sizeof text, "use colormap id = %s%p", prefix, m_colormap_handle);
        TC_Set_Driver_Options(text);
    }
    if (m_clip_override_handle) {
        std::snprintf(text, sizeof text, "use clip override = %s%p", prefix, m_clip_override_handle);
        TC_Set_Driver_Options(text);
    }
    if (m_window_handle_2) {
        std::snprintf(text, sizeof text, "use window id2 = %s%p", prefix, m_window_handle_2);
        TC_Set_Driver_Options(text);
    }
}

char const *HBaseView::hidden_surface_option() const
{
    // Names the same algorithm as set_hidden_surface_choice for each driver type, so the two must
    // be changed together. A null driver type counts as software.
    return is_hardware_z_buffer_driver(m_driver_type) ? "hsra = hardware z-buffer" : "hsra = szb";
}

void HBaseView::set_hidden_surface_choice()
{
    if (is_hardware_z_buffer_driver(m_driver_type)) {
        TC_Set_Rendering_Options("hsra = hardware z-buffer, technology = standard");
        TC_Set_Driver_Options("double-buffering");
    } else {
        TC_Set_Rendering_Options("hsra = szb, technology = sfb");
        TC_Set_Driver_Options("fixed colors = 216, double-buffering, no gamma correction");
    }
}

void HBaseView::Init()
{
    if (m_view_id == 0)
        return;  // a detached view has no driver to build on
    if (m_alias)
        TC_Define_Alias(m_alias, m_driver_path);

    // TC_KOpen_Segment leaves the new segment open, while TC_KCreate_Segment only makes it. The
    // nesting up to the last close therefore decides the tree: window space and scene lie below
    // the view, axis and overwrite below the scene, and the remaining layers below overwrite.
    m_view_key = TC_KOpen_Segment(m_driver_path);
    TC_Set_Selectability("everything = off");
    // This is the link from a segment back to its view: code that reads the index can pass it to
    // FindView.
    TC_Set_User_Index(HBASEVIEW_USER_INDEX, m_view_id);
    m_windowspace_key = TC_KCreate_Segment("windowspace");
    set_window_options();

    m_scene_key = TC_KOpen_Segment("scene");
    m_axis_triad_key = TC_KCreate_Segment("axis");
    m_overwrite_key = TC_KOpen_Segment("overwrite");
    m_construction_key = TC_KCreate_Segment("construction");
    m_lights_key = TC_KCreate_Segment("lights");
    m_cutting_planes_key = TC_KCreate_Segment("cutting planes");
    m_cutting_plane_geometry_key = TC_KCreate_Segment("cutting plane geometry");
    m_intersection_polylines_key = TC_KCreate_Segment("intersection polylines");
    m_bbox_geometry_key = TC_KCreate_Segment("bbx geometry");
    m_static_geometry_key = TC_KCreate_Segment("staticgeometry");
    TC_Close_Segment();  // overwrite
    TC_Open_Segment_By_Key(m_overwrite_key);
    if (m_pModel) {
        // The model is included through a segment of its own, and the key of the link is kept.
        // Without a model there is no link and m_include_link_key stays -1.
        TC_Open_Segment("SelectionConditionIncluder");
        m_include_link_key = TC_KInclude_Segment_By_Key(GetModelKey());
        TC_Close_Segment();
    }
    TC_Close_Segment();  // overwrite
    TC_Close_Segment();  // scene
    TC_Close_Segment();  // view

    // The tree is complete, so each segment is now reopened by key for its attributes. Every block
    // closes what it opens, and their settings are inherited by the segments below unless one sets
    // its own.
    TC_Open_Segment_By_Key(m_view_key);
    TC_Set_Heuristics("hidden surfaces, related selection limit = 5");
    TC_Set_Window_Frame("off");
    SetDefaultSelectionProximity(0.1f);
    TC_Set_Rendering_Options("hlro = (face displacement = 5, visibility = off, pattern = 1, dim factor = 0.6)");
    // Acts on the open segment, so it has to come before the close.
    set_hidden_surface_choice();
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_windowspace_key);
    TC_Set_Handedness("left");
    // Window space has its own camera, independent of the scene's: x and y from -1 to 1 span the
    // whole window, and "stretched" fills it whatever its proportions.
    TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
    TC_Set_Heuristics("quick moves, no hidden surfaces");
    TC_Set_Selectability("everything = off");
    TC_Set_Visibility("cutting planes = off, faces = off, edges = on, lines = on, text = on, markers = on");
    TC_Set_Color("lines = markers = text = light green");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_scene_key);
    TC_Set_Visibility("markers=off, lights=(faces=on, edges=off, markers=off), cut geometry =(faces = on, edges = on)");
    TC_Set_Rendering_Options("no color interpolation, no color index interpolation");
    TC_Set_Text_Alignment("v*");
    TC_Set_Text_Font("transforms = off, size = 12 pts, name = sans serif");
    TC_Set_Color_By_Value("lines, text, edges, markers", "RGB", 0, 0, 1);
    // The faces' highlight under the view's light is a fifth as strong as
    // the light. A distant light, with the eye taken as far away, gives
    // every point of a plane the same highlight: the root's white specular
    // colour, added to the face's own, turned a whole face white whenever
    // its normal halved the angle between the eye and the light (seen a
    // little from the left, the light following the camera from its
    // right). A document that gives its faces a specular colour keeps it.
    TC_Set_Color("faces = (diffuse = green, specular = R=0.2 G=0.2 B=0.2), cut edges = white");
    TC_Set_Marker_Size(0.3);
    TC_Set_Marker_Symbol("(*)");
    // Turns geometry selection back on below the view segment, which switched everything off. The
    // helper layers under the scene then switch it off again or, for cutting planes, allow their
    // edges.
    TC_Set_Selectability("everything = off, geometry = on");
    TC_Set_Rendering_Options("cut geometry options = (level = segment)");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_construction_key);
    TC_Set_Heuristics("quick moves, no backplane culling, no hidden surfaces");
    TC_Set_Selectability("everything = off");
    TC_Set_Visibility("lights = off, cutting planes = off, faces = off, edges = on, lines = on, text = on, markers = off");
    TC_Set_Color("lines = markers = text = light green");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_lights_key);
    TC_Set_Visibility("lights=on");
    m_default_light_key = TC_KInsert_Distant_Light(1, 0, -1.5);
    // The light is inserted first because the option needs its key. Relative to the camera, (1, 0,
    // -1.5) lies to the right, about 34 degrees off the viewing axis, and matches the initial
    // m_light_follows_camera of true.
    TC_Edit_Geometry_Options(m_default_light_key, "camera relative");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_cutting_planes_key);
    TC_Set_Selectability("edges=on");
    TC_Set_Visibility("faces=off, markers=off, edges=on");
    TC_Set_Rendering_Options("no simple shadow");
    // Keeps the planes out of the bounding volumes of the segments above them, so their size does
    // not count as part of the scene's extent.
    TC_Set_Heuristics("exclude bounding");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_cutting_plane_geometry_key);
    TC_Set_Selectability("everything = off");
    TC_Set_Visibility("cutting planes = off, lines = on");
    TC_Set_Rendering_Options("face displacement = 2");
    TC_Set_Rendering_Options("no lighting interpolation");
    TC_Set_Rendering_Options("no display lists");
    TC_Set_Heuristics("concave polygons");
    TC_Set_Heuristics("no polygon handedness");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_intersection_polylines_key);
    TC_Set_Selectability("everything = off");
    TC_Set_Visibility("lines = on");
    TC_Set_Rendering_Options("no lighting interpolation");
    TC_Set_Line_Weight(2);
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_bbox_geometry_key);
    TC_Set_Edge_Weight(2);
    TC_Set_Line_Weight(2);
    TC_Set_Color("geometry = blue");
    TC_Set_Selectability("off");
    TC_Set_Visibility("cutting planes = off, lights = off, markers = off, edges = on, faces = off");
    TC_Close_Segment();

    TC_Open_Segment_By_Key(m_static_geometry_key);
    TC_Set_Handedness("left");
    // Confines this layer to the nearest tenth of the depth range, so that fixed overlays such as
    // the progress bar appear in front of the scene. The camera below gives it window coordinates
    // from -1 to 1.
    TC_Set_Rendering_Options("depth range=(0,0.1)");
    TC_Set_Camera_By_Volume("stretched", -1, 1, -1, 1);
    TC_Close_Segment();

    // Only records the mode; the scene's camera is not turned here.
    m_view_mode = 2;
    SetLodMode(false);
    SetDisplayListMode(false);
}

namespace {

/* One attribute of the view segment kept across a rebind. */
struct saved_attribute {
    std::string type;
    std::string text;
    float values[3] = {};
};

/* Show buffers of the core's texts: the "C string length" the core writes
 * into a caller's buffer is bounded, but a view segment's texts are short. */
constexpr size_t kShowBuffer = 16384;

} // namespace

// The scene and window space are moved to the new driver segment instead of being rebuilt, which
// is why their keys survive. Only the view segment itself is replaced, so its attributes are read
// out first and set again on the new one.
void HBaseView::RebindView(char const *alias, char const *driver_type, char const *instance_name, void *window_handle,
                           void *colormap_handle, void *clip_override_handle, void *window_handle_2, long debug)
{
    if (m_view_id == 0)
        return;
    // 1. The attributes the view segment carries itself.
    std::vector<saved_attribute> saved;
    std::vector<char> buffer(kShowBuffer);
    char *text = buffer.data();
    if (open_view_segment()) {
        std::vector<std::string> types;
        char type[64];
        TC_Key key;
        // The type names are collected and the search is ended before any value is queried, so no
        // search is in progress during the Show calls.
        TC_Begin_Contents_Search(".", "attributes");
        while (TC_Find_Contents(type, &key))
            types.emplace_back(type);
        TC_End_Contents_Search();
        for (std::string const &t : types) {
            saved_attribute a;
            a.type = t;
            // The buffer is shared by all attributes; emptying it keeps the previous one's text
            // from being saved under this type.
            text[0] = '\0';
            if (t == "callback")
                TC_Show_Callback(text);
            else if (t == "user options") {
                // HUserOptions holds its own text, so this branch bypasses the shared buffer. The
                // continue keeps the assignment after the chain from overwriting a.text.
                HUserOptions options;
                if (options.ShowUserOptions() && options.m_data)
                    a.text = options.m_data;
                saved.push_back(a);
                continue;
            } else if (t == "user value") {
                intptr_t value = 0;
                TC_Show_User_Value(&value);
                // Kept as decimal text and read back with strtoll in base 10, so a negative value
                // such as -5 survives the trip.
                a.text = std::to_string(value);
                saved.push_back(a);
                continue;
            } else if (t == "window pattern")
                TC_Show_Window_Pattern(text);
            else if (t == "color")
                TC_Show_Color(text);
            else if (t == "visibility")
                TC_Show_Visibility(text);
            else if (t == "rendering options")
                TC_Show_Rendering_Options(text);
            else if (t == "heuristics")
                TC_Show_Heuristics(text);
            else if (t == "color map")
                TC_Show_Color_Map(text);
            else if (t == "text font")
                TC_Show_Text_Font(text);
            else if (t == "text alignment")
                TC_Show_Text_Alignment(text);
            else if (t == "text spacing")
                TC_Show_Text_Spacing(&a.values[0]);
            else if (t == "text path")
                TC_Show_Text_Path(&a.values[0], &a.values[1], &a.values[2]);
            else if (t == "handedness")
                TC_Show_Handedness(text);
            else if (t == "selectability")
                TC_Show_Selectability(text);
            else if (t == "window frame")
                TC_Show_Window_Frame(text);
            else
                continue;  // driver, driver options and what the rebind rebuilds
            a.text = text;
            saved.push_back(a);
        }
        TC_Close_Segment();
    }

    // 2. New names and handles.
    std::free(m_driver_path);
    std::free(m_driver_type);
    std::free(m_alias);
    // set_names overwrites these pointers without freeing them, hence the release first. The
    // arguments must therefore not point into this view's own strings, such as the one
    // GetDriverType returns.
    m_driver_path = m_driver_type = m_alias = nullptr;
    set_names(alias, driver_type, instance_name);
    HDB::IncrementInstanceCount();
    m_window_handle = window_handle;
    m_colormap_handle = colormap_handle;
    m_clip_override_handle = clip_override_handle;
    m_window_handle_2 = window_handle_2;

    // 3. Park the window space and the scene, drop the old driver segment.
    TC_Open_Segment("/tmp_rebind_segment");
    if (m_windowspace_key != -1)
        TC_Move_By_Key(m_windowspace_key, ".");
    if (m_scene_key != -1)
        TC_Move_By_Key(m_scene_key, ".");
    TC_Close_Segment();
    // Must follow the two moves: deleting the driver segment takes along everything still below
    // it.
    if (m_view_key != -1 && m_view_key != 0)
        TC_Delete_By_Key(m_view_key);
    // Until the new segment is opened there is none, and -1 makes open_view_segment refuse in the
    // meantime.
    m_view_key = -1;
    TC_Update_Display();

    // 4. The new driver segment.
    if (m_alias)
        TC_Define_Alias(m_alias, m_driver_path);
    // set_names has taken a new number, so the path differs from the old one even for unchanged
    // arguments, for example "window0+1" after "window0+0".
    m_view_key = TC_KOpen_Segment(m_driver_path);
    // Driver options are not among the saved attributes, so they are written afresh from the new
    // handles.
    set_window_options();
    if (debug != 0) {
        char option[64];
        std::snprintf(option, sizeof option, "debug = %u", static_cast<unsigned>(debug));
        TC_Set_Driver_Options(option);
    }
    // The id does not change in a rebind, so ids held elsewhere still lead to this view.
    TC_Set_User_Index(HBASEVIEW_USER_INDEX, m_view_id);
    if (m_windowspace_key != -1)
        TC_Move_By_Key(m_windowspace_key, ".");
    if (m_scene_key != -1)
        TC_Move_By_Key(m_scene_key, ".");
    TC_Close_Segment();

    // 5, 6. The saved attributes and the hidden-surface choice of the new
    // driver type.
    TC_Open_Segment_By_Key(m_view_key);
    // Each branch mirrors one of the saving chain above; a type added to one chain needs its
    // counterpart in the other.
    for (saved_attribute const &a : saved) {
        char const *t = a.text.c_str();
        if (a.type == "callback")
            TC_Set_Callback(t);
        else if (a.type == "user options")
            TC_Set_User_Options(t);
        else if (a.type == "user value")
            TC_Set_User_Value(static_cast<intptr_t>(std::strtoll(t, nullptr, 10)));
        else if (a.type == "window pattern")
            TC_Set_Window_Pattern(t);
        else if (a.type == "color")
            TC_Set_Color(t);
        else if (a.type == "visibility")
            TC_Set_Visibility(t);
        else if (a.type == "rendering options")
            TC_Set_Rendering_Options(t);
        else if (a.type == "heuristics")
            TC_Set_Heuristics(t);
        else if (a.type == "color map")
            TC_Set_Color_Map(t);
        else if (a.type == "text font")
            TC_Set_Text_Font(t);
        else if (a.type == "text alignment")
            TC_Set_Text_Alignment(t);
        else if (a.type == "text spacing")
            TC_Set_Text_Spacing(a.values[0]);
        else if (a.type == "text path")
            TC_Set_Text_Path(a.values[0], a.values[1], a.values[2]);
        else if (a.type == "handedness")
            TC_Set_Handedness(t);
        else if (a.type == "selectability")
            TC_Set_Selectability(t);
        else if (a.type == "window frame")
            TC_Set_Window_Frame(t);
    }
    // Comes after the saved attributes because the saved rendering options still carry the old
    // driver's algorithm. Going from "opengl" to a software driver, they would otherwise put the
    // hardware z-buffer back in place of szb.
    set_hidden_surface_choice();
    TC_Close_Segment();

    // 7. Done: the rebind's own count goes again.
    TC_Delete_Segment("/tmp_rebind_segment");
    HDB::DecrementInstanceCount();
    TC_Update_Display();
}

void HBaseView::Update()
{
    UpdateInternal(false, false);
}

void HBaseView::ForceUpdate()
{
    // Nothing is deferred in mode 0, so a plain Update already draws at once.
    if (m_view_update_mode == 0) {
        Update();
        return;
    }
    // In mode 1 force alone is not enough: UpdateInternal also wants a pending request before it
    // draws, so one is made here.
    m_update_requested = true;
    UpdateInternal(false, true);
}

void HBaseView::UpdateInternal(bool, bool force)
{
    // In mode 1 an unforced call only leaves a request, and a forced one draws only if a request
    // is waiting. In mode 0 every call draws. Several Update calls between two timer ticks thus
    // cost one frame.
    if (m_view_update_mode == 1 && !force) {
        m_update_requested = true;
    } else if (m_view_update_mode == 0 || m_update_requested) {
        // The axis triad and the navigation cube turn with the camera.
        if (m_axis_mode != 0)
            RotateOnUpdate("axis");
        if (m_nav_cube)
            RotateOnUpdate("navcube");
        // An active frame-rate control draws the frame itself.
        if (m_frame_rate && m_frame_rate->GetMode(nullptr, nullptr, nullptr) && m_frame_rate->GetActive())
            m_frame_rate->Watch();
        else
            InternalUpdate();
        // Cleared after the drawing step, so a request made during it is taken as served by this
        // frame.
        ClearGeometryChanged();
        m_update_requested = false;
    }
    if (!m_device_capabilities_queried) {
        // Set before the call, so an update started from inside the query does not start it again.
        // The query follows the first pass even when that pass was deferred.
        m_device_capabilities_queried = true;
        QueryDeviceCapabilities();
    }
}

void HBaseView::InternalUpdate()
{
    // Suppression also holds for forced updates, since they arrive here too.
    if (m_suppress_update)
        return;
    // A detached view that was given a view key with SetViewKey does pass this test.
    if (m_view_id == 0 && m_view_key == -1)
        return;  // a detached view without a driver draws nothing
    TC_Update_Display();
}

bool HBaseView::UpdateTick(float, float, void *view)
{
    // Forced, so the tick gets past the deferral of mode 1, yet it draws there only when a request
    // is pending. In mode 0 each tick draws.
    if (view)
        static_cast<HBaseView *>(view)->UpdateInternal(false, true);
    return true;
}

void HBaseView::SetGeometryChanged()
{
    m_geometry_changed = true;
    // A geometry change counts as activity, so the idle time starts again from zero.
    ResetIdleTime();
}

void HBaseView::ResetIdleTime()
{
    m_idle_start = TC_Show_Time();
}

float HBaseView::GetIdleTime()
{
    return TC_Show_Time() - m_idle_start;
}

unsigned long HBaseView::SetSignalNotify(int signal, HSignalNotifyFunction callback, void *user_data)
{
    uint32_t const cookie = HDB::GetNextCookie();
    // New records go to the front, so Notify calls the latest registration first. The same
    // callback may be registered more than once, each time under its own cookie.
    m_signals = new SignalRecord{signal, callback, user_data, cookie, m_signals};
    m_signal_list_made = true;
    return cookie;
}

void HBaseView::UnSetSignalNotify(unsigned long cookie)
{
    // Walks the links rather than the records, so the first record is unhooked like any other
    // without a special case. An unknown cookie changes nothing.
    for (SignalRecord **link = &m_signals; *link; link = &(*link)->next) {
        if ((*link)->cookie == cookie) {
            SignalRecord *gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

void HBaseView::Notify(int signal, void *data)
{
    // A record added by a callback goes to the front, behind the walk, and is first called at the
    // next signal. The saved pointer allows a callback to remove its own record, but not the one
    // after it.
    for (SignalRecord *record = m_signals; record;) {
        SignalRecord *next = record->next;  // a callback may unregister itself
        if (record->signal == signal && record->callback)
            record->callback(signal, data, record->user_data);
        record = next;
    }
}

void HBaseView::StartSharedKey()
{
    // The former record goes with its maps, so pointers obtained from GetSharedKey before this
    // call are no longer valid.
    delete m_shared_key;
    m_shared_key = new HSharedKey;
}

bool HBaseView::SetStencilProbe(HStencilProbe *)
{
    HDB::ReportError("StencilProbe disabled in this build.", 1, 0, 0);
    return false;
}

int HBaseView::SetupHandlesEvent(HBaseView *, long, bool)
{
    return HLISTENER_CONSUMED;
}
