/*
 * Tests of picking under the cursor into a view's selection set
 * (HUtility::SelectUnderCursor, SmartSelectUnderCursor, UnwindIncludes) on
 * a view that draws through the OpenGL driver into an image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HSelectionSet.h"
#include "graphics/modelview/HSharedKey.h"
#include "graphics/modelview/HUtility.h"
#include "platform/image/image.h"
#include "platform/ui/ui.h"
#include "tolvar.h"
#include "update/driver_lookup.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

class PickingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TC_Reset_System();
        ASSERT_EQ(platform::ui::select_backend(platform::ui::Backend::Headless), platform::Status::Ok);
        std::vector<uint8_t> white(size_t(kWidth) * kHeight * 4, 255);
        TC_Open_Segment("/picking test images");
        image_ = TC_KInsert_Image(0, 0, 0, "rgba", kWidth, kHeight, white.data());
        TC_Close_Segment();
        model_ = std::make_unique<HBaseModel>();
        void *window = reinterpret_cast<void *>(static_cast<intptr_t>(image_));
        view_ = std::make_unique<HBaseView>(model_.get(), nullptr, "opengl", "picking", window);
        view_->Init();
        TC_Open_Segment_By_Key(view_->GetViewKey());
        TC_Set_Driver_Options("debug = 1048576, no border, no update interrupts");
        TC_Close_Segment();
        ASSERT_NE(find_started_driver(view_->GetDriverPath()), nullptr);
        set_ = new HSelectionSet(view_.get());
        view_->SetSelection(set_);
        set_->Init();

        // A polyline across the middle of the model, and a library part
        // (a polyline of its own) included twice, above and below it.
        float const across[] = {-1.5f, 0, 0, 1.5f, 0, 0};
        TC_Open_Segment_By_Key(model_->GetModelKey());
        polyline_ = TC_KInsert_Polyline(2, across);
        TC_Close_Segment();
        float const short_line[] = {-0.5f, 0, 0, 0.5f, 0, 0};
        TC_Open_Segment("/library/part");
        part_line_ = TC_KInsert_Polyline(2, short_line);
        TC_Close_Segment();
        part_ = TC_KCreate_Segment("/library/part");
        TC_Open_Segment_By_Key(model_->GetModelKey());
        TC_Open_Segment("upper");
        TC_Translate_Object(0, 0.75, 0);
        upper_include_ = TC_KInclude_Segment_By_Key(part_);
        TC_Close_Segment();
        TC_Open_Segment("lower");
        TC_Translate_Object(0, -0.75, 0);
        lower_include_ = TC_KInclude_Segment_By_Key(part_);
        TC_Close_Segment();
        TC_Close_Segment();

        view_->SetCamera(HPoint(0, 0, 5), HPoint(0, 0, 0), HPoint(0, 1, 0), 4, 3, "orthographic");
        view_->ForceUpdate();
    }

    void TearDown() override
    {
        view_.reset();
        model_.reset();
        TC_Reset_System();
    }

    /* Pixels of the highlight colour (255, 249, 0) in the rows around
     * `row` (counted from the top). */
    int highlighted_pixels(int row) const
    {
        int n = 0;
        for (int y = row - 2; y <= row + 2; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t p[4] = {};
                TC_Show_Partial_Image(image_, x, y, 1, 1, p);
                n += p[0] > 230 && p[1] > 225 && p[2] < 40;
            }
        return n;
    }

    void save_png(std::string const &name) const
    {
        platform::image::Image img;
        img.width = kWidth;
        img.height = kHeight;
        img.rgba.resize(size_t(kWidth) * kHeight * 4);
        TC_Show_Partial_Image(image_, 0, 0, kWidth, kHeight, img.rgba.data());
        platform::image::save_file(img, platform::image::Format::Png, name + ".png");
    }

    /* Window y of world height `y` under the fixture's camera. */
    static float window_y(float y) { return y / 1.5f; }

    TC_Key image_ = -1;
    std::unique_ptr<HBaseModel> model_;
    std::unique_ptr<HBaseView> view_;
    HSelectionSet *set_ = nullptr;
    TC_Key polyline_ = -1, part_line_ = -1, part_ = -1;
    TC_Key upper_include_ = -1, lower_include_ = -1;
};

TEST_F(PickingTest, APolylineIsSelectedAndDeselectedUnderTheCursor)
{
    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.3f, 0.0f, true, false), polyline_);
    ASSERT_EQ(set_->GetSize(), 1u);
    EXPECT_EQ(set_->GetAt(0), polyline_);
    EXPECT_TRUE(set_->IsSelected(polyline_));
    view_->ForceUpdate();

    // Picked again with deselect: the highlight goes, the set is empty.
    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.3f, 0.0f, true, true), polyline_);
    EXPECT_EQ(set_->GetSize(), 0u);
    EXPECT_FALSE(set_->IsSelected(polyline_));
    EXPECT_EQ(TC_KShow_Owner_By_Key(polyline_), model_->GetModelKey());
}

TEST_F(PickingTest, EmptySpaceSelectsNothing)
{
    set_->Select(polyline_, "", -1, -1, true);
    for (bool deselect : {false, true}) {
        EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.9f, 0.9f, true, deselect), -1);
        EXPECT_EQ(HUtility::SmartSelectUnderCursor(view_.get(), 0.9f, 0.9f, true, deselect), -1);
        EXPECT_EQ(set_->GetSize(), 1u);
        EXPECT_EQ(set_->GetAt(0), polyline_);
    }
}

TEST_F(PickingTest, GeometryThroughAnIncludeAnswersTheIncludedSegment)
{
    // Without selecting, only the key is answered.
    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.0f, window_y(0.75f), false, false), part_);
    EXPECT_EQ(set_->GetSize(), 0u);
    // The view's own include of the model is the first one met and is
    // passed over: the polyline of the model itself stays its own key.
    TC_Key key = -1;
    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.3f, 0.0f, false, false), polyline_);
    key = polyline_;
    HUtility::UnwindIncludes(key);
    EXPECT_EQ(key, polyline_);

    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.0f, window_y(-0.75f), true, false), part_);
    EXPECT_TRUE(set_->IsSelected(part_));
}

TEST_F(PickingTest, ATopmostUserKeyIsTypedWithoutReadingPastThePath)
{
    // The topmost segment of every selection path gets a user key local to
    // the world root; the path's last element is then that user key.
    TC_Key const top = TC_KCreate_Segment("/driver");
    ASSERT_EQ(TC_KRenumber_Key(top, 77, "local"), 77);
    TC_Open_Segment_By_Key(view_->GetViewKey());
    int32_t const hits = TC_Compute_Selection(".", "./scene/overwrite", "v", 0.0, window_y(0.75f));
    TC_Close_Segment();
    ASSERT_GT(hits, 0);
    int32_t count = 0;
    TC_Show_Selection_Keys_Count(&count);
    ASSERT_GT(count, 2);
    std::vector<TC_Key> keys(size_t(count), -1);
    TC_Show_Selection_Keys(&count, keys.data());
    ASSERT_EQ(keys.back(), 77);

    TC_Key key = part_line_;
    HUtility::UnwindIncludes(key);
    EXPECT_EQ(key, part_);
    EXPECT_EQ(HUtility::SelectUnderCursor(view_.get(), 0.0f, window_y(0.75f), true, false), part_);
}

TEST_F(PickingTest, SmartSelectionHighlightsTheOneInstanceUnderTheCursor)
{
    TC_Key const link = view_->GetIncludeLinkKey();
    ASSERT_NE(link, -1);
    long upper[2] = {link, upper_include_};
    long lower[2] = {link, lower_include_};

    EXPECT_EQ(HUtility::SmartSelectUnderCursor(view_.get(), 0.0f, window_y(0.75f), true, false), part_line_);
    ASSERT_EQ(set_->GetSize(), 1u);
    HSelectionItem *item = set_->GetSelectionItemAt(0);
    ASSERT_EQ(item->GetFullPathCount(), 2);
    EXPECT_EQ(item->GetFullPathKeys()[0], link);
    EXPECT_EQ(item->GetFullPathKeys()[1], upper_include_);
    EXPECT_TRUE(set_->IsSelected(part_line_, 2, upper));
    EXPECT_FALSE(set_->IsSelected(part_line_, 2, lower));
    view_->ForceUpdate();
    save_png("picking_smart_upper");
    // Drawn: the upper instance in the highlight colour, the lower one not.
    EXPECT_GT(highlighted_pixels(kHeight / 4), 4);
    EXPECT_EQ(highlighted_pixels(3 * kHeight / 4), 0);

    // The same call again adds nothing; with deselect it takes it away.
    EXPECT_EQ(HUtility::SmartSelectUnderCursor(view_.get(), 0.0f, window_y(0.75f), true, false), part_line_);
    EXPECT_EQ(set_->GetSize(), 1u);
    EXPECT_EQ(HUtility::SmartSelectUnderCursor(view_.get(), 0.0f, window_y(0.75f), true, true), part_line_);
    EXPECT_EQ(set_->GetSize(), 0u);
    EXPECT_FALSE(set_->IsSelected(part_line_, 2, upper));
    EXPECT_EQ(TC_KShow_Owner_By_Key(part_line_), part_);
}

TEST_F(PickingTest, DeletingTheViewsSelectionForgetsSharedKeys)
{
    view_->StartSharedKey();
    HSharedKey *shared = view_->GetSharedKey();
    shared->m_key_to_id = new std::unordered_map<TC_Key, int64_t>{{part_, 1}, {part_line_, 2}, {polyline_, 3}};
    shared->m_id_to_key = new std::unordered_map<int64_t, TC_Key>{{1, part_}, {2, part_line_}, {3, polyline_}};
    set_->Select(part_, "", -1, -1, true);
    view_->DeleteSelectionList(false);
    EXPECT_EQ(set_->GetSize(), 0u);
    char status[64] = {};
    TC_Show_Key_Status(part_, status);
    EXPECT_STREQ(status, "invalid");
    // The segment and the polyline below it left both maps; the model's own
    // polyline stays.
    EXPECT_EQ(shared->m_key_to_id->size(), 1u);
    EXPECT_EQ(shared->m_key_to_id->count(polyline_), 1u);
    EXPECT_EQ(shared->m_id_to_key->size(), 1u);
    EXPECT_EQ(shared->m_id_to_key->count(3), 1u);
}

} // namespace
