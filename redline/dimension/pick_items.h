/*
 * pick_items.h - the five kinds of pick of the Dimension tool, with their
 * stored text forms (pick_texts.h), their factory from a stored text and
 * the markers a dimension draws for its picks.
 *
 * A face highlight changes the model scene: the shell moves into a
 * "temp highlight %ld" segment of its owner, which counts the highlights
 * in its "totalhighlights" option, and moves back when the last goes.
 *
 * GUI thread only; all scene access through the thread's manager.
 */
#pragma once

#include "platform/base/export.h"
#include "redline/dimension/pick_item.h"

/* Nothing picked (kind 0): no fields, no markers. */
class REDLINE_EXPORT EPickNone : public EPickItem {
public:
    EPickNone() : EPickItem(kPickNothing) {}
    EString ToText() override;
    void Highlight(TC_Key key, float size) override;
    void Unhighlight() override;
};

/* A vertex (kind 1); markers: three crossing lines in "highlighted points". */
class REDLINE_EXPORT EPickPoint : public EPickItem {
public:
    EPickPoint() : EPickItem(kPickPoint) {}
    ~EPickPoint() override;
    EString ToText() override;
    void Highlight(TC_Key key, float size) override;
    void Unhighlight() override;
};

/* An edge (kind 2); marker: the edge in "highlighted edges". */
class REDLINE_EXPORT EPickEdge : public EPickItem {
public:
    EPickEdge() : EPickItem(kPickEdge) {}
    ~EPickEdge() override;
    EString ToText() override;
    void Highlight(TC_Key key, float size) override;
    void Unhighlight() override;
};

/* A hole (kind 3); markers: a circle of the hole's radius and a cross about
 * its centre in "highlighted holes". */
class REDLINE_EXPORT EPickHole : public EPickItem {
public:
    EPickHole() : EPickItem(kPickHole) {}
    ~EPickHole() override;
    EString ToText() override;
    void Highlight(TC_Key key, float size) override;
    void Unhighlight() override;
};

/* A planar face (kind 4) by its shell; markers: the shell's perimeter in
 * "highlighted face %ld", the shell isolated meanwhile. */
class REDLINE_EXPORT EPickFace : public EPickItem {
public:
    EPickFace() : EPickItem(kPickFace) {}
    ~EPickFace() override;
    EString ToText() override;
    void Highlight(TC_Key key, float size) override;
    void Unhighlight() override;
};

/* A new item of the kind a stored pick text names, read from it; model key
 * is the document's model segment (face texts are moved onto it). Kinds
 * other than 1 to 4 give an EPickNone. Never null. */
REDLINE_EXPORT EPickItem *CreatePickFromText(char const *text, TC_Key modelKey);
