// The frame window's layout on the headless desktop: the toolbar band (the
// viewer's and the add-ins' groups, then the toolbars add-ins make), the
// side panel with its tab strip and the current tab's pane, the view's
// area, and what a click, a rest of the pointer, an idle pass and a resize
// do to them. An add-in of the test's own registers with the frame the way
// the markup add-in does: groups, tabs, and its toolbars when the frame
// tells it that it is ready (event 127), with its states in a table of the
// viewer's update-UI form.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/nevraview/addin.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame_window.h"
#include "platform/nevraview/thread_context.h"
#include "platform/resource/resource_tables.h"
#include "platform/resource/string_table.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/platform/ui/controls/window_picture.h"

namespace {

using namespace platform;
namespace ui = platform::ui;

constexpr ColorRef kMask = 0xC0C0C0;

/* An add-in's command states in the viewer's update-UI form; Push sends a
 * command's states to the registered toolbars as the add-in's table does. */
struct TestTable : ViewerUpdateUI {
    std::map<int32_t, bool> enabled, checked;
    std::vector<Handle> toolbars;
    bool IsEnabled(int32_t id) const override
    {
        auto it = enabled.find(id);
        return it == enabled.end() || it->second;
    }
    bool IsChecked(int32_t id) const override
    {
        auto it = checked.find(id);
        return it != checked.end() && it->second;
    }
    void RegisterToolbar(Handle t) override { toolbars.push_back(t); }
    void UnregisterToolbar(Handle t) override { toolbars.erase(std::remove(toolbars.begin(), toolbars.end(), t), toolbars.end()); }
    void Push(int32_t id)
    {
        for (Handle t : toolbars) {
            ui::send_message(t, ui::kToolbarEnableButton, uintptr_t(id), IsEnabled(id) ? 1 : 0);
            ui::send_message(t, ui::kToolbarCheckButton, uintptr_t(id), IsChecked(id) ? 1 : 0);
        }
    }
};

/* A tab whose pane is one colour. */
intptr_t pane_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == ui::kMsgPaint) {
        ui::PaintInfo info;
        ui::begin_paint(w, info);
        Handle dc = gdi::get_dc(w);
        Handle brush = gdi::create_solid_brush(ColorRef(ui::get_window_user_data(w)));
        Rect c;
        ui::get_client_rect(w, c);
        gdi::fill_rect(dc, c, brush);
        gdi::delete_object(brush);
        gdi::release_dc(w, dc);
        ui::end_paint(w, info);
        return 0;
    }
    return ui::default_window_proc(w, m, wp, lp);
}

struct ColourTab : SidePanelTab {
    ColourTab(int32_t type, const char *title, ColorRef colour) : SidePanelTab(type), title(title), colour(colour) {}
    EString GetTitle() override { return EString(title); }
    Handle GetBitmapA() override { return kNullHandle; }
    Handle GetBitmapB() override { return kNullHandle; }
    Handle CreateTabWindow(Handle parent, Rect rect, EString const &name, uint32_t style) override
    {
        ui::WindowClass cls;
        cls.name = "FrameWindowTestPane";
        cls.proc = pane_proc;
        ui::register_class(cls);
        ui::CreateParams p = nevraview::tab_container_params("FrameWindowTestPane", parent, rect, name, style);
        window = ui::create_window(p);
        ui::set_window_user_data(window, intptr_t(colour));
        ++made;
        return window;
    }
    Handle GetWindow() override { return window; }
    bool IsAvailable() override { return available; }
    char const *title;
    ColorRef colour;
    Handle window = kNullHandle;
    bool available = true;
    int made = 0;
};

/* What the frame window's procedure heard of commands. */
std::vector<uint32_t> g_commands;
nevraview::FrameWindow *g_layout = nullptr;

intptr_t frame_proc(Handle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    intptr_t answer = 0;
    if (m == ui::kMsgSize && g_layout) {
        g_layout->Layout();
        return 0;
    }
    if (m == ui::kMsgNotify && g_layout && g_layout->OnNotify(lp, &answer))
        return answer;
    if (m == ui::kMsgCommand) {
        g_commands.push_back(ui::command_id(wp));
        return 0;
    }
    return ui::default_window_proc(w, m, wp, lp);
}

/* An encoded PNG strip of 24 x 24 pictures: a square of each colour on the
 * mask colour. */
std::vector<uint8_t> strip(std::vector<ColorRef> const &colours)
{
    return ctltest::encoded_png(int(24 * colours.size()), 24, [&](int x, int y) {
        int const lx = x % 24;
        return (lx >= 4 && lx < 20 && y >= 4 && y < 20) ? colours[size_t(x / 24)] : kMask;
    });
}

/* The test's add-in: makes its toolbars when the frame is ready. */
class ToolbarMaker : public ViewerListener {
public:
    ToolbarMaker(ViewerFrame *frame, ViewerAddIn *addin, ModuleHandle module, TestTable *table)
        : addin_(addin), frame_(frame), module_(module), table_(table)
    {
    }
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *) override
    {
        band = frame_->CreateToolbar(addin_, 300, module_, nullptr, 0, 0, 0, EString(), EString(), table_,
                                     kNullHandle);
        give_pictures(band);
        Handle tab = frame_->GetTabHost()->GetTabWindow(ViewerOwnTab::kSecondViewerTab);
        std::string texts("New\0Line\0", 9);
        in_tab = frame_->CreateToolbar(addin_, 427, module_, nullptr, 0, 0, 0, EString(), EString(texts.c_str(), 9),
                                       table_, tab);
        give_pictures(in_tab);
        frame_->GetTabHost()->AttachToolbar(ViewerOwnTab::kSecondViewerTab, in_tab);
    }
    void give_pictures(Handle toolbar)
    {
        Handle list = ui::image_list_load_bitmap(module_, 442, 24, 0, kMask);
        lists.push_back(list);
        ui::send_message(toolbar, ui::kToolbarSetImageList, 0, intptr_t(list));
    }
    ~ToolbarMaker()
    {
        for (Handle l : lists)
            ui::image_list_destroy(l);
    }
    Handle band = kNullHandle, in_tab = kNullHandle;
    std::vector<Handle> lists;

private:
    ViewerAddIn *addin_;
    ViewerFrame *frame_;
    ModuleHandle module_;
    TestTable *table_;
};

class FrameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ui::select_backend(ui::Backend::Headless), Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        ui::init_controls();
        g_commands.clear();
        module_name_ = std::string("frame-window-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(resource_register_module(module_name_, &module_), Status::Ok);
        resource_add_string(module_, 33005, "Start a new comment\nNew Comment");
        resource_add_string(module_, 33006, "Draw a line\nLine");
        resource_add_string(module_, 33037, "Measure the model\nMeasure");
        ASSERT_EQ(resource_add_toolbar(module_, 300, platform::ToolbarTemplate{24, 24, {33005, 0, 33006, 33037}}), Status::Ok);
        ASSERT_EQ(resource_add_toolbar(module_, 427, platform::ToolbarTemplate{24, 24, {33005, 33006}}), Status::Ok);
        std::vector<uint8_t> pictures = strip({0x0000FF, 0x00FF00, 0xFF0000});
        ASSERT_EQ(resource_add_bitmap(module_, 442, pictures.data(), pictures.size()), Status::Ok);
        std::vector<uint8_t> emblem = strip({0x00FFFF});
        ASSERT_EQ(resource_add_bitmap(module_, 301, emblem.data(), emblem.size()), Status::Ok);

        ui::WindowClass cls;
        cls.name = "FrameWindowTestFrame";
        cls.proc = frame_proc;
        ui::register_class(cls);
        ui::CreateParams p;
        p.class_name = "FrameWindowTestFrame";
        p.style = ui::kStylePopup | ui::kStyleVisible;
        p.width = 1000;
        p.height = 700;
        window_ = ui::create_window(p);
        ASSERT_NE(window_, kNullHandle);
        context_ = std::make_unique<ViewerThreadContext>(nullptr, current_thread_id());
        frame_ = context_->GetFrame();
        frame_->SetWindow(window_);
        layout_ = std::make_unique<nevraview::FrameWindow>(context_.get(), window_);
        g_layout = layout_.get();

        // What the add-in registers at its start.
        frame_->AddCommand(&addin_, module_, EString("Measure"), 33037, EString("Markup Tools"), 1, 1, &table_);
        frame_->AddCommand(&addin_, module_, EString("Move Component"), 33199, EString("Markup Tools"), 0, 1, &table_);
        frame_->AddSeparator(&addin_, module_, EString("Markup Tools"), 5, 1, &table_);
        frame_->AddBitmapButton(&addin_, 301, module_, EString("Markup Tools"), 9, 1, &table_);
        frame_->GetTabHost()->AddTab(&reviews_, 0);
        frame_->GetTabHost()->AddTab(&measure_, 0);
        maker_ = std::make_unique<ToolbarMaker>(frame_, &addin_, module_, &table_);
        context_->GetEventSource()->Subscribe(&nevraview::kEventCreateToolbars, maker_.get());
        layout_->SetViewAreaHandler([this](Rect const &area) { areas_.push_back(area); });
        layout_->Start();
        drain();
    }

    void TearDown() override
    {
        context_->GetEventSource()->Unsubscribe(&nevraview::kEventCreateToolbars, maker_.get());
        frame_->GetTabHost()->RemoveTab(&reviews_);
        frame_->GetTabHost()->RemoveTab(&measure_);
        if (ui::is_window(window_))
            ui::destroy_window(window_);
        g_layout = nullptr;
        layout_.reset();
        context_.reset();
        maker_.reset();
        resource_unregister_module(module_);
        ui::set_focus(kNullHandle);
    }

    static void drain()
    {
        ui::Message m;
        for (int n = 0; ui::peek_message(m) && n < 5000; ++n) {
            ui::translate_message(m);
            ui::dispatch_message(m);
        }
    }

    /* A window's rectangle in the frame's client coordinates. */
    Rect in_frame(Handle w) const
    {
        Rect r;
        ui::get_window_rect(w, r);
        Point o{0, 0};
        ui::client_to_screen(window_, o);
        return Rect{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
    }

    static Rect button_rect(Handle toolbar, uint32_t command)
    {
        intptr_t index = ui::send_message(toolbar, ui::kToolbarCommandToIndex, command, 0);
        Rect r{};
        ui::send_message(toolbar, ui::kToolbarGetItemRect, uintptr_t(index), reinterpret_cast<intptr_t>(&r));
        return r;
    }

    static void click(Handle w, Point at)
    {
        ui::inject_mouse_button(w, ui::MouseButton::Left, true, at);
        ui::inject_mouse_button(w, ui::MouseButton::Left, false, at);
        drain();
    }

    /* The frame's picture with every shown window in it, written beside the
     * test program. */
    image::Image picture(std::string const &name)
    {
        drain();
        image::Image img = ctltest::window_picture(window_);
        image::save_file(img, image::Format::Png, name + ".png");
        return img;
    }
    static ColorRef at(image::Image const &img, int32_t x, int32_t y)
    {
        uint8_t const *p = &img.rgba[(size_t(y) * img.width + size_t(x)) * 4];
        return make_colorref(p[0], p[1], p[2]);
    }

    std::string module_name_;
    ModuleHandle module_ = kNullModule;
    Handle window_ = kNullHandle;
    std::unique_ptr<ViewerThreadContext> context_;
    ViewerFrame *frame_ = nullptr;
    std::unique_ptr<nevraview::FrameWindow> layout_;
    TestTable table_;
    ViewerAddIn addin_;
    ColourTab reviews_{12, "Reviews", 0x0000FF}, measure_{11, "Measure", 0xFF0000};
    std::unique_ptr<ToolbarMaker> maker_;
    std::vector<Rect> areas_;
};

TEST_F(FrameWindowTest, TheBandTheSidePanelAndTheViewAreLaidOutAndLaidOutAgainOnAResize)
{
    std::vector<Handle> groups = layout_->GroupToolbars();
    ASSERT_EQ(groups.size(), 2u) << "the viewer's own group, then the add-in's";
    ASSERT_NE(maker_->band, kNullHandle);
    EXPECT_TRUE(ui::is_window(maker_->band)) << "the frame made a real toolbar for the add-in";
    EXPECT_EQ(layout_->AddInToolbars(), (std::vector<Handle>{maker_->band, maker_->in_tab}));
    EXPECT_EQ(table_.toolbars, (std::vector<Handle>{maker_->band, maker_->in_tab})) << "both shown with its states";

    // One row: the groups, then the add-in's toolbar, 4 pixels apart.
    Rect file = in_frame(groups[0]), tools = in_frame(groups[1]), band = in_frame(maker_->band);
    EXPECT_EQ(file.left, 0);
    EXPECT_EQ(file.top, 0);
    EXPECT_EQ(tools.left, file.right + 4);
    EXPECT_EQ(band.left, tools.right + 4);
    EXPECT_EQ(band.top, 0);
    EXPECT_EQ(band.width(), 31 * 3 + 8) << "three buttons and a separator, pictures only";
    // The group's items in the order of their positions: Move Component (0),
    // Measure (1), the separator (5), the picture (9).
    ui::ToolbarButton b;
    ui::send_message(groups[1], ui::kToolbarGetButton, 0, reinterpret_cast<intptr_t>(&b));
    EXPECT_EQ(b.command, 33199u);
    ui::send_message(groups[1], ui::kToolbarGetButton, 2, reinterpret_cast<intptr_t>(&b));
    EXPECT_TRUE(b.style & ui::kToolSeparator);
    ui::send_message(groups[1], ui::kToolbarGetButton, 3, reinterpret_cast<intptr_t>(&b));
    EXPECT_EQ(b.image, 0) << "the add-in's picture at its place";

    const int32_t band_bottom = std::max({file.bottom, tools.bottom, band.bottom});
    EXPECT_EQ(in_frame(layout_->SidePanel()), (Rect{0, band_bottom, 270, 700}));
    EXPECT_EQ(layout_->ViewArea(), (Rect{273, band_bottom, 1000, 700}));
    ASSERT_FALSE(areas_.empty());
    EXPECT_EQ(areas_.back(), layout_->ViewArea()) << "the view was told where it goes";

    image::Image img = picture("frame_window_layout");
    // The add-in's pictures where its toolbar's buttons lie.
    Rect line = button_rect(maker_->band, 33006);
    EXPECT_EQ(at(img, band.left + line.left + 3 + 10, band.top + line.top + 3 + 10), 0x00FF00u) << "Line's picture";
    Rect emblem{};
    ui::send_message(groups[1], ui::kToolbarGetItemRect, 3, reinterpret_cast<intptr_t>(&emblem));
    EXPECT_EQ(at(img, tools.left + emblem.left + 3 + 10, tools.top + emblem.top + 3 + 10), 0x00FFFFu)
        << "the group's picture";

    // Narrower: the add-in's toolbar goes to a second row, the side panel
    // takes half the width and the view the rest. (Sized by the program: a
    // person's resize stops at the frame's smallest size, which keeps the
    // side panel at its full width.)
    areas_.clear();
    Rect const margins = ui::window_rect_for_client(Rect{0, 0, 0, 0}, ui::get_window_style(window_));
    ui::set_window_pos(window_, 0, 0, 2 * file.width() + 120 + margins.width(), 500 + margins.height(),
                       ui::kPosNoMove | ui::kPosNoZOrder);
    drain();
    Rect c;
    ui::get_client_rect(window_, c);
    band = in_frame(maker_->band);
    tools = in_frame(groups[1]);
    EXPECT_GT(band.top, 0) << "a new row";
    EXPECT_EQ(band.left, 0);
    const int32_t new_bottom = band.bottom;
    EXPECT_EQ(in_frame(layout_->SidePanel()), (Rect{0, new_bottom, c.width() / 2, 500}));
    EXPECT_EQ(layout_->ViewArea(), (Rect{c.width() / 2 + 3, new_bottom, c.width(), 500}));
    ASSERT_EQ(areas_.size(), 1u);
    EXPECT_EQ(areas_[0], layout_->ViewArea());
    picture("frame_window_narrow");
}

TEST_F(FrameWindowTest, EveryTabGetsItsPaneAndAClickOnItsTabShowsIt)
{
    TabHost *host = frame_->GetTabHost();
    EXPECT_EQ(reviews_.made, 1);
    EXPECT_EQ(ui::get_parent(reviews_.window), layout_->SidePanel());
    ASSERT_NE(host->GetCurrentTab(), nullptr);
    EXPECT_EQ(host->GetCurrentTab()->GetTabType(), ViewerOwnTab::kFirstViewerTab) << "the first shown tab";
    EXPECT_FALSE(ui::is_window_visible(reviews_.window)) << "hidden until it is current";
    EXPECT_EQ(ui::send_message(layout_->TabStrip(), ui::kTabGetItemCount, 0, 0), 4);
    ui::TabItem item;
    ui::send_message(layout_->TabStrip(), ui::kTabGetItem, 2, reinterpret_cast<intptr_t>(&item));
    EXPECT_EQ(item.text, "Reviews");

    Rect tab{};
    ui::send_message(layout_->TabStrip(), ui::kTabGetItemRect, 2, reinterpret_cast<intptr_t>(&tab));
    click(layout_->TabStrip(), Point{tab.left + 5, tab.top + 5});
    EXPECT_EQ(host->GetCurrentTab(), &reviews_);
    EXPECT_TRUE(ui::is_window_visible(reviews_.window));
    Rect panel = in_frame(layout_->SidePanel()), pane = in_frame(reviews_.window);
    const int32_t strip_height = in_frame(layout_->TabStrip()).height();
    EXPECT_EQ(pane, (Rect{0, panel.top + strip_height, panel.width(), panel.bottom}));
    image::Image img = picture("frame_window_reviews");
    EXPECT_EQ(at(img, pane.left + 20, pane.top + 20), 0x0000FFu) << "the review pane shows";

    ui::send_message(layout_->TabStrip(), ui::kTabGetItemRect, 3, reinterpret_cast<intptr_t>(&tab));
    click(layout_->TabStrip(), Point{tab.left + 5, tab.top + 5});
    EXPECT_EQ(host->GetCurrentTab(), &measure_);
    EXPECT_FALSE(ui::is_window_visible(reviews_.window));
    img = picture("frame_window_measure");
    EXPECT_EQ(at(img, pane.left + 20, pane.top + 20), 0xFF0000u) << "now the measure pane";

    // A tab that is no longer available leaves the strip at the next idle
    // pass, and the first shown tab becomes current in its place.
    measure_.available = false;
    layout_->OnIdle();
    drain();
    EXPECT_EQ(ui::send_message(layout_->TabStrip(), ui::kTabGetItemCount, 0, 0), 3);
    EXPECT_EQ(host->GetCurrentTab()->GetTabType(), ViewerOwnTab::kFirstViewerTab);
    EXPECT_EQ(reviews_.made, 1) << "a pane is made once";
    // The viewer's tab 4 carries the add-in's toolbar across its top.
    Handle views = host->GetTabWindow(ViewerOwnTab::kSecondViewerTab);
    EXPECT_EQ(ui::get_parent(maker_->in_tab), views);
}

TEST_F(FrameWindowTest, ButtonsRunCommandsAndTakeStatesAndTipsFromTheAddIn)
{
    Rect band = in_frame(maker_->band);
    Rect line = button_rect(maker_->band, 33006);
    click(maker_->band, Point{line.left + 5, line.top + 5});
    EXPECT_EQ(g_commands, std::vector<uint32_t>{33006});

    // The add-in's table disables it: the picture greys and a click does nothing.
    table_.enabled[33006] = false;
    table_.Push(33006);
    image::Image img = picture("frame_window_greyed");
    ColorRef c = at(img, band.left + line.left + 3 + 10, band.top + line.top + 3 + 10);
    EXPECT_TRUE(colorref_red(c) == colorref_green(c) && colorref_green(c) == colorref_blue(c)) << std::hex << c;
    g_commands.clear();
    click(maker_->band, Point{line.left + 5, line.top + 5});
    EXPECT_TRUE(g_commands.empty());

    // The group's labelled commands read their states at the idle pass.
    Handle tools = layout_->GroupToolbars()[1];
    EXPECT_EQ(ui::send_message(tools, ui::kToolbarIsButtonEnabled, 33037, 0), 1);
    table_.enabled[33037] = false;
    table_.checked[33199] = true;
    layout_->OnIdle();
    EXPECT_EQ(ui::send_message(tools, ui::kToolbarIsButtonEnabled, 33037, 0), 0);
    EXPECT_EQ(ui::send_message(tools, ui::kToolbarIsButtonChecked, 33199, 0), 1);
    Rect move = button_rect(tools, 33199);
    click(tools, Point{move.left + 5, move.top + 5});
    EXPECT_EQ(g_commands, std::vector<uint32_t>{33199});
    // Without a document the viewer's Open Markup waits.
    Handle file = layout_->GroupToolbars()[0];
    EXPECT_EQ(ui::send_message(file, ui::kToolbarIsButtonEnabled, nevraview::FrameWindow::kCommandOpenMarkup, 0), 0);

    // Resting on a button shows the short text of its command's string; on a
    // labelled one, the text before the line feed.
    Handle tip = Handle(ui::send_message(maker_->band, ui::kToolbarGetTooltips, 0, 0));
    Rect measure = button_rect(maker_->band, 33037);
    ui::inject_mouse_move(maker_->band, Point{measure.left + 5, measure.top + 5});
    drain();
    std::string shown;
    ui::send_message(tip, ui::kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown));
    EXPECT_EQ(shown, "Measure");
    Handle group_tip = Handle(ui::send_message(tools, ui::kToolbarGetTooltips, 0, 0));
    Rect labelled = button_rect(tools, 33037);
    ui::inject_mouse_move(tools, Point{labelled.left + 5, labelled.top + 5});
    drain();
    ui::send_message(group_tip, ui::kTooltipGetShownText, 0, reinterpret_cast<intptr_t>(&shown));
    EXPECT_EQ(shown, "Measure the model");

    // A button of the toolbar in a tab's window reaches the frame too.
    g_commands.clear();
    frame_->GetTabHost()->SelectTab(ViewerOwnTab::kSecondViewerTab, 0);
    drain();
    Rect fresh = button_rect(maker_->in_tab, 33005);
    click(maker_->in_tab, Point{fresh.left + 5, fresh.top + 5});
    EXPECT_EQ(g_commands, std::vector<uint32_t>{33005});
    picture("frame_window_views_tab");
}

} // namespace
