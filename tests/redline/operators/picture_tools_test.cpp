// The image and stamp tools run as the viewer runs them: the image command
// by id with the file sheet answered from a script, the stamp operator
// made and given its file as the stamp tab does, then moves, releases and
// keys at pixels of the sample document's view. What each leaves in the
// comment or under "stamps", the outline while placing, the tool left;
// and pictures that do not load, which leave the tool with a message
// naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "platform/ui/controls/common_dialogs.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/pane_messages.h"
#include "redline/operators/image_operator.h"
#include "redline/operators/stamp_operator.h"
#include "tests/redline/operators/operators_fixture.h"

namespace {

using namespace operators_test;
namespace ui = platform::ui;

/* Writes a width x height PNG at path through the reader's own encoder. */
bool write_png(char const *path, int width, int height)
{
    // Returns false when the image cannot be sized or saved, so callers wrap the call in
    // ASSERT_TRUE: a missing picture would otherwise look like a fault of the tool under test.
    mdreader::EDbImage image;
    // The cast comes first so that the whole product is computed as size_t. For the 64 x 32 logo
    // it is 64 * 32 * 4 = 8192 bytes.
    if (!image.SetSize(width, height, EString("RGBA"), static_cast<size_t>(width) * height * 4))
        return false;
    // Bytes go in groups of four, so i % 4 picks the channel: 0, 60 and 120 for the first three
    // and 255 for the fourth. The picture is one opaque colour, which is enough because the tests
    // look at size, place and name, not at pixels.
    for (size_t i = 0; i < image.GetDataSize(); ++i)
        image.GetData()[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 60 * (i % 4));
    EBitmap bitmap;
    bitmap.SetFromTolvarImage(image);
    return bitmap.SaveToFile(EString(path));
}

// Binary mode and the string's own length keep zero bytes and line-end bytes as they are; text
// mode could rewrite the latter on some platforms and change the picture data.
void write_bytes(char const *path, std::string const &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

/* A 1 x 1 GIF, a little-endian TIFF of one pixel, and the first half of
 * a PNG: what the file sheet offers but the reader does not take. */
std::string const kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                       "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                       43);
// The length is passed because the literal holds zero bytes. Built from the bare pointer, the
// string would end at the first of them, after the three characters "II*".
std::string const kTiff("II*\x00\x08\x00\x00\x00\x03\x00\x00\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x01"
                        "\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x11\x01\x04\x00\x01\x00\x00\x00\x2a\x00\x00\x00"
                        "\x00\x00\x00\x00\xff",
                        51);

// Fixture that puts the picture files into the working directory before a test and empties the
// queue of scripted file-sheet answers before and after it, so that an answer one test left unused
// cannot be taken by the next.
class PictureToolsTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a view that may not have been set up.
        if (HasFatalFailure())
            return;
        ui::clear_scripted_answers();
        // The tests count on this size: half of it, 32 by 16 pixels, is the distance from the
        // pointer to the sides of the outline and of the placed picture.
        ASSERT_TRUE(write_png("Logo.png", 64, 32));
        write_bytes("Picture.gif", kGif);
        write_bytes("Picture.tif", kTiff);
        std::ifstream in("Logo.png", std::ios::binary);
        // The stream buffer iterators copy raw bytes; formatted reading would skip the whitespace
        // values in the data. Half of the string then makes a file that begins as a PNG does and
        // breaks off.
        std::string const png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        write_bytes("Truncated.png", png.substr(0, png.size() / 2));
        // A third across and half down leaves room around P for the offsets the tests add, up to
        // 70 pixels across and 50 down.
        P = {width / 3, height / 2};
    }
    void TearDown() override
    {
        // Cleared before the base class takes down the document, so that no answer outlives the
        // test even when an ASSERT ended it early.
        ui::clear_scripted_answers();
        ToolsTest::TearDown();
    }

    /* The next file sheet answers OK with path, or cancel. */
    void AnswerSheet(char const *path)
    {
        // A null path stands for cancel and gives an empty path. The answer has to be pushed
        // before the command or hook that opens the sheet, since the sheet takes it from the queue
        // while that call runs.
        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::FileDialog;
        answer.result = path ? ui::kIdOk : ui::kIdCancel;
        answer.path = path ? path : "";
        ui::push_scripted_answer(answer);
    }

    /* An open comment recording the view, as a markup tool command
     * prepares it. */
    TC_Key MakeComment()
    {
        // A comment is created just when none is open after the preparation, and the key is read
        // again at the end because creation changes what OpenComment returns. The result can still
        // be -1, so callers that need the comment assert on it.
        PrepareMarkupComment(addin);
        if (OpenComment() == -1)
            CreateCommentWithView(view);
        return OpenComment();
    }

    /* The pixels of the end points of the lines directly in segment. */
    std::vector<std::pair<float, float>> LinePixels(TC_Key segment)
    {
        // Two entries a line, start then end, in the order the search finds the lines; an outline
        // of four lines therefore gives eight. Corners appear twice, which does no harm to the
        // minimum and maximum the tests take.
        std::vector<std::pair<float, float>> pixels;
        for (TC_Key line : Items(segment, "line")) {
            float ends[6] = {};
            TC_Show_Line(line, &ends[0], &ends[1], &ends[2], &ends[3], &ends[4], &ends[5]);
            // The six floats are two points of three, so the ends begin at index 0 and index 3.
            // The converted depth is dropped.
            for (float *end : {&ends[0], &ends[3]}) {
                float p[3];
                Convert("outer window", end, "local pixels", p);
                pixels.emplace_back(p[0], p[1]);
            }
        }
        return pixels;
    }

    /* The pixel box of the first mesh in item: left, top, right, bottom. */
    std::vector<float> MeshPixels(TC_Key item)
    {
        // An empty result means that the item holds no mesh. Callers assert a size of 4 before
        // they index the box.
        std::vector<TC_Key> const meshes = Items(item, "mesh");
        if (meshes.empty())
            return {};
        int32_t rows = 0, columns = 0;
        // Room for four points of three floats, the corners of a 2 x 2 mesh. The item must not
        // hold a larger mesh first, since TC_Show_Mesh writes as many points as the mesh has.
        float mesh[12] = {};
        manager->TC_Open_Segment_By_Key(item);
        TC_Show_Mesh(meshes[0], &rows, &columns, mesh);
        manager->TC_Close_Segment();
        // The box starts inside out, so the first corner replaces all four values. Pixel y grows
        // downwards, which makes the smallest y the top.
        std::vector<float> box = {1e9f, 1e9f, -1e9f, -1e9f};
        for (int i = 0; i < 4; ++i) {
            float p[3];
            Convert("world", &mesh[i * 3], "local pixels", p);
            box[0] = std::min(box[0], p[0]);
            box[1] = std::min(box[1], p[1]);
            box[2] = std::max(box[2], p[0]);
            box[3] = std::max(box[3], p[1]);
        }
        return box;
    }

    // A placed picture shows up in the face colour of its item, whose text names the picture; the
    // tests search that text for the file name.
    std::string FaceColour(TC_Key item)
    {
        EString colour;
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Show_One_Color("faces", colour);
        manager->TC_Close_Segment();
        return text_of(colour);
    }

    EMouseCursor Shown() { return nevraview::ShownCursor(document); }

    /* A stamp operator made, made current and given path as the stamp tab
     * does. */
    EOpStamp *StartStamp(char const *path)
    {
        // The operator is made current before it gets its file, because a file that does not load
        // makes the tool leave itself. The final comparison detects that: null means the operator
        // was no longer current after setStampFile, and the pointer is then compared but not used.
        RedlineHooks const &h = Hooks();
        NevraOperator *op = h.makeStampOperator(view);
        document->GetOperatorMgr()->SetOperator(op);
        h.setStampFile(op, EString(path));
        return document->GetOperatorMgr()->GetOperator() == op ? static_cast<EOpStamp *>(op) : nullptr;
    }

    /* The parent stamps go under (the view's sheet). */
    TC_Key StampParent() { return view->GetActiveSheetKey(); }

    // Set anew in SetUp from the window size; the tests use it as the pointer's place and offset
    // other pixels from it.
    Pixel P{};
};

TEST_F(PictureToolsTest, ImageFollowsThePointerAtItsPixelSizeAndIsWrittenWhereReleased)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    // The command opens the sheet while it runs, so the answer has to be waiting. The check for
    // zero answers left then proves that the sheet was really asked.
    AnswerSheet("Logo.png");
    Command(33183);
    ASSERT_EQ(CurrentId(), ImageOperatorId());
    EXPECT_EQ(ui::scripted_answers_left(ui::ScriptedKind::FileDialog), 0u);
    EXPECT_EQ(Shown(), MarkupCursor(404));
    // The item's segment exists as soon as the tool runs, before a press; the mesh is what the
    // release adds.
    std::vector<std::string> const names = Children(comment);
    EXPECT_NE(std::find(names.begin(), names.end(), "image_1"), names.end());

    // The outline: four lines under window-space "line", 64 by 32 pixels
    // about the pointer.
    Deliver(ViewEvent::Move, P);
    TC_Key const outline = Child(view->GetWindowspaceKey(), "line");
    ASSERT_NE(outline, -1);
    auto const ends = LinePixels(outline);
    // Four lines with two ends each. A count of four would mean lines missing, and the extremes
    // below would no longer describe a full box.
    ASSERT_EQ(ends.size(), 8u);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (auto const &e : ends) {
        left = std::min(left, e.first);
        right = std::max(right, e.first);
        top = std::min(top, e.second);
        bottom = std::max(bottom, e.second);
    }
    // Half the 64 pixel width to the left and right and half the 32 pixel height above and below,
    // within one pixel for the conversion from window coordinates.
    EXPECT_NEAR(left, P.x - 32, 1.0f);
    EXPECT_NEAR(right, P.x + 32, 1.0f);
    EXPECT_NEAR(top, P.y - 16, 1.0f);
    EXPECT_NEAR(bottom, P.y + 16, 1.0f);

    // Anywhere else it follows.
    Pixel const Q{P.x + 40, P.y + 20};
    Deliver(ViewEvent::Move, Q);
    auto const moved = LinePixels(Child(view->GetWindowspaceKey(), "line"));
    ASSERT_EQ(moved.size(), 8u);
    // Pairs compare by their first member before the second, so the smallest pair carries the
    // smallest x: the left side, which is now P.x + 40 - 32 = P.x + 8.
    EXPECT_NEAR(std::min_element(moved.begin(), moved.end())->first, Q.x - 32, 1.0f);

    // Press and release at the same pixel make a click, not a box, so the picture keeps its pixel
    // size and is centred on Q.
    Deliver(ViewEvent::LeftDown, Q, kLeft);
    Deliver(ViewEvent::LeftUp, Q);
    EXPECT_NE(CurrentId(), ImageOperatorId()) << "one picture, then the tool is left";
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);
    TC_Key const item = Child(comment, "image_1");
    ASSERT_NE(item, -1);
    // The file was given as "Logo.png", yet the colour text is searched for the name in lower
    // case; a search with the capital would test another spelling.
    EXPECT_NE(FaceColour(item).find("logo.png"), std::string::npos) << FaceColour(item);
    std::vector<float> const box = MeshPixels(item);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_NEAR(box[0], Q.x - 32, 1.5f);
    EXPECT_NEAR(box[2], Q.x + 32, 1.5f);
    EXPECT_NEAR(box[1], Q.y - 16, 1.5f);
    EXPECT_NEAR(box[3], Q.y + 16, 1.5f);
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 1);
    // Both change flags have to be set; one of them alone would not pass.
    EXPECT_TRUE(model->GetModified(0) && model->GetModified(1));
}

TEST_F(PictureToolsTest, ADraggedBoxIsFilledWithThePictureAtTheFirstGesture)
{
    TC_Key const comment = MakeComment();
    ASSERT_NE(comment, -1);
    AnswerSheet("Logo.png");
    Command(33183);
    ASSERT_EQ(CurrentId(), ImageOperatorId());
    // The box is 120 by 80 pixels, a ratio of 3 to 2, while the picture is 2 to 1. The mesh
    // meeting all four sides therefore shows that the picture is stretched to the box and does not
    // keep its proportions.
    Pixel const from{P.x - 50, P.y - 30}, to{P.x + 70, P.y + 50};
    Deliver(ViewEvent::Move, from);
    Deliver(ViewEvent::LeftDown, from, kLeft);
    Deliver(ViewEvent::Move, P, kLeft);
    Deliver(ViewEvent::Move, to, kLeft);
    // While dragged the outline is the box.
    auto const ends = LinePixels(Child(view->GetWindowspaceKey(), "line"));
    ASSERT_EQ(ends.size(), 8u);
    EXPECT_NEAR(std::min_element(ends.begin(), ends.end())->first, from.x, 1.0f);
    EXPECT_NEAR(std::max_element(ends.begin(), ends.end())->first, to.x, 1.0f);
    Deliver(ViewEvent::LeftUp, to);
    EXPECT_NE(CurrentId(), ImageOperatorId()) << "the first gesture places the picture";
    TC_Key const item = Child(comment, "image_1");
    ASSERT_NE(item, -1);
    std::vector<float> const box = MeshPixels(item);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_NEAR(box[0], from.x, 1.5f);
    EXPECT_NEAR(box[1], from.y, 1.5f);
    EXPECT_NEAR(box[2], to.x, 1.5f);
    EXPECT_NEAR(box[3], to.y, 1.5f);
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 1);
}

TEST_F(PictureToolsTest, CancelOrEscapeLeavesTheImageTool)
{
    // A null answer cancels the sheet, so the tool should be gone when the command returns; with a
    // file the tool stays and Escape has to end it.
    struct Case {
        char const *what;
        char const *answer;
        bool escape;
    };
    for (Case const c : {Case{"sheet cancelled", nullptr, false}, Case{"Escape while placing", "Logo.png", true}}) {
        TC_Key const comment = MakeComment();
        AnswerSheet(c.answer);
        Command(33183);
        if (c.escape) {
            ASSERT_EQ(CurrentId(), ImageOperatorId()) << c.what;
            Deliver(ViewEvent::Move, P);
            // Deliver passes no Escape here, so this key press must leave the tool running. It
            // shows that the next event ends the tool because of its key code, 27, and not because
            // it is a key press.
            Deliver(ViewEvent::KeyDown, P, 0);
            EXPECT_EQ(CurrentId(), ImageOperatorId()) << c.what << ": another key keeps the tool";
            nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 27);
        }
        EXPECT_NE(CurrentId(), ImageOperatorId()) << c.what;
        EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1) << c.what;
        // The check holds whether or not the empty item remains: with no "image_1" the comment
        // itself is searched, otherwise the item. Either way no picture may have been written.
        EXPECT_TRUE(Items(Child(comment, "image_1") == -1 ? comment : Child(comment, "image_1"), "mesh").empty())
            << c.what;
    }
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 0);
}

TEST_F(PictureToolsTest, ImageWithoutAnOpenCommentMakesTheCommentAndItsFirstImage)
{
    // The tool made for the view's open comment, which is none.
    ASSERT_EQ(OpenComment(), -1);
    RedlineHooks const &h = Hooks();
    // The hooks are called directly with a comment key of -1, a state the other image tests avoid
    // by calling MakeComment first.
    NevraOperator *image = h.makeMarkupOperator(33183, document, addin, OpenComment());
    document->GetOperatorMgr()->SetOperator(image);
    // Pushed just before startImageOperator, the call that asks for the file. The comment has to
    // be read after that call, since it is the OK answer that creates it.
    AnswerSheet("Logo.png");
    h.startImageOperator(image);
    ASSERT_EQ(CurrentId(), ImageOperatorId());
    TC_Key const comment = OpenComment();
    ASSERT_NE(comment, -1) << "OK makes the comment";
    EXPECT_EQ(Executed("ECmdCreateComment"), 1);
    Deliver(ViewEvent::Move, P);
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::LeftUp, P);
    EXPECT_NE(CurrentId(), ImageOperatorId());
    TC_Key const item = Child(comment, "image_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Items(item, "mesh").size(), 1u);
    // Placing the picture must not open a second comment: the one made on OK is still the open
    // one.
    EXPECT_EQ(OpenComment(), comment);
}

TEST_F(PictureToolsTest, StampNumbersContinueFromTheHighestAndEscapeRemovesTheNewOne)
{
    TC_Key const parent = StampParent();
    // The gap between 2 and 7 tells the numbering rules apart: the highest plus one gives 8, a
    // count plus one would give 3 and the first free number 1. The four closes match stamp_2,
    // stamp_7, "stamps" and the parent, in that order.
    manager->TC_Open_Segment_By_Key(parent);
    manager->TC_Open_Segment("stamps");
    manager->TC_Open_Segment("stamp_2");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment("stamp_7");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    EOpStamp *stamp = StartStamp("Logo.png");
    ASSERT_NE(stamp, nullptr);
    TC_Key const stamps = Child(parent, "stamps");
    // The operator must reuse the "stamps" segment found under the sheet, not make a second one
    // beside it.
    ASSERT_EQ(stamp->StampsKey(), stamps);
    EString heuristics;
    manager->TC_Open_Segment_By_Key(stamps);
    manager->TC_Show_Heuristics(heuristics);
    manager->TC_Close_Segment();
    // The segment was made above without this heuristic, so the operator sets it on an existing
    // segment too. It keeps the stamps out of the bounding calculation.
    EXPECT_NE(text_of(heuristics).find("exclude bounding"), std::string::npos) << text_of(heuristics);
    EXPECT_EQ(text_of(stamp->ItemName()), "stamp_8");
    EXPECT_NE(Child(stamps, "stamp_8"), -1);
    EXPECT_EQ(Shown(), MarkupCursor(404));

    Deliver(ViewEvent::Move, P);
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, P.x, P.y, 0, 27);
    EXPECT_NE(CurrentId(), StampOperatorId());
    // Escape removes just the segment this operator made; the two stamps that were there before
    // stay as they were.
    EXPECT_EQ(Child(stamps, "stamp_8"), -1);
    EXPECT_EQ(Children(stamps), (std::vector<std::string>{"stamp_2", "stamp_7"}));
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1);
}

TEST_F(PictureToolsTest, StampOutlineIsKeptInTheWindowAndHiddenNearItsEdges)
{
    // Larger than the window: centred half its size from the left and top
    // edges, whichever side the pointer is on.
    ASSERT_TRUE(write_png("Huge.png", width + 100, height + 60));
    EOpStamp *huge = StartStamp("Huge.png");
    ASSERT_NE(huge, nullptr);
    Deliver(ViewEvent::Move, {width - 20, height - 20});
    // Half the picture is greater than the window's far corner less that half, so both limits
    // cannot hold and the left and top ones win. In a window 800 wide the halves are 450 and 799 -
    // 450 = 349, and the centre is 450.
    EXPECT_NEAR(huge->Centre()[0], (width + 100) / 2.0f, 0.01f);
    EXPECT_NEAR(huge->Centre()[1], (height + 60) / 2.0f, 0.01f);
    EXPECT_TRUE(huge->OutlineShown());
    // Escape removes the huge stamp's segment, so the numbering below starts at stamp_1 and this
    // picture adds nothing to the insert count.
    nevraview::DeliverViewEvent(document, ViewEvent::KeyDown, 0, 0, 0, 27);

    struct Case {
        Pixel at;
        bool shown;
        float cx, cy; // the centre, by hand: clamped to 32 .. W - 32, 16 .. H - 16
    };
    // The window's far corner in pixels.
    float const W = float(width - 1), H = float(height - 1);
    // The outline shows while the pointer is at least 8 pixels from the window's limits, 0 and W
    // or H. Thus 8 is shown and 7 hidden; height - 8 lies 7 from H and is hidden, and width - 9
    // lies 8 from W and is shown. The centre is clamped in both states.
    for (Case const c : {Case{{100, 100}, true, 100, 100}, Case{{8, 8}, true, 32, 16}, Case{{7, 100}, false, 32, 100},
                         Case{{100, height - 8}, false, 100, H - 16}, Case{{width - 9, 60}, true, W - 32, 60}, Case{{width - 3, 3}, false, W - 32, 16}}) {
        EOpStamp *stamp = StartStamp("Logo.png");
        ASSERT_NE(stamp, nullptr);
        Deliver(ViewEvent::Move, c.at);
        std::string const where = std::to_string(c.at.x) + "," + std::to_string(c.at.y);
        EXPECT_EQ(stamp->OutlineShown(), c.shown) << where;
        TC_Key const outline = Child(view->GetWindowspaceKey(), "line");
        ASSERT_NE(outline, -1) << where;
        // Hiding empties the segment but keeps it: "line" still exists, with no polyline in it.
        // The stamp draws its outline as one polyline, unlike the four lines of the image tool.
        EXPECT_EQ(Items(outline, "polyline").size(), c.shown ? 1u : 0u) << where;
        EXPECT_NEAR(stamp->Centre()[0], c.cx, 0.01f) << where;
        EXPECT_NEAR(stamp->Centre()[1], c.cy, 0.01f) << where;
        // The key is taken while the tool is still current. After the release has ended the tool,
        // the checks go by this key and leave the operator pointer alone.
        TC_Key const item = stamp->ItemKey();
        // A release still places it, at the clamped centre.
        Deliver(ViewEvent::LeftDown, c.at, kLeft);
        Deliver(ViewEvent::LeftUp, c.at);
        EXPECT_NE(CurrentId(), StampOperatorId()) << where;
        EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1) << where;
        EXPECT_EQ(Items(item, "mesh").size(), 1u) << where;
    }
    EXPECT_EQ(Executed("ECmdInsertStamp"), 6);
    EXPECT_EQ(Children(Child(StampParent(), "stamps")),
              (std::vector<std::string>{"stamp_1", "stamp_2", "stamp_3", "stamp_4", "stamp_5", "stamp_6"}));
}

TEST_F(PictureToolsTest, ADrawingTakesTheStampAsAnImageOtherModelsAsAStamp)
{
    // A model type of 1 is the drawing, so the sample has to start as something else for the first
    // half to take the stamp command.
    ASSERT_NE(document->GetNevraType(), 1);
    EOpStamp *stamp = StartStamp("Logo.png");
    ASSERT_NE(stamp, nullptr);
    Deliver(ViewEvent::Move, P);
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::LeftUp, P);
    EXPECT_EQ(Executed("ECmdInsertStamp"), 1);
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 0);
    TC_Key const placed = Child(Child(StampParent(), "stamps"), "stamp_1");
    std::vector<float> const before = MeshPixels(placed);
    ASSERT_EQ(before.size(), 4u);

    EXPECT_NEAR((before[0] + before[2]) / 2, P.x, 1.5f);
    EXPECT_NEAR((before[1] + before[3]) / 2, P.y, 1.5f);

    // The stamp keeps the camera it was placed with, so it stays at its
    // place on the screen when the model turns.
    auto camera_of = [&](TC_Key segment) {
        // Position alone is compared; an orbit moves the camera about its target, so it is enough
        // to see the turn.
        std::vector<float> position(3);
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Show_Camera_Position(&position[0], &position[1], &position[2]);
        manager->TC_Close_Segment();
        return position;
    };
    std::vector<float> const placed_with = camera_of(view->GetSceneKey());
    EXPECT_EQ(camera_of(placed), placed_with);
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Orbit_Camera(40, 25);
    manager->TC_Close_Segment();
    // Makes the next check mean something: if the orbit had not moved the scene's camera, an
    // unchanged stamp camera would prove nothing.
    EXPECT_NE(camera_of(view->GetSceneKey()), placed_with);
    EXPECT_EQ(camera_of(placed), placed_with);

    // A drawing: the image command, at the pointer.
    manager->TC_Open_Segment_By_Key(model->FindConfigurationKey());
    // The user option on the configuration segment is what turns the same document into a drawing,
    // as the type read back below confirms.
    manager->TC_Set_User_Options("nevra type=drawing");
    manager->TC_Close_Segment();
    ASSERT_EQ(document->GetNevraType(), 1);
    stamp = StartStamp("Logo.png");
    ASSERT_NE(stamp, nullptr);
    Deliver(ViewEvent::Move, P);
    Deliver(ViewEvent::LeftDown, P, kLeft);
    Deliver(ViewEvent::LeftUp, P);
    // The counts are totals for the test: the image command goes from 0 to 1, while the stamp
    // command stays at the 1 of the first half.
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 1);
    EXPECT_EQ(Executed("ECmdInsertStamp"), 1);
}

TEST_F(PictureToolsTest, PicturesThatDoNotLoadLeaveTheToolAndNameTheFile)
{
    TC_Key const comment = MakeComment();
    // Taken before the first attempt and compared after each one, so that an item left behind by a
    // failed picture is noticed.
    std::vector<std::string> const items = Children(comment);
    for (char const *file : {"Picture.gif", "Picture.tif", "Truncated.png"}) {
        // The image tool.
        AnswerSheet(file);
        // The message box is written to the error stream in these runs. Capture starts just before
        // the command and ends just after it, so the text belongs to this file alone.
        testing::internal::CaptureStderr();
        Command(33183);
        std::string const said = testing::internal::GetCapturedStderr();
        EXPECT_NE(CurrentId(), ImageOperatorId()) << file;
        EXPECT_NE(said.find("message box"), std::string::npos) << file << ": " << said;
        EXPECT_NE(said.find(file), std::string::npos) << file << ": " << said;
        EXPECT_EQ(Children(comment), items) << file;

        // The stamp tool.
        TC_Key const stamps = Child(StampParent(), "stamps");
        // On the first round "stamps" may not exist yet; no children is then the state to compare
        // with.
        std::vector<std::string> const before = stamps == -1 ? std::vector<std::string>{} : Children(stamps);
        testing::internal::CaptureStderr();
        EOpStamp *stamp = StartStamp(file);
        std::string const told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stamp, nullptr) << file << ": the tool is left";
        EXPECT_NE(CurrentId(), StampOperatorId()) << file;
        EXPECT_NE(told.find(file), std::string::npos) << file << ": " << told;
        EXPECT_EQ(Children(Child(StampParent(), "stamps")), before) << file;
        EXPECT_EQ(Child(view->GetWindowspaceKey(), "line"), -1) << file;
    }
    EXPECT_EQ(OpenComment(), comment);
    EXPECT_EQ(Executed("ECmdInsertImageMarkup"), 0);
    EXPECT_EQ(Executed("ECmdInsertStamp"), 0);
}

TEST_F(PictureToolsTest, ADirectStampIsPlacedWithoutInteraction)
{
    RedlineHooks const &h = Hooks();
    // This operator is not handed to the operator manager, so the test keeps ownership and deletes
    // it after placeStamp.
    NevraOperator *op = h.makeStampOperator(view);
    ASSERT_NE(op, nullptr);
    h.setStampFile(op, EString("Logo.png"));
    // The place comes from the request, not from a pointer event; nothing is delivered to the view
    // in this test.
    StampRequest request;
    request.path = EString("Logo.png");
    request.x = 0.25f;
    request.y = -0.5f;
    h.placeStamp(op, request);
    delete op;
    EXPECT_EQ(Executed("ECmdInsertStamp"), 1);
    TC_Key const item = Child(Child(StampParent(), "stamps"), "stamp_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Items(item, "mesh").size(), 1u);
    EXPECT_TRUE(model->GetModified(0) && model->GetModified(1));
}

} // namespace
