/*
 * HModelInfo.h - counts the triangles of a segment tree: meshes, polygons
 * and shells, through includes and subsegments, up to an optional limit.
 */
#pragma once

#include "tolvar.h"

class TOLVAR_EXPORT HModelInfo {
public:
    /* Counts the tree of key at once (nothing for 0 or -1). */
    explicit HModelInfo(TC_Key key);
    virtual ~HModelInfo() = default;

    /* Stores limit (0: none); a non-zero key replaces the stored one; then
     * counts afresh. */
    virtual void ComputeModelInfo(TC_Key key, int limit);
    virtual void ResetCounters();
    /* Adds the triangles of one item of the given type. */
    virtual void IncrementCounter(char *type, TC_Key key);
    /* Counts the contents of the segment of key, following includes and
     * subsegments; stops before the next item once the limit is reached. */
    virtual void ComputeSegmentContents(TC_Key key);

    int GetTotalTriangles() const { return m_total_triangles; }

protected:
    TC_Key m_key = 0;
    int m_total_triangles = 0;
    int m_limit = 0;

private:
    bool limit_reached() const { return m_limit != 0 && m_total_triangles >= m_limit; }
};
