/*
 * font_information.cpp - the font listing of request 32 and the font
 * information and text measuring of request 33, answered inside the
 * request frame of draw/default_requests.
 */
#include "text/font_information.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/options.h"
#include "draw/display_queries.h"
#include "runtime/memory_pool.h"
#include "text/font_preparation.h"
#include "text/font_table.h"
#include "update/display.h"
#include "update/display_query_payloads.h"
#include "update/driver_options.h"

namespace {

/* The generic names in the order the listing gives them. */
struct generic_row {
    const char *name;
    int32_t category;
};
constexpr generic_row GENERIC_ORDER[] = {
    {"roman", FONT_CATEGORY_ROMAN},
    {"sans serif", FONT_CATEGORY_SANS_SERIF},
    {"stroked", FONT_CATEGORY_STROKED},
    {"system default", FONT_CATEGORY_SYSTEM_DEFAULT},
    {"typewriter", FONT_CATEGORY_TYPEWRITER},
};

/* A family defined on this display by a name (a GDI font defined by name,
 * an outline face, the built-in stroked font) or by a font definition,
 * rather than found by enumerating the device. */
bool defined_family(const tt_font_family *family)
{
    if (family->defined_font || family->renderer_kind == FONT_RENDERER_DEFINED)
        return true;
    for (const tt_display_font *v = family->variants; v; v = v->next_variant)
        if (v->capabilities & FONT_TRANSFORMS)
            return true;
    return false;
}

/* The face a family's fonts load (its renderer name and value), empty
 * when none is recorded. */
std::pair<std::string, int32_t> loaded_face(const tt_font_family *family)
{
    for (const tt_display_font *v = family->variants; v; v = v->next_variant)
        if (v->renderer_name.text && v->renderer_name.length > 1)
            return {std::string(v->renderer_name.text), v->renderer_value};
    return {std::string(), 0};
}

bool same_name(const tt_counted_text &a, const tt_counted_text &b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}

/* The listing's names, in order. */
class name_collector {
public:
    void add(const char *text, int32_t length, int32_t kind)
    {
        if (length <= 0)
            return;
        auto *node = static_cast<tt_font_name *>(pool_alloc_zeroed(sizeof(tt_font_name)));
        node->kind = kind;
        node->name = make_counted_text(text, length);
        *tail_ = node;
        tail_ = &node->next;
        ++count_;
    }
    tt_font_name *first() const { return first_; }
    int32_t count() const { return count_; }

private:
    tt_font_name *first_ = nullptr;
    tt_font_name **tail_ = &first_;
    int32_t count_ = 0;
};

void collect_families(tt_display_fonts *table, bool alternatives, name_collector *names)
{
    std::vector<const tt_font_family *> families;
    for (const tt_font_family *f = table->families; f; f = f->next_family)
        families.push_back(f);
    std::vector<std::pair<std::string, int32_t>> faces;
    for (auto it = families.rbegin(); it != families.rend(); ++it) {
        const tt_font_family *family = *it;
        if (family->entry.name.length <= 0)
            continue;
        if (family->renderer_kind == FONT_RENDERER_OUTLINE) {
            std::pair<std::string, int32_t> face = loaded_face(family);
            if (!face.first.empty()) {
                bool alias = false;
                for (const auto &seen : faces)
                    alias = alias || seen == face;
                if (alias)
                    continue;
                faces.push_back(std::move(face));
            }
        }
        std::vector<const tt_display_font *> own_names;
        for (const tt_display_font *v = family->variants; v; v = v->next_variant)
            if (v->entry.name.length > 0 && !same_name(v->entry.name, family->entry.name))
                own_names.push_back(v);
        if (!alternatives && own_names.empty() && !defined_family(family))
            continue;
        names->add(family->entry.name.text, family->entry.name.length, 0);
        if (alternatives)
            for (const tt_display_font *v : own_names)
                names->add(v->entry.name.text, v->entry.name.length, 1);
    }
}

struct font_information_registration {
    font_information_registration()
    {
        tt_display_query_routines routines = *display_query_routines();
        routines.font_listing = &answer_font_listing;
        set_display_query_routines(&routines);
    }
} const font_information_registration_instance;

} // namespace

void release_font_listing(tt_display *display)
{
    if (display->font_list)
        pool_free(sizeof(tt_font_list_name) * static_cast<size_t>(display->font_list_count), display->font_list);
    display->font_list = nullptr;
    display->font_list_count = 0;
    free_font_name_list(display->font_names);
    display->font_names = nullptr;
}

int32_t answer_font_listing(tt_display *display, void *argument)
{
    auto *request = static_cast<tt_font_list_request *>(argument);
    if (!display || !request)
        return 0;
    request->names = nullptr;
    request->count = 0;
    if (request->generic)
        find_driver_fonts_once(display);
    if (request->defined)
        find_outline_fonts_once(display);
    release_font_listing(display);
    tt_display_fonts *table = display_fonts(display);
    name_collector names;
    if (request->generic)
        for (const generic_row &row : GENERIC_ORDER)
            if (table->categories[row.category])
                names.add(row.name, static_cast<int32_t>(std::strlen(row.name)), row.category);
    if (request->defined)
        collect_families(table, request->alternatives != 0, &names);
    display->font_names = names.first();
    if (names.count() == 0)
        return -1;
    display->font_list =
        static_cast<tt_font_list_name *>(pool_alloc(sizeof(tt_font_list_name) * static_cast<size_t>(names.count())));
    display->font_list_count = names.count();
    int32_t i = 0;
    for (const tt_font_name *n = names.first(); n; n = n->next, ++i)
        display->font_list[i] = {n->name.text, static_cast<size_t>(n->name.length)};
    request->names = display->font_list;
    request->count = names.count();
    return -1;
}
