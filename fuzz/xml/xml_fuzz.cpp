// Fuzz target: the XML document model. Whatever loads is walked the way the
// animation import walks it: every element found by tag from the document
// element, each list indexed in full and past its end, attributes read;
// and through the child elements, which must reach the same elements of
// each tag as the search by tag.
// The same bytes, up to the first zero byte, are read as the stored
// definition text of a section plane: what reads is written again, and the
// written text reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xml/xml_document.h"
#if XML_FUZZ_SECTION_DEFINITIONS
#include "redline/sections/section_definition.h"
#endif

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

/* The elements below root whose tag is tag, counted through the child
 * elements of each element in turn. */
size_t count_through_children(const Element &root, const char *tag)
{
    std::vector<Element> pending{root};
    size_t count = 0;
    while (!pending.empty()) {
        Element e = pending.back();
        pending.pop_back();
        NodeList children;
        if (e.get_child_elements(children) != Status::Ok)
            std::abort();
        for (size_t i = 0; i < children.length(); ++i) {
            Element child;
            if (children.item(i, child) != Status::Ok || !child.valid())
                std::abort();
            if (child.tag_name() == tag)
                ++count;
            pending.push_back(child);
        }
    }
    return count;
}

void read_definition(const uint8_t *data, size_t size)
{
#if XML_FUZZ_SECTION_DEFINITIONS
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    SectionDefinition definition;
    if (!ParseSectionDefinition(text.c_str(), definition))
        return;
    const std::string once = FormatSectionDefinition(definition);
    SectionDefinition again;
    if (!ParseSectionDefinition(once.c_str(), again))
        std::abort();
    SectionDefinition third;
    const std::string twice = FormatSectionDefinition(again);
    if (!ParseSectionDefinition(twice.c_str(), third) || FormatSectionDefinition(third) != twice)
        std::abort();
#else
    (void)data;
    (void)size;
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const kTags[] = {"FRAME", "CAMERAFRAME", "CameraTransformation", "COMPONENTFRAME",
                                        "Translation"};
    read_definition(data, size);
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
    for (const char *tag : kTags) {
        NodeList found;
        if (root.get_elements_by_tag_name(tag, found) != Status::Ok ||
            count_through_children(root, tag) != found.length())
            std::abort();
    }
    return 0;
}
