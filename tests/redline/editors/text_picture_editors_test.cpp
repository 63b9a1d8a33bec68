// The text box, image and stamp editors on items the tools made in the
// sample document's view, driven as the edit handlers drive them: which
// part of a text item a press takes hold of and where the text lands; a
// picture's click, move and mirrored resize, read back from its mesh; a
// stamp that never mirrors and stops at the window's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/redline_hooks.h"
#include "redline/editors/picture_editors.h"
#include "redline/editors/text_box_editor.h"
#include "redline/operators/stamp_operator.h"
#include "tests/redline/editors/editors_fixture.h"

namespace {

using namespace editors_test;
using text_dialog_script::Answer;
namespace ui = platform::ui;

// Puts text, image and stamp editors through one routine: a tool places an item, an editor made
// for it gets a press and a release, and the outcome is read back from the segment tree. Pixels
// become viewpoint points before they reach an editor; texts are then compared in viewpoint units
// and picture meshes in pixels. Answers for dialogs are queued before the action that asks for
// them. The text tests look their item up by name again after an edit, while the picture tests
// keep the item's key and read its mesh anew. The stamp fixture builds on the picture fixture and
// shares its file and mesh helpers.
class TextBoxEditorTest : public EditorsTest {
protected:
    // A failed ASSERT in the base set-up leaves just that function, so the failure has to be asked
    // for here before width, height and K are relied on.
    void SetUp() override
    {
        EditorsTest::SetUp();
        if (HasFatalFailure())
            return;
        Tip = K;
        Left = {width / 8, height * 7 / 8};
        Right = {width * 3 / 8, height * 7 / 8};
        // The tests expect a drop at exactly these pixels. If one of them snapped to geometry, the
        // anchor or the text would land elsewhere and the position checks would fail for a reason
        // that has nothing to do with the editor.
        for (Pixel p : {Left, Right, Pixel{K.x - 40, K.y - 40}})
            ASSERT_FALSE(Snaps(p)) << p.x << "," << p.y;
        // A new comment whose text font is kSize high (object-relative
        // units).
        Command(33005);
        comment = OpenComment();
        ASSERT_NE(comment, -1);
        document->GetOperatorMgr()->ClearOperatorStack(true);
        manager->TC_Open_Segment_By_Key(comment);
        // The font is set on the comment's segment, so that texts made below it inherit it.
        // std::to_string turns the size into "size=0.050000 oru", and the landing offsets checked
        // later are multiples of that number.
        manager->TC_Set_Text_Font(("size=" + std::to_string(kSize) + " oru").c_str());
        manager->TC_Close_Segment();
    }

    /* text_1 by the leader text tool: tip at Tip, text beside at. */
    void LeaderText(Pixel at)
    {
        // The first click fixes the tip and the second the text. The answer is queued between
        // them, so it is waiting when the second click needs the text "note".
        Command(33010);
        Click(Tip);
        Deliver(ViewEvent::Move, at);
        script.Queue(Answer{true, std::string("note")});
        Click(at);
    }

    /* The one text's position (viewpoint) and the item's alignment. */
    Point3 TextAt(TC_Key item)
    {
        // One text gives three floats. A missing or a second text makes the size 0 or 6, which is
        // reported and answered with the zero point; EXPECT is used because ASSERT cannot stand in
        // a function that returns a value.
        std::vector<float> const p = PointsOf(item, "text");
        EXPECT_EQ(p.size(), 3u);
        return p.size() == 3 ? ToVp(p.data()) : Point3{};
    }
    std::string Alignment(TC_Key item)
    {
        EString alignment;
        manager->TC_Open_Segment_By_Key(item);
        manager->TC_Show_Text_Alignment(alignment);
        manager->TC_Close_Segment();
        return text_of(alignment);
    }
    // Sets the alignment on a scratch segment and reads it back, so that an expected value such as
    // ">^" is compared in whatever spelling the manager answers with. The scratch segment is
    // closed before it is deleted and leaves nothing behind for the next call.
    std::string AlignmentAsShown(char const *alignment)
    {
        manager->TC_Open_Segment("/alignment as shown");
        manager->TC_Set_Text_Alignment(alignment);
        EString shown;
        manager->TC_Show_Text_Alignment(shown);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("/alignment as shown");
        return text_of(shown);
    }

    static constexpr float kSize = 0.05f;
    Pixel Tip{}, Left{}, Right{};
    TC_Key comment = -1;
    text_dialog_script::Script script;
};

TEST_F(TextBoxEditorTest, ATextWithoutLeaderMovesAsABoxWhereverItIsPressed)
{
    Command(33009);
    script.Queue(Answer{true, std::string("plain")});
    Click(K);
    ASSERT_NE(Item("text_1"), -1);
    // The three presses are on the insertion pixel, 60 pixels to its right and 40 pixels up and
    // left of it. They stay fixed while the text moves on by 20 pixels right and 10 up in each
    // pass, so the distance between press and text differs from pass to pass.
    for (Pixel press : {K, Pixel{K.x + 60, K.y}, Pixel{K.x - 40, K.y - 40}}) {
        SCOPED_TRACE(std::to_string(press.x) + "," + std::to_string(press.y));
        // Read anew in each pass, because the previous pass has already moved the text.
        Point3 const before = TextAt(Item("text_1"));
        auto editor = Editor(6, "text_1");
        Point3 const from = Vp(press), to = Vp({press.x + 20, press.y - 10});
        TC_Key const key = Gesture(*editor, from, to);
        EXPECT_TRUE(static_cast<EModifyTextBox *>(editor.get())->MovesBox());
        EXPECT_EQ(key, Item("text_1"));
        Point3 const after = TextAt(Item("text_1"));
        // The text has to shift by the drag's own vector and keep its distance from the press; it
        // must not jump to the point of release.
        EXPECT_NEAR(after[0], before[0] + to[0] - from[0], 1e-4f);
        EXPECT_NEAR(after[1], before[1] + to[1] - from[1], 1e-4f);
        EXPECT_TRUE(Items(Item("text_1"), "line").empty()) << "no leader appears";
    }
    // The editor's working segment in window space must be gone once the gesture has ended.
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "textbox"), -1);
}

TEST_F(TextBoxEditorTest, PressedNearerTheAnchorOnlyTheAnchorMoves)
{
    LeaderText(Left);
    TC_Key const item = Item("text_1");
    ASSERT_NE(item, -1);
    Point3 const text = TextAt(item);
    auto editor = Editor(6, "text_1");
    Point3 const to = Vp({K.x - 40, K.y - 40});
    // The press is 3 pixels beside the tip and far from the text at Left, so the anchor is the
    // nearer of the two. The release point is one that the set-up found free of snapping.
    Gesture(*editor, Vp({Tip.x + 3, Tip.y}), to);
    EXPECT_FALSE(static_cast<EModifyTextBox *>(editor.get())->MovesBox());
    ExpectPoint(TextAt(Item("text_1")).v, text, 1e-4f, "the text stays");
    // The anchor is stored as a single marker, hence three floats. It has to sit at the release
    // point itself, without the font-size offsets that a moved box gets.
    std::vector<float> const marker = InVp(PointsOf(Item("text_1"), "marker"));
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_NEAR(marker[0], to[0], 1e-4f);
    EXPECT_NEAR(marker[1], to[1], 1e-4f);
    // A rewritten item must not keep its former text beside the new one.
    EXPECT_EQ(Items(Item("text_1"), "text").size(), 1u);
}

TEST_F(TextBoxEditorTest, TheBoxLandsBesideAndAboveTheLeaderEndAndCrossingTheAnchorFlipsItsSide)
{
    LeaderText(Left);
    TC_Key const item = Item("text_1");
    ASSERT_NE(item, -1);
    EXPECT_EQ(Alignment(item), AlignmentAsShown(">^"));
    struct Case {
        char const *what;
        Pixel from, to;
        float dx; // in font sizes
        char const *alignment;
    };
    // The order matters: the second case presses at Right, where the first one dropped the box. It
    // lands 20 pixels above Left, so a text that had merely returned to its first place would not
    // pass.
    Case const cases[] = {
        {"across to the right of the anchor", Left, Right, -0.333f, "<^"},
        {"back to the left", Right, {Left.x, Left.y - 20}, 0.333f, ">^"},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = Editor(6, "text_1");
        Point3 const to = Vp(c.to);
        Gesture(*editor, Vp(c.from), to);
        EXPECT_TRUE(static_cast<EModifyTextBox *>(editor.get())->MovesBox());
        Point3 const text = TextAt(Item("text_1"));
        // With kSize 0.05, the first case expects the text 0.01665 left of the release point and
        // 0.025 above it; the second expects 0.01665 to the right and the same height.
        EXPECT_NEAR(text[0], to[0] + c.dx * kSize, 1e-4f);
        EXPECT_NEAR(text[1], to[1] + 0.5f * kSize, 1e-4f);
        EXPECT_EQ(Alignment(Item("text_1")), AlignmentAsShown(c.alignment));
        // The item may be written again during the move, but it has to keep its name, since the
        // lookups of the next pass depend on it.
        EXPECT_EQ(text_of(editor->ItemName()), "text_1");
        std::vector<float> const anchor = InVp(PointsOf(Item("text_1"), "marker"));
        ASSERT_EQ(anchor.size(), 3u);
        EXPECT_NEAR(anchor[0], Vp(Tip)[0], 1e-4f) << "the anchor stays";
        EXPECT_NEAR(anchor[1], Vp(Tip)[1], 1e-4f);
    }
}

/* Applies the closed dialog to the editor, as the edit handlers do. */
class Applier : public ESheetDialogResponder {
public:
    explicit Applier(EModifyMarkup *e) : editor(e) {}
    // Called when the text dialog closes; it hands the dialog on to the editor, which takes the
    // new text from it. The counter lets a test tell a dialog that came back once from one that
    // did not come back.
    void SheetDialogDismissed(ESheetDialog *dialog) override
    {
        ++told;
        editor->ApplyTextDialog(dialog);
    }
    // Not owned. The tests declare the editor before the applier, so it is destroyed after it and
    // the pointer stays valid throughout.
    EModifyMarkup *editor;
    int told = 0;
};

TEST_F(TextBoxEditorTest, AnEditedTextIsPlacedAgainWithItsLeader)
{
    LeaderText(Left);
    TC_Key const item = Item("text_1");
    ASSERT_NE(item, -1);
    Point3 const text = TextAt(item);
    std::vector<float> const anchor = PointsOf(item, "marker");
    ASSERT_EQ(anchor.size(), 3u);
    auto editor = Editor(6, "text_1");
    Applier applier(editor.get());
    // Queued before EditText, because the scripted dialog is answered within that call: the count
    // of dismissals is checked straight after it.
    script.Queue(Answer{true, std::string("changed")});
    editor->EditText(&applier, 0);
    ASSERT_EQ(applier.told, 1);
    ASSERT_EQ(script.opened.size(), 2u) << "the tool's dialog, then the editor's";
    // The dialog has to open with the item's present text, not empty and not with the queued
    // answer.
    EXPECT_EQ(script.opened.back(), "note");
    std::vector<TC_Key> const texts = Items(Item("text_1"), "text");
    ASSERT_EQ(texts.size(), 1u);
    float p[3];
    EString written;
    manager->TC_Show_Text(texts[0], &p[0], &p[1], &p[2], written);
    EXPECT_EQ(text_of(written), "changed");
    ExpectPoint(TextAt(Item("text_1")).v, text, 1e-4f, "the text stays in place");
    // Compared as stored, without a conversion to viewpoint, so that even a small rewrite of the
    // anchor's coordinates would show.
    std::vector<float> const kept = PointsOf(Item("text_1"), "marker");
    ASSERT_EQ(kept.size(), 3u);
    ExpectNear3(kept.data(), anchor.data(), 1e-5f, "anchor");
    EXPECT_EQ(Items(Item("text_1"), "line").size(), 1u) << "one leader";
    EXPECT_EQ(Alignment(Item("text_1")), AlignmentAsShown(">^"));
}

TEST_F(TextBoxEditorTest, AnEditedCloudIsWrittenAgainAroundItsNewText)
{
    Command(33018);
    script.Queue(Answer{true, std::string("note")});
    Click(K);
    TC_Key const item = Item("cloud_1");
    ASSERT_NE(item, -1);
    // Gives the number of marker floats and the markers' width in viewpoint units. Four corners
    // make 12 floats. With no markers the width would be a huge negative number, which is why the
    // count is checked before the width is used.
    auto box_of = [&](TC_Key key) {
        std::vector<float> const m = InVp(PointsOf(key, "marker"));
        float lo = 1e30f, hi = -1e30f;
        for (size_t i = 0; i + 2 < m.size(); i += 3)
            lo = std::min(lo, m[i]), hi = std::max(hi, m[i]);
        return std::make_pair(m.size(), hi - lo);
    };
    auto const before = box_of(item);
    ASSERT_EQ(before.first, 12u);
    auto editor = Editor(5, "cloud_1");
    Applier applier(editor.get());
    script.Queue(Answer{true, std::string("a much longer note")});
    editor->EditText(&applier, 0);
    ASSERT_EQ(applier.told, 1);
    TC_Key const written = Item("cloud_1");
    ASSERT_NE(written, -1);
    std::vector<TC_Key> const texts = Items(written, "text");
    ASSERT_EQ(texts.size(), 1u);
    float p[3];
    EString text;
    manager->TC_Show_Text(texts[0], &p[0], &p[1], &p[2], text);
    EXPECT_EQ(text_of(text), "a much longer note");
    auto const after = box_of(written);
    EXPECT_EQ(after.first, 12u) << "four corner markers";
    // The text grows from 4 to 18 characters, so a box fitted to it must become more than twice as
    // wide; a box kept from the old text would fail.
    EXPECT_GT(after.second, 2 * before.second) << "the box takes the longer text";
    EXPECT_FALSE(Items(written, "circular arc").empty()) << "the scallops";
}

/* Writes a width x height PNG at path through the reader's own encoder. */
bool write_png(char const *path, int width, int height)
{
    mdreader::EDbImage image;
    // The byte count is 4 per pixel, 64 * 32 * 4 = 8192 for the test's picture. The cast comes
    // first so that the product is formed in size_t and not in int.
    if (!image.SetSize(width, height, EString("RGBA"), static_cast<size_t>(width) * height * 4))
        return false;
    // Every fourth byte is the alpha value 255 and the other three are 0, 60 and 120, so each
    // pixel is the same opaque colour.
    for (size_t i = 0; i < image.GetDataSize(); ++i)
        image.GetData()[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 60 * (i % 4));
    EBitmap bitmap;
    bitmap.SetFromTolvarImage(image);
    return bitmap.SaveToFile(EString(path));
}

// Supplies a picture file and reads placed pictures back as pixels. Both the image and the stamp
// tests compare vertices in the order in which the mesh stores them, since that order shows
// whether a picture is mirrored.
class PictureEditorsTest : public EditorsTest {
protected:
    void SetUp() override
    {
        EditorsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Answers left over from another test would be taken before the one pushed here, so the
        // queue is emptied at both ends of a test.
        ui::clear_scripted_answers();
        ASSERT_TRUE(write_png("Logo.png", 64, 32));
        P = {width / 3, height / 2};
    }
    void TearDown() override
    {
        ui::clear_scripted_answers();
        EditorsTest::TearDown();
    }

    /* image_1: the 64 by 32 pixel picture centred at P. */
    TC_Key PlaceImage()
    {
        PrepareMarkupComment(addin);
        if (OpenComment() == -1)
            CreateCommentWithView(view);
        // Stands for the user choosing Logo.png. It is pushed before the command, so that the file
        // dialog finds it whenever the tool asks.
        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::FileDialog;
        answer.result = ui::kIdOk;
        answer.path = "Logo.png";
        ui::push_scripted_answer(answer);
        Command(33183);
        Deliver(ViewEvent::Move, P);
        Deliver(ViewEvent::LeftDown, P, kLeft);
        Deliver(ViewEvent::LeftUp, P);
        return Item("image_1");
    }

    /* The mesh vertices of item in pixels (x, y each), converted in segment
     * (the scene, or a stamp's own segment with its camera). */
    std::vector<float> MeshPixels(TC_Key item, TC_Key segment)
    {
        // An item without exactly one mesh gives an empty list, which the callers catch by
        // asserting 8 values, two for each of the four vertices.
        std::vector<TC_Key> const meshes = Items(item, "mesh");
        if (meshes.size() != 1)
            return {};
        int32_t rows = 0, columns = 0;
        // Room for 4 vertices of 3 floats, the 2 by 2 mesh of a picture. TC_Show_Mesh fills as
        // many as the mesh has, so a finer mesh would need a larger buffer.
        float mesh[12] = {};
        TC_Show_Mesh(meshes[0], &rows, &columns, mesh);
        std::vector<float> pixels;
        // The conversion below starts from ".", the open segment, so the segment opened here
        // decides which camera turns the vertices into pixels.
        OpenUnder(segment);
        for (int i = 0; i < 4; ++i) {
            float p[3] = {mesh[3 * i], mesh[3 * i + 1], mesh[3 * i + 2]};
            manager->TC_Compute_Coordinates(".", "world", p, "local pixels", p);
            pixels.push_back(p[0]);
            pixels.push_back(p[1]);
        }
        CloseUnder(segment);
        return pixels;
    }
    /* Opens the scene for the scene's key; for a stamp, a scratch segment
     * below the scene with the stamp's own camera, in which the stamp is
     * seen as drawn. */
    void OpenUnder(TC_Key segment)
    {
        // Leaves one segment open for the scene and two for a stamp. CloseUnder must be called
        // with the same key, as it uses the key to decide how many to close.
        TC_Key const scene = view->GetSceneKey();
        if (segment == scene) {
            manager->TC_Open_Segment_By_Key(scene);
            return;
        }
        float position[3], target[3], up[3], w = 0, h = 0;
        EString projection;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Show_Net_Camera(position, target, up, &w, &h, projection);
        manager->TC_Close_Segment();
        manager->TC_Open_Segment_By_Key(scene);
        manager->TC_Open_Segment("stamp camera of the test");
        manager->TC_Set_Camera(position, target, up, "orthographic", w, h);
    }
    void CloseUnder(TC_Key segment)
    {
        // The scratch segment was opened by a name relative to the scene, so it is closed and
        // deleted while the scene is still open.
        if (segment != view->GetSceneKey()) {
            manager->TC_Close_Segment();
            manager->TC_Delete_Segment("stamp camera of the test");
        }
        manager->TC_Close_Segment();
    }
    /* The viewpoint point of pixel p under segment's camera. */
    Point3 VpIn(TC_Key segment, float x, float y)
    {
        Point3 out{{x, y, 0}};
        float w[3] = {x, y, 0};
        Convert("local pixels", w, "viewpoint", out.v);
        (void)segment;
        return out;
    }

    /* The box of mesh pixels: left, top, right, bottom. */
    static std::vector<float> Box(std::vector<float> const &mesh)
    {
        // Starts inside out, so the first vertex sets all four sides. A picture of 64 by 32 about
        // P gives P.x - 32, P.y - 16, P.x + 32, P.y + 16, top being the smaller y.
        std::vector<float> box = {1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i + 1 < mesh.size(); i += 2) {
            box[0] = std::min(box[0], mesh[i]);
            box[1] = std::min(box[1], mesh[i + 1]);
            box[2] = std::max(box[2], mesh[i]);
            box[3] = std::max(box[3], mesh[i + 1]);
        }
        return box;
    }

    Pixel P{};
};

TEST_F(PictureEditorsTest, AnImageCornerClickChangesNothingAndAFarPressMovesIt)
{
    TC_Key const item = PlaceImage();
    ASSERT_NE(item, -1);
    TC_Key const scene = view->GetSceneKey();
    std::vector<float> const before = MeshPixels(item, scene);
    ASSERT_EQ(before.size(), 8u);
    TC_Key const mesh = Items(item, "mesh")[0];

    // A click on a corner (the one the mesh lists first).
    {
        auto editor = Editor(9, "image_1");
        ASSERT_NE(editor, nullptr);
        // The mesh gives fractional pixels and Vp takes whole ones, so the press can be up to half
        // a pixel off the corner on each axis; it must still count as a press on the corner.
        Point3 const corner = Vp({static_cast<int32_t>(std::lround(before[0])), static_cast<int32_t>(std::lround(before[1]))});
        NevraEventInfo event;
        editor->BeginDrag(corner.v, event);
        EXPECT_FALSE(static_cast<EModifyImage *>(editor.get())->IsMoving());
        EXPECT_EQ(editor->EndDrag(corner.v, event), item);
        // An unchanged key shows that the mesh was left alone; one deleted and written again with
        // equal vertices would have another key.
        EXPECT_EQ(Items(item, "mesh"), std::vector<TC_Key>{mesh}) << "the same mesh";
    }
    // Pressed at the centre, 35 pixels from every corner (more than 0.1 of
    // the width), it moves.
    auto editor = Editor(9, "image_1");
    Gesture(*editor, Vp(P), Vp({P.x + 20, P.y + 10}));
    EXPECT_TRUE(static_cast<EModifyImage *>(editor.get())->IsMoving());
    std::vector<float> const after = MeshPixels(item, scene);
    ASSERT_EQ(after.size(), 8u);
    std::vector<float> const was = Box(before), now = Box(after);
    // In the order of the box: left, top, right, bottom. Opposite sides shift by the same amount,
    // so this also checks that the size is kept.
    float const shift[4] = {20, 10, 20, 10};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(now[i], was[i] + shift[i], 1.0f) << i;
    EXPECT_EQ(Child(view->GetWindowspaceKey(), "EModifyImage"), -1);
    EXPECT_TRUE(model->GetModified(0) && model->GetModified(1));
}

TEST_F(PictureEditorsTest, AnImageCornerDraggedAcrossItsOppositeMirrorsThePicture)
{
    TC_Key const item = PlaceImage();
    ASSERT_NE(item, -1);
    // Its corners by hand: 64 by 32 pixels about P.
    float const left = P.x - 32.0f, right = P.x + 32.0f, top = P.y - 16.0f, bottom = P.y + 16.0f;
    auto editor = Editor(9, "image_1");
    // The bottom-right corner goes 20 pixels beyond the left side and 10 above the top. The new
    // extent of 20 by 10 has the picture's own 2 to 1 shape, so the corner can land on the release
    // point with the proportions kept.
    Pixel const to{P.x - 32 - 20, P.y - 16 - 10};
    Gesture(*editor, Vp({P.x + 32, P.y + 16}), Vp(to));
    auto *image = static_cast<EModifyImage *>(editor.get());
    EXPECT_EQ(image->Handle(), 2);
    EXPECT_EQ(image->Opposite(), 0);
    std::vector<float> const mesh = MeshPixels(item, view->GetSceneKey());
    ASSERT_EQ(mesh.size(), 8u);
    // c0 the opposite (top-left) corner, c2 the dragged one, c1 and c3 the
    // others; stored c2, c3, c1, c0.
    float const c0[2] = {left, top}, c2[2] = {float(to.x), float(to.y)};
    // Relative to P the vertices are (-52, -26), (-32, -26), (-52, -16) and (-32, -16). The list
    // still begins with the dragged corner although that is now the top left one, and this is what
    // turns the picture over on both axes.
    float const expected[4][2] = {{c2[0], c2[1]}, {c0[0], c2[1]}, {c2[0], c0[1]}, {c0[0], c0[1]}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mesh[2 * i], expected[i][0], 1.5f) << i;
        EXPECT_NEAR(mesh[2 * i + 1], expected[i][1], 1.5f) << i;
    }
    (void)right;
    (void)bottom;
    EXPECT_EQ(Items(item, "marker").size(), 4u);
}

// Stamps lie below the active sheet and not in the comment, and are drawn with a camera of their
// own. Their pixels are therefore read with the stamp's key as the segment, where the image tests
// pass the scene.
class StampEditorTest : public PictureEditorsTest {
protected:
    /* stamp_1 placed by the stamp tool with its centre at pixel at. */
    TC_Key PlaceStamp(Pixel at)
    {
        RedlineHooks const &h = Hooks();
        NevraOperator *op = h.makeStampOperator(view);
        // The operator is made through the hook and set on the operator stack before it gets its
        // file. With the file handed over directly, no dialog answer has to be queued.
        document->GetOperatorMgr()->SetOperator(op);
        h.setStampFile(op, EString("Logo.png"));
        Deliver(ViewEvent::Move, at);
        Deliver(ViewEvent::LeftDown, at, kLeft);
        Deliver(ViewEvent::LeftUp, at);
        return Child(Child(view->GetActiveSheetKey(), "stamps"), "stamp_1");
    }
    // Built directly with the stamps segment as the item's parent. The concrete type is returned,
    // so the tests can ask IsMoving without the cast that the other editors need.
    std::unique_ptr<EModifyStamp> StampEditor(TC_Key item)
    {
        return std::make_unique<EModifyStamp>(view, addin, item, Child(view->GetActiveSheetKey(), "stamps"));
    }
};

TEST_F(StampEditorTest, AStampNeverMirrorsAndAnEditWithoutADragChangesNothing)
{
    Pixel const at{width / 2, height / 2};
    TC_Key const item = PlaceStamp(at);
    ASSERT_NE(item, -1);
    std::vector<float> const before = MeshPixels(item, item);
    ASSERT_EQ(before.size(), 8u);
    std::vector<float> const box = Box(before);
    EXPECT_NEAR(box[2] - box[0], 64, 1.5f);
    EXPECT_NEAR(box[3] - box[1], 32, 1.5f);
    TC_Key const mesh = Items(item, "mesh")[0];
    {
        auto editor = StampEditor(item);
        NevraEventInfo event;
        Point3 const corner = VpIn(item, box[2], box[3]);
        editor->BeginDrag(corner.v, event);
        EXPECT_EQ(editor->EndDrag(corner.v, event), item);
        EXPECT_EQ(Items(item, "mesh"), std::vector<TC_Key>{mesh});
    }
    // The bottom-right corner dragged across the top-left one: the stamp
    // now spans from there to the old top-left corner, in the usual order
    // (bottom-right, bottom-left, top-right, top-left).
    auto editor = StampEditor(item);
    // As in the image test the release point lies 20 pixels left of and 10 above the opposite
    // corner, so the two outcomes can be compared.
    float const to[2] = {box[0] - 20, box[1] - 10};
    Gesture(*editor, VpIn(item, box[2], box[3]), VpIn(item, to[0], to[1]));
    EXPECT_FALSE(editor->IsMoving());
    std::vector<float> const mesh_now = MeshPixels(item, item);
    ASSERT_EQ(mesh_now.size(), 8u);
    // The new stamp is 20 by 10 pixels: its right and bottom sides are the old left and top, its
    // left and top the release point.
    float const l = to[0], t = to[1], r = box[0], b = box[1];
    // The first vertex is the bottom right of the new box, not the dragged corner as with an
    // image. The order has been put back to the usual one, so the picture stays upright.
    float const expected[4][2] = {{r, b}, {l, b}, {r, t}, {l, t}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mesh_now[2 * i], expected[i][0], 1.5f) << i;
        EXPECT_NEAR(mesh_now[2 * i + 1], expected[i][1], 1.5f) << i;
    }
    EXPECT_EQ(Child(view->GetSceneKey(), "EModifyStamp"), -1);
}

TEST_F(StampEditorTest, AStampMovedAgainstAWindowEdgeStopsThereWithItsSize)
{
    Pixel const at{width / 2, height / 2};
    TC_Key const item = PlaceStamp(at);
    ASSERT_NE(item, -1);
    std::vector<float> const box = Box(MeshPixels(item, item));
    ASSERT_EQ(box.size(), 4u);
    auto editor = StampEditor(item);
    // Pressed at its centre and pulled far past the left edge and up.
    Gesture(*editor, VpIn(item, float(at.x), float(at.y)), VpIn(item, -200.0f, float(at.y) - 20));
    EXPECT_TRUE(editor->IsMoving());
    std::vector<float> const now = Box(MeshPixels(item, item));
    // The pull by -200 - width / 2 would take the left side from width / 2 - 32 to -232. It is
    // held at 0, and the whole stamp with it, which the unchanged width confirms.
    EXPECT_NEAR(now[0], 0, 1.5f) << "against the left edge";
    EXPECT_NEAR(now[2] - now[0], box[2] - box[0], 1.5f) << "the width stays";
    EXPECT_NEAR(now[1], box[1] - 20, 1.5f) << "free in y";
    EXPECT_NEAR(now[3] - now[1], box[3] - box[1], 1.5f);
}

} // namespace
