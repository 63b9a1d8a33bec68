/*
 * show_color.cpp - one colour of the open segment: TC_Show_One_Color as
 * text, TC_Show_One_Color_By_Value as numbers, and
 * TC_Show_One_Net_Color_By_Value for the colour the segment inherits.
 *
 * The target text ("faces", "edges", "faces=(specular)") is parsed into a
 * colour-target mask and the material channels it names
 * (attributes/color_targets.h). The first colour node of the attribute
 * whose targets meet the mask is reported. The local forms read the open
 * segment's own record under the shared side of the database lock taken
 * by the outermost entry; the net form builds a record of its own through
 * find_net_attribute, which takes the shared side itself, so the entry
 * takes no lock around it.
 */
#include <cstring>
#include <string>

#include "attributes/color_attribute.h"
#include "attributes/color_targets.h"
#include "attributes/material.h"
#include "attributes/net_lookup.h"
#include "database/options.h"
#include "queries/outermost_section.h"
#include "queries/show_queries.h"
#include "runtime/format.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

/* What a target text asks for. */
struct tt_color_question {
    uint32_t targets = 0;   // colour-target mask
    uint32_t channels = 0;  // material channels named in parentheses
    bool ok = false;
};

tt_color_question parse_question(const char *text)
{
    tt_color_question q;
    if (!text)
        return q;
    tt_option_list *items = parse_color_targets(0, text);
    if (!items)
        return q;
    for (const tt_option_list *item = items; item; item = item->next) {
        q.targets |= static_cast<uint32_t>(item->row->code);
        if (item->value_kind == OPTION_NESTED && item->value_count > 0)
            for (const auto *n = static_cast<const tt_option_list *>(item->values); n; n = n->next)
                q.channels |= static_cast<uint32_t>(n->row->code);
    }
    free_option_list(items);
    q.ok = q.targets != 0;
    return q;
}

/* The first node of the record whose targets meet the mask, or null. */
const tt_color_node *first_node(const tt_object_header *record, uint32_t targets, bool need_diffuse_text)
{
    if (!record || record->type != TYPE_COLOR)
        return nullptr;
    for (const tt_color_node *n = reinterpret_cast<const tt_color *>(record)->nodes; n; n = n->next) {
        if (!(n->targets & targets))
            continue;
        if (need_diffuse_text && n->kind == COLOR_NODE_MATERIAL && !(n->material.flags & MATERIAL_DIFFUSE))
            continue;
        return n;
    }
    return nullptr;
}

/* Front, back, edge and vertex targets report a whole material. */
constexpr uint32_t WHOLE_MATERIAL_TARGETS = 0x1 | 0x2 | 0x8 | 0x200;

/* The text of a node, or false when nothing fits the caller's buffer. */
bool node_text(const tt_color_node *n, const tt_color_question &q, std::string *out)
{
    const size_t bound = static_cast<size_t>(result_buffer_size() - 1);
    std::string buffer(bound < 65536 ? bound : 65536, '\0');
    char *begin = buffer.data(), *end = begin + buffer.size();
    char *after = nullptr;
    if (n->kind == COLOR_NODE_INDEX) {
        if (begin < end) {
            *begin = '#';
            after = core_formatter(begin + 1, end, "%f", &n->index);
        }
    } else if (n->kind == COLOR_NODE_RGB) {
        if (n->text.length > 0) {
            after = core_formatter(begin, end, "%n", &n->text);
        } else {
            char *p = core_formatter(begin, end, "R=%f", &n->rgb[0]);
            p = p ? core_formatter(p, end, " G=%f", &n->rgb[1]) : nullptr;
            after = p ? core_formatter(p, end, " B=%f", &n->rgb[2]) : nullptr;
        }
    } else if (q.channels) {
        after = format_material(begin, end, &n->material, q.channels, false);
    } else if (n->text.length > 0) {
        after = core_formatter(begin, end, "%n", &n->text);
    } else if (q.targets & WHOLE_MATERIAL_TARGETS) {
        after = format_material(begin, end, &n->material, 0, true);
    } else {
        after = format_material(begin, end, &n->material, MATERIAL_DIFFUSE, false);
    }
    if (!after)
        return false;
    out->assign(begin, after);
    return true;
}

/* The three values of a node as "rgb" components, or the gloss or index
 * alone; false for a colour-map index. */
bool node_values(const tt_color_node *n, uint32_t channels, float *v)
{
    if (n->kind == COLOR_NODE_RGB) {
        std::memcpy(v, n->rgb, 3 * sizeof(float));
        return true;
    }
    if (n->kind != COLOR_NODE_MATERIAL)
        return false;
    const tt_material &m = n->material;
    const uint32_t colours = channels & (MATERIAL_DIFFUSE | MATERIAL_SPECULAR | MATERIAL_MIRROR |
                                         MATERIAL_TRANSMISSION | MATERIAL_EMISSION);
    if (!colours && (channels == MATERIAL_GLOSS || channels == MATERIAL_INDEX)) {
        v[0] = channels == MATERIAL_GLOSS ? m.gloss : m.index;
        v[1] = v[2] = -1.0f;
        return true;
    }
    const uint32_t wanted = colours ? colours : MATERIAL_DIFFUSE;
    if ((wanted & MATERIAL_DIFFUSE) && (m.flags & MATERIAL_DIFFUSE)) {
        std::memcpy(v, m.diffuse, 3 * sizeof(float));
        return true;
    }
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i)
        if ((m.flags & channel_color_bit(i)) && (colours == 0 || (wanted & channel_color_bit(i)))) {
            std::memcpy(v, m.channel_colors[i], 3 * sizeof(float));
            return true;
        }
    return false;
}

void by_value(const tt_object_header *record, const tt_color_question &q, char *space, float *values)
{
    const tt_color_node *n = first_node(record, q.targets, false);
    float v[3];
    if (!n || !node_values(n, q.channels, v))
        return;
    if (space)
        copy_result_string(space, "rgb", 3, -1);
    if (values)
        std::memcpy(values, v, sizeof v);
}

} // namespace

TC_API void TC_Show_One_Color(const char *target, char *color)
{
    tt_thread_context *context = enter_routine("Show_One_Color");
    const tt_color_question q = parse_question(target);
    if (!q.ok)
        return;
    tt_outermost_shared_section lock(context);
    tt_object_header *record = find_local_attribute(TYPE_COLOR, nullptr);
    const bool diffuse_only = !q.channels && !(q.targets & WHOLE_MATERIAL_TARGETS);
    const tt_color_node *n = first_node(record, q.targets, diffuse_only);
    std::string text;
    if (n && color && node_text(n, q, &text))
        copy_result_string(color, text.c_str(), static_cast<int32_t>(text.size()), -1);
    release_reference(record);
}

TC_API void TC_Show_One_Color_By_Value(const char *target, char *space, float *values)
{
    tt_thread_context *context = enter_routine("Show_One_Color_By_Value");
    const tt_color_question q = parse_question(target);
    if (!q.ok)
        return;
    tt_outermost_shared_section lock(context);
    tt_object_header *record = find_local_attribute(TYPE_COLOR, nullptr);
    by_value(record, q, space, values);
    release_reference(record);
}

TC_API void TC_Show_One_Net_Color_By_Value(const char *target, char *space, float *values)
{
    enter_routine("Show_One_Net_Color_By_Value");
    const tt_color_question q = parse_question(target);
    if (!q.ok)
        return;
    // The record is built for this call and belongs to it: it is read
    // without the lock, which find_net_attribute took for the fold.
    tt_object_header *record = find_net_attribute(nullptr, TYPE_COLOR, nullptr);
    by_value(record, q, space, values);
    release_reference(record);
}
