// A comment's saved view: the camera text, the component records of an
// assembly, the section and overlay parts, the layers of a drawing, and
// bringing them back through the view's display-state manager.
#include <cmath>
#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "platform/nevraview/display_records.h"
#include "platform/nevraview/display_state.h"
#include "redline/addin/comment_view.h"
#include "redline/model/camera_text.h"

namespace addin_test {
namespace {

// Turns a null text into an empty string, because building a std::string from a null pointer is
// undefined.
std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

// The sample files are written once for the suite, while each test opens them for itself through
// OpenFile. The helpers read the comment's segments directly, so what was stored is checked
// without going through the restore code.
class CommentViewTest : public AddInTest {
protected:
    // A static function of this name hides the one in AddInTest, so the base version has to be
    // called explicitly or its set-up would be skipped.
    static void SetUpTestSuite()
    {
        AddInTest::SetUpTestSuite();
        ASSERT_TRUE(sample_document::write_assembly("view_assembly.tsf"));
        ASSERT_TRUE(sample_document::write_drawing("view_drawing.tsf"));
    }

    // The order matters to the helpers: they use the manager without checking it, so it is taken
    // here, once the graphics have been started.
    void SetUp() override
    {
        AddInTest::SetUp();
        StartGraphics();
        manager = TolvarUtils::Manager();
    }

    // Returns null when the file cannot be opened, which the callers assert against. The opened
    // view also becomes the frame's current one, and RestoreCommentLayers depends on that because
    // it is given no view.
    TolvarView *OpenFile(char const *file)
    {
        EDocument *document = documents->OpenDocument(file, "null", 0);
        if (!document)
            return nullptr;
        // Opening a second file therefore takes the current place away from the first; a test that
        // returns to the first has to set it again.
        frame->SetCurrentView(document->GetView());
        return document->GetView();
    }

    /* A comment segment in the view's container. */
    TC_Key MakeComment(TolvarView *view, char const *name = "Comment1-1")
    {
        manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        // Both levels of the path are opened by this one call, so a single close leaves them. The
        // key returned is that of the last level, the comment.
        TC_Key const key = manager->TC_KOpen_Segment((std::string("SheetReviews/") + name).c_str());
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return key;
    }

    /* The texts of the comment's "Camera". */
    std::vector<std::string> CameraTexts(TC_Key comment)
    {
        std::vector<std::string> texts;
        manager->TC_Open_Segment_By_Key(comment);
        // Asked first because opening a segment by name can make it, and a comment without a
        // camera should give an empty list and stay unchanged.
        if (TolvarUtils::SegmentExists("Camera")) {
            manager->TC_Open_Segment("Camera");
            manager->TC_Begin_Contents_Search(".", "text");
            EString type;
            TC_Key key = -1;
            // Collects every text instead of stopping at the first, so that a test can tell a
            // replaced camera from a second one added beside it.
            while (manager->TC_Find_Contents(type, &key)) {
                float x, y, z;
                EString text;
                manager->TC_Show_Text(key, &x, &y, &z, text);
                texts.push_back(text_of(text));
            }
            manager->TC_End_Contents_Search();
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return texts;
    }

    // Stands in for a capture when a test needs a camera text of its own, including malformed ones
    // that a capture would not write.
    void SetCameraText(TC_Key comment, std::string const &text)
    {
        manager->TC_Open_Segment_By_Key(comment);
        manager->TC_Open_Segment("Camera");
        // Empties the segment first, so the text inserted next is the only one there, even if the
        // comment had a camera before.
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Insert_Text(0, 0, 0, EString(text.c_str()));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }

    /* The subsegments of segment by their last names. */
    std::map<std::string, TC_Key> Children(TC_Key segment)
    {
        std::map<std::string, TC_Key> children;
        manager->TC_Open_Segment_By_Key(segment);
        manager->TC_Begin_Contents_Search(".", "subsegments");
        EString type;
        TC_Key key = -1;
        // The keys are gathered first and their names looked up only after the search has ended
        // and the segment is closed, so no lookup runs inside an open search.
        std::vector<TC_Key> keys;
        while (manager->TC_Find_Contents(type, &key))
            keys.push_back(key);
        manager->TC_End_Contents_Search();
        manager->TC_Close_Segment();
        for (TC_Key k : keys)
            children[text_of(TolvarUtils::GetShortSegName(k))] = k;
        return children;
    }

    /* The component records of the comment, by segment name, each as its
     * options "name=value" in the record's order of parts. */
    std::map<std::string, std::string> Records(TC_Key comment)
    {
        // This list fixes the order of the parts in the result. The expected strings can then be
        // compared whole, whatever order the options are stored in.
        static char const *const parts[] = {"path",     "vis",      "transmission", "color",
                                            "displaymode", "edgesinshaded", "texname", "texangle",
                                            "texscale", "translation", "matrix"};
        std::map<std::string, std::string> records;
        for (auto const &child : Children(comment)) {
            // Passes over the comment's other subsegments, such as "Camera" and "layerstate"; only
            // names that begin with "comp" are records.
            if (child.first.compare(0, 4, "comp") != 0)
                continue;
            manager->TC_Open_Segment_By_Key(child.second);
            std::string text;
            for (char const *part : parts) {
                EString value;
                // A part that is not stored is left out altogether, so an expected string also
                // proves that nothing more was recorded.
                if (!TolvarUtils::GetUserOption(part, value))
                    continue;
                // The comma goes before each part except the first: "path=assem3" and then
                // "texname=wood" give "path=assem3,texname=wood".
                text += (text.empty() ? "" : ",") + std::string(part) + "=" + text_of(value);
            }
            manager->TC_Close_Segment();
            records[child.first] = text;
        }
        return records;
    }

    // Looks through the components of the configuration the view shows now and compares short
    // names. The result is -1 when none matches.
    TC_Key Component(TolvarView *view, char const *name)
    {
        std::vector<TC_Key> found;
        CollectComponents(view->GetCurrentConfigKey(0), found);
        for (TC_Key key : found)
            if (TolvarUtils::GetShortSegName(key) == EString(name))
                return key;
        return -1;
    }

    // The target may be plain "faces" or a part such as "faces=(transmission)". The channel must
    // be 0, 1 or 2, for red, green and blue.
    float Face(TC_Key key, char const *target, int channel)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString space;
        // The colours tested lie between 0.2 and 1, so a query that fills nothing in leaves -1 and
        // fails the check instead of passing by chance.
        float values[3] = {-1, -1, -1};
        manager->TC_Show_One_Net_Color_By_Value(target, space, values);
        manager->TC_Close_Segment();
        return values[channel];
    }

    ITolvarManager *manager = nullptr;
};

// Checks the exact text, digits included, because a saved comment is read back from it. Each
// number has six decimals and a point, whatever the locale.
TEST_F(CommentViewTest, CameraTextHoldsElevenNumbersAndTheProjection)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    // These values appear in the text in this order: position 1, 0, -3.5, target 0.25, 0, 0, up 0,
    // 1, 0, then width 4, height 3 and the projection word.
    view->SetCamera(HPoint(1, 0, -3.5f), HPoint(0.25f, 0, 0), HPoint(0, 1, 0), 4, 3, "orthographic");
    TC_Key const comment = MakeComment(view);
    // A decimal-comma locale, where one is installed, changes nothing.
    char const *german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CaptureCommentView(view, comment);
    // The second capture must replace the first text. If it added another, the count below would
    // be 2.
    CaptureCommentView(view, comment);
    // The locale belongs to the whole process, so it is put back before any check can end the test
    // early.
    std::setlocale(LC_NUMERIC, "C");
    (void)german;
    std::vector<std::string> const texts = CameraTexts(comment);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "CAMERA- 1.000000 0.000000 -3.500000 0.250000 0.000000 0.000000 0.000000 1.000000 "
                        "0.000000 4.000000 3.000000 orthographic");
    manager->TC_Open_Segment_By_Key(comment);
    manager->TC_Open_Segment("Camera");
    EString visible;
    // The camera is stored as an ordinary text in the scene, so it has to be hidden or it would be
    // drawn with the markup.
    manager->TC_Show_One_Visibility("text", visible);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    EXPECT_EQ(visible, EString("off"));
}

// Each row starts from the same camera and lists what the view should show after the restore. A
// rejected text is recognised by the starting values 10, 0, 6 and 5.
TEST_F(CommentViewTest, SavedCameraIsRestored)
{
    struct Case {
        char const *file;
        char const *saved;
        // The camera the view should show: position z, target x, width.
        float position_z, target_x, width, height;
        // True where at least part of the saved camera is taken over, which includes the rows that
        // change only the field or keep only the field. It does no more than switch on the check
        // of the projection.
        bool moved;
    };
    // The view starts at position (0, 0, 10), target 0, up y, field 6 x 5.
    Case const cases[] = {
        {"view_assembly.tsf",
         "CAMERA- 0 0 20 1 0 0 0 1 0 8 7 perspective", 20, 1, 8, 7, true},
        // A field above 1e6 keeps the current field.
        {"view_assembly.tsf",
         "CAMERA- 0 0 20 1 0 0 0 1 0 8 2000000 perspective", 20, 1, 6, 5, true},
        // A drawing looked at along z keeps the saved camera...
        {"view_drawing.tsf",
         "CAMERA- 1 0 20 1 0 0 0 1 0 8 7 orthographic", 20, 1, 8, 7, true},
        // ...and one looking elsewhere keeps only its field.
        {"view_drawing.tsf",
         "CAMERA- 0.141067 0 0.99 0 0 0 0 1 0 8 7 orthographic", 10, 0, 8, 7, true},
        // Texts that are no saved camera restore none.
        {"view_assembly.tsf", "CAMERA- 0 0 20 1 0 0 0 1 0 8 nan perspective", 10, 0, 6, 5, false},
        {"view_assembly.tsf", "CAMERA- 0 0 20 1 0 0 0 1 0 8 perspective", 10, 0, 6, 5, false},
        {"view_assembly.tsf", "CAMERA- 0 0 20 1 0 0 0 1 0 8 7 fisheye", 10, 0, 6, 5, false},
        {"view_assembly.tsf", "CAMERA- 0 0 20 1 0 0 0 1 0 8 7", 10, 0, 6, 5, false},
    };
    // In the second drawing row the camera stands at (0.141067, 0, 0.99) and looks at the origin,
    // so it is tilted away from z. Position z stays 10 and target x stays 0, while the field
    // becomes 8 by 7. The row before it has x = 1 for both position and target, looks straight
    // along z, and is restored whole.
    for (Case const &c : cases) {
        TolvarView *view = OpenFile(c.file);
        ASSERT_NE(view, nullptr) << c.saved;
        view->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 6, 5, "orthographic");
        TC_Key const comment = MakeComment(view);
        SetCameraText(comment, c.saved);
        RestoreCommentView(addin, comment);
        TolvarCamera const now(view->GetSceneKey());
        EXPECT_NEAR(now.GetPosition().z, c.position_z, 1e-4) << c.saved;
        EXPECT_NEAR(now.GetTarget().x, c.target_x, 1e-4) << c.saved;
        EXPECT_NEAR(now.GetWidth(), c.width, 1e-4) << c.saved;
        EXPECT_NEAR(now.GetHeight(), c.height, 1e-4) << c.saved;
        if (c.moved)
            EXPECT_NE(now.GetProjection(), EString("")) << c.saved;
        // Each row opens its file again, so the camera and comment of one row cannot reach the
        // next.
        documents->CloseDocument(documents->GetActiveDocument());
    }
}

// Tells a long word from a long text. The first text ends in a 5000-letter word that is no
// projection and is refused; the second has a valid word followed by 5000 blanks and is accepted.
TEST_F(CommentViewTest, LongProjectionWordRestoresNoCamera)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    view->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 6, 5, "orthographic");
    TolvarCamera const before(view->GetSceneKey());
    TC_Key const comment = MakeComment(view);
    SetCameraText(comment, "CAMERA- 0 0 20 1 0 0 0 1 0 8 7 " + std::string(5000, 'p'));
    RestoreCommentView(addin, comment);
    // Compares the whole camera, so not even the field may have been taken from the refused text.
    EXPECT_TRUE(TolvarCamera(view->GetSceneKey()) == before);
    SetCameraText(comment, "CAMERA- 0 0 20 1 0 0 0 1 0 8 7 perspective" + std::string(5000, ' '));
    RestoreCommentView(addin, comment);
    EXPECT_NEAR(TolvarCamera(view->GetSceneKey()).GetPosition().z, 20, 1e-4);
}

// Tries the reader without a view. The accepted rows show that a projection may carry further
// options and that a line end after it is harmless; the others each break one rule.
TEST_F(CommentViewTest, CameraTextReaderTable)
{
    struct Case {
        std::string text;
        bool whole;
    };
    // The reader wants the exact leading word with its dash, eleven finite numbers, and a
    // projection set apart by a blank. 1e39 reads as a number but exceeds the largest float, about
    // 3.4e38, so it is refused along with inf and nan.
    Case const cases[] = {
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 perspective", true},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 oblique perspective=(10.000000,-5.000000)", true},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 oblique stretched=7", true},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 stretched\r\n", true},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 oblique perspective=(1,x)", false},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11 perspective orthographic", false},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 inf perspective", false},
        {"CAMERA- 1 2 3 4 5 6 nan 8 9 10 11 perspective", false},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 1e39 perspective", false},
        {"CAMERA- 1 2 3 4 5 6 7 8 9 10 11perspective", false},
        {"CAMERA 1 2 3 4 5 6 7 8 9 10 11 perspective", false},
        {"", false},
    };
    for (Case const &c : cases) {
        SavedCameraText camera;
        EXPECT_EQ(ParseSavedCamera(c.text.data(), c.text.size(), &camera), c.whole) << c.text;
    }
    SavedCameraText camera;
    std::string const text = "CAMERA- 1 2 3 4 5 6 7 8 9 10 11 perspective";
    ASSERT_TRUE(ParseSavedCamera(text.data(), text.size(), &camera));
    // The text counts from 1 to 11, so each value shows its own place. Position takes 1 to 3,
    // target 4 to 6, up 7 to 9, width 10 and height 11, which makes up[2] 9.
    EXPECT_EQ(camera.up[2], 9);
    EXPECT_EQ(camera.height, 11);
    EXPECT_EQ(camera.projection, "perspective");
    // Both temporary strings live until the end of the full expression, so the pointer stays valid
    // during the call. The size comes from a second string with the same content.
    EXPECT_TRUE(ParseSavedCamera(FormatSavedCamera(camera).c_str(), FormatSavedCamera(camera).size(), &camera));
}

// Captures the sample assembly untouched. Only assem3 differs from its defaults there, and several
// later tests count on this single record.
TEST_F(CommentViewTest, ComponentThatDiffersOnlyByATextureGetsATextureRecord)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const comment = MakeComment(view);
    CaptureCommentView(view, comment);
    std::map<std::string, std::string> const records = Records(comment);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, "comp0");
    // A part that equals its default is left out, so neither visibility, colour nor position
    // appears beside the texture.
    EXPECT_EQ(records.begin()->second, "path=assem3,texname=wood,texangle=45,texscale=2");

    ComponentLook look;
    look.name = "assem3";
    look.hasTexture = true;
    look.textureName = "wood";
    look.textureAngle = "45";
    EXPECT_TRUE(ComponentNeedsRecord(look));
    // The scale was not set in this look, yet its name is still written with nothing after it; a
    // texture brings its three parts together.
    EXPECT_EQ(FormatComponentRecord(look), "path=assem3,texname=wood,texangle=45,texscale=");
}

// Fills in looks by hand, so that each part of the record text can be traced to one field without
// a scene.
TEST_F(CommentViewTest, RecordTextsOfChangedComponents)
{
    ComponentLook look;
    look.name = "assem2";
    look.visible = false;
    // The transmission is recorded because 0.5 differs from the default of 0.25.
    look.transmission = 0.5f;
    look.defaultTransmission = 0.25f;
    look.hasDefaultColor = true;
    look.hasColor = true;
    look.color[0] = 0.2f;
    look.hasDisplayMode = true;
    look.displayMode = "wire";
    look.moved = true;
    // Elements 12 to 14 hold the translation, here 1, 0, -2. While the rest of the matrix is the
    // identity, those three numbers are enough and the short "translation" part is written.
    look.matrix[12] = 1;
    look.matrix[14] = -2;
    EXPECT_EQ(FormatComponentRecord(look), "path=assem2,vis=off,transmission=0.500000,color=0.200000 0.000000 "
                                           "0.000000,displaymode=wire,translation=1.000000 0.000000 -2.000000");
    // Changing a diagonal element makes the matrix more than a translation, so all sixteen numbers
    // are written under "matrix" and "translation" is dropped.
    look.matrix[5] = 2;
    // A colour with no default to compare against is still recorded. The "vis" part goes because
    // the component is visible again.
    look.hasDefaultColor = false;
    look.visible = true;
    EXPECT_EQ(FormatComponentRecord(look),
              "path=assem2,transmission=0.500000,color=0.200000 0.000000 0.000000,displaymode=wire,"
              "matrix=1.000000 0.000000 0.000000 0.000000 0.000000 2.000000 0.000000 0.000000 0.000000 "
              "0.000000 1.000000 0.000000 1.000000 0.000000 -2.000000 1.000000");
    // Values from the document that would split the record are quoted.
    ComponentLook odd;
    // A comma separates the parts of a record and an equals sign ends a name, so a value that
    // contains them must be set in quotes.
    odd.name = "`wide assem, part=1`";
    odd.hasTexture = true;
    odd.textureName = "oak, dark";
    // Quotes inside a value are doubled before it is wrapped: say "45" becomes "say ""45""", which
    // accounts for the three quotes in a row at its end.
    odd.textureAngle = "say \"45\"";
    EXPECT_EQ(FormatComponentRecord(odd),
              "path=\"`wide assem, part=1`\",texname=\"oak, dark\",texangle=\"say \"\"45\"\"\",texscale=");
    nevraview::ComponentRecord read;
    std::string const text = FormatComponentRecord(odd);
    // Reading the text back has to undo both steps, the wrapping and the doubling, and return the
    // values as they were set.
    ASSERT_TRUE(nevraview::ParseComponentRecord(text.data(), text.size(), &read));
    EXPECT_EQ(read.texture_angle, "say \"45\"");
    EXPECT_EQ(read.texture_name, "oak, dark");

    ComponentLook plain;
    // The colour and its default agree in all three channels, with 0.3 in the middle one, so
    // having a colour is no reason for a record by itself.
    plain.hasColor = plain.hasDefaultColor = true;
    plain.color[1] = plain.defaultColor[1] = 0.3f;
    EXPECT_FALSE(ComponentNeedsRecord(plain));
}

// A second capture must clear the records of the first. Otherwise a component that has since gone
// back to normal would be hidden or moved again by a restore.
TEST_F(CommentViewTest, CapturingTwiceKeepsOnlyTheSecondRecords)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const a1 = Component(view, "assem1"), a2 = Component(view, "assem2");
    manager->TC_Open_Segment_By_Key(a1);
    manager->TC_Set_Visibility("everything=off");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(a2);
    manager->TC_Translate_Object(0, 1, 0);
    manager->TC_Close_Segment();
    TC_Key const comment = MakeComment(view);
    CaptureCommentView(view, comment);
    // assem1 is hidden, assem2 is moved, and assem3 has the texture it came with, which makes
    // three.
    EXPECT_EQ(Records(comment).size(), 3u);

    manager->TC_Open_Segment_By_Key(a1);
    manager->TC_UnSet_Visibility();
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(a2);
    manager->TC_UnSet_Modelling_Matrix();
    manager->TC_Close_Segment();
    CaptureCommentView(view, comment);
    std::map<std::string, std::string> const records = Records(comment);
    ASSERT_EQ(records.size(), 1u);
    // Numbering starts again from 0, so the one remaining record takes the name that had belonged
    // to another component.
    EXPECT_EQ(records.begin()->first, "comp0");
    // The first 12 characters are exactly "path=assem3,". The comma is included so that a longer
    // name beginning the same way would not match.
    EXPECT_EQ(records.begin()->second.compare(0, 12, "path=assem3,"), 0);
}

// Saves two comments, one of the untouched assembly and one after three changes, then switches
// between them. Going back to the first must undo changes for which it holds no record, such as
// the move of assem1.
TEST_F(CommentViewTest, ComponentLooksRoundTripThroughTheDisplayState)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const a1 = Component(view, "assem1"), a2 = Component(view, "assem2"), a3 = Component(view, "assem3");
    // Captured before the first change, so this comment holds the original looks to return to.
    TC_Key const plain = MakeComment(view, "Comment1-1");
    CaptureCommentView(view, plain);

    manager->TC_Open_Segment_By_Key(a1);
    manager->TC_Translate_Object(1, 2, 3);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(a2);
    manager->TC_Set_Color("faces=(diffuse=R=0.2 G=0.4 B=0.6, transmission=R=0.5 G=0.5 B=0.5)");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(a3);
    // assem3 is hidden in the sample file, as the check after the restore of the first comment
    // shows, so turning it on is the change to be recorded.
    manager->TC_Set_Visibility("everything=on");
    manager->TC_Close_Segment();
    TC_Key const changed = MakeComment(view, "Comment1-2");
    CaptureCommentView(view, changed);
    EXPECT_EQ(Records(changed).size(), 3u);

    // The second round starts from the restored state and not from edits made by hand, so it shows
    // that a restore leaves nothing behind that upsets the next one.
    for (int round = 0; round < 2; ++round) {
        RestoreCommentView(addin, plain);
        EXPECT_FALSE(TolvarUtils::IsSegmentMoved(a1));
        EXPECT_NEAR(Face(a2, "faces", 1), 1.0f, 1e-5);
        EXPECT_NEAR(Face(a2, "faces=(transmission)", 0), 0.2f, 1e-5);
        EXPECT_FALSE(TolvarUtils::IsSegmentVisible(a3));

        RestoreCommentView(addin, changed);
        ASSERT_TRUE(TolvarUtils::IsSegmentMoved(a1));
        float matrix[16];
        manager->TC_Open_Segment_By_Key(a1);
        manager->TC_Show_Modelling_Matrix(matrix);
        manager->TC_Close_Segment();
        // The component was moved by (1, 2, 3), which lands in elements 12, 13 and 14 of the
        // matrix; the last two are checked.
        EXPECT_NEAR(matrix[13], 2, 1e-5);
        EXPECT_NEAR(matrix[14], 3, 1e-5);
        EXPECT_NEAR(Face(a2, "faces", 0), 0.2f, 1e-5);
        EXPECT_NEAR(Face(a2, "faces", 2), 0.6f, 1e-5);
        EXPECT_NEAR(Face(a2, "faces=(transmission)", 0), 0.5f, 1e-5);
        EXPECT_TRUE(TolvarUtils::IsSegmentVisible(a3));
    }
}

// The name holds a blank, a comma and an equals sign, which would all break an unquoted record. It
// has to survive from the segment name into the record and back to the same segment.
TEST_F(CommentViewTest, ComponentNamesThatNeedQuotesRoundTrip)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    TC_Key const wide = manager->TC_KOpen_Segment("'wide assem, part=1'");
    // Hiding the component makes it differ from its default, so the capture writes a record that
    // carries its name.
    manager->TC_Set_Visibility("everything=off");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    ASSERT_FALSE(TolvarUtils::IsSegmentVisible(wide));
    TC_Key const comment = MakeComment(view);
    CaptureCommentView(view, comment);
    // The component is shown again by hand, so finding it hidden at the end can only be the work
    // of the restore.
    manager->TC_Open_Segment_By_Key(wide);
    manager->TC_UnSet_Visibility();
    manager->TC_Close_Segment();
    ASSERT_TRUE(TolvarUtils::IsSegmentVisible(wide));
    RestoreCommentView(addin, comment);
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(wide)) << text_of(TolvarUtils::GetShortSegName(wide));
}

// The comment is built by hand with an exploded flag and one component record, but no camera and
// no section. The lack of a camera must not stop the rest from being applied.
TEST_F(CommentViewTest, NoCameraTextStillAppliesTheRest)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    auto animations = std::make_unique<NevraAnimationMgr>();
    // The pointer is kept for the checks. Handing the manager to the view moves only the owning
    // pointer, so the animation stays where it is and this address stays valid.
    NevraAnimation *explode =
        animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0))->MakeExplodeAnimation();
    view->SetAnimationMgr(std::move(animations));
    view->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 6, 5, "orthographic");
    TolvarCamera const before(view->GetSceneKey());
    TC_Key const comment = MakeComment(view);
    manager->TC_Open_Segment_By_Key(comment);
    // Written in capitals, whereas a capture writes "yes", so the flag has to be read without
    // regard to case.
    manager->TC_Set_User_Options("exploded=YES");
    manager->TC_Open_Segment("comp0");
    manager->TC_Set_User_Options("path=assem1,vis=off");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    Hooks().removeSectionPlanes = [](TolvarView *, bool restore) {
        calls().push_back(restore ? "remove planes, none" : "remove planes");
    };
    RestoreCommentView(addin, comment);
    EXPECT_TRUE(TolvarCamera(view->GetSceneKey()) == before);
    EXPECT_FALSE(TolvarUtils::IsSegmentVisible(Component(view, "assem1")));
    EXPECT_TRUE(explode->GetExplodePlayed());
    // The comment stores no section, so the planes are removed with the flag set, and just once.
    EXPECT_EQ(count_of("remove planes, none"), 1);
    // The display-state manager must not be left with its events switched on after the restore.
    EXPECT_FALSE(view->GetDisplayStateMgr()->GetFireEvents());
    HPoint lo, hi;
    EXPECT_TRUE(view->GetBoundingBox(&lo, &hi));

    // With a new comment pending nothing is restored.
    manager->TC_Open_Segment_By_Key(comment);
    // With the option gone, a restore would collapse the view. The animation staying played
    // therefore shows that the pending comment held the whole restore back, and once the flag is
    // lowered the same call does collapse it.
    manager->TC_UnSet_One_User_Option("exploded");
    manager->TC_Close_Segment();
    addin->savedNewCommentPending = true;
    RestoreCommentView(addin, comment);
    EXPECT_TRUE(explode->GetExplodePlayed());
    addin->savedNewCommentPending = false;
    RestoreCommentView(addin, comment);
    EXPECT_FALSE(explode->GetExplodePlayed());
}

/* A section change that logs its play. */
class LoggedSection : public NevraDisplayChange {
public:
    LoggedSection() : NevraDisplayChange(0.0f, 1.0f, -1, kSection) {}
    // Nothing is cut here. Logging the call puts it in the same list as the hooks, so its place
    // after the removal of the planes can be checked.
    void Play(TolvarView *, bool) override { calls().push_back("play section"); }
};

// Follows a section through three captures and one restore: without a cutting plane, with a plane
// but no writer, and with both. Only the last leaves a "cross section" segment in the comment.
TEST_F(CommentViewTest, SectionGoesThroughItsHooks)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const comment = MakeComment(view);
    manager->TC_Open_Segment_By_Key(comment);
    // Two settings are given so that the capture can be seen to remove only the one for cutting
    // planes.
    manager->TC_Set_Visibility("cutting planes=off, lines=on");
    manager->TC_Open_Segment("cross section");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // No cutting plane: an older section goes.
    CaptureCommentView(view, comment);
    // The segment was made by hand above, so its absence shows that the capture deletes a section
    // that no longer applies.
    EXPECT_EQ(Children(comment).count("cross section"), 0u);
    // The comment's own setting for cutting planes goes, the rest stays.
    manager->TC_Open_Segment_By_Key(comment);
    EString planes, lines;
    manager->TC_Show_One_Visibility("cutting planes", planes);
    manager->TC_Show_One_Visibility("lines", lines);
    // Clears everything, the "lines" setting included. The check at the end can then ask whether
    // the restore put any visibility on the comment.
    manager->TC_UnSet_Visibility();
    manager->TC_Close_Segment();
    EXPECT_NE(planes, EString("off"));
    EXPECT_EQ(lines, EString("on"));

    // A cutting plane without a writer keeps none either.
    Hooks().writeSectionDefinition = nullptr;
    add_cutting_plane(view);
    CaptureCommentView(view, comment);
    EXPECT_EQ(Children(comment).count("cross section"), 0u);

    // Static, so that the hooks, which capture nothing, can use it: one stores the key and the
    // other compares with it.
    static TC_Key written = -1;
    Hooks().writeSectionDefinition = [](TolvarView *, TC_Key key) {
        written = key;
        calls().push_back("write section");
    };
    CaptureCommentView(view, comment);
    ASSERT_EQ(Children(comment).count("cross section"), 1u);
    // The writer must be given the segment inside this comment, since the reader is later handed
    // the same key.
    EXPECT_EQ(written, Children(comment)["cross section"]);

    Hooks().readSectionDefinition = [](TolvarView *, TC_Key key) -> NevraDisplayChange * {
        calls().push_back(key == written ? "read section" : "read other");
        return new LoggedSection;
    };
    Hooks().removeSectionPlanes = [](TolvarView *, bool restore) {
        calls().push_back(restore ? "remove planes, none" : "remove planes");
    };
    calls().clear();
    RestoreCommentView(addin, comment);
    // The stored section is read before the old planes are removed, and it is played only after
    // that. The removal is without "none", because a new section follows.
    EXPECT_EQ(calls(), (std::vector<std::string>{"read section", "remove planes", "play section"}));
    // The comment's own visibility is left as it was.
    manager->TC_Open_Segment_By_Key(comment);
    EXPECT_EQ(manager->TC_Show_Existence("visibility"), 0);
    manager->TC_Close_Segment();
}

// Captures once in the ordinary state and once after both states have changed. The first capture
// shows that neither the option nor the segment is written without need.
TEST_F(CommentViewTest, OverlayStateAndExplodedFlagAreStored)
{
    TolvarView *view = OpenFile("view_assembly.tsf");
    ASSERT_NE(view, nullptr);
    auto animations = std::make_unique<NevraAnimationMgr>();
    animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0))->MakeExplodeAnimation();
    view->SetAnimationMgr(std::move(animations));
    TC_Key const comment = MakeComment(view);
    CaptureCommentView(view, comment);
    EXPECT_EQ(Children(comment).count("thirdparty"), 0u);
    manager->TC_Open_Segment_By_Key(comment);
    EXPECT_FALSE(TolvarUtils::UserOptionExists("exploded"));
    manager->TC_Close_Segment();

    SetExplodeAnimationPlayed(view, true);
    view->GetReviewState().overlayFlag = 1;
    CaptureCommentView(view, comment);
    manager->TC_Open_Segment_By_Key(comment);
    EString value;
    EXPECT_TRUE(TolvarUtils::GetUserOption("exploded", value));
    EXPECT_EQ(value, EString("yes"));
    ASSERT_TRUE(TolvarUtils::SegmentExists("thirdparty"));
    manager->TC_Open_Segment("thirdparty");
    // One flag in the view's state leads to three separate options, all of them written as
    // "false".
    for (char const *overlay : {"mesh", "table", "title"}) {
        EXPECT_TRUE(TolvarUtils::GetUserOption(overlay, value));
        EXPECT_EQ(value, EString("false")) << overlay;
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

// A layer name is free text. Used as a segment name, "../x" would lead up out of the layer state
// and "/" would lead to the root, so the names have to be kept as option values.
TEST_F(CommentViewTest, LayerNamesThatReadAsPathsStayBelowLayerState)
{
    TolvarView *view = OpenFile("view_drawing.tsf");
    ASSERT_NE(view, nullptr);
    // Two more layers whose names a segment name would read as paths.
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    manager->TC_Open_Segment("layers");
    manager->TC_Open_Segment("odd1");
    // Stored as an option text, because the slash and dots in it must be kept as they are and not
    // read as a path.
    TolvarUtils::SetUserOptionText("layername", EString("../x"));
    manager->TC_Set_Visibility("everything=off");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment("odd2");
    TolvarUtils::SetUserOptionText("layername", EString("/"));
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // Counted before the capture, so that a segment made by mistake at the root shows up as a
    // difference afterwards.
    int32_t root_count = 0;
    manager->TC_Open_Segment("/");
    manager->TC_Begin_Contents_Search(".", "subsegments");
    manager->TC_Show_Contents_Count(&root_count);
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();

    TC_Key const comment = MakeComment(view);
    CaptureCommentLayers(view, comment);
    std::map<std::string, TC_Key> children = Children(comment);
    EXPECT_EQ(children.size(), 1u);
    ASSERT_EQ(children.count("layerstate"), 1u);
    std::map<std::string, TC_Key> const entries = Children(children["layerstate"]);
    // Three layers come with the drawing and two were added above.
    ASSERT_EQ(entries.size(), 5u);
    std::map<std::string, std::string> states;
    for (auto const &entry : entries) {
        manager->TC_Open_Segment_By_Key(entry.second);
        EString name, state;
        EXPECT_TRUE(TolvarUtils::GetUserOption("layername", name));
        TolvarUtils::GetUserOption("curstate", state);
        manager->TC_Close_Segment();
        states[text_of(name)] = text_of(state);
        // A name containing a slash, if used in a segment name, would make a nested segment, so
        // each entry must be flat.
        EXPECT_EQ(Children(entry.second).size(), 0u);
    }
    EXPECT_EQ(states, (std::map<std::string, std::string>{
                          {"../x", "off"}, {"/", "on"}, {"Outline", "on"}, {"Notes", "off"}, {"Dimensions", "on"}}));
    int32_t root_after = 0;
    manager->TC_Open_Segment("/");
    manager->TC_Begin_Contents_Search(".", "subsegments");
    manager->TC_Show_Contents_Count(&root_after);
    manager->TC_End_Contents_Search();
    // Opening "/" by name would have put the layer's options on the root itself, which the count
    // of subsegments alone would not reveal.
    EXPECT_FALSE(TolvarUtils::UserOptionExists("layername"));
    manager->TC_Close_Segment();
    EXPECT_EQ(root_after, root_count);

    // Every layer flipped, then brought back by name.
    for (NevraLayer &layer : view->GetLayerMgr()->GetLayers())
        layer.SetVisibility(!layer.GetVisibility());
    view->GetLayerMgr()->DisplayLayers();
    RestoreCommentLayers(comment);
    for (NevraLayer &layer : view->GetLayerMgr()->GetLayers())
        EXPECT_EQ(layer.GetVisibility() ? "on" : "off", states[text_of(layer.GetName())]) << text_of(layer.GetName());
}

// The comment knows only the layers that existed when it was made. One added later must be neither
// hidden nor shown by the restore, so one of each kind is added.
TEST_F(CommentViewTest, LayerMissingFromTheCommentKeepsItsVisibility)
{
    TolvarView *view = OpenFile("view_drawing.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const comment = MakeComment(view);
    CaptureCommentLayers(view, comment);
    // A layer added after the comment was made, shown, and one hidden.
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    manager->TC_Open_Segment("layers");
    manager->TC_Open_Segment("later shown");
    TolvarUtils::SetUserOptionText("layername", EString("Later shown"));
    manager->TC_Close_Segment();
    manager->TC_Open_Segment("later hidden");
    TolvarUtils::SetUserOptionText("layername", EString("Later hidden"));
    // Hidden, so that a restore which showed every unknown layer would be noticed; its counterpart
    // above would catch one that hid them.
    manager->TC_Set_Visibility("everything=off");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    RestoreCommentLayers(comment);
    std::map<std::string, bool> visible;
    for (NevraLayer &layer : view->GetLayerMgr()->GetLayers())
        visible[text_of(layer.GetName())] = layer.GetVisibility();
    // The first three values come from the comment and the last two from the layers' own segments.
    EXPECT_EQ(visible, (std::map<std::string, bool>{{"Outline", true},
                                                    {"Notes", false},
                                                    {"Dimensions", true},
                                                    {"Later shown", true},
                                                    {"Later hidden", false}}));
}

// The restore works on the frame's current view. The same call is made twice, first with an
// assembly current and then with the drawing, and only the second may have an effect.
TEST_F(CommentViewTest, LayersAreRestoredInDrawingsOnly)
{
    TolvarView *view = OpenFile("view_drawing.tsf");
    ASSERT_NE(view, nullptr);
    TC_Key const comment = MakeComment(view);
    CaptureCommentLayers(view, comment);
    CaptureCommentLayers(view, comment);
    // The drawing has three layers, so a second capture that added entries instead of replacing
    // them would give six.
    EXPECT_EQ(Children(Children(comment)["layerstate"]).size(), 3u);
    // This makes the assembly's view the current one, which is what the first restore has to meet.
    TolvarView *assembly = OpenFile("view_assembly.tsf");
    ASSERT_NE(assembly, nullptr);
    // The comment of the drawing is no business of the assembly's view.
    manager->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
    manager->TC_Open_Segment("layers/notes");
    // The comment stores "Notes" as hidden, so showing it now gives the restore something to
    // change.
    manager->TC_UnSet_Visibility();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    RestoreCommentLayers(comment);
    // The drawing has to be current again for the second restore. The check in between still finds
    // "Notes" visible, which proves that the first one did nothing.
    frame->SetCurrentView(view);
    bool notes_visible = false;
    for (NevraLayer &layer : view->GetLayerMgr()->GetLayers())
        if (layer.GetName() == EString("Notes"))
            notes_visible = layer.GetVisibility();
    EXPECT_TRUE(notes_visible);
    // The same call now hides "Notes" again, so the earlier lack of effect was due to the current
    // view and not to the comment.
    RestoreCommentLayers(comment);
    for (NevraLayer &layer : view->GetLayerMgr()->GetLayers())
        if (layer.GetName() == EString("Notes"))
            notes_visible = layer.GetVisibility();
    EXPECT_FALSE(notes_visible);
}

} // namespace
} // namespace addin_test
