/*
 * emf.cpp - enhanced-metafile DCs and the ".emf" writer, and the
 * in-process clipboard that holds metafiles and palettes.
 *
 * A metafile DC records one record per drawing or state operation: a
 * 32-bit type, a 32-bit size (a multiple of 4) and 32-bit fields, all
 * little-endian. Objects are recorded on their first selection under a
 * small index of the metafile's own object table; stock objects are named
 * by 0x80000000 | stock number. Closing writes the header (with the record
 * count, byte count and bounds) in front and the end-of-file record last.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/named_files.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/ui/ui.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Appends, so the vector grows by four bytes. The record writer and the header writer both depend
// on this order of calls being the order of fields in the file.
void put32(std::vector<uint8_t> &v, uint32_t x)
{
    // Shifting puts the low byte first whatever the byte order of the host: 0x10000 becomes 00 00
    // 01 00.
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// Overwrites four bytes that are already there and never grows the vector, so at + 4 must not
// exceed its size. Closing uses it for the total size, which is known only after the body has been
// appended.
void set32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
// Limit on the recorded body, compared in 64 bits so that the sums in the room checks cannot wrap.
constexpr uint64_t kMaxMetafileBytes = kMaxMetafileSize;

// One flag for the whole process; it does not remember who opened the clipboard. Like the map
// below, it is read and changed under layer_mutex().
bool g_clipboard_is_open = false;
// Clipboard format to the object held for it, at most one per format. The map owns these objects:
// replacing an entry or emptying the clipboard removes them from the object table.
std::map<uint32_t, Handle> g_clipboard;

/* Stock number of a stock handle, or -1. */
int stock_number(Handle h)
{
    for (uint32_t s = 0; s <= 15; ++s) {
        // A number without an object would give the null handle, and a null argument would then
        // match that gap; the test below rules this out.
        Handle k = stock_object(static_cast<Stock>(s));
        if (k != kNullHandle && k == h)
            return static_cast<int>(s);
    }
    return -1;
}

} // namespace

namespace detail {

// Appends one record: type, total size, the words, then the extra bytes padded with zeros to a
// multiple of 4. It does nothing on a DC without a recorder, so drawing code can call it
// unconditionally.
void emf_record(Dc &dc, EmrType type, const std::vector<uint32_t> &words, const uint8_t *extra, size_t extra_size)
{
    if (!dc.emf)
        return;
    EmfRecorder &r = *dc.emf;
    // The size field counts the 8 bytes of type and size as well as the padding. Two words and 5
    // extra bytes give 8 + 8 + 8 = 24.
    uint64_t size = 8 + 4 * uint64_t(words.size()) + ((uint64_t(extra_size) + 3) & ~uint64_t(3));
    // The overflow flag is sticky: after one record has been dropped, later ones are dropped too,
    // even if they would fit, since a picture with a gap must not be closed as good.
    if (r.overflow || r.body.size() + size > kMaxMetafileBytes) {
        r.overflow = true; // closing then fails rather than write a partial picture
        return;
    }
    put32(r.body, static_cast<uint32_t>(type));
    put32(r.body, static_cast<uint32_t>(size));
    for (uint32_t w : words)
        put32(r.body, w);
    if (extra_size) {
        r.body.insert(r.body.end(), extra, extra + extra_size);
        // Must add exactly the padding counted in the size field, or a reader stepping by size
        // would land off the next record. 5 extra bytes get 3 zeros; 8 get none, thanks to the
        // outer % 4.
        r.body.resize(r.body.size() + ((4 - extra_size % 4) % 4), 0);
    }
    // Counts only records really appended; closing adds one for the header, which is written
    // outside this function.
    ++r.records;
}

// Lets a caller test for space before it builds a large buffer. Nothing is reserved, but a failed
// test has a lasting effect: it sets the overflow flag, so the caller can simply return and
// closing will report the failure.
bool emf_room(Dc &dc, uint64_t bytes)
{
    if (!dc.emf)
        return false;
    if (dc.emf->overflow || dc.emf->body.size() + bytes > kMaxMetafileBytes) {
        dc.emf->overflow = true;
        return false;
    }
    return true;
}

// Records an operation that carries a bitmap header and its pixels. The caller passes words with
// two free pairs, at off_info_field and off_bits_field; this function fills each pair with an
// offset and a byte count. The words are taken by value because they are changed here.
void emf_dib_record(Dc &dc, EmrType type, std::vector<uint32_t> words, size_t off_info_field, const uint8_t *info,
                    size_t info_size, size_t off_bits_field, const uint8_t *bits, size_t bits_size)
{
    if (!dc.emf)
        return;
    size_t info_padded = (info_size + 3) & ~size_t(3);
    // The 3 spare bytes cover the padding that emf_record may add after the pixels.
    if (!emf_room(dc, 8 + 4 * uint64_t(words.size()) + info_padded + bits_size + 3))
        return;
    // Offsets count from the start of the record, so they include type and size. With 6 words the
    // header data starts at 32; 48 bytes of it put the pixels at 80.
    uint32_t off = static_cast<uint32_t>(8 + 4 * words.size());
    words[off_info_field] = off;
    // The true size is stored, while the pixel offset below uses the padded one, so the pixels
    // begin on a multiple of 4.
    words[off_info_field + 1] = static_cast<uint32_t>(info_size);
    words[off_bits_field] = off + static_cast<uint32_t>(info_padded);
    words[off_bits_field + 1] = static_cast<uint32_t>(bits_size);
    std::vector<uint8_t> blob(info, info + info_size);
    blob.resize(info_padded, 0);
    blob.insert(blob.end(), bits, bits + bits_size);
    emf_record(dc, type, words, blob.data(), blob.size());
}

// Records a clip region with its combine mode. A null region writes a data size of 0 and no region
// data, which differs from an empty region: that one still writes its 32-byte header, with a count
// of 0.
void emf_clip(Dc &dc, const Spans *region, int32_t op)
{
    if (!dc.emf)
        return;
    // Rectangles: one per span, rows with equal spans merged downwards.
    std::vector<Rect> rects;
    if (region) {
        // Holds only the spans of the previous row. An empty row therefore clears it, and an equal
        // span further down starts a new rectangle.
        std::vector<std::pair<Span, size_t>> open; // span and its rectangle
        for (size_t i = 0; i < region->rows.size(); ++i) {
            int32_t y = region->top + static_cast<int32_t>(i);
            std::vector<std::pair<Span, size_t>> next;
            for (const Span &sp : region->rows[i]) {
                auto it = std::find_if(open.begin(), open.end(), [&](const auto &o) { return o.first == sp; });
                // Equal spans on rows 10, 11 and 12 end as one rectangle with top 10 and bottom
                // 13. The bottom test keeps a rectangle from being extended twice by the same row.
                if (it != open.end() && rects[it->second].bottom == y) {
                    rects[it->second].bottom = y + 1;
                    next.push_back(*it);
                } else {
                    // Tested for each new rectangle, at 16 bytes apiece, so that a very ragged
                    // region stops here instead of building a huge list first.
                    if (!emf_room(dc, 16 * (uint64_t(rects.size()) + 1)))
                        return;
                    rects.push_back(Rect{sp.x0, y, sp.x1, y + 1});
                    next.emplace_back(sp, rects.size() - 1);
                }
            }
            open.swap(next);
        }
    }
    Rect box = region ? region->box() : Rect{};
    // The first word is the byte count of the region data: 32 for its header and 16 per rectangle,
    // so two rectangles give 64.
    std::vector<uint32_t> w{static_cast<uint32_t>(region ? 32 + 16 * rects.size() : 0), uint32_t(op)};
    if (region) {
        for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(16 * rects.size()), uint32_t(box.left),
                           uint32_t(box.top), uint32_t(box.right), uint32_t(box.bottom)})
            w.push_back(v);
        for (const Rect &r : rects)
            for (int32_t v : {r.left, r.top, r.right, r.bottom})
                w.push_back(uint32_t(v));
    }
    emf_record(dc, EmrType::ExtSelectClipRgn, w);
}

// Records a point list as its bounding box, the count and 32-bit x, y pairs; three points make a
// record of 8 + 20 + 24 = 52 bytes. An empty list is not recorded, as the box needs a first point.
void emf_points(Dc &dc, EmrType type, const Point *pts, size_t n)
{
    if (!dc.emf || n == 0)
        return;
    // Starts from the first point, not from zero, so that a figure far from the origin does not
    // get a box stretching back to it.
    Rect b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (size_t i = 0; i < n; ++i) {
        b.left = std::min(b.left, pts[i].x);
        b.top = std::min(b.top, pts[i].y);
        b.right = std::max(b.right, pts[i].x);
        b.bottom = std::max(b.bottom, pts[i].y);
    }
    dc.emf->bounds = dc.emf->bounds.empty() ? b : rect_union(dc.emf->bounds, Rect{b.left, b.top, b.right + 1, b.bottom + 1});
    std::vector<uint32_t> w{uint32_t(b.left), uint32_t(b.top), uint32_t(b.right), uint32_t(b.bottom), uint32_t(n)};
    for (size_t i = 0; i < n; ++i) {
        w.push_back(uint32_t(pts[i].x));
        w.push_back(uint32_t(pts[i].y));
    }
    emf_record(dc, type, w);
}

// Records the selection of an object, preceded by its creation if this metafile has not seen the
// handle before. Selecting the same pen twice gives one create record and two select records.
void emf_select(Dc &dc, Handle object)
{
    if (!dc.emf)
        return;
    EmfRecorder &r = *dc.emf;
    int stock = stock_number(object);
    uint32_t index;
    // Stock objects need no create record and take no slot in the metafile's object table; stock
    // number 7 is written as 0x80000007.
    if (stock >= 0) {
        index = 0x80000000u | uint32_t(stock);
    } else {
        auto it = r.indices.find(object);
        if (it != r.indices.end()) {
            index = it->second;
        } else {
            index = r.next_index++;
            // Stored before the create record is written, so that create and select use the same
            // index and later selections find it.
            r.indices[object] = index;
            std::shared_ptr<Object> o = objects().get(object);
            if (o && o->kind == ObjectKind::Pen) {
                auto &p = static_cast<Pen &>(*o);
                if (!p.geometric() && p.dashes.empty())
                    emf_record(dc, EmrType::CreatePen, {index, p.style, p.width, 0, p.color});
                else
                    emf_record(dc, EmrType::ExtCreatePen, {index, 0, 0, 0, 0, p.style, p.width, 0, p.color, 0,
                                                       uint32_t(p.dashes.size())});
            } else if (o && o->kind == ObjectKind::Brush &&
                       (static_cast<Brush &>(*o).type == Brush::Type::Solid ||
                        static_cast<Brush &>(*o).type == Brush::Type::Null)) {
                auto &b = static_cast<Brush &>(*o);
                // The second word is the brush style, where 1 means a null brush and 0 a solid
                // one. The last word is the hatch, which neither style uses.
                emf_record(dc, EmrType::CreateBrushIndirect,
                           {index, b.type == Brush::Type::Null ? 1u : 0u, b.color, 0});
            } else if (o && o->kind == ObjectKind::Brush) {
                // A pattern brush as a packed DIB: 1-bit for monochrome
                // patterns (0 text colour, 1 background), 8-bit palette
                // indices, else 24-bit colours.
                auto &b = static_cast<Brush &>(*o);
                bool mono = b.type == Brush::Type::MonoPattern, indexed = b.type == Brush::Type::IndexPattern;
                uint16_t bpp = mono ? 1 : indexed ? 8 : 24;
                // Rows of a DIB are padded to whole 32-bit units: 10 pixels at 24 bits are 240
                // bits, which round up to 8 units or 32 bytes.
                uint64_t stride = ((uint64_t(b.pw) * bpp + 31) / 32) * 4;
                // Asked before the pixel buffer is allocated. The 512 bytes cover the largest
                // colour table below, 256 entries of 2 bytes, and the 64 cover the record's own
                // fields and padding.
                if (!emf_room(dc, 40 + 512 + stride * uint64_t(b.ph) + 64))
                    return;
                DibHeader hd;
                hd.width = b.pw;
                // A negative height marks a top-down DIB, matching the loop below, which writes
                // pattern row 0 first.
                hd.height = -b.ph;
                hd.bit_count = bpp;
                hd.colors_used = mono ? 2 : indexed ? 256 : 0;
                std::vector<uint8_t> info(kDibHeaderSize);
                write_dib_header(hd, info.data());
                if (mono)
                    info.insert(info.end(), {0, 0, 0, 0, 255, 255, 255, 0});
                // With palette-index colours the table holds 16-bit indices, not colours. Entry i
                // is i itself, low byte first, so pixel values pass through unchanged.
                if (indexed)
                    for (uint32_t i = 0; i < 256; ++i)
                        info.insert(info.end(), {uint8_t(i), 0});
                std::vector<uint8_t> bits(static_cast<size_t>(stride * uint64_t(b.ph)), 0);
                for (int32_t y = 0; y < b.ph; ++y)
                    for (int32_t x = 0; x < b.pw; ++x) {
                        uint32_t v = b.pattern[size_t(y) * b.pw + x];
                        uint8_t *row = &bits[size_t(y) * stride];
                        if (mono) {
                            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20
                            // in byte 1.
                            if (v)
                                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                        } else if (indexed) {
                            row[x] = uint8_t(v);
                        } else {
                            // 24-bit DIB pixels are stored blue, green, red, the reverse of the
                            // byte order in a ColorRef.
                            row[3 * x] = colorref_blue(v);
                            row[3 * x + 1] = colorref_green(v);
                            row[3 * x + 2] = colorref_red(v);
                        }
                    }
                emf_dib_record(dc, mono ? EmrType::CreateMonoBrush : EmrType::CreateDibPatternBrushPt,
                               {index, indexed ? uint32_t(kDibPalColors) : uint32_t(kDibRgbColors), 0, 0, 0, 0}, 2,
                               info.data(), info.size(), 4, bits.data(), bits.size());
            } else if (o && o->kind == ObjectKind::Font) {
                auto &f = static_cast<Font &>(*o);
                // The one-byte font fields are packed four to a word, the first in the low byte,
                // so that in the little-endian file they lie in sequence as in LOGFONTW.
                std::vector<uint32_t> w{index, uint32_t(f.spec.height), uint32_t(f.spec.width),
                                        uint32_t(f.spec.escapement), uint32_t(f.spec.orientation),
                                        uint32_t(f.spec.weight),
                                        uint32_t(f.spec.italic) | (uint32_t(f.spec.underline) << 8) |
                                            (uint32_t(f.spec.strike_out) << 16) | (uint32_t(f.spec.char_set) << 24),
                                        uint32_t(f.spec.out_precision) | (uint32_t(f.spec.clip_precision) << 8) |
                                            (uint32_t(f.spec.quality) << 16) |
                                            (uint32_t(f.spec.pitch_and_family) << 24)};
                // The face name: 32 UTF-16 units.
                std::vector<uint8_t> face(64, 0);
                // Copies at most 31 characters so that the last unit stays zero and ends the name.
                // Each one fills the low byte of its unit; the high byte stays zero.
                for (size_t i = 0; i < std::min<size_t>(31, f.spec.face.size()); ++i)
                    face[2 * i] = static_cast<uint8_t>(f.spec.face[i]);
                emf_record(dc, EmrType::ExtCreateFontIndirectW, w, face.data(), face.size());
            } else if (o && o->kind == ObjectKind::Palette) {
                auto &p = static_cast<Palette &>(*o);
                // Version and entry count are two 16-bit fields sharing one word, the count in the
                // high half.
                std::vector<uint32_t> w{index, kPaletteVersion | (uint32_t(p.entries.size()) << 16)};
                for (const PaletteEntry &e : p.entries)
                    w.push_back(e.red | (e.green << 8) | (e.blue << 16) | (uint32_t(e.flags) << 24));
                emf_record(dc, EmrType::CreatePalette, w);
            }
        }
    }
    // Looked up again for stock objects too, since they skipped the branch above and a palette
    // needs its own kind of select record.
    std::shared_ptr<Object> o = objects().get(object);
    emf_record(dc, o && o->kind == ObjectKind::Palette ? EmrType::SelectPalette : EmrType::SelectObject, {index});
}

} // namespace detail

// Creates a recording DC. The reference is optional and supplies the device size and other device
// properties; without it the defaults stay. Drawing goes to memory until close_enh_metafile turns
// the recording into a metafile.
Handle create_enh_metafile(Handle reference, const char *file)
{
    if (!capability(Capability::EnhancedMetafiles))
        return fail(kErrorCallNotImplemented, kNullHandle);
    Lock lock(layer_mutex());
    std::shared_ptr<Dc> ref;
    if (reference != kNullHandle && !(ref = get_dc_rec(reference)))
        return fail(kErrorInvalidHandle, kNullHandle);
    auto dc = std::make_shared<Dc>(ObjectKind::EnhMetafileDC);
    dc->type = DcType::EnhMetafile;
    dc->st.pen = stock_object(Stock::BlackPen);
    dc->st.brush = stock_object(Stock::WhiteBrush);
    dc->st.font = stock_object(Stock::SystemFont);
    dc->st.palette = stock_object(Stock::DefaultPalette);
    dc->emf = std::make_unique<EmfRecorder>();
    // Only the name is kept here; the file is written on closing. A null name leaves it empty,
    // which makes a metafile in memory only.
    if (file)
        dc->emf->file = file;
    if (ref) {
        Target t = target_of(*ref);
        // A reference without a valid target keeps the recorder's default device size, while the
        // fields below are still copied.
        if (t.valid())
            dc->emf->device = Size{t.width, t.height};
        dc->printer_device = ref->printer_device;
        dc->page_width = ref->page_width;
        dc->page_height = ref->page_height;
        dc->dpi = ref->dpi;
        dc->colors = ref->colors;
    }
    Handle h = objects().insert(dc);
    // The handle exists only once the object has been inserted, so it is filled in afterwards.
    dc->self = h;
    return h;
}

// Ends the recording and returns a new metafile handle. Once the handle has been accepted, the DC
// is removed on success and on failure alike, so the caller must not use it again.
Handle close_enh_metafile(Handle dc_handle)
{
    Lock lock(layer_mutex());
    auto dc = get_as<Dc>(dc_handle, ObjectKind::EnhMetafileDC);
    if (!dc)
        return fail(kErrorInvalidHandle, kNullHandle);
    EmfRecorder &r = *dc->emf;
    if (r.overflow) {
        objects().remove(dc_handle);
        return fail(kErrorNotEnoughMemory, kNullHandle);
    }
    // The fields are palette entries (none), their offset, and the record's size repeated: 8 + 3 *
    // 4 = 20. It goes through emf_record so that it is counted in r.records.
    emf_record(*dc, EmrType::Eof, {0, 16, 20});
    std::vector<uint8_t> out;
    constexpr uint32_t kHeaderSize = 88;
    Rect b = r.bounds.empty() ? Rect{0, 0, 0, 0} : Rect{r.bounds.left, r.bounds.top, r.bounds.right - 1, r.bounds.bottom - 1};
    put32(out, static_cast<uint32_t>(EmrType::Header));
    put32(out, kHeaderSize);
    for (int32_t v : {b.left, b.top, b.right, b.bottom})
        put32(out, uint32_t(v));
    // The frame in hundredths of a millimetre, from the device size.
    int64_t fx = int64_t(r.device.cx) * r.millimeters.cx * 100 / std::max(1, r.device.cx);
    // Multiplying first, in 64 bits, loses nothing to rounding: 768 pixels and 240 mm give 24000.
    // The lower limit of 1 avoids a division by zero, and a zero size then gives a zero frame.
    int64_t fy = int64_t(r.device.cy) * r.millimeters.cy * 100 / std::max(1, r.device.cy);
    for (int64_t v : {int64_t(0), int64_t(0), fx, fy})
        put32(out, uint32_t(v));
    put32(out, kEmfSignature);                 // offset 40
    put32(out, 0x10000);                       // version
    put32(out, 0);                             // total bytes, set below
    put32(out, r.records + 1);                 // records, the header included
    put32(out, uint16_t(r.next_index));        // handles (low half) and reserved
    put32(out, 0);                             // description length
    put32(out, 0);                             // description offset
    put32(out, 0);                             // palette entries
    put32(out, uint32_t(r.device.cx));
    put32(out, uint32_t(r.device.cy));
    put32(out, uint32_t(r.millimeters.cx));
    put32(out, uint32_t(r.millimeters.cy));
    out.insert(out.end(), r.body.begin(), r.body.end());
    // Offset 48 is the total-bytes field, two words after the signature at 40. The size includes
    // both header and body.
    set32(out, 48, static_cast<uint32_t>(out.size()));
    if (!r.file.empty()) {
        // A file already there is replaced only once the metafile is whole.
        if (platform::files::write_whole_file(r.file, out.data(), out.size()) != Status::Ok) {
            objects().remove(dc_handle);
            return fail(kErrorInvalidParameter, kNullHandle);
        }
    }
    auto m = std::make_shared<Metafile>();
    m->bytes = std::move(out);
    objects().remove(dc_handle);
    return objects().insert(m);
}

// Removes a metafile the caller still owns. The clipboard map is keyed by format, so ownership is
// found by searching its values.
bool delete_enh_metafile(Handle metafile)
{
    Lock lock(layer_mutex());
    if (!get_as<Metafile>(metafile, ObjectKind::EnhMetafile))
        return fail(kErrorInvalidHandle, false);
    for (auto it = g_clipboard.begin(); it != g_clipboard.end(); ++it)
        if (it->second == metafile)
            return fail(kErrorBusy, false); // owned by the clipboard now
    objects().remove(metafile);
    return true;
}

std::vector<uint8_t> enh_metafile_bytes(Handle metafile)
{
    Lock lock(layer_mutex());
    auto m = get_as<Metafile>(metafile, ObjectKind::EnhMetafile);
    // Returns a copy, which stays valid after the metafile is deleted. An invalid handle gives an
    // empty vector.
    return m ? m->bytes : std::vector<uint8_t>{};
}

/* ---- clipboard ---------------------------------------------------------------------------------- */

bool open_clipboard(Handle owner)
{
    Lock lock(layer_mutex());
    if (owner != kNullHandle && !ui::is_window(owner))
        return fail(kErrorInvalidHandle, false);
    // There is no nesting: a second open fails even for the same owner, until close_clipboard is
    // called.
    if (g_clipboard_is_open)
        return fail(kErrorBusy, false);
    g_clipboard_is_open = true;
    return true;
}

bool empty_clipboard()
{
    Lock lock(layer_mutex());
    if (!g_clipboard_is_open)
        return fail(kErrorClipboardNotOpen, false);
    // The objects go along with the entries, so handles obtained earlier from get_clipboard_data
    // are no longer valid.
    for (auto &[format, h] : g_clipboard)
        objects().remove(h);
    g_clipboard.clear();
    return true;
}

// Hands an object over to the clipboard, which must be open. On success the caller no longer owns
// it; on failure nothing has changed and the caller still does.
Handle set_clipboard_data(uint32_t format, Handle object)
{
    Lock lock(layer_mutex());
    if (!g_clipboard_is_open)
        return fail(kErrorClipboardNotOpen, kNullHandle);
    ObjectKind want = format == kClipEnhMetafile ? ObjectKind::EnhMetafile
                      : format == kClipPalette ? ObjectKind::Palette : ObjectKind::None;
    std::shared_ptr<Object> o = objects().get(object);
    // Unknown formats map to None and are refused. Stock objects are refused because the clipboard
    // later removes what it holds.
    if (want == ObjectKind::None || !o || o->kind != want || o->stock)
        return fail(kErrorInvalidParameter, kNullHandle);
    auto it = g_clipboard.find(format);
    // Setting the same handle again must not remove it, or the map would keep a handle to a
    // removed object.
    if (it != g_clipboard.end() && it->second != object)
        objects().remove(it->second);
    g_clipboard[format] = object;
    return object;
}

Handle get_clipboard_data(uint32_t format)
{
    Lock lock(layer_mutex());
    auto it = g_clipboard.find(format);
    // The object table is checked too, so an entry whose object has since been removed reads as
    // absent. The handle returned still belongs to the clipboard.
    if (it == g_clipboard.end() || !objects().get(it->second))
        return kNullHandle;
    return it->second;
}

bool close_clipboard()
{
    Lock lock(layer_mutex());
    if (!g_clipboard_is_open)
        return fail(kErrorClipboardNotOpen, false);
    // Only the flag changes; the contents stay available until they are replaced or emptied.
    g_clipboard_is_open = false;
    return true;
}

} // namespace platform::gdi
