/*
 * measure_tab.h - the measurement panel of the measure tab: the Measure
 * toggle, the list of measured entities, four entity-kind filter buttons,
 * the length and angle unit choosers and the result text.
 *
 * The panel is a passive view of the Measure engine. The engine's
 * operator, when it starts, takes the panel's three views (MeasureListView,
 * MeasureFilterView, MeasureUnitsView) and gives the panel its three
 * listeners; when it ends it clears the listeners (SetListeners with
 * nulls). Without a listener the user's choice of that kind is ignored.
 *
 * Entity kinds, in the order of the filter calls: points, lines, faces,
 * holes, circles. The edges button (1021) stands for lines and circles.
 * Length units by chooser entry: 0 millimetres, 1 centimetres, 2 metres,
 * 3 inches, 4 feet, 5 feet and inches; angle units: 0 degrees, 1 radians.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/handle_table.h"
#include "platform/ui/ui.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/pane_dialog.h"

class RedlineTab;
class TolvarView;

/* ---- what the panel shows for the engine ---- */

class REDLINE_EXPORT MeasureListView {
public:
    virtual ~MeasureListView() = default;
    /* Appends a row; answers its index (-1 when it cannot be added). */
    virtual int AddItem(EString const &text) = 0;
    virtual void DeleteItem(int row) = 0;
    virtual void ClearItems() = 0;
    /* Selects exactly the rows of the ascending list rows. */
    virtual void SetSelection(std::vector<int> const &rows) = 0;
};

class REDLINE_EXPORT MeasureFilterView {
public:
    virtual ~MeasureFilterView() = default;
    /* Shows the kinds the engine picks; all five means no filter (every
     * button up). */
    virtual void SetFilterChecks(bool points, bool lines, bool faces, bool holes, bool circles) = 0;
    /* Enables the buttons of the kinds that can be picked now. */
    virtual void SetFilterEnables(bool points, bool lines, bool faces, bool holes, bool circles) = 0;
};

class REDLINE_EXPORT MeasureUnitsView {
public:
    virtual ~MeasureUnitsView() = default;
    /* Chooses the entries of the two unit choosers. */
    virtual void SetUnits(int length_index, int angle_index) = 0;
    /* Shows text as the result, each "\n" a line break. */
    virtual void SetResultText(EString const &text) = 0;
};

/* ---- what the engine is told of the user's choices ---- */

class REDLINE_EXPORT MeasureListListener {
public:
    virtual ~MeasureListListener() = default;
    virtual void SelectionChanged(std::vector<int> const &rows) = 0;
    /* The rows the user deletes; the panel removes them afterwards. */
    virtual void DeleteItems(std::vector<int> const &rows) = 0;
};

class REDLINE_EXPORT MeasureFilterListener {
public:
    virtual ~MeasureFilterListener() = default;
    virtual void FilterChanged(bool points, bool lines, bool faces, bool holes, bool circles) = 0;
};

class REDLINE_EXPORT MeasureUnitsListener {
public:
    virtual ~MeasureUnitsListener() = default;
    /* The chosen entries (-1 where none is chosen). */
    virtual void UnitsChanged(int length_index, int angle_index) = 0;
};

class REDLINE_EXPORT MeasurePanel : public PaneDialog,
                                    public MeasureListView,
                                    public MeasureFilterView,
                                    public MeasureUnitsView {
public:
    explicit MeasurePanel(RedlineTab *tab);
    /* Releases the toggle's icon and the filter buttons' bitmaps. */
    ~MeasurePanel() override;

    /* ---- MeasureListView ---- */
    int AddItem(EString const &text) override;
    void DeleteItem(int row) override;
    void ClearItems() override;
    void SetSelection(std::vector<int> const &rows) override;
    /* ---- MeasureFilterView ---- */
    void SetFilterChecks(bool points, bool lines, bool faces, bool holes, bool circles) override;
    void SetFilterEnables(bool points, bool lines, bool faces, bool holes, bool circles) override;
    /* ---- MeasureUnitsView ---- */
    void SetUnits(int length_index, int angle_index) override;
    void SetResultText(EString const &text) override;

    /* The engine's listeners (null: none bound). */
    void SetListeners(MeasureListListener *list, MeasureFilterListener *filter, MeasureUnitsListener *units)
    {
        mListListener = list;
        mFilterListener = filter;
        mUnitsListener = units;
    }
    MeasureListListener *ListListener() const { return mListListener; }
    MeasureFilterListener *FilterListener() const { return mFilterListener; }
    MeasureUnitsListener *UnitsListener() const { return mUnitsListener; }

    /* The panel's keys, before the frame dispatches msg: Delete, while the
     * Measure toggle is checked and a list listener is bound, tells the
     * listener the selected rows (DeleteItems), then removes them from
     * the last to the first. Never consumes msg. */
    void HandleKey(platform::ui::Message const &msg);

protected:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) override;

private:
    void Initialise();
    void EraseBackground();
    void FilterButtonChanged();
    std::vector<int> SelectedRows() const;
    TolvarView *View() const;
    platform::Handle Item(uint32_t id) const;

    RedlineTab *mTab;
    platform::Handle mToggle = platform::kNullHandle;
    ColoredStatic mToggleLabel; // 1095
    ColoredPanel mPickFrame;    // 1028
    platform::Handle mFilterButtons[4] = {};
    platform::Handle mFilterBitmaps[4] = {};
    ColoredPanel mListFrame;    // 1029
    platform::Handle mList = platform::kNullHandle;
    ColoredPanel mUnitsFrame;   // 1030
    ColoredStatic mLengthLabel; // 1031
    ColoredStatic mAngleLabel;  // 1033
    platform::Handle mLengthUnits = platform::kNullHandle;
    platform::Handle mAngleUnits = platform::kNullHandle;
    ColoredPanel mResultFrame;  // 1048
    platform::Handle mResult = platform::kNullHandle;
    /* The enables the engine last gave: faces, points, edges, holes. */
    bool mStoredEnables[4] = {false, false, false, false};
    platform::Handle mTooltip = platform::kNullHandle;
    platform::Handle mIcon = platform::kNullHandle;
    MeasureListListener *mListListener = nullptr;
    MeasureFilterListener *mFilterListener = nullptr;
    MeasureUnitsListener *mUnitsListener = nullptr;
};
