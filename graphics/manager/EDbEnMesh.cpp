/*
 * EDbEnMesh.cpp - the mesh entity wrapper: meshes from points with texture
 * coordinates derived from their extent, images put into the scene as
 * textured 2 x 2 meshes, and the way back from such a mesh to its image.
 *
 * A textured image mesh lives in a nameless subsegment of its own, beside
 * the image, which that subsegment defines as a local texture; the
 * subsegment's face colour names the texture and its image visibility is
 * off, so that only the textured mesh is drawn.
 */
#include <cstdint>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbImage.h"
#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/wrapper_support.h"

EDbEnMesh::EDbEnMesh(EDbEnSegment const &segment, int rows, int columns, std::vector<EGeoPoint> const &points,
                     bool textureCoords)
    : EDbEntity(-1, MeshType)
{
    if (!segment.IsValid() || rows <= 0 || columns <= 0)
        return;
    // The core reads rows x columns points: a shorter list inserts nothing.
    if (int64_t{rows} * columns > static_cast<int64_t>(points.size()))
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    {
        SegmentByKey open(manager, segment.GetID());
        if (!open.opened())
            return;
        SetID(manager->TC_KInsert_Mesh(rows, columns, &points.front().x));
    }
    std::vector<float> coordinates;
    if (textureCoords && DeriveTextureCoords(rows, columns, points, coordinates))
        SetTextureCoords(0, rows * columns, 2, coordinates.data());
}

EDbEnMesh::EDbEnMesh(EDbEnSegment const &segment, EGeoPoint const &centre, EDbImage const &image, bool texture)
    : EDbEnMesh(segment, centre, static_cast<float>(image.GetWidth()), static_cast<float>(image.GetHeight()), image,
                texture)
{
}

EDbEnMesh::EDbEnMesh(EDbEnSegment const &segment, EGeoPoint const &centre, float width, float height,
                     EDbImage const &image, bool texture)
    : EDbEntity(-1, MeshType)
{
    if (!segment.IsValid())
        return;
    // An empty name makes a new nameless subsegment at every call.
    EDbEnSegment const target = texture ? segment.GetSubSegment(EString("")) : segment;
    std::vector<EGeoPoint> corners;
    GenerateMeshCoord(centre, width, height, 2, 2, corners);
    SetID(target.InsertMesh(2, 2, corners, true).GetID());
    if (!texture)
        return;
    // The image is defined as a texture local to the subsegment; the
    // caller's image keeps its own format text.
    EString const format = image.GetFormat() + EString(",local,texture options=(tiling=clamp)");
    EDbEnImage const inserted(target, EGeoPoint(0.0f, 0.0f, 0.0f), image, format);
    (void)inserted;
    target.Color().Set(EString("faces=") + image.GetName() + EString(", ambient light = white"));
    target.Visibility().Set(EString("images=off"));
}

void EDbEnMesh::SetTextureCoords(int offset, int count, int valuesPerVertex, float const *values) const
{
    if (!IsValid())
        return;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_MSet_Vertex_Parameters(GetID(), offset, count, valuesPerVertex, values);
}

EDbEnImage EDbEnMesh::GetTextureImage() const
{
    if (!IsValid())
        return EDbEnImage();
    EDbEnSegment const owner = GetParent();
    EString const faces = owner.Color().GetOne(EString("faces"));
    // Without a face colour nothing names a texture: a nameless image is no
    // match for it.
    if (faces.IsEmpty())
        return EDbEnImage();
    EDbEntityVec images;
    owner.EntitySearch(images, ImageType, EString("."));
    for (int i = 0; i < images.Count(); ++i) {
        EDbEntity const *entity = images.GetAt(i);
        if (!entity || entity->GetType() != ImageType)
            continue;
        EDbEnImage const image(entity->GetID());
        if (image.GetImageName().CompareNoCase(faces) == 0)
            return image;
    }
    return EDbEnImage();
}

void EDbEnMesh::GenerateMeshCoord(EGeoPoint const &centre, float width, float height, int columns, int rows,
                                  std::vector<EGeoPoint> &points)
{
    if (columns < 2)
        columns = 2;
    if (rows < 2)
        rows = 2;
    float const x0 = centre.x - width * 0.5f;
    float const y0 = centre.y - height * 0.5f;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            points.emplace_back(x0 + width * static_cast<float>(j) / static_cast<float>(columns - 1),
                                y0 + height * static_cast<float>(i) / static_cast<float>(rows - 1), centre.z);
}

bool EDbEnMesh::DeriveTextureCoords(int rows, int columns, std::vector<EGeoPoint> const &points,
                                    std::vector<float> &coordinates)
{
    if (rows <= 1 || columns <= 1)
        return false;
    int64_t const count = int64_t{rows} * columns;
    if (count > static_cast<int64_t>(points.size()))
        return false;
    coordinates.resize(static_cast<size_t>(count) * 2);
    EGeoPoint const &first = points.front();
    EGeoPoint const &last = points[static_cast<size_t>(count - 1)];
    float const dx = last.x - first.x;
    float const dy = last.y - first.y;
    if (dx <= 0.0f || dy <= 0.0f)
        return false;
    float const rx = static_cast<float>(1.0 / dx);
    float const ry = static_cast<float>(1.0 / dy);
    for (int64_t i = 0; i < count; ++i) {
        EGeoPoint const &p = points[static_cast<size_t>(i)];
        coordinates[static_cast<size_t>(2 * i)] = rx * (p.x - first.x);
        coordinates[static_cast<size_t>(2 * i + 1)] = ry * (p.y - first.y);
    }
    // The borders are set exactly, whatever rounding the division left.
    for (int r = 0; r < rows; ++r) {
        size_t const row = static_cast<size_t>(r) * static_cast<size_t>(columns);
        coordinates[2 * row] = 0.0f;
        coordinates[2 * (row + static_cast<size_t>(columns) - 1)] = 1.0f;
    }
    size_t const last_row = static_cast<size_t>(rows - 1) * static_cast<size_t>(columns);
    for (int c = 0; c < columns; ++c) {
        coordinates[2 * static_cast<size_t>(c) + 1] = 0.0f;
        coordinates[2 * (last_row + static_cast<size_t>(c)) + 1] = 1.0f;
    }
    return true;
}
