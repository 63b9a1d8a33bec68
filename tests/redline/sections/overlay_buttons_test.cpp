// The overlay buttons the add-in gives each document: their pictures from
// the viewer's folder, their states, and clicks injected through the
// document's overlay command manager: the section button runs "Cross
// Section On"; the explode button builds the explode once (scripted on the
// generated plates, bolt and rod), then asks the frame for the viewer's own
// explode, and plays the explode animation while the model shows exploded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "mdreader/EBitmap.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/LocalUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/overlay_buttons.h"
#include "tests/redline/addin/addin_fixture.h"
#include "tests/redline/sections/explode_assembly.h"

namespace {

namespace ui = platform::ui;

intptr_t quiet_proc(platform::Handle, uint32_t, uintptr_t, intptr_t) { return 0; }

class OverlayButtonTest : public addin_test::AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        RedlineHooks &h = Hooks();
        h.runExplode = nullptr;
        h.readSectionPlane = nullptr;
        h.setCrossSection = nullptr;
        h.removeCrossSection = nullptr;
        h.makeSectionHandleHolder = nullptr;
        InstallHooks();
        StartGraphics();
        manager = TolvarUtils::Manager();
    }

    void OpenFile(char const *file)
    {
        document = documents->OpenDocument(file, "null", 0);
        ASSERT_NE(document, nullptr);
        view = document->GetView();
        frame->SetCurrentView(view);
    }

    template <class Button> Button *Get(int32_t id)
    {
        return dynamic_cast<Button *>(document->UI()->CmdMgr()->GetCommand(id));
    }

    /* The translation of the component's own modelling matrix. */
    std::vector<float> Offset(char const *path)
    {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        manager->TC_Open_Segment_By_Key(view->GetCurrentConfigKey(0));
        manager->TC_Open_Segment("sheet");
        manager->TC_Open_Segment(path);
        if (manager->TC_Show_Existence("modelling matrix") > 0)
            manager->TC_Show_Modelling_Matrix(m);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return {m[12], m[13], m[14]};
    }

    /* Whether the view's cutting-planes segment holds a cutting plane. */
    bool PlaneExists()
    {
        manager->TC_Open_Segment_By_Key(view->GetCuttingPlanesKey());
        bool const exists = TolvarUtils::SegmentExists("cutting plane");
        manager->TC_Close_Segment();
        return exists;
    }

    ITolvarManager *manager = nullptr;
    EDocument *document = nullptr;
    TolvarView *view = nullptr;
};

TEST_F(OverlayButtonTest, ButtonsShowTheirPicturesFromTheViewersFolder)
{
    OpenFile("addin_sample.tsf");
    struct Case {
        int32_t id;
        char const *picture;
        char const *name;
    };
    for (Case const &c : {Case{1003, "images/context/cross_section.png", ",name=button_xsection_base"},
                          Case{1004, "images/context/explode.png", ",name=button_explode_base"}}) {
        auto *button = Get<EOverlayPictureButton>(c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->GetId(), c.id);
        EXPECT_EQ(button->GetDocument(), document);
        EXPECT_EQ(button->GetParent(), nullptr);
        EXPECT_EQ(button->GetMenuId(), -1);
        EDbImage const *image = &button->GetImage();
        EXPECT_EQ(button->GetBaseImage(), image);
        EXPECT_EQ(button->GetDisabledImage(), image);
        EXPECT_EQ(button->GetHoverImage(), image);
        EXPECT_EQ(button->GetSelectedImage(), image);
        std::string const format = image->GetFormat().GetAsUTF8() ? image->GetFormat().GetAsUTF8() : "";
        ASSERT_GE(format.size(), std::string(c.name).size());
        EXPECT_EQ(format.substr(format.size() - std::string(c.name).size()), c.name);
        // The picture installed beside the program, pixel for pixel.
        std::string const path = std::string(LocalUtils::GetViewerDir().GetAsUTF8()) + c.picture;
        EBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromFile(EString(path.c_str()))) << path;
        EXPECT_EQ(image->GetWidth(), 32);
        EXPECT_EQ(image->GetHeight(), 32);
        ASSERT_NE(image->GetData(), nullptr);
        // A corner is transparent, the centre drawn.
        EXPECT_EQ(image->GetData()[3], 0);
        EXPECT_EQ(image->GetData()[4 * (16 * 32 + 16) + 3], 255);
    }
}

TEST_F(OverlayButtonTest, TheSectionButtonRunsCrossSectionOn)
{
    ASSERT_TRUE(sample_document::write_part("section_button_part.tsf"));
    OpenFile("section_button_part.tsf");
    auto *button = Get<ECrossSectionButton>(1003);
    ASSERT_NE(button, nullptr);
    // The part's component has a body.
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_FALSE(button->IsSelected());
    ASSERT_TRUE(document->UI()->CmdMgr()->ClickCommand(1003));
    EXPECT_TRUE(PlaneExists());
    EXPECT_TRUE(button->IsSelected());
    bool said = false;
    for (auto const &m : Messages())
        said = said || m.text == "Cross Section On";
    EXPECT_TRUE(said);
    // The command turns the section off again.
    ASSERT_TRUE(document->UI()->CmdMgr()->ClickCommand(1003));
    EXPECT_FALSE(PlaneExists());
    EXPECT_FALSE(button->IsSelected());
}

TEST_F(OverlayButtonTest, TheSectionButtonIsDisabledWithoutBodies)
{
    // A component whose shell lies in its own segment, in no body.
    TC_Open_Segment("/sample document");
    TC_Open_Segment("configuration");
    TC_Set_User_Options("nevra type = assembly");
    TC_Open_Segment("sheet");
    TC_Open_Segment("assem1");
    float const p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    int32_t const face[] = {3, 0, 1, 2};
    TC_Insert_Shell(3, &p[0][0], 4, face);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    TK_Status const status = HTK_Write_Stream_File("no_bodies.tsf", sample_document::kExactPoints);
    TC_Close_Segment();
    TC_Delete_Segment("/sample document");
    ASSERT_TRUE(status == TK_Complete || status == TK_Normal);
    OpenFile("no_bodies.tsf");
    auto *button = Get<ECrossSectionButton>(1003);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_EQ(button->GetShownImage(false), button->GetDisabledImage());
    EXPECT_FALSE(document->UI()->CmdMgr()->ClickCommand(1003));
    EXPECT_FALSE(PlaneExists());
}

TEST_F(OverlayButtonTest, TheExplodeButtonBuildsOnceThenAsksTheFrameThenPlays)
{
    ASSERT_TRUE(explode_assembly::write("explode_assembly.tsf"));
    OpenFile("explode_assembly.tsf");
    auto *button = Get<EExplodeButton>(1004);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_FALSE(button->IsSelected());
    EXPECT_FALSE(document->GetModel()->GetExplodeBuilt());

    // A frame window to receive the viewer's explode command.
    ui::WindowClass cls;
    cls.name = "ExplodeButtonFrame";
    cls.proc = &quiet_proc;
    ui::register_class(cls);
    ui::CreateParams params;
    params.class_name = cls.name;
    params.width = 200, params.height = 100;
    platform::Handle const window = ui::create_window(params);
    ASSERT_NE(window, platform::kNullHandle);
    frame->SetWindow(window);
    struct Unset {
        ViewerFrame *frame;
        platform::Handle window;
        ~Unset()
        {
            frame->SetWindow(platform::kNullHandle);
            ui::destroy_window(window);
        }
    } unset{frame, window};

    // First click: the explode is built (offsets as worked out for the
    // builder) and marked built; nothing is posted. The view's animation
    // manager keeps it as the configuration's explode animation, played:
    // the model shows exploded.
    ASSERT_TRUE(document->UI()->CmdMgr()->ClickCommand(1004));
    EXPECT_TRUE(document->GetModel()->GetExplodeBuilt());
    EXPECT_NEAR(Offset("assemB")[2], 0.0f, 1e-4f);
    EXPECT_NEAR(Offset("assemBolt")[2], -4.5f, 1e-4f);
    EXPECT_NEAR(Offset("assemA")[2], -9.875f, 1e-4f);
    EXPECT_NEAR(Offset("assemRod")[0], 8.0f, 1e-4f);
    ui::Message message;
    EXPECT_FALSE(ui::peek_message(message, window, ui::kMsgCommand, ui::kMsgCommand, ui::kPeekRemove));
    EXPECT_TRUE(IsConfigExploded(view));
    EXPECT_TRUE(button->IsSelected());
    NevraConfigAnimationMgr *kept = view->GetAnimationMgr()->GetConfigAnimationMgr(view->GetCurrentConfigKey(0));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetExplodeAnimation(), nullptr);
    EXPECT_EQ(kept->GetExplodeAnimation()->GetBehaviorCount(), 4u) << "a move per top-level component";

    // The next click while not shown exploded (a view without animations)
    // asks the frame for the viewer's explode and builds nothing more.
    view->SetAnimationMgr(nullptr);
    ASSERT_TRUE(document->UI()->CmdMgr()->ClickCommand(1004));
    ASSERT_TRUE(ui::peek_message(message, window, ui::kMsgCommand, ui::kMsgCommand, ui::kPeekRemove));
    EXPECT_EQ(message.wparam, 32819u);
    EXPECT_EQ(message.lparam, 0);
    EXPECT_NEAR(Offset("assemBolt")[2], -4.5f, 1e-4f);
    EXPECT_NEAR(Offset("assemRod")[0], 8.0f, 1e-4f);

    // Shown exploded by the explode animation: the click runs the add-in's
    // Explode command, which collapses it.
    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    config->SetExploded(true);
    NevraAnimation *explode = config->MakeExplodeAnimation();
    explode->SetExploded(true);
    view->SetAnimationMgr(std::move(animations));
    EXPECT_TRUE(button->IsSelected());
    size_t const said = Messages().size();
    ASSERT_TRUE(document->UI()->CmdMgr()->ClickCommand(1004));
    EXPECT_FALSE(ui::peek_message(message, window, ui::kMsgCommand, ui::kMsgCommand, ui::kPeekRemove));
    ASSERT_GT(Messages().size(), said);
    EXPECT_EQ(Messages()[said].text, "Explode");
    NevraBehaviorManager *manager = view->GetAnimationBhvrManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetAnimation(), explode);
    EXPECT_TRUE(manager->IsReverse());
    EXPECT_FALSE(explode->GetExplodePlayed());
}

} // namespace
