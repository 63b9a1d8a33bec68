/*
 * dc_ellipses.cpp - the standard device-coordinate ellipses and elliptical
 * arcs (see dc_ellipses.h).
 *
 * An ellipse is built one quadrant at a time and mirrored into the other
 * three, every point rounded to whole pixels with a bias that makes small
 * circles round outward; the quadrant count grows with the square root of
 * the larger radius and stops at 100 so that huge radii cost no more than
 * 400 points. Arcs are not rounded: they serve curves whose ends must meet
 * other geometry exactly.
 */
#include "draw/dc_ellipses.h"

#include <cmath>

#include "attributes/line_styles.h"
#include "draw/styled_polyline.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

/* A rendition the ellipse may change: the caller's until a change is
 * needed, then a private clone that is released at the end. */
class ellipse_rendition {
public:
    explicit ellipse_rendition(tt_net_rendition *rendition) : rendition_(rendition) {}
    ~ellipse_rendition()
    {
        if (clone_)
            free_net_rendition(clone_);
    }
    ellipse_rendition(const ellipse_rendition &) = delete;
    ellipse_rendition &operator=(const ellipse_rendition &) = delete;

    tt_net_rendition *get() const { return clone_ ? clone_ : rendition_; }

    /* A style with middle glyphs or joins would decorate the points of the
     * curve; the clone's line part takes `flags` so that it does not. */
    void suppress_glyphs(uint32_t flags)
    {
        const tt_line_rendition *line = get()->line;
        if (!line || (line->draw_flags & LINE_DRAW_NO_MIDDLE) || !line->style ||
            !(line->style->flags & (LINE_STYLE_MIDDLE_GLYPH | LINE_STYLE_JOIN)))
            return;
        tt_net_rendition *r = own();
        tt_line_rendition *copy = clone_line_rendition(r, r->line);
        release_line_rendition(r->line);
        r->line = copy;
        copy->draw_flags |= flags;
    }

    /* The points of an ellipse are computed here, so a clip test the
     * caller switched off for its own points must be on again. */
    void restore_clipping()
    {
        const tt_transform_rendition *t = get()->transform;
        if (!t || !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED))
            return;
        tt_net_rendition *r = modify_transform_rendition(own());
        if (r != clone_) {
            free_net_rendition(clone_);
            clone_ = r;
        }
        clone_->transform->flags &= ~TRANSFORM_NO_CLIPPING_NEEDED;
    }

private:
    tt_net_rendition *own()
    {
        if (!clone_)
            clone_ = clone_net_rendition(rendition_);
        return clone_;
    }

    tt_net_rendition *rendition_;
    tt_net_rendition *clone_ = nullptr;
};

const tt_driver_actions *table_in_use(const tt_net_rendition *rendition)
{
    return rendition && rendition->display ? rendition->display->actions : nullptr;
}

void draw_one_dot(tt_net_rendition *rendition, const tt_dc_point *centre)
{
    if (const tt_driver_actions *actions = table_in_use(rendition))
        actions->draw_dc_dots(rendition, 1, centre);
}

} // namespace

void draw_dc_ellipse_points(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii,
                            bool filled)
{
    if (!rendition || !centre || !radii || !table_in_use(rendition))
        return;
    const float rx = radii->x, ry = radii->y;
    const float m = rx > ry ? rx : ry;
    int32_t e = m < 0.0f ? 0 : static_cast<int32_t>(std::sqrt(m) + 0.5f);
    if (e == 0) {
        if (!filled)
            draw_one_dot(rendition, centre);
        return;
    }
    ellipse_rendition r(rendition);
    r.suppress_glyphs(LINE_DRAW_NO_START | LINE_DRAW_NO_END | LINE_DRAW_NO_MIDDLE);
    r.restore_clipping();

    const float cx = static_cast<float>(static_cast<int32_t>(centre->x + 0.5f));
    const float cy = static_cast<float>(static_cast<int32_t>(centre->y + 0.5f));
    const float z = centre->z;
    if (e > DC_ELLIPSE_QUADRANT_LIMIT)
        e = DC_ELLIPSE_QUADRANT_LIMIT;
    // Few points per quadrant cut inside the true curve; the larger bias
    // pushes small circles outward so that they do not look shrunk.
    const float bias = 4 * e <= 16 ? 0.75f : 0.5f;

    tt_dc_point points[4 * DC_ELLIPSE_QUADRANT_LIMIT + 1];
    const auto ix = static_cast<float>(static_cast<int32_t>(rx + bias));
    const auto iy = static_cast<float>(static_cast<int32_t>(ry + bias));
    points[0] = {cx + ix, cy, z};
    points[e] = {cx, cy + iy, z};
    points[2 * e] = {cx - ix, cy, z};
    points[3 * e] = {cx, cy - iy, z};
    const float step = 90.0f / static_cast<float>(e);
    float angle = 0.0f;
    for (int32_t i = 1; i < e; ++i) {
        angle += step;
        const float radians = angle * DEGREES_TO_RADIANS;
        const auto dx = static_cast<float>(static_cast<int32_t>(std::cos(radians) * rx + bias));
        const auto dy = static_cast<float>(static_cast<int32_t>(std::sin(radians) * ry + bias));
        points[i] = {cx + dx, cy + dy, z};
        points[2 * e - i] = {cx - dx, cy + dy, z};
        points[2 * e + i] = {cx - dx, cy - dy, z};
        points[4 * e - i] = {cx + dx, cy - dy, z};
    }
    tt_net_rendition *drawn = r.get();
    const tt_driver_actions *actions = table_in_use(drawn);
    if (filled) {
        actions->draw_dc_polygon(drawn, 4 * e, points);
    } else {
        points[4 * e] = points[0];
        actions->draw_dc_polyline(drawn, 4 * e + 1, points);
    }
}

void default_draw_dc_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre, const tt_dc_point *radii)
{
    draw_dc_ellipse_points(rendition, centre, radii, true);
}

void default_draw_dc_outline_ellipse(tt_net_rendition *rendition, const tt_dc_point *centre,
                                     const tt_dc_point *radii)
{
    draw_dc_ellipse_points(rendition, centre, radii, false);
}

void default_draw_dc_elliptical_arc(tt_net_rendition *rendition, const tt_dc_point *centre,
                                    const tt_dc_point *radii, float start, float end)
{
    if (!rendition || !centre || !radii || !table_in_use(rendition))
        return;
    const float rx = radii->x, ry = radii->y;
    const float m = rx > ry ? rx : ry;
    if (m <= 1.0f) {
        draw_one_dot(rendition, centre);
        return;
    }
    ellipse_rendition r(rendition);
    // An open arc keeps its start and end glyphs and caps.
    r.suppress_glyphs(LINE_DRAW_NO_MIDDLE);

    float n = 4.0f * std::sqrt(m);
    if (n > static_cast<float>(DC_ARC_POINT_LIMIT - 1))
        n = static_cast<float>(DC_ARC_POINT_LIMIT - 1);
    const float first = 360.0f * start;
    const float v = start > end ? end + 1.0f : end;
    const float step = 360.0f / n;
    int32_t k = static_cast<int32_t>(n * (v - start));
    if (k > DC_ARC_POINT_LIMIT - 1)
        k = DC_ARC_POINT_LIMIT - 1;
    if (k < 0)
        k = 0;

    tt_dc_point points[DC_ARC_POINT_LIMIT];
    const int32_t written = k > 0 ? k : 1;
    float angle = first;
    for (int32_t i = 0; i < written; ++i) {
        const float radians = angle * DEGREES_TO_RADIANS;
        points[i] = {std::cos(radians) * rx + centre->x, std::sin(radians) * ry + centre->y, centre->z};
        angle += step;
    }
    const float last = 360.0f * v * DEGREES_TO_RADIANS;
    points[written] = {std::cos(last) * rx + centre->x, std::sin(last) * ry + centre->y, centre->z};
    tt_net_rendition *drawn = r.get();
    table_in_use(drawn)->draw_dc_polyline(drawn, written + 1, points);
}

namespace {

/* The standard actions of the device-coordinate ellipse slots. */
struct dc_ellipse_registration {
    dc_ellipse_registration()
    {
        set_standard_action(&tt_driver_actions::draw_dc_ellipse, &default_draw_dc_ellipse);
        set_standard_action(&tt_driver_actions::draw_dc_outline_ellipse, &default_draw_dc_outline_ellipse);
        set_standard_action(&tt_driver_actions::draw_dc_elliptical_arc, &default_draw_dc_elliptical_arc);
    }
} const dc_ellipse_registration_instance;

} // namespace
