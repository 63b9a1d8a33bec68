/*
 * query_test_driver.h - a small display driver for the tests of the query
 * entry points that ask a display about itself.
 *
 * It is a real driver (TC_Set_Driver with query_test_driver::entry): its
 * creation request makes a display record whose device starts and whose
 * update answers, and its display answers the window geometry (request 34)
 * and the text extent (request 33) with the fixed figures of `figures`,
 * which a test sets; every other request goes to the default handler.
 * Each request 33 is logged with the text it carried, and a test may hang
 * an observer on requests 33 and 34 (to look at the database lock, for
 * example). One set of figures serves every display at once.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attributes/driver.h"
#include "draw/default_requests.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "update/driver_actions.h"
#include "tolvar.h"

namespace query_test_driver {

/* What the display answers. */
struct tt_figures {
    // Request 34: a 200 x 200 window whose local window is all of it.
    bool answer_window = true;
    int32_t outer_width = 200, outer_height = 200;
    int32_t left = 0, right = 199, bottom = 0, top = 199;
    float size_x = 40.0f, size_y = 40.0f;
    // Request 33.
    bool answer_text = true;
    float width = 12.0f, height = 5.0f, x_addition = 0.5f, y_addition = 0.25f;
};

/* One request 33 as the display received it. */
struct tt_measured {
    std::u16string text;
    int32_t encoding;
    tt_segment *segment;
    int32_t path_count;
    tt_object_header *path_last;  // the last path entry, or null
};

inline tt_figures figures;
inline std::vector<tt_measured> measured;
inline std::vector<int32_t> window_requests;  // path counts of the requests 34 (0 for a segment)
inline std::function<void(tt_driver *, int32_t)> observer;

/* Puts the figures back to their defaults and forgets what was logged. */
inline void reset()
{
    figures = tt_figures{};
    measured.clear();
    window_requests.clear();
    observer = nullptr;
}

inline int32_t start_device(tt_display *) { return -1; }
inline int32_t update(tt_display *) { return -1; }

inline tt_driver_actions *filler(tt_driver_actions *actions)
{
    actions->start_device = start_device;
    actions->update = update;
    return actions;
}

inline int32_t handler(tt_driver *driver, int32_t request)
{
    if (request == DRIVER_REQUEST_WINDOW_INFO) {
        if (observer)
            observer(driver, request);
        auto *asked = static_cast<tt_window_info_request *>(driver->payload);
        window_requests.push_back(asked->path ? asked->path_count : 0);
        if (!figures.answer_window)
            return 0;
        asked->outer_width = figures.outer_width;
        asked->outer_height = figures.outer_height;
        asked->left = figures.left;
        asked->right = figures.right;
        asked->bottom = figures.bottom;
        asked->top = figures.top;
        asked->size_x = figures.size_x;
        asked->size_y = figures.size_y;
        return -1;
    }
    if (request == DRIVER_REQUEST_TEXT_EXTENT) {
        if (observer)
            observer(driver, request);
        auto *asked = static_cast<tt_text_extent_request *>(driver->payload);
        const tt_internal_text *t = asked->text;
        measured.push_back({t && t->text ? std::u16string(t->text, static_cast<size_t>(t->length)) : u"",
                            asked->encoding, asked->segment, asked->path ? asked->path_count : 0,
                            asked->path && asked->path_count > 0 ? asked->path[asked->path_count - 1] : nullptr});
        if (!figures.answer_text)
            return 0;
        asked->width = figures.width;
        asked->height = figures.height;
        asked->x_addition = figures.x_addition;
        asked->y_addition = figures.y_addition;
        return -1;
    }
    return default_driver_request_handler(driver, request);
}

/* The driver function to hand to TC_Set_Driver. */
inline int32_t entry(tt_driver *driver, int32_t request)
{
    if (request != DRIVER_REQUEST_MADE)
        return 0;
    const int32_t made = create_display_record(driver, filler);
    if (made)
        driver->handler = handler;
    return made;
}

} // namespace query_test_driver

/* A fixture with "/view" under the query driver and "/view/scene" below
 * it, the keys of both kept; the system is reset around every test. */
class QueryDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        query_test_driver::reset();
        view_key_ = TC_KOpen_Segment("/view");
        TC_Set_Driver(query_test_driver::entry);
        scene_key_ = TC_KCreate_Segment("scene");
        TC_Close_Segment();
    }
    void TearDown() override
    {
        TC_Reset_System();
        query_test_driver::reset();
    }

    TC_Key view_key_ = -1;
    TC_Key scene_key_ = -1;
};
