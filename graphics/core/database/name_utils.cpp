/*
 * name_utils.cpp - numeric and name utilities (see name_utils.h).
 *
 * The key sort orders depths for drawing: it is called with a few keys per
 * object and with tens of thousands per frame, so it switches from an
 * exchange sort to a radix sort above 15 keys and to wider digits (fewer
 * passes) from 900 keys on. Histograms live on the stack.
 */
#include "database/name_utils.h"

#include <cmath>
#include <cstring>

#include "runtime/memory_pool.h"
#include "database/options.h"

namespace {

/* Float keys as unsigned integers in the same order: the sign bit set for
 * non-negative keys, every bit inverted for negative ones. */
uint32_t key_bits(float key)
{
    uint32_t u;
    std::memcpy(&u, &key, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float key_value(uint32_t bits)
{
    uint32_t u = (bits & 0x80000000u) ? (bits & 0x7FFFFFFFu) : ~bits;
    float key;
    std::memcpy(&key, &u, sizeof key);
    return key;
}

void exchange_sort(int32_t n, float *keys, int32_t *items)
{
    for (int32_t p = 0; p < n; ++p) {
        for (int32_t i = p + 1; i < n; ++i) {
            if (keys[i] > keys[p]) {
                float k = keys[i];
                keys[i] = keys[p];
                keys[p] = k;
                if (items) {
                    int32_t t = items[i];
                    items[i] = items[p];
                    items[p] = t;
                }
            }
        }
    }
}

void radix_sort(int32_t n, float *keys, int32_t *items)
{
    const bool wide = n >= 900;
    const int passes = wide ? 3 : 4;
    const int shift[4] = {0, wide ? 11 : 8, wide ? 22 : 16, 24};
    const uint32_t mask[4] = {wide ? 0x7FFu : 0xFFu, wide ? 0x7FFu : 0xFFu, wide ? 0x3FFu : 0xFFu, 0xFFu};
    const int buckets[4] = {wide ? 2048 : 256, wide ? 2048 : 256, wide ? 1024 : 256, 256};

    uint32_t *scratch_keys = pool_array<uint32_t>(static_cast<size_t>(n));
    int32_t *scratch_items = items ? pool_array<int32_t>(static_cast<size_t>(n)) : nullptr;

    // The caller's key array holds the keys' bit patterns while sorting.
    uint32_t *caller_keys = reinterpret_cast<uint32_t *>(keys);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t b = key_bits(keys[i]);
        std::memcpy(&caller_keys[i], &b, sizeof b);
    }

    int32_t counts[3][2048];
    int32_t last_counts[256];
    int32_t *histogram[4] = {counts[0], counts[1], counts[2], last_counts};
    for (int p = 0; p < passes; ++p)
        std::memset(histogram[p], 0, sizeof(int32_t) * static_cast<size_t>(buckets[p]));
    for (int32_t i = 0; i < n; ++i)
        for (int p = 0; p < passes; ++p)
            ++histogram[p][(caller_keys[i] >> shift[p]) & mask[p]];
    for (int p = 0; p < passes; ++p) {
        int32_t sum = 0;
        for (int b = 0; b < buckets[p]; ++b) {
            int32_t c = histogram[p][b];
            histogram[p][b] = sum;
            sum += c;
        }
    }

    uint32_t *key_buffers[2] = {caller_keys, scratch_keys};
    int32_t *item_buffers[2] = {items, scratch_items};
    for (int p = 0; p < passes; ++p) {
        const uint32_t *src = key_buffers[p & 1];
        uint32_t *dst = key_buffers[(p + 1) & 1];
        const int32_t *isrc = item_buffers[p & 1];
        int32_t *idst = item_buffers[(p + 1) & 1];
        const bool last = p == passes - 1;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t k = src[i];
            int32_t at = histogram[p][(k >> shift[p]) & mask[p]]++;
            // The last pass mirrors the ascending positions, which gives
            // descending order (and reverses runs of equal keys).
            if (last)
                at = n - 1 - at;
            dst[at] = k;
            if (items)
                idst[at] = isrc[i];
        }
    }

    const uint32_t *result = key_buffers[passes & 1];
    const int32_t *result_items = item_buffers[passes & 1];
    for (int32_t i = 0; i < n; ++i)
        keys[i] = key_value(result[i]);
    if (items && result_items != items)
        std::memcpy(items, result_items, sizeof(int32_t) * static_cast<size_t>(n));

    pool_free(sizeof(uint32_t) * static_cast<size_t>(n), scratch_keys);
    if (scratch_items)
        pool_free(sizeof(int32_t) * static_cast<size_t>(n), scratch_items);
}

} // namespace

const float *cosine_table()
{
    struct table {
        float entries[COSINE_TABLE_SIZE];
        table()
        {
            const float step = 0.08726646f;
            for (int i = 0; i < 72; ++i)
                entries[i] = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(i - 18) * step)));
            for (int i = 72; i < COSINE_TABLE_SIZE; ++i)
                entries[i] = entries[i - 72];
        }
    };
    static const table t;
    return t.entries;
}

void sin_cos_degrees(float angle, float *sine, float *cosine)
{
    double radians = static_cast<double>(angle) * static_cast<double>(0.017453292f);
    *sine = static_cast<float>(std::sin(radians));
    *cosine = static_cast<float>(std::cos(radians));
}

double acos_degrees(double x)
{
    if (x >= -1.0 && x <= 1.0)
        return std::acos(x) * 57.29577951308232;
    if (x > -1.0001 && x < -1.0)
        return 180.0;
    return 0.0;
}

float safe_sqrt(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }

void rgb_to_hls(const float *rgb, float *hls)
{
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    float max = r > g ? r : g;
    if (b > max)
        max = b;
    float min = r < g ? r : g;
    if (b < min)
        min = b;
    const float c = max - min;
    if (c < 0.0001f) {
        hls[0] = 0.0f;
        hls[1] = r;
        hls[2] = 0.0f;
        return;
    }
    float t;
    float start;
    if (r > g) {
        if (g > b) {
            t = ((r + b) - 2.0f * g) / c;
            start = 0.0f;
        } else if (r > b) {
            t = (2.0f * b - (r + g)) / c;
            start = 300.0f;
        } else {
            t = ((g + b) - 2.0f * r) / c;
            start = 240.0f;
        }
    } else if (g > b) {
        if (r > b) {
            t = (2.0f * r - (g + b)) / c;
            start = 60.0f;
        } else {
            t = ((r + g) - 2.0f * b) / c;
            start = 120.0f;
        }
    } else {
        t = (2.0f * g - (r + b)) / c;
        start = 180.0f;
    }
    float angle;
    if (t > 1.0f)
        angle = 0.0f;
    else if (t < -1.0f)
        angle = 180.0f;
    else
        angle = static_cast<float>(std::acos(static_cast<double>(t))) * 57.29578f;
    float hue = start + angle * 0.33333334f;
    if (hue < 0.0f)
        hue += 360.0f;
    else if (hue >= 360.0f)
        hue -= 360.0f;
    hls[0] = hue;
    hls[1] = (max + min) / 2.0f;
    hls[2] = c;
}

void sort_keys(int32_t n, float *keys, int32_t *items)
{
    if (n <= 1 || !keys)
        return;
    if (n <= 15)
        exchange_sort(n, keys, items);
    else
        radix_sort(n, keys, items);
}

tt_option_list *sort_list_by_key(tt_option_list *list)
{
    // A bottom-up merge sort of the links (n log n, no memory of its own):
    // runs of `width` items are merged pairwise, widths doubling. It is
    // stable, so of equal codes the item that stood last ends last.
    for (size_t width = 1;; width *= 2) {
        tt_option_list *merged = nullptr;
        tt_option_list **tail = &merged;
        tt_option_list *rest = list;
        size_t merges = 0;
        while (rest) {
            ++merges;
            tt_option_list *left = rest;
            size_t left_size = 0;
            while (rest && left_size < width) {
                rest = rest->next;
                ++left_size;
            }
            tt_option_list *right = rest;
            size_t right_size = 0;
            while (rest && right_size < width) {
                rest = rest->next;
                ++right_size;
            }
            while (left_size > 0 || right_size > 0) {
                tt_option_list *taken;
                // The left run wins ties: that keeps the order of equal codes.
                if (right_size == 0 || (left_size > 0 && left->row->code <= right->row->code)) {
                    taken = left;
                    left = left->next;
                    --left_size;
                } else {
                    taken = right;
                    right = right->next;
                    --right_size;
                }
                *tail = taken;
                tail = &taken->next;
            }
        }
        *tail = nullptr;
        list = merged;
        if (merges <= 1)
            break;
    }
    // Of each run of equal codes only the last item stays.
    for (tt_option_list **link = &list; *link;) {
        tt_option_list *item = *link;
        if (item->next && item->next->row->code == item->row->code) {
            *link = item->next;
            item->next = nullptr;
            free_option_item(item);
            continue;
        }
        link = &item->next;
    }
    return list;
}

int32_t names_equal_folded(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (fold_char(*a) != fold_char(*b))
            return 0;
        if (!*a)
            return -1;
    }
}

int32_t prefix_equal_folded(const char *a, const char *b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (fold_char(a[i]) != fold_char(b[i]))
            return 0;
        if (!a[i])
            return -1;
    }
    return -1;
}

int32_t wildcard_match(const char *text, const char *pattern)
{
    const char *star_pattern = nullptr;  // pattern position after the last "*"
    const char *star_text = nullptr;     // text position that "*" is retried from
    const char *t = text;
    const char *p = pattern;
    for (;;) {
        if (*p == '*') {
            if (p[1] == '\0')
                return -1;
            star_pattern = p + 1;
            star_text = t;
            ++p;
            continue;
        }
        if (*t == '\0') {
            // The text ended: only a final "*" may remain.
            while (*p == '*')
                ++p;
            return *p == '\0' ? -1 : 0;
        }
        if (*p != '\0' && (*p == '%' || *p == '?' || fold_char(*p) == fold_char(*t))) {
            ++p;
            ++t;
            continue;
        }
        // A mismatch, or the pattern ended before the text.
        if (!star_pattern)
            return 0;
        ++star_text;
        t = star_text;
        p = star_pattern;
    }
}

const char *find_substring(const char *text, const char *name)
{
    if (!text || !name || !*name)
        return nullptr;
    for (const char *s = text; *s; ++s) {
        const char *a = s;
        const char *b = name;
        while (*b && *a && fold_char(*a) == fold_char(*b)) {
            ++a;
            ++b;
        }
        if (!*b)
            return s;
    }
    return nullptr;
}
