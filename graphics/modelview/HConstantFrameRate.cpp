/*
 * HConstantFrameRate.cpp - the constant-frame-rate controller of a view:
 * the ladder of simplification types, the frame-rate samples that move the
 * level, the idle refinement and the timer that drives it.
 *
 * Relies on the view's overwrite segment (simplifications are its
 * attributes), the core's time for measuring draws, and platform/ui for the
 * idle timer: a hidden window of its own class receives the timer's
 * messages inside the GUI thread's pump, so nothing else has to route them.
 * Draws take milliseconds to seconds; the bookkeeping here is negligible.
 */
#include "graphics/modelview/HConstantFrameRate.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstFRSimpType.h"
#include "graphics/modelview/HModelInfo.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/c_locale_text.h"
#include "platform/ui/ui.h"
#include "tolvar.h"

namespace {

/* Samples averaged before the level moves. */
constexpr int kSamplesPerDecision = 3;
/* Below this rate the emergency decrease jumps at once. */
constexpr float kEmergencyFrameRate = 4.0f;
/* Idle time after which Tick refines the picture. */
constexpr float kIdleBeforeRefinement = 0.3f;
/* Above this many triangles a model starts at the coarsest type. */
constexpr int kLargeModelTriangles = 100000;

// Serves as both the window class name and the title of the timer windows. One class is shared by
// the controllers, so timer_windows() has to tell their windows apart.
char const kTimerClass[] = "HConstantFrameRateTimer";

/* The controllers whose timer window is alive, by window (GUI thread). */
std::map<uint32_t, HConstantFrameRate *> &timer_windows()
{
    // The map holds plain pointers and owns nothing. StartTimer adds an entry once window and
    // timer both exist, and StopTimer removes it, which the destructor relies on so that no entry
    // outlives its controller.
    static std::map<uint32_t, HConstantFrameRate *> windows;
    return windows;
}

/* Makes a ladder type draw nothing for a bad index. */
bool in_list(int index, int length)
{
    // With a length of 0, as delete_list leaves it, every index is rejected, so callers need no
    // separate test for a missing ladder.
    return index >= 0 && index < length;
}

} // namespace

HConstantFrameRate::HConstantFrameRate(HBaseView *view) : m_view(view) {}

HConstantFrameRate::~HConstantFrameRate()
{
    // The timer goes first because Tick reaches the ladder through the pointer stored in
    // timer_windows(); after this call no message can lead back to this object.
    StopTimer();
    delete_list();
}

// Frees the array with delete[] and each element with delete, so a caller's ladder must come from
// new[] (as CreateList makes it) and its types from new. Null entries are harmless, and a second
// call does nothing.
void HConstantFrameRate::delete_list()
{
    if (m_simp_list) {
        // Types of any derived class go through the base's virtual
        // destructor.
        for (int i = 0; i < m_list_length; ++i)
            delete m_simp_list[i];
        delete[] m_simp_list;
    }
    m_simp_list = nullptr;
    m_list_length = 0;
}

// Leaves the controller inactive or active as it was and changes only the ladder, the position,
// the target, the dead zone and the emergency switch. The sample sum and the trend are not reset
// here; Start clears the samples.
void HConstantFrameRate::Init(float target, HConstFRSimpType **list, int length, float dead_zone)
{
    // The old ladder is destroyed before the new one is stored, so `list` must not be the array
    // that is already installed.
    delete_list();
    if (list) {
        m_simp_list = list;
        // A negative length counts as 0, which makes in_list refuse every index of that ladder.
        m_list_length = length > 0 ? length : 0;
        m_simp_level = 0;
        m_detail_level = 0;
    } else {
        char const *driver = m_view ? m_view->GetDriverType() : nullptr;
        // The null test comes first because a std::string must not be built from a null pointer.
        bool const hardware = driver && (std::string(driver) == "opengl" || std::string(driver) == "direct3d");
        if (hardware) {
            m_simp_list = HConstFRSimpType::CreateList(3);
            m_simp_list[0] = HFrNoSimp::Create(0, 1);
            m_simp_list[1] = HFrLodClamp::Create(0, 4);
            m_simp_list[2] = HFrSolidBBox::Create(0, 0);
            m_list_length = 3;
        } else {
            m_simp_list = HConstFRSimpType::CreateList(4);
            m_simp_list[0] = HFrNoSimp::Create(0, 1);
            m_simp_list[1] = HFrLodClamp::Create(0, 4);
            // The software ladder has a wireframe step between the LOD clamp and the boxes. Its
            // only level is 1, the one at which HFrWireframe::Set calls AdjustLodOptions to keep
            // the LOD clamp in force.
            m_simp_list[2] = HFrWireframe::Create(1, 1);
            m_simp_list[3] = HFrSolidBBox::Create(0, 0);
            m_list_length = 4;
        }
        // The default ladders begin at type 1, level 1, which is the LOD clamp with clamp=1, and
        // not at full detail as a caller's ladder does.
        m_simp_level = 1;
        m_detail_level = 1;
    }
    m_target_frame_rate = target;
    m_dead_zone = dead_zone;
    m_emergency_decrease = true;
}

void HConstantFrameRate::Shutdown()
{
    delete_list();
}

void HConstantFrameRate::Start()
{
    // Without a ladder there is nothing to step through, and a second Start during an interaction
    // must not reset the samples already gathered.
    if (!m_simp_list || m_active || !m_view)
        return;
    if (m_view->GetRenderMode() == 4 || m_view->GetStencilProbe())
        return;
    // The samples and the working modes start afresh, but the position on the ladder does not: an
    // interaction resumes at the level where the last one ended. The working modes are copies
    // because AdjustDetail may turn the increase mode off until the next Start.
    m_sample_sum = 0.0f;
    m_sample_count = 0;
    m_current_inc_mode = m_detail_inc_mode;
    m_current_dec_mode = m_detail_dec_mode;
    m_active = true;
    // Nothing simplified has been drawn yet, so IncreaseDetailTemp has no work. Watch clears this
    // flag when it draws at any position other than type 0, level 0.
    m_finest_detail_shown = true;
    // The target itself is the first sample, so that the first decision
    // leans towards the current level.
    AdjustDetail(m_target_frame_rate);
    SetTolvarSimplificationOptions(m_simp_level, m_detail_level);
    StartTimer();
}

void HConstantFrameRate::Stop()
{
    if (!m_simp_list || !m_active)
        return;
    if (m_view && m_view->GetViewKey() != -1) {
        // Empties the "ttext" segment below the view before the final redraw.
        TC_Open_Segment_By_Key(m_view->GetViewKey());
        TC_Open_Segment("ttext");
        TC_Flush_Contents(".", "everything");
        TC_Close_Segment();
        TC_Close_Segment();
    }
    // Cleared before the redraw below, so that Watch and Tick no longer act for this interaction.
    m_active = false;
    if (m_view && m_view->GetOverwriteKey() != -1) {
        TC_Open_Segment_By_Key(m_view->GetOverwriteKey());
        // The simplifications are attributes of the overwrite segment, so unsetting them there
        // brings back full detail without touching the model.
        HUtility::UnsetAttributes();
        TC_Close_Segment();
    }
    if (m_view && m_view->GetViewKey() != -1)
        TC_Control_Update_By_Key(m_view->GetViewKey(), "redraw everything");
    // Stopped before the last Update, so that no timer message can arrive for this controller
    // while that draws.
    StopTimer();
    if (m_view)
        m_view->Update();
}

// Rebuilds the overwrite segment's attributes from nothing for a position, without storing that
// position. In the hardware ladder, index 2 and level 0 give HFrNoSimp at level 1, then
// HFrLodClamp at 4, then HFrSolidBBox at 0. The ladder order matters, as a coarser type sets its
// options last.
void HConstantFrameRate::SetTolvarSimplificationOptions(int level, int index)
{
    if (!m_view || m_view->GetOverwriteKey() == -1 || !in_list(index, m_list_length))
        return;
    TC_Open_Segment_By_Key(m_view->GetOverwriteKey());
    // Clears what the previous position left behind; otherwise a step to finer detail would keep
    // the coarser settings.
    HUtility::UnsetAttributes();
    // The simplifications add up along the ladder: every type before the
    // current one applies at its coarsest.
    for (int i = 0; i < index; ++i)
        if (m_simp_list[i])
            m_simp_list[i]->Set(this, m_simp_list[i]->GetMaxSimpLevel());
    if (m_simp_list[index])
        m_simp_list[index]->Set(this, level);
    TC_Close_Segment();
}

void HConstantFrameRate::UpdateLevel(int level, int index)
{
    if (in_list(index, m_list_length) && m_simp_list[index])
        m_simp_list[index]->Update(this, level);
}

void HConstantFrameRate::Watch()
{
    // Outside Start and Stop this draws nothing, so the caller has to update the view itself.
    if (!m_active)
        return;
    // ViewpointHasChanged stands first so that the stored camera is refreshed on each call,
    // whatever m_no_activity says. An unmoved view is redrawn with the attributes already set, and
    // its time is not sampled.
    if (!ViewpointHasChanged(true) && m_no_activity) {
        m_drawing = true;
        UpdateLevel(m_simp_level, m_detail_level);
        m_drawing = false;
        return;
    }
    m_no_activity = true;
    if (m_simp_level != 0 || m_detail_level != 0)
        m_finest_detail_shown = false;
    SetTolvarSimplificationOptions(m_simp_level, m_detail_level);
    float const before = TC_Show_Time();
    // While this is set, Tick returns at once, so a timer message handled during the draw cannot
    // begin a refinement.
    m_drawing = true;
    UpdateLevel(m_simp_level, m_detail_level);
    m_drawing = false;
    float const time = TC_Show_Time() - before;
    // Draws of a millisecond or less give no sample, as their rate would say little. The small
    // addend hardly shifts the others: 0.1 s becomes 1 / 0.1001, about 9.99 frames per second.
    if (time > 0.001f)
        AdjustDetail(1.0f / (time + 0.0001f));
}

// Higher levels are coarser, so trend 1 raises the level and -1 lowers it. A decision needs three
// samples, and Start supplies the first: with target 10 and two frames at 7, the mean is (10 + 7 +
// 7) / 3 = 8, and 8 + 1 < 10 makes the drawing one level coarser.
void HConstantFrameRate::AdjustDetail(float frame_rate)
{
    m_sample_sum += frame_rate;
    ++m_sample_count;
    if (m_sample_count >= kSamplesPerDecision) {
        float mean = m_sample_sum / static_cast<float>(m_sample_count);
        // The cap bounds what fast frames can argue for: with a dead zone of 1, a target of 98 or
        // more never starts a trend towards finer levels.
        if (mean > 99.0f)
            mean = 99.0f;
        float const target = m_target_frame_rate;
        if (mean + m_dead_zone < target)
            m_trend = 1;
        else if (mean - m_dead_zone > target)
            m_trend = -1;
        // Inside the dead zone the trend carries on.
        if (m_trend == 1) {
            // A trend ends only when the mean reaches the target itself. With target 10 and dead
            // zone 1, a mean of 9.5 starts no trend, but one already running adds another level.
            if (mean < target && m_current_dec_mode != 0) {
                ++m_simp_level;
                // Mode 1 permits finer steps only until the first coarser one, which prevents
                // swinging between two levels. Other nonzero modes stay in force.
                if (m_current_inc_mode == 1)
                    m_current_inc_mode = 0;
            } else {
                m_trend = 0;
            }
        } else if (m_trend == -1) {
            if (mean > target && m_current_inc_mode != 0)
                --m_simp_level;
            else
                m_trend = 0;
        }
        m_sample_sum = 0.0f;
        m_sample_count = 0;
    }
    // This acts on the single sample without waiting for three. At 3 frames per second in
    // HFrLodClamp (0 to 4), level 1 jumps to 4; another such frame makes it 5, which
    // AdjustListPointers turns into the next type's lowest level.
    if (frame_rate < kEmergencyFrameRate && m_emergency_decrease) {
        if (in_list(m_detail_level, m_list_length) && m_simp_list[m_detail_level] &&
            m_simp_level < m_simp_list[m_detail_level]->GetMaxSimpLevel())
            m_simp_level = m_simp_list[m_detail_level]->GetMaxSimpLevel();
        else
            ++m_simp_level;
        if (m_current_inc_mode == 1)
            m_current_inc_mode = 0;
    }
    // The steps above may leave the level one outside its type, so the position has to be
    // normalised before it is used to draw.
    AdjustListPointers(m_simp_level, m_detail_level);
}

// Moves by at most one type per call and enters the neighbour at its nearest end. In the hardware
// ladder, type 1 at level 5 becomes type 2 at level 0, and type 1 at level -1 becomes type 0 at
// level 1. At the ends of the ladder, or beside a null entry, the level is clamped instead.
void HConstantFrameRate::AdjustListPointers(int &level, int &index)
{
    if (!m_simp_list || m_list_length <= 0)
        return;
    if (index < 0)
        index = 0;
    if (index >= m_list_length)
        index = m_list_length - 1;
    HConstFRSimpType *type = m_simp_list[index];
    if (!type)
        return;
    if (level < type->GetMinSimpLevel()) {
        if (index > 0 && m_simp_list[index - 1]) {
            --index;
            level = m_simp_list[index]->GetMaxSimpLevel();
        } else {
            level = type->GetMinSimpLevel();
        }
    } else if (level > type->GetMaxSimpLevel()) {
        if (index < m_list_length - 1 && m_simp_list[index + 1]) {
            ++index;
            level = m_simp_list[index]->GetMinSimpLevel();
        } else {
            level = type->GetMaxSimpLevel();
        }
    }
}

bool HConstantFrameRate::Tick(float, float, void *controller)
{
    auto *self = static_cast<HConstantFrameRate *>(controller);
    if (!self)
        return true;
    // A timer message that the pump delivers while this controller draws
    // (the core looks at input during an update) must not start a second
    // drawing inside the first.
    if (self->m_drawing || self->m_detail_increase_state)
        return true;
    if (self->m_active && self->m_view && self->m_view->GetIdleTime() > kIdleBeforeRefinement && self->m_no_activity)
        self->IncreaseDetailTemp();
    // Set again on each tick, so that after someone clears the flag to report activity, refinement
    // waits for at least one further tick.
    self->m_no_activity = true;
    return true;
}

void HConstantFrameRate::IncreaseDetailTemp()
{
    // Resets the flag on every way out of the function, including the early returns; if it stayed
    // set, Tick would never refine again.
    struct increase_state {
        bool &flag;
        explicit increase_state(bool &f) : flag(f) { flag = true; }
        ~increase_state() { flag = false; }
    } during(m_detail_increase_state);

    if (m_finest_detail_shown || !m_simp_list || m_list_length <= 0 || !m_view || !m_simp_list[0])
        return;
    // The walk uses local copies, and the stored position changes only for levels that prove fast
    // enough. The first pass redraws the current position; finer ones follow.
    int level = m_simp_level;
    int index = m_detail_level;
    int const finest = m_simp_list[0]->GetMinSimpLevel();
    if (index == 0 && level == finest) {
        m_finest_detail_shown = true;
        UpdateLevel(level, index);
        return;
    }
    TC_Key const view_key = m_view->GetViewKey();
    void (*checker)() = m_view->GetEventCheckerCallback();
    if (checker) {
        // The core takes its event checker by callback name only; each view
        // defines its own checker under a name of its own.
        char name[64];
        std::snprintf(name, sizeof name, "HBaseView_event_checker_%lld", static_cast<long long>(m_view->GetViewId()));
        m_event_checker_name = name;
        TC_Define_Callback_Name(name, checker);
    }
    // Every step moves one level finer, so the walk ends at the finest
    // level after at most this many steps.
    int steps = 1;
    // For the hardware ladder this gives 1 + 2 + 5 + 1 = 9 passes, enough for its eight positions.
    for (int i = 0; i < m_list_length; ++i)
        if (m_simp_list[i])
            steps += m_simp_list[i]->GetMaxSimpLevel() - m_simp_list[i]->GetMinSimpLevel() + 1;
    while (steps-- > 0) {
        if (checker) {
            // Named again on each pass because the checker is switched off after every draw.
            std::string const option = "event checker = " + m_event_checker_name;
            TC_Define_System_Options(option.c_str());
        }
        TC_Control_Update_By_Key(view_key, "redraw everything");
        SetTolvarSimplificationOptions(level, index);
        TC_Control_Update_By_Key(view_key, "redraw everything");
        // Cleared before the draw, so that an interruption seen afterwards belongs to this pass.
        m_view->SetUpdateInterrupted(false);

        float const before = TC_Show_Time();
        UpdateLevel(level, index);
        float const time = TC_Show_Time() - before;
        if (checker)
            TC_Define_System_Options("no event checker");

        if (checker) {
            // An interrupted pass returns before its time is judged, since a partial draw would
            // look too fast. The finest-detail flag stays false, so a later tick can try again.
            checker();
            if (m_view->GetUpdateInterrupted())
                return;
        }
        // A time too short for the clock to show counts as 1 frame per second, which avoids a
        // division by zero.
        float const rate = time > 0.0f ? 1.0f / time : 1.0f;
        // The level is kept for the next interaction if its rate comes within the dead zone of the
        // target: with target 10 and dead zone 1, a rate of 9.5 passes and 8.5 does not.
        if (m_target_frame_rate < m_dead_zone + rate) {
            m_simp_level = level;
            m_detail_level = index;
        }
        TC_Flush_All_Events();
        if (index == 0 && level == finest) {
            m_finest_detail_shown = true;
            return;
        }
        --level;
        AdjustListPointers(level, index);
    }
}

void HConstantFrameRate::AdjustDefaultDetailLevelToModel()
{
    if (!m_view)
        return;
    int triangles = 0;
    // An attached model supplies the count from its own HModelInfo; with only a model key, a
    // temporary one computes it.
    if (HBaseModel *model = m_view->GetModel()) {
        triangles = model->GetHModelInfo()->GetTotalTriangles();
    } else if (m_view->GetModelKey() != -1) {
        HModelInfo info(0);
        info.ComputeModelInfo(m_view->GetModelKey(), 0);
        triangles = info.GetTotalTriangles();
    }
    if (triangles > kLargeModelTriangles) {
        // Deliberately beyond any default ladder, so that AdjustListPointers clamps to the last
        // type and its highest level: type 2, level 0 in the hardware ladder.
        m_simp_level = 1000;
        m_detail_level = 1000;
        AdjustListPointers(m_simp_level, m_detail_level);
        // Keeps idle ticks from refining the large model until Watch has drawn a simplified frame.
        m_finest_detail_shown = true;
    }
}

// Compares target, position, up vector and field exactly, with no tolerance. The stored values
// begin as zeros, so the first nonzero camera counts as a change.
bool HConstantFrameRate::ViewpointHasChanged(bool store)
{
    if (!m_view || m_view->GetSceneKey() == -1)
        return false;
    float camera[11] = {};
    TC_Open_Segment_By_Key(m_view->GetSceneKey());
    TC_Show_Net_Camera_Target(&camera[0], &camera[1], &camera[2]);
    TC_Show_Net_Camera_Position(&camera[3], &camera[4], &camera[5]);
    TC_Show_Net_Camera_Up_Vector(&camera[6], &camera[7], &camera[8]);
    TC_Show_Net_Camera_Field(&camera[9], &camera[10]);
    TC_Close_Segment();
    bool changed = false;
    for (int i = 0; i < 11; ++i)
        if (camera[i] != m_saved_camera[i])
            changed = true;
    if (changed && store)
        for (int i = 0; i < 11; ++i)
            m_saved_camera[i] = camera[i];
    return changed;
}

// Without a ladder the outputs are left untouched. The list handed out still belongs to the
// controller and becomes invalid with the next Init or Shutdown.
bool HConstantFrameRate::GetMode(HConstFRSimpType ***list, float *target, int *length)
{
    if (!m_simp_list)
        return false;
    if (list)
        *list = m_simp_list;
    if (target)
        *target = m_target_frame_rate;
    if (length)
        *length = m_list_length;
    return true;
}

// Sets options on whichever segment is open; HFrWireframe::Set calls it with the overwrite segment
// open. From the wireframe type of the software ladder, the search steps down to HFrLodClamp and
// sets clamp=4, its highest level.
void HConstantFrameRate::AdjustLodOptions()
{
    if (!m_simp_list || m_list_length <= 0)
        return;
    int i = m_detail_level < m_list_length ? m_detail_level : m_list_length - 1;
    for (; i >= 1; --i)
        if (m_simp_list[i] && (m_simp_list[i]->GetType() == ConstFRLodClampType ||
                               m_simp_list[i]->GetType() == ConstFRLodThresholdType))
            break;
    if (i < 0)
        i = 0;
    HConstFRSimpType *type = m_simp_list[i];
    if (!type)
        return;
    char text[128];
    if (type->GetType() == ConstFRLodClampType) {
        std::snprintf(text, sizeof text, "lod, lodo =(clamp=%d, fallback = coarsest)", type->GetMaxSimpLevel());
    } else if (type->GetType() == ConstFRLodThresholdType) {
        // A larger highest level gives a smaller threshold: 4 gives 301 / (5 * 5) = 12.04.
        modelview_text::format_c(text, sizeof text, "lod, lodo = (threshold = %f, no clamp, fallback = coarsest)",
                                 301.0 / ((type->GetMaxSimpLevel() + 1) * 5.0));
    } else {
        return;
    }
    TC_Set_Rendering_Options(text);
    TC_Set_Rendering_Options("tessellation=(cylinder=(24,12,6,4,2))");
}

/* ---- the idle timer ---- */

intptr_t HConstantFrameRate::timer_procedure(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == platform::ui::kMsgTimer) {
        auto it = timer_windows().find(window);
        // A window that StopTimer has already removed from the map is ignored, so a late timer
        // message is harmless.
        if (it != timer_windows().end()) {
            HConstantFrameRate *self = it->second;
            float const now = TC_Show_Time();
            float const actual = now - self->m_timer_started;
            // Stamped before Tick, so the next interval includes the time that this tick spends
            // drawing.
            self->m_timer_started = now;
            Tick(static_cast<float>(TIMER_INTERVAL_MS) / 1000.0f, actual, self);
        }
        return 0;
    }
    return platform::ui::default_window_proc(window, message, wparam, lparam);
}

void HConstantFrameRate::StartTimer()
{
    // A call while the timer runs only restarts the measured interval; the window and timer stay
    // as they are.
    m_timer_started = TC_Show_Time();
    if (m_timer_window != 0)
        return;
    platform::ui::WindowClass cls;
    // The class is registered by the first controller that needs it and found here by later ones.
    if (platform::ui::get_class_info(kTimerClass, cls) != platform::Status::Ok) {
        cls.name = kTimerClass;
        cls.proc = &HConstantFrameRate::timer_procedure;
        platform::ui::register_class(cls);
    }
    platform::ui::CreateParams params;
    params.class_name = kTimerClass;
    params.title = kTimerClass;
    // Without a window layer (no back end chosen) there is no pump to run
    // the timer either, and the controller works without one.
    platform::Handle const window = platform::ui::create_window(params);
    if (window == platform::kNullHandle)
        return;
    uint32_t const id = platform::ui::set_timer(window, 1, TIMER_INTERVAL_MS);
    if (id == 0) {
        // The window is of no use without its timer. Destroying it leaves m_timer_window at 0, so
        // a later Start can try again.
        platform::ui::destroy_window(window);
        return;
    }
    m_timer_window = window;
    m_timer = id;
    timer_windows()[window] = this;
}

void HConstantFrameRate::StopTimer()
{
    if (m_timer_window != 0) {
        // Removed from the map first, so that messages sent while the window is being destroyed
        // find no controller.
        timer_windows().erase(m_timer_window);
        // The window may already be gone, in which case only the records here need clearing.
        if (platform::ui::is_window(m_timer_window)) {
            platform::ui::kill_timer(m_timer_window, m_timer);
            platform::ui::destroy_window(m_timer_window);
        }
    }
    m_timer_window = 0;
    m_timer = 0;
}
