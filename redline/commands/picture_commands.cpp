/*
 * picture_commands.cpp - the insert commands of images and stamps.
 *
 * The picture's pixels go into the item as an invisible image that
 * defines a texture named after the file; the visible picture is a 2 by 2
 * mesh whose vertex parameters map that texture onto it, lower row v = 0,
 * left column u = 0.
 */
#include "redline/commands/picture_commands.h"

#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/markup_drawing.h"

namespace {

/* The name put between apostrophes in an option string: every apostrophe
 * doubled, so that a file named "O'Neil.png" stays one name. */
std::string quoted(std::string const &name)
{
    std::string out;
    for (char c : name) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

/* The colour text that gives the faces the texture name: the colour
 * grammar takes no doubled quote, so the name goes between the first quote
 * character it does not hold (an apostrophe, else a double quote, else a
 * back quote). A name holding all three cannot be named in a colour: the
 * apostrophe form is given and the core leaves the colour as it was. */
std::string faces_colour(std::string const &name)
{
    for (char quote : {'\'', '"', '`'})
        if (name.find(quote) == std::string::npos)
            return std::string("faces = ") + quote + name + quote;
    return "faces = '" + quoted(name) + "'";
}

float distance(float const *a, float const *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

/* The camera a stamp keeps: the net camera of the scene, with the window's
 * width and height in world units as its field. */
struct StampCamera {
    float position[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float up[3] = {0, 0, 0};
    float width = 0;
    float height = 0;
    EString projection = EString("orthographic");
};

StampCamera read_stamp_camera(ITolvarManager *manager, TolvarView *view)
{
    StampCamera camera;
    float field_width = 0, field_height = 0;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    manager->TC_Show_Net_Camera(camera.position, camera.target, camera.up, &field_width, &field_height,
                                camera.projection);
    float const corners[3][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
    float world[3][3] = {};
    for (int i = 0; i < 3; ++i)
        manager->TC_Compute_Coordinates(".", "local window", corners[i], "world", world[i]);
    manager->TC_Close_Segment();
    camera.width = distance(world[0], world[1]);
    camera.height = distance(world[1], world[2]);
    return camera;
}

/* Writes the picture of bitmap into item: the image with its texture, the
 * mesh, the markers and the attributes of an image (stamp clear) or a
 * stamp. anchor_pixels receives the anchor in local pixels. */
void write_picture(EDocument *document, TC_Key item, float const *anchor, float *anchor_pixels, EBitmap *bitmap,
                   float height, float width, bool stamp, float pixel_width = 0, float pixel_height = 0)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    TolvarView *view = ViewOf(document);
    if (!manager || !view || !bitmap || !bitmap->IsValid())
        return;
    mdreader::EDbImage *image = bitmap->GetTolvarImage();
    if (!image || !image->GetData())
        return;
    StampCamera camera;
    if (stamp)
        camera = read_stamp_camera(manager, view);

    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Flush_Geometry("...");
    ConvertViewPoint(view, "world", anchor, "local pixels", anchor_pixels);

    EString lower = bitmap->GetFileName();
    lower.MakeLower();
    std::string const name = lower.GetAsUTF8();
    std::string const format =
        "rgba, local, texture options = (no down sampling), name = '" + quoted(name) + "'";
    manager->TC_Insert_Image(0, 0, 0, format.c_str(), image->GetWidth(), image->GetHeight(), image->GetData());

    float c[4][3] = {};
    if (!stamp && height > 0 && width > 0) {
        float const pixel[3] = {anchor_pixels[0], anchor_pixels[1], 0};
        float o[3] = {0, 0, 0};
        ConvertViewPoint(view, "local pixels", pixel, "world", o);
        float const corners[4][3] = {{o[0] - width / 2, o[1] + height / 2, 0},
                                     {o[0] + width / 2, o[1] + height / 2, 0},
                                     {o[0] + width / 2, o[1] - height / 2, 0},
                                     {o[0] - width / 2, o[1] - height / 2, 0}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                c[i][j] = corners[i][j];
    } else {
        // The bitmap's own size on the screen, or the box asked for,
        // around the anchor.
        bool const box = pixel_width > 0 && pixel_height > 0;
        float const hw = box ? pixel_width / 2 : static_cast<float>(bitmap->GetWidth() / 2);
        float const hh = box ? pixel_height / 2 : static_cast<float>(bitmap->GetHeight() / 2);
        float const x = anchor_pixels[0], y = anchor_pixels[1];
        float const corners[4][3] = {{x - hw, y - hh, 0}, {x + hw, y - hh, 0}, {x + hw, y + hh, 0}, {x - hw, y + hh, 0}};
        for (int i = 0; i < 4; ++i)
            ConvertViewPoint(view, "local pixels", corners[i], "world", c[i]);
    }

    float const mesh[12] = {c[3][0], c[3][1], c[3][2], c[2][0], c[2][1], c[2][2],
                            c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2]};
    TC_Key const mesh_key = manager->TC_KInsert_Mesh(2, 2, mesh);
    float const parameters[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    manager->TC_MSet_Vertex_Parameters(mesh_key, 0, 4, 2, parameters);
    if (stamp) {
        manager->TC_Set_Visibility("images=off, edges=off, markers=off, cutting plane=off, lights=off");
        manager->TC_Set_Rendering_Options("depth range=(0.0,0.001), attribute lock=(color,visibility), hsra=hzb, "
                                          "hlro=(render faces=on), simple shadow=off");
    } else {
        manager->TC_Set_Visibility("faces=on, images=off, edges=off, markers=off, cutting plane=off, lights=off");
        manager->TC_Set_Rendering_Options(
            "depth range=(0.0,0.001), attribute lock=color, hsra=hzb, hlro=(render faces=on), simple shadow=off");
    }
    std::string const colour = faces_colour(name);
    manager->TC_Set_Color(colour.c_str());
    manager->TC_Set_Color("ambient light = white");
    for (auto const &corner : c)
        manager->TC_Insert_Marker(corner[0], corner[1], corner[2]);
    if (stamp) {
        // The stamp keeps the camera of the moment it was placed, so that
        // it stays where it was put on the screen.
        manager->TC_Set_Camera(camera.position, camera.target, camera.up, camera.projection.GetAsUTF8(), camera.width,
                               camera.height);
        manager->TC_Set_Rendering_Options("attribute lock=no camera");
    }
    if (TolvarModel *model = ModelOf(document))
        model->AddToTextureList(lower);
    manager->TC_Bring_To_Front_By_Key(item);
    manager->TC_Close_Segment();
    view->Update();
}

} // namespace

ECmdInsertImageMarkup::ECmdInsertImageMarkup(EDocument *document, TC_Key item, float x, float y, float z,
                                             EBitmap *bitmap, float height, float width)
    : NevraTolvarCommand(document), mAnchor{x, y, z}, mBitmap(bitmap), mHeight(height), mWidth(width), mItem(item)
{
}

void ECmdInsertImageMarkup::Execute()
{
    write_picture(GetDocument(), mItem, mAnchor, mAnchorPixels, mBitmap, mHeight, mWidth, false, mPixelWidth,
                  mPixelHeight);
}

ECmdInsertStamp::ECmdInsertStamp(EDocument *document, TC_Key item, float x, float y, float z, EBitmap *bitmap)
    : NevraTolvarCommand(document), mAnchor{x, y, z}, mBitmap(bitmap), mItem(item)
{
}

void ECmdInsertStamp::Execute() { write_picture(GetDocument(), mItem, mAnchor, mAnchorPixels, mBitmap, 0, 0, true); }
