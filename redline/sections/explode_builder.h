/*
 * explode_builder.h - building the explode of a view's assembly.
 *
 * The builder walks the component segments ("*assem*") below the segment
 * that holds the active configuration's top-level components, takes each
 * one's world box and the holes of its bodies, explodes subassemblies
 * ("subassem" in their names) in place first, and pushes the components
 * apart (explode_placement.h). The top-level components are then put back
 * and handed to the view's display-state manager as one move each from
 * where they stood to where they were pushed, followed by a zoom to fit,
 * so that the explode plays as an animation; the components of
 * subassemblies keep their exploded places without one. The moves are
 * also kept as the configuration's explode animation, played (the model
 * stands exploded), so that the Explode command collapses and explodes it
 * again from then on.
 *
 * A builder serves one build on the viewer's GUI thread.
 */
#pragma once

#include <vector>

#include "platform/base/export.h"
#include "redline/sections/explode_placement.h"
#include "tolvar.h"

class TolvarView;

class REDLINE_EXPORT ExplodeBuilder {
public:
    explicit ExplodeBuilder(TolvarView *view) : mView(view) {}

    /* Explodes the active configuration of the view's document. */
    void Build();
    /* Collects the components directly below segment, explodes them in the
     * scene (subassemblies first) and leaves its records in the placed
     * list. Nothing for -1, without a document of the view or without an
     * active configuration. */
    void CollectRecords(TC_Key segment);
    /* The records of the latest placement, each with its total offset. */
    std::vector<ExplodeRecord> const &Placed() const { return mPlaced; }
    /* The segment whose components Build explodes: the one holding the
     * top-level components of the active configuration's component tree;
     * -1 when there is none. */
    TC_Key ComponentsKey() const;

private:
    /* Keeps the placed records' moves as the explode animation of the
     * view's current configuration, played. */
    void KeepExplodeAnimation();

    TolvarView *mView;
    std::vector<ExplodeRecord> mPlaced;
};
