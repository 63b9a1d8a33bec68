/*
 * polyhedron_messages.h - the texts the shell, mesh and polyline-set
 * handlers and the polyhedron attribute transfer report through
 * BStreamFileToolkit::Error, in one list (the binding's other handlers
 * keep theirs in binding_messages.h); the list joins the stream toolkit's
 * message table tk_msg::kAll (stream_messages.h).
 */
#pragma once

#define TK_POLYHEDRON_BINDING_MESSAGES(X)                                                      \
    X(kVertexFlagsAllocation, "memory allocation failed for vertex existence flags array")    \
    X(kFaceFlagsAllocation, "memory allocation failed for face existence flags array")        \
    X(kEdgeFlagsAllocation, "memory allocation failed for edge existence flags array")        \
    X(kShellInterpret, "internal error in HTK_Shell::Interpret")                               \
    X(kShellInstanceLost, "internal error: instance matched for shell that cannot be found")  \
    /* Indices a record carries that the inserted item does not have. */                     \
    X(kVertexOutOfRange, "vertex attribute index beyond the item's vertices")                 \
    X(kFaceOutOfRange, "face attribute index beyond the item's faces")                        \
    X(kEdgeOutOfRange, "edge attribute names a vertex beyond the item's vertices")            \
    X(kShellLevel, "shell record with a level of detail outside 0 to 7")                       \
    X(kShellNotShell, "shell record names an item that is not a shell")

namespace tk_msg {

#define TK_POLYHEDRON_BINDING_MESSAGES_TEXT(name, text) inline constexpr char name[] = text;
TK_POLYHEDRON_BINDING_MESSAGES(TK_POLYHEDRON_BINDING_MESSAGES_TEXT)
#undef TK_POLYHEDRON_BINDING_MESSAGES_TEXT

} // namespace tk_msg
