// Documents of the viewer library: opening a TSF document in the documented
// layout into a model and view, the events of its life, its custom data,
// and its picture written as a PNG file through the view.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/modelview/HDB.h"
#include "platform/image/image.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/document_session.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/png_output.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/tablet_surface.h"
#include "platform/ui/ui.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

/* Records every document event it hears, with the document it names. */
class EventLog : public ViewerListener {
public:
    // Listens from construction to destruction. The source is kept by reference and used again in
    // the destructor, so it has to outlive the log.
    explicit EventLog(ViewerEventSource &source) : mSource(source)
    {
        for (int32_t const *id : kIds)
            source.Subscribe(id, this);
    }
    ~EventLog()
    {
        for (int32_t const *id : kIds)
            mSource.Unsubscribe(id, this);
    }
    ViewerListener *Self() override { return this; }
    void OnEvent(EAppEvent *event) override
    {
        ids.push_back(event->Id());
        // Reading the payload as a document pointer suits the five events subscribed to; an event
        // with another payload must not be added to kIds without changing this.
        documents.push_back(event->Payload<EDocument *>());
        sources.push_back(event->GetSource());
    }
    // The three vectors run in step: entry i of each belongs to the i-th event heard. The pointers
    // are kept for comparison only, since the document may be gone by the time they are looked at.
    std::vector<int32_t> ids;
    std::vector<EDocument *> documents;
    std::vector<void *> sources;

private:
    // Events are subscribed to by the address of their id constant, which is why the table holds
    // pointers and not numbers.
    static constexpr int32_t const *kIds[] = {
        &nevraview::kEventDocumentCreated, &nevraview::kEventDocumentLoaded, &nevraview::kEventDocumentActivated,
        &nevraview::kEventDocumentClosing, &nevraview::kEventDocumentDestroyed};
    ViewerEventSource &mSource;
};

// Shares one folder and one sample file among its tests, while each test gets an event source of
// its own and opens the document itself.
class DocumentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Keeps Mesa from storing compiled shaders on disk. It is set before anything graphical
        // starts, so that the setting is there when the driver loads.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        platform::ui::select_backend(platform::ui::Backend::Headless);
        static HDB *database = nullptr;
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        // The suite's files go to a folder of this process's own: the
        // tests run side by side in separate processes.
        folder_ = std::make_unique<ProcessFolder>("documents");
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write("documents_sample.tsf"));
    }

    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<ProcessFolder> folder_;

    static platform::image::Image decode(std::string const &file)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        platform::image::Image image;
        // An EXPECT and not an ASSERT, because GoogleTest's ASSERT macros return without a value
        // and cannot be used in a function that returns an image.
        EXPECT_EQ(platform::image::decode(bytes.data(), bytes.size(), image), platform::Status::Ok) << file;
        return image;
    }
    static std::vector<int> pixel(platform::image::Image const &image, uint32_t x, uint32_t y)
    {
        // Four bytes per pixel, with rows following each other without gaps. In a picture 320
        // wide, pixel (160, 120) starts at (120 * 320 + 160) * 4 = 154240. The cast makes the
        // product size_t, and alpha is left out of the result.
        size_t const at = (static_cast<size_t>(y) * image.width + x) * 4;
        return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
    }

    // As a member it outlives the applications and logs that the test bodies create on top of it.
    ViewerEventSource events_;
};

TEST_F(DocumentsTest, OpeningAndClosingSendsTheDocumentEventsInOrder)
{
    // Declared outside the inner block, so it still listens when the application is destroyed and
    // would catch an event sent too late or twice.
    EventLog log(events_);
    EDocument *document = nullptr;
    {
        EApplication app(&events_);
        EXPECT_EQ(EApplication::GetApplication(), &app);
        HFileInputResult result = InputFail;
        document = app.OpenDocument("documents_sample.tsf", "opengl", 0, &result);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(result, InputOK);
        EXPECT_EQ(app.GetActiveDocument(), document);
        // Created, loaded and activated, in this order, are all sent before OpenDocument returns.
        EXPECT_EQ(log.ids, (std::vector<int32_t>{145, 100, 101}));
        app.CloseDocument(document);
        EXPECT_EQ(app.GetActiveDocument(), nullptr);
        EXPECT_EQ(app.DocumentCount(), 0u);
    }
    // The current application is known only while it exists; its destructor clears the pointer.
    EXPECT_EQ(EApplication::GetApplication(), nullptr);
    EXPECT_EQ(log.ids, (std::vector<int32_t>{145, 100, 101, 117, 146}));
    for (size_t i = 0; i < log.ids.size(); ++i) {
        // The document has been destroyed by now, so its pointer is compared and not followed.
        EXPECT_EQ(log.documents[i], document) << i;
        EXPECT_EQ(log.sources[i], document) << i;
    }
}

TEST_F(DocumentsTest, ADocumentThatCannotBeReadIsMadeAndGoesAgainWithoutLoading)
{
    EventLog log(events_);
    EApplication app(&events_);
    // The sample again, its header saying the format version 15.00.
    {
        std::ifstream in("documents_sample.tsf", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t const at = bytes.find("TSF V");
        ASSERT_NE(at, std::string::npos);
        // The version begins five characters after the start of "TSF V". Comparing as text works
        // because both versions have two digits, a point and two digits.
        ASSERT_LT(bytes.compare(at + 5, 5, "15.00"), 0) << "the version written is below 15.00";
        // Five characters replace five, so nothing behind the version moves and the version is the
        // one difference from the sample.
        bytes.replace(at + 5, 5, "15.00");
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before it is opened below.
        std::ofstream("documents_newer.tsf", std::ios::binary) << bytes;
    }
    struct {
        char const *file;
        HFileInputResult result;
    } const cases[] = {{"documents_missing.tsf", InputFail},
                       {"documents_newer.tsf", InputVersionMismatch},
                       {"documents_sample.unknown", InputNotHandled}};
    for (auto const &c : cases) {
        log.ids.clear();
        // Starts as success, so each failing open has to write its own reason.
        HFileInputResult result = InputOK;
        EXPECT_EQ(app.OpenDocument(c.file, "opengl", 0, &result), nullptr) << c.file;
        EXPECT_EQ(result, c.result) << c.file;
        // The document object is made before the file is read and destroyed again when reading
        // fails: 145 and 146 come without 100 or 101 between them, and no document stays open.
        EXPECT_EQ(log.ids, (std::vector<int32_t>{145, 146})) << c.file;
        EXPECT_EQ(app.GetActiveDocument(), nullptr);
        EXPECT_EQ(app.DocumentCount(), 0u);
    }
}

TEST_F(DocumentsTest, TheDocumentKnowsItsLayoutKindFileAndData)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFileName(), "documents_sample.tsf");
    EXPECT_EQ(document->GetNevraType(), TolvarModel::kPart);
    TolvarModel *model = document->GetModel();
    TolvarView *view = document->GetView();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetModel(), model);
    // The view's container is the sheet below the configuration.
    TC_Key const sheet = view->GetActiveSheetKey();
    ASSERT_NE(sheet, -1);
    EXPECT_EQ(sheet, model->FindSheetKey());
    char path[4098] = {};
    TC_Show_Segment(sheet, path);
    // The key alone would not show where the sheet lies, so the full path of the segment is
    // checked.
    EXPECT_NE(std::string(path).find("/configuration/sheet"), std::string::npos) << path;
    char model_path[4098] = {};
    TC_Show_Segment(model->GetModelKey(), model_path);
    // rfind with position 0 can match only at the very start, which makes this a test that the
    // sheet's path begins with the model's.
    EXPECT_EQ(std::string(path).rfind(model_path, 0), 0u) << path << " below " << model_path;

    // Custom data by key, not owned; null removes.
    int first = 1, second = 2;
    EXPECT_EQ(document->GetCustomData(&first), nullptr);
    // The addresses of the two integers serve as keys and as values. Storing them crosswise shows
    // that key and value are not mixed up.
    document->SetCustomData(&first, &second);
    document->SetCustomData(&second, &first);
    EXPECT_EQ(document->GetCustomData(&first), &second);
    EXPECT_EQ(document->GetCustomData(&second), &first);
    document->SetCustomData(&first, nullptr);
    EXPECT_EQ(document->GetCustomData(&first), nullptr);
    ASSERT_NE(document->GetOperatorMgr(), nullptr);
    ASSERT_NE(document->GetCommandStack(), nullptr);
}

TEST_F(DocumentsTest, TheViewAndModelFlagsToolsReadStartAsDesigned)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    TolvarModel *model = document->GetModel();
    TolvarView *view = document->GetView();
    EXPECT_FALSE(model->GetIsLoading()) << "read to the end";
    EXPECT_TRUE(model->GetSectioning());
    EXPECT_TRUE(model->GetMeasureOkay());
    EXPECT_EQ(view->GetInkInput(), 0);
    EXPECT_FALSE(view->GetEnableSave());
    // Only an assembly's components move.
    EXPECT_FALSE(TolvarModel::AllowAssemblyTranslation(nullptr));
    // The sample is a part at this point, so the answer is no. The lines below turn the same open
    // document into an assembly.
    EXPECT_FALSE(TolvarModel::AllowAssemblyTranslation(view));
    TC_Open_Segment_By_Key(model->FindConfigurationKey());
    // The kind of the document is read from this option of the configuration segment when asked
    // for. Changing it takes effect at once, without opening the document again.
    TC_Set_User_Options("nevra type=assembly");
    TC_Close_Segment();
    ASSERT_EQ(model->GetNevraType(), TolvarModel::kAssembly);
    EXPECT_TRUE(TolvarModel::AllowAssemblyTranslation(view));
}

TEST_F(DocumentsTest, ThePictureOfTheSampleIsWrittenAsAPngThroughTheView)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    // The size is given in pixels; the decoded picture must have exactly these dimensions.
    ASSERT_EQ(document->GetModel()->Write("documents_sample.png", document->GetView(), 320, 240), OutputOK);
    platform::image::Image const image = decode("documents_sample.png");
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    std::vector<int> const centre = pixel(image, 160, 120), corner = pixel(image, 0, 0);
    // The sample appears red in the middle. Bounds are used rather than exact values, because
    // shading may differ a little between renderers: red is at least 64 and more than twice green
    // and blue.
    EXPECT_GE(centre[0], 64) << centre[0] << "," << centre[1] << "," << centre[2];
    EXPECT_GT(centre[0], 2 * centre[1]);
    EXPECT_GT(centre[0], 2 * centre[2]);
    // The corner shows the background, which is black to within 2.
    for (int c : corner)
        EXPECT_LE(c, 2);
    // An image without a size is refused.
    EXPECT_EQ(document->GetModel()->Write("documents_none.png", document->GetView(), 0, 0), OutputBadOptions);
}

TEST(DocumentSessionTest, PictureSizeAndPathFollowTheEnvironmentTexts)
{
    // Width and height stand or fall together: in "20000x10" the 10 would be fine, but both return
    // to 800 and 600. The letter between them may be a capital, while spaces, signs, zero,
    // trailing text and numbers too large to hold are refused.
    struct {
        char const *text;
        int32_t width, height;
    } const sizes[] = {{nullptr, 800, 600},     {"", 800, 600},        {"1024x768", 1024, 768},
                       {"1X1", 1, 1},           {"0x10", 800, 600},    {"10x", 800, 600},
                       {"x10", 800, 600},       {"-5x10", 800, 600},   {"10x10x", 800, 600},
                       {"20000x10", 800, 600},  {"12 x 7", 800, 600},  {"99999999999999999999x1", 800, 600}};
    for (auto const &s : sizes) {
        // Zero is none of the expected results, so the fallback must really be written to both.
        int32_t w = 0, h = 0;
        nevraview::picture_size(s.text, &w, &h);
        EXPECT_EQ(w, s.width) << (s.text ? s.text : "null");
        EXPECT_EQ(h, s.height) << (s.text ? s.text : "null");
    }
    // Without a path from the environment, the picture is named after the document and its folder
    // is dropped, so it lands in the current folder.
    EXPECT_EQ(nevraview::picture_path(nullptr, "/data/parts/cube.tsf"), "cube.png");
    EXPECT_EQ(nevraview::picture_path("", "cube.v2.tsf"), "cube.v2.png");
    EXPECT_EQ(nevraview::picture_path(nullptr, "noext"), "noext.png");
    // A leading dot does not start an extension: ".tsf" is taken as the whole name and .png is
    // added to it.
    EXPECT_EQ(nevraview::picture_path(nullptr, "/x/.tsf"), ".tsf.png");
    EXPECT_EQ(nevraview::picture_path("/tmp/out.png", "cube.tsf"), "/tmp/out.png");
}

TEST(DocumentSessionTest, TheHeaderVersionIsReadFromTheFirstBytesOnly)
{
    // The digits are joined and the points skipped, so 14.50 gives 1450 and 1.2.3 gives 123. Up to
    // eight digits are accepted and nine are refused. The last text is built with its length, 10,
    // because it holds a zero byte that would otherwise end it.
    struct {
        std::string bytes;
        int version;
    } const cases[] = {{";; TSF V14.50 \n", 1450},      {";; TSF V15.00 ", 1500},
                       {";; TSF V14.50", 1450},          {";; TSF V1.2.3 ", 123},
                       {";; TSF V ", -1},                {";; TSF V14,50 ", -1},
                       {"; TSF V14.50 ", -1},            {";; tsf V14.50 ", -1},
                       {";; TSF V123456789 ", -1},       {";; TSF V12345678 ", 12345678},
                       {"", -1},                         {std::string(";; TSF V\0 ", 10), -1}};
    for (auto const &c : cases)
        EXPECT_EQ(nevraview::tsf_header_version(c.bytes.data(), c.bytes.size()), c.version) << c.bytes;
    // A null pointer is refused even though the size claims 20 bytes.
    EXPECT_EQ(nevraview::tsf_header_version(nullptr, 20), -1);
    // Only the size given is read.
    std::string const header = ";; TSF V14.50 ";
    // The first ten characters are ";; TSF V14", so the number ends with the data and the result
    // is 14, not 1450.
    EXPECT_EQ(nevraview::tsf_header_version(header.data(), 10), 14);
}

} // namespace

namespace {

/* An image handler that keeps the pixels of the image it is handed and
 * asks for a hidden-surface method of its own, or none. */
class PixelHandler : public HOutputHandler {
public:
    // The text is not copied, only its pointer is kept, so it must outlive the handler. Null means
    // the handler asks for no method and the default is used.
    explicit PixelHandler(char const *hsra) : m_hsra(hsra) {}
    void RegisterOutputHandlerTypes() override {}
    char const *GetOutputTypesString() override { return "pix"; }
    int GetOutputStyle() override { return 1; }
    char const *GetOutputDefaultHSRA() override { return m_hsra; }
    // Output straight from the scene always fails here, so a successful FileOutput proves that the
    // image route was taken.
    HFileOutputResult FileOutputByKey(char const *, TC_Key, HOutputHandlerOptions *) override { return OutputFail; }
    HFileOutputResult FileOutputFromImageKey(char const *, TC_Key image, HOutputHandlerOptions *) override
    {
        float x = 0, y = 0, z = 0;
        char format[256] = "";
        int32_t w = 0, h = 0;
        // The size is asked for first, because the buffer has to be large enough before
        // TC_Show_Image fills it with three bytes per pixel.
        TC_Show_Image_Size(image, &x, &y, &z, format, &w, &h);
        pixels.assign(size_t(w) * size_t(h) * 3, 0);
        TC_Show_Image(image, &x, &y, &z, format, &w, &h, pixels.data());
        width = w;
        height = h;
        return OutputOK;
    }
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;

private:
    char const *m_hsra;
};

} // namespace

/* An image output through the view shows the sample whichever
 * hidden-surface method the handler asks for, the default one (the
 * software z-buffer) included. */
TEST_F(DocumentsTest, AnImageOutputShowsTheSampleWithEveryHiddenSurfaceMethod)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile.
    for (char const *hsra : {static_cast<char const *>(nullptr), "hardware z-buffer", "painters"}) {
        SCOPED_TRACE(hsra ? hsra : "default");
        PixelHandler handler(hsra);
        HOutputHandlerOptions options;
        // These two fields decide the size of the image in pixels here: the handler is handed one
        // that is 320 wide.
        options.m_Image_Dpi_Width = 320;
        options.m_Image_Dpi_Height = 240;
        ASSERT_EQ(document->GetView()->FileOutput("documents_sample.pix", &handler, &options), OutputOK);
        ASSERT_EQ(handler.width, 320);
        // Three bytes per pixel this time, without alpha: the middle starts at (120 * 320 + 160) *
        // 3 = 115680.
        unsigned char const *centre = &handler.pixels[(120 * 320 + 160) * 3];
        unsigned char const *corner = &handler.pixels[0];
        EXPECT_GE(centre[0], 64) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
        EXPECT_GT(centre[0], 2 * centre[1]);
        EXPECT_GT(centre[0], 2 * centre[2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(corner[c], 2);
    }
}

TEST(DocumentPartsTest, StampsAloneAreNoChangeOfTheMarkupASaveKeeps)
{
    // Steps: 's' stamps changed, 'm' markup changed (flag 0 or 1), 'c' the
    // flags cleared (a save). The change flags and whether the markup a
    // save keeps changed, after the steps.
    struct Case {
        char const *steps;
        bool flags;
        bool markup;
    } const cases[] = {
        {"", false, false},     {"s", true, false},     {"ss", true, false},  {"sm", true, true},
        {"ms", true, true},     {"msc", false, false},  {"mcs", true, false}, {"scm", true, true},
        {"smcs", true, false},
    };
    // Each case starts with a fresh model and plays its letters from left to right. In "mcs" the
    // save clears the markup change and the later stamp sets a flag again, so the flags say
    // changed while the markup does not.
    for (Case const &c : cases) {
        TolvarModel model;
        int which = 0;
        for (char const *s = c.steps; *s; ++s) {
            if (*s == 's')
                model.SetStampsModified();
            else if (*s == 'm')
                model.SetModified(which++ % 2, true);
            else {
                // Both flags have to be cleared, as a save does; the expected result joins the two
                // with "or".
                model.SetModified(0, false);
                model.SetModified(1, false);
            }
        }
        EXPECT_EQ(model.GetModified(0) || model.GetModified(1), c.flags) << c.steps;
        EXPECT_EQ(model.MarkupChanged(), c.markup) << c.steps;
    }
}

TEST(DocumentPartsTest, OverlayCommandsAreKeptByNumberAndDestroyedWhenReplaced)
{
    // Static because the local struct below uses it in its destructor, and a local class cannot
    // use automatic variables of the function around it.
    static std::vector<int> gone;
    struct Command : EDocUICommand {
        explicit Command(int n) : n(n) {}
        ~Command() override { gone.push_back(n); }
        int n;
    };
    // The vector survives the test, so a repeated run in the same process would otherwise start
    // with old entries.
    gone.clear();
    {
        EDocUI_Cmd_Mgr commands;
        // The manager takes ownership of the command: nothing here deletes it, and its destructor
        // reports when it goes.
        commands.AddCommand(1003, new Command(1));
        commands.AddCommand(1004, new Command(2));
        commands.AddCommand(1003, new Command(3)); // replaces 1
        EXPECT_EQ(gone, (std::vector<int>{1}));
        EXPECT_EQ(static_cast<Command *>(commands.GetCommand(1003))->n, 3);
        EXPECT_EQ(commands.GetCommand(7), nullptr);
        commands.AddCommand(1004, nullptr); // removes 2
        EXPECT_EQ(gone, (std::vector<int>{1, 2}));
        // A number whose command was removed no longer counts; what remains is command 3 under
        // 1003.
        EXPECT_EQ(commands.Count(), 1u);
    }
    // Destroying the manager destroys the command it still held.
    EXPECT_EQ(gone, (std::vector<int>{1, 2, 3}));

    ESelSelectionMgr selection;
    selection.Select(4);
    selection.Select(4);
    selection.Select(9);
    // Selecting a key a second time adds nothing, and the keys stay in the order in which they
    // were first selected.
    EXPECT_EQ(selection.Selected(), (std::vector<TC_Key>{4, 9}));
    selection.ClearAllSelections();
    EXPECT_TRUE(selection.Selected().empty());
}

TEST_F(DocumentsTest, TheViewShowsTheConfigurationItWasGiven)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    TolvarModel *model = document->GetModel();
    TolvarView *view = document->GetView();
    TC_Key const own = model->FindConfigurationKey();
    ASSERT_NE(own, -1);
    EXPECT_EQ(view->GetCurrentConfigKey(0), own);
    TC_Open_Segment_By_Key(model->GetModelKey());
    // Makes a second configuration segment beside the document's own, below the model. The two
    // closes match the two opens.
    TC_Key const other = TC_KOpen_Segment("config-other");
    TC_Close_Segment();
    TC_Close_Segment();
    view->SetConfig(other, false);
    // The view returns the key it was given, not the one the model would find by itself.
    EXPECT_EQ(view->GetCurrentConfigKey(0), other);
    view->SetConfig(own, true);
    EXPECT_EQ(view->GetCurrentConfigKey(0), own);
    // -1 goes back to the model's own configuration.
    view->SetConfig(-1, false);
    EXPECT_EQ(view->GetCurrentConfigKey(0), model->FindConfigurationKey());
}

TEST_F(DocumentsTest, AViewsInkGoesWithTheView)
{
    EApplication app(&events_);
    EDocument *document = app.OpenDocument("documents_sample.tsf", "opengl", 0);
    ASSERT_NE(document, nullptr);
    // Two views made one after the other in the same place: the second
    // must not find the first one's strokes.
    alignas(TolvarView) unsigned char place[sizeof(TolvarView)];
    // Built in a fixed buffer so that the second view has exactly the address of the first.
    // Ordinary allocation might or might not reuse it.
    auto *view = new (place) TolvarView(document->GetModel(), "null", 0);
    CNevraTabletDrawingSurface *surface = CNevraTabletDrawingSurface::ForView(view);
    ASSERT_NE(surface, nullptr);
    surface->EnableInkCollection(true);
    int32_t const stroke[] = {10, 10, 20, 20};
    // The 4 counts numbers, not points: the stroke runs from (10, 10) to (20, 20). Collecting ink
    // is enabled beforehand.
    ASSERT_NE(surface->InjectStroke(stroke, 4), nullptr);
    EXPECT_EQ(surface->GetInk()->GetCount(), 1u);
    // An object made by placement new is not destroyed by itself, so the destructor is called by
    // hand, and this is the moment when the ink has to go.
    view->~TolvarView();
    view = new (place) TolvarView(document->GetModel(), "null", 0);
    surface = CNevraTabletDrawingSurface::ForView(view);
    ASSERT_NE(surface, nullptr);
    // The surface is looked up by the view's address, the same as before. A surface left over from
    // the first view would still count 1 stroke here.
    EXPECT_EQ(surface->GetInk()->GetCount(), 0u);
    // The view was built on the document's model, so it goes before the document is closed.
    view->~TolvarView();
    app.CloseDocument(document);
}

/* The PNG writer on images of both pixel layouts it takes, one of them
 * taller than the band of rows it reads at a time. */
class PngOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<ProcessFolder>("png_output");
        ASSERT_TRUE(folder_->entered());
    }
    static void TearDownTestSuite() { folder_.reset(); }
    // Clears the scene after each test, so that the segments and images it made are not met by the
    // next one.
    void TearDown() override { TC_Reset_System(); }

    static inline std::unique_ptr<ProcessFolder> folder_;

    /* The pixel (x, y) of the test pattern: red, green, blue. */
    static std::array<uint8_t, 3> pattern(int32_t x, int32_t y)
    {
        // Red follows the column and green the row, while blue mixes both, so swapped channels,
        // rows or columns give wrong values. Pixel (2, 1) is 2, 1 and 14 xor 13 = 3. The casts
        // keep the low eight bits: column 299 gives 43.
        return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7) ^ (y * 13))};
    }

    /* An image of the pattern in `layout` ("rgb" or "rgba"); alpha bytes
     * are 0x40, which the writer must ignore. */
    static TC_Key image(char const *layout, int32_t width, int32_t height)
    {
        std::string const l = layout;
        size_t const depth = l == "rgb" ? 3 : 4;
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                auto const [r, g, b] = pattern(x, y);
                std::array<uint8_t, 4> const p{r, g, b, 0x40};
                // Copies the first three bytes for "rgb" and all four for "rgba", so the rows are
                // packed without padding.
                pixels.insert(pixels.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(depth));
            }
        TC_Open_Segment("/png_output_images");
        TC_Key const key = TC_KInsert_Image(0, 0, 0, layout, width, height, pixels.data());
        TC_Close_Segment();
        return key;
    }
};

TEST_F(PngOutputTest, BothLayoutsAreWrittenOpaqueWithTheirColoursInPlace)
{
    struct Case {
        char const *layout;
        int32_t width, height;
    } const cases[] = {
        {"rgb", 5, 3}, {"rgba", 5, 3},
        // 300 rows of 900 bytes: more than one band of rows.
        {"rgb", 300, 300},
        {"rgba", 1, 1},
    };
    nevraview::HIOUtilityPNG writer;
    for (Case const &c : cases) {
        // Layout and width together make each name different, so no case reads the file of
        // another.
        std::string const file = std::string("png_output_") + c.layout + std::to_string(c.width) + ".png";
        // A file left by an earlier run is removed; otherwise it could be read back in place of
        // one that was not written.
        std::remove(file.c_str());
        ASSERT_EQ(writer.FileOutputFromImageKey(file.c_str(), image(c.layout, c.width, c.height), nullptr), OutputOK)
            << c.layout;
        platform::image::Image back;
        ASSERT_EQ(platform::image::load_file(file, back), platform::Status::Ok) << c.layout;
        ASSERT_EQ(back.width, static_cast<uint32_t>(c.width)) << c.layout;
        ASSERT_EQ(back.height, static_cast<uint32_t>(c.height)) << c.layout;
        // Wrong pixels are counted and reported once, since a check per pixel could print 90000
        // failures for the largest image.
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                uint8_t const *p = back.rgba.data() + (static_cast<size_t>(y) * c.width + x) * 4;
                auto const [r, g, b] = pattern(x, y);
                // The parts are joined by "or", so a pixel adds at most 1. Alpha must come back as
                // 255 although the "rgba" source holds 0x40.
                wrong += p[0] != r || p[1] != g || p[2] != b || p[3] != 255;
            }
        EXPECT_EQ(wrong, 0) << c.layout << " " << c.width << "x" << c.height;
    }
}

TEST_F(PngOutputTest, WhatIsNoImageOrCannotBeWrittenFails)
{
    nevraview::HIOUtilityPNG writer;
    TC_Key const picture = image("rgb", 4, 4);
    TC_Open_Segment("/png_output_other");
    // A key that exists but belongs to a line, so the refusal below is due to the kind of object
    // and not to an unknown key.
    TC_Key const line = TC_KInsert_Line(0, 0, 0, 1, 1, 0);
    TC_Close_Segment();
    // The picture is a good one in both calls, so the missing name alone causes the failure.
    EXPECT_EQ(writer.FileOutputFromImageKey(nullptr, picture, nullptr), OutputBadFileName);
    EXPECT_EQ(writer.FileOutputFromImageKey("", picture, nullptr), OutputBadFileName);
    EXPECT_EQ(writer.FileOutputFromImageKey("png_output_line.png", line, nullptr), OutputFail);
    // A name that is well formed but cannot be opened gives the general failure, not
    // OutputBadFileName.
    EXPECT_EQ(writer.FileOutputFromImageKey("/nonexistent-folder/x.png", picture, nullptr), OutputFail);
}
