/*
 * EBitmap.cpp - loading, saving and converting bitmaps.
 *
 * Decoding and encoding happen in memory (platform/image), so no temporary
 * file is involved anywhere in a load or save from bytes.
 */
#include "mdreader/EBitmap.h"

#include "mdreader/EFile.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

namespace {

struct Encoder {
    platform::image::Format format;
    const char *extensions;
};

// In the order they are searched: the first whose list holds "*." and the
// target's extension wins.
const Encoder kEncoders[] = {
    {platform::image::Format::Bmp, "*.BMP;*.DIB;*.RLE"},
    {platform::image::Format::Jpeg, "*.JPG;*.JPEG;*.JPE;*.JFIF"},
    {platform::image::Format::Png, "*.PNG"},
};

// Changes only the letters a to z, so the result does not depend on the locale and the bytes of
// multibyte UTF-8 characters pass through untouched.
std::string ascii_upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

/* The encoder for a file with the given extension, or Unknown. */
platform::image::Format encoder_for(const EString &extension)
{
    // The lists are in capitals, so the extension is raised to match: "png" becomes "*.PNG", which
    // is found in the third list.
    std::string needle = "*." + ascii_upper(extension.GetAsSTLString());
    for (const Encoder &e : kEncoders)
        if (std::string(e.extensions).find(needle) != std::string::npos)
            return e.format;
    return platform::image::Format::Unknown;
}

bool contains_rgba(const EString &format)
{
    return ascii_upper(format.GetAsSTLString()).find("RGBA") != std::string::npos;
}

} // namespace

EBitmap::EBitmap(const EString &path) : m_Path(path)
{
    m_Valid = LoadFromFile(path);
}

EBitmap::~EBitmap() = default;

EString EBitmap::GetPathAndFile() const
{
    return m_Path;
}

EString EBitmap::GetFileName() const
{
    // Both kinds of slash count as separators: "shots\a.png" gives "a.png". A path that ends in a
    // separator gives an empty name.
    const std::string &p = m_Path.GetAsSTLString();
    size_t sep = p.find_last_of("/\\");
    return sep == std::string::npos ? m_Path : EString(p.substr(sep + 1));
}

const platform::image::Image *EBitmap::GetGDIBitmap() const
{
    return m_Valid ? &m_Pixels : nullptr;
}

// Leaves the cached m_Image in place. GetTolvarImage checks m_Valid before it looks at the cache,
// so the old copy is not handed out while the bitmap is empty, and Adopt drops it when new pixels
// arrive.
void EBitmap::Release()
{
    m_Pixels = platform::image::Image();
    m_Width = 0;
    m_Height = 0;
    m_Valid = false;
}

// The shared last step of the four loaders. They decode into a local image and call this only on
// success, so a failed decode never reaches the members.
bool EBitmap::Adopt(platform::image::Image &&pixels)
{
    m_Pixels = std::move(pixels);
    m_Width = m_Pixels.width;
    m_Height = m_Pixels.height;
    m_Valid = true;
    m_Image.reset(); // the cached copy shows the previous pixels
    return true;
}

bool EBitmap::LoadFromFile(const EString &path)
{
    // Must come before the checks, so that an empty path also leaves the bitmap empty. m_Path is
    // not updated: GetPathAndFile keeps giving the constructor's path whatever is loaded here.
    Release();
    if (path.IsEmpty())
        return false;
    platform::image::Image img;
    if (platform::image::load_file(path.GetAsSTLString(), img) != platform::Status::Ok)
        return false;
    return Adopt(std::move(img));
}

bool EBitmap::LoadFromStream(const uint8_t *bytes, size_t length, const EString &extension)
{
    (void)extension; // decoding goes by content
    Release();
    if (!bytes || length == 0)
        return false;
    platform::image::Image img;
    if (platform::image::decode(bytes, length, img) != platform::Status::Ok)
        return false;
    return Adopt(std::move(img));
}

bool EBitmap::LoadFromResource(platform::ModuleHandle module, unsigned int id)
{
    Release();
    // The mask comes before the zero test, so 0x10005 loads resource 5 and 0x10000 fails like 0.
    const uint32_t number = id & 0xFFFFu;
    if (number == 0)
        return false;
    std::vector<uint8_t> bytes;
    if (platform::resource_get_bitmap(module, number, &bytes) != platform::Status::Ok)
        return false;
    platform::image::Image img;
    if (platform::image::decode(bytes.data(), bytes.size(), img) != platform::Status::Ok)
        return false;
    return Adopt(std::move(img));
}

bool EBitmap::LoadFromWinBitmapInfo(const void *info, size_t size)
{
    Release();
    if (!info || size == 0)
        return false;
    // The data starts at the information header, with no BMP file header in front, so it goes to
    // decode_dib and not to the content-sniffing decode.
    platform::image::Image img;
    if (platform::image::decode_dib(static_cast<const uint8_t *>(info), size, img) != platform::Status::Ok)
        return false;
    return Adopt(std::move(img));
}

bool EBitmap::SaveToFile(const EString &path) const
{
    if (!m_Valid || path.IsEmpty())
        return false;
    platform::image::Format f = encoder_for(EFile(path).GetExtension());
    if (f == platform::image::Format::Unknown)
        return false;
    return platform::image::save_file(m_Pixels, f, path.GetAsSTLString()) == platform::Status::Ok;
}

bool EBitmap::SaveToStream(std::vector<uint8_t> &bytes, const EString &extension) const
{
    if (!m_Valid)
        return false;
    // The encoder is the one a temporary file named for the extension would
    // get: leading dots are dropped, the name is "<unique>.tmp" followed by
    // "." and the extension, and the encoder follows that name's extension.
    // So "a.png" encodes PNG, and no extension at all leaves ".tmp", which no
    // encoder lists. An extension holding a folder separator names no file
    // that could be made.
    std::string ext = extension.GetAsSTLString();
    // Only leading dots go: "..png" becomes "png" and "a.png" stays whole. Text made of dots alone
    // gives npos and is treated as empty.
    size_t skip = ext.find_first_not_of('.');
    ext = skip == std::string::npos ? std::string() : ext.substr(skip);
    if (ext.find_first_of("/\\") != std::string::npos)
        return false;
    // GetExtension needs a dot after the first character of the name, so a bare "png" would have
    // no extension; "stream.tmp.png" has one. The word before ".tmp" has no effect on the choice
    // of encoder.
    const std::string name = ext.empty() ? std::string("stream.tmp") : "stream.tmp." + ext;
    platform::image::Format f = encoder_for(EFile(EString(name)).GetExtension());
    if (f == platform::image::Format::Unknown)
        return false;
    return platform::image::encode(m_Pixels, f, bytes) == platform::Status::Ok;
}

void EBitmap::CopyIntoTolvarImage(mdreader::EDbImage &image) const
{
    if (!m_Valid)
        return;
    // SetSize makes a buffer of exactly as many bytes as the pixels hold, so the copy below fits.
    // If it fails, image keeps its former contents.
    if (!image.SetSize(static_cast<int>(m_Width), static_cast<int>(m_Height), EString("RGBA"),
                       m_Pixels.rgba.size()))
        return;
    std::copy(m_Pixels.rgba.begin(), m_Pixels.rgba.end(), image.GetData());
}

mdreader::EDbImage *EBitmap::GetTolvarImage()
{
    if (!m_Valid)
        return nullptr;
    // Later calls return the same object, so changes a caller makes to it are seen by the next
    // caller but do not reach m_Pixels.
    if (!m_Image) {
        auto img = std::unique_ptr<mdreader::EDbImage>(new (std::nothrow) mdreader::EDbImage);
        if (!img)
            return nullptr;
        CopyIntoTolvarImage(*img);
        m_Image = std::move(img);
    }
    return m_Image.get();
}

void EBitmap::SetFromTolvarImage(const mdreader::EDbImage &image)
{
    m_Image.reset();
    Release();
    // The signs are tested first because a negative int cast to uint64_t would become a huge
    // number. The dimension check then bounds both sides before they are multiplied below.
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 ||
        platform::image::check_dimensions(static_cast<uint64_t>(image.GetWidth()),
                                          static_cast<uint64_t>(image.GetHeight())) != platform::Status::Ok)
        return;
    const size_t pixels = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
    const size_t bpp = contains_rgba(image.GetFormat()) ? 4 : 3;
    // Keeps the loop below inside the source: a 2 x 2 image needs 16 bytes with "RGBA" in its
    // format and 12 without. As pixels is at least 1, passing also means that GetData is not null.
    if (image.GetDataSize() < pixels * bpp)
        return;
    platform::image::Image img;
    // Both allocations happen before the new pixels are put in place. Release has already run, so
    // running out of memory leaves an empty bitmap, not a half-filled one.
    try {
        img.rgba.resize(pixels * 4);
        // The cache takes the source as it is, so GetTolvarImage then returns the source's own
        // format and bytes, not a converted copy.
        m_Image = std::make_unique<mdreader::EDbImage>(image);
    } catch (const std::bad_alloc &) {
        m_Image.reset();
        return;
    }
    img.width = static_cast<uint32_t>(image.GetWidth());
    img.height = static_cast<uint32_t>(image.GetHeight());
    const uint8_t *src = image.GetData();
    uint8_t *dst = img.rgba.data();
    // The source advances by 3 or 4 bytes and the target by 4: a three-byte pixel 10, 20, 30 is
    // stored as 10, 20, 30, 255.
    for (size_t i = 0; i < pixels; ++i, src += bpp, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = bpp == 4 ? src[3] : 255;
    }
    // The members are set here and not through Adopt, which would drop the copy just stored in
    // m_Image.
    m_Pixels = std::move(img);
    m_Width = m_Pixels.width;
    m_Height = m_Pixels.height;
    m_Valid = true;
}

void EBitmap::DrawNative(intptr_t device, const platform::Rect &rect) const
{
    (void)device;
    (void)rect;
}
