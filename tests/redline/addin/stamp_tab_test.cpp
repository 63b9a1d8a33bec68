/*
 * The stamp tab's pane: which files of the reviewer's stamp directory are
 * listed, the row of an empty directory, damaged files left out and
 * reported, the rows' bitmaps given back with their rows, the drawing of a
 * row read back by its pixels, choosing a stamp and the markup control's
 * request to place one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/config/config.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/nevraview/event_ids.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "redline/addin/stamp_tab.h"
#include "tests/platform/ui/controls/window_picture.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::AddInTest;
using addin_test::calls;
namespace fs = std::filesystem;
namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::image::Image;

// Checks the stamp pane from the picture files on disk to the operator that places a stamp. A test
// writes pictures to a folder of its own, MakePane points the StampDir setting at that folder and
// opens the tab, and the results are read from the pane's accessors, from its list box, tooltip
// and messages, and from pixels. Hooks stand in for making the stamp operator and giving it a
// file, and note what was asked of them. StampDir has to be set before the tab is opened, and the
// hooks before a stamp is chosen or placed.
constexpr platform::ColorRef kRed = 0x0000FF;
constexpr platform::ColorRef kWhite = 0xFFFFFF;

/* A width x height picture of one opaque colour (red, green, blue). */
Image picture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    // The picture stores its bytes as red, green, blue, alpha, while a ColorRef has red in its
    // lowest byte. So 255, 0, 0 here is compared with 0x0000FF when read back from a DC.
    Image img;
    img.width = width;
    img.height = height;
    // Widening the first factor makes the whole product a size_t instead of a 32-bit value. A 50
    // by 40 picture takes 2000 pixels of 4 bytes, 8000 bytes.
    img.rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        img.rgba[i * 4] = r;
        img.rgba[i * 4 + 1] = g;
        img.rgba[i * 4 + 2] = b;
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

/* The folder of the test program (the build folder). */
std::string program_folder()
{
    char buffer[4096];
    // readlink writes no closing zero and returns -1 on failure, so the string is built from the
    // returned length, and a failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? size_t(n) : 0);
    // The slash is kept: "/build/tests" gives "/build/". Without a slash rfind returns npos, npos
    // + 1 wraps to 0 and the result is empty, which means the current directory.
    return path.substr(0, path.rfind('/') + 1);
}

class StampTabTest : public AddInTest {
protected:
    void SetUp() override
    {
        AddInTest::SetUp();
        // The folder is named after the running test, so tests do not see each other's stamps, and
        // made absolute because whole paths are compared later.
        root = fs::absolute("stamps_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by a run that was cut short would be listed as stamps, so the folder is
        // emptied first.
        fs::remove_all(root);
        fs::create_directories(root);
        ui::WindowClass cls;
        cls.name = "StampTabTestParent";
        cls.proc = ui::default_window_proc;
        ui::register_class(cls);
        ui::CreateParams params;
        params.class_name = "StampTabTestParent";
        params.width = 400;
        params.height = 600;
        params.style = ui::kStyleVisible;
        parent = ui::create_window(params);
        ASSERT_NE(parent, platform::kNullHandle);
        // Messages from the set-up are dropped, so that the tests can count exactly what the pane
        // reports.
        context->GetMessageSink()->ClearMessages();
    }
    void TearDown() override
    {
        // The pane looks at StampDir again when its background is erased, so it is destroyed
        // before the setting is changed and the folder removed.
        ui::destroy_window(parent);
        platform::config::set_profile_string("Reviewer", "StampDir", "");
        fs::remove_all(root);
        AddInTest::TearDown();
    }

    // The path comes back without a closing slash; callers add "/" and the file name, and expect
    // the pane to give the same spelling.
    std::string Folder(std::string const &name)
    {
        fs::path const folder = root / name;
        fs::create_directories(folder);
        return folder.string();
    }
    static void Save(Image const &img, std::string const &path)
    {
        // A fatal assertion ends just this helper, not the test that called it, and compiles only
        // in a function returning void.
        ASSERT_EQ(platform::image::save_file(img, platform::image::Format::Png, path), platform::Status::Ok) << path;
    }
    static void SaveTruncated(Image const &img, std::string const &path)
    {
        std::vector<uint8_t> bytes;
        // The picture is encoded in memory and the first half of its bytes written, so the file
        // begins as a proper PNG and breaks off.
        ASSERT_EQ(platform::image::encode(img, platform::image::Format::Png, bytes), platform::Status::Ok);
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before a pane reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size() / 2));
    }

    /* The stamp tab's pane over the stamp directory folder. */
    StampDialog *MakePane(std::string const &folder)
    {
        // Set before the tab's window is made, since the pane fills its list from this directory
        // while it is being made.
        platform::config::set_profile_string("Reviewer", "StampDir", folder);
        StampTab *tab = addin->GetStampTab();
        if (!tab)
            return nullptr;
        // The tab has one pane at a time. A second call replaces the first pane, so a pointer got
        // earlier must not be used after it.
        if (tab->CreateTabWindow(parent, platform::Rect{0, 0, 240, 420}, EString("stamps"), 0) == platform::kNullHandle)
            return nullptr;
        return dynamic_cast<StampDialog *>(tab->Pane());
    }
    static platform::Handle List(StampDialog *pane) { return ui::get_dialog_item(pane->GetWindow(), StampDialog::kStampList); }
    static intptr_t Rows(StampDialog *pane) { return ui::send_message(List(pane), ui::kListBoxGetCount, 0, 0); }
    // A row's item data is the handle of its bitmap, so the handles can be collected here and
    // asked about after the rows are gone.
    static std::vector<platform::Handle> RowBitmaps(StampDialog *pane)
    {
        std::vector<platform::Handle> bitmaps;
        for (intptr_t i = 0; i < Rows(pane); ++i)
            bitmaps.push_back(static_cast<platform::Handle>(
                ui::send_message(List(pane), ui::kListBoxGetItemData, uintptr_t(i), 0)));
        return bitmaps;
    }
    // Keeps the pane's own order, so that a test can check the order too and knows which row holds
    // which file.
    static std::vector<std::string> Names(StampDialog *pane)
    {
        std::vector<std::string> names;
        for (EString const &path : pane->StampPaths())
            names.push_back(fs::path(path.GetAsUTF8()).filename().string());
        return names;
    }

    /* Draws row of the pane's list into a fresh width x height picture
     * (grey, so that what the row paints shows) and gives its DC. */
    struct Canvas {
        // The canvas owns the DC and the bitmap and gives them back in its destructor. It is
        // filled through a reference, because a copy would free the same handles a second time.
        platform::Handle dc = platform::kNullHandle;
        platform::Handle bitmap = platform::kNullHandle;
        platform::Handle previous = platform::kNullHandle;
        ~Canvas()
        {
            // The earlier bitmap is selected back first, because GDI does not delete a bitmap that
            // is still selected into a DC.
            gdi::select_object(dc, previous);
            gdi::delete_object(bitmap);
            gdi::delete_dc(dc);
        }
        platform::ColorRef At(int32_t x, int32_t y) const { return gdi::get_pixel(dc, x, y); }
    };
    static void DrawRow(StampDialog *pane, int32_t row, int32_t width, int32_t height, Canvas &canvas)
    {
        canvas.dc = gdi::create_memory_dc(platform::kNullHandle);
        // The bitmap is made to match the screen: in GDI a new memory DC holds a monochrome
        // bitmap, and one made to match that would lose the colours.
        platform::Handle const screen = gdi::get_dc(platform::kNullHandle);
        canvas.bitmap = gdi::create_compatible_bitmap(screen, width, height);
        gdi::release_dc(platform::kNullHandle, screen);
        canvas.previous = gdi::select_object(canvas.dc, canvas.bitmap);
        platform::Handle grey = gdi::create_solid_brush(0x808080);
        gdi::fill_rect(canvas.dc, platform::Rect{0, 0, width, height}, grey);
        gdi::delete_object(grey);
        // The same request a list box sends its owner for an owner-drawn row, filled in by hand so
        // that the row's size is the test's choice.
        ui::DrawItemInfo info;
        info.kind = ui::kOwnerDrawListBox;
        info.id = StampDialog::kStampList;
        info.item = row;
        info.action = ui::kDrawEntire;
        info.control = List(pane);
        info.dc = canvas.dc;
        info.rect = platform::Rect{0, 0, width, height};
        // The item data goes along as the list box would send it; for a stamp it is the handle of
        // the bitmap to draw.
        info.data = ui::send_message(List(pane), ui::kListBoxGetItemData, uintptr_t(row), 0);
        // Sent, not posted, so the row is drawn before the call returns and the local info is
        // still alive while it is read.
        ui::send_message(pane->GetWindow(), ui::kMsgDrawItem, StampDialog::kStampList, reinterpret_cast<intptr_t>(&info));
    }
    /* The columns and rows of the canvas whose pixels are red. */
    static platform::Rect RedArea(Canvas const &canvas, int32_t width, int32_t height)
    {
        // The area starts inside out, so the first red pixel sets all four edges. Right and bottom
        // lie one past the last red pixel: red from 34 to 166 gives 34 and 167. With no red at all
        // the starting value comes back. Only exact red counts, so blended edge pixels would make
        // the area smaller.
        platform::Rect area{width, height, 0, 0};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (canvas.At(x, y) == kRed) {
                    area.left = std::min(area.left, x);
                    area.top = std::min(area.top, y);
                    area.right = std::max(area.right, x + 1);
                    area.bottom = std::max(area.bottom, y + 1);
                }
        return area;
    }

    void Select(StampDialog *pane, intptr_t row)
    {
        // Setting the selection by message does not notify the list's owner, so the command a
        // user's click would cause is sent after it.
        ui::send_message(List(pane), ui::kListBoxSetCurSel, uintptr_t(row), 0);
        ui::send_message(pane->GetWindow(), ui::kMsgCommand, ui::command_param(StampDialog::kStampList, ui::kListBoxSelChange),
                         static_cast<intptr_t>(List(pane)));
    }

    fs::path root;
    platform::Handle parent = platform::kNullHandle;
};

TEST_F(StampTabTest, ImageFilesAreListedByTheirExtensionInAnyCase)
{
    std::string const folder = Folder("mixed");
    // All the files get the same good picture, so it is the name alone that decides. ".PNG" counts
    // in capitals, "logo.bmp.txt" is judged by its last extension, and "noextension" is left out
    // although it holds a PNG.
    Image const stamp = picture(50, 40, 255, 0, 0);
    Save(stamp, folder + "/Logo.PNG");
    Save(stamp, folder + "/logo.bmp.txt");
    Save(stamp, folder + "/noextension");
    // A directory with a picture's extension is not a stamp, and the good picture inside it must
    // not be listed either.
    fs::create_directories(folder + "/stamps.png");
    Save(stamp, folder + "/stamps.png/inner.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(Names(pane), (std::vector<std::string>{"Logo.PNG"}));
    EXPECT_EQ(std::string(pane->StampPaths()[0].GetAsUTF8()), folder + "/Logo.PNG");
    EXPECT_EQ(pane->StampRects()[0], (platform::Rect{0, 0, 50, 40}));
    EXPECT_FALSE(pane->NoStamps());
    EXPECT_EQ(Rows(pane), 1);
    EXPECT_EQ(gdi::object_type(RowBitmaps(pane)[0]), gdi::ObjectKind::Bitmap);
    EXPECT_TRUE(Messages().empty());
    // The directory may be named with the other separator and a trailing one.
    std::string backslashed = folder + "\\";
    // On Linux a backslash is an ordinary character in a file name, so this path finds the folder
    // only if the pane turns the separators round.
    for (char &c : backslashed)
        c = c == '/' ? '\\' : c;
    StampDialog *again = MakePane(backslashed);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"Logo.PNG"}));
}

TEST_F(StampTabTest, AnEmptyDirectoryShowsOneRowWithItsPathAndChoosingItDoesNothing)
{
    static int made = 0;
    // The counter is static so that the lambda can reach it without a capture; it is reset because
    // a static keeps its value when the test is repeated in one run.
    made = 0;
    Hooks().makeStampOperator = [](TolvarView *) -> NevraOperator * {
        ++made;
        return new addin_test::TestOperator(StampOperatorId(), 33179);
    };
    // With a document open, a choice that starts nothing cannot be explained by a missing view.
    ASSERT_NE(Open(), nullptr);
    std::string const folder = Folder("empty");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->NoStamps());
    // There is one row although StampPaths is empty, so a row number must not be used as an index
    // into the paths while NoStamps is true.
    ASSERT_EQ(Rows(pane), 1);
    std::string row;
    // The text is written into the string whose address goes in the last parameter.
    ui::send_message(List(pane), ui::kListBoxGetText, 0, reinterpret_cast<intptr_t>(&row));
    EXPECT_EQ(row, folder);
    EXPECT_TRUE(pane->StampPaths().empty());
    // The row shows two lines of text: string 33141, then the path.
    Canvas canvas;
    DrawRow(pane, 0, 300, 100, canvas);
    // Counts black pixels, not rows, from line "from" up to but not including line "to".
    auto dark_rows = [&](int32_t from, int32_t to) {
        int n = 0;
        for (int32_t y = from; y < to; ++y)
            for (int32_t x = 0; x < 300; ++x)
                n += canvas.At(x, y) == 0;
        return n;
    };
    gdi::TextMetrics metrics;
    gdi::text_metrics(canvas.dc, metrics);
    int32_t const second = int32_t(1.5 * metrics.height);
    EXPECT_GT(dark_rows(0, metrics.height), 20) << "string 33141";
    EXPECT_GT(dark_rows(second, second + metrics.height), 20) << "the directory";
    EXPECT_EQ(dark_rows(second + metrics.height, 100), 0);
    Select(pane, 0);
    EXPECT_EQ(made, 0);
    // The text pointer may be null when no stamp was chosen, and a std::string must not be built
    // from a null pointer.
    EXPECT_EQ(std::string(pane->CurrentStamp().GetAsUTF8() ? pane->CurrentStamp().GetAsUTF8() : ""), "");
    // The list's tooltip names the directory.
    ASSERT_NE(pane->Tooltip(), platform::kNullHandle);
    ui::ToolInfo tool;
    // The flag says that the id is a window handle. The owner and the id together pick the tool,
    // and its text comes back in the same structure.
    tool.flags = ui::kToolIdIsWindow;
    tool.owner = pane->GetWindow();
    tool.id = List(pane);
    ASSERT_NE(ui::send_message(pane->Tooltip(), ui::kTooltipGetText, 0, reinterpret_cast<intptr_t>(&tool)), 0);
    EXPECT_EQ(tool.text, folder);
}

TEST_F(StampTabTest, ADamagedStampIsLeftOutReportedAndTheStampsAfterItAreListed)
{
    std::string const folder = Folder("damaged");
    Save(picture(30, 30, 255, 0, 0), folder + "/a.png");
    // The damaged file sits between two good ones by name, so listing c.png shows that loading
    // goes on after the failure.
    SaveTruncated(picture(30, 30, 0, 255, 0), folder + "/b_truncated.png");
    Save(picture(30, 30, 0, 0, 255), folder + "/c.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(Names(pane), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(Rows(pane), 2);
    EXPECT_FALSE(pane->NoStamps());
    // Exactly one message, and the check is fatal because the next lines read the first one.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, nevraview::kMessageStampLoadError);
    EXPECT_EQ(Messages()[0].text, folder + "/b_truncated.png: the image data is damaged");
    EXPECT_NE(pane->Tooltip(), platform::kNullHandle);
}

TEST_F(StampTabTest, RebuildingTheListGivesBackTheBitmapsOfTheRowsItRemoves)
{
    std::string const first = Folder("first"), second = Folder("second");
    // Both folders get the same file names, so the row count stays 3 and a rebuild shows in the
    // handles, not in the count.
    for (char const *name : {"a.png", "b.png", "c.png"}) {
        Save(picture(20, 20, 255, 0, 0), first + "/" + name);
        Save(picture(20, 20, 0, 255, 0), second + "/" + name);
    }
    StampDialog *pane = MakePane(first);
    ASSERT_NE(pane, nullptr);
    std::vector<platform::Handle> gone;
    // The passes go to the second folder, back to the first and to the second again, so the list
    // ends on the second, which the check of upper case below relies on. The handles are taken
    // before each change, nine in all.
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        std::vector<platform::Handle> const rows = RowBitmaps(pane);
        ASSERT_EQ(rows.size(), 3u);
        gone.insert(gone.end(), rows.begin(), rows.end());
        // A changed directory is seen when the pane's background is erased.
        platform::config::set_profile_string("Reviewer", "StampDir", rebuild % 2 == 0 ? second : first);
        ui::send_message(pane->GetWindow(), ui::kMsgEraseBackground, 0, 0);
        EXPECT_EQ(Rows(pane), 3);
        EXPECT_EQ(pane->StampPaths().size(), 3u);
    }
    // The deleted handles are looked at after the last rebuild. Three were added per pass, so i /
    // 3 names the pass: handle 7 belongs to rebuild 2.
    for (size_t i = 0; i < gone.size(); ++i)
        EXPECT_EQ(gdi::object_type(gone[i]), gdi::ObjectKind::None) << gone[i] << " of rebuild " << i / 3;
    // The same directory in another case builds nothing anew.
    std::vector<platform::Handle> const now = RowBitmaps(pane);
    // On a file system that tells cases apart the upper-case path does not exist, so a rebuild
    // would lose the three stamps. Unchanged handles show that the pane compared the names without
    // regard to case and kept its rows.
    std::string upper = second;
    // toupper is undefined for negative values, which a plain char can have, so each one passes
    // through unsigned char.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    platform::config::set_profile_string("Reviewer", "StampDir", upper);
    ui::send_message(pane->GetWindow(), ui::kMsgEraseBackground, 0, 0);
    EXPECT_EQ(RowBitmaps(pane), now);
    // The last rows' bitmaps go with the pane.
    addin->GetStampTab()->CreateTabWindow(parent, platform::Rect{0, 0, 240, 420}, EString("stamps"), 0);
    for (platform::Handle bitmap : now)
        EXPECT_EQ(gdi::object_type(bitmap), gdi::ObjectKind::None) << bitmap;
}

TEST_F(StampTabTest, AStampIsDrawnCentredAndScaledToFitItsRow)
{
    // The arguments are the row's width and height, then the stamp's. The smaller of the two
    // ratios wins: 400 by 300 in 200 by 100 would allow 0.5 by width but 1/3 by height, so 1/3 is
    // used. A stamp that fits is not enlarged.
    EXPECT_EQ(StampDialog::ScaleFactor(200, 100, 50, 50), 1.0);
    EXPECT_NEAR(StampDialog::ScaleFactor(200, 100, 400, 300), 100.0 / 300.0, 1e-12);
    EXPECT_NEAR(StampDialog::ScaleFactor(200, 100, 800, 150), 200.0 / 800.0, 1e-12); // narrower than tall
    EXPECT_NEAR(StampDialog::ScaleFactor(200, 100, 300, 60), 200.0 / 300.0, 1e-12);  // too wide only
    EXPECT_NEAR(StampDialog::ScaleFactor(200, 100, 150, 150), 100.0 / 150.0, 1e-12); // too tall only
    EXPECT_EQ(StampDialog::ScaleFactor(200, 100, 190, 85), 1.0);                      // in the margin: not scaled

    std::string const folder = Folder("sizes");
    Save(picture(400, 300, 255, 0, 0), folder + "/big.png");
    Save(picture(50, 50, 255, 0, 0), folder + "/small.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    // The rows are drawn by number below, so the order is made sure of first: row 0 is the big
    // stamp, row 1 the small one.
    ASSERT_EQ(Names(pane), (std::vector<std::string>{"big.png", "small.png"}));
    {
        // 400 x 300 by 1/3: 133 x 100, 100 - 66 = 34 from the left, on white.
        Canvas canvas;
        DrawRow(pane, 0, 200, 100, canvas);
        // The right edge is 34 + 133 = 167, and the full height of 100 is used. The two pixels
        // checked next, at 10 and 190, lie left and right of the stamp.
        EXPECT_EQ(RedArea(canvas, 200, 100), (platform::Rect{34, 0, 167, 100}));
        EXPECT_EQ(canvas.At(10, 50), kWhite);
        EXPECT_EQ(canvas.At(190, 50), kWhite);
    }
    {
        // 50 x 50 unscaled, centred: from (75, 25); the rest untouched.
        Canvas canvas;
        DrawRow(pane, 1, 200, 100, canvas);
        EXPECT_EQ(RedArea(canvas, 200, 100), (platform::Rect{75, 25, 125, 75}));
        EXPECT_EQ(canvas.At(10, 50), platform::ColorRef(0x808080));
    }
    // The pane as it shows, for the eye.
    ui::set_window_pos(addin->GetStampTab()->GetWindow(), 0, 0, 240, 420, ui::kPosNoMove | ui::kPosNoZOrder);
    // The list keeps 20 pixels beside it and 75 below it for the buttons.
    platform::Rect client, list;
    ui::get_client_rect(pane->GetWindow(), client);
    ui::get_window_rect(List(pane), list);
    EXPECT_EQ(list.width(), client.width() - 20);
    EXPECT_EQ(list.height(), client.height() - 75);
    ui::update_window(pane->GetWindow());
    ui::update_window(List(pane));
    // Messages still waiting are handled before the picture is taken, so that paints left in the
    // queue are in it.
    ui::Message m;
    while (ui::peek_message(m))
        ui::dispatch_message(m);
    Image const shown = ctltest::window_picture(pane->GetWindow());
    std::vector<uint8_t> png;
    ASSERT_EQ(platform::image::encode(shown, platform::image::Format::Png, png), platform::Status::Ok);
    // The file is for a person to look at and the writing is not checked; the test is decided by
    // the red pixels counted below.
    std::ofstream(program_folder() + "stamp_list.png", std::ios::binary)
        .write(reinterpret_cast<char const *>(png.data()), std::streamsize(png.size()));
    // Each comparison adds 1 for a pixel of pure red. The small stamp alone has 50 x 50 = 2500 of
    // them unscaled, so the bound of 1000 leaves room for rows partly out of sight.
    int red = 0;
    for (size_t i = 0; i < size_t(shown.width) * shown.height; ++i)
        red += shown.rgba[i * 4] == 255 && shown.rgba[i * 4 + 1] == 0 && shown.rgba[i * 4 + 2] == 0;
    EXPECT_GT(red, 1000) << "the list shows the stamps";
}

TEST_F(StampTabTest, ChoosingAStampStartsTheStampOperatorWithItsFile)
{
    Hooks().makeStampOperator = [](TolvarView *) -> NevraOperator * {
        calls().push_back("make stamp");
        return new addin_test::TestOperator(StampOperatorId(), 33179);
    };
    Hooks().setStampFile = [](NevraOperator *, EString const &path) {
        calls().push_back("file " + fs::path(path.GetAsUTF8()).filename().string());
    };
    EDocument *document = Open();
    ASSERT_NE(document, nullptr);
    std::string const folder = Folder("choose");
    Save(picture(50, 40, 255, 0, 0), folder + "/one.png");
    Save(picture(60, 30, 0, 0, 255), folder + "/two.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    // Cleared after the document and the pane were opened, so that the list holds just what the
    // choice causes.
    calls().clear();
    Select(pane, 1);
    // The order counts: the operator is made first and then given its file, and row 1 is two.png
    // because the rows follow the names.
    EXPECT_EQ(calls(), (std::vector<std::string>{"make stamp", "file two.png"}));
    EXPECT_EQ(document->GetOperatorMgr()->GetOperator()->GetOperatorID(), StampOperatorId());
    EXPECT_EQ(std::string(pane->CurrentStamp().GetAsUTF8()), folder + "/two.png");
    EXPECT_EQ(pane->CurrentRect(), (platform::Rect{0, 0, 60, 30}));
    ui::ToolInfo tool;
    tool.flags = ui::kToolIdIsWindow;
    tool.owner = pane->GetWindow();
    tool.id = List(pane);
    ui::send_message(pane->Tooltip(), ui::kTooltipGetText, 0, reinterpret_cast<intptr_t>(&tool));
    // After a choice the tooltip gives the stamp's path and size in place of the directory.
    EXPECT_EQ(tool.text, folder + "/two.png, 60 x 30");
    // The running stamp operator takes the next choice; "Use Stamp" too.
    calls().clear();
    // The selection is moved without telling the pane, so the button has to read the current row
    // from the list itself.
    ui::send_message(List(pane), ui::kListBoxSetCurSel, 0, 0);
    ui::send_message(pane->GetWindow(), ui::kMsgCommand, ui::command_param(StampDialog::kUseStamp, ui::kButtonClicked),
                     static_cast<intptr_t>(ui::get_dialog_item(pane->GetWindow(), StampDialog::kUseStamp)));
    // No "make stamp" this time: the operator already running is given the new file.
    EXPECT_EQ(calls(), (std::vector<std::string>{"file one.png"}));
}

TEST_F(StampTabTest, TheControlsStampRequestPlacesAReadableFileOnly)
{
    Hooks().makeStampOperator = [](TolvarView *) -> NevraOperator * {
        return new addin_test::TestOperator(StampOperatorId(), 33179);
    };
    Hooks().setStampFile = [](NevraOperator *, EString const &path) {
        calls().push_back("file " + fs::path(path.GetAsUTF8()).filename().string());
    };
    Hooks().placeStamp = [](NevraOperator *, StampRequest const &request) {
        // The values are cut to whole numbers for the note; the request below uses whole numbers,
        // so nothing is lost.
        calls().push_back("place " + std::to_string(int(request.x)) + " " + std::to_string(int(request.y)) + " " +
                          std::to_string(int(request.width)) + " " + std::to_string(int(request.height)));
    };
    std::string const folder = Folder("request");
    Save(picture(20, 20, 255, 0, 0), folder + "/good.png");
    SaveTruncated(picture(20, 20, 255, 0, 0), folder + "/bad.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    // The message carries the request's address, and it is sent, not posted, so this local can be
    // reused for the later requests.
    StampRequest request;
    request.path = EString((folder + "/good.png").c_str());
    request.x = 10;
    request.y = 20;
    request.width = 30;
    request.height = 40;
    // Without a view there is nothing to place it on.
    calls().clear();
    // The answer is 1 although nothing is placed: it tells that the file can be read, not that a
    // stamp was put down.
    EXPECT_EQ(ui::send_message(pane->GetWindow(), StampDialog::kMsgPlaceStamp, 0, reinterpret_cast<intptr_t>(&request)), 1);
    EXPECT_TRUE(calls().empty());
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ui::send_message(pane->GetWindow(), StampDialog::kMsgPlaceStamp, 0, reinterpret_cast<intptr_t>(&request)), 1);
    // The file is given before the placing, and the operator ends right after it. The "end" note
    // does not come from the hooks set here; its number is the one TestOperator was made with.
    EXPECT_EQ(calls(), (std::vector<std::string>{"file good.png", "place 10 20 30 40", "end 33179"}));
    calls().clear();
    // With a view open now, the answer 0 can come from the file alone. bad.png exists but cannot
    // be decoded, and missing.png does not exist; neither may reach the operator.
    request.path = EString((folder + "/bad.png").c_str());
    EXPECT_EQ(ui::send_message(pane->GetWindow(), StampDialog::kMsgPlaceStamp, 0, reinterpret_cast<intptr_t>(&request)), 0);
    request.path = EString((folder + "/missing.png").c_str());
    EXPECT_EQ(ui::send_message(pane->GetWindow(), StampDialog::kMsgPlaceStamp, 0, reinterpret_cast<intptr_t>(&request)), 0);
    EXPECT_TRUE(calls().empty());
}

/* A stamp's file name is bytes, not always UTF-8: a stamp whose name holds
 * a byte of another encoding is listed beside the same name in UTF-8, and
 * each row chooses its own file by its very bytes; the tooltip names it
 * escaped, as every name is shown. A folder so named is shown escaped
 * too. */
TEST_F(StampTabTest, StampsWhoseNamesAreNotUtf8AreListedChosenAndShownEscaped)
{
    Hooks().makeStampOperator = [](TolvarView *) -> NevraOperator * {
        return new addin_test::TestOperator(StampOperatorId(), 33179);
    };
    // Static, so that the hook can reach it without a capture, and cleared for a repeated run.
    static std::vector<std::string> files;
    files.clear();
    Hooks().setStampFile = [](NevraOperator *, EString const &path) { files.push_back(path.GetAsUTF8()); };
    ASSERT_NE(Open(), nullptr);
    std::string const folder = Folder("bytes");
    // The single byte E9 is an e with acute accent in Latin-1 and not valid UTF-8 before a full
    // stop; the next file spells the same letter as C3 A9. The two pictures differ in size, so the
    // chosen rectangle tells which file was loaded.
    Save(picture(50, 40, 255, 0, 0), folder + "/caf\xE9.png");
    Save(picture(60, 30, 0, 0, 255), folder + "/caf\xC3\xA9.png");
    StampDialog *pane = MakePane(folder);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(Messages().empty()) << Messages()[0].text;
    ASSERT_EQ(Rows(pane), 2);
    // Sorted before comparing, so the test does not depend on how the pane orders such names.
    // Strings compare by unsigned bytes, so C3 comes before E9.
    std::vector<std::string> names = Names(pane);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.png", "caf\xE9.png"}));
    for (intptr_t row = 0; row < 2; ++row) {
        std::string const path = pane->StampPaths()[size_t(row)].GetAsUTF8();
        // The UTF-8 spelling has no E9 byte, so finding one picks out the Latin-1 name.
        bool const latin = path.find("\xE9") != std::string::npos;
        Select(pane, row);
        ASSERT_FALSE(files.empty());
        // Compared byte for byte: a path changed into valid UTF-8 on the way would name another
        // file or none.
        EXPECT_EQ(files.back(), path);
        EXPECT_EQ(pane->CurrentRect(), latin ? (platform::Rect{0, 0, 50, 40}) : (platform::Rect{0, 0, 60, 30}));
        ui::ToolInfo tool;
        tool.flags = ui::kToolIdIsWindow;
        tool.owner = pane->GetWindow();
        tool.id = List(pane);
        ui::send_message(pane->Tooltip(), ui::kTooltipGetText, 0, reinterpret_cast<intptr_t>(&tool));
        // The escaped name holds a visible backslash, x, E and 9 in place of the byte, while the
        // valid UTF-8 name is shown as it is.
        EXPECT_EQ(tool.text, latin ? folder + "/caf\\xE9.png, 50 x 40" : folder + "/caf\xC3\xA9.png, 60 x 30");
    }

    // An empty folder whose name is not UTF-8: its row and tooltip name it
    // escaped.
    std::string const odd = Folder("vide\xE9");
    StampDialog *empty = MakePane(odd);
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->NoStamps());
    ui::ToolInfo tool;
    tool.flags = ui::kToolIdIsWindow;
    tool.owner = empty->GetWindow();
    tool.id = List(empty);
    ui::send_message(empty->Tooltip(), ui::kTooltipGetText, 0, reinterpret_cast<intptr_t>(&tool));
    EXPECT_EQ(tool.text, platform::printable_text(odd));
    // The check above takes its expected text from printable_text; this one looks for the
    // written-out escape itself, so the test does not rest on that function alone.
    EXPECT_NE(tool.text.find("vide\\xE9"), std::string::npos) << tool.text;
}

} // namespace
