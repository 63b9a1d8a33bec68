/*
 * display.cpp - the display modes of the process, the system palette of
 * the emulated 8-bit display, logical palettes and their realization, and
 * the colour conversions every drawing operation uses.
 *
 * The system palette has 256 entries; in the static use the first and last
 * ten hold fixed colours and the 236 between are handed out by
 * realizations. A foreground realization takes over every free entry (the
 * logical entry i prefers system entry i, so an identity palette lands on
 * itself); a background one only fills entries still free and otherwise
 * maps to the nearest colour.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/gdi_internal.h"
#include "platform/ui/ui.h"

namespace platform::gdi {

using namespace detail;

namespace {

// The first ten colours go to system entries 0-9 and the last ten to 246-255, so index 10 here
// lands at 246 and index 19 at 255. sys() copies them by position, so reordering this list changes
// what a stored pixel value shows.
constexpr PaletteEntry kStatic[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// Position matters: display_table picks a colour by the low four bits of a pixel byte.
constexpr ColorRef kVga16[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The process has one instance, handed out by sys(). The table member is a ColorRef copy of
// entries and is stale after a write to entries until rebuild_table runs.
struct SystemPalette {
    std::array<PaletteEntry, 256> entries{};
    // Marks the slots claimed by realizations. Clearing a flag leaves the colour in entries, so a
    // slot keeps showing its old colour until another realization overwrites it.
    std::array<bool, 256> used{};
    uint32_t use = kSysPalStatic;
    std::vector<ColorRef> table;
};

// The match is exact, case included. An unset variable becomes an empty string and, like an
// unknown word, ends in true colour.
DisplayMode mode_from_environment()
{
    const char *v = std::getenv("TOLVAR_DISPLAY_MODE");
    std::string s = v ? v : "";
    if (s == "palette8")
        return DisplayMode::Palette8;
    if (s == "grey8")
        return DisplayMode::Grey8;
    if (s == "colors16")
        return DisplayMode::Colors16;
    return DisplayMode::TrueColor;
}

// The environment is read once, at the first call; after that the mode changes through the
// returned reference, as set_display_mode does.
DisplayMode &current_mode()
{
    static DisplayMode m = mode_from_environment();
    return m;
}

// With kSysPalNoStatic just entries 0 and 255 stay reserved; otherwise ten at each end do, so slot
// 9 is reserved and slot 10 can be handed out.
bool is_static_slot(const SystemPalette &sp, int i)
{
    if (sp.use == kSysPalNoStatic)
        return i == 0 || i == 255;
    return i < 10 || i >= 246;
}

// Entries 10-245 start black and unclaimed. The colour table starts empty and is built by the
// first display_table call in palette mode or by an earlier rebuild.
SystemPalette &sys()
{
    static SystemPalette sp = [] {
        SystemPalette p;
        for (int i = 0; i < 10; ++i) {
            p.entries[i] = kStatic[i];
            p.entries[246 + i] = kStatic[10 + i];
        }
        return p;
    }();
    return sp;
}

// Must run after entries change: display_table rebuilds only a table of the wrong size and would
// otherwise hand out the old colours.
void rebuild_table()
{
    SystemPalette &sp = sys();
    sp.table.resize(256);
    for (int i = 0; i < 256; ++i)
        sp.table[i] = entry_color(sp.entries[i]);
}

// Squared distance over the three channels; the differences are signed, and with byte channels the
// sum is at most 3 * 255 * 255 = 195075, well inside an int.
int dist2(ColorRef a, ColorRef b)
{
    int dr = int(colorref_red(a)) - colorref_red(b), dg = int(colorref_green(a)) - colorref_green(b),
        db = int(colorref_blue(a)) - colorref_blue(b);
    return dr * dr + dg * dg + db * db;
}

std::shared_ptr<Palette> palette_of(Handle h)
{
    return get_as<Palette>(h, ObjectKind::Palette);
}

} // namespace

namespace detail {

// Drops the flags, so colours compared through this function match whatever flags their entries
// carry.
ColorRef entry_color(const PaletteEntry &e)
{
    return make_colorref(e.red, e.green, e.blue);
}

std::array<PaletteEntry, 256> &system_palette()
{
    return sys().entries;
}

// The strict comparison gives a tie to the lowest index, and an exact match ends the search early.
// An empty table yields 0, which a caller can't tell from a real match at 0.
uint32_t nearest_in(const ColorRef *table, size_t n, ColorRef c)
{
    uint32_t best = 0;
    int bd = 1 << 30;
    for (size_t i = 0; i < n; ++i) {
        int d = dist2(table[i], c);
        if (d < bd) {
            bd = d;
            best = static_cast<uint32_t>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

DisplayInfo display_info()
{
    switch (current_mode()) {
    case DisplayMode::Palette8: return {PixelFormat::Index8, 8, 20, 256, 20, true};
    case DisplayMode::Grey8: return {PixelFormat::Index8, 8, 256, 0, 0, false};
    // The 16-colour mode still uses the Index8 format, which is why display_table gives it a full
    // 256 entries as well.
    case DisplayMode::Colors16: return {PixelFormat::Index8, 4, 16, 0, 0, false};
    case DisplayMode::TrueColor: break;
    }
    return {PixelFormat::Bgrx32, 32, -1, 0, 0, false};
}

// Returns a reference to static storage with 256 entries in every mode. The grey and 16-colour
// tables are filled once, while the palette table changes in place with each rebuild.
const std::vector<ColorRef> &display_table()
{
    static std::vector<ColorRef> grey, vga;
    switch (current_mode()) {
    case DisplayMode::Palette8:
        if (sys().table.size() != 256)
            rebuild_table();
        return sys().table;
    case DisplayMode::Grey8:
        if (grey.empty())
            for (uint32_t i = 0; i < 256; ++i)
                grey.push_back(make_colorref(uint8_t(i), uint8_t(i), uint8_t(i)));
        return grey;
    case DisplayMode::Colors16:
    case DisplayMode::TrueColor:
        break;
    }
    // The 16 colours repeat over all 256 byte values, so that a byte a
    // fresh surface starts with (0xFF, white) reads as its low four bits.
    if (vga.empty())
        for (uint32_t i = 0; i < 256; ++i)
            vga.push_back(kVga16[i & 15]);
    return vga;
}

// Copies the current table into the surface as 0x00RRGGBB, so (192, 220, 192) becomes 0xC0DCC0.
// Being a copy, it doesn't follow later palette changes until this runs again.
void sync_surface_colors(ui::Surface &s)
{
    const std::vector<ColorRef> &t = display_table();
    for (size_t i = 0; i < 256; ++i) {
        ColorRef c = i < t.size() ? t[i] : 0;
        s.index_colors[i] = (uint32_t(colorref_red(c)) << 16) | (uint32_t(colorref_green(c)) << 8) | colorref_blue(c);
    }
}

// Falls back to the stock palette when the DC's handle doesn't resolve to a palette, for instance
// when none was selected.
std::shared_ptr<Palette> dc_palette(Dc &dc)
{
    auto p = palette_of(dc.st.palette);
    return p ? p : palette_of(stock_object(Stock::DefaultPalette));
}

} // namespace detail

// Starts the new mode with no claimed slots, the static use, and entries 10-245 black again. The
// rebuild comes last so that the table reflects the cleared entries.
void set_display_mode(DisplayMode mode)
{
    Lock lock(layer_mutex());
    current_mode() = mode;
    SystemPalette &sp = sys();
    sp.used.fill(false);
    sp.use = kSysPalStatic;
    for (int i = 10; i < 246; ++i)
        sp.entries[i] = PaletteEntry{};
    rebuild_table();
}

DisplayMode display_mode()
{
    Lock lock(layer_mutex());
    return current_mode();
}

/* ---- palettes --------------------------------------------------------------------------- */

Handle create_palette(uint16_t version, const PaletteEntry *entries, size_t count)
{
    // Up to 1024 entries are accepted although the system palette has 256; realize_palette maps
    // the surplus onto existing slots. The entries are copied, so the caller keeps its array.
    if (version != kPaletteVersion || !entries || count == 0 || count > 1024)
        return fail(kErrorInvalidParameter, kNullHandle);
    Lock lock(layer_mutex());
    auto p = std::make_shared<Palette>();
    p->entries.assign(entries, entries + count);
    return objects().insert(p);
}

// Stores just the handle and the background choice; no system entry changes until realize_palette
// runs. The previous handle is returned, with the stock palette standing in when none was set.
Handle select_palette(Handle dc_handle, Handle palette, bool force_background)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    auto pal = palette_of(palette);
    if (!dc || !pal)
        return fail(kErrorInvalidHandle, kNullHandle);
    Handle previous = dc->st.palette ? dc->st.palette : stock_object(Stock::DefaultPalette);
    dc->st.palette = palette;
    dc->background_palette = force_background;
    emf_select(*dc, palette);
    return previous;
}

// Gives each logical entry a system slot in pal->map and returns how many system entries changed
// colour, or -1 for a bad DC. Each entry tries an exact match, then its own index, then the lowest
// free slot, then the nearest colour.
int realize_palette(Handle dc_handle)
{
    // Carried out of the locked block so that the broadcast runs after this call has released the
    // layer mutex.
    Handle notify = kNullHandle;
    int changed = 0;
    {
        Lock lock(layer_mutex());
        auto dc = get_dc_rec(dc_handle);
        if (!dc)
            return fail(kErrorInvalidHandle, -1);
        emf_record(*dc, EmrType::RealizePalette, {});
        std::shared_ptr<Palette> pal = dc_palette(*dc);
        SystemPalette &sp = sys();
        // A stock palette counts as background, so realizing it doesn't take slots away from
        // another palette.
        bool foreground = !dc->background_palette && !pal->stock;
        pal->map.assign(pal->entries.size(), 0);
        if (current_mode() != DisplayMode::Palette8) {
            // Without a hardware palette every entry keeps its colour.
            for (size_t i = 0; i < pal->entries.size(); ++i)
                pal->map[i] = static_cast<uint8_t>(i & 0xFF);
            pal->realized = true;
            return 0;
        }
        // The colours stay, so realizing the same palette twice in a row finds its slots already
        // right and returns 0 the second time.
        if (foreground)
            sp.used.fill(false);
        for (size_t i = 0; i < pal->entries.size(); ++i) {
            const PaletteEntry &e = pal->entries[i];
            if (e.flags & kPcExplicit) {
                pal->map[i] = e.red; // the low byte names the system entry
                continue;
            }
            ColorRef c = entry_color(e);
            int slot = -1;
            // Black at logical entry 40 reuses slot 0 and leaves slot 40 free. kPcNoCollapse skips
            // this search so that the entry can get a slot of its own.
            if (!(e.flags & kPcNoCollapse))
                for (int k = 0; k < 256 && slot < 0; ++k)
                    if ((is_static_slot(sp, k) || sp.used[k]) && entry_color(sp.entries[k]) == c)
                        slot = k;
            if (slot < 0) {
                // In the static use, logical entries 0-9 can't have their own index. If none of
                // them collapses, they take 10-19 in a foreground realization; entry 10 then finds
                // slot 10 taken and moves to 20.
                auto free_slot = [&](int k) { return k >= 0 && k < 256 && !is_static_slot(sp, k) && !sp.used[k]; };
                if (free_slot(static_cast<int>(i)))
                    slot = static_cast<int>(i);
                for (int k = 0; k < 256 && slot < 0; ++k)
                    if (free_slot(k))
                        slot = k;
                if (slot >= 0) {
                    PaletteEntry ne{e.red, e.green, e.blue, 0};
                    if (!(sp.entries[slot] == ne))
                        ++changed;
                    sp.entries[slot] = ne;
                    sp.used[slot] = true;
                }
            }
            if (slot < 0) {
                // Earlier passes of this loop may have changed entries, so the table has to be
                // refreshed before the nearest search.
                rebuild_table();
                slot = static_cast<int>(nearest_in(sp.table.data(), 256, c));
            }
            pal->map[i] = static_cast<uint8_t>(slot);
        }
        rebuild_table();
        pal->realized = true;
        // A background realization may fill free slots and return a count, but it sends no
        // broadcast. A DC without a window names the desktop instead.
        if (changed > 0 && foreground)
            notify = dc->window ? dc->window : ui::desktop_window();
    }
    if (notify != kNullHandle)
        ui::broadcast_palette_changed(notify);
    return changed;
}

bool unrealize_object(Handle palette)
{
    Lock lock(layer_mutex());
    auto pal = palette_of(palette);
    if (!pal)
        return fail(kErrorInvalidHandle, false);
    // Clears just the flag; the map, the system colours and the claimed slots stay as they are.
    pal->realized = false;
    return true;
}

// Changes the logical colours only; the system palette sees them at the next realization.
uint32_t set_palette_entries(Handle palette, uint32_t start, uint32_t count, const PaletteEntry *entries)
{
    Lock lock(layer_mutex());
    auto pal = palette_of(palette);
    if (!pal || !entries || start >= pal->entries.size())
        return fail(kErrorInvalidParameter, 0u);
    // start is below the size here, so the subtraction can't wrap. With 256 entries, start 250 and
    // count 10, six are written and 6 is returned.
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(pal->entries.size()) - start);
    std::copy(entries, entries + n, pal->entries.begin() + start);
    return n;
}

uint32_t get_palette_entries(Handle palette, uint32_t start, uint32_t count, PaletteEntry *out)
{
    Lock lock(layer_mutex());
    auto pal = palette_of(palette);
    if (!pal || !out || start >= pal->entries.size())
        return fail(kErrorInvalidParameter, 0u);
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(pal->entries.size()) - start);
    std::copy(pal->entries.begin() + start, pal->entries.begin() + start + n, out);
    return n;
}

uint32_t get_system_palette_entries(Handle dc_handle, uint32_t start, uint32_t count, PaletteEntry *out)
{
    Lock lock(layer_mutex());
    auto dc = get_dc_rec(dc_handle);
    // Outside the 8-bit palette mode the call fails with 0, since the entries there don't decide
    // what pixels look like.
    if (!dc || !out || current_mode() != DisplayMode::Palette8 || start >= 256)
        return fail(kErrorInvalidParameter, 0u);
    uint32_t n = std::min<uint32_t>(count, 256 - start);
    std::copy(sys().entries.begin() + start, sys().entries.begin() + start + n, out);
    return n;
}

uint32_t get_system_palette_use(Handle dc_handle)
{
    Lock lock(layer_mutex());
    if (!get_dc_rec(dc_handle))
        return fail(kErrorInvalidHandle, uint32_t(kSysPalError));
    return sys().use;
}

// Changes which slots count as reserved from the next realization on; the colours already in the
// slots stay. The setting is shared by the whole process, and the DC is just checked.
uint32_t set_system_palette_use(Handle dc_handle, uint32_t use)
{
    Lock lock(layer_mutex());
    if (!get_dc_rec(dc_handle) || (use != kSysPalStatic && use != kSysPalNoStatic))
        return fail(kErrorInvalidParameter, uint32_t(kSysPalError));
    uint32_t old = sys().use;
    sys().use = use;
    return old;
}

// Searches the palette's own colours, not the system's, so the answer is a logical index and
// doesn't depend on realization. Entry flags are ignored.
uint32_t nearest_palette_index(Handle palette, ColorRef color)
{
    Lock lock(layer_mutex());
    auto pal = palette_of(palette);
    if (!pal)
        return fail(kErrorInvalidHandle, 0xFFFFFFFFu);
    std::vector<ColorRef> t;
    for (const PaletteEntry &e : pal->entries)
        t.push_back(entry_color(e));
    return nearest_in(t.data(), t.size(), color & 0xFFFFFF);
}

} // namespace platform::gdi
