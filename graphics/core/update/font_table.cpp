/*
 * font_table.cpp - registration in a display's font table: families and
 * their size variants, the name chains, the category lists, capability
 * bits, renderer names and the link to a font definition (see
 * font_table.h).
 *
 * Tables are small (a few dozen families on a display) and filled once
 * per display; the lists are walked linearly.
 */
#include "update/font_table.h"

#include <cstring>

#include "database/definitions.h"
#include "database/options.h"
#include "runtime/memory_pool.h"

namespace {

/* The generic names, which name categories and are never entries. */
constexpr const char *generic_font_names[] = {"sans serif", "typewriter", "roman", "stroked"};

// Names that are equal under equal_folded have the same sum, which lets it pick the chain and rule
// out generic names cheaply. The reverse does not hold, since reordered letters add up alike, so a
// match still needs a comparison. The cast keeps characters above 127 from indexing the table with
// a negative value where char is signed.
int32_t folded_sum(const char *name, int32_t length)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += latin1_fold[static_cast<unsigned char>(name[i])];
    return sum;
}

// Compares exactly `length` characters of both names, so the caller must first know that the two
// lengths are equal.
bool equal_folded(const char *a, const char *b, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        if (latin1_fold[static_cast<unsigned char>(a[i])] != latin1_fold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

/* A generic name is recognised by its folded sum before any comparison. */
bool is_generic_name(const char *name, int32_t length, int32_t sum)
{
    for (const char *generic : generic_font_names) {
        const auto generic_length = static_cast<int32_t>(std::strlen(generic));
        if (generic_length == length && folded_sum(generic, generic_length) == sum &&
            equal_folded(generic, name, length))
            return true;
    }
    return false;
}

int32_t text_length(const char *text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

// The stored length leaves out the NUL although the block includes it; free_name adds the one
// back. Whatever `out` held before is overwritten without being freed, so it must be empty.
void copy_name(tt_counted_text *out, const char *name, int32_t length)
{
    out->length = length;
    out->text = static_cast<char *>(pool_alloc(static_cast<size_t>(length) + 1));
    std::memcpy(out->text, name, static_cast<size_t>(length));
    out->text[length] = '\0';
}

// The pool needs the block's size back, and it is worked out from the length, so a stored name's
// length must not change on its own. Clearing both fields makes a second call do nothing.
void free_name(tt_counted_text *name)
{
    if (name->text)
        pool_free(static_cast<size_t>(name->length) + 1, name->text);
    name->text = nullptr;
    name->length = 0;
}

void free_renderer_name(tt_counted_text *name)
{
    // Its stored length already counts the NUL.
    if (name->text)
        pool_free(static_cast<size_t>(name->length), name->text);
    name->text = nullptr;
    name->length = 0;
}

/* Links a font into its family's variants before the first one of a
 * larger character size, so that among equal sizes the older comes
 * first. */
void insert_variant(tt_font_family *family, tt_display_font *font)
{
    tt_display_font **link = &family->variants;
    // Adding a 12 to sizes 10, 12 and 14 passes the existing 12 and stops at 14.
    while (*link && (*link)->character_size <= font->character_size)
        link = &(*link)->next_variant;
    font->next_variant = *link;
    *link = font;
}

// The font comes back in no list: the caller links it into the family's variants and, where it has
// a name or category, into those lists too. Fields not set here rely on the zeroed block, among
// them the empty names and the category 0 that add_font_to_category takes as unlisted.
tt_display_font *new_display_font(tt_font_family *family, tt_text_encoding encoding, float character_size,
                                  float body_size)
{
    auto *font = static_cast<tt_display_font *>(pool_alloc_zeroed(sizeof(tt_display_font)));
    font->entry.entry_kind = FONT_ENTRY_FONT;
    font->family = family;
    font->encoding = encoding;
    font->character_size = character_size;
    font->body_size = body_size;
    font->scale = 1.0f;
    font->draw_scale = 1.0f;
    font->current_size = character_size;
    return font;
}

// The chain is worked out again from the stored name, so this must run before the name is freed.
// Unnamed variants are in no chain and are left alone.
void unlink_from_chain(tt_display_fonts *table, tt_font_entry *entry)
{
    if (entry->name.length == 0)
        return;
    tt_font_entry **link = &table->chains[font_name_chain(entry->name.text, entry->name.length)];
    while (*link && *link != entry)
        link = &(*link)->next_in_chain;
    if (*link)
        *link = entry->next_in_chain;
}

// The font's own category field tells which list to search; a value outside the list range means
// that it is in none.
void unlink_from_category(tt_display_fonts *table, tt_display_font *font)
{
    if (font->category < FONT_CATEGORY_SYSTEM_DEFAULT || font->category >= FONT_CATEGORY_LISTS)
        return;
    tt_display_font **link = &table->categories[font->category];
    while (*link && *link != font)
        link = &(*link)->next_in_category;
    if (*link)
        *link = font->next_in_category;
}

// The loaded lists are kept per renderer kind, and the kind belongs to the family, so the family
// record must still be there.
void unlink_from_loaded(tt_display_fonts *table, tt_display_font *font)
{
    const int32_t kind = font->family ? font->family->renderer_kind : 0;
    if (kind < 0 || kind >= FONT_RENDERER_KINDS)
        return;
    tt_display_font **link = &table->loaded[kind];
    while (*link && *link != font)
        link = &(*link)->next_loaded;
    if (*link) {
        *link = font->next_loaded;
        // Lowered only when the font was really in the list, which keeps the count in step with
        // the list.
        --table->loaded_count[kind];
    }
}

void free_display_font(tt_display_font *font)
{
    free_name(&font->entry.name);
    free_renderer_name(&font->renderer_name);
    pool_free(sizeof(tt_display_font), font);
}

// Frees memory and drops the reference on the linked definition but unlinks nothing from the
// table. The caller either unlinks the family and its variants first or clears the whole table
// afterwards.
void free_family_records(tt_font_family *family)
{
    for (tt_display_font *font = family->variants, *next; font; font = next) {
        next = font->next_variant;
        free_display_font(font);
    }
    if (family->defined_font)
        release_reference(&family->defined_font->header);
    free_name(&family->entry.name);
    pool_free(sizeof(tt_font_family), family);
}

// The entry kind decides what the record is. The cast works only while `entry` stays at the very
// start of the family record, and the same holds for fonts below.
tt_font_family *family_of_entry(tt_font_entry *entry)
{
    return entry && entry->entry_kind == FONT_ENTRY_FAMILY ? reinterpret_cast<tt_font_family *>(entry) : nullptr;
}

tt_display_font *font_of_entry(tt_font_entry *entry)
{
    return entry && entry->entry_kind == FONT_ENTRY_FONT ? reinterpret_cast<tt_display_font *>(entry) : nullptr;
}

} // namespace

// The mask picks a chain evenly only for a power-of-two number of chains. It must agree with the
// mask in find_font_entry, or unlinking would search the wrong chain.
int32_t font_name_chain(const char *name, int32_t length) { return folded_sum(name, length) & (FONT_NAME_CHAINS - 1); }

// There are three outcomes. A hit returns the entry, with *position at the link that holds it; a
// miss returns null, with *position at the empty link where a new entry can be hung; a generic
// name returns null with a length of 0 and a null position. Callers that insert must therefore
// check the length before writing through the position. The counted text borrows `name` and copies
// nothing.
tt_font_entry *find_font_entry(tt_counted_text *counted, const char *name, tt_display_fonts *table,
                               tt_font_entry ***position)
{
    const int32_t length = text_length(name);
    counted->text = const_cast<char *>(name);
    counted->length = length;
    const int32_t sum = folded_sum(name, length);
    if (is_generic_name(name, length, sum)) {
        counted->length = 0;
        *position = nullptr;
        return nullptr;
    }
    tt_font_entry **link = &table->chains[sum & (FONT_NAME_CHAINS - 1)];
    for (; *link; link = &(*link)->next_in_chain) {
        tt_font_entry *entry = *link;
        if (entry->name.length == length && equal_folded(entry->name.text, name, length)) {
            *position = link;
            return entry;
        }
    }
    *position = link;  // the empty link at the chain's end
    return nullptr;
}

// For callers that only look: an empty, unknown or generic name all come back as null.
tt_font_entry *lookup_font_entry(const char *name, tt_display_fonts *table)
{
    if (!name || !*name)
        return nullptr;
    tt_counted_text counted{};
    tt_font_entry **position = nullptr;
    return find_font_entry(&counted, name, table, &position);
}

// `a` is the character size and `b` the body size. Every refusal is silent and comes before the
// first allocation, so a refused call leaves the table as it was.
void register_font(const char *own_name, const char *family_name, tt_display_fonts *table, tt_text_encoding encoding,
                   float a, float b)
{
    const char *n = own_name ? own_name : "";
    const char *m = family_name ? family_name : "";
    // A single name is taken as the family's, whichever argument it came in, and the font becomes
    // an unnamed variant.
    if (!*m) {
        if (!*n)
            return;
        m = n;
        n = "";
    }
    if (a < FONT_SIZE_UNSETTLED)
        return;
    // An unsettled size needs an own name and an unsettled body size, a scalable font must have no
    // own name, and any other character size may not exceed the body size.
    if (a == FONT_SIZE_UNSETTLED) {
        if (!*n || b != FONT_SIZE_UNSETTLED)
            return;
    } else if (a == FONT_SIZE_SCALABLE) {
        if (*n)
            return;
    } else if (a > b) {
        return;
    }

    tt_counted_text family_text{};
    tt_font_entry **family_position = nullptr;
    tt_font_entry *found = find_font_entry(&family_text, m, table, &family_position);
    if (family_text.length == 0)
        return;  // generic

    if (*n) {
        tt_counted_text own_text{};
        tt_font_entry **own_position = nullptr;
        // An own name must be new to the table, whether a family or a font holds it. An own name
        // equal to the family's therefore gets past this only when the family is new too, and it
        // is then dropped below to make an unnamed variant.
        if (find_font_entry(&own_text, n, table, &own_position))
            return;
        if (own_text.length == 0)
            return;  // generic
        if (own_text.length == family_text.length && equal_folded(n, m, own_text.length))
            n = "";
    }

    tt_font_family *family = nullptr;
    if (found) {
        family = family_of_entry(found);
        // A scalable family takes no further registrations, and a scalable font cannot join an
        // existing family.
        if (!family || family->scalable || a == FONT_SIZE_SCALABLE)
            return;
        // An unsettled variant and an unnamed one cannot share a family. Looking at the first
        // variant is enough, because the list is sorted by size and no accepted size is below the
        // unsettled one.
        if ((family->has_unnamed_variant || !*n) &&
            (a == FONT_SIZE_UNSETTLED || (family->variants && family->variants->character_size == FONT_SIZE_UNSETTLED)))
            return;
        // A settled size may occur once in a family, whereas unsettled variants may repeat under
        // different own names.
        if (a != FONT_SIZE_UNSETTLED)
            for (tt_display_font *v = family->variants; v; v = v->next_variant)
                if (v->character_size == a)
                    return;
    } else {
        // The position found earlier is still the chain's empty end, since the searches in between
        // changed nothing.
        family = static_cast<tt_font_family *>(pool_alloc_zeroed(sizeof(tt_font_family)));
        family->entry.entry_kind = FONT_ENTRY_FAMILY;
        family->next_family = table->families;
        table->families = family;
        copy_name(&family->entry.name, m, family_text.length);
        *family_position = &family->entry;
        family->scalable = a == FONT_SIZE_SCALABLE;
    }

    tt_display_font *font = new_display_font(family, encoding, a, b);
    if (*n) {
        // Found again: the family may just have joined the same chain.
        tt_counted_text own_text{};
        tt_font_entry **own_position = nullptr;
        find_font_entry(&own_text, n, table, &own_position);
        copy_name(&font->entry.name, n, own_text.length);
        *own_position = &font->entry;
    } else {
        family->has_unnamed_variant = -1;
    }
    insert_variant(family, font);
}

// A font joins at most one category, and a font refused as a duplicate keeps category 0, so it can
// still be added to another.
void add_font_to_category(tt_display_fonts *table, int32_t category, tt_display_font *font)
{
    if (!font || font->category != 0 || category < FONT_CATEGORY_SYSTEM_DEFAULT || category >= FONT_CATEGORY_LISTS)
        return;
    tt_display_font **link = &table->categories[category];
    if (*link) {
        const bool scalable = (*link)->family->scalable || font->family->scalable;
        // As soon as the list's first font or the new one is scalable, the encoding orders the
        // list and each encoding is accepted once.
        if (scalable) {
            while (*link && (*link)->encoding < font->encoding)
                link = &(*link)->next_in_category;
            if (*link && (*link)->encoding == font->encoding)
                return;
        }
        // Otherwise size orders the list: adding 12 to 10 and 14 lands between them, and a 12 that
        // meets a 12 of the same encoding is dropped. An unsettled font skips this walk and, with
        // no scalable font involved, goes to the front.
        if (font->character_size != FONT_SIZE_UNSETTLED) {
            while (*link && (*link)->character_size < font->character_size)
                link = &(*link)->next_in_category;
            if (*link && (*link)->character_size == font->character_size && (*link)->encoding == font->encoding)
                return;
        }
    }
    font->next_in_category = *link;
    *link = font;
    font->category = category;
}

// A font's own name adds that font alone, a family name adds its variants. The answer is -1 once
// the name is found, even if a font was refused, and 0 for a bad category or an unknown name.
int32_t add_font_name_to_category(int32_t category, tt_display_fonts *table, const char *name)
{
    if (category < FONT_CATEGORY_SYSTEM_DEFAULT || category >= FONT_CATEGORY_LISTS)
        return 0;
    tt_font_entry *entry = lookup_font_entry(name, table);
    if (tt_display_font *font = font_of_entry(entry)) {
        add_font_to_category(table, category, font);
        return -1;
    }
    tt_font_family *family = family_of_entry(entry);
    if (!family)
        return 0;
    for (tt_display_font *v = family->variants, *next; v; v = next) {
        next = v->next_variant;  // the insertion relinks only category links
        add_font_to_category(table, category, v);
        if (v->character_size == FONT_SIZE_SCALABLE)
            break;
    }
    return -1;
}

// The bits replace the old ones rather than being merged with them. Size variants made later copy
// them from their scalable font.
int32_t set_font_capabilities(const char *name, uint32_t bits, tt_display_fonts *table)
{
    tt_font_entry *entry = lookup_font_entry(name, table);
    if (tt_display_font *font = font_of_entry(entry)) {
        font->capabilities = bits;
        return -1;
    }
    tt_font_family *family = family_of_entry(entry);
    if (!family)
        return 0;
    for (tt_display_font *v = family->variants; v; v = v->next_variant)
        v->capabilities = bits;
    return -1;
}

namespace {

// Unlike entry names, the stored length includes the NUL ("abc" gives 4), which is why
// free_renderer_name frees exactly that many bytes. A null name just clears the old one, while the
// value is set either way. The old text is freed before the copy, so `renderer_name` must not
// point to it.
void give_renderer_name(tt_display_font *font, const char *renderer_name, int32_t value)
{
    free_renderer_name(&font->renderer_name);
    if (renderer_name) {
        const int32_t length = text_length(renderer_name) + 1;
        font->renderer_name.text = static_cast<char *>(pool_alloc(static_cast<size_t>(length)));
        std::memcpy(font->renderer_name.text, renderer_name, static_cast<size_t>(length));
        font->renderer_name.length = length;
    }
    font->renderer_value = value;
}

} // namespace

int32_t set_font_renderer_name(const char *name, const char *renderer_name, tt_display_fonts *table, int32_t value)
{
    tt_font_entry *entry = lookup_font_entry(name, table);
    if (tt_display_font *font = font_of_entry(entry)) {
        give_renderer_name(font, renderer_name, value);
        return -1;
    }
    tt_font_family *family = family_of_entry(entry);
    if (!family)
        return 0;
    // Each variant gets its own copy, because each one frees its name separately.
    for (tt_display_font *v = family->variants; v; v = v->next_variant)
        give_renderer_name(v, renderer_name, value);
    return -1;
}

// Only a family name is accepted; a font's own name gives 0. The family holds one reference on its
// definition until it is relinked or freed.
int32_t link_defined_font(const char *name, tt_font *definition, tt_display_fonts *table)
{
    tt_font_family *family = family_of_entry(lookup_font_entry(name, table));
    if (!family)
        return 0;
    // Taken before the old reference is released, so linking the same definition again cannot drop
    // its last reference in between.
    if (definition)
        add_reference(&definition->header);
    if (family->defined_font)
        release_reference(&family->defined_font->header);
    family->renderer_kind = FONT_RENDERER_DEFINED;
    family->defined_font = definition;
    return -1;
}

// Makes an unnamed font of a fixed size that points back to its scalable font. It is in no name
// chain and is reached through the family's variants or its category list.
tt_display_font *make_font_size_variant(tt_display_font *scalable, tt_display_fonts *table, float character_size,
                                        float body_size)
{
    tt_font_family *family = scalable->family;
    tt_display_font *font = new_display_font(family, scalable->encoding, character_size, body_size);
    font->base_font = scalable;
    // Read before insert_variant, since the new font may become the first variant itself and would
    // then supply its own empty category.
    font->category = family->variants ? family->variants->category : 0;
    font->capabilities = scalable->capabilities;
    font->renderer_value = scalable->renderer_value;
    insert_variant(family, font);
    if (font->category >= FONT_CATEGORY_SYSTEM_DEFAULT && font->category < FONT_CATEGORY_LISTS) {
        tt_display_font **link = &table->categories[font->category];
        // Links by size alone, after fonts of equal size, without the duplicate check of
        // add_font_to_category.
        while (*link && (*link)->character_size <= character_size)
            link = &(*link)->next_in_category;
        font->next_in_category = *link;
        *link = font;
    } else {
        font->category = 0;
    }
    return font;
}

// All unlinking comes before any freeing: the chains are found through the stored names and the
// loaded lists through the family's renderer kind.
void release_font_family(tt_display_fonts *table, tt_font_family *family)
{
    unlink_from_chain(table, &family->entry);
    for (tt_font_family **link = &table->families; *link; link = &(*link)->next_family)
        if (*link == family) {
            *link = family->next_family;
            break;
        }
    for (tt_display_font *v = family->variants; v; v = v->next_variant) {
        unlink_from_chain(table, &v->entry);
        unlink_from_category(table, v);
        unlink_from_loaded(table, v);
    }
    free_family_records(family);
}

// Nothing is unlinked one by one, because every family and font goes and the final clearing
// empties the chains, category lists and loaded lists together. The table record itself is not
// freed and is left empty.
void release_display_font_table(tt_display_fonts *table)
{
    for (tt_font_family *family = table->families, *next; family; family = next) {
        next = family->next_family;
        free_family_records(family);
    }
    for (tt_unfound_font_name *node = table->unfound_names, *next; node; node = next) {
        next = node->next;
        free_name(&node->name);
        pool_free(sizeof(tt_unfound_font_name), node);
    }
    std::memset(table, 0, sizeof *table);
}
