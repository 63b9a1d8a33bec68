/*
 * EDbSearch.h - the graphics core's begin/find/end searches as objects:
 * EDbEntitySearch walks the objects inside segments and answers typed
 * entity wrappers through the entity-type registry, EDbEntityVec is the
 * owning vector that collects such wrappers, and EDbSegmentSearch walks
 * segments by name pattern.
 *
 * A search object is the lifetime of one core search: the calling thread's
 * manager takes its call lock when the search begins and gives it back when
 * the search ends, in the object's destructor, so an early return cannot
 * leave it held. A search object therefore lives on the thread that made
 * it, and cannot be copied (a copy would end the search twice). On a thread
 * without a manager a search finds nothing.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbEntity.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"

/* A vector of entity wrappers that owns them: it destroys each through its
 * virtual destructor when it is cleared or destroyed. Copying copies the
 * wrappers (each copy of the vector owns its own). */
class TOLVAR_EXPORT EDbEntityVec {
public:
    EDbEntityVec();
    EDbEntityVec(EDbEntityVec const &other);
    EDbEntityVec &operator=(EDbEntityVec const &other);
    EDbEntityVec(EDbEntityVec &&other) noexcept;
    EDbEntityVec &operator=(EDbEntityVec &&other) noexcept;
    /* Clear(), then the storage goes. */
    ~EDbEntityVec();

    int Count() const { return static_cast<int>(mEntities.size()); }
    /* The wrapper at index, or null for an index below 0 or not below
     * Count(). The vector keeps owning it. */
    EDbEntity *GetAt(int index) const;
    /* Destroys every wrapper and empties the vector. */
    void Clear();

private:
    friend class EDbEntitySearch;
    friend class EDbEnSegment;
    /* Appends a wrapper made with new, which the vector owns from then on
     * (a null pointer is not appended). */
    void AddNewedEntityPtr(EDbEntity *entity);

    std::vector<EDbEntity *> mEntities;
};

class TOLVAR_EXPORT EDbEntitySearch {
public:
    /* Begins a contents search over the segments `path` names ("." the
     * segment itself) relative to `segment` (opened by key for the begin
     * when it is valid; without it the core resolves the path with no
     * segment opened for it), for the kinds of `mask` (EntityTypeList: -1
     * all geometry and subsegments, -2 all geometry; a mask that names no
     * kind of wrapper finds nothing). With keep, the search owns the
     * wrappers FindNext answers. */
    EDbEntitySearch(EDbEnSegment const &segment, int mask, EString const &path, bool keep);
    /* Ends the search, then destroys the kept wrappers. */
    ~EDbEntitySearch();
    EDbEntitySearch(EDbEntitySearch const &) = delete;
    EDbEntitySearch &operator=(EDbEntitySearch const &) = delete;

    /* The number of objects the search yields (TC_Show_Contents_Count). */
    int Count() const;
    /* The wrapper of the next object, of the class its type name registers
     * (a plain EDbEntity for others), or null when none is left. Without
     * keep the caller owns it. */
    EDbEntity *FindNext() const;

private:
    EDbEntityVec *mKept;
    bool mBegun;
};

class TOLVAR_EXPORT EDbSegmentSearch {
public:
    /* Begins a search for the segments pattern names
     * (TC_Begin_Segment_Search). */
    explicit EDbSegmentSearch(EString const &pattern);
    /* The same with the pattern taken below `segment` when it is valid. */
    EDbSegmentSearch(EDbEnSegment const &segment, EString const &pattern);
    /* Ends the search (TC_End_Segment_Search). */
    ~EDbSegmentSearch();
    EDbSegmentSearch(EDbSegmentSearch const &) = delete;
    EDbSegmentSearch &operator=(EDbSegmentSearch const &) = delete;

    /* The number of segments found (TC_Show_Segment_Count). */
    int Count() const;
    /* The wrapper of the next segment found (opened by its full name to
     * learn its key), or an invalid wrapper when none is left. */
    EDbEnSegment FindNext();

private:
    void Begin(EDbEnSegment const *segment, EString const &pattern);
    bool mBegun = false;
};
