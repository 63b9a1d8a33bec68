/*
 * EMDReader.cpp - the reader object, reader add-in loading and the plain
 * entry points.
 *
 * Add-ins run code in the calling process, so they come only from the reader
 * library's own folder (found with dladdr) or from a folder the caller names:
 * whoever can write to the current directory cannot plant one.
 */
#include "mdreader/EMDReader.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

const char *const kAddInNames[] = {
    "libNevraKRDisplayLists.so",
    "libNevraXlator.so",
    "libNevraXlatorProE.so",
};

} // namespace

/* The loaded add-in modules, in load order. */
class EReaderAddIns {
public:
    std::vector<void *> modules;
};

EString EMDReader::GetAddInFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&EMDReader::GetAddInFolder), &info) || !info.dli_fname)
        return EString();
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return EString(); // a bare name gives no folder to trust
    return EString(path.substr(0, slash + 1));
}

EMDReader::EMDReader() : EMDReader(GetAddInFolder()) {}

EMDReader::EMDReader(const EString &addInFolder)
    : m_Registry(new EApplicationFileIO), m_AddIns(new EReaderAddIns)
{
    LoadAddIns(addInFolder);
}

EMDReader::~EMDReader()
{
    // The readers' code lives in the add-ins: delete them first.
    delete m_Registry;
    for (auto it = m_AddIns->modules.rbegin(); it != m_AddIns->modules.rend(); ++it)
        dlclose(*it);
    delete m_AddIns;
}

void EMDReader::LoadAddIns(const EString &folder)
{
    std::string dir = folder.GetAsSTLString();
    if (dir.empty())
        return;
    if (dir.back() != '/')
        dir += '/';
    for (const char *name : kAddInNames) {
        std::string path = dir + name;
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        void *entry = dlsym(module, NEVRA_MDREADER_ADDIN_ENTRY);
        if (!entry) {
            dlclose(module);
            continue;
        }
        m_AddIns->modules.push_back(module);
        reinterpret_cast<NevraInitAddInForMDReadingFn>(entry)(m_Registry);
    }
}

bool EMDReader::GetPreviewImage(const EString &path, EBitmap &bitmap, bool flag)
{
    EFileReaderData data{EFile(path)};
    return m_Registry->GetPreviewImage(data, bitmap, flag);
}

bool EMDReader::GetPreviewImage(EStream *stream, EBitmap &bitmap, bool flag)
{
    EFileReaderData data(stream);
    return m_Registry->GetPreviewImage(data, bitmap, flag);
}

bool EMDReader::GetMetaDataForFile(const EString &path, EMDMetaData &metadata)
{
    EFileReaderData data{EFile(path)};
    return m_Registry->GetMetaData(data, metadata);
}

bool EMDReader::GetMetaDataForFile(EStream *stream, EMDMetaData &metadata)
{
    EFileReaderData data(stream);
    return m_Registry->GetMetaData(data, metadata);
}

extern "C" {

EMDReader *GetMDReader()
{
    return new EMDReader;
}

bool GetPreviewPNG(const char *documentPath, const char *imagePath)
{
    if (!documentPath || !imagePath)
        return false;
    // Made once, on first use, and kept (with its add-ins) for the life of
    // the process; the initialisation is safe when first calls race.
    static EMDReader *const reader = new EMDReader;
    EBitmap bitmap;
    if (!reader->GetPreviewImage(EString(documentPath), bitmap, false))
        return false;
    return bitmap.SaveToFile(EString(imagePath));
}

bool GetPreviewPNGFromStream(EStream *stream, mdreader::EDbImage *bitmap)
{
    if (!stream || !bitmap)
        return false;
    static EMDReader *const reader = new EMDReader;
    EBitmap preview;
    if (!reader->GetPreviewImage(stream, preview, false))
        return false;
    const platform::image::Image *pixels = preview.GetGDIBitmap();
    if (!pixels)
        return false;
    mdreader::EDbImage out;
    if (!out.SetSize(static_cast<int>(pixels->width), static_cast<int>(pixels->height), EString("RGBA"),
                     pixels->rgba.size()))
        return false;
    // Compose over opaque white: transparent pixels come out white.
    const uint8_t *s = pixels->rgba.data();
    uint8_t *d = out.GetData();
    for (size_t i = 0; i < pixels->rgba.size(); i += 4) {
        unsigned a = s[i + 3];
        for (int c = 0; c < 3; ++c)
            d[i + c] = static_cast<uint8_t>((s[i + c] * a + 255 * (255 - a) + 127) / 255);
        d[i + 3] = 255;
    }
    *bitmap = std::move(out);
    return true;
}

} // extern "C"
