/*
 * HConstantFrameRate.h - keeps a view's redraw rate near a target while the
 * user moves the camera.
 *
 * The controller owns a ladder of simplification types (HConstFRSimpType);
 * a position on it is a type index and a level within that type. A redraw
 * that takes too long moves up the ladder (coarser drawing), time to spare
 * moves down when the mode allows it, and once the user stops, a timer
 * (platform/ui, started by Start and stopped by Stop) lets Tick redraw at
 * finer levels one after the other until input arrives or full detail is
 * reached. Simplifications are attributes of the view's "overwrite"
 * segment, through which the model is included.
 *
 * Everything runs on the GUI thread. Each controller keeps its own trend,
 * so two views never steer each other.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/export.h"

class HBaseView;
class HConstFRSimpType;

/* 0: the change is not allowed; any other value allows it. An increase
 * mode of 1 allows finer steps only until the level first has to go up. */
typedef int DetailChangeMode;

class TOLVAR_EXPORT HConstantFrameRate {
public:
    /* A control for `view` (which it does not own): inactive, no ladder,
     * target 10 frames per second. */
    explicit HConstantFrameRate(HBaseView *view);
    /* Stops the timer and deletes the ladder with its types. */
    virtual ~HConstantFrameRate();
    HConstantFrameRate(HConstantFrameRate const &) = delete;
    HConstantFrameRate &operator=(HConstantFrameRate const &) = delete;

    /* Installs `list` of `length` types (owned from now on; the previous
     * ladder is deleted), or without a list the default ladder of the
     * view's driver type; stores the target and the dead zone and turns the
     * emergency decrease on. */
    void Init(float target = 10.0f, HConstFRSimpType **list = nullptr, int length = 0, float dead_zone = 1.0f);
    /* Deletes the ladder; length 0. */
    void Shutdown();
    /* Begins an interaction: nothing without a ladder, while active, in
     * hidden-line render mode or with a stencil probe. */
    void Start();
    /* Ends the interaction: removes the simplifications and redraws. */
    void Stop();
    /* Draws one frame while active, adjusting the level by its time. */
    void Watch();
    /* The timer callback (`controller` is the controller): refines the
     * picture after 0.3 s of idleness; true keeps the timer. */
    static bool Tick(float request_time, float actual_time, void *controller);
    /* Redraws at finer levels until input arrives or full detail. */
    void IncreaseDetailTemp();
    /* Moves to the coarsest type for models above 100000 triangles. */
    void AdjustDefaultDetailLevelToModel();
    /* True when the scene camera differs from the one last stored (stored
     * now when `store`). */
    bool ViewpointHasChanged(bool store);
    /* The ladder, target and length (each pointer may be null); true when
     * a ladder is installed. */
    bool GetMode(HConstFRSimpType ***list, float *target, int *length);
    /* The type at `index` draws the view at `level`. */
    void UpdateLevel(int level, int index);
    /* The LOD options of the nearest LOD type at or below the current
     * index (used by the wireframe type). */
    void AdjustLodOptions();

    HBaseView *GetView() const { return m_view; }
    bool GetActive() const { return m_active; }
    float GetTargetFrameRate() const { return m_target_frame_rate; }
    void SetTargetFrameRate(float target) { m_target_frame_rate = target; }
    int GetSimpLevel() const { return m_simp_level; }
    void SetSimpLevel(int level) { m_simp_level = level; }
    /* The current type index (with GetSimpLevel, the position). */
    int GetDetailLevel() const { return m_detail_level; }
    void SetDetailLevel(int index, int level)
    {
        m_detail_level = index;
        m_simp_level = level;
    }
    void ResetListPointers() { m_simp_level = m_detail_level = 0; }
    DetailChangeMode GetDetailIncMode() const { return m_detail_inc_mode; }
    void SetDetailIncMode(DetailChangeMode mode) { m_detail_inc_mode = m_current_inc_mode = mode; }
    DetailChangeMode GetDetailDecMode() const { return m_detail_dec_mode; }
    void SetDetailDecMode(DetailChangeMode mode) { m_detail_dec_mode = m_current_dec_mode = mode; }
    void SetDeadZone(float dead_zone) { m_dead_zone = dead_zone; }
    void SetEmergencyDetailDecrease(bool on) { m_emergency_decrease = on; }
    /* True while nothing has moved since the control last looked. */
    bool GetNoActivity() const { return m_no_activity; }
    void SetNoActivity(bool no_activity) { m_no_activity = no_activity; }
    bool GetDetailIncreaseState() const { return m_detail_increase_state; }
    /* This controller's trend of AdjustDetail: -1, 0 or 1. */
    int GetTrend() const { return m_trend; }
    /* The callback name under which the view's event checker is defined
     * while IncreaseDetailTemp draws ("" before the first use). */
    char const *GetEventCheckerName() const { return m_event_checker_name.c_str(); }
    /* The platform timer that drives Tick (0 when none runs). */
    uint32_t GetTimer() const { return m_timer; }
    /* Idle-timer period in milliseconds. */
    static constexpr uint32_t TIMER_INTERVAL_MS = 100;

protected:
    /* Sets the ladder's simplifications up to (index, level) on the view's
     * overwrite segment. */
    void SetTolvarSimplificationOptions(int level, int index);
    /* Adds a frame-rate sample and moves the level by the trend. */
    void AdjustDetail(float frame_rate);
    /* Keeps level and index inside the ladder, moving between types. */
    void AdjustListPointers(int &level, int &index);
    /* Starts the idle timer that calls Tick. */
    void StartTimer();
    /* Stops it. */
    void StopTimer();

private:
    HBaseView *m_view;
    bool m_active = false;
    float m_target_frame_rate = 10.0f;
    HConstFRSimpType **m_simp_list = nullptr;
    int m_simp_level = 0;
    int m_detail_level = 0;
    int m_list_length = 0;
    DetailChangeMode m_current_dec_mode = 2;
    DetailChangeMode m_current_inc_mode = 0;
    int m_sample_count = 0;
    float m_sample_sum = 0.0f;
    DetailChangeMode m_detail_inc_mode = 0;
    DetailChangeMode m_detail_dec_mode = 2;
    float m_dead_zone = 1.0f;
    bool m_emergency_decrease = true;
    bool m_no_activity = true;
    bool m_finest_detail_shown = true;
    bool m_detail_increase_state = false;
    bool m_drawing = false;  // Watch is drawing a frame
    float m_saved_camera[11] = {};
    uint32_t m_timer = 0;
    uint32_t m_timer_window = 0;  // platform window that receives the timer
    float m_timer_started = 0.0f;
    int m_trend = 0;  // the direction of AdjustDetail, kept per controller
    std::string m_event_checker_name;

    void delete_list();
    static intptr_t timer_procedure(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};
