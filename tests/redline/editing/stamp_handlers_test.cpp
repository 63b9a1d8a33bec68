// The stamp edit handlers and the picture pass: a placed stamp is
// selected by a click, shows four corner dots and is edited on a drag of
// more than 3 pixels; Delete removes it; event 158 cancels a stamp
// placement under way, leaves the stamps unselectable and enters the
// pictures of stamps and comment images in the model's texture list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "graphics/manager/EString.h"
#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "platform/nevraview/events.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/editing/picture_pass.h"
#include "redline/editing/stamp_edit_handlers.h"
#include "redline/operators/stamp_operator.h"
#include "tests/redline/editing/editing_fixture.h"

namespace {

using namespace editing_test;

/* Writes a width x height PNG at path through the reader's own encoder. */
bool write_png(char const *path, int width, int height)
{
    // A pixel takes 4 bytes, so a 64 x 32 picture has 8192. The width is widened before the
    // product is formed, which keeps it from overflowing int.
    mdreader::EDbImage image;
    if (!image.SetSize(width, height, EString("RGBA"), static_cast<size_t>(width) * height * 4))
        return false;
    // Bytes 0, 1 and 2 of each pixel become 0, 60 and 120 and byte 3 becomes 255, so the whole
    // picture is one opaque colour.
    for (size_t i = 0; i < image.GetDataSize(); ++i)
        image.GetData()[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 60 * (i % 4));
    EBitmap bitmap;
    bitmap.SetFromTolvarImage(image);
    return bitmap.SaveToFile(EString(path));
}

/* The payload of event 158. */
struct SavingPayload {
    // Says which document is being saved. The pass compares it with its own, and a test may
    // therefore send an address that is no document at all.
    EDocument *document;
    void *file;
};

// Places stamps through the real stamp operator and then tests two things on them. For the edit
// handlers a test places a stamp, starts the dispatcher and clicks on the edge between two corner
// markers. For the picture pass it sends event 158, or runs a scan directly, and reads the model's
// texture list and the segments' selectability. PlaceStamp needs the operator to be current, so
// the dispatcher is started after placing and not in SetUp.
class StampHandlersTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        if (HasFatalFailure())
            return;
        // The stamp operator is given these names as files, so both must be written before any
        // stamp is placed. The sizes differ, 64 x 32 and 40 x 40.
        ASSERT_TRUE(write_png("Logo.png", 64, 32));
        ASSERT_TRUE(write_png("Badge.png", 40, 40));
        P = {width / 3, height / 2};
        link = std::make_unique<StampEditHandlerLink>(document);
        handlers = link->Handlers();
    }
    void TearDown() override
    {
        // As the link was made on the document, it goes while the fixture's document is still
        // there.
        link.reset();
        EditingTest::TearDown();
    }

    /* A stamp operator made current and given path, as the stamp tab
     * does. */
    EOpStamp *StartStamp(char const *path)
    {
        RedlineHooks const &h = Hooks();
        NevraOperator *op = h.makeStampOperator(view);
        document->GetOperatorMgr()->SetOperator(op);
        h.setStampFile(op, EString(path));
        // The file is set only after the operator is current, and the operator may not have stayed
        // so. The pointers are just compared, so nothing of an operator that has gone is touched;
        // the result is then null.
        return document->GetOperatorMgr()->GetOperator() == op ? static_cast<EOpStamp *>(op) : nullptr;
    }

    /* Places the picture at pixel p; the stamp's key. */
    TC_Key PlaceStamp(char const *path, Pixel p)
    {
        EOpStamp *stamp = StartStamp(path);
        if (!stamp)
            return -1;
        // Read before the clicks, because placing the stamp may end the operator and the name is
        // needed afterwards to find the segment.
        std::string const name = text_of(stamp->ItemName());
        Deliver(ViewEvent::Move, p);
        Deliver(ViewEvent::LeftDown, p, kLeft);
        Deliver(ViewEvent::LeftUp, p);
        return Child(Stamps(), name.c_str());
    }

    // Looked up at each call below the active sheet, and not kept.
    TC_Key Stamps() { return Child(view->GetActiveSheetKey(), "stamps"); }

    /* The stamp's four corner markers in pixels. */
    std::vector<Pixel> Corners(TC_Key stamp)
    {
        std::vector<Pixel> corners;
        // The order of the markers is passed on as it is. Tests take the first two as the ends of
        // the stamp's top edge.
        for (TC_Key marker : Items(stamp, "marker")) {
            float w[3];
            manager->TC_Show_Marker(marker, &w[0], &w[1], &w[2]);
            corners.push_back(PixelOf(w));
        }
        return corners;
    }

    void Send158(EDocument *to)
    {
        // The payload travels inside the event by value. The file member stays null.
        EAppEvent event(&nevraview::kEventDocumentSaving, nullptr, SavingPayload{to, nullptr});
        CurrentEventSource()->Send(&event);
    }

    std::vector<std::string> Textures()
    {
        std::vector<std::string> names;
        for (EString const &name : view->GetTolvarModel()->GetTextureList())
            names.push_back(text_of(name));
        return names;
    }

    bool HasTexture(std::string const &part)
    {
        // A part of the name is enough, so tests need not know what the list puts around it. The
        // comparison does distinguish upper and lower case.
        for (std::string const &name : Textures())
            if (name.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::string Selectability(TC_Key segment)
    {
        EString shown;
        // The text is read with the segment open and returned only after the close, so the
        // caller's open segment is the same as before.
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Show_Selectability(shown);
        manager->TC_Close_Segment();
        return text_of(shown);
    }

    Pixel P{};
    std::unique_ptr<StampEditHandlerLink> link;
    StampEditHandlers *handlers = nullptr;
};

// One stamp is followed through selection, drag and deletion, so each step relies on the selection
// left by the one before.
TEST_F(StampHandlersTest, AClickOnAStampSelectsItAndDrawsItsFourCorners)
{
    TC_Key const stamp = PlaceStamp("Logo.png", P);
    ASSERT_NE(stamp, -1);
    std::vector<Pixel> const corners = Corners(stamp);
    ASSERT_EQ(corners.size(), 4u);
    StartDispatcher();
    // On the stamp's top edge, away from its corners.
    Pixel const edge{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2};
    Click(edge);
    ASSERT_EQ(handlers->Kind(), 1);
    EXPECT_EQ(handlers->SelectedItem(), stamp);
    EXPECT_EQ(handlers->SelectedKey(), stamp);
    ASSERT_EQ(handlers->HandleCount(), 4);
    TC_Key const dots = Highlight();
    ASSERT_NE(dots, -1);
    EXPECT_EQ(Items(dots, "circle").size(), 4u);
    EXPECT_EQ(Items(dots, "polyline").size(), 1u) << "the outline";

    // A drag of 3 pixels starts no editor; of 4 moves the whole stamp.
    Pixel const inside{edge.x, edge.y + 2};
    // Two pixels below the edge is inside the stamp and away from the corner handles, so the press
    // takes the whole stamp. The 3 pixel limit is the same as for markup items.
    Deliver(ViewEvent::LeftDown, inside, kLeft);
    Deliver(ViewEvent::Move, {inside.x + 3, inside.y}, kLeft);
    EXPECT_TRUE(made_editors().empty());
    Deliver(ViewEvent::Move, {inside.x + 4, inside.y}, kLeft);
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_FALSE(made_editors()[0].image) << "a stamp editor outside drawings";
    EXPECT_EQ(made_editors()[0].item, stamp);
    Deliver(ViewEvent::LeftUp, {inside.x + 4, inside.y});
    EXPECT_EQ(editor_calls(), (std::vector<std::string>{"begin whole", "drag", "end", "deleted"}));
    EXPECT_EQ(handlers->SelectedKey(), stamp);
    EXPECT_NE(Highlight(), -1);

    // The stamp is still selected after the drag, so Delete, code 46, needs no new click. It runs
    // the same command as for markup items.
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 46);
    EXPECT_EQ(Executed("ECmdDeleteMarkup"), 1);
    EXPECT_EQ(Child(Stamps(), "stamp_1"), -1);
    EXPECT_EQ(Highlight(), -1);
}

// The same click is made before and after the document becomes a drawing. Only then does the stamp
// count as an image.
TEST_F(StampHandlersTest, AClickSelectsTheStampAsTheMarkupSelectionOutsideDrawingsOnly)
{
    TC_Key const stamp = PlaceStamp("Logo.png", P);
    ASSERT_NE(stamp, -1);
    std::vector<Pixel> const corners = Corners(stamp);
    ASSERT_EQ(corners.size(), 4u);
    StartDispatcher();
    Pixel const edge{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2};
    Click(edge);
    ASSERT_EQ(handlers->SelectedKey(), stamp);
    EXPECT_EQ(addin->selectedItemKey, stamp);

    // In a drawing the stamp is edited as an image and the markup
    // selection is not the stamp.
    manager->TC_Open_Segment_By_Key(model->FindConfigurationKey());
    // The document's type is read from this option, and the assertion below makes sure that the
    // change took effect before anything depends on it.
    manager->TC_Set_User_Options("nevra type=drawing");
    manager->TC_Close_Segment();
    ASSERT_EQ(document->GetNevraType(), 1);
    // Clears the selection made before the change, so the next click selects the stamp anew under
    // the new type.
    Click({width / 8, height / 8});
    EXPECT_EQ(handlers->SelectedKey(), -1);
    Click(edge);
    ASSERT_EQ(handlers->SelectedKey(), stamp);
    EXPECT_EQ(addin->selectedItemKey, -1);
    EXPECT_EQ(handlers->HandleCount(), 4);
    Pixel const inside{edge.x, edge.y + 2};
    Deliver(ViewEvent::LeftDown, inside, kLeft);
    Deliver(ViewEvent::Move, {inside.x, inside.y + 5}, kLeft);
    ASSERT_EQ(made_editors().size(), 1u);
    EXPECT_TRUE(made_editors()[0].image);
    Deliver(ViewEvent::LeftUp, {inside.x, inside.y + 5});
}

// The unplaced stamp already has a segment in the sheet, which would be saved with the document if
// the pass did not cancel the placement.
TEST_F(StampHandlersTest, ThePicturePassCancelsAPlacementUnderWayEvenForAnotherDocument)
{
    EOpStamp *stamp = StartStamp("Logo.png");
    ASSERT_NE(stamp, nullptr);
    std::string const name = text_of(stamp->ItemName());
    ASSERT_NE(Child(Stamps(), name.c_str()), -1);
    int other = 0;
    // The address of a local int stands for some other document. It works only because the pass
    // compares the pointer and never follows it.
    Send158(reinterpret_cast<EDocument *>(&other));
    EXPECT_EQ(Child(Stamps(), name.c_str()), -1) << "the unplaced stamp is gone";
    EXPECT_NE(CurrentId(), StampOperatorId()) << "the tool is left";
    EXPECT_TRUE(Textures().empty()) << "another document's pass scans nothing here";
}

TEST_F(StampHandlersTest, ThePicturePassEntersEachStampsOwnPicturesAndCommentImages)
{
    // The first stamp holds no picture, the second three, the third two.
    // Placing a stamp enters its file's name already; the pictures added
    // here by hand only the pass can enter.
    TC_Key const first = PlaceStamp("Logo.png", P);
    TC_Key const second = PlaceStamp("Logo.png", {P.x + 100, P.y});
    TC_Key const third = PlaceStamp("Badge.png", {P.x, P.y + 100});
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    ASSERT_NE(third, -1);
    manager->TC_Open_Segment_By_Key(first);
    // Takes the picture out but leaves the stamp, so the pass meets an empty stamp first and must
    // go on to the next ones.
    manager->TC_Flush_Contents(".", "image");
    manager->TC_Close_Segment();
    uint8_t const pixel[4] = {1, 2, 3, 255};
    manager->TC_Open_Segment_By_Key(second);
    manager->TC_Insert_Image(0, 0, 0, "rgba, name = extra_picture", 1, 1, pixel);
    manager->TC_Insert_Image(0, 0, 0, "rgba, name = more_picture", 1, 1, pixel);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(third);
    manager->TC_Insert_Image(0, 0, 0, "rgba, name = last_picture", 1, 1, pixel);
    manager->TC_Close_Segment();
    // Guards the checks below: a name already in the list here would prove nothing about the pass.
    ASSERT_FALSE(HasTexture("_picture"));
    // A comment image item.
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    // The whole path opens as one segment, so with the sheet there are two closes.
    manager->TC_Open_Segment("SheetReviews/Comment7-1/image_1");
    manager->TC_Insert_Image(0, 0, 0, "rgba, name = comment_picture", 1, 1, pixel);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // Made only to be removed: the pass has to delete this segment, which the last check looks
    // for.
    manager->TC_Open_Segment("/include library/scratchstamps");
    manager->TC_Close_Segment();

    Send158(document);
    // The files were written as "Logo.png" and "Badge.png", and the list is expected to hold their
    // names in lower case.
    EXPECT_TRUE(HasTexture("logo.png")) << testing::PrintToString(Textures());
    EXPECT_TRUE(HasTexture("extra_picture")) << testing::PrintToString(Textures());
    EXPECT_TRUE(HasTexture("more_picture")) << testing::PrintToString(Textures());
    EXPECT_TRUE(HasTexture("last_picture")) << testing::PrintToString(Textures());
    EXPECT_TRUE(HasTexture("badge.png")) << testing::PrintToString(Textures());
    EXPECT_TRUE(HasTexture("comment_picture")) << testing::PrintToString(Textures());
    // The text for "everything off" is read from a scratch segment, so the comparison is with the
    // display's own wording.
    manager->TC_Open_Segment("/scratch for shown selectability");
    manager->TC_Set_Selectability("everything = off");
    EString off;
    manager->TC_Show_Selectability(off);
    manager->TC_Close_Segment();
    manager->TC_Delete_Segment("/scratch for shown selectability");
    for (TC_Key stamp : {first, second, third})
        EXPECT_EQ(Selectability(stamp), text_of(off));
    manager->TC_Open_Segment("/include library");
    EXPECT_FALSE(TolvarUtils::SegmentExists("scratchstamps"));
    manager->TC_Close_Segment();
}

TEST_F(StampHandlersTest, AModelWithoutConfigurationsIsScannedAsOne)
{
    // A sheet with a stamp right below the model segment, beside the
    // configurations: not scanned while the model has configurations.
    uint8_t const pixel[4] = {1, 2, 3, 255};
    TC_Key const model_key = model->GetModelKey();
    manager->TC_Open_Segment_By_Key(model_key);
    // Creates the whole path and returns the key of its last segment, the stamp, which is needed
    // for the selectability check at the end.
    TC_Key const stamp = manager->TC_KOpen_Segment("sheet9/stamps/stamp_1");
    manager->TC_Insert_Image(0, 0, 0, "rgba, name = loose_picture", 1, 1, pixel);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    {
        // The braces end the scan before the list is read. It runs first with the configurations
        // in place and must miss the loose stamp.
        EPictureScan scan(view);
        scan.ScanStamps();
    }
    EXPECT_FALSE(HasTexture("loose_picture"));

    std::vector<std::string> configurations;
    for (std::string const &name : Children(model_key))
        if (name.find("config") != std::string::npos)
            configurations.push_back(name);
    ASSERT_FALSE(configurations.empty());
    manager->TC_Open_Segment_By_Key(model_key);
    // The index comes from the element's place in the vector, giving "renamed_0", "renamed_1" and
    // so on. None of these contains "config", so the model then looks as if it had no
    // configurations.
    for (std::string const &name : configurations)
        manager->TC_Rename_Segment(name.c_str(), ("renamed_" + std::to_string(&name - &configurations[0])).c_str());
    manager->TC_Close_Segment();
    for (std::string const &name : Children(model_key))
        ASSERT_EQ(name.find("config"), std::string::npos) << name;
    {
        EPictureScan scan(view);
        // The second scan finds the sheet right below the model, enters its picture and makes the
        // stamp unselectable, as for a stamp inside a configuration.
        EXPECT_TRUE(scan.ScanStamps());
    }
    EXPECT_TRUE(HasTexture("loose_picture")) << testing::PrintToString(Textures());
    manager->TC_Open_Segment("/scratch for shown selectability");
    manager->TC_Set_Selectability("everything = off");
    EString off;
    manager->TC_Show_Selectability(off);
    manager->TC_Close_Segment();
    manager->TC_Delete_Segment("/scratch for shown selectability");
    EXPECT_EQ(Selectability(stamp), text_of(off));
    manager->TC_Open_Segment_By_Key(model_key);
    // The same index leads back from each temporary name to the old one, so the model has its
    // configurations again when the fixture goes down.
    for (size_t i = 0; i < configurations.size(); ++i)
        manager->TC_Rename_Segment(("renamed_" + std::to_string(i)).c_str(), configurations[i].c_str());
    manager->TC_Close_Segment();
}

} // namespace
