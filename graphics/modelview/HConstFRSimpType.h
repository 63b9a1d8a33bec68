/*
 * HConstFRSimpType.h - the simplification types of a constant-frame-rate
 * ladder: each makes a view cheaper to draw at a level by setting
 * attributes and callbacks on the view's "overwrite" segment (open while
 * Set runs), and reports its kind. The ladder (an array of base pointers
 * that HConstantFrameRate owns with its elements) deletes the types through
 * the base, so the base destructor is virtual: a type of a derived class
 * (the viewer library may add kind 6) is destroyed whole.
 */
#pragma once

#include "platform/base/export.h"

class HConstantFrameRate;
struct tt_net_rendition;
struct tt_segment_info;

/* Kinds of simplification type; 6 is a level-of-detail threshold type that
 * the viewer library may add. */
enum ConstFRType {
    ConstFRNoSimpType = 0,
    ConstFRSolidBBoxType = 3,
    ConstFRWireframeType = 4,
    ConstFRLodClampType = 5,
    ConstFRLodThresholdType = 6,
};

class TOLVAR_EXPORT HConstFRSimpType {
public:
    HConstFRSimpType() = default;
    HConstFRSimpType(int min_level, int max_level) : m_SimpLevelMin(min_level), m_SimpLevelMax(max_level) {}
    HConstFRSimpType(HConstFRSimpType const &) = default;
    HConstFRSimpType &operator=(HConstFRSimpType const &) = default;
    virtual ~HConstFRSimpType() = default;

    /* Sets the simplification of `level` on the open segment (the view's
     * overwrite segment) for controller's view. */
    virtual void Set(HConstantFrameRate *controller, int level) = 0;
    /* Draws the controller's view; the level is not used. */
    virtual void Update(HConstantFrameRate *controller, int level);
    virtual ConstFRType GetType() = 0;

    int GetMinSimpLevel() const { return m_SimpLevelMin; }
    int GetMaxSimpLevel() const { return m_SimpLevelMax; }

    /* A new array of n null pointers (new[]) for a caller-built ladder that
     * HConstantFrameRate::Init then owns. */
    static HConstFRSimpType **CreateList(int n);

protected:
    /* "transparency = style=screen door" unless controller's view draws
     * through the "direct3d" driver. */
    static void SetScreenDoor(HConstantFrameRate *controller);

    int m_SimpLevelMin = 0;
    int m_SimpLevelMax = 0;
};

/* No simplification: screen-door transparency at level 1, nothing at 0. */
class TOLVAR_EXPORT HFrNoSimp : public HConstFRSimpType {
public:
    HFrNoSimp(int min_level = 0, int max_level = 1) : HConstFRSimpType(min_level, max_level) {}
    static HFrNoSimp *Create(int min_level = 0, int max_level = 1) { return new HFrNoSimp(min_level, max_level); }
    void Set(HConstantFrameRate *controller, int level) override;
    ConstFRType GetType() override { return ConstFRNoSimpType; }
};

/* Level-of-detail clamp: the level is the coarsest LOD drawn. */
class TOLVAR_EXPORT HFrLodClamp : public HConstFRSimpType {
public:
    HFrLodClamp(int min_level = 0, int max_level = 0) : HConstFRSimpType(min_level, max_level) {}
    static HFrLodClamp *Create(int min_level = 0, int max_level = 0) { return new HFrLodClamp(min_level, max_level); }
    void Set(HConstantFrameRate *controller, int level) override;
    ConstFRType GetType() override { return ConstFRLodClampType; }
};

/* Wireframe: edges only, no hidden surfaces. */
class TOLVAR_EXPORT HFrWireframe : public HConstFRSimpType {
public:
    HFrWireframe(int min_level = 0, int max_level = 0) : HConstFRSimpType(min_level, max_level) {}
    static HFrWireframe *Create(int min_level = 0, int max_level = 0) { return new HFrWireframe(min_level, max_level); }
    void Set(HConstantFrameRate *controller, int level) override;
    ConstFRType GetType() override { return ConstFRWireframeType; }
};

/* Bounding boxes: at level 0 the coarsest LOD falls back to boxes; above it
 * every segment with a bounding volume is drawn as its wire box and the
 * geometry itself is suppressed. */
class TOLVAR_EXPORT HFrSolidBBox : public HConstFRSimpType {
public:
    HFrSolidBBox(int min_level = 0, int max_level = 0) : HConstFRSimpType(min_level, max_level) {}
    static HFrSolidBBox *Create(int min_level = 0, int max_level = 0) { return new HFrSolidBBox(min_level, max_level); }
    void Set(HConstantFrameRate *controller, int level) override;
    ConstFRType GetType() override { return ConstFRSolidBBoxType; }

    /* Defines "HFrSolidBBox_draw_solid_bbx" and
     * "HFrSolidBBox_draw_solid_bbx_tree" through the callback registry. */
    static void RegisterCallbacks();

private:
    friend class HImManager;  // names the tree callback a second time
    /* "draw segment tree" callbacks: the faces, or the twelve edges, of the
     * segment's bounding cuboid, then the segment drawn as usual. */
    static void draw_solid_bbx(tt_net_rendition *rendition, tt_segment_info *segment);
    static void draw_solid_bbx_tree(tt_net_rendition *rendition, tt_segment_info *segment);
};
