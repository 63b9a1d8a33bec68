/*
 * The picture chooser: its file dialog request, its run as a sheet with a
 * scripted user, the preview template's answers to the file dialog's
 * notifications (texts of the selected file, emptied for a file that
 * cannot be read), and the preview drawn into its area, read by pixels.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/image_file_sheet.h"
#include "tests/platform/ui/controls/window_picture.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
namespace fs = std::filesystem;
namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::image::Image;

// Drives ImageFileDialog without a real file dialog: by reading its request, by sending
// notifications and draw requests straight to its preview template, and by launching it as a sheet
// against a queued answer. The fixture writes the picture files and makes a plain window to own
// the template. Notify sets the selected path and sends the message; the tests then read the text
// controls, the sheet's preview handle or the pixels that Draw had painted into an Area. A
// template dialog points back to its sheet, so it is destroyed before the sheet leaves scope.
constexpr platform::ColorRef kRed = 0x0000FF;
// Colour references keep blue in the high byte and red in the low one, the reverse of the byte
// order in which picture() writes its pixels.
constexpr platform::ColorRef kBlue = 0xFF0000;

/* width x height: red, with four blue top rows so that the picture's
 * orientation shows (also when it is drawn at half its size). */
Image picture(uint32_t width, uint32_t height)
{
    Image img;
    img.width = width;
    img.height = height;
    // Widened before multiplying, so that the product is not worked out in 32 bits.
    img.rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &img.rgba[(size_t(y) * width + x) * 4];
            // Bytes run red, green, blue, alpha: rows 0 to 3 become 0,0,255 and the rows from 4 on
            // 255,0,0, both opaque.
            p[0] = y < 4 ? 0 : 255;
            p[1] = 0;
            p[2] = y < 4 ? 255 : 0;
            p[3] = 255;
        }
    return img;
}

// readlink writes no terminator, so the length it returns bounds the string. When it fails the
// path is empty, rfind gives npos, npos + 1 wraps to 0 and the result is an empty string, which
// makes file names relative to the working folder.
std::string program_folder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

/* A stand-in file dialog: a window that answers the path question with
 * the file selected now, holding the chooser's preview template. */
struct FileDialogStandIn {
    // Static because the window procedure is a plain function without a context; Notify sets it
    // before it sends.
    static inline std::string selected;
    static intptr_t Proc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        // wparam is the room including a terminator, so at most wparam - 1 characters are copied,
        // while the full length is returned for the caller to notice a cut. With "abcdef" and room
        // for 4, the caller gets "abc" and 6. Without an output string just the length is
        // answered.
        if (message == ui::kFileDialogGetFilePath) {
            if (auto *out = reinterpret_cast<std::string *>(lparam))
                *out = selected.substr(0, std::min<size_t>(selected.size(), wparam - 1));
            return intptr_t(selected.size());
        }
        return ui::default_window_proc(window, message, wparam, lparam);
    }
};

// Holds a folder of picture files and the window that plays the file dialog, both made anew for
// each test and removed after it.
class ImageFileSheetTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        // Named after the running test, so that tests do not meet in one folder, and absolute, so
        // that the paths do not depend on the working folder later.
        folder = fs::absolute("chooser_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left.
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(platform::image::save_file(picture(200, 100), platform::image::Format::Png, Path("wide.png")),
                  platform::Status::Ok);
        ASSERT_EQ(platform::image::save_file(picture(64, 64), platform::image::Format::Png, Path("square.png")),
                  platform::Status::Ok);
        // 1536 bytes: a PNG padded after its end (the decoder stops at IEND).
        std::vector<uint8_t> bytes;
        ASSERT_EQ(platform::image::encode(picture(10, 10), platform::image::Format::Png, bytes), platform::Status::Ok);
        // A longer encoding would be cut by the resize below instead of padded, and the file would
        // no longer be a whole picture.
        ASSERT_LT(bytes.size(), 1536u);
        bytes.resize(1536, 0);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before a test reads it.
        std::ofstream(Path("padded.png"), std::ios::binary)
            .write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size()));
        // The name says PNG but the content does not, so reading has to fail on the content and
        // not on the extension.
        std::ofstream(Path("notes.png")) << "these are notes, not a picture";

        ui::WindowClass cls;
        cls.name = "ImageFileSheetTestDialog";
        cls.proc = &FileDialogStandIn::Proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "ImageFileSheetTestDialog";
        params.style = ui::kStyleVisible;
        params.width = 420;
        params.height = 260;
        fileDialog = ui::create_window(params);
        ASSERT_NE(fileDialog, platform::kNullHandle);
    }
    void TearDown() override
    {
        // The window goes first, then the files, and the base class last, the reverse of SetUp.
        ui::destroy_window(fileDialog);
        fs::remove_all(folder);
        AddInTest::TearDown();
    }

    std::string Path(std::string const &name) const { return (folder / name).string(); }

    /* The preview template of sheet inside the stand-in file dialog. */
    platform::Handle MakeTemplate(ImageFileDialog &sheet)
    {
        ui::DialogCreation creation;
        creation.owner = fileDialog;
        // Kept as an untyped pointer and cast back in the procedure below, so the sheet must
        // outlive the dialog.
        creation.context = &sheet;
        creation.proc = [](void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam,
                           intptr_t lparam, intptr_t *result) {
            return static_cast<ImageFileDialog *>(context)->TemplateMessage(dialog, message, wparam, lparam, result);
        };
        // The template comes from the module the sheet itself names in its request, under the same
        // number 480 that the request test expects.
        return ui::create_dialog(sheet.Request().template_module, 480, creation);
    }
    static intptr_t Notify(platform::Handle dialog, int32_t code, std::string const &path)
    {
        // Set together with the notification's own path, so the template gets the same file
        // whether it reads the notification or asks the file dialog.
        FileDialogStandIn::selected = path;
        ui::FileDialogNotify n;
        n.header.code = code;
        n.path = path;
        // The notification lives on this stack frame, which is enough because send_message returns
        // after the dialog has handled it. The result is the template's answer, 1 in the tests
        // that check it.
        return ui::send_message(dialog, ui::kMsgNotify, 0, reinterpret_cast<intptr_t>(&n));
    }
    static std::vector<std::string> Texts(platform::Handle dialog)
    {
        std::vector<std::string> texts;
        // The order here fixes the indexes used by the tests: 0 width, 1 height, 2 size, 3 further
        // text.
        for (uint32_t id : {ImageFileDialog::kWidthText, ImageFileDialog::kHeightText, ImageFileDialog::kSizeText,
                            ImageFileDialog::kFurtherText})
            texts.push_back(ui::get_dialog_item_text(dialog, id));
        return texts;
    }

    /* Draws the preview into a fresh grey width x height area. */
    struct Area {
        // Draw fills in the three handles and the destructor frees them, so an Area is used for
        // one drawing and lives in a block of its own.
        platform::Handle dc = platform::kNullHandle;
        platform::Handle bitmap = platform::kNullHandle;
        platform::Handle previous = platform::kNullHandle;
        ~Area()
        {
            // The first bitmap is put back before the delete, since a bitmap still selected into a
            // device context cannot be deleted.
            gdi::select_object(dc, previous);
            gdi::delete_object(bitmap);
            gdi::delete_dc(dc);
        }
        platform::ColorRef At(int32_t x, int32_t y) const { return gdi::get_pixel(dc, x, y); }
        /* The box of the pixels that are not the grey ground. */
        platform::Rect Drawn(int32_t width, int32_t height) const
        {
            // Starts inside out, so that the first differing pixel sets all four sides. When
            // nothing was drawn it stays that way: {100, 100, 0, 0} for a 100 x 100 area, which is
            // the value expected after the folder change.
            platform::Rect box{width, height, 0, 0};
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    if (At(x, y) != 0x808080) {
                        box.left = std::min(box.left, x);
                        box.top = std::min(box.top, y);
                        // Right and bottom lie one past the last pixel, as in the rectangles of
                        // PreviewPlace: a single pixel at (3, 4) gives {3, 4, 4, 5}.
                        box.right = std::max(box.right, x + 1);
                        box.bottom = std::max(box.bottom, y + 1);
                    }
            return box;
        }
    };
    static void Draw(platform::Handle dialog, int32_t width, int32_t height, Area &area)
    {
        area.dc = gdi::create_memory_dc(platform::kNullHandle);
        platform::Handle const screen = gdi::get_dc(platform::kNullHandle);
        // Made to match the screen and not the new memory context, which starts with a monochrome
        // bitmap and would pass that format on.
        area.bitmap = gdi::create_compatible_bitmap(screen, width, height);
        gdi::release_dc(platform::kNullHandle, screen);
        area.previous = gdi::select_object(area.dc, area.bitmap);
        platform::Handle grey = gdi::create_solid_brush(0x808080);
        // The ground has to be the same grey that Drawn() compares with; picture() has no such
        // colour, so what differs was painted by the preview.
        gdi::fill_rect(area.dc, platform::Rect{0, 0, width, height}, grey);
        gdi::delete_object(grey);
        // The request a dialog gets for an owner-drawn button, filled in by hand: the control is
        // the real one, but the context and rectangle are the test's, so the painting lands in the
        // bitmap at a size the test chooses.
        ui::DrawItemInfo info;
        info.kind = ui::kOwnerDrawButton;
        info.id = ImageFileDialog::kPreview;
        info.item = 0;
        info.action = ui::kDrawEntire;
        info.control = ui::get_dialog_item(dialog, ImageFileDialog::kPreview);
        info.dc = area.dc;
        info.rect = platform::Rect{0, 0, width, height};
        ui::send_message(dialog, ui::kMsgDrawItem, ImageFileDialog::kPreview, reinterpret_cast<intptr_t>(&info));
    }

    fs::path folder;
    platform::Handle fileDialog = platform::kNullHandle;
};

TEST_F(ImageFileSheetTest, TheRequestIsAnOpenDialogForGraphicFilesWithThePreviewTemplate)
{
    ImageFileDialog sheet;
    EXPECT_EQ(sheet.GetSheetID(), 0x45696D67u);
    ui::FileDialogRequest const &r = sheet.Request();
    EXPECT_FALSE(r.save);
    // Label and pattern are separated by a bar and the pair is closed by one, so the list of
    // patterns stands there twice: once to be read, once to filter.
    EXPECT_EQ(r.filter, "Graphic Files (*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.png)|"
                        "*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.png|");
    // Compared as a whole, so an added flag fails as well as a lost one. The template and hook
    // flags are what make a file dialog take up the template number checked below.
    EXPECT_EQ(r.flags, uint32_t(ui::kFileEnableSizing | ui::kFileExplorer | ui::kFileEnableTemplate |
                                ui::kFileEnableHook | ui::kFileHideReadOnly));
    EXPECT_EQ(r.template_id, 480u);
    EXPECT_NE(r.template_module, 0u) << "the resource library's";
    EXPECT_TRUE(r.file.empty());
}

TEST_F(ImageFileSheetTest, ASelectedFileShowsItsSizesAndAnUnreadableOneEmptiesThem)
{
    ImageFileDialog sheet;
    platform::Handle dialog = MakeTemplate(sheet);
    ASSERT_NE(dialog, platform::kNullHandle);
    EXPECT_EQ(Notify(dialog, ui::kNotifyFileDialogSelChange, Path("wide.png")), 1);
    ASSERT_NE(sheet.Preview(), platform::kNullHandle);
    EXPECT_EQ(std::string(sheet.PreviewPath().GetAsUTF8()), Path("wide.png"));
    EXPECT_EQ(sheet.ImageRect(), (platform::Rect{0, 0, 200, 100}));
    std::vector<std::string> const wide = Texts(dialog);
    EXPECT_EQ(wide[0], "Width: 200 pixels");
    EXPECT_EQ(wide[1], "Height: 100 pixels");
    // Worked out from the file itself, because the PNG's length depends on the encoder. The shift
    // drops the remainder, so a file under 1024 bytes shows 0 KB.
    EXPECT_EQ(wide[2], "Size: " + std::to_string(fs::file_size(Path("wide.png")) >> 10) + " KB");
    // 1536 bytes are one kilobyte and a half: 1 shown.
    Notify(dialog, ui::kNotifyFileDialogSelChange, Path("padded.png"));
    EXPECT_EQ(Texts(dialog)[2], "Size: 1 KB");
    EXPECT_EQ(Texts(dialog)[0], "Width: 10 pixels");
    // A file that cannot be read leaves no preview and no texts of the
    // file selected before.
    platform::Handle const before = sheet.Preview();
    // The notification counts as handled although the file could not be read.
    EXPECT_EQ(Notify(dialog, ui::kNotifyFileDialogSelChange, Path("notes.png")), 1);
    EXPECT_EQ(sheet.Preview(), platform::kNullHandle);
    // The old handle no longer names an object: the bitmap was deleted, not just forgotten by the
    // sheet.
    EXPECT_EQ(gdi::object_type(before), gdi::ObjectKind::None);
    EXPECT_EQ(Texts(dialog), (std::vector<std::string>{"", "", "", ""}));
    // So does a file that is not there.
    Notify(dialog, ui::kNotifyFileDialogSelChange, Path("square.png"));
    // Fills the texts again first; otherwise the missing file would be checked against texts that
    // were empty already.
    EXPECT_EQ(Texts(dialog)[0], "Width: 64 pixels");
    Notify(dialog, ui::kNotifyFileDialogSelChange, Path("gone.png"));
    EXPECT_EQ(Texts(dialog), (std::vector<std::string>{"", "", "", ""}));
    ui::destroy_window(dialog);
}

TEST_F(ImageFileSheetTest, ThePreviewKeepsItsProportionsCentredInItsArea)
{
    // Size of the bitmap, the area it may use and the place expected in it.
    struct Case {
        int32_t bw, bh;
        platform::Rect area, place;
    };
    // The smaller of the two scales wins. For 64 x 64 in 100 x 80 that is 80/64, so small pictures
    // are enlarged: 80 wide, (100 - 80) / 2 = 10 on the left. For 300 x 100 the height 33.3
    // becomes 33 and half of the free 67 becomes 33, so the top is 20 + 33 = 53 and the bottom 86.
    // A bitmap without width gets an empty place.
    Case const cases[] = {
        {200, 100, {0, 0, 100, 100}, {0, 25, 100, 75}},   // wide: full width, 25 from the top
        {100, 200, {0, 0, 100, 100}, {25, 0, 75, 100}},   // tall: full height, 25 from the left
        {64, 64, {0, 0, 100, 80}, {10, 0, 90, 80}},       // square: the area's height, centred across
        {300, 100, {10, 20, 110, 120}, {10, 53, 110, 86}}, // 33 high, free 67: 33 above
        {0, 10, {0, 0, 100, 100}, {0, 0, 0, 0}},
    };
    for (Case const &c : cases)
        EXPECT_EQ(ImageFileDialog::PreviewPlace(c.bw, c.bh, c.area), c.place) << c.bw << " x " << c.bh;

    ImageFileDialog sheet;
    platform::Handle dialog = MakeTemplate(sheet);
    ASSERT_NE(dialog, platform::kNullHandle);
    Notify(dialog, ui::kNotifyFileDialogSelChange, Path("wide.png"));
    {
        Area area;
        Draw(dialog, 100, 100, area);
        EXPECT_EQ(area.Drawn(100, 100), (platform::Rect{0, 25, 100, 75}));
        // At half size the four blue rows become two, at 25 and 26, and red starts at 27. Drawn
        // upside down, the blue would be at 73 and 74 instead, which the check at row 74 would
        // catch.
        EXPECT_EQ(area.At(50, 25), kBlue) << "the picture's top rows are drawn at the top";
        EXPECT_EQ(area.At(50, 26), kBlue);
        EXPECT_EQ(area.At(50, 27), kRed);
        EXPECT_EQ(area.At(50, 74), kRed);
    }
    Notify(dialog, ui::kNotifyFileDialogSelChange, Path("square.png"));
    {
        Area area;
        Draw(dialog, 100, 80, area);
        // 64 pixels drawn as 80: the painted box agrees with the place worked out in the table
        // above.
        EXPECT_EQ(area.Drawn(100, 80), (platform::Rect{10, 0, 90, 80}));
    }
    // The preview's look inside the template, for the eye (the file
    // dialog shows its template).
    ui::show_window(dialog, ui::kShowNormal);
    ui::invalidate_rect(dialog, nullptr, true);
    ui::update_window(dialog);
    ui::update_window(ui::get_dialog_item(dialog, ImageFileDialog::kPreview));
    ui::Message m;
    // Handles what is still queued, so that outstanding paint messages are done before the picture
    // of the window is taken.
    while (ui::peek_message(m))
        ui::dispatch_message(m);
    Image const shown = ctltest::window_picture(dialog);
    // Counts pure red pixels. The limit of 1000 is loose because the preview's size here comes
    // from the template's layout and not from the test.
    int red = 0;
    for (size_t i = 0; i < size_t(shown.width) * shown.height; ++i)
        red += shown.rgba[i * 4] == 255 && shown.rgba[i * 4 + 1] == 0 && shown.rgba[i * 4 + 2] == 0;
    EXPECT_GT(red, 1000) << "the preview shows the picture";
    std::vector<uint8_t> png;
    ASSERT_EQ(platform::image::encode(shown, platform::image::Format::Png, png), platform::Status::Ok);
    // Written beside the program, since TearDown removes the test's own folder.
    std::ofstream(program_folder() + "image_file_preview.png", std::ios::binary)
        .write(reinterpret_cast<char const *>(png.data()), std::streamsize(png.size()));
    // A folder change removes the preview: drawing paints nothing.
    EXPECT_EQ(Notify(dialog, ui::kNotifyFileDialogFolderChange, folder.string()), 1);
    EXPECT_EQ(sheet.Preview(), platform::kNullHandle);
    {
        Area area;
        Draw(dialog, 100, 100, area);
        EXPECT_EQ(area.Drawn(100, 100), (platform::Rect{100, 100, 0, 0}));
    }
    ui::destroy_window(dialog);
}

TEST_F(ImageFileSheetTest, ShownAsASheetTheUsersChoiceIsAcceptedAndTheRespondersAreTold)
{
    // Keeps what it was told during the callback. It is declared outside the two blocks, so it
    // outlives both sheets that hold its address, and its count runs on from the first to the
    // second.
    struct Responder : ESheetDialogResponder {
        void SheetDialogDismissed(ESheetDialog *dialog) override
        {
            ++told;
            accepted = dialog->WasAccepted();
            // The cast holds because this responder is added to ImageFileDialog sheets alone.
            path = static_cast<ImageFileDialog *>(dialog)->Path();
        }
        int told = 0;
        bool accepted = false;
        std::string path;
    } responder;
    {
        ImageFileDialog sheet;
        sheet.AddResponder(&responder);
        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::FileDialog;
        answer.result = ui::kIdOk;
        answer.path = Path("wide.png");
        // The unreadable file comes between two good ones, so the run also shows that it does not
        // spoil the choice made after it.
        answer.steps = {{ui::FileDialogStep::Kind::Select, Path("square.png")},
                        {ui::FileDialogStep::Kind::Select, Path("notes.png")},
                        {ui::FileDialogStep::Kind::Select, Path("wide.png")}};
        // Queued before the launch, which runs the dialog to its end: the responder has been told
        // by the time the call returns.
        ui::push_scripted_answer(answer);
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&sheet, platform::kNullHandle));
        EXPECT_EQ(responder.told, 1);
        EXPECT_TRUE(responder.accepted);
        EXPECT_EQ(responder.path, Path("wide.png"));
        EXPECT_EQ(sheet.Preview(), platform::kNullHandle) << "OK lets the preview go";
    }
    {
        ImageFileDialog sheet;
        sheet.AddResponder(&responder);
        ui::ScriptedAnswer answer;
        answer.kind = ui::ScriptedKind::FileDialog;
        answer.result = ui::kIdCancel;
        answer.steps = {{ui::FileDialogStep::Kind::Select, Path("square.png")}};
        ui::push_scripted_answer(answer);
        // True means that the sheet was launched; a cancelled choice shows in WasAccepted() and
        // not here.
        EXPECT_TRUE(ESheetDialogLauncher::LaunchSheetInWindow(&sheet, platform::kNullHandle));
        EXPECT_EQ(responder.told, 2);
        EXPECT_FALSE(responder.accepted);
        // A cancelled choice keeps the last preview until the dialog goes.
        EXPECT_NE(sheet.Preview(), platform::kNullHandle);
    }
}

} // namespace
