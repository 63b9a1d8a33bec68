/*
 * xml_document.h - a small read-only XML document object model.
 *
 * Enough of a DOM to walk an animation file: load a file (or bytes) without
 * validation, take the document element, find an element's descendants by
 * tag name in document order or its child elements, read attributes as
 * text, and index the lists the searches give. Parsing goes through pugixml; no document type
 * definition is read and no external entity is fetched.
 *
 * Every call answers a status; none throws. Loading checks the input against
 * kMaxFileBytes, kMaxElements and kMaxDepth, so a hostile file cannot make
 * the reader, or a later walk over its tree, run out of memory or stack.
 * Element and list handles share ownership of the parsed tree: they stay
 * valid after the Document that made them is reloaded or destroyed.
 *
 * Names compare exactly (case-sensitive), prefixes included. Attribute and
 * tag texts are UTF-8.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/status.h"

namespace platform::xml {

/* Largest file or buffer load accepts. */
constexpr uint64_t kMaxFileBytes = uint64_t(16) << 20;
/* Most elements one document may hold. */
constexpr size_t kMaxElements = size_t(1) << 20;
/* Deepest element nesting accepted; the document element is at depth 1. */
constexpr size_t kMaxDepth = 256;

struct Tree; // the parsed document, shared by every handle into it

class NodeList;

/* One element of a loaded document; default-constructed it is empty and
 * every call on it answers InvalidHandle. */
class Element {
public:
    Element() = default;

    bool valid() const { return node_ != nullptr; }

    /* The element's tag name; empty for an empty handle. */
    std::string tag_name() const;

    /* Fills out with every descendant element (children, their children and
     * so on, never the element itself) whose tag is tag, in document order.
     * Answers InvalidHandle for an empty handle. */
    Status get_elements_by_tag_name(const std::string &tag, NodeList &out) const;

    /* Fills out with the element's child elements (whatever their tag, not
     * their children) in document order. Answers InvalidHandle for an
     * empty handle. */
    Status get_child_elements(NodeList &out) const;

    /* Sets out to the value of the attribute called name; an absent attribute
     * gives an empty text and still answers Ok. Answers InvalidHandle for an
     * empty handle (out is then emptied). */
    Status get_attribute(const std::string &name, std::string &out) const;

private:
    friend class Document;
    friend class NodeList;
    Element(std::shared_ptr<const Tree> tree, const void *node) : tree_(std::move(tree)), node_(node) {}

    std::shared_ptr<const Tree> tree_;
    const void *node_ = nullptr;
};

/* The result of a search: a fixed list of elements. */
class NodeList {
public:
    size_t length() const { return nodes_.size(); }

    /* Sets out to the element at index; InvalidArgument (out emptied) when
     * index is not below length(). */
    Status item(size_t index, Element &out) const;

private:
    friend class Element;
    std::shared_ptr<const Tree> tree_;
    std::vector<const void *> nodes_;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    /* Reads and parses the file at path (UTF-8), replacing what was loaded.
     * Answers NotFound when the file cannot be opened, OutOfMemory when it
     * exceeds kMaxFileBytes, kMaxElements or kMaxDepth, Corrupt when it is
     * not well-formed XML or has no document element. On failure the
     * document is empty. When message is not null it receives a short
     * reason on failure. */
    Status load(const std::string &path, std::string *message = nullptr);

    /* As load, from size bytes in memory. */
    Status load_buffer(const void *data, size_t size, std::string *message = nullptr);

    /* Whether a document is loaded. */
    bool loaded() const { return tree_ != nullptr; }

    /* Sets out to the document element; InvalidHandle (out emptied) when
     * nothing is loaded. */
    Status document_element(Element &out) const;

    /* How many elements the loaded document holds, its document element
     * included; 0 when nothing is loaded. */
    size_t element_count() const;

    /* How many elements the searches and child listings over the loaded
     * document have stepped over since it was loaded, through any handle
     * into it: the work of the walks over its tree. 0 when nothing is
     * loaded. */
    uint64_t elements_visited() const;

private:
    std::shared_ptr<const Tree> tree_;
};

} // namespace platform::xml
