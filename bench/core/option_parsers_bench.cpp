// Benchmarks of the option-text parsers on long texts, through the public
// entry points: each text is parsed at 10,000 and 100,000 items and
// measured against a reference taken in the same run on the same text
// (strlen and memcpy of it, the least any parser must do), so that
// "ratio" = parse time / reference time stays flat from 10k to 100k items
// when the parse is linear in the text, and grows tenfold when it is
// quadratic. The texts:
//   - colour modifiers: "light light ... light red" (TC_Set_Color);
//   - a diffuse texture list: "diffuse texture=(t0,t1,...)" (TC_Set_Color);
//   - user options: "u0=v0,u1=v1,..." (TC_Set_User_Options);
//   - unicode options: the same as 16-bit text (TC_Set_Unicode_Options);
//   - conditions: "c0,no c1,c2,..." (TC_Set_Conditions);
//   - colour names: one colour defined by the names "n0,n1,..."
//     (TC_Define_Color_Name), shown through a colour set by its last name.
// Every item is distinct and the last quarter repeats the first quarter's
// names where the grammar allows a later item to replace an earlier one,
// so that the duplicate handling is measured too. Each benchmark reports a
// hash of the Show_ text written back, so that two builds can be seen to
// build the same record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attributes/color_attribute.h"
#include "attributes/material.h"
#include "attributes/net_lookup.h"
#include "attributes/textures.h"
#include "runtime/object.h"
#include "tolvar.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start)
{
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

uint64_t fnv1a(const char *text, size_t length)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 0x100000001B3ull;
    return hash;
}

enum text_kind : int64_t {
    COLOR_MODIFIERS,
    DIFFUSE_TEXTURES,
    USER_OPTIONS,
    UNICODE_OPTIONS,
    CONDITIONS,
    COLOR_NAMES,
};

/* Names that repeat: the last quarter of the items names the first
 * quarter's again. */
int repeated(int i, int n) { return i >= n - n / 4 ? i - (n - n / 4) : i; }

std::string make_text(text_kind kind, int n)
{
    std::string text;
    char item[48];
    switch (kind) {
    case COLOR_MODIFIERS:
        for (int i = 0; i < n; ++i)
            text += "light ";
        text += "red";
        break;
    case DIFFUSE_TEXTURES:
        text = "diffuse texture=(";
        for (int i = 0; i < n; ++i) {
            std::snprintf(item, sizeof item, "%st%d", i ? "," : "", i);
            text += item;
        }
        text += ")";
        break;
    case USER_OPTIONS:
    case UNICODE_OPTIONS:
        for (int i = 0; i < n; ++i) {
            std::snprintf(item, sizeof item, "%su%d=v%d", i ? "," : "", repeated(i, n), i);
            text += item;
        }
        break;
    case CONDITIONS:
        for (int i = 0; i < n; ++i) {
            std::snprintf(item, sizeof item, "%s%sc%d", i ? "," : "", i % 3 == 1 ? "no " : "", repeated(i, n));
            text += item;
        }
        break;
    case COLOR_NAMES:
        for (int i = 0; i < n; ++i) {
            std::snprintf(item, sizeof item, "%sn%d", i ? "," : "", i);
            text += item;
        }
        break;
    }
    return text;
}

/* One text in the form its entry point takes. */
struct option_text {
    std::string narrow;
    std::u16string wide;  // unicode options only
};

option_text make_option_text(text_kind kind, int n)
{
    option_text text{make_text(kind, n), {}};
    if (kind == UNICODE_OPTIONS)
        text.wide.assign(text.narrow.begin(), text.narrow.end());
    return text;
}

void apply(text_kind kind, const option_text &text)
{
    switch (kind) {
    case COLOR_MODIFIERS:
    case DIFFUSE_TEXTURES:
        TC_Set_Color(text.narrow.c_str());
        break;
    case USER_OPTIONS:
        TC_Set_User_Options(text.narrow.c_str());
        break;
    case UNICODE_OPTIONS:
        TC_Set_Unicode_Options(text.wide.c_str());
        break;
    case CONDITIONS:
        TC_Set_Conditions(text.narrow.c_str());
        break;
    case COLOR_NAMES:
        TC_Define_Color_Name(text.narrow.c_str(), "", "", "R=0.2 G=0.4 B=0.6");
        break;
    }
}

/* The open segment's colour record written out in full: TC_Show_Color
 * leaves out a value text longer than its 4 KiB node buffer, so the
 * record itself is read (node kinds, colours, the diffuse texture list). */
std::string color_record_text()
{
    std::string text;
    tt_object_header *found = find_local_attribute(TYPE_COLOR, nullptr);
    if (!found)
        return text;
    char number[64];
    for (const tt_color_node *n = reinterpret_cast<const tt_color *>(found)->nodes; n; n = n->next) {
        std::snprintf(number, sizeof number, "[%u %u %.6f %.6f %.6f %x]", n->targets, n->kind, n->rgb[0], n->rgb[1],
                      n->rgb[2], n->material.flags);
        text += number;
        for (const tt_color_spec_item *i = n->material.diffuse_textures; i; i = i->next) {
            std::snprintf(number, sizeof number, " %d:%x:", i->position, i->flags);
            text += number;
            if (i->definition && i->definition->name.text)
                text.append(i->definition->name.text, static_cast<size_t>(i->definition->name.length));
        }
    }
    release_reference(found);
    return text;
}

/* The Show_ text of what was set, narrowed for the hash. */
std::string show(text_kind kind, int n, size_t capacity)
{
    std::vector<char> buffer(capacity + 4096, '\0');
    switch (kind) {
    case COLOR_MODIFIERS:
    case DIFFUSE_TEXTURES:
        TC_Show_Color(buffer.data());
        return std::string(buffer.data()) + color_record_text();
    case USER_OPTIONS:
        TC_Show_User_Options(buffer.data());
        break;
    case UNICODE_OPTIONS: {
        std::vector<char16_t> wide(capacity + 4096, u'\0');
        TC_Show_Unicode_Options(wide.data());
        std::string narrow;
        for (const char16_t *c = wide.data(); *c; ++c)
            narrow.push_back(static_cast<char>(*c));
        return narrow;
    }
    case CONDITIONS:
        TC_Show_Conditions(buffer.data());
        break;
    case COLOR_NAMES: {
        char last[32];
        std::snprintf(last, sizeof last, "n%d", n - 1);
        TC_Set_Color(last);
        TC_Show_Color(buffer.data());
        return std::string(buffer.data()) + color_record_text();
    }
    }
    return std::string(buffer.data());
}

void BM_ParseOptionText(benchmark::State &state)
{
    const auto kind = static_cast<text_kind>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const option_text text = make_option_text(kind, n);
    const std::string &narrow = text.narrow;
    std::vector<char> copy(narrow.size() + 1);
    double parse_seconds = 0, reference_seconds = 0;
    uint64_t hash = 0;
    size_t shown = 0;
    for (auto _ : state) {
        TC_Reset_System();
        // The Show_ texts of 100,000 items pass the default bound of 1 MiB.
        TC_Define_System_Options("c string length = 16000000");
        TC_Open_Segment("/bench");
        bench_clock::time_point start = bench_clock::now();
        apply(kind, text);
        const double parse = seconds_since(start);
        const std::string written = show(kind, n, narrow.size() * 2);
        TC_Close_Segment();
        hash = fnv1a(written.data(), written.size());
        shown = written.size();

        // The floor: find the text's end and copy it; the best of a few
        // rounds, since one copy of a short text is at the timer's mercy.
        double reference = 0;
        for (int round = 0; round < 8; ++round) {
            start = bench_clock::now();
            const size_t length = std::strlen(narrow.c_str());
            std::memcpy(copy.data(), narrow.c_str(), length + 1);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            const double once = seconds_since(start);
            if (round == 0 || once < reference)
                reference = once;
        }

        state.SetIterationTime(parse);
        parse_seconds += parse;
        reference_seconds += reference;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["items"] = n;
    state.counters["bytes"] = static_cast<double>(narrow.size());
    state.counters["ns_per_item"] = parse_seconds * 1e9 / (runs * n);
    state.counters["ref_us"] = reference_seconds * 1e6 / runs;
    state.counters["ratio"] = parse_seconds / reference_seconds;
    state.counters["shown"] = static_cast<double>(shown);
    // The low 32 bits of the Show_ text's hash (counters are doubles).
    state.counters["hash"] = static_cast<double>(hash & 0xFFFFFFFFu);
    TC_Reset_System();
}

const char *const kind_names[] = {"color_modifiers", "diffuse_textures", "user_options",
                                  "unicode_options", "conditions",       "color_names"};

void register_benchmarks()
{
    for (int64_t kind = COLOR_MODIFIERS; kind <= COLOR_NAMES; ++kind)
        for (int64_t n : {10000, 100000})
            benchmark::RegisterBenchmark((std::string("BM_ParseOptionText/") + kind_names[kind]).c_str(),
                                         BM_ParseOptionText)
                ->Args({kind, n})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

const int registered = (register_benchmarks(), 0);

} // namespace
