// The Comment Properties dialog as a reviewer uses it in the window: the
// comment chosen in the review tree and the pane's Properties button found;
// the dialog opened and waited for until its fields are drawn and one of
// them holds the keyboard; fields given in Tab order, each step waited for
// (dialog_fields.h), and OK. Shared by the window tests of a comment's
// looks, whose fixtures derive from CommentPropertiesSteps.
//
// The X headers (through markup_window_fixture.h) before anything that
// undoes their Status macro.
#pragma once

#include "tests/viewer/program/markup_window_fixture.h"
#include "tests/viewer/program/dialog_fields.h"

#include <string>
#include <vector>

#include "tests/viewer/program/control_text.h"

namespace comment_properties {

using markup_window::Image;
using markup_window::Point;
using markup_window::Rect;

/* Where text, as the controls draw it, shows in the box of image (the top
 * left of its ink), or {-1, -1}. */
inline Point find_text(Image const &image, std::u16string const &text, Rect box)
{
    return find_control_text(image, control_text_picture(text), box);
}

inline Rect whole(Image const &image) { return Rect{0, 0, int(image.width), int(image.height)}; }

/* Where the boxes of the document lie in a picture of the view: 20 mm
 * each, side by side. */
inline x11viewer::Region boxes_of(Image const &view)
{
    auto const is_box = [](markup_window::Rgb p) { return markup_window::is_blue(p) || markup_window::is_green(p); };
    return markup_window::region(view, is_box, Rect{0, markup_window::kBelowButtons, int(view.width), int(view.height)});
}

/* One field of the Comment Properties dialog: how many Tabs from the first
 * field (the line weight) reach it, and what is typed there; a check box
 * (Bold, Italic) is toggled with the space bar instead (typed empty). */
struct Field {
    int tabs;
    std::string typed;
};
constexpr int kWeightTabs = 0, kRedTabs = 1, kGreenTabs = 2, kBlueTabs = 3, kFontTabs = 4, kHeightTabs = 5,
              kBoldTabs = 6, kItalicTabs = 7;

class CommentPropertiesSteps : public markup_window::MarkupWindowTest {
protected:
    /* The comment chosen in the review tree, and where the pane's
     * Properties button is. */
    void ChooseComment(x11viewer::Session &session)
    {
        Window const view = session.view(), frame = session.frame();
        panel_right_ = session.on_screen(view, 0, 0).first - session.on_screen(frame, 0, 0).first;
        below_band_ = session.on_screen(view, 0, 0).second - session.on_screen(frame, 0, 0).second;
        Rect const pane{0, below_band_, panel_right_, 1 << 20};
        Point comment{-1, -1};
        session.wait_picture(frame, [&](Image const &i) {
            comment = find_text(i, u"root - Comment 1", pane);
            return comment.x >= 0;
        });
        ASSERT_GE(comment.x, 0) << "the comment in the review tree";
        Rest(session, frame, Point{comment.x + 30, comment.y + 5});
        Image const shown = Settle(session);
        Point const button = find_text(shown, u"Properties", pane);
        ASSERT_GE(button.x, 0) << "the pane's Properties button";
        properties_ = Point{button.x + 20, button.y + 5};
    }

    /* The pane's Properties button pressed; the dialog once shown and
     * holding the keyboard, with its picture (0 when it did not come). */
    Window OpenProperties(x11viewer::Session &session, Image *picture)
    {
        Rest(session, session.frame(), properties_);
        Window const dialog = xsession::wait_for_window(probe_, "Comment Properties");
        if (!dialog)
            return 0;
        // Ready for a person: its fields drawn, its first one holding the
        // keyboard.
        Image const drawn = session.wait_picture(dialog, [](Image const &i) {
            return find_text(i, u"Text height (mm):", whole(i)).x >= 0;
        }, dialog_fields::kStepSeconds);
        EXPECT_GE(find_text(drawn, u"Text height (mm):", whole(drawn)).x, 0) << "the dialog's fields are drawn";
        EXPECT_NE(xsession::wait_for_control_focus(probe_, dialog, dialog_fields::kStepSeconds), 0u)
            << "a field of the dialog holds the keyboard";
        if (picture)
            *picture = drawn;
        return dialog;
    }

    /* The dialog opened, the fields typed or toggled in Tab order, and OK
     * (Return); the dialog's picture before OK is saved as step. */
    void SetProperties(x11viewer::Session &session, std::vector<Field> const &fields, std::string const &step)
    {
        Window const dialog = OpenProperties(session, nullptr);
        ASSERT_NE(dialog, 0u) << "the Comment Properties dialog, for " << step;
        int at = 0;
        for (Field const &field : fields) {
            for (; at < field.tabs; ++at)
                ASSERT_NE(dialog_fields::tab_to_next(session, dialog, "the next field"), 0u) << step;
            if (field.typed.empty())
                ASSERT_TRUE(dialog_fields::toggle_check_box(session, dialog)) << step;
            else
                ASSERT_TRUE(dialog_fields::type_into_field(session, dialog, field.typed)) << step;
        }
        x11viewer::save(x11viewer::grab(probe_, dialog), step + "_dialog");
        session.key(XK_Return);
        ASSERT_TRUE(xsession::wait_gone(probe_, "Comment Properties")) << "OK takes the fields, for " << step;
    }

    /* The Dimension tool between the boxes' two top corners (boxes_of),
     * its value placed by a click 4.5 mm above them; answers the text
     * dialog it then opens (0, after a failure, when none came). */
    static Window DimensionAbove(x11viewer::Session &session, Point origin, x11viewer::Region const &boxes,
                                 double pixels_per_mm)
    {
        Window const view = session.view();
        ClickTool(session, origin, markup_window::kDimension);
        Settle(session);
        Rest(session, view, Point{boxes.left, boxes.top});
        Settle(session);
        session.move(view, boxes.right - 10, boxes.top + 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Rest(session, view, Point{boxes.right, boxes.top});
        Settle(session);
        int const above = boxes.top - int(4.5 * pixels_per_mm);
        session.move(view, (boxes.left + boxes.right) / 2, above + 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Rest(session, view, Point{(boxes.left + boxes.right) / 2, above});
        Window const text_dialog = xsession::wait_for_window(probe_, "Markup Text");
        EXPECT_NE(text_dialog, 0u) << "the dimension's text dialog";
        return text_dialog;
    }

    Point properties_{-1, -1};
    int panel_right_ = 0;
    int below_band_ = 0;
};

} // namespace comment_properties
