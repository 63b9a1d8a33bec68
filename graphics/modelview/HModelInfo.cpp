/*
 * HModelInfo.cpp - triangle counts of a segment tree.
 */
#include "graphics/modelview/HModelInfo.h"

#include <cstring>
#include <string>

#include "graphics/modelview/HUtility.h"

HModelInfo::HModelInfo(TC_Key key) : m_key(key)
{
    // A zero key leaves m_key at 0, and ComputeSegmentContents then returns at once with a total
    // of 0.
    ComputeModelInfo(key, 0);
}

void HModelInfo::ComputeModelInfo(TC_Key key, int limit)
{
    m_limit = limit;
    if (key != 0)
        m_key = key;
    ResetCounters();
    ComputeSegmentContents(m_key);
}

void HModelInfo::ResetCounters()
{
    m_total_triangles = 0;
}

void HModelInfo::IncrementCounter(char *type, TC_Key key)
{
    if (!type)
        return;
    if (strcmp(type, "mesh") == 0) {
        int32_t rows = 0, columns = 0;
        TC_Show_Mesh_Size(key, &rows, &columns);
        // Each cell between neighbouring rows and columns gives two triangles: 3 rows by 4 columns
        // make (2*3-2)*(4-1) = 12, and a single row or column makes 0.
        if (rows > 0 && columns > 0)
            m_total_triangles += (2 * rows - 2) * (columns - 1);
    } else if (strcmp(type, "polygon") == 0) {
        int32_t count = 0;
        TC_Show_Polygon_Count(key, &count);
        if (count > 2)
            m_total_triangles += count - 2;
    } else if (strcmp(type, "shell") == 0) {
        int triangles = 0;
        HUtility::CountShellData(key, nullptr, nullptr, &triangles, nullptr);
        m_total_triangles += triangles;
    }
}

void HModelInfo::ComputeSegmentContents(TC_Key key)
{
    if (key == 0 || key == -1)
        return;
    TC_Open_Segment_By_Key(key);
    TC_Begin_Contents_Search(".", "geometry, includes, segment");
    char type[256];
    TC_Key item = -1;
    while (TC_Find_Contents(type, &item)) {
        // Leaving by break, not return, still ends the search and closes the segment at every
        // level of the recursion. The total may pass the limit by the last item counted.
        if (limit_reached())
            break;
        if (strcmp(type, "include") == 0) {
            char path[4098] = {};
            TC_Show_Include_Segment(item, path);
            if (path[0]) {
                TC_Key included = TC_KCreate_Segment(path);
                std::string parent(path);
                size_t slash = parent.rfind('/');
                // The included segment's parent is opened around the recursion: "/a/b" gives "/a",
                // "/a" gives "/" and a bare "a" gives ".".
                parent = slash == std::string::npos ? std::string(".") : parent.substr(0, slash ? slash : 1);
                TC_Open_Segment(parent.c_str());
                ComputeSegmentContents(included);
                TC_Close_Segment();
            }
        } else if (strcmp(type, "segment") == 0) {
            ComputeSegmentContents(item);
        }
        // Includes and subsegments arrive here too, but match no counted type and add nothing
        // more.
        IncrementCounter(type, item);
    }
    TC_End_Contents_Search();
    TC_Close_Segment();
}
