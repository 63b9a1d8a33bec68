/*
 * EDbEntities.h - the entity wrappers of the geometry, include, style and
 * text objects a segment holds: circles and their arcs, chords and wedges,
 * images, includes, lines, markers, meshes, polygons, polylines, shells,
 * styles and texts.
 *
 * Each class is an EDbEntity of its fixed kind (EDB_ENTITY_KINDS) with no
 * fields of its own: a public constructor wraps an existing object by key
 * (-1, the default, gives an invalid wrapper of the class), and a private
 * constructor, called by the matching EDbEnSegment insert operation,
 * inserts a new object: it opens the target segment by key, makes the one
 * insertion call, keeps the key the core answers and closes the segment.
 * An invalid target segment, or a thread without a manager, leaves the
 * wrapper invalid and inserts nothing.
 *
 * The getters read the object back into the EGeo values (or a segment
 * wrapper, a text). On an invalid wrapper, or a thread without a manager,
 * they answer their defaults without asking the core; only
 * EDbEnPolyline::GetNumberOfPoints asks even then.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbEntity.h"
#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoPolyline.h"

class EDbEnSegment;

/* A complete circle through the three points of an EGeoCircle
 * (TC_KInsert_Circle). */
class TOLVAR_EXPORT EDbEnCircle : public EDbEntity {
public:
    explicit EDbEnCircle(TC_Key key = -1) : EDbEntity(key, CircleType) {}
    static EString GetTypeName();

    /* The complete circle through the object's three points
     * (TC_Show_Circle); the default EGeoCircle for an invalid wrapper or on
     * a thread without a manager. */
    EGeoCircle GetCircle() const;

private:
    friend class EDbEnSegment;
    EDbEnCircle(EDbEnSegment const &segment, EGeoCircle const &circle);
};

/* The arc from the first through the second to the third point
 * (TC_KInsert_Circular_Arc). */
class TOLVAR_EXPORT EDbEnCircularArc : public EDbEntity {
public:
    explicit EDbEnCircularArc(TC_Key key = -1) : EDbEntity(key, CircularArcType) {}
    static EString GetTypeName();

    /* The arc (not a complete circle) through the object's three points
     * (TC_Show_Circular_Arc); the default EGeoCircle for an invalid wrapper
     * or on a thread without a manager. */
    EGeoCircle GetCircularArc() const;

private:
    friend class EDbEnSegment;
    EDbEnCircularArc(EDbEnSegment const &segment, EGeoCircle const &circle);
};

/* The arc closed by its chord (TC_KInsert_Circular_Chord). */
class TOLVAR_EXPORT EDbEnCircularChord : public EDbEntity {
public:
    explicit EDbEnCircularChord(TC_Key key = -1) : EDbEntity(key, CircularChordType) {}
    static EString GetTypeName();

private:
    friend class EDbEnSegment;
    EDbEnCircularChord(EDbEnSegment const &segment, EGeoCircle const &circle);
};

/* The arc closed through its centre (TC_KInsert_Circular_Wedge). */
class TOLVAR_EXPORT EDbEnCircularWedge : public EDbEntity {
public:
    explicit EDbEnCircularWedge(TC_Key key = -1) : EDbEntity(key, CircularWedgeType) {}
    static EString GetTypeName();

    /* The wedge's arc (not a complete circle) through its three points.
     * TC_Show_Circular_Wedge has no manager operation: the core is asked
     * directly, outside the manager's call lock (its own database lock
     * still applies). The default EGeoCircle for an invalid wrapper or on a
     * thread without a manager. */
    EGeoCircle GetCircularWedge() const;

private:
    friend class EDbEnSegment;
    EDbEnCircularWedge(EDbEnSegment const &segment, EGeoCircle const &circle);
};

class EColor;
class EDbImage;

/* An image object: a raster placed at a point (TC_KInsert_Image), its
 * format text as the core prints it ("rgba,name=stamp1" and the like). */
class TOLVAR_EXPORT EDbEnImage : public EDbEntity {
public:
    explicit EDbEnImage(TC_Key key = -1) : EDbEntity(key, ImageType) {}
    static EString GetTypeName();

    /* The image's position into position and its pixels into image, which
     * is sized (SetSize) to the image's width and height, its format text
     * and four bytes a pixel whatever the format, then filled in the format
     * the image was inserted in (TC_Show_Image). Nothing changes for an
     * invalid wrapper or on a thread without a manager. */
    void GetImage(EGeoPoint &position, EDbImage &image) const;
    /* The value of the "name=" item of the image's format text; empty for
     * an invalid wrapper, a nameless image, or without a manager. */
    EString GetImageName() const;
    /* Replaces pixels with the width x height words of the rectangle whose
     * first pixel is (x, y), row after row (TC_Show_Partial_Image), and
     * answers true. Answers false and leaves pixels as they were for an
     * invalid wrapper, a width or height of 0 or less, a rectangle not
     * wholly inside the image, or without a manager. */
    bool GetPartialImage(int x, int y, int width, int height, std::vector<int> &pixels) const;
    /* The colour of pixel (x, y) (the word GetPartialImage answers for a
     * 1 x 1 rectangle, in EColor's OpenGL layout); EColor() when there is
     * no such pixel. */
    EColor GetPixel(int x, int y) const;
    /* The image's width and height in pixels; 0 for an invalid wrapper or
     * without a manager. */
    int GetWidth() const;
    int GetHeight() const;

private:
    friend class EDbEnSegment;
    friend class EDbEnMesh;
    /* Inserts image's pixels at position into segment under the image's
     * own format text. */
    EDbEnImage(EDbEnSegment const &segment, EGeoPoint const &position, EDbImage const &image);
    /* The same under format in place of the image's format text. */
    EDbEnImage(EDbEnSegment const &segment, EGeoPoint const &position, EDbImage const &image,
               EString const &format);
};

/* A reference that includes another segment (TC_KInclude_Segment_By_Key). */
class TOLVAR_EXPORT EDbEnInclude : public EDbEntity {
public:
    explicit EDbEnInclude(TC_Key key = -1) : EDbEntity(key, IncludeType) {}
    static EString GetTypeName();

    /* The included segment (TC_KShow_Include_Segment); an invalid segment
     * wrapper for an invalid wrapper or on a thread without a manager. */
    EDbEnSegment GetIncludedSegment() const;

private:
    friend class EDbEnSegment;
    /* Includes `included` in `segment`; both must be valid. */
    EDbEnInclude(EDbEnSegment const &segment, EDbEnSegment const &included);
};

/* A line between two points (TC_KInsert_Line). */
class TOLVAR_EXPORT EDbEnLine : public EDbEntity {
public:
    explicit EDbEnLine(TC_Key key = -1) : EDbEntity(key, LineType) {}
    static EString GetTypeName();

    /* The line's two points (TC_Show_Line); the line from (0, 0, 0) to
     * (0, 0, 0) for an invalid wrapper or on a thread without a manager. */
    EGeoLine GetLine() const;

private:
    friend class EDbEnSegment;
    EDbEnLine(EDbEnSegment const &segment, EGeoLine const &line);
};

/* A marker at a point (TC_KInsert_Marker). */
class TOLVAR_EXPORT EDbEnMarker : public EDbEntity {
public:
    explicit EDbEnMarker(TC_Key key = -1) : EDbEntity(key, MarkerType) {}
    static EString GetTypeName();

    /* The marker's point (TC_Show_Marker); (0, 0, 0) for an invalid wrapper
     * or on a thread without a manager. */
    EGeoPoint GetPoint() const;

private:
    friend class EDbEnSegment;
    EDbEnMarker(EDbEnSegment const &segment, EGeoPoint const &point);
};

/* A mesh object: rows x columns points, row after row, columns varying
 * fastest (TC_KInsert_Mesh). A mesh can also carry an image as a textured
 * rectangle. */
class TOLVAR_EXPORT EDbEnMesh : public EDbEntity {
public:
    explicit EDbEnMesh(TC_Key key = -1) : EDbEntity(key, MeshType) {}
    static EString GetTypeName();

    /* Sets count vertices' parameters from vertex offset on, valuesPerVertex
     * floats each (TC_MSet_Vertex_Parameters); nothing for an invalid
     * wrapper or without a manager. */
    void SetTextureCoords(int offset, int count, int valuesPerVertex, float const *values) const;
    /* The image that textures this mesh's faces: of the images in the
     * mesh's owner segment, the first whose name equals, ignoring case, the
     * owner's "faces" colour. An invalid wrapper when the mesh wrapper is
     * invalid or no image matches. */
    EDbEnImage GetTextureImage() const;

    /* Appends rows x columns points (each count raised to 2 when below) of
     * a width x height rectangle centred on centre at centre's z: row i,
     * column j is (x0 + width x j / (columns - 1), y0 + height x i / (rows -
     * 1)), with (x0, y0) the rectangle's lower left corner. The vector is not
     * emptied first. */
    static void GenerateMeshCoord(EGeoPoint const &centre, float width, float height, int columns, int rows,
                                  std::vector<EGeoPoint> &points);
    /* Fills coordinates with a (u, v) pair per point of a rows x columns
     * mesh: u runs from 0 at the first point's x to 1 at the last point's x,
     * v likewise in y, and the border columns and rows are exactly 0 and 1.
     * False, coordinates untouched, for rows or columns of 1 or less or
     * fewer points than the mesh has; false, coordinates resized, when the
     * last point does not lie right of and above the first. */
    static bool DeriveTextureCoords(int rows, int columns, std::vector<EGeoPoint> const &points,
                                    std::vector<float> &coordinates);

private:
    friend class EDbEnSegment;
    /* Inserts a rows x columns mesh from points into segment, with texture
     * coordinates (DeriveTextureCoords) when asked for and derivable.
     * Nothing is inserted, and the wrapper stays invalid, for an invalid
     * segment, a count of 0 or less or fewer points than rows x columns. */
    EDbEnMesh(EDbEnSegment const &segment, int rows, int columns, std::vector<EGeoPoint> const &points,
              bool textureCoords);
    /* As the next with the image's width and height. */
    EDbEnMesh(EDbEnSegment const &segment, EGeoPoint const &centre, EDbImage const &image, bool texture);
    /* A width x height 2 x 2 mesh with texture coordinates centred on
     * centre. Without texture it goes into segment. With texture it goes
     * into a new nameless subsegment of segment, together with the image
     * at the origin, defined there as a local texture clamped at its edges;
     * the subsegment's faces take that texture under white ambient light,
     * and the image itself is not drawn. */
    EDbEnMesh(EDbEnSegment const &segment, EGeoPoint const &centre, float width, float height,
              EDbImage const &image, bool texture);
};

/* A polygon through a list of points (TC_KInsert_Polygon). */
class TOLVAR_EXPORT EDbEnPolygon : public EDbEntity {
public:
    explicit EDbEnPolygon(TC_Key key = -1) : EDbEntity(key, PolygonType) {}
    static EString GetTypeName();

    /* Replaces the contents of `points` with the polygon's points
     * (TC_Show_Polygon_Count, then TC_Show_Polygon), under one hold of the
     * manager's call lock. An invalid wrapper, or a thread without a
     * manager, leaves the vector untouched. */
    void Get(std::vector<EGeoPoint> &points) const;

private:
    friend class EDbEnSegment;
    /* An empty list inserts nothing: the wrapper stays invalid. */
    EDbEnPolygon(EDbEnSegment const &segment, std::vector<EGeoPoint> const &points);
};

/* A polyline through the points of an EGeoPolyline (TC_KInsert_Polyline). */
class TOLVAR_EXPORT EDbEnPolyline : public EDbEntity {
public:
    explicit EDbEnPolyline(TC_Key key = -1) : EDbEntity(key, PolylineType) {}
    static EString GetTypeName();

    /* The number of points (TC_Show_Polyline_Count). The core is asked even
     * for key -1, so that a bad key is reported; 0 then, and on a thread
     * without a manager. */
    int GetNumberOfPoints() const;
    /* Makes `polyline` hold exactly the object's points
     * (TC_Show_Polyline_Count, then TC_Show_Polyline), under one hold of the
     * manager's call lock. An invalid wrapper, or a thread without a
     * manager, leaves the polyline untouched. */
    void GetPolyline(EGeoPolyline &polyline) const;

private:
    friend class EDbEnSegment;
    /* A polyline without points inserts nothing: the wrapper stays
     * invalid. */
    EDbEnPolyline(EDbEnSegment const &segment, EGeoPolyline const &polyline);
};

/* A shell of points and a face list (TC_KInsert_Shell); the face list holds,
 * per face, its vertex count and then its vertex indices. */
class TOLVAR_EXPORT EDbEnShell : public EDbEntity {
public:
    explicit EDbEnShell(TC_Key key = -1) : EDbEntity(key, ShellType) {}
    static EString GetTypeName();

    /* Replaces the contents of both vectors with the shell's points and face
     * list (TC_Show_Shell_Size, then TC_Show_Shell), under one hold of the
     * manager's call lock. An invalid wrapper, or a thread without a
     * manager, leaves both untouched. */
    void GetPointsAndFaces(std::vector<EGeoPoint> &points, std::vector<int> &faces) const;
    /* The point at `index` (TC_Show_Partial_Shell); (0, 0, 0) for an
     * invalid wrapper, on a thread without a manager, or for an index
     * outside the shell's points (the core then writes nothing). */
    EGeoPoint GetPointAtIndex(int index) const;
    /* The net normal at vertex `index` (TC_MShow_Net_Vertex_Normals): the
     * one set on the vertex, else the one the core computes from the faces
     * around it; (0, 0, 0) as GetPointAtIndex. */
    EGeoPoint GetNormalAtIndex(int index) const;

private:
    friend class EDbEnSegment;
    /* An empty point list or an empty face list inserts nothing: the
     * wrapper stays invalid. */
    EDbEnShell(EDbEnSegment const &segment, std::vector<EGeoPoint> const &points, std::vector<int> const &faces);
};

/* A style reference: `segment` takes its attributes from a style segment
 * (TC_KStyle_Segment_By_Key), under a condition when one is given
 * (TC_KConditional_Style_By_Key). */
class TOLVAR_EXPORT EDbEnStyle : public EDbEntity {
public:
    explicit EDbEnStyle(TC_Key key = -1) : EDbEntity(key, StyleType) {}
    static EString GetTypeName();

    /* The style segment (TC_KShow_Style_Segment); an invalid segment
     * wrapper for an invalid wrapper or on a thread without a manager. */
    EDbEnSegment GetStyleSegment() const;
    /* The condition under which the style applies
     * (TC_Show_Conditional_Style); empty for a plain style, an invalid
     * wrapper, or on a thread without a manager. */
    EString GetCondition() const;

    /* Deletes every style reference among the segment's own contents (a
     * contents search of "." for styles); the style segments stay. An
     * invalid segment wrapper, or a thread without a manager, changes
     * nothing. */
    static void RemoveStylesFromSegment(EDbEnSegment const &segment);

private:
    friend class EDbEnSegment;
    /* Both segment wrappers must be valid. */
    EDbEnStyle(EDbEnSegment const &segment, EDbEnSegment const &style, EString const &condition);
};

/* A text at a point (TC_KInsert_Text; text with characters above 127 is
 * inserted as unicode text). */
class TOLVAR_EXPORT EDbEnText : public EDbEntity {
public:
    explicit EDbEnText(TC_Key key = -1) : EDbEntity(key, TextType) {}
    static EString GetTypeName();

    /* The text's characters (TC_Show_Text); empty for an invalid wrapper or
     * on a thread without a manager. */
    EString GetText() const;
    /* The text's position (TC_Show_Text); (0, 0, 0) for an invalid wrapper
     * or on a thread without a manager. */
    EGeoPoint GetPosition() const;

private:
    friend class EDbEnSegment;
    EDbEnText(EDbEnSegment const &segment, EString const &text, EGeoPoint const &position);
};
