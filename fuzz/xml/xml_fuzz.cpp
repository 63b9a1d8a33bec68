// Fuzz target: the XML document model. Whatever loads is walked the way the
// animation import walks it: every element found by tag from the document
// element, each list indexed in full and past its end, attributes read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xml/xml_document.h"

namespace {

using platform::Status;
using platform::xml::Element;
using platform::xml::NodeList;

void walk(const Element &parent, const char *const *tags, size_t ntags, int level)
{
    if (level > 3)
        return;
    for (size_t t = 0; t < ntags; ++t) {
        NodeList list;
        if (parent.get_elements_by_tag_name(tags[t], list) != Status::Ok)
            std::abort();
        for (size_t i = 0; i < list.length() && i < 64; ++i) {
            Element e;
            if (list.item(i, e) != Status::Ok || !e.valid() || e.tag_name() != tags[t])
                std::abort();
            std::string v;
            if (e.get_attribute("Name", v) != Status::Ok || e.get_attribute("x", v) != Status::Ok)
                std::abort();
            walk(e, tags, ntags, level + 1);
        }
        Element past;
        if (list.item(list.length(), past) != Status::InvalidArgument || past.valid())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const kTags[] = {"FRAME", "CAMERAFRAME", "CameraTransformation", "COMPONENTFRAME",
                                        "Translation"};
    platform::xml::Document doc;
    Status st = doc.load_buffer(data, size);
    Element root;
    if (st != Status::Ok) {
        if (doc.loaded() || doc.document_element(root) != Status::InvalidHandle)
            std::abort();
        return 0;
    }
    if (doc.document_element(root) != Status::Ok || !root.valid())
        std::abort();
    walk(root, kTags, sizeof kTags / sizeof kTags[0], 0);
    return 0;
}
