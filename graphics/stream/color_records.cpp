/*
 * color_records.cpp - the colour records and the target mask they share.
 *
 * Names that do not fit their length field are refused before the record's
 * first byte is written, so a refused record never leaves a partial record
 * in the stream. Names and string maps read from a stream grow as their
 * characters arrive.
 */
#include "graphics/stream/color_records.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"

namespace {

// TK_Color_Map::Write compares the target version with this for string maps only: 1344 is refused,
// 1345 passes, and an RGB map goes out whatever the version.
constexpr int kStringMapVersion = 1345;

/* The target mask's bytes, with the continuation bits set whenever higher
 * bits are present; answers the number of bytes (1 to 3). */
int mask_bytes(int mask, unsigned char out[3])
{
    // The continuation bits live in the mask itself, so they must be set before it is split.
    // 0x10001 first becomes 0x10081, then 0x18081, and goes out as 0x81, 0x80, 0x01; without these
    // bits read_mask would stop after the first byte. The mask is passed by value, so the caller's
    // copy does not gain them.
    if ((mask & ~0xFF) != 0)
        mask |= TKO_Geo_Extended;
    if ((mask & ~0xFFFF) != 0)
        mask |= TKO_Geo_Extended2;
    out[0] = static_cast<unsigned char>(mask & 0xFF);
    out[1] = static_cast<unsigned char>((mask >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>((mask >> 16) & 0xFF);
    // The count follows the continuation bits rather than the higher bits, so it agrees with
    // read_mask even when the caller set such a bit by hand: 0x80 alone gives two bytes, the
    // second being 0.
    if ((mask & TKO_Geo_Extended) == 0)
        return 1;
    return (mask & TKO_Geo_Extended2) != 0 ? 3 : 2;
}

/* Reads the target mask a byte at a time; progress counts the bytes read
 * so far and is 0 again when the mask is complete. get(unsigned char &)
 * moves one byte. */
template <class Get>
TK_Status read_mask(Get &&get, int &mask, int &progress)
{
    for (;;) {
        // Each further byte depends on a bit of the byte before it. After 0x81 the Extended bit
        // asks for a second byte; if that is 0x10 the mask is 0x1081, Extended2 is clear and
        // reading stops. The continuation bits stay in the result.
        bool more = progress == 0 || (progress == 1 && (mask & TKO_Geo_Extended) != 0) ||
                    (progress == 2 && (mask & TKO_Geo_Extended2) != 0);
        if (!more)
            break;
        // Cleared only before the first byte, because a call resumed at progress 1 or 2 still
        // needs the bytes already gathered.
        if (progress == 0)
            mask = 0;
        unsigned char byte = 0;
        TK_Status status = get(byte);
        // Leaves mask and progress as they are, so the next call asks for this same byte again.
        // The caller has to keep both between calls, which is why the records pass members and not
        // locals.
        if (status != TK_Normal)
            return status;
        mask |= static_cast<int>(byte) << (8 * progress);
        ++progress;
    }
    progress = 0;
    return TK_Normal;
}

// Indexed by Channel, so the order must follow that enum. The diffuse slot is null because the
// length check in TK_Color::Write starts at Specular.
char const *const kTooLong[TK_Color::Channel_Count] = {
    nullptr,                      tk_msg::kSpecularTooLong,    tk_msg::kMirrorTooLong,
    tk_msg::kTransmissionTooLong, tk_msg::kEmissionTooLong,    tk_msg::kEnvironmentTooLong,
    tk_msg::kBumpTooLong};

int name_length(char const *name)
{
    // A null name counts as length 0, which write_entry treats like an empty one. The clamp keeps
    // a huge size_t from turning into a negative or small int that would pass the 255 check.
    size_t n = name != nullptr ? std::strlen(name) : 0;
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

} // namespace

/* ---- TK_Color --------------------------------------------------------------------------- */

TK_Color::~TK_Color()
{
    for (Entry &e : m_channel)
        std::free(e.name);
}

int TK_Color::channel_bit(Channel channel)
{
    // A table is needed because the bits are not simply 1 << channel: gloss, index and the
    // extension flag take 0x20 to 0x80, so Environment, entry 5, is 0x100. The channel must be
    // below Channel_Count, as the index is not checked.
    static int const bits[Channel_Count] = {
        TKO_Channel_Diffuse,  TKO_Channel_Specular,    TKO_Channel_Mirror, TKO_Channel_Transmission,
        TKO_Channel_Emission, TKO_Channel_Environment, TKO_Channel_Bump};
    return bits[channel];
}

void TK_Color::Reset()
{
    // The colours, gloss and index keep their old values, but with every channel bit cleared Write
    // leaves them out until a setter turns the bit on again.
    m_mask = 0;
    m_channels = 0;
    for (Entry &e : m_channel) {
        std::free(e.name);
        e.name = nullptr;
        e.capacity = 0;
    }
    m_substage = 0;
    m_length = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Color::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Color>(tk, handler, "TK_Color");
}

void TK_Color::set_channel_name(Entry &entry, char const *name, int bit)
{
    // The old name goes first and the entry is left as null with capacity 0, so each early return
    // below finds it consistent and the destructor cannot free the same text twice.
    std::free(entry.name);
    entry.name = nullptr;
    entry.capacity = 0;
    if (name == nullptr) {
        m_channels &= ~bit;
        return;
    }
    int length = 0;
    entry.name = tk_record::copy_text(name, length);
    if (entry.name == nullptr)
        return;
    // The extra one counts the terminating zero: "wood" has length 4 and capacity 5. read_entry
    // hands the same field to read_text, so it must match the allocation.
    entry.capacity = length + 1;
    m_channels |= bit;
}

void TK_Color::SetChannelName(Channel channel, char const *name)
{
    set_channel_name(m_channel[channel], name, channel_bit(channel));
}

void TK_Color::SetChannelRGB(Channel channel, float r, float g, float b)
{
    m_channel[channel].rgb[0] = r;
    m_channel[channel].rgb[1] = g;
    m_channel[channel].rgb[2] = b;
    // Any name stays in place, and write_entry prefers a non-empty name to the colour. To replace
    // a texture by a colour, call SetChannelName with null first and this afterwards; the other
    // order clears the bit again. For Environment and Bump the colour is stored but not written.
    m_channels |= channel_bit(channel);
}

TK_Status TK_Color::write_entry(BStreamFileToolkit &tk, Channel channel)
{
    // Length and bytes are worked out afresh on each call, so the entry must not change while a
    // record is partly written; otherwise the length already sent would not match the name that
    // follows.
    Entry const &e = m_channel[channel];
    int length = name_length(e.name);
    TK_Status status = TK_Normal;
    // substage 0: the length byte; 2: the diffuse 32-bit length; 1: the
    // name or the colour bytes.
    if (m_substage == 0) {
        // The limit is 255 and not 256 because the byte value 255 is taken as the marker. A
        // diffuse name of 254 characters sends 254 alone; one of 255 sends 255 and then the int
        // 255. For the other channels 255 is a plain length.
        if (channel == Diffuse && length >= 255) {
            // 255 announces the 32-bit length that follows.
            if ((status = PutData(tk, static_cast<unsigned char>(255))) != TK_Normal)
                return status;
            m_substage = 2;
        } else {
            if ((status = PutData(tk, static_cast<unsigned char>(length))) != TK_Normal)
                return status;
            m_substage = 1;
        }
    }
    if (m_substage == 2) {
        if ((status = PutData(tk, length)) != TK_Normal)
            return status;
        m_substage = 1;
    }
    // Length 0 tells the reader that three colour bytes follow, so an empty name is written as a
    // colour. Environment and Bump have no colour form, and for them 0 just means an empty name.
    if (length > 0 || channel == Environment || channel == Bump) {
        if ((status = PutData(tk, e.name, length)) != TK_Normal)
            return status;
    } else {
        unsigned char rgb[3];
        // The trip through a byte is lossy: 0.5 x 255.999 truncates to 127, which reads back as
        // about 0.498, while 0 and 1 come back exactly.
        floats_to_bytes(e.rgb, rgb, 3);
        if ((status = PutData(tk, rgb, 3)) != TK_Normal)
            return status;
    }
    // The next channel must start at its length byte, so this is reset only once the whole entry
    // is out. On the early returns it keeps its value and the next call resumes at the part that
    // did not go through.
    m_substage = 0;
    return TK_Normal;
}

TK_Status TK_Color::read_entry(BStreamFileToolkit &tk, Channel channel)
{
    Entry &e = m_channel[channel];
    TK_Status status = TK_Normal;
    // substage 0: the length byte; 2: the diffuse 32-bit length; 1: the
    // name's characters (m_progress counts them) or the colour bytes.
    if (m_substage == 0) {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != TK_Normal)
            return status;
        // Kept in a member because the characters may arrive over several calls, while the length
        // byte is read only once.
        m_length = byte;
        m_progress = 0;
        m_substage = channel == Diffuse && byte == 255 ? 2 : 1;
        // The old name is dropped as soon as a new entry begins, so read_text starts with no
        // buffer, and a channel that now carries a colour does not keep a stale name that Write
        // would prefer.
        std::free(e.name);
        e.name = nullptr;
        e.capacity = 0;
    }
    if (m_substage == 2) {
        int length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        // The length comes from the stream, so it is checked in a local before it reaches m_length
        // and read_text.
        if (!tk_record::count_ok(length))
            return tk.Error(tk_msg::kBadColorNameLength);
        m_length = length;
        m_substage = 1;
    }
    // Must mirror the test in write_entry: the stream has no other sign of whether a name or three
    // colour bytes follow, and a different choice would shift everything after it.
    if (m_length > 0 || channel == Environment || channel == Bump) {
        auto get = [&](char *out, int n) { return GetData(tk, out, n); };
        if ((status = tk_record::read_text(tk, get, e.name, e.capacity, m_length,
                                           m_progress)) != TK_Normal)
            return status;
    } else {
        unsigned char rgb[3];
        if ((status = GetData(tk, rgb, 3)) != TK_Normal)
            return status;
        bytes_to_floats(rgb, e.rgb, 3);
    }
    m_progress = 0;
    m_substage = 0;
    return TK_Normal;
}

TK_Status TK_Color::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // m_stage is the resume point. Each step raises it only after its data went through, so a call
    // repeated after another status re-enters at the unfinished step and earlier bytes are not
    // sent twice.
    switch (m_stage) {
    case 0:
        // Only the diffuse name has a 32-bit length; refuse the others
        // before anything of the record is written.
        for (int c = Specular; c < Channel_Count; ++c) {
            if ((m_channels & channel_bit(Channel(c))) != 0 &&
                name_length(m_channel[c].name) > 255)
                return tk.Error(kTooLong[c]);
        }
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        // write_entry relies on 0 here to begin with a length byte; a value left from an abandoned
        // record would skip it.
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
    case 1: {
        unsigned char mask[3];
        int n = mask_bytes(m_mask, mask);
        if ((status = PutData(tk, mask, n)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2: {
        int channels = m_channels;
        // Worked on a local, so m_channels itself does not gain the flag. Environment alone,
        // 0x100, becomes 0x180 and goes out as 0x80, 0x01; diffuse alone is the single byte 0x01.
        if ((channels & ~0xFF) != 0)
            channels |= TKO_Channel_Extended;
        unsigned char bytes[2] = {static_cast<unsigned char>(channels & 0xFF),
                                  static_cast<unsigned char>((channels >> 8) & 0xFF)};
        if ((status = PutData(tk, bytes, (channels & TKO_Channel_Extended) ? 2 : 1)) !=
            TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Diffuse, specular, mirror, transmission and emission.
        while (m_stage <= 7) {
            // Stages 3 to 7 map to entries 0 to 4, Diffuse to Emission. A resumed call may enter
            // by any of the five labels and the loop carries on from there. A channel whose bit is
            // clear puts nothing in the stream, since the channel bytes already told the reader.
            Channel c = Channel(m_stage - 3);
            if ((m_channels & channel_bit(c)) != 0 &&
                (status = write_entry(tk, c)) != TK_Normal)
                return status;
            ++m_stage;
        }
        [[fallthrough]];
        TK_STAGE_IF(8, (m_channels & TKO_Channel_Gloss) != 0, PutData(tk, m_gloss));
        TK_STAGE_IF(9, (m_channels & TKO_Channel_Index) != 0, PutData(tk, m_index));
    case 10:
    case 11:
        while (m_stage <= 11) {
            // These two are apart from the first five because gloss and index sit between them in
            // the record, so the stage no longer maps to the entry by subtraction.
            Channel c = m_stage == 10 ? Environment : Bump;
            if ((m_channels & channel_bit(c)) != 0 &&
                (status = write_entry(tk, c)) != TK_Normal)
                return status;
            ++m_stage;
        }
        // Marks the record as finished. Calling again with the stage still at -1 falls to the
        // default case and answers an error.
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Color::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        // The opcode is not read here, so this stage only clears the counters that read_mask and
        // read_entry depend on. That keeps the later stage numbers equal to those in Write.
        m_progress = 0;
        m_substage = 0;
        ++m_stage;
        [[fallthrough]];
    case 1: {
        auto get = [&](unsigned char &b) { return GetData(tk, b); };
        if ((status = read_mask(get, m_mask, m_progress)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        // progress 0: the low byte; 1: the high byte when announced.
        if (m_progress == 0) {
            unsigned char low = 0;
            if ((status = GetData(tk, low)) != TK_Normal)
                return status;
            // Assigned, not or-ed, so bits from an earlier record vanish. Progress then moves to
            // 1, so that a wait for the high byte does not read the low one again.
            m_channels = low;
            m_progress = 1;
        }
        if ((m_channels & TKO_Channel_Extended) != 0) {
            unsigned char high = 0;
            if ((status = GetData(tk, high)) != TK_Normal)
                return status;
            // The extension flag stays set: bytes 0x80, 0x01 give 0x180, so GetChannels may report
            // a bit that no setter put there.
            m_channels |= static_cast<int>(high) << 8;
        }
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        while (m_stage <= 7) {
            Channel c = Channel(m_stage - 3);
            if ((m_channels & channel_bit(c)) != 0 && (status = read_entry(tk, c)) != TK_Normal)
                return status;
            ++m_stage;
        }
        [[fallthrough]];
        TK_STAGE_IF(8, (m_channels & TKO_Channel_Gloss) != 0, GetData(tk, m_gloss));
        TK_STAGE_IF(9, (m_channels & TKO_Channel_Index) != 0, GetData(tk, m_index));
    case 10:
    case 11:
        while (m_stage <= 11) {
            Channel c = m_stage == 10 ? Environment : Bump;
            if ((m_channels & channel_bit(c)) != 0 && (status = read_entry(tk, c)) != TK_Normal)
                return status;
            ++m_stage;
        }
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

/* ---- the single-value colour records ---------------------------------------------------- */

TK_Status TK_Color_RGB::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Color_RGB>(tk, handler, "TK_Color_RGB");
}

TK_Status TK_Color_RGB::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        unsigned char mask[3];
        // The count argument fills the buffer, which works because arguments are evaluated before
        // PutData runs and the array is passed as a pointer.
        if ((status = PutData(tk, mask, mask_bytes(m_mask, mask))) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2: {
        unsigned char rgb[3];
        floats_to_bytes(m_rgb, rgb, 3);
        if ((status = PutData(tk, rgb, 3)) != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_RGB::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    // Stages run one lower than in Write, as there is no opcode step: 0 is the mask and 1 the
    // colour. The other single-value records below do the same.
    switch (m_stage) {
    case 0: {
        auto get = [&](unsigned char &b) { return GetData(tk, b); };
        // Both members carry a half-read mask over to the next call. On completion m_progress is
        // back at 0, so the following record starts with its first mask byte.
        if ((status = read_mask(get, m_mask, m_progress)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 1: {
        unsigned char rgb[3];
        if ((status = GetData(tk, rgb, 3)) != TK_Normal)
            return status;
        bytes_to_floats(rgb, m_rgb, 3);
        m_stage = -1;
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_Value::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Color_By_Value>(tk, handler, "TK_Color_By_Value");
}

TK_Status TK_Color_By_Value::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        unsigned char mask[3];
        if ((status = PutData(tk, mask, mask_bytes(m_mask, mask))) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        // The space byte goes before the three values, and Read takes them in the same order. The
        // values travel as floats and so escape the rounding of the byte colours.
        TK_STAGE(2, PutData(tk, m_space));
        TK_STAGE_LAST(3, PutData(tk, m_value, 3));
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_Value::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        auto get = [&](unsigned char &b) { return GetData(tk, b); };
        if ((status = read_mask(get, m_mask, m_progress)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE(1, GetData(tk, m_space));
        TK_STAGE_LAST(2, GetData(tk, m_value, 3));
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_Index::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    // The opcode is passed along because this class serves two of them and its constructor needs
    // one; it also decides the width of the index in Read and Write.
    return clone_as<TK_Color_By_Index>(tk, handler, "TK_Color_By_Index", m_opcode);
}

TK_Status TK_Color_By_Index::Write(BStreamFileToolkit &tk)
{
    // Checked before the stage switch, so an instance built with another opcode writes nothing at
    // all, not even that opcode.
    if (m_opcode != 0x08 && m_opcode != 0x09)
        return tk.Error();
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        unsigned char mask[3];
        if ((status = PutData(tk, mask, mask_bytes(m_mask, mask))) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        // The casts set how many bytes travel: one for 0x08, two for 0x09. Read must branch in the
        // same way, since the stream gives the width only through the opcode.
        if (m_opcode == 0x08)
            status = PutData(tk, static_cast<unsigned char>(m_index & 0xFF));
        else
            status = PutData(tk, static_cast<unsigned short>(m_index & 0xFFFF));
        if (status != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_Index::Read(BStreamFileToolkit &tk)
{
    if (m_opcode != 0x08 && m_opcode != 0x09)
        return tk.Error();
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        auto get = [&](unsigned char &b) { return GetData(tk, b); };
        if ((status = read_mask(get, m_mask, m_progress)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
    case 1:
        if (m_opcode == 0x08) {
            unsigned char index = 0;
            if ((status = GetData(tk, index)) != TK_Normal)
                return status;
            // Read through an unsigned local, so the result lies in 0 to 255 here and 0 to 65535
            // in the other branch; the initial -1 cannot come from a stream.
            m_index = index;
        } else {
            unsigned short index = 0;
            if ((status = GetData(tk, index)) != TK_Normal)
                return status;
            m_index = index;
        }
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_FIndex::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Color_By_FIndex>(tk, handler, "TK_Color_By_FIndex");
}

TK_Status TK_Color_By_FIndex::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
        TK_STAGE(0, PutOpcode(tk, 1));
    case 1: {
        unsigned char mask[3];
        if ((status = PutData(tk, mask, mask_bytes(m_mask, mask))) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        // The index goes out as a float, so a position between two map entries such as 2.5
        // survives, unlike in the integer index records.
        TK_STAGE_LAST(2, PutData(tk, m_index));
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_By_FIndex::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0: {
        auto get = [&](unsigned char &b) { return GetData(tk, b); };
        if ((status = read_mask(get, m_mask, m_progress)) != TK_Normal)
            return status;
        ++m_stage;
    }
        [[fallthrough]];
        TK_STAGE_LAST(1, GetData(tk, m_index));
    default:
        return tk.Error();
    }
}

/* ---- colour map ----------------------------------------------------------------------- */

TK_Color_Map::~TK_Color_Map()
{
    std::free(m_string);
}

void TK_Color_Map::Reset()
{
    std::free(m_string);
    m_string = nullptr;
    m_capacity = 0;
    m_format = Values;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Color_Map::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    return clone_as<TK_Color_Map>(tk, handler, "TK_Color_Map");
}

void TK_Color_Map::SetValues(int length, float const *rgb)
{
    std::free(m_string);
    m_string = nullptr;
    m_capacity = 0;
    m_format = Values;
    m_length = length < 0 ? 0 : length;
    // With length 300 only 256 entries are copied while m_length stays 300, which Write then
    // refuses. With a null rgb the length changes but the stored values stay as they were.
    int kept = m_length < Max_Values ? m_length : Max_Values;
    if (rgb != nullptr && kept > 0)
        std::memcpy(m_values, rgb, sizeof(float) * 3 * static_cast<size_t>(kept));
}

void TK_Color_Map::SetString(char const *text)
{
    std::free(m_string);
    m_capacity = 0;
    // Null is taken as an empty text, giving a string map of length 0. copy_text also sets
    // m_length, which Write sends as the count.
    m_string = tk_record::copy_text(text != nullptr ? text : "", m_length);
    if (m_string != nullptr)
        m_capacity = m_length + 1;
    m_format = String;
}

TK_Status TK_Color_Map::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        if (m_format == String && tk.GetTargetVersion() < kStringMapVersion)
            return tk.Error(tk_msg::kStringColorMapVersion);
        // All limits are checked before the opcode goes out. Stage 3 relies on them: its buffer
        // holds 768 bytes, enough for 256 entries, and a null string with a positive length would
        // have no characters to send. The map must therefore not be changed until the record is
        // finished.
        if (m_length < 0 || m_length > (m_format == String ? Max_String : Max_Values) ||
            (m_format == String && m_string == nullptr && m_length > 0))
            return tk.Error(tk_msg::kColorMapTooLong);
        if ((status = PutOpcode(tk, 1)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
        // The format has to precede the length, because Read needs it to choose between the limits
        // of 256 entries and 65536 characters.
        TK_STAGE(1, PutData(tk, m_format));
        TK_STAGE(2, PutData(tk, m_length));
    case 3:
        if (m_format == String) {
            status = PutData(tk, m_string, m_length);
        } else {
            unsigned char rgb[Max_Values * 3];
            floats_to_bytes(m_values, rgb, 3 * m_length);
            status = PutData(tk, rgb, 3 * m_length);
        }
        if (status != TK_Normal)
            return status;
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Color_Map::Read(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        if ((status = GetData(tk, m_format)) != TK_Normal)
            return status;
        // Refused at once, since both the length limit and the layout of the data depend on the
        // format.
        if (m_format != Values && m_format != String)
            return tk.Error(tk_msg::kBadColorMapLength);
        ++m_stage;
        [[fallthrough]];
    case 1: {
        int length = 0;
        if ((status = GetData(tk, length)) != TK_Normal)
            return status;
        // Checked in a local, so m_length never takes a value from the stream that would overrun
        // the 768-byte buffer or m_values in the next stage.
        if (length < 0 || length > (m_format == String ? Max_String : Max_Values))
            return tk.Error(tk_msg::kBadColorMapLength);
        m_length = length;
        // Done for both formats: an RGB map must not keep an old string, and read_text has to
        // start with no buffer and no characters counted.
        std::free(m_string);
        m_string = nullptr;
        m_capacity = 0;
        m_progress = 0;
        ++m_stage;
    }
        [[fallthrough]];
    case 2:
        if (m_format == String) {
            auto get = [&](char *out, int n) { return GetData(tk, out, n); };
            if ((status = tk_record::read_text(tk, get, m_string, m_capacity, m_length,
                                               m_progress)) != TK_Normal)
                return status;
            m_progress = 0;
        } else {
            unsigned char rgb[Max_Values * 3];
            if ((status = GetData(tk, rgb, 3 * m_length)) != TK_Normal)
                return status;
            // Runs only after GetData succeeds, so m_values is untouched while the bytes are
            // awaited. Entries past m_length keep their earlier contents, so callers should go by
            // GetLength.
            bytes_to_floats(rgb, m_values, 3 * m_length);
        }
        m_stage = -1;
        return TK_Normal;
    default:
        return tk.Error();
    }
}
