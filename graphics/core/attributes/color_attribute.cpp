/*
 * color_attribute.cpp - the colour attribute: the TC_Set_Color grammar,
 * the index and value setters, the record's builder and node merge, the
 * reader and writer the reconciliation uses, the window colours of
 * streaming mode, and the Show_ entry points.
 *
 * Values are parsed with the material grammar (material.h) and converted
 * to RGB with hls_to_rgb; records go through the attribute store. Texts
 * are scanned within their bounds; quotes hide commas and parentheses.
 */
#include "attributes/color_attribute.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/attributes.h"
#include "attributes/color_elements.h"
#include "attributes/color_expressions.h"
#include "attributes/color_targets.h"
#include "attributes/net_lookup.h"
#include "attributes/textures.h"
#include "attributes/reconcile.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/copy.h"
#include "database/geometry_insert.h"
#include "database/options.h"
#include "database/segments.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Turns colour settings into attribute records and records back into text. A record is a list of
// nodes, each pairing one value (index, RGB or material) with a mask of targets. The set entries
// build a tt_color_settings, whose items hold one node apiece, and apply_settings hands each item
// to the attribute store with build_color, or to the open element. build_color and the net merge
// both go through merge_color_nodes, which splits nodes so that a target keeps one value. The show
// entries find a record, format its nodes and release the reference.
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

void free_node(tt_color_node *node)
{
    free_counted_text(&node->text);
    release_material(&node->material);
    pool_free(sizeof(tt_color_node), node);
}

tt_color_node *new_node(uint8_t kind, uint32_t targets)
{
    // The zeroed block leaves text, material and next empty, so free_node can release a node of
    // whichever kind without looking at it.
    auto *node = static_cast<tt_color_node *>(pool_alloc_zeroed(sizeof(tt_color_node)));
    node->kind = kind;
    node->targets = targets;
    return node;
}

tt_color_node *copy_node(const tt_color_node *from, uint32_t targets)
{
    // The targets come from the caller and next stays null: the copy is not part of a list until
    // the caller links it. Text and material are duplicated, so original and copy are freed
    // independently.
    tt_color_node *node = new_node(from->kind, targets);
    node->index = from->index;
    std::memcpy(node->rgb, from->rgb, sizeof node->rgb);
    node->text = make_counted_text(from->text.text, from->text.length);
    if (from->kind == COLOR_NODE_MATERIAL)
        copy_material(&node->material, &from->material);
    return node;
}

void free_color_record(tt_object_header *object, tt_release_list *)
{
    auto *record = reinterpret_cast<tt_color *>(object);
    free_color_nodes(record->nodes);
    pool_free(sizeof(tt_color), object);
}
const tt_release_registration color_release(TYPE_COLOR, free_color_record);

bool texts_equal(const tt_counted_text &a, const tt_counted_text &b)
{
    // The length test comes first so that memcmp is not called on the null pointers of empty
    // texts.
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

/* Whether node `n` (of the record) holds the same value as setting node
 * `s`, so that it absorbs s's targets. */
bool same_value(const tt_color_node *n, const tt_color_node *s)
{
    if (n->kind != s->kind)
        return false;
    switch (n->kind) {
    case COLOR_NODE_INDEX:
        return n->index == s->index;
    case COLOR_NODE_RGB:
        // A setting that carries its own text does not match here even when the numbers agree, so
        // its wording gets a node of its own. One without text, as TC_Set_Color_By_Value makes,
        // joins the existing node, which keeps its text.
        return s->text.length == 0 && std::memcmp(n->rgb, s->rgb, sizeof n->rgb) == 0;
    default:
        return (s->text.length == 0 || texts_equal(s->text, n->text)) &&
               materials_equal(&n->material, &s->material);
    }
}

/* The node that results from setting `s` over the targets of `old`. */
tt_color_node *combine(const tt_color_node *old, const tt_color_node *s, uint32_t targets)
{
    // An index has no parts to mix with what was there, so it replaces the old value whole,
    // whatever its kind.
    if (s->kind == COLOR_NODE_INDEX)
        return copy_node(s, targets);
    if (s->kind == COLOR_NODE_RGB) {
        if (old->kind != COLOR_NODE_MATERIAL)
            return copy_node(s, targets);
        // A plain colour changes only the diffuse part of a material.
        tt_color_node *node = copy_node(old, targets);
        tt_material &m = node->material;
        std::memcpy(m.diffuse, s->rgb, sizeof m.diffuse);
        // The node is already a copy of the old one, so its textures and text can be dropped here
        // while the old node goes on serving its remaining targets.
        free_color_spec_items(m.diffuse_textures);
        m.diffuse_textures = nullptr;
        free_counted_text(&m.diffuse_text);
        m.diffuse_text = make_counted_text(s->text.text, s->text.length);
        m.flags = (m.flags | MATERIAL_DIFFUSE) & ~MATERIAL_DIFFUSE_TEXTURE;
        m.general_words |= MATERIAL_DIFFUSE;
        // The copied text describes the material before the change. With it gone, format_node
        // writes the node from its values instead of repeating the old wording.
        free_counted_text(&node->text);
        return node;
    }
    if (old->kind == COLOR_NODE_INDEX)
        return copy_node(s, targets);
    if (old->kind == COLOR_NODE_RGB) {
        tt_color_node *node = copy_node(s, targets);
        // A material that names no diffuse colour keeps the plain colour it is laid over: RGB (1,
        // 0, 0) followed by a material with only other channels gives that material with diffuse
        // (1, 0, 0). A material with its own diffuse colour replaces the plain one.
        if (!(s->material.flags & MATERIAL_DIFFUSE)) {
            tt_material &m = node->material;
            std::memcpy(m.diffuse, old->rgb, sizeof m.diffuse);
            free_counted_text(&m.diffuse_text);
            m.diffuse_text = make_counted_text(old->text.text, old->text.length);
            m.flags |= MATERIAL_DIFFUSE;
            // The setting's text does not mention the inherited diffuse colour, so it no longer
            // describes this node.
            free_counted_text(&node->text);
        }
        return node;
    }
    // Material over material starts from the old one, so channels the setting does not name
    // survive the merge.
    tt_color_node *node = copy_node(old, targets);
    merge_material(&node->material, &node->text, &s->material, &s->text);
    return node;
}

/* The settings of one call. */
struct tt_color_settings {
    // Owned here together with their nodes. The builder copies nodes instead of taking them, so
    // the destructor can free everything once the settings have been applied.
    std::vector<tt_color *> items;
    ~tt_color_settings()
    {
        for (tt_color *s : items) {
            free_color_nodes(s->nodes);
            pool_free(sizeof(tt_color), s);
        }
    }
    // Takes over the node: from here on the destructor frees it, and the caller must not. The
    // record's two masks and the node's mask are made to agree.
    tt_color *add(uint32_t targets, tt_color_node *node)
    {
        auto *s = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
        s->targets_set = s->targets_given = targets;
        node->targets = targets;
        s->nodes = node;
        items.push_back(s);
        return s;
    }
};

/* The end of an item or value: "," outside quotes at depth 0 or less;
 * -1 in *depth_out when parentheses stay open at the end. */
const char *item_end(const char *p, const char *end, int *depth_out)
{
    int depth = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (is_quote(c)) {
            const char *close = static_cast<const char *>(std::memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
            // A quote that is never closed hides all that follows, commas included, so the rest of
            // the text becomes part of this item.
            if (!close)
                break;
            p = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The depth may go below 0 on a stray ")"; a comma still ends the item then. In
            // "a(b,c),d" the first comma stands at depth 1 and is passed over, the second at depth
            // 0 ends the item.
            --depth;
        } else if (c == ',' && depth <= 0) {
            *depth_out = depth;
            return p;
        }
    }
    *depth_out = depth;
    return end;
}

/* The bits of one target word: the shared target words, then the words
 * only colour attributes take ("polygon", "geometry" standing for the
 * item kind's own targets, "everything"); 0 for an unknown word. */
uint32_t color_target_word_bits(const char *start, const char *end, uint32_t geometry)
{
    if (uint32_t bits = match_color_target_word(start, end))
        return bits;
    const std::string word(start, static_cast<size_t>(end - start));
    if (word == "polygon" || word == "polygons")
        return TARGET_POLYGON;
    if (word == "geometry")
        return geometry;
    if (word == "everything")
        return TARGET_EVERYTHING;
    return 0;
}

/* Reads chained target words up to "=": answers their mask (0 for none)
 * and moves *p to the value. */
uint32_t scan_color_targets(const char **p, const char *end, uint32_t geometry)
{
    // For "face=marker=red" the loop collects face, then marker, and stops at "red" because no "="
    // follows. An "=" that belongs to the value stops it too, since the word before it gives no
    // target bits; q then still points at the start of that word.
    uint32_t mask = 0;
    const char *q = *p;
    for (;;) {
        while (q < end && *q == ' ')
            ++q;
        const char *eq = static_cast<const char *>(std::memchr(q, '=', static_cast<size_t>(end - q)));
        if (!eq)
            break;
        const char *word_end = eq;
        while (word_end > q && word_end[-1] == ' ')
            --word_end;
        uint32_t bits = color_target_word_bits(q, word_end, geometry);
        if (!bits)
            break;
        mask |= bits;
        q = eq + 1;
    }
    // With no target found *p stays where it was, so the caller reads the whole item as a value
    // for the default targets.
    if (mask)
        *p = q;
    return mask;
}

/* Parses one value into a node; null when it is no colour. */
tt_color_node *parse_color_value(const char *v, const char *v_end)
{
    // An empty value counts as an error, which is what rejects texts such as "red,,blue" or
    // "face=".
    if (v >= v_end)
        return nullptr;
    if (*v == '#') {
        const std::string number(v + 1, v_end);
        const char *cursor = number.c_str();
        while (*cursor == ' ')
            ++cursor;
        float index = 0.0f;
        // A nonzero answer from scan_float is taken as no number. Such a text, or one that is not
        // finite, becomes index 0 and is not rejected; the range test below turns away numbers
        // like 70000.
        if (scan_float(&cursor, cursor + std::strlen(cursor), &index) || !std::isfinite(index))
            index = 0.0f;
        if (!(index >= -0.5f && index <= 65535.5f))
            return nullptr;
        tt_color_node *node = new_node(COLOR_NODE_INDEX, 0);
        node->index = index;
        return node;
    }
    tt_material m{};
    if (!parse_material_spec(v, static_cast<int32_t>(v_end - v), &m))
        return nullptr;
    // A spec that comes down to a bare diffuse colour is stored as RGB instead of a material. That
    // choice matters in combine: laid over a material, an RGB node changes the diffuse part alone.
    if (m.flags == MATERIAL_DIFFUSE_BOTH && !m.diffuse_textures) {
        tt_color_node *node = new_node(COLOR_NODE_RGB, 0);
        hls_to_rgb(node->rgb, m.diffuse);
        node->text = make_counted_text(v, static_cast<int32_t>(v_end - v));
        // Just the converted colour and the source text go into the node, so what the parser left
        // in the material is released here.
        release_material(&m);
        return node;
    }
    tt_color_node *node = new_node(COLOR_NODE_MATERIAL, 0);
    // The parser's colours are converted in place, once, before they reach a node; the nodes hold
    // RGB from then on, so later copies and merges must not convert again.
    if (m.flags & MATERIAL_DIFFUSE)
        hls_to_rgb(m.diffuse, m.diffuse);
    for (int i = 0; i < MATERIAL_CHANNEL_COLORS; ++i)
        if (m.flags & channel_color_bit(i))
            hls_to_rgb(m.channel_colors[i], m.channel_colors[i]);
    // Moves the material: the node now owns what m points to, so m is not released on this path.
    node->material = m;
    node->text = make_counted_text(v, static_cast<int32_t>(v_end - v));
    return node;
}

/* Parses a whole TC_Set_Color text; false (settings emptied) on any
 * failure. */
bool parse_settings(const char *text, bool by_pathname, tt_color_settings *settings)
{
    tt_counted_text normal{};
    // Scanning works on this normalized copy, which is freed at the end. The loop therefore leaves
    // by break and not by return.
    scan_name_token(text, &normal, 1);
    const char *p = normal.text;
    const char *end = p ? p + normal.length : nullptr;
    const uint32_t defaults = default_color_targets(by_pathname);
    bool ok = p != nullptr;
    while (ok && p < end) {
        while (p < end && *p == ' ')
            ++p;
        int depth = 0;
        const char *stop = item_end(p, end, &depth);
        // An item that runs to the end with a parenthesis still open is incomplete and fails the
        // text.
        if (depth > 0 && stop == end) {
            ok = false;
            break;
        }
        const char *v = p;
        uint32_t targets = scan_color_targets(&v, stop, defaults);
        if (!targets)
            targets = defaults;
        const char *v_end = stop;
        while (v < v_end && *v == ' ')
            ++v;
        while (v_end > v && v_end[-1] == ' ')
            --v_end;
        tt_color_node *node = parse_color_value(v, v_end);
        // One bad item fails the whole text: both callers then skip apply_settings, so the good
        // items before it have no effect either.
        if (!node) {
            ok = false;
            break;
        }
        settings->add(targets, node);
        if (stop >= end)
            break;
        p = stop + 1;
        // After "red," nothing is left to parse and the loop would end as a success, so the
        // failure has to be set here.
        if (p >= end)
            ok = false;  // a trailing comma
    }
    free_counted_text(&normal);
    return ok;
}

/* Reads a "which" text: target words separated by ",", nothing else. */
uint32_t parse_which(const char *which, bool by_pathname)
{
    return parse_color_target_words(which, default_color_targets(by_pathname));
}

/* Applies the settings: by pathname, or to the open item. */
void apply_settings(const char *pathname, tt_color_settings &settings)
{
    if (settings.items.empty())
        return;
    tt_thread_context *context = current_context();
    // Comes before the open kind is read below, so that kind describes the segment this call may
    // have opened.
    if (!pathname && context->open_top->open_kind == OPEN_NOTHING)
        ensure_open_segment();
    const uint32_t kind = context->open_top->open_kind;
    // With an edge, vertex, face or region open, the colour goes to that element and not to a
    // segment's attribute. A pathname skips this branch, so it reaches its segment whatever is
    // open.
    if (!pathname && (kind == OPEN_EDGE || kind == OPEN_VERTEX || kind == OPEN_FACE || kind == OPEN_REGION)) {
        tt_attribute_setter_section frame;
        for (tt_color *s : settings.items)
            apply_color_to_element(context, s);
        return;
    }
    if (!pathname && kind == OPEN_LOD)
        return;
    tt_attribute_setter_section frame;
    // Items are applied in text order, and build_color merges each one over the record left so
    // far. Where two items name the same target, the later one is laid over the earlier.
    for (tt_color *s : settings.items) {
        if (!s->targets_given)
            continue;
        if (pathname)
            set_attribute_by_pathname(TYPE_COLOR, pathname, build_color, s);
        else
            set_attribute(TYPE_COLOR, build_color, s);
    }
}

/* ---- hooks ---- */

/* A material with a transmission colour other than black. */
bool transmission_color(const tt_material &m)
{
    // Entry 2 of channel_colors, like entry 2 of textures below, belongs to transmission. The flag
    // is tested first, so a colour left in an unset channel does not count.
    return (m.flags & MATERIAL_TRANSMISSION) &&
           (m.channel_colors[2][0] != 0 || m.channel_colors[2][1] != 0 || m.channel_colors[2][2] != 0);
}

/* A material with a transmission texture. */
bool transmission_texture(const tt_material &m)
{
    return (m.flags & MATERIAL_TRANSMISSION_TEXTURE) && m.textures[2];
}

void read_color(const tt_object_header *record, tt_attribute_view *view)
{
    const auto *c = reinterpret_cast<const tt_color *>(record);
    tt_color_view &v = view->color;
    v.targets_given = c->targets_given;
    v.targets_set = c->targets_set;
    // The view's flags are only ever raised here, so one material node is enough to set them for
    // the whole record; index and RGB nodes have no say.
    for (const tt_color_node *n = c->nodes; n; n = n->next) {
        if (n->kind != COLOR_NODE_MATERIAL)
            continue;
        const tt_material &m = n->material;
        const bool transmission = transmission_color(m);
        if (transmission || transmission_texture(m))
            v.transparent_material = true;
        // A numeric comparison, not a bit test: the diffuse texture bit or a higher one makes it
        // true. It depends on the order of the flag values, as does the same test in build_color.
        if (m.flags >= MATERIAL_DIFFUSE_TEXTURE)
            v.texture_flags = true;
        if (transmission || m.diffuse_textures || (m.flags & 0x7e00))
            v.texture_or_transmission = true;
    }
}

void write_targets_given(tt_object_header *record, uint32_t mask)
{
    reinterpret_cast<tt_color *>(record)->targets_given = mask;
}

// Cuts the window targets out of a setting as a separate tt_color, or answers null when it has
// none. The result is a fresh allocation that has to go back through free_window_part.
const void *window_part(const void *data)
{
    const auto *s = static_cast<const tt_color *>(data);
    const uint32_t window = s->targets_given & (TARGET_WINDOW | TARGET_WINDOW_CONTRAST);
    if (!window || !s->nodes)
        return nullptr;
    auto *part = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
    part->targets_given = part->targets_set = window;
    // Copying the first node is enough, because a setting made by tt_color_settings::add has
    // exactly one.
    part->nodes = copy_node(s->nodes, window);
    return part;
}

void free_window_part(const void *data)
{
    auto *part = const_cast<tt_color *>(static_cast<const tt_color *>(data));
    free_color_nodes(part->nodes);
    pool_free(sizeof(tt_color), part);
}

void qset_color_hook(const char *pathnames, const char *options)
{
    if (!options)
        return;
    tt_color_settings settings;
    // Parsed as a by-pathname setting, so an item without target words gets TARGET_GEOMETRY
    // whatever is open. A null pathname stands for the root, "/".
    if (parse_settings(options, true, &settings))
        apply_settings(pathnames ? pathnames : "/", settings);
}

/* The net colour: the first contributing record copied, then each nearer
 * record merged into it node by node, leaving out the targets the lock
 * words hold. */
tt_object_header *merge_color_net(tt_object_header *net, const tt_object_header *local, const uint32_t *locks)
{
    const auto *from = reinterpret_cast<const tt_color *>(local);
    // The first record is copied with all its targets; the lock words are not consulted until a
    // further record is merged into an existing net.
    if (!net) {
        auto *built = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
        built->nodes = copy_color_nodes(from->nodes);
        built->targets_set = from->targets_set;
        built->targets_given = from->targets_given;
        built->flags = from->flags;
        init_object_header(&built->header, TYPE_COLOR, local->owner);
        return &built->header;
    }
    const uint32_t locked = locks ? locks[LOCK_WORD_COLOR] : 0;
    // A temporary holder on the stack. merge_color_nodes reads nothing of a setting but its node
    // list, so the other fields can stay zero.
    tt_color partial{};
    tt_color_node **tail = &partial.nodes;
    for (const tt_color_node *n = from->nodes; n; n = n->next) {
        // Locked targets are taken out node by node: targets 0x3 with 0x1 locked leave 0x2, and a
        // node left with 0 is skipped altogether.
        const uint32_t targets = n->targets & ~locked;
        if (!targets)
            continue;
        *tail = copy_node(n, targets);
        tail = &(*tail)->next;
    }
    merge_color_nodes(reinterpret_cast<tt_color *>(net), &partial);
    // The merge copied what it needed, so the temporary nodes are freed here and the net record
    // stays independent of them.
    free_color_nodes(partial.nodes);
    return net;
}

/* The copy rule: the record with its own node list. A material that lets
 * light through counts once more in the transparency counter of a
 * segment that gets the copy, as setting it there would have. */
tt_object_header *copy_color(const tt_object_header *source, tt_object_header *owner)
{
    const auto *from = reinterpret_cast<const tt_color *>(source);
    auto *record = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
    record->targets_set = from->targets_set;
    record->targets_given = from->targets_given;
    record->flags = from->flags;
    record->nodes = copy_color_nodes(from->nodes);
    if (owner && owner->type == TYPE_SEGMENT)
        for (const tt_color_node *n = record->nodes; n; n = n->next)
            if (n->kind == COLOR_NODE_MATERIAL && (transmission_color(n->material) || transmission_texture(n->material))) {
                // The break below makes this one count per record, however many of its nodes let
                // light through.
                add_transparency_count(as_segment(owner), 1);
                break;
            }
    return &record->header;
}
const tt_attribute_copy_registration color_copy(TYPE_COLOR, copy_color);

struct tt_color_hooks_registration {
    // Runs during static initialization through the one instance below, tying these functions to
    // TYPE_COLOR and to the core hooks before the entry points are used.
    tt_color_hooks_registration()
    {
        set_attribute_reader(TYPE_COLOR, read_color);
        set_targets_given_writer(write_targets_given);
        const tt_window_color_hooks hooks{window_part, free_window_part};
        set_window_color_hooks(&hooks);
        core_hooks.startup.qset_color = qset_color_hook;
        set_net_merge(TYPE_COLOR, merge_color_net);
        core_hooks.root_defaults.set_color = TC_Set_Color;
    }
};
const tt_color_hooks_registration color_hooks_registration;

/* ---- writing ---- */

bool put(char *&out, char *end, const char *format, const void *argument = nullptr)
{
    // The position moves only when the formatter succeeds, so after a failure out still marks the
    // end of the last complete piece.
    char *after = core_formatter(out, end, format, argument);
    if (!after)
        return false;
    out = after;
    return true;
}

/* One node's text; false when the node is left out or does not fit. */
bool format_node(char *&out, char *end, const tt_color_node *n)
{
    // Targets are joined with "=" and followed by one more, giving "face=marker=value", the
    // chained form scan_color_targets reads.
    char *after_targets = format_color_targets(out, end, n->targets, "=");
    if (!after_targets)
        return false;
    out = after_targets;
    if (!put(out, end, "="))
        return false;
    switch (n->kind) {
    case COLOR_NODE_INDEX:
        return put(out, end, "#%f", &n->index);
    case COLOR_NODE_RGB:
        // The wording the colour was set with is preferred. Nodes without text, such as those set
        // by value, are written as separate R, G and B numbers.
        if (n->text.length > 0)
            return put(out, end, "%n", &n->text);
        return put(out, end, "R=%f ", &n->rgb[0]) && put(out, end, "G=%f ", &n->rgb[1]) &&
               put(out, end, "B=%f", &n->rgb[2]);
    default:
        if (n->text.length > 0)
            return put(out, end, "%n", &n->text);
        if (n->targets & 0x20b) {
            char *after = format_material(out, end, &n->material, 0, true);
            if (!after)
                return false;
            out = after;
            return true;
        }
        if (n->material.flags & MATERIAL_DIFFUSE) {
            // A shallow copy whose flags are cut down to the diffuse colour for writing. It shares
            // its pointers with the node, so it must not be released.
            tt_material diffuse = n->material;
            diffuse.flags = MATERIAL_DIFFUSE;
            char *after = format_material(out, end, &diffuse, 0, false);
            if (!after)
                return false;
            out = after;
            return true;
        }
        // Without a diffuse colour there is nothing to write for these targets, and the caller
        // drops the node together with the target words already in its buffer.
        return false;
    }
}

} // namespace

/* ---- nodes ---- */

tt_color_node *copy_color_nodes(const tt_color_node *nodes)
{
    // The list order is kept, which matters to TC_Show_Color_By_Value, as it takes its reference
    // colour from the first node.
    tt_color_node *head = nullptr, **tail = &head;
    for (; nodes; nodes = nodes->next) {
        *tail = copy_node(nodes, nodes->targets);
        tail = &(*tail)->next;
    }
    return head;
}

void free_color_nodes(tt_color_node *nodes)
{
    while (nodes) {
        // Read before the node is freed, since the link lies inside it.
        tt_color_node *next = nodes->next;
        free_node(nodes);
        nodes = next;
    }
}

// Lays each setting node over the record while keeping the nodes' target masks disjoint. Example:
// the record holds red on 0x3 and the setting is blue on 0x6. The shared bit 0x2 is split off into
// a new blue node, red keeps 0x1, and the leftover 0x4 becomes another blue node at the head. The
// setting is not changed, and its nodes are copied.
void merge_color_nodes(tt_color *record, const tt_color *setting)
{
    for (const tt_color_node *s = setting->nodes; s; s = s->next) {
        uint32_t t = s->targets;
        const uint32_t all = t;
        tt_color_node *equal = nullptr;
        for (tt_color_node *n = record->nodes; n; n = n->next) {
            if (!equal && same_value(n, s)) {
                equal = n;
                // Targets this node already holds have the right value, so they need no further
                // work.
                t &= ~n->targets;
                continue;
            }
            const uint32_t common = n->targets & t;
            if (!common)
                continue;
            // The shared targets move to a new node with the combined value, while n keeps its old
            // value for the rest. Both masks are reduced afterwards so that no target is held
            // twice.
            tt_color_node *made = combine(n, s, common);
            made->next = n->next;
            n->next = made;
            n->targets &= ~common;
            t &= ~common;
            // Steps over the node just inserted, so the walk compares the setting with nodes that
            // were there before it.
            n = made;
        }
        // What is left was held by no node of the record. It joins the node of equal value if
        // there is one, and otherwise gets a new node at the head.
        if (t) {
            if (equal) {
                equal->targets |= t;
            } else {
                tt_color_node *made = copy_node(s, t);
                made->next = record->nodes;
                record->nodes = made;
            }
        }
        // Uses the mask saved at the start, because t has been used up by now.
        record->targets_set |= all;
        record->targets_given |= all;
    }
    // Nodes whose targets were all taken over are removed at the end. Walking by the address of
    // the link lets the head be removed like any other node.
    for (tt_color_node **link = &record->nodes; *link;) {
        if ((*link)->targets == 0) {
            tt_color_node *gone = *link;
            *link = gone->next;
            free_node(gone);
        } else {
            link = &(*link)->next;
        }
    }
}

// The builder for the attribute store. It leaves the old record untouched and returns a new one: a
// copy of the old with the setting merged in, or a copy of the setting when there is no old
// colour.
tt_object_header *build_color(tt_segment *segment, tt_object_header *old, const void *data)
{
    const auto *setting = static_cast<const tt_color *>(data);
    auto *record = static_cast<tt_color *>(pool_alloc_zeroed(sizeof(tt_color)));
    if (old && old->type == TYPE_COLOR) {
        const auto *previous = reinterpret_cast<const tt_color *>(old);
        record->nodes = copy_color_nodes(previous->nodes);
        record->flags = previous->flags;
        record->targets_set = previous->targets_set;
        record->targets_given = previous->targets_given;
        merge_color_nodes(record, setting);
        // Merging only adds bits, so this happens when neither the old record nor the setting has
        // given targets. The unfinished record is freed and null returned in its place.
        if (record->targets_given == 0) {
            free_color_nodes(record->nodes);
            pool_free(sizeof(tt_color), record);
            return nullptr;
        }
    } else {
        record->nodes = copy_color_nodes(setting->nodes);
        record->flags = setting->flags;
        record->targets_set = setting->targets_set;
        record->targets_given = setting->targets_given;
    }
    // A material that lets light through makes the draw order matter.
    for (const tt_color_node *n = record->nodes; n; n = n->next) {
        if (n->kind != COLOR_NODE_MATERIAL)
            continue;
        const tt_material &m = n->material;
        const tt_color_spec_item *first = m.diffuse_textures;
        if (((m.flags & MATERIAL_TRANSMISSION_TEXTURE) && m.textures[2]) ||
            ((m.flags & MATERIAL_TRANSMISSION) && m.opacity != 1.0f) ||
            (first && first->definition && (first->definition->options & TEXTURE_TRANSPARENT))) {
            _TOLVAR->transparency = -1;
            break;
        }
    }
    if (segment && segment->header.owner) {
        // The flag is propagated only when the segment does not carry it yet, which spares the
        // work on repeated settings. A null segment, or one without an owner, is left alone.
        if (!(segment->contains & CONTAINS_COLOR))
            propagate_contains_flags(segment, CONTAINS_COLOR);
        for (const tt_color_node *n = record->nodes; n; n = n->next)
            if (n->kind == COLOR_NODE_MATERIAL && n->material.flags >= MATERIAL_DIFFUSE_TEXTURE &&
                !(segment->contains & CONTAINS_SPECIAL_DRAWING)) {
                propagate_contains_flags(segment, CONTAINS_SPECIAL_DRAWING);
                break;
            }
    }
    return &record->header;
}

uint32_t parse_color_target_words(const char *which, uint32_t geometry)
{
    if (!which)
        return 0;
    tt_counted_text normal{};
    scan_name_token(which, &normal, 0);
    uint32_t mask = 0;
    // An empty list counts as a failure and gives 0, the answer on which the setters return
    // without changing anything.
    bool ok = normal.length > 0;
    const char *p = normal.text;
    const char *end = p ? p + normal.length : nullptr;
    while (ok && p < end) {
        while (p < end && *p == ' ')
            ++p;
        const char *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        const char *stop = comma ? comma : end;
        const char *word_end = stop;
        while (word_end > p && word_end[-1] == ' ')
            --word_end;
        uint32_t bits = color_target_word_bits(p, word_end, geometry);
        // One unknown word voids the whole list, including the words already recognized.
        if (!bits)
            ok = false;
        mask |= bits;
        if (!comma)
            break;
        // After a trailing comma p equals end and the loop stops with ok still true, so "face," is
        // accepted here, unlike a trailing comma in a colour text.
        p = comma + 1;
    }
    free_counted_text(&normal);
    return ok ? mask : 0;
}

uint32_t default_color_targets(bool by_pathname)
{
    // A pathname names a segment, so the open item must not influence the defaults; it is tested
    // before the context is looked at.
    if (by_pathname)
        return TARGET_GEOMETRY;
    tt_thread_context *context = current_context();
    if (!context)
        return TARGET_GEOMETRY;
    auto *open = reinterpret_cast<tt_open_list *>(context->open_top);
    switch (open->header.open_kind) {
    case OPEN_GEOMETRY:
        return TARGET_POLYGON | TARGET_VERTEX;
    case OPEN_VERTEX:
        // For a vertex of a polycylinder the default leaves out the vertex target that other
        // vertices get.
        if (open->header.opened && open->header.opened->type == TYPE_POLYCYLINDER)
            return TARGET_POLYGON;
        return TARGET_POLYGON | TARGET_VERTEX;
    case OPEN_EDGE:
        return TARGET_EDGE;
    case OPEN_FACE:
    case OPEN_REGION:
        return TARGET_FACES;
    default:
        return TARGET_GEOMETRY;
    }
}

void parse_color_setting(const char *pathname, const char *text)
{
    if (!text)
        return;
    tt_color_settings settings;
    if (!parse_settings(text, pathname != nullptr, &settings))
        return;
    apply_settings(pathname, settings);
}

char *format_color_targets(char *out, char *end, uint32_t mask, const char *separator)
{
    if (!out)
        return nullptr;
    bool first = true;
    // Writes the separator before each word but the first and reports a lack of room. An empty
    // mask writes nothing and returns out unchanged.
    auto word = [&](const char *w) {
        if (!first && !put(out, end, "%s", separator))
            return false;
        first = false;
        return put(out, end, "%s", w);
    };
    if ((mask & TARGET_EVERYTHING) == TARGET_EVERYTHING)
        return word("everything") ? out : nullptr;
    const struct {
        uint32_t bits;
        const char *name;
    } groups[] = {{TARGET_GEOMETRY, "geometry"}, {TARGET_POLYGON, "polygon"}, {TARGET_FACES, "face"},
                  {TARGET_MARKERS, "marker"}, {TARGET_CUT_GEOMETRY, "cut geometry"}};
    // A group is written as one word when all its bits are present, and its bits are then cleared.
    // The order of the table matters: bits used by an earlier group are no longer there for a
    // later one or for the single words below.
    for (const auto &g : groups)
        if ((mask & g.bits) == g.bits) {
            if (!word(g.name))
                return nullptr;
            mask &= ~g.bits;
        }
    for (uint32_t bit = 1; bit <= TARGET_AMBIENT; bit <<= 1)
        if ((mask & bit) && !word(color_target_word(bit)))
            return nullptr;
    return out;
}

void format_color_attribute(char *out, const tt_color *record)
{
    if (!out || !record)
        return;
    std::string text;
    for (const tt_color_node *n = record->nodes; n; n = n->next) {
        // Each node gets a buffer of its own, so one that fails halfway leaves nothing in the
        // result. A node whose text does not fit in 4096 bytes is left out too.
        char buffer[4096];
        char *p = buffer;
        if (!format_node(p, buffer + sizeof buffer, n))
            continue;
        // The comma is added only once a node has succeeded, so skipped nodes leave no empty
        // items.
        if (!text.empty())
            text.push_back(',');
        text.append(buffer, static_cast<size_t>(p - buffer));
    }
    copy_result_string(out, text.data(), static_cast<int32_t>(text.size()), -1);
}

/* ---- entry points ---- */

TC_API void TC_Set_Color(const char *text)
{
    enter_routine("Set_Color");
    parse_color_setting(nullptr, text);
}

TC_API void TC_QSet_Color(const char *text)
{
    enter_routine("QSet_Color");
    // The pathname also changes the parsing: default targets are then TARGET_GEOMETRY and not
    // those of the open item.
    parse_color_setting("/", text);
}

namespace {

void set_by_index(const char *which, float index)
{
    const uint32_t targets = parse_which(which, false);
    if (!targets)
        return;
    tt_color_settings settings;
    tt_color_node *node = new_node(COLOR_NODE_INDEX, targets);
    node->index = index;
    // Hands the node to the settings, which free it when this function returns.
    settings.add(targets, node);
    apply_settings(nullptr, settings);
}

} // namespace

TC_API void TC_Set_Color_By_Index(const char *which, int32_t index)
{
    enter_routine("Set_Color_By_Index");
    // The cast turns negative values into large ones, so a single comparison covers both ends: -1
    // becomes 4294967295 and is rejected.
    if (static_cast<uint32_t>(index) > 65535u)
        return;
    set_by_index(which, static_cast<float>(index));
}

TC_API void TC_Set_Color_By_FIndex(const char *which, double index)
{
    enter_routine("Set_Color_By_FIndex");
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected as
    // well.
    if (!(index >= -0.5 && index < 65535.5))
        return;
    set_by_index(which, static_cast<float>(index));
}

TC_API void TC_Set_Color_By_Value(const char *which, const char *space, double a, double b, double c)
{
    enter_routine("Set_Color_By_Value");
    const uint32_t targets = parse_which(which, false);
    float rgb[3];
    if (!targets || !color_space_to_rgb(space, static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), rgb))
        return;
    tt_color_settings settings;
    // The node gets no text. That lets same_value match it by its numbers alone and makes
    // format_node write it as R, G and B.
    tt_color_node *node = new_node(COLOR_NODE_RGB, targets);
    std::memcpy(node->rgb, rgb, sizeof rgb);
    settings.add(targets, node);
    apply_settings(nullptr, settings);
}

TC_API void TC_Show_Color(char *text)
{
    enter_routine("Show_Color");
    tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
    // With no local colour the caller's buffer is left as it was.
    if (!found)
        return;
    format_color_attribute(text, reinterpret_cast<const tt_color *>(found));
    release_reference(found);
}

TC_API void TC_Show_Net_Color(char *text)
{
    enter_routine("Show_Net_Color");
    tt_object_header *found = find_net_attribute(nullptr, TYPE_COLOR, nullptr);
    if (!found)
        return;
    if (found->type == TYPE_COLOR)
        format_color_attribute(text, reinterpret_cast<const tt_color *>(found));
    release_reference(found);
}

TC_API void TC_Show_Color_By_Value(char *which, char *space, float *a, float *b, float *c)
{
    enter_routine("Show_Color_By_Value");
    tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
    if (!found)
        return;
    const auto *record = reinterpret_cast<const tt_color *>(found);
    const tt_color_node *first = record->nodes;
    float color[3] = {0, 0, 0};
    // The query has an answer only if every node shows the same colour, with a material counting
    // by its diffuse part. An index node has no RGB value here and ends the search.
    bool ok = first && first->kind != COLOR_NODE_INDEX;
    if (ok)
        std::memcpy(color, first->kind == COLOR_NODE_RGB ? first->rgb : first->material.diffuse, sizeof color);
    std::string targets;
    for (const tt_color_node *n = record->nodes; ok && n; n = n->next) {
        const float *mine = n->kind == COLOR_NODE_RGB ? n->rgb : n->material.diffuse;
        // The colours are compared byte for byte, without tolerance. The same colour on faces and
        // on markers gives "face,marker"; two different colours give no answer.
        if (n->kind == COLOR_NODE_INDEX || std::memcmp(mine, color, sizeof color) != 0) {
            ok = false;
            break;
        }
        char buffer[512];
        char *end = format_color_targets(buffer, buffer + sizeof buffer, n->targets, ",");
        if (!end) {
            ok = false;
            break;
        }
        if (!targets.empty())
            targets.push_back(',');
        targets.append(buffer, static_cast<size_t>(end - buffer));
    }
    // The outputs are written only after all nodes have agreed, so a failed query changes none of
    // them. A null output is skipped.
    if (ok) {
        if (which)
            copy_result_string(which, targets.data(), static_cast<int32_t>(targets.size()), -1);
        if (space)
            copy_result_string(space, "rgb", 3, -1);
        if (a)
            *a = color[0];
        if (b)
            *b = color[1];
        if (c)
            *c = color[2];
    }
    // Reached on failure as well, since the loop leaves by break; the reference taken by the
    // lookup is thus given back on both outcomes.
    release_reference(found);
}
