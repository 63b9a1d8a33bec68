/*
 * strip_groups.h - the face attributes that strips are grouped by, and the
 * binary tree of groups the strip generator, the regrouping and the mesh
 * strips share: a group head per distinct key, its members chained after
 * it, and a leaves-first walk that turns each group into one strip set.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* What the faces of one strip set share. Fields a shell has no array for
 * stay 0. */
struct tt_face_key {
    float color[3];
    float color_index;
    uint8_t pattern;
    int32_t region;
    uint16_t flags;     // face flags (low byte for keys taken from faces)
};

/* The key of face `face`: the low byte of its flags and its colour value,
 * colour index, pattern and region where the shell has those arrays; all 0
 * for a shell without face flags (and for no shell). */
tt_face_key face_key_of(const tt_shell *shell, int32_t face);

/* True when two keys agree in every field: their faces may share a strip. */
bool face_keys_equal(const tt_face_key &a, const tt_face_key &b);

/* True when a run of key `run` may join the group headed by `head`: equal
 * flags; equal regions, or flags without any bit but FACE_TAG_NONE while
 * `region_tristrips` is off; and equal pattern, colour index and colour
 * value where the flags say the faces carry them. */
bool face_key_joins(const tt_face_key &run, const tt_face_key &head, bool region_tristrips);

/* The order of group heads: flags (unsigned), region, pattern, colour
 * index, then colour value x, y, z. */
bool face_key_less(const tt_face_key &a, const tt_face_key &b);

/* True when the world's "region tristrips" option is on. */
bool region_tristrips_on();

/* Inserts `node` (zeroed links) into the tree at `root`: it joins the
 * first group head `joins(node, head)` accepts, right after the head;
 * otherwise the descent goes left when `less(node, head)`, right when not,
 * and the node heads a new group at the empty place. Nodes carry left,
 * right, parent and group_next links. */
template <typename Node, typename Joins, typename Less>
void group_insert(Node *&root, Node *node, Joins joins, Less less)
{
    Node **place = &root;
    Node *parent = nullptr;
    while (Node *head = *place) {
        if (joins(*node, *head)) {
            node->group_next = head->group_next;
            head->group_next = node;
            return;
        }
        parent = head;
        place = less(*node, *head) ? &head->left : &head->right;
    }
    node->parent = parent;
    *place = node;
}

/* Visits the group heads leaves first (left subtree, right subtree, then
 * the node) without recursion; `emit` may free the head it is given. */
template <typename Node, typename Emit>
void group_walk(Node *root, Emit emit)
{
    auto first_leaf = [](Node *n) {
        for (;;) {
            if (n->left)
                n = n->left;
            else if (n->right)
                n = n->right;
            else
                return n;
        }
    };
    Node *n = root ? first_leaf(root) : nullptr;
    while (n) {
        Node *p = n->parent;
        Node *next = p && p->left == n && p->right ? first_leaf(p->right) : p;
        emit(n);
        n = next;
    }
}
