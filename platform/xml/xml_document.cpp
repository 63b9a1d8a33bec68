/*
 * xml_document.cpp - the read-only document object model over pugixml.
 *
 * pugixml parses without recursion and frees its tree page by page, so deep
 * input cannot exhaust the stack there; the walks here are iterative too
 * (first child, next sibling, back up through the parent). The caps are
 * checked in one pass over the freshly parsed tree before it is published.
 */
#include "platform/xml/xml_document.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include <pugixml.hpp>

#include "platform/base/named_files.h"

namespace platform::xml {

struct Tree {
    pugi::xml_document doc;
    size_t elements = 0;
    /* Elements stepped over by searches and child listings, whichever
     * handle made them. */
    mutable std::atomic<uint64_t> visited{0};
};

namespace {

pugi::xml_node to_node(const void *p)
{
    return pugi::xml_node(static_cast<pugi::xml_node_struct *>(const_cast<void *>(p)));
}

const void *from_node(pugi::xml_node n)
{
    return n.internal_object();
}

/* The next element after n in document order within the subtree of root,
 * descending into n's children when descend is true; an empty node at the
 * end. depth follows the moves (children count +1). */
pugi::xml_node next_in_subtree(pugi::xml_node n, pugi::xml_node root, bool descend, size_t &depth)
{
    if (descend) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) {
                ++depth;
                return c;
            }
    }
    while (n && n != root) {
        for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
            if (s.type() == pugi::node_element)
                return s;
        n = n.parent();
        --depth;
    }
    return pugi::xml_node();
}

void set_message(std::string *message, const char *text)
{
    if (message)
        *message = text;
}

} // namespace

std::string Element::tag_name() const
{
    if (!node_)
        return std::string();
    return to_node(node_).name();
}

Status Element::get_elements_by_tag_name(const std::string &tag, NodeList &out) const
{
    out.tree_.reset();
    out.nodes_.clear();
    if (!node_)
        return Status::InvalidHandle;
    pugi::xml_node root = to_node(node_);
    size_t depth = 0;
    uint64_t visited = 0;
    for (pugi::xml_node n = next_in_subtree(root, root, true, depth); n;
         n = next_in_subtree(n, root, true, depth)) {
        ++visited;
        if (tag == n.name())
            out.nodes_.push_back(from_node(n));
    }
    tree_->visited.fetch_add(visited, std::memory_order_relaxed);
    out.tree_ = tree_;
    return Status::Ok;
}

Status Element::get_child_elements(NodeList &out) const
{
    out.tree_.reset();
    out.nodes_.clear();
    if (!node_)
        return Status::InvalidHandle;
    for (pugi::xml_node c = to_node(node_).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.nodes_.push_back(from_node(c));
    tree_->visited.fetch_add(out.nodes_.size(), std::memory_order_relaxed);
    out.tree_ = tree_;
    return Status::Ok;
}

Status Element::get_attribute(const std::string &name, std::string &out) const
{
    out.clear();
    if (!node_)
        return Status::InvalidHandle;
    for (pugi::xml_attribute a = to_node(node_).first_attribute(); a; a = a.next_attribute())
        if (name == a.name()) {
            out = a.value();
            break;
        }
    return Status::Ok;
}

Status NodeList::item(size_t index, Element &out) const
{
    if (index >= nodes_.size()) {
        out = Element();
        return Status::InvalidArgument;
    }
    out = Element(tree_, nodes_[index]);
    return Status::Ok;
}

Document::Document() = default;
Document::~Document() = default;

Status Document::load(const std::string &path, std::string *message)
{
    tree_.reset();
    // Only a regular file is read, and never waited on: a FIFO opened as
    // a file would hold the reader until a writer came.
    std::string why;
    int const fd = platform::files::open_to_read(path, &why);
    if (fd < 0) {
        set_message(message, why.empty() ? "the file cannot be opened" : why.c_str());
        return Status::NotFound;
    }
    std::vector<char> bytes;
    char chunk[65536];
    Status st = Status::Ok;
    for (;;) {
        ssize_t const got = platform::files::read_some(fd, chunk, sizeof chunk, &why);
        if (got < 0) {
            st = Status::NotFound;
            break;
        }
        if (got == 0)
            break;
        if (bytes.size() + size_t(got) > kMaxFileBytes) {
            st = Status::OutOfMemory;
            why = "the file is too large";
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    if (st != Status::Ok) {
        set_message(message, why.c_str());
        return st;
    }
    return load_buffer(bytes.data(), bytes.size(), message);
}

Status Document::load_buffer(const void *data, size_t size, std::string *message)
{
    tree_.reset();
    if (size > kMaxFileBytes) {
        set_message(message, "the document is too large");
        return Status::OutOfMemory;
    }
    auto tree = std::make_shared<Tree>();
    // Defaults without declarations or a document type: nothing is
    // validated and no entity beyond the predefined ones is expanded.
    pugi::xml_parse_result r =
        tree->doc.load_buffer(size ? data : "", size, pugi::parse_default, pugi::encoding_auto);
    if (r.status == pugi::status_out_of_memory) {
        set_message(message, "out of memory while parsing");
        return Status::OutOfMemory;
    }
    if (!r) {
        set_message(message, r.description());
        return Status::Corrupt;
    }
    pugi::xml_node top = tree->doc.document_element();
    if (!top) {
        set_message(message, "the document has no document element");
        return Status::Corrupt;
    }
    size_t count = 0;
    size_t depth = 1;
    for (pugi::xml_node n = top; n; n = next_in_subtree(n, top, true, depth)) {
        if (++count > kMaxElements) {
            set_message(message, "the document has too many elements");
            return Status::OutOfMemory;
        }
        if (depth > kMaxDepth) {
            set_message(message, "the document nests too deeply");
            return Status::OutOfMemory;
        }
    }
    tree->elements = count;
    tree_ = std::move(tree);
    return Status::Ok;
}

Status Document::document_element(Element &out) const
{
    if (!tree_) {
        out = Element();
        return Status::InvalidHandle;
    }
    out = Element(tree_, from_node(tree_->doc.document_element()));
    return Status::Ok;
}

size_t Document::element_count() const
{
    return tree_ ? tree_->elements : 0;
}

uint64_t Document::elements_visited() const
{
    return tree_ ? tree_->visited.load(std::memory_order_relaxed) : 0;
}

} // namespace platform::xml
