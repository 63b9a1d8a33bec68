// Tests of what a view does with files and streams without drawing: output
// by style, the output options' copies, stream data insertion, the progress
// bar, the axis triad's segment tree and square window, and a stream save
// that an exception cuts short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HEventInfo.h"
#include "graphics/modelview/HIOManager.h"
#include "graphics/stream/binding/stream_file_toolkit.h"

namespace {

/* A detached view with the segments of a built one, made by hand: a view
 * segment holding the scene, the scene holding the axis and the static
 * geometry. */
class TestView : public HBaseView {
public:
    // Passing no arguments to the base leaves the keys for the constructor to fill in by hand. The
    // view segment is opened first and the scene inside it, so each key names a segment nested as
    // the comment above says.
    explicit TestView(HBaseModel *model)
    {
        m_pModel = model;
        m_view_key = TC_KOpen_Segment("/test view");
        m_scene_key = TC_KOpen_Segment("scene");
        // A created segment is not left open, so the two closes below pair with the two opens
        // above and leave the core as it was found. Both keys are made while the scene is open,
        // which places them below it.
        m_axis_triad_key = TC_KCreate_Segment("axis");
        m_static_geometry_key = TC_KCreate_Segment("overwrite/staticgeometry");
        TC_Close_Segment();
        TC_Close_Segment();
        m_render_mode = 8;
    }
    // Writes both window colours, the lower one too, straight into the view's fields. Style 2
    // output is later expected to read them from there as six numbers, top first.
    void SetTopColour(HPoint top, HPoint bottom)
    {
        m_window_color_top = top;
        m_window_color_bottom = bottom;
    }
};

/* An output handler of a chosen style that records each call. */
class RecordingHandler : public HOutputHandler {
public:
    // The text pointer is kept, not copied, so it has to outlive the handler; the tests pass
    // literals. With the default null the handler names no preference.
    RecordingHandler(int style, HFileOutputResult answer, char const *hsra = nullptr)
        : m_style(style), m_answer(answer), m_hsra(hsra)
    {
    }
    // Left empty because the tests hand the handler straight to FileOutput, or register it
    // themselves under a type name.
    void RegisterOutputHandlerTypes() override {}
    char const *GetOutputTypesString() override { return "rec"; }
    int GetOutputStyle() override { return m_style; }
    char const *GetOutputDefaultHSRA() override { return m_hsra; }

    // Copies what the options point at while the call is still running. The view takes its own
    // camera, text and colours out of the options afterwards, so looking at them later through the
    // options would find null.
    HFileOutputResult FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *options) override
    {
        Call c;
        c.file = file;
        c.key = key;
        c.view = options ? options->m_pHBaseView : nullptr;
        if (options && options->m_pCamera) {
            c.camera = options->m_pCamera;
            // The value is copied beside the pointer. A test may compare the pointer later, but
            // has to read positions and fields from the copy, since the camera itself may live
            // only as long as the call.
            c.camera_value = *options->m_pCamera;
        }
        if (options && options->m_pHSRAOptions)
            c.hsra = options->m_pHSRAOptions;
        // Six floats are read: red, green and blue of the top colour, then of the bottom one.
        if (options && options->m_pWindowColor)
            c.colours.assign(options->m_pWindowColor, options->m_pWindowColor + 6);
        // Recorded before the answer is given, so a handler set to fail still shows that it was
        // reached.
        calls.push_back(c);
        return m_answer;
    }

    // Image calls go into a list of their own, so a test can tell which of the two entry points
    // the view chose.
    HFileOutputResult FileOutputFromImageKey(char const *file, TC_Key image, HOutputHandlerOptions *) override
    {
        Call c;
        c.file = file;
        c.key = image;
        image_calls.push_back(c);
        return m_answer;
    }

    struct Call {
        std::string file;
        // Minus one stands for no key, as in the output options.
        TC_Key key = -1;
        HBaseView *view = nullptr;
        HCamera *camera = nullptr;
        HCamera camera_value;
        std::string hsra;
        std::vector<float> colours;
    };
    std::vector<Call> calls, image_calls;

private:
    int m_style;
    HFileOutputResult m_answer;
    char const *m_hsra;
};

/* Resets the core before the fixture's model makes its segments. */
struct ResetCore {
    // A constructor does the reset because members are built before SetUp runs; a reset in SetUp
    // would wipe what the model had already made.
    ResetCore() { TC_Reset_System(); }
};

// Members are built in the order of declaration and destroyed in reverse, after TearDown has run.
// The model's destructor therefore meets a core that has already been reset.
class ViewOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Init comes before the view so that the model has its stream toolkit by the time a test
        // uses it; a model without Init has none.
        model_.Init();
        view_ = new TestView(&model_);
    }
    void TearDown() override
    {
        // The view goes while the core still holds its segments. One test deletes the view itself
        // and sets the pointer to null, which makes this delete do nothing.
        delete view_;
        // SetHIOManager returns the manager it takes out, and that one is deleted here. Types
        // registered by one test are thus gone before the next asks for a manager.
        delete HDB::SetHIOManager(nullptr);
        TC_Reset_System();
    }

    ResetCore reset_;  // first: the model's segments are made after the reset
    HBaseModel model_;
    TestView *view_ = nullptr;
};

// Counts the segments now open. Tests take the number before and after a call to see that it
// closed what it opened; the search has to be ended before another can begin cleanly.
int open_segment_count()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

// ---------------------------------------------------------------------------
// Output by style

TEST_F(ViewOutputTest, ACopyOfTheOutputOptionsHasNoKey)
{
    HCamera camera;
    HOutputHandlerOptions original;
    // A key other than -1 is needed here, or a copy that wrongly took it would look the same as
    // one that did not.
    original.m_Key = 42;
    original.m_pCamera = &camera;
    original.m_Image_Dpi_Width = 640;
    original.m_Image_Dpi_Height = 480;
    original.m_pHBaseView = view_;

    // The two copy constructors are separate functions, so both go through the same checks in the
    // loop.
    HOutputHandlerOptions const by_reference(original);
    HOutputHandlerOptions const by_pointer(&original);
    for (HOutputHandlerOptions const *copy : {&by_reference, &by_pointer}) {
        EXPECT_EQ(copy->m_Key, -1);
        EXPECT_EQ(copy->m_pCamera, &camera);
        EXPECT_EQ(copy->m_Image_Dpi_Width, 640);
        EXPECT_EQ(copy->m_Image_Dpi_Height, 480);
        EXPECT_EQ(copy->m_pHBaseView, view_);
    }
    // The cast picks the constructor that takes a pointer. Null is allowed there and gives the
    // default values.
    HOutputHandlerOptions const from_null(static_cast<HOutputHandlerOptions const *>(nullptr));
    EXPECT_EQ(from_null.m_Key, -1);
    EXPECT_EQ(from_null.m_pCamera, nullptr);

    // Assignment follows another rule than copying: it carries 42 over, where a copy would have
    // -1.
    HOutputHandlerOptions assigned;
    assigned = original;
    EXPECT_EQ(assigned.m_Key, 42) << "assignment takes the key too";
}

TEST_F(ViewOutputTest, StyleZeroWritesTheOptionsCameraOrElseTheViews)
{
    // The view looks from z = 10 with a field of 2, values that differ from the caller's camera
    // below, so the recorded copy shows which of the two was used.
    view_->SetCamera(HPoint(0, 0, 10), HPoint(0, 0, 0), HPoint(0, 1, 0), 2, 2, "perspective");
    RecordingHandler handler(0, OutputOK);

    // A camera of the caller's.
    HCamera mine;
    mine.position.Set(7, 8, 9);
    mine.field_width = 3;
    HOutputHandlerOptions options;
    options.m_pCamera = &mine;
    ASSERT_EQ(view_->FileOutput("model.rec", &handler, &options), OutputOK);
    ASSERT_EQ(handler.calls.size(), 1u);
    // The handler gets the caller's own camera object, not a copy of it.
    EXPECT_EQ(handler.calls[0].camera, &mine);
    EXPECT_FLOAT_EQ(handler.calls[0].camera_value.position.x, 7.0f);
    // No key was set in these options, so the view fills in the model's.
    EXPECT_EQ(handler.calls[0].key, model_.GetModelKey());
    EXPECT_EQ(handler.calls[0].view, view_);
    EXPECT_EQ(options.m_pCamera, &mine);

    // None: the view's, which the options do not keep afterwards.
    HOutputHandlerOptions plain;
    // The second call checks two things at once: a missing camera is filled in, and a key that is
    // present is left alone.
    plain.m_Key = view_->GetSceneKey();
    ASSERT_EQ(view_->FileOutput("model.rec", &handler, &plain), OutputOK);
    ASSERT_EQ(handler.calls.size(), 2u);
    // Only compared with null. The camera belonged to the call, so its numbers are taken from the
    // copy the handler made.
    EXPECT_NE(handler.calls[1].camera, nullptr);
    EXPECT_FLOAT_EQ(handler.calls[1].camera_value.position.z, 10.0f);
    EXPECT_FLOAT_EQ(handler.calls[1].camera_value.field_width, 2.0f);
    EXPECT_EQ(handler.calls[1].key, view_->GetSceneKey()) << "a key of the caller's stays";
    EXPECT_EQ(plain.m_pCamera, nullptr);
}

TEST_F(ViewOutputTest, StyleThreeWritesACompanionStreamAfterItsOwnFile)
{
    RecordingHandler stream(0, OutputOK);
    // Style 3 looks up its companion writer by the type "tsf" in the manager, so this handler
    // takes that place and records what it is asked to write.
    HDB::GetHIOManager()->RegisterOutputHandler("tsf", &stream);
    // The companion's name is the part before the last dot with ".tsf" added: "drawing.old.out"
    // keeps "drawing.old", and "drawing." keeps "drawing". The dot is looked for in the whole
    // path, so "dir.v2/drawing" is cut inside the folder name and gives "dir.tsf". Without a dot
    // nothing is kept and ".tsf" is the whole name.
    struct {
        char const *file, *companion;
    } const cases[] = {
        {"drawing.old.out", "drawing.old.tsf"},
        {"dir.v2/drawing", "dir.tsf"},
        {"drawing", ".tsf"},
        {"drawing.", "drawing.tsf"},
    };
    for (auto const &c : cases) {
        RecordingHandler handler(3, OutputOK);
        // The stream handler is shared by the cases, so its list is emptied to let each case
        // expect exactly one call.
        stream.calls.clear();
        EXPECT_EQ(view_->FileOutput(c.file, &handler, nullptr), OutputOK) << c.file;
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].file, c.file);
        // Null options are accepted; both the file and its companion then get the model's key.
        EXPECT_EQ(handler.calls[0].key, model_.GetModelKey());
        ASSERT_EQ(stream.calls.size(), 1u) << c.file;
        EXPECT_EQ(stream.calls[0].file, c.companion);
        EXPECT_EQ(stream.calls[0].key, model_.GetModelKey());
    }

    // A handler that fails stops the output before the companion.
    RecordingHandler failing(3, OutputFail);
    stream.calls.clear();
    EXPECT_EQ(view_->FileOutput("drawing.out", &failing, nullptr), OutputFail);
    EXPECT_TRUE(stream.calls.empty());

    // Without a stream writer nothing is written at all.
    HDB::GetHIOManager()->RegisterOutputHandler("tsf", nullptr);
    // Registering null has also made the manager drop its pointer to the stream handler, a local
    // of this test that is gone before TearDown deletes the manager.
    RecordingHandler alone(3, OutputOK);
    // The companion writer is looked up before the handler runs. That is why the handler records
    // no call, although it would have answered OutputOK.
    EXPECT_EQ(view_->FileOutput("drawing.out", &alone, nullptr), OutputNotHandled);
    EXPECT_TRUE(alone.calls.empty());
}

TEST_F(ViewOutputTest, StyleTwoHandsTheSceneWithTheViewsSettings)
{
    // Quarters and halves are exact in binary, so the colours can be compared with == below
    // instead of within a tolerance.
    view_->SetTopColour(HPoint(0.25f, 0.5f, 0.75f), HPoint(1, 0, 0.5f));
    RecordingHandler painter(2, OutputOK);
    // Passed in, though left at its defaults, so that the test can see afterwards whether the view
    // cleaned up its pointers.
    HOutputHandlerOptions options;
    ASSERT_EQ(view_->FileOutput("page.rec", &painter, &options), OutputOK);
    ASSERT_EQ(painter.calls.size(), 1u);
    EXPECT_EQ(painter.calls[0].key, view_->GetSceneKey());
    EXPECT_EQ(painter.calls[0].hsra, "hsra = painters");
    EXPECT_EQ(painter.calls[0].colours, (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 0, 0.5f}));
    EXPECT_EQ(options.m_pHSRAOptions, nullptr) << "texts of the call are not left behind";
    EXPECT_EQ(options.m_pWindowColor, nullptr);

    // A handler that names a method of its own replaces "painters"; the view adds the "hsra = " in
    // front. Null options work here too, as the view then supplies its own to the handler.
    RecordingHandler preferring(2, OutputOK, "hardware z-buffer");
    ASSERT_EQ(view_->FileOutput("page.rec", &preferring, nullptr), OutputOK);
    EXPECT_EQ(preferring.calls[0].hsra, "hsra = hardware z-buffer");
}

/* A record written after the scene whose first write throws, as a writer
 * that runs out of memory half way does: the exception leaves the save
 * through the stack, past every caller. */
class ThrowingRecord : public BBaseOpcodeHandler {
public:
    ThrowingRecord() : BBaseOpcodeHandler(0x03) {}
    using BBaseOpcodeHandler::Interpret;
    // This override would hide the base's other Interpret functions; the using line above keeps
    // them visible.
    TK_Status Interpret(BStreamFileToolkit &, ID_Key, int) override { return TK_Normal; }
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    // Throws on the first save only. The second save goes through the same record in the same
    // toolkit and has to get through, which is how the test tells a fresh start from a save that
    // carries on.
    TK_Status Write(BStreamFileToolkit &) override
    {
        if (!m_thrown) {
            // Set before the throw, because nothing after the throw is run.
            m_thrown = true;
            throw std::runtime_error("no room left");
        }
        return TK_Normal;
    }
    TK_Status Execute(BStreamFileToolkit &) override { return TK_Normal; }

private:
    bool m_thrown = false;
};

// A stream save that an exception cuts short leaves the file as it was: the
// next save through the same model's toolkit (here of another file) starts
// afresh and does not put the half-written stream in the first file's
// place, nor leave it beside it.
TEST_F(ViewOutputTest, AStreamSaveCutShortByAnExceptionReplacesNothing)
{
    // 200 lines of 100 letters make 20000 characters of text, far more than the buffer limit of
    // 256 set below. Much of the stream is therefore produced before the record after the scene
    // throws.
    TC_Open_Segment_By_Key(model_.GetModelKey());
    std::string const line(100, 'x');
    for (int i = 0; i < 200; ++i)
        TC_Insert_Text(0, 0, i, line.c_str());
    TC_Close_Segment();
    HStreamFileToolkit *toolkit = model_.GetStreamFileTK();
    ASSERT_NE(toolkit, nullptr);
    // Without compression the text keeps its full length in the file, which the size check on the
    // second file relies on.
    toolkit->SetWriteFlags(TK_Disable_Compression);
    toolkit->SetBufferLimit(256);
    // The toolkit takes the record over; the test never deletes it.
    toolkit->SetPostwalkHandler(new ThrowingRecord);

    // The process number keeps runs at the same time out of each other's folder. Anything left
    // there is removed first, because the test later compares the complete list of names.
    std::string const folder = ::testing::TempDir() + "cut_short_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string const file = folder + "/model.tsf", second = folder + "/second.tsf";
    // A run of one letter is easy to tell from a stream, so any change to the first file shows.
    std::string const old(459, 'o');
    {
        std::ofstream out(file, std::ios::binary);
        out << old;
    }
    // Reads in binary so that bytes are compared unchanged. A file that cannot be opened gives an
    // empty text, which fails the comparisons rather than passing them.
    auto text_of = [](std::string const &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The order in which a directory is walked is unspecified, so the names are sorted before they
    // are compared.
    auto names = [&folder] {
        std::vector<std::string> found;
        for (auto const &entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };

    HIOUtilityTSF writer;
    // The exception skips the closes on its way out, so the number of open segments is noted first
    // to know how far to close again.
    int const open_before = open_segment_count();
    // The exception has to pass through FileOutput uncaught; a result code in its place would fail
    // here.
    EXPECT_THROW(view_->FileOutput(file.c_str(), &writer, nullptr), std::runtime_error);
    // Closes just the segments the broken save left open. Otherwise the second save would begin
    // inside one of them.
    while (open_segment_count() > open_before)
        TC_Close_Segment();
    EXPECT_EQ(text_of(file), old);

    // The same model, and so the same toolkit, is used again while it may still hold state from
    // the broken save.
    ASSERT_EQ(view_->FileOutput(second.c_str(), &writer, nullptr), OutputOK);
    // More than the 20000 characters of text shows that this stream holds the complete scene and
    // not only a tail of it.
    EXPECT_GT(text_of(second).size(), 20000u);
    EXPECT_EQ(text_of(file), old) << "the half-written stream did not replace the file";
    // Two names and no third: no partly written file stays in the folder under another name.
    EXPECT_EQ(names(), (std::vector<std::string>{"model.tsf", "second.tsf"}));
    std::filesystem::remove_all(folder);
}

TEST_F(ViewOutputTest, ResultsWithoutAHandlerANameOrAKnownStyle)
{
    RecordingHandler handler(0, OutputOK);
    // The other output tests use styles 0 to 3; 7 is outside them and has to be refused without
    // calling the handler.
    RecordingHandler unknown(7, OutputOK);
    EXPECT_EQ(view_->FileOutput("x.rec", nullptr, nullptr), OutputNotHandled);
    // The handler is a good one here, so the missing name alone decides the result.
    EXPECT_EQ(view_->FileOutput(nullptr, &handler, nullptr), OutputBadFileName);
    EXPECT_EQ(view_->FileOutput("x.rec", &unknown, nullptr), OutputNotHandled);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(unknown.calls.empty());
}

TEST_F(ViewOutputTest, AnImageWithoutAHeightMakesNoSegments)
{
    RecordingHandler image(1, OutputOK);
    HOutputHandlerOptions options;
    // A width alone is not enough: with the height 0 the call has to be refused before any image
    // is made.
    options.m_Image_Dpi_Width = 100;
    options.m_Image_Dpi_Height = 0;
    EXPECT_EQ(view_->FileOutput("picture.rec", &image, &options), OutputBadOptions);
    EXPECT_TRUE(image.image_calls.empty());
    EXPECT_TRUE(image.calls.empty());
    // Searches at any depth below "/driver" for segments whose names begin with "hbaseview_". A
    // refused image has to leave none behind, so the count stays 0.
    int count = 0;
    char name[1024];
    TC_Begin_Segment_Search("/driver/.../hbaseview_*");
    while (TC_Find_Segment(name))
        ++count;
    TC_End_Segment_Search();
    EXPECT_EQ(count, 0);
}

/* An input handler of a chosen style that records each call. */
class RecordingReader : public HInputHandler {
public:
    // As with the output handler, the style decides which of the two input functions the view
    // calls.
    explicit RecordingReader(int style) : m_style(style) {}
    void RegisterInputHandlerTypes() override {}
    int GetInputStyle() override { return m_style; }
    char const *GetInputTypesString() override { return "rec"; }
    // Null options are noted as a null view, so a test can see whether the view supplied options
    // of its own.
    HFileInputResult FileInputByKey(char const *, TC_Key key, HInputHandlerOptions *options) override
    {
        keys.push_back(key);
        views.push_back(options ? options->m_pHBaseView : nullptr);
        return InputOK;
    }
    HFileInputResult FileInputToImageKey(char const *, TC_Key *image, TC_Key key,
                                         HInputHandlerOptions *options) override
    {
        keys.push_back(key);
        views.push_back(options ? options->m_pHBaseView : nullptr);
        // Notes only that the caller gave a place for the image key; nothing is stored in it.
        image_given = image != nullptr;
        return InputOK;
    }
    std::vector<TC_Key> keys;
    std::vector<HBaseView *> views;
    bool image_given = false;

private:
    int m_style;
};

TEST_F(ViewOutputTest, InputByStyleIntoTheModelWithTheViewInTheOptions)
{
    // Style 0 reads by key, style 1 reads to an image, and 2 is a style that input does not know.
    RecordingReader by_key(0), to_image(1), unknown(2);
    HInputHandlerOptions options;
    EXPECT_EQ(view_->FileInput("a.rec", &by_key, &options), InputOK);
    // Unlike the camera and texts in output options, the view stays in the caller's input options
    // after the call.
    EXPECT_EQ(options.m_pHBaseView, view_);
    // Without options the reader still sees the view, because FileInput then passes options of its
    // own.
    EXPECT_EQ(view_->FileInput("a.rec", &by_key, nullptr), InputOK);
    EXPECT_EQ(by_key.keys, (std::vector<TC_Key>{model_.GetModelKey(), model_.GetModelKey()}));
    EXPECT_EQ(by_key.views, (std::vector<HBaseView *>{view_, view_}));
    EXPECT_EQ(view_->FileInput("a.rec", &to_image, nullptr), InputOK);
    EXPECT_TRUE(to_image.image_given);
    EXPECT_EQ(to_image.keys, std::vector<TC_Key>{model_.GetModelKey()});
    EXPECT_EQ(view_->FileInput("a.rec", &unknown, nullptr), InputNotHandled);
    EXPECT_EQ(view_->FileInput("a.rec", nullptr, nullptr), InputNotHandled);
    EXPECT_EQ(view_->FileInput(nullptr, &by_key, nullptr), InputBadFileName);
    EXPECT_TRUE(unknown.keys.empty());
    // Still two: the call with a null name was refused before it reached the reader.
    EXPECT_EQ(by_key.keys.size(), 2u);
}

// ---------------------------------------------------------------------------
// Stream data inserted from memory

/* The bytes of a TSF file holding, below its root, a segment "part" with a
 * polyline of three points. */
std::vector<char> stream_bytes()
{
    // The process number keeps tests running at the same time from writing the same file.
    std::string const file = ::testing::TempDir() + "hbaseview_insert_" + std::to_string(getpid()) + ".tsf";
    TC_Open_Segment("/stream source");
    TC_Open_Segment("part");
    float const points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_Insert_Polyline(3, points);
    TC_Close_Segment();
    // Written while "/stream source" is open, so that segment becomes the root of the stream and
    // "part" lies directly below it.
    EXPECT_EQ(HTK_Write_Stream_File(file.c_str()), TK_Complete);
    TC_Close_Segment();
    // The source is deleted, so a polyline found later can only have come out of the stream.
    TC_Delete_Segment("/stream source");
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int polylines_in(char const *segment)
{
    // A missing segment counts as 0 here, so the contents are asked for only where there is a
    // segment to ask.
    if (TC_QShow_Existence(segment, "self") == 0)
        return 0;
    return TC_QShow_Existence(segment, "polyline");
}

TEST_F(ViewOutputTest, StreamDataInBlocksLandsInTheNamedSubsegment)
{
    std::vector<char> const bytes = stream_bytes();
    // Makes sure that both halves hold data, so that the split below tests something.
    ASSERT_GT(bytes.size(), 20u);
    char model_path[1024] = {};
    TC_Show_Segment(model_.GetModelKey(), model_path);
    std::string const inserted = std::string(model_path) + "/inserted/part";

    int const open_before = open_segment_count();
    // An odd length gives the extra byte to the second block: 101 bytes split into 50 and 51.
    size_t const half = bytes.size() / 2;
    // The cut may fall in the middle of a record, so the toolkit has to keep its place in the
    // stream from this call to the next.
    view_->InsertTSFData("inserted", bytes.data(), unsigned(half));
    // The target segment must not stay open between blocks, even though the stream is unfinished.
    EXPECT_EQ(open_segment_count(), open_before);
    view_->InsertTSFData("inserted", bytes.data() + half, unsigned(bytes.size() - half));
    EXPECT_EQ(open_segment_count(), open_before);
    EXPECT_EQ(polylines_in(inserted.c_str()), 1);
}

TEST_F(ViewOutputTest, StreamDataWithNoSegmentGoesIntoTheModel)
{
    std::vector<char> const bytes = stream_bytes();
    char model_path[1024] = {};
    TC_Show_Segment(model_.GetModelKey(), model_path);
    // The name "nosegment" is a signal, not a segment: the data goes straight into the model, and
    // no segment of that name may appear.
    view_->InsertTSFData("nosegment", bytes.data(), unsigned(bytes.size()));
    EXPECT_EQ(polylines_in((std::string(model_path) + "/part").c_str()), 1);
    EXPECT_EQ(TC_QShow_Existence((std::string(model_path) + "/nosegment").c_str(), "self"), 0);
}

TEST_F(ViewOutputTest, StreamDataForAModelWithoutAToolkitChangesNothing)
{
    std::vector<char> const bytes = stream_bytes();
    HBaseModel bare;  // never initialised: it has no stream toolkit
    ASSERT_EQ(bare.GetStreamFileTK(), nullptr);
    // The fixture's view is removed first because another TestView uses the same "/test view"
    // path. Setting the member to null keeps TearDown from deleting it twice.
    TestView *view = view_;
    view_ = nullptr;
    delete view;
    // Declared after the bare model, so it is destroyed before the model it points to.
    TestView other(&bare);
    int const open_before = open_segment_count();
    other.InsertTSFData("inserted", bytes.data(), unsigned(bytes.size()));
    EXPECT_EQ(open_segment_count(), open_before);
    char model_path[1024] = {};
    TC_Show_Segment(bare.GetModelKey(), model_path);
    EXPECT_EQ(TC_QShow_Existence((std::string(model_path) + "/inserted").c_str(), "self"), 0);
}

// ---------------------------------------------------------------------------
// Progress bar

struct bar {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, z = 0;
};

/* The extent of the shell in "progress" not yet in `seen`, which takes
 * it. */
bar new_bar(TestView &view, std::vector<TC_Key> &seen)
{
    bar b;
    // Both opens are undone further down, before the shell is read by its key, which needs no
    // segment open.
    TC_Open_Segment_By_Key(view.GetStaticGeometryKey());
    TC_Open_Segment("progress");
    std::vector<TC_Key> shells;
    char type[64];
    TC_Key key;
    TC_Begin_Contents_Search(".", "shell");
    while (TC_Find_Contents(type, &key))
        shells.push_back(key);
    TC_End_Contents_Search();
    TC_Close_Segment();
    TC_Close_Segment();
    // Earlier bars stay in the segment, so the shells already met are taken out of the list;
    // exactly one has to be left.
    shells.erase(std::remove_if(shells.begin(), shells.end(),
                                [&](TC_Key k) { return std::find(seen.begin(), seen.end(), k) != seen.end(); }),
                 shells.end());
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. The check below
    // then returns an empty bar instead of reading the front of an empty list.
    EXPECT_EQ(shells.size(), 1u);
    if (shells.empty())
        return b;
    seen.push_back(shells.front());
    // The sizes are asked for first so that the arrays can be made to fit: 4 points need 12
    // floats.
    int32_t count = 0, face_length = 0;
    TC_Show_Shell_Size(shells.front(), &count, &face_length);
    EXPECT_EQ(count, 4);
    std::vector<float> points(static_cast<size_t>(count) * 3);
    std::vector<int32_t> faces(static_cast<size_t>(face_length));
    TC_Show_Shell(shells.front(), &count, points.data(), &face_length, faces.data());
    // The extent starts from the first point, not from the zeros in the struct. Starting at 0, a
    // bar from -0.97 to -0.9 would come out with an upper edge of 0.
    b.x0 = b.x1 = points[0];
    b.y0 = b.y1 = points[1];
    b.z = points[2];
    for (int i = 0; i < count; ++i) {
        b.x0 = std::min(b.x0, points[3 * i]);
        b.x1 = std::max(b.x1, points[3 * i]);
        b.y0 = std::min(b.y0, points[3 * i + 1]);
        b.y1 = std::max(b.y1, points[3 * i + 1]);
        EXPECT_FLOAT_EQ(points[3 * i + 2], b.z) << "the bar lies in one plane";
    }
    return b;
}

TEST_F(ViewOutputTest, ProgressBarGrowsWithTheFractionRead)
{
    // The left edge stays at -0.95 and the right one lies at -0.95 + 1.9 times the fraction read:
    // 50 of 100 gives 0. The depth is minus the fraction, so 50 of 100 gives -0.5.
    struct {
        unsigned long so_far, expected;
        float right, depth;
    } const cases[] = {{0, 100, -0.95f, 0.0f}, {50, 100, 0.0f, -0.5f}, {100, 100, 0.95f, -1.0f}};
    // Kept across all the calls of this test, so that each new bar can be told from the ones
    // before it.
    std::vector<TC_Key> seen;
    for (auto const &c : cases) {
        EXPECT_TRUE(HBaseView::StreamProgressCallback(c.so_far, c.expected, view_));
        bar const b = new_bar(*view_, seen);
        EXPECT_NEAR(b.x0, -0.95f, 1e-6f) << c.so_far;
        EXPECT_NEAR(b.x1, c.right, 1e-6f) << c.so_far;
        EXPECT_NEAR(b.y0, -0.97f, 1e-6f);
        EXPECT_NEAR(b.y1, -0.9f, 1e-6f);
        EXPECT_NEAR(b.z, c.depth, 1e-6f) << c.so_far;
    }
    // Each call added one bar and one outline.
    char path[1024] = {};
    TC_Show_Segment(view_->GetStaticGeometryKey(), path);
    std::string const progress = std::string(path) + "/progress";
    EXPECT_EQ(TC_QShow_Existence(progress.c_str(), "shell"), 3);
    EXPECT_EQ(TC_QShow_Existence((progress + "/outerbar").c_str(), "polyline"), 3);
    // Nothing expected, or more read than expected, stays within the bar.
    EXPECT_TRUE(HBaseView::StreamProgressCallback(5, 0, view_));
    // Zero expected counts as a fraction of 0 and is not divided by; the right edge falls on the
    // left one at -0.95.
    EXPECT_NEAR(new_bar(*view_, seen).x1, -0.95f, 1e-6f);
    EXPECT_TRUE(HBaseView::StreamProgressCallback(300, 100, view_));
    // 300 of 100 is held at a fraction of 1, which ends at 0.95.
    EXPECT_NEAR(new_bar(*view_, seen).x1, 0.95f, 1e-6f);
    EXPECT_TRUE(HBaseView::StreamProgressCallback(1, 2, nullptr));

    // Removes the progress segment with its bars and outlines, while the static geometry segment
    // above it has to stay.
    view_->FlushProgressBar();
    EXPECT_EQ(TC_QShow_Existence(progress.c_str(), "self"), 0);
    view_->FlushProgressBar();  // nothing left to remove
    EXPECT_EQ(TC_QShow_Existence(path, "self"), 1);
}

TEST_F(ViewOutputTest, ProgressBarCornersAreShadedFromDarkToLightBlue)
{
    ASSERT_TRUE(HBaseView::StreamProgressCallback(100, 100, view_));
    TC_Open_Segment_By_Key(view_->GetStaticGeometryKey());
    TC_Open_Segment("progress");
    TC_Key shell = -1;
    char type[64];
    TC_Begin_Contents_Search(".", "shell");
    // One callback made one bar, so the first shell found is the one wanted.
    TC_Find_Contents(type, &shell);
    TC_End_Contents_Search();
    std::vector<char> text(4096);
    TC_Show_Rendering_Options(text.data());
    // The corner colours blend across the bar only with this option, which is looked for on the
    // progress segment itself.
    EXPECT_NE(std::string(text.data()).find("color interpolation"), std::string::npos) << text.data();
    TC_Close_Segment();
    TC_Close_Segment();
    // Points 0 and 1 are the left corners (dark), 2 and 3 the right ones.
    auto rgb = [] {
        char which[256] = {}, space[64] = {};
        // Minus one is no colour value, so a query that wrote nothing could not pass for black.
        float r = -1, g = -1, b = -1;
        TC_Show_Color_By_Value(which, space, &r, &g, &b);
        return std::vector<float>{r, g, b};
    };
    std::vector<float> colours[4];
    // A vertex can be opened only inside its geometry, so the two are closed again in reverse
    // order.
    TC_Open_Geometry(shell);
    for (int v = 0; v < 4; ++v) {
        TC_Open_Vertex(v);
        colours[v] = rgb();
        TC_Close_Vertex();
    }
    TC_Close_Geometry();
    // The same texts as those colours set on a segment of their own.
    auto named = [&](char const *name) {
        // Asks the core what each colour name means, so the test does not have to hold the numbers
        // itself.
        TC_Open_Segment("/colour names");
        TC_Set_Color(name);
        std::vector<float> value = rgb();
        TC_Close_Segment();
        return value;
    };
    std::vector<float> const dark = named("dark blue"), light = named("light blue");
    // If both names gave the same colour, the checks below could not tell the left corners from
    // the right ones.
    EXPECT_NE(dark, light);
    for (int v : {0, 1})
        EXPECT_EQ(colours[v], dark) << v << ": " << colours[v][0] << " " << colours[v][2];
    for (int v : {2, 3})
        EXPECT_EQ(colours[v], light) << v;
}

} // namespace
