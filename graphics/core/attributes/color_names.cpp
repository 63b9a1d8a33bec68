/*
 * color_names.cpp - colour definitions, their plain, "er" and "ish" names,
 * and the 73 default colours of start-up.
 *
 * Relies on the material parser (material.h), canonical names
 * (database/options.h) and deletion (database/delete.h). Names are looked
 * up whenever a colour expression is evaluated and defined rarely, but one
 * definition may bring tens of thousands of names: chains by a mixing hash
 * (a byte sum would put "n1234" and "n4321" together), compared byte for
 * byte on folded names, starting at 128 and doubling whenever the table
 * holds more than two names per chain.
 *
 * Colour expressions are evaluated before their callers take the database
 * lock, while a definition adds names under its exclusive side: a bucket
 * array replaced by a larger one is therefore not given back but left to
 * the pool until reset (together less than the array in use), so that a
 * walk that began on it never reads freed memory.
 */
#include "attributes/color_names.h"

#include <cstring>

#include "database/delete.h"
#include "database/options.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* 32-bit FNV-1a over the name's bytes. */
uint32_t name_hash(const char *name, int32_t length)
{
    // The hash starts from the offset basis, so a name of length 0 still gets a defined value. The
    // same bytes must always give the same hash, since lookup and growth both recompute it instead
    // of storing it in the entry.
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < length; ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed; 0xE9
        // would otherwise flip the upper 24 bits as well.
        hash ^= static_cast<unsigned char>(name[i]);
        hash *= 16777619u;
    }
    return hash;
}

// The table is made on first use and hangs on the world record, so every path that looks up or
// adds a name can start here without a separate set-up step. The zeroed allocation starts
// entry_count and longest_name at 0.
tt_color_name_table *color_table()
{
    tt_world *world = _TOLVAR;
    if (!world->color_names) {
        auto *table = static_cast<tt_color_name_table *>(pool_alloc_zeroed(sizeof(tt_color_name_table)));
        table->buckets = pool_array<tt_color_name *>(COLOR_NAME_BUCKETS);
        table->bucket_count = COLOR_NAME_BUCKETS;
        world->color_names = table;
    }
    return world->color_names;
}

/* Doubles the chains and moves every entry to the chain of its hash under
 * the new mask; names are unique, so the order within a chain decides
 * nothing. The old array stays with the pool (see the banner). */
void grow_color_table(tt_color_name_table *table)
{
    // Doubling must not overflow int32_t. The count is a power of two, so growth stops at
    // 1073741824 chains; beyond that the table keeps working with longer chains.
    if (table->bucket_count > INT32_MAX / 2)
        return;
    const int32_t count = table->bucket_count * 2;
    tt_color_name **buckets = pool_array<tt_color_name *>(static_cast<size_t>(count));
    for (int32_t b = 0; b < table->bucket_count; ++b) {
        for (tt_color_name *entry = table->buckets[b], *next; entry; entry = next) {
            // The successor is read first because relinking overwrites chain_next with the head of
            // the new chain.
            next = entry->chain_next;
            // With the count a power of two, count - 1 is a mask of low bits: going from 128 to
            // 256 chains the mask becomes 255, so an entry of old chain 5 lands in chain 5 or 133.
            tt_color_name **head = &buckets[name_hash(entry->name.text, entry->name.length) & (count - 1)];
            entry->chain_next = *head;
            if (*head)
                (*head)->chain_link = &entry->chain_next;
            // Each entry keeps the address of the pointer that leads to it. After a move that is
            // the new head, and the former head now hangs from this entry's chain_next; a stale
            // back link would make a later removal write into the old array.
            entry->chain_link = head;
            *head = entry;
        }
    }
    // The new array is published only after every entry has been moved, and the mask derived from
    // bucket_count has to change along with it.
    table->buckets = buckets;
    table->bucket_count = count;
}

// Walks the definition's own list, takes each entry out of its hash chain and frees it. The list
// is left null, so a second call does nothing; that matters because both the detach hook and the
// final release come through here.
void free_name_entries(tt_color_definition *definition)
{
    tt_world *world = _TOLVAR;
    for (tt_color_name *entry = definition->names, *next; entry; entry = next) {
        next = entry->next_of_definition;
        // An entry with a null chain_link is in no chain, so it is freed without touching a
        // neighbour or the count.
        if (entry->chain_link) {
            *entry->chain_link = entry->chain_next;
            // The successor inherits the removed entry's link, which keeps removal independent of
            // the hash and free of a chain walk.
            if (entry->chain_next)
                entry->chain_next->chain_link = entry->chain_link;
            if (world && world->color_names)
                --world->color_names->entry_count;
        }
        free_counted_text(&entry->name);
        pool_free(sizeof(tt_color_name), entry);
    }
    definition->names = nullptr;
}

// Final release of a definition: names go first, as each entry points back at the definition, then
// the material and text it owns, then the record. The cast relies on the header being the first
// member of tt_color_definition.
void free_color_definition(tt_object_header *object, tt_release_list *)
{
    auto *definition = reinterpret_cast<tt_color_definition *>(object);
    free_name_entries(definition);
    release_material(&definition->material);
    free_counted_text(&definition->text);
    pool_free(sizeof(tt_color_definition), definition);
}
const tt_release_registration color_definition_release(TYPE_COLOR_DEF, free_color_definition);

// Bytes from 0xC0 up count as the accented letters of Latin-1, except 0xD7 and 0xF7, which are the
// multiplication and division signs.
bool is_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Gives a folded name to the definition. A name it already has is left alone and keeps its first
// kind, so one listed as both plain and "er" stays plain. A name held by another definition costs
// that definition its existence, not just the one name.
void add_color_name(tt_color_definition *definition, const char *name, int32_t length, int32_t kind)
{
    tt_color_name **link = find_color_name(name, length);
    if (*link) {
        if ((*link)->definition == definition)
            return;
        delete_object(&(*link)->definition->header);
        // The old link may be the chain_next field of an entry that belonged to the deleted
        // definition, so the place has to be looked up again before anything is stored through it.
        link = find_color_name(name, length);
    }
    auto *entry = static_cast<tt_color_name *>(pool_alloc_zeroed(sizeof(tt_color_name)));
    entry->definition = definition;
    // The entry needs its own text because the caller's name points into a list text that is freed
    // when parsing ends.
    entry->name = make_counted_text(name, length);
    entry->kind = kind;
    entry->next_of_definition = definition->names;
    definition->names = entry;
    entry->chain_link = link;
    *link = entry;
    tt_color_name_table *table = color_table();
    if (length > table->longest_name)
        table->longest_name = length;
    // Growth waits until the entry is fully linked, so that it is moved with the others. The
    // integer division sets the threshold: with 128 chains, 257 names give 128 and stay, while the
    // 258th gives 129 and doubles the table.
    if (++table->entry_count / 2 > table->bucket_count)
        grow_color_table(table);
}

struct tt_default_color {
    const char *names;
    const char *er_names;
    const char *ish_names;
    const char *definition;
};

// Names are split at commas only, so "Blue Green" is one name. A name repeated in a later row
// would delete the whole earlier definition, so each should appear in one row.
const tt_default_color default_colors[] = {
    {"Apricot", "", "", "R=1.0 G=0.76 B=0.65"},
    {"Aquamarine, Aqua", "", "", "R=0.0 G=0.95 B=0.84"},
    {"Bittersweet", "", "", "R=0.81 G=0.04 B=0.0"},
    {"Black", "Blacker, Dark, Darker, Dim, Dimmer", "Blackish, Darkish", "H=0.0 L=0.0 S=0.0"},
    {"Blue Green", "", "", "R=0.0 G=0.71 B=0.66"},
    {"Blue Grey", "", "", "R=0.16 G=0.46 B=0.65"},
    {"Blue Violet", "", "", "R=0.1 G=0.0 B=0.25"},
    {"Blue", "Bluer", "Bluish, Blueish", "R=0.0 G=0.0 B=1.0"},
    {"Brick Red", "", "", "R=0.64 G=0.01 B=0.0"},
    {"Burnt Orange", "", "", "R=0.71 G=0.31 B=0.0"},
    {"Burnt Sienna", "", "", "R=0.56 G=0.10 B=0.05"},
    {"Cadet Blue", "", "", "R=0.31 G=0.31 B=0.56"},
    {"Carnation Pink, Pink", "Pinker", "Pinkish", "R=1.0 G=0.35 B=0.52"},
    {"Copper", "", "Copperish", "R=0.52 G=0.21 B=0.0"},
    {"Cornflower", "", "", "R=0.42 G=0.42 B=1.0"},
    {"Cyan", "", "", "R=0.0 G=1.0 B=1.0"},
    {"Forest Green", "", "", "R=0.0 G=0.36 B=0.09"},
    {"Gold", "Golder", "Goldish", "R=.68 G=0.37 B=0.0"},
    {"Goldenrod", "", "", "R=1.0 G=0.36 B=0.0"},
    {"Gray, Grey", "Grayer, Greyer", "Grayish, Greyish", "H=0.0 L=0.5 S=0.0"},
    {"Green Blue", "", "", "R=0.0 G=0.58 B=0.80"},
    {"Green Yellow", "", "", "R=0.90 G=1.0 B=0.0"},
    {"Green", "Greener", "Greenish", "R=0.0 G=1.0 B=0.0"},
    {"Indian Red", "", "", "R=0.50 G=0.0 B=0.0"},
    {"Lavender", "", "", "R=1.0 G=0.56 B=0.78"},
    {"Lemon Yellow", "", "", "R=1.0 G=0.86 B=0.04"},
    {"Magenta", "", "", "R=1.0 G=0.0 B=0.61"},
    {"Mahogany", "", "", "R=0.53 G=0.0 B=0.0"},
    {"Maize", "", "", "R=1.0 G=0.67 B=0.0"},
    {"Maroon", "", "", "R=0.50 G=0.0 B=0.23"},
    {"Melon", "", "", "R=0.96 G=0.37 B=0.30"},
    {"Midnite Blue, Midnight Blue", "", "", "R=0.0 G=0.0 B=0.36"},
    {"Brown, Moose Brown", "Browner", "Brownish", "R=0.20 G=0.032 B=0"},
    {"Mulberry", "", "", "R=0.76 G=0.0 B=0.47"},
    {"Navy Blue", "", "", "R=0.0 G=0.0 B=0.48"},
    {"Olive Green", "", "", "R=0.49 G=0.49 B=0.0"},
    {"Orange Red", "", "", "R=0.75 G=0.03 B=0.0"},
    {"Orange Yellow", "", "", "R=1.0 G=0.50 B=0.0"},
    {"Orange", "Oranger", "Orangish", "R=1.0 G=0.12 B=0.0"},
    {"Orchid", "", "", "R=0.95 G=0.22 B=0.81"},
    {"Peach", "", "", "R=1.0 G=0.64 B=0.49"},
    {"Periwinkle", "", "", "R=0.68 G=0.75 B=1.0"},
    {"Pine Green", "", "", "R=0.0 G=0.36 B=0.27"},
    {"Plum", "", "", "R=0.54 G=0.0 B=0.44"},
    {"Raw Sienna", "", "", "R=0.58 G=0.22 B=0.01"},
    {"Raw Umber", "", "", "R=0.32 G=0.15 B=0.0"},
    {"Red Orange", "", "", "R=1.0 G=0.04 B=0.0"},
    {"Red Violet", "", "", "R=0.62 G=0.0 B=0.55"},
    {"Red", "Redder", "Reddish", "R=1.0 G=0.0 B=0.0"},
    {"Salmon", "", "", "R=1.0 G=0.49 B=0.37"},
    {"Sea Green", "", "", "R=0.16 G=1.0 B=0.16"},
    {"Sepia", "", "", "R=0.16 G=0.032 B=0.0"},
    {"Silver", "", "Silverish", "R=0.72 G=0.72 B=0.72"},
    {"Sky Blue", "", "", "R=0.44 G=0.85 B=1.0"},
    {"Spring Green", "", "", "R=0.74 G=1.0 B=0.26"},
    {"Tan", "", "", "R=0.71 G=0.16 B=0.0"},
    {"Thistle", "", "", "R=0.82 G=0.04 B=0.66"},
    {"Turquoise Blue, Turquoise", "", "", "R=0.0 G=0.56 B=0.64"},
    {"Violet Blue", "", "", "R=0.04 G=0.0 B=0.16"},
    {"Violet Red", "", "", "R=0.64 G=0.0 B=0.25"},
    {"Violet, Purple", "Purpler", "Purplish", "R=0.09 G=0.0 B=0.12"},
    {"White", "Whiter, Light, Lighter, Bright, Brighter", "Whitish, Lightish", "H=0.0 L=1.0 S=0.0"},
    {"Yellow Green", "", "", "R=0.49 G=1.0 B=0.0"},
    {"Yellow Orange", "", "", "R=1.0 G=0.23 B=0.0"},
    {"Yellow", "Yellower", "Yellowish", "R=1.0 G=1.0 B=0.0"},
    {"Wild Strawberry, Strawberry", "", "", "R=0.8 G=0.0 B=0.2"},
    {"Vivid Tangerine, Tangerine", "", "", "R=1.0 G=0.4 B=0.0"},
    {"Dandelion", "", "", "R=0.9 G=0.75 B=0.0"},
    {"Jungle Green", "", "", "R=0.0 G=0.65 B=0.4"},
    {"Teal Blue, Teal", "", "", "R=0.0 G=0.4 B=0.32"},
    {"Cerulean", "", "", "R=0.0 G=0.32 B=0.4"},
    {"Royal Purple", "", "", "R=0.25 G=0.0 B=0.4"},
    {"Fuchsia", "", "", "R=0.65 G=0.0 B=0.4"},
};
static_assert(sizeof default_colors / sizeof default_colors[0] == 73, "73 default colours");

} // namespace

// Returning the link instead of the entry serves both uses: a caller reads the entry through it,
// or stores a new one there to append it to the chain. Comparison is byte for byte, so the name
// must already be folded. Lengths are compared first, which keeps memcmp inside both texts.
tt_color_name **find_color_name(const char *name, int32_t length)
{
    tt_color_name_table *table = color_table();
    tt_color_name **link = &table->buckets[name_hash(name, length) & (table->bucket_count - 1)];
    for (; *link; link = &(*link)->chain_next)
        if ((*link)->name.length == length && std::memcmp((*link)->name.text, name, static_cast<size_t>(length)) == 0)
            return link;
    return link;
}

int32_t longest_color_name() { return color_table()->longest_name; }

// Folds the list, then cuts it at commas. For a canonical "gray,grey" the first comma is at 4, so
// 4 bytes are added, the scan resumes at 5, and the rest is added as the last name. For "gray,"
// the first name is added and the call then fails, leaving cleanup to the caller.
bool parse_color_name_list(const char *text, tt_color_definition *definition, int32_t kind)
{
    if (!text)
        return true;
    tt_counted_text canonical{};
    scan_name_token(text, &canonical, 0);
    bool ok = true;
    const char *p = canonical.text;
    const char *end = p ? p + canonical.length : nullptr;
    while (p && p < end) {
        while (p < end && *p == ' ')
            ++p;
        // The search is bounded by the bytes left. If only blanks remained, p equals end, no comma
        // is found, and the empty element is refused below.
        const char *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        const char *stop = comma ? comma : end;
        // An empty element (two commas in a row, a trailing comma, only
        // blanks between commas) fails the list: the splitter must move
        // past every element it looks at.
        if (stop == p || !is_letter(static_cast<unsigned char>(*p))) {
            ok = false;
            break;
        }
        add_color_name(definition, p, static_cast<int32_t>(stop - p), kind);
        if (!comma)
            break;
        p = comma + 1;
        if (p == end) {
            ok = false;  // a trailing comma
            break;
        }
    }
    // Each exit from the loop is a break, so the canonical text is freed on success and failure
    // alike.
    free_counted_text(&canonical);
    return ok;
}

// The type test lets other objects and null pass through untouched. Material and text stay until
// free_color_definition runs, which then finds the name list already empty.
void release_color_definition_uses(tt_object_header *definition)
{
    if (definition && definition->type == TYPE_COLOR_DEF)
        free_name_entries(reinterpret_cast<tt_color_definition *>(definition));
}

// Goes through the public routine, so default colours are parsed, locked and replaceable exactly
// like those a program defines.
void define_default_colors()
{
    tt_thread_context *context = current_context();
    push_routine_name(context);
    for (const tt_default_color &c : default_colors)
        TC_Define_Color_Name(c.names, c.er_names, c.ish_names, c.definition);
    pop_routine_name(context);
}

void init_color_name_hooks()
{
    core_hooks.startup.define_default_colors = define_default_colors;
    core_hooks.detach.release_color_definition_uses = release_color_definition_uses;
}

namespace {

struct tt_color_name_hooks_registration {
    tt_color_name_hooks_registration() { init_color_name_hooks(); }
};
// Nothing reads this object; its constructor fills the hook slots during static initialisation.
const tt_color_name_hooks_registration color_name_hooks_registration;

} // namespace

TC_API void TC_Define_Color_Name(const char *names, const char *er_names, const char *ish_names,
                                 const char *definition)
{
    enter_routine("Define_Color_Name");
    if (!definition)
        return;
    tt_counted_text text{};
    scan_name_token(definition, &text, 0);
    if (text.length == 0)
        return;
    tt_material material{};
    // The definition is parsed before any name is touched, so a malformed colour leaves existing
    // definitions as they were.
    if (!parse_material_spec(text.text, text.length, &material)) {
        free_counted_text(&text);
        return;
    }
    tt_world *world = _TOLVAR;
    auto *record = reinterpret_cast<tt_color_definition *>(
        new_object(sizeof(tt_color_definition), TYPE_COLOR_DEF, reinterpret_cast<tt_object_header *>(world)));
    // Plain copies hand the material and text over to the record. From here on they are released
    // with it and must not be freed separately.
    record->material = material;
    record->text = text;
    link_object_at(&world->color_definitions, &record->header);

    tt_exclusive_database_section lock;
    // Evaluation stops at the first list that fails, so later lists are not read.
    const bool ok = parse_color_name_list(names, record, COLOR_NAME_PLAIN) &&
                    parse_color_name_list(er_names, record, COLOR_NAME_ER) &&
                    parse_color_name_list(ish_names, record, COLOR_NAME_ISH);
    // A definition without names could never be found by a lookup, so it is deleted just like one
    // with a bad list. The section is still held at this point.
    if (!ok || !record->names)
        delete_object(&record->header);
}
