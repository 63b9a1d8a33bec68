// Where the markup add-in's toolbar shows its buttons in a picture of the
// frame, worked out from the add-in's resources in the source tree alone:
// the buttons of its markup toolbar (the TOOLBAR 300 block of its resource
// script) and their pictures (images/markup_toolbar.png, 24 x 24 each,
// C0C0C0 transparent), laid out as every toolbar lays out its buttons (each
// its picture 7 pixels larger, a separator 8 pixels wide). Shared by the
// X11 tests of the built program.
#pragma once

#include "tests/platform/x_session.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace markup_toolbar {

using platform::Point;
using platform::Rect;
using platform::image::Image;

/* The commands of the markup toolbar's buttons (and of the add-in's other
 * toolbars and menus) that the tests choose, as the add-in's resource
 * script numbers them: its string table gives each the name beside it. */
namespace commands {
constexpr int32_t kSaveAs = 33003;          // Save Markup As
constexpr int32_t kNewComment = 33005;      // New Comment
constexpr int32_t kLine = 33006;            // Line
constexpr int32_t kCurve = 33008;           // Curve
constexpr int32_t kText = 33009;            // Text
constexpr int32_t kTextWithLeader = 33010;  // Text with Leader
constexpr int32_t kCircle = 33011;          // Circle
constexpr int32_t kArc = 33012;             // Arc
constexpr int32_t kRectangle = 33017;       // Rectangle
constexpr int32_t kCloudWithText = 33018;   // Cloud with Text
constexpr int32_t kMeasure = 33037;         // Measure
constexpr int32_t kCloud = 33077;           // Cloud
constexpr int32_t kDimension = 33081;       // Dimension
constexpr int32_t kReply = 33083;           // Reply
constexpr int32_t kImage = 33183;           // Image
} // namespace commands

constexpr int32_t kButton = 31; // a button: its 24-pixel picture 7 pixels larger
constexpr int32_t kSeparator = 8;
constexpr int32_t kPicture = 24;
constexpr xsession::Rgb kMask{0xC0, 0xC0, 0xC0};

inline std::string file_text(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Image decode_file(std::string const &path)
{
    std::string const bytes = file_text(path);
    Image image;
    platform::image::decode(reinterpret_cast<uint8_t const *>(bytes.data()), bytes.size(), image);
    return image;
}

/* The items of a toolbar of the add-in's resource script (in folder res):
 * command ids, 0 for a separator. */
inline std::vector<int32_t> resource_toolbar(std::string const &res, int32_t id)
{
    std::istringstream script(file_text(res + "/NevraReviewerRes.rs"));
    std::string line;
    std::vector<int32_t> items;
    bool inside = false;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (!inside) {
            int32_t n = 0;
            inside = first == "TOOLBAR" && (words >> n) && n == id;
            continue;
        }
        if (first == "END")
            break;
        for (std::istringstream all(line); all >> first;)
            items.push_back(std::stoi(first));
    }
    return items;
}

/* A button of the markup toolbar: its command, its picture's index in the
 * strip and its left edge from the toolbar's left. */
struct Button {
    int32_t command;
    int32_t picture;
    int32_t left;
};

inline std::vector<Button> markup_buttons(std::string const &res)
{
    std::vector<Button> out;
    int32_t x = 0, picture = 0;
    for (int32_t item : resource_toolbar(res, 300)) {
        if (item == 0) {
            x += kSeparator;
            continue;
        }
        out.push_back({item, picture++, x});
        x += kButton;
    }
    return out;
}

inline Button button_of(std::vector<Button> const &buttons, int32_t command)
{
    for (Button const &b : buttons)
        if (b.command == command)
            return b;
    ADD_FAILURE() << "no button " << command;
    return {};
}

/* The markup toolbar as the resources describe it. */
class Toolbar {
public:
    explicit Toolbar(std::string const &res)
        : strip_(decode_file(res + "/images/markup_toolbar.png")), buttons_(markup_buttons(res))
    {
    }

    /* Whether the resources were read: a button per picture of the strip. */
    bool Read() const { return !buttons_.empty() && strip_.width == uint32_t(kPicture * buttons_.size()); }
    std::vector<Button> const &Buttons() const { return buttons_; }

    /* The picture of command's button, its mask colour transparent. */
    Image Picture(int32_t command) const
    {
        return xsession::strip_picture(strip_, button_of(buttons_, command).picture, kPicture, kPicture, kMask);
    }

    /* Where the toolbar's buttons lie in a frame picture: the left edge of
     * its first button and its top, from where the Line button's picture
     * shows (centred in its button), the highest one above bottom (the
     * viewer's own tab shows one too, lower down in the side panel, and
     * the view's section button has a picture much like it). */
    bool Find(Image const &frame, Point *origin, int32_t bottom = 160) const
    {
        std::vector<Point> lines =
            xsession::find_all(frame, Picture(commands::kLine), Rect{0, 0, int32_t(frame.width), bottom});
        if (lines.empty())
            return false;
        int32_t const inset = (kButton - kPicture) / 2;
        *origin = Point{lines[0].x - inset - button_of(buttons_, commands::kLine).left, lines[0].y - inset};
        return true;
    }

    /* The box of a button's picture in a frame picture. */
    Rect PictureBox(Point origin, int32_t command) const
    {
        int32_t const inset = (kButton - kPicture) / 2;
        int32_t const left = origin.x + button_of(buttons_, command).left + inset;
        return Rect{left, origin.y + inset, left + kPicture, origin.y + inset + kPicture};
    }

    /* Whether command's button shows its picture (not greyed). */
    bool Shows(Image const &frame, Point origin, int32_t command) const
    {
        Rect const box = PictureBox(origin, command);
        return xsession::shows_at(frame, Picture(command), box.left, box.top);
    }

    /* Whether command's button shows pushed: framed in the text colour. */
    bool Pushed(Image const &frame, Point origin, int32_t command) const
    {
        Rect const box = PictureBox(origin, command);
        int32_t const inset = (kButton - kPicture) / 2;
        return xsession::pixel(frame, box.left - inset, box.top - inset) == (xsession::Rgb{0, 0, 0});
    }

private:
    Image strip_;
    std::vector<Button> buttons_;
};

inline Point centre(Rect r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

} // namespace markup_toolbar
