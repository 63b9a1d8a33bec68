// The add-in's resource library: every string, bitmap, icon, dialog
// template, toolbar and accelerator table the add-in names loads from it,
// the templates hold the controls the panes address, the toolbars' picture
// strips and button texts match their buttons, and the dialogs are made
// from the templates as the panes make them (template 351 run modally).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/resource/resource_tables.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/controls/menus.h"
#include "platform/ui/ui.h"
#include "tests/platform/ui/controls/window_picture.h"

namespace {

using namespace platform;
using namespace platform::ui;

/* The library beside the test program, loaded once. */
ModuleHandle library()
{
    // The lambda runs on the first call alone, so a failed load is remembered as kNullModule as
    // well, and tests that need the library assert on it before going on.
    static ModuleHandle module = [] {
        char exe[PATH_MAX] = {};
        // readlink writes no terminator and returns -1 on failure, so the path is built from the
        // returned length, and a failure gives an empty string.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string path = std::string(exe, size_t(n > 0 ? n : 0));
        // Keeps the directory with its slash: "/build/tests/run" gives "/build/tests/". Without a
        // slash, rfind returns npos, npos + 1 wraps to 0, and the bare library name is left for
        // dlopen to search for.
        path = path.substr(0, path.rfind('/') + 1) + "libNevraReviewerRes.so";
        // The handle is never closed, so the module and whatever it points to stay valid until the
        // process ends.
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return kNullModule;
        auto entry = reinterpret_cast<ResourceLibraryEntry>(dlsym(h, kResourceLibraryEntry));
        return entry ? entry() : kNullModule;
    }();
    return module;
}

// Both ends are included: range(492, 501) gives ten ids. A first above last gives an empty list.
std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> out;
    for (uint32_t i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

/* The ids the add-in's parts name, by kind. */
const std::vector<uint32_t> kStrings = [] {
    std::vector<uint32_t> s = {
        524, 33032, 33078, 33096, 352, 353, 33097, 33140, 33098,   // the add-in and its commands
        350, 527,                                                  // markup and tab toolbar texts
        505, 354, 33061, 530, 355,                                 // tab titles
        33053, 33092, 33091, 33093, 33084, 33088, 33031, 515, 522, 33087, 33085, 511, 509, 33095, // review tree
        500, 502,                                                  // reviews dialog
        33079, 33060, 33118,                                       // comments and markup files
        356, 33141, 529, 531, 532, 33184, 33185, 33191,            // panes
    };
    // This adds 21 ids, among them 33060 and 33061, which are already listed above; a duplicate is
    // merely loaded and checked twice.
    for (uint32_t i : range(33056, 33076)) // measuring and dimensions
        s.push_back(i);
    return s;
}();
const std::vector<uint32_t> kBitmaps = [] {
    std::vector<uint32_t> b = {301, 302, 340, 341, 342, 401, 402, 403, 405, 437, 442,
                               446, 452, 455, 460, 462, 470, 477};
    for (uint32_t i : range(492, 501)) // the tabs' bitmaps
        b.push_back(i);
    return b;
}();
const std::vector<uint32_t> kIcons = {484, 506};
/* The markup tools' cursors. */
const std::vector<uint32_t> kCursors = {301, 310, 311, 312, 313, 314, 315, 317, 318, 319, 404, 421, 422, 423, 424, 425, 429};
// Ids are unique within one kind of resource only: 300 is a toolbar here and also the accelerator
// table loaded below, as 301 is both a bitmap and a cursor.
const std::vector<uint32_t> kToolbars = {300, 414, 427, 447, 461, 463, 467};

// The controls are the ones that must be present, not the whole template: extra controls pass, and
// an empty list, as for 413, asks only that the template loads and makes a dialog.
struct TemplateControls {
    uint32_t id;
    std::vector<uint32_t> controls;
};
const std::vector<TemplateControls> kTemplates = {
    {101, {1085, 1094, 33039, 33040, 33041, 33042, 33043, 33099, 33119, 33116, 1052, 1042}},
    {351, {1, 2, 1047}},
    {352, {1008, 1, 2, 57670}},
    {360, {1000, 1001, 1023, 1020, 1021, 1022, 1024, 1025, 1026, 1031, 1032, 1033, 1034, 1028, 1029, 1030, 1048}},
    {413, {}},
    {466, {1056, 1061, 1065, 1066}},
    {478, {1084, 1095, 1020, 1021, 1022, 1024, 1023, 1025, 1026, 1070, 1028, 1029, 1030, 1048, 1031, 1033}},
    {479, {1056, 1069, 1076, 1080, 1081}},
    {480, {1071, 1072, 1073, 1074, 1075}},
};

/* Toolbar, the bitmap of its pictures (24 pixels each) and the string of
 * its button texts (0: none). */
struct ToolbarPictures {
    uint32_t toolbar, bitmap, texts;
};
// The rows cover the same seven toolbars as kToolbars, so a toolbar added there needs a row here
// to have its pictures and tips checked.
const ToolbarPictures kToolbarPictures[] = {
    {300, 442, 350}, {427, 452, 527}, {414, 455, 33091}, {463, 462, 0},
    {461, 460, 0},   {447, 446, 0},   {467, 470, 529},
};

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns an image. After a failure the caller still gets an image and goes on.
image::Image decoded_bitmap(uint32_t id)
{
    std::vector<uint8_t> bytes;
    image::Image img;
    EXPECT_EQ(resource_get_bitmap(library(), id, &bytes), Status::Ok) << id;
    EXPECT_EQ(image::decode(bytes.data(), bytes.size(), img), Status::Ok) << id;
    return img;
}

TEST(NevraReviewerRes, EveryIdTheAddInNamesLoads)
{
    ASSERT_NE(library(), kNullModule);
    for (uint32_t id : kStrings) {
        std::string text;
        EXPECT_EQ(resource_get_string8(library(), id, &text), Status::Ok) << "string " << id;
        EXPECT_FALSE(text.empty()) << "string " << id;
    }
    for (uint32_t id : kBitmaps)
        EXPECT_FALSE(decoded_bitmap(id).empty()) << "bitmap " << id;
    for (uint32_t id : kIcons) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(resource_get_icon(library(), id, &bytes), Status::Ok) << "icon " << id;
        // The icon is fetched twice on purpose, as raw bytes and as a handle made at 32 x 32,
        // since the bytes can be present and still not make an icon.
        Handle icon = load_icon(library(), id, 32, 32);
        EXPECT_NE(icon, kNullHandle) << "icon " << id;
        gdi::delete_object(icon);
    }
    for (const TemplateControls &t : kTemplates) {
        DialogTemplate d;
        // Stops the test on failure, because the loop below reads the items this call fills in.
        ASSERT_EQ(resource_get_dialog(library(), t.id, &d), Status::Ok) << "template " << t.id;
        std::set<uint32_t> ids;
        for (const DialogItemTemplate &i : d.items)
            ids.insert(i.id);
        for (uint32_t c : t.controls)
            EXPECT_TRUE(ids.count(c)) << "control " << c << " of template " << t.id;
    }
    for (uint32_t id : kToolbars) {
        ToolbarTemplate t;
        EXPECT_EQ(resource_get_toolbar(library(), id, &t), Status::Ok) << "toolbar " << id;
        EXPECT_FALSE(t.items.empty()) << "toolbar " << id;
    }
    for (uint32_t id : kCursors) {
        CursorResource cursor;
        ASSERT_EQ(resource_get_cursor(library(), id, &cursor), Status::Ok) << "cursor " << id;
        image::Image img;
        EXPECT_EQ(image::decode(cursor.image.data(), cursor.image.size(), img), Status::Ok) << "cursor " << id;
        EXPECT_FALSE(img.empty()) << "cursor " << id;
        // The hotspot must be a pixel of the picture: a cursor 32 wide accepts 0 to 31. The cast
        // keeps the comparison signed, so a negative hotspot is not turned into a large unsigned
        // number.
        EXPECT_TRUE(cursor.hotspot_x >= 0 && cursor.hotspot_x < int32_t(img.width)) << "cursor " << id;
        EXPECT_TRUE(cursor.hotspot_y >= 0 && cursor.hotspot_y < int32_t(img.height)) << "cursor " << id;
    }
    std::vector<AcceleratorEntry> table;
    EXPECT_EQ(resource_get_accelerators(library(), 300, &table), Status::Ok);
    EXPECT_FALSE(table.empty());
    // The table is checked above as parsed entries and here as a live handle, which the test has
    // to destroy itself.
    Handle accel = load_accelerators(library(), 300);
    EXPECT_NE(accel, kNullHandle);
    destroy_accelerators(accel);
}

TEST(NevraReviewerRes, ControlsHaveTheKindsThePanesRelyOn)
{
    // A style_bits of 0 leaves only the class to be checked, as for the trackbar 1061.
    struct Kind {
        uint32_t dialog, control;
        const char *cls;
        uint32_t style_bits; // bits that must be set
    } const kinds[] = {
        {478, 1023, kClassListBox, kListBoxMultipleSel},
        {479, 1056, kClassListBox, kListBoxOwnerDrawFixed},
        {466, 1056, kClassListView, kListViewReport},
        {466, 1061, kClassTrackbar, 0},
        {466, 1066, kClassStatic, kStaticIcon},
        {352, 1008, kClassListView, kListViewReport},
        {351, 1047, kClassButton, kButtonAutoCheckBox},
        {360, 1000, kClassEdit, kEditReadOnly},
        {478, 1070, kClassEdit, kEditMultiLine},
        {478, 1025, kClassComboBox, kComboDropDownList},
        {480, 1071, kClassButton, kButtonOwnerDraw},
        {101, 1085, kClassButton, kButtonIcon},
        {101, 33116, kClassButton, kButtonBitmap},
    };
    for (const Kind &k : kinds) {
        DialogTemplate d;
        ASSERT_EQ(resource_get_dialog(library(), k.dialog, &d), Status::Ok);
        auto it = std::find_if(d.items.begin(), d.items.end(), [&](const DialogItemTemplate &i) { return i.id == k.control; });
        // Must stop the test, since the lines below dereference the iterator.
        ASSERT_NE(it, d.items.end());
        EXPECT_EQ(it->class_name, k.cls) << k.dialog << "/" << k.control;
        // Masking lets the control carry further styles: wanted bits 5 pass against a style of 7
        // (7 & 5 is 5) but fail against 4.
        EXPECT_EQ(it->style & k.style_bits, k.style_bits) << k.dialog << "/" << k.control;
    }
}

TEST(NevraReviewerRes, ToolbarStripsAndTextsMatchTheirButtons)
{
    for (const ToolbarPictures &p : kToolbarPictures) {
        ToolbarTemplate t;
        ASSERT_EQ(resource_get_toolbar(library(), p.toolbar, &t), Status::Ok);
        // A 0 among the items is a gap without a picture or command, so items {a, 0, b} count as
        // two buttons.
        size_t buttons = size_t(std::count_if(t.items.begin(), t.items.end(), [](uint32_t i) { return i != 0; }));
        image::Image strip = decoded_bitmap(p.bitmap);
        // The strip holds one picture per button, side by side: five buttons of 24 pixels need a
        // width of 120.
        EXPECT_EQ(strip.width, uint32_t(t.image_width) * buttons) << "toolbar " << p.toolbar;
        EXPECT_EQ(strip.height, uint32_t(t.image_height)) << "toolbar " << p.toolbar;
        if (p.texts) {
            std::string texts;
            ASSERT_EQ(resource_get_string8(library(), p.texts, &texts), Status::Ok);
            // Bars separate the texts, so there is one more text than bars: "a|b|c" has two bars
            // and fits three buttons.
            EXPECT_EQ(size_t(std::count(texts.begin(), texts.end(), '|')) + 1, buttons) << "texts of " << p.toolbar;
        }
        // Every button's command has a tip after the first line feed.
        for (uint32_t command : t.items) {
            if (command == 0)
                continue;
            std::string text;
            ASSERT_EQ(resource_get_string8(library(), command, &text), Status::Ok) << command;
            // A command's string has its tip after the first line feed. If the line feed is the
            // last character, substr starts at the end and gives an empty string, which fails
            // below rather than throwing.
            size_t lf = text.find('\n');
            ASSERT_NE(lf, std::string::npos) << command;
            EXPECT_FALSE(text.substr(lf + 1).empty()) << command;
        }
    }
    // The review tree's images: 8 of 16 x 18.
    image::Image tree = decoded_bitmap(342);
    EXPECT_EQ(tree.width, 8u * 16);
    EXPECT_EQ(tree.height, 18u);
}

/* What the dialog procedure of template 351 saw. */
struct TextDialog {
    // Reaches the procedure through DialogCreation's context pointer, so it must outlive the
    // dialog. An end_with of 0 leaves the dialog open.
    int inits = 0;
    intptr_t end_with = 0;
};

bool text_dialog_proc(void *context, Handle dialog, uint32_t message, uintptr_t, intptr_t, intptr_t *result)
{
    auto *t = static_cast<TextDialog *>(context);
    if (message == kMsgInitDialog) {
        ++t->inits;
        // Ending the dialog during its own initialisation lets the modal run return without any
        // input.
        if (t->end_with)
            end_dialog(dialog, t->end_with);
        *result = 1;
        return true;
    }
    return false;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(select_backend(Backend::Headless), Status::Ok);
        gdi::set_display_mode(gdi::DisplayMode::TrueColor);
        ASSERT_NE(library(), kNullModule);
    }
};

// Scales dialog units to pixels, rounding halves up for non-negative values: units(7, 6, 4) is (42
// + 2) / 4 = 11, for 10.5. The product is taken in 64 bits so that it cannot overflow.
int32_t units(int32_t v, int32_t base, int32_t per) { return int32_t((int64_t(v) * base + per / 2) / per); }

TEST_F(Dialogs, Template351IsInitialisedOnceItsControlsSitWhereTheTemplateSaysAndAModalRunEndsWithTheGivenId)
{
    TextDialog probe;
    DialogCreation c;
    c.proc = text_dialog_proc;
    c.context = &probe;
    Handle dialog = create_dialog(library(), 351, c);
    ASSERT_NE(dialog, kNullHandle);
    EXPECT_EQ(probe.inits, 1);
    DialogTemplate t;
    ASSERT_EQ(resource_get_dialog(library(), 351, &t), Status::Ok);
    const Size base = dialog_base_units(kNullHandle);
    // Window rectangles are in screen coordinates and template positions count from the client
    // area, so the client origin's screen position is subtracted from each edge.
    Point origin{0, 0};
    client_to_screen(dialog, origin);
    for (const DialogItemTemplate &i : t.items) {
        Handle control = get_dialog_item(dialog, i.id);
        ASSERT_NE(control, kNullHandle) << i.id;
        Rect r;
        get_window_rect(control, r);
        // Position and size are rounded separately and then added. With a base of 6, x 7 and width
        // 7 give a right edge of 11 + 11 = 22, whereas scaling 14 at once would give 21.
        EXPECT_EQ((Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y}),
                  (Rect{units(i.x, base.cx, 4), units(i.y, base.cy, 8), units(i.x, base.cx, 4) + units(i.width, base.cx, 4),
                        units(i.y, base.cy, 8) + units(i.height, base.cy, 8)}))
            << i.id;
    }
    destroy_window(dialog);
    TextDialog modal;
    // Has to be set before dialog_box runs, as nothing else in this test would end the modal loop.
    modal.end_with = kIdOk;
    c.context = &modal;
    EXPECT_EQ(dialog_box(library(), 351, c), kIdOk);
    EXPECT_EQ(modal.inits, 1);
    // A template id the library does not have: no dialog, no procedure.
    TextDialog none;
    c.context = &none;
    // 350 is a string id in this library, not a template. The modal call reports the failure as
    // -1, and the untouched count shows that the procedure was not called for either attempt.
    EXPECT_EQ(create_dialog(library(), 350, c), kNullHandle);
    EXPECT_EQ(dialog_box(library(), 350, c), -1);
    EXPECT_EQ(none.inits, 0);
}

bool quiet(void *, Handle, uint32_t message, uintptr_t, intptr_t, intptr_t *result)
{
    // Both paths return false; the difference is that for the background message the result is
    // left as it was, while for the others it is set to 0.
    if (message == kMsgEraseBackground)
        return false;
    *result = 0;
    return false;
}

void save_png(Handle window, const std::string &name)
{
    // Paint everything, then compose the dialog and its controls.
    Message m;
    // Runs until the queue is empty, but for 5000 messages at most, so a window that keeps asking
    // to be repainted cannot hang the test.
    for (int n = 0; n < 5000 && peek_message(m); ++n)
        dispatch_message(m);
    image::Image img = ctltest::window_picture(window);
    image::save_file(img, image::Format::Png, name + ".png");
}

TEST_F(Dialogs, EveryTemplateMakesADialogOfRegisteredControls)
{
    CreateParams p;
    WindowClass cls;
    cls.name = "ResourceTestHost";
    cls.proc = default_window_proc;
    // The class has to be registered before create_window can find it by name.
    register_class(cls);
    p.class_name = cls.name;
    p.style = kStylePopup | kStyleVisible;
    p.width = 600;
    p.height = 500;
    Handle host = create_window(p);
    for (const TemplateControls &t : kTemplates) {
        DialogCreation c;
        c.owner = host;
        c.proc = quiet;
        Handle dialog = create_dialog(library(), t.id, c);
        ASSERT_NE(dialog, kNullHandle) << "template " << t.id;
        // Shown before the picture is taken, so that save_png has paint messages to dispatch.
        show_window(dialog, kShowNormal);
        // Looks for the controls as live windows, where the loading test above finds them only as
        // entries in the template.
        for (uint32_t id : t.controls)
            EXPECT_NE(get_dialog_item(dialog, id), kNullHandle) << t.id << "/" << id;
        // Writes template_101.png and the like to the working directory, for looking at; the
        // result of saving is not checked.
        save_png(dialog, "template_" + std::to_string(t.id));
        destroy_window(dialog);
    }
    // The host owns each dialog, so it goes last, after the loop has destroyed them.
    destroy_window(host);
}

} // namespace
