/*
 * HUtilityVectors.cpp - the vector, camera and quaternion routines of
 * HUtility and the smooth camera and segment transitions (see HUtility.h).
 *
 * Matrices are 16 floats in the core's row order: rows 0 to 2 carry the
 * rotation, row 3 the translation. Quaternions are (x, y, z, w). The
 * transitions run their whole animation inside the call and take their time
 * from platform::animation_seconds(), so that a test can drive them with a
 * clock of its own.
 */
#include "graphics/modelview/HUtility.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "platform/clock/clock.h"

namespace {

/* Degrees per radian, as the rotation routines write it. */
constexpr double degrees_per_radian = 57.29578;

// The entries whose index divides by 5 (0, 5, 10 and 15) are the diagonal of a 4 by 4 matrix.
void set_identity(float *m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

float length_of(HPoint const &p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

/* p made unit length; the zero vector stays zero. */
HPoint normalized(HPoint const &p)
{
    float length = length_of(p);
    // The exact test covers just the division by zero; a very short vector is still scaled up to
    // unit length.
    if (length == 0.0f)
        return p;
    return HPoint(p.x / length, p.y / length, p.z / length);
}

HPoint cross(HPoint const &a, HPoint const &b)
{
    return HPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(HPoint const &a, HPoint const &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

HPoint minus(HPoint const &a, HPoint const &b)
{
    return HPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}

/* The camera's rotation as a quaternion, from the matrix of its axes. */
void camera_quaternion(HPoint const &target, HPoint const &position, HPoint const &up, float *q)
{
    float m[16];
    // The translation is passed as zero because the quaternion is read from the upper 3 by 3
    // entries alone.
    HUtility::GetMatrixFromCamera(target, position, up, HPoint(0, 0, 0), m);
    HUtility::MatrixToQuaternion(m, q);
}

/* Turns q2 into -q2 when that lies nearer q1, so that interpolation takes
 * the short way round. */
void take_short_way(float const *q1, float *q2)
{
    // q and -q stand for the same rotation. For unit quaternions the two sums are 2 - 2c and 2 +
    // 2c, with c their dot product, so q2 is negated exactly when c is negative. With q1 = (0, 0,
    // 0, 1) and q2 = (0, 0, 0, -1) they are 4 and 0, and q2 becomes equal to q1. On a tie q2 stays
    // as it is.
    float difference = 0.0f, sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        difference += (q1[i] - q2[i]) * (q1[i] - q2[i]);
        sum += (q1[i] + q2[i]) * (q1[i] + q2[i]);
    }
    if (difference > sum)
        for (int i = 0; i < 4; ++i)
            q2[i] = -q2[i];
}

/* The open segment's modelling matrix without its translation; the identity
 * when it has none. */
void rotation_of_open_segment(float *m)
{
    // The identity goes in first, so that a segment without a matrix of its own still gives a
    // complete result.
    set_identity(m);
    if (TC_Show_Existence("modelling matrix") > 0)
        TC_Show_Modelling_Matrix(m);
    // Row 3 is reset so that rotation and scale alone enter the interpolation.
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

/* Opens the segment of `key` when it names a live segment; answers whether
 * it did, so that the caller closes only what it opened. */
bool open_segment(TC_Key key)
{
    // The key has to be known to exist before its type is asked for. Every return of false comes
    // before the open, so a caller that gets false must not close anything.
    if (key == -1 || TC_Show_Existence_By_Key(key, "self") <= 0)
        return false;
    char type[64] = "";
    TC_Show_Key_Type(key, type);
    if (std::strcmp(type, "segment") != 0)
        return false;
    TC_Open_Segment_By_Key(key);
    return true;
}

} // namespace

// Sorts each axis by itself, so a and b end as the lowest and highest corners of the box they span
// and need not be either of the points passed in: (1, 5, 0) and (3, 2, 0) become (1, 2, 0) and (3,
// 5, 0).
void HUtility::Order(HPoint *a, HPoint *b)
{
    float *lo[3] = {&a->x, &a->y, &a->z};
    float *hi[3] = {&b->x, &b->y, &b->z};
    for (int i = 0; i < 3; ++i)
        if (*lo[i] > *hi[i]) {
            float t = *lo[i];
            *lo[i] = *hi[i];
            *hi[i] = t;
        }
}

// Narrowing to float leaves about seven significant digits, so small time steps get lost as the
// seconds grow. SmoothTransition reads the clock in double for its own timing.
float HUtility::GetTime()
{
    return static_cast<float>(platform::animation_seconds());
}

// The tolerance is absolute and applies to each axis separately, not to the distance between the
// points, so it does not grow with the size of the scene.
bool HUtility::PointsEqual(HPoint *a, HPoint *b)
{
    return std::fabs(a->x - b->x) < 0.0001f && std::fabs(a->y - b->y) < 0.0001f && std::fabs(a->z - b->z) < 0.0001f;
}

// Limits all three coordinates, z included, to the range -1 to 1, in place.
void HUtility::ClampPointToWindow(HPoint *point)
{
    float *c[3] = {&point->x, &point->y, &point->z};
    for (float *v : c) {
        if (*v < -1.0f)
            *v = -1.0f;
        else if (*v > 1.0f)
            *v = 1.0f;
    }
}

// Works in place and divides by the length as it stands, so the caller must pass a vector of
// non-zero length; normalized above is the variant that accepts zero.
void HUtility::NormalizeDoublePrecisionVector(double *v)
{
    double length = ComputeDoublePrecisionVectorLength(v);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

double HUtility::ComputeDoublePrecisionVectorLength(double *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The out array must be distinct from a and b: out[0] is written before a[0] and b[0] are read for
// the other two components.
void HUtility::ComputeDoublePrecisionCrossProduct(double *a, double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double HUtility::ComputeDoublePrecisionDotProduct(double *a, double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Gives two perpendicular unit vectors from the segment's net camera: out1 points from the target
// to the camera position, and out2 lies in the plane of out1 and the up vector, pointing against
// up. For a camera at (0, 0, 5) looking at the origin with up (0, 1, 0), out1 is (0, 0, 1), side
// is (-1, 0, 0) and out2 is (0, -1, 0). Up must not be parallel to the line of sight. Both outputs
// keep their old values when the key names no live segment.
void HUtility::GetViewplaneVectors(TC_Key segment, double *out1, double *out2)
{
    HPoint up, position, target;
    if (!open_segment(segment))
        return;
    TC_Show_Net_Camera_Up_Vector(&up.x, &up.y, &up.z);
    TC_Show_Net_Camera_Position(&position.x, &position.y, &position.z);
    TC_Show_Net_Camera_Target(&target.x, &target.y, &target.z);
    TC_Close_Segment();

    // The subtraction is done in double, so that close points far from the origin lose no further
    // digits here.
    double d[3] = {double(position.x) - target.x, double(position.y) - target.y, double(position.z) - target.z};
    double u[3] = {up.x, up.y, up.z};
    double side[3];
    out1[0] = d[0];
    out1[1] = d[1];
    out1[2] = d[2];
    NormalizeDoublePrecisionVector(out1);
    ComputeDoublePrecisionCrossProduct(d, u, side);
    NormalizeDoublePrecisionVector(side);
    ComputeDoublePrecisionCrossProduct(out1, side, out2);
}

// Hands out rows 0, 1 and 3 of the matrix, in that order; in the layout of GetMatrixFromCamera
// these are the side axis, the up axis and the translation.
void HUtility::GetCameraFromMatrix(float *matrix, HPoint *, HPoint *a, HPoint *b, HPoint *c)
{
    a->Set(matrix[0], matrix[1], matrix[2]);
    b->Set(matrix[4], matrix[5], matrix[6]);
    c->Set(matrix[12], matrix[13], matrix[14]);
}

// Builds rows from the camera's axes: row 0 is up cross view, row 1 is view cross row 0, and row 2
// is the view direction from position to target. A view along (0, 0, 1) with up (0, 1, 0) gives
// the identity. Rows 0 and 1 have unit length only if up is perpendicular to the view direction,
// which MatrixToQuaternion relies on. SmoothTransition reads rows 1 and 2 back as up and view
// direction.
void HUtility::GetMatrixFromCamera(HPoint target, HPoint position, HPoint up, HPoint translation, float *matrix)
{
    HPoint v = normalized(minus(target, position));
    HPoint u = normalized(up);
    HPoint x = cross(u, v);
    HPoint y = cross(v, x);
    HPoint const rows[3] = {x, y, v};
    for (int r = 0; r < 3; ++r) {
        matrix[4 * r + 0] = rows[r].x;
        matrix[4 * r + 1] = rows[r].y;
        matrix[4 * r + 2] = rows[r].z;
        matrix[4 * r + 3] = 0.0f;
    }
    matrix[12] = translation.x;
    matrix[13] = translation.y;
    matrix[14] = translation.z;
    matrix[15] = 1.0f;
}

// The field sizes are compared exactly, so even a tiny change of zoom counts as a different camera
// and gets animated.
bool HUtility::CamerasEqual(HCamera const &a, HCamera const &b)
{
    return a.position.Equal(b.position) && a.target.Equal(b.target) && a.up_vector.Equal(b.up_vector) &&
           a.field_width == b.field_width && a.field_height == b.field_height &&
           std::strcmp(a.projection, b.projection) == 0;
}

// Maps the time share t to the share of the way covered, for a speed that rises evenly during a,
// holds during b and falls evenly during c. The shares should add up to 1, and t should lie
// between 0 and 1.
float HUtility::EaseInEaseOut(float t, float a, float b, float c)
{
    // The peak speed is chosen so that the area under the speed curve, v * (a / 2 + b + c / 2), is
    // 1. For 0.49, 0.02 and 0.49 it is 2 / 1.02, about 1.96; at t = 0.5 the way covered is 0.480 +
    // 0.020 = 0.5.
    float v = 2.0f / (2.0f * b + a + c);
    float d;
    if (t <= a)
        d = a > 0.0f ? t * t * (v / a) / 2.0f : 0.0f; /* no acceleration share: nothing covered at t = 0 */
    else {
        d = v * a / 2.0f;
        if (t <= a + b)
            d += v * (t - a);
        else {
            // s is the time since braking began; at s = c the last term has grown to v * c / 2,
            // which completes the area of 1.
            float s = t - (a + b);
            d += v * b + v * s * (1.0f - s / c / 2.0f);
        }
    }
    // Rounding can push the sum slightly over 1, which would carry the caller past its end point.
    return d > 1.0f ? 1.0f : d;
}

void HUtility::SmoothTransition(HPoint const &start_position, HPoint const &start_target, HPoint const &start_up,
                                float start_width, float start_height, HPoint const &end_position,
                                HPoint const &end_target, HPoint const &end_up, float end_width, float end_height,
                                HBaseView *view)
{
    if (!view)
        return;

    /* The end field takes the window's aspect, widened rather than cut. */
    char pixels[256] = "";
    if (open_segment(view->GetViewKey())) {
        TC_Show_Device_Info(".", "pixels", pixels);
        TC_Close_Segment();
    }
    int width = 0, height = 0;
    // Unless both numbers are read, the field stays as passed; this covers a view segment that
    // could not be opened, since the text is then still empty. The width test guards the division
    // below.
    if (std::sscanf(pixels, "%d, %d", &width, &height) == 2 && width > 0 && height > 0 && end_width > 0.0f) {
        // In a window of 800 by 400 pixels the aspect is 0.5: an end field of 10 by 10 becomes 20
        // by 10, and one of 10 by 2 becomes 10 by 5.
        float aspect = float(height) / float(width);
        if (end_height / end_width > aspect)
            end_width = end_height / aspect;
        else
            end_height = end_width * aspect;
    }

    // Opened just to learn whether the key is live, and closed at once so that the early returns
    // below leave no segment open.
    bool const has_scene = open_segment(view->GetSceneKey());
    if (has_scene)
        TC_Close_Segment();
    // In this render mode the camera jumps to its end in one step, with no frames in between.
    if (view->GetRenderMode() == 4) {
        if (has_scene) {
            TC_Open_Segment_By_Key(view->GetSceneKey());
            TC_Set_Camera_Target(end_target.x, end_target.y, end_target.z);
            TC_Set_Camera_Position(end_position.x, end_position.y, end_position.z);
            TC_Set_Camera_Up_Vector(end_up.x, end_up.y, end_up.z);
            TC_Set_Camera_Field(end_width, end_height);
            TC_Close_Segment();
        }
        view->CameraPositionChanged(false, false);
        view->Update();
        return;
    }

    HCamera from, to;
    from.position = start_position;
    from.target = start_target;
    from.up_vector = start_up;
    from.field_width = start_width;
    from.field_height = start_height;
    // Both cameras get the same projection, so that it has no influence on the comparison below.
    from.SetProjection("p");
    to.position = end_position;
    to.target = end_target;
    to.up_vector = end_up;
    to.field_width = end_width;
    to.field_height = end_height;
    to.SetProjection("p");
    /* Nothing to animate: equal cameras, or a view without its scene. */
    if (CamerasEqual(from, to) || !has_scene) {
        view->Update();
        return;
    }

    HPoint d1 = minus(start_target, start_position);
    HPoint d2 = minus(end_target, end_position);
    float l1 = length_of(d1), l2 = length_of(d2);
    HPoint u1 = normalized(d1), u2 = normalized(d2);
    // The quaternions are needed only when the view direction turns. Otherwise the position moves
    // along a straight line, which also covers panning and zooming.
    bool rotate = std::fabs(u1.x - u2.x) >= 0.0001f || std::fabs(u1.y - u2.y) >= 0.0001f ||
                  std::fabs(u1.z - u2.z) >= 0.0001f;
    float q1[4] = {}, q2[4] = {};
    HPoint delta_position;
    if (rotate) {
        camera_quaternion(start_target, start_position, start_up, q1);
        camera_quaternion(end_target, end_position, end_up, q2);
        // Must follow both conversions and come before the loop, as every frame blends from the
        // same pair.
        take_short_way(q1, q2);
    } else
        delta_position = minus(end_position, start_position);
    HPoint delta_target = minus(end_target, start_target);
    float delta_width = end_width - start_width, delta_height = end_height - start_height;

    // The clock is read after the preparations, so their cost does not shorten the animation.
    double start_time = platform::animation_seconds();
    double duration = view->GetSmoothTransitionDuration();
    // The scene segment stays open for the whole loop because the camera calls act on the open
    // segment; each way out of the loop has to reach the close below it.
    TC_Open_Segment_By_Key(view->GetSceneKey());
    for (;;) {
        // Progress follows the clock and not a frame count, so a slow view draws fewer frames in
        // the same time. A duration of zero or less gives s = 1 at once: a single frame, at the
        // end camera.
        double s = duration > 0.0 ? (platform::animation_seconds() - start_time) / duration : 1.0;
        /* The last step lands exactly on the end camera: in floats the ease
         * curve may stop a hair short of 1 and the loop would never end. */
        float f;
        if (s >= 1.0)
            f = 1.0f;
        else {
            f = EaseInEaseOut(float(s), 0.49f, 0.02f, 0.49f);
            if (f < 0.0f)
                f = 0.0f;
        }
        HPoint target(start_target.x + f * delta_target.x, start_target.y + f * delta_target.y,
                      start_target.z + f * delta_target.z);
        if (rotate) {
            float q[4], m[16];
            TransitionQuaternion(q1, q2, f, q);
            QuaternionToMatrix(q, m);
            // The distance is blended separately from the direction, so the camera swings around
            // the moving target instead of cutting through the chord between the two positions.
            float distance = l1 + f * (l2 - l1);
            // Row 2 is the view direction, so stepping back along it from the target gives the
            // position. At f = 1 this is end_target minus l2 times the end direction, which is
            // end_position.
            TC_Set_Camera_Position(target.x - distance * m[8], target.y - distance * m[9],
                                   target.z - distance * m[10]);
            TC_Set_Camera_Up_Vector(m[4], m[5], m[6]);
        } else
            TC_Set_Camera_Position(start_position.x + f * delta_position.x, start_position.y + f * delta_position.y,
                                   start_position.z + f * delta_position.z);
        TC_Set_Camera_Target(target.x, target.y, target.z);
        TC_Set_Camera_Field(start_width + f * delta_width, start_height + f * delta_height);
        view->CameraPositionChanged(false, false);
        // The control object is optional, hence the test; it is told about activity on every
        // frame.
        if (HConstantFrameRate *control = view->GetConstantFrameRateObject())
            control->SetNoActivity(false);
        view->ForceUpdate();
        // Tested after drawing, so that the frame at the end camera is shown before the loop ends.
        if (f >= 1.0f)
            break;
    }
    TC_Close_Segment();
    view->Update();
}

void HUtility::SmoothTransition(HCamera const &from, HCamera const &to, HBaseView *view)
{
    // The projections of the two cameras are not passed on; the other overload works with the same
    // one for both.
    SmoothTransition(from.position, from.target, from.up_vector, from.field_width, from.field_height, to.position,
                     to.target, to.up_vector, to.field_width, to.field_height, view);
}

// Both vectors may have any length, as the copies are normalized here. A zero vector on either
// side leaves a zero axis and gives the identity.
void HUtility::ComputeVectorToVectorRotationMatrix(float *matrix, HPoint from, HPoint to)
{
    from = normalized(from);
    to = normalized(to);
    HPoint axis = cross(from, to);
    float axis_length = length_of(axis);
    if (axis_length == 0.0f) {
        set_identity(matrix);
        return;
    }
    // The cross and dot products of unit vectors are the sine and cosine of the angle, and atan2
    // of the two stays accurate near 0 and 180 degrees, where acos would not. From (1, 0, 0) to
    // (0, 1, 0) they are 1 and 0, so 90 degrees about z, handed on as -90.
    double angle = std::atan2(double(axis_length), double(dot(from, to))) * degrees_per_radian;
    TC_Compute_Offaxis_Rotation(axis.x, axis.y, axis.z, -angle, matrix);
}

void HUtility::QuaternionToMatrix(float *q, float *m)
{
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float norm = x * x + y * y + z * z + w * w;
    // Dividing by the squared norm makes the result a pure rotation even for a quaternion that is
    // not of unit length; a zero quaternion gives s = 0 and so the identity. A quarter turn about
    // z, (0, 0, 0.7071, 0.7071), gives m[1] = 1 and m[4] = -1.
    float s = norm > 0.0f ? 2.0f / norm : 0.0f;
    m[0] = 1.0f - s * (y * y + z * z);
    m[1] = s * (x * y + z * w);
    m[2] = s * (x * z - y * w);
    m[3] = 0.0f;
    m[4] = s * (x * y - z * w);
    m[5] = 1.0f - s * (x * x + z * z);
    m[6] = s * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = s * (x * z + y * w);
    m[9] = s * (y * z - x * w);
    m[10] = 1.0f - s * (x * x + y * y);
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// The inverse of QuaternionToMatrix. The matrix must be a pure rotation, so a caller has to divide
// out any scale first, as SmoothQuaternionTransition does.
void HUtility::MatrixToQuaternion(float *m, float *q)
{
    float trace = m[0] + m[5] + m[10];
    if (trace > 0.0f) {
        // For a rotation the trace plus 1 is four times w squared, so r is 2w, and each difference
        // of mirrored entries is 4w times one component. The identity has trace 3, hence r = 2 and
        // w = 1.
        float r = std::sqrt(trace + 1.0f);
        q[3] = r / 2.0f;
        q[0] = (m[6] - m[9]) / (2.0f * r);
        q[1] = (m[8] - m[2]) / (2.0f * r);
        q[2] = (m[1] - m[4]) / (2.0f * r);
        return;
    }
    // With a trace of zero or less, w may be close to zero and unfit as a divisor. The largest
    // diagonal entry picks the component to start from instead, which keeps r well away from zero.
    int i = 0;
    if (m[5] > m[0])
        i = 1;
    if (m[10] > m[5 * i])
        i = 2;
    // j and k follow i in cyclic order, which keeps the signs right. For a half turn about z the
    // diagonal is -1, -1, 1, so i = 2, j = 0, k = 1, r = 2 and the result is (0, 0, 1, 0).
    int j = (i + 1) % 3, k = (j + 1) % 3;
    float r = std::sqrt(m[5 * i] - (m[5 * j] + m[5 * k]) + 1.0f);
    q[i] = r / 2.0f;
    q[3] = (m[4 * j + k] - m[4 * k + j]) / (2.0f * r);
    q[j] = (m[4 * i + j] + m[4 * j + i]) / (2.0f * r);
    q[k] = (m[4 * i + k] + m[4 * k + i]) / (2.0f * r);
}

void HUtility::TransitionQuaternion(float *q1, float *q2, float t, float *out)
{
    // For unit quaternions c is the cosine of the angle between them. Callers that ran
    // take_short_way first have c at zero or above, apart from rounding, and so stay in the first
    // branch.
    float c = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
    if (c + 1.0f > 0.00001f) {
        float a, b;
        // Spherical weights divide by the sine, which vanishes as the two meet, so nearly equal
        // quaternions are blended linearly. That branch also catches a c rounded to just above 1,
        // for which acos has no answer.
        if (1.0f - c > 0.00001f) {
            float theta = std::acos(c);
            float sine = std::sin(theta);
            a = std::sin((1.0f - t) * theta) / sine;
            b = std::sin(t * theta) / sine;
        } else {
            a = 1.0f - t;
            b = t;
        }
        for (int i = 0; i < 4; ++i)
            out[i] = a * q1[i] + b * q2[i];
        return;
    }
    /* Opposite quaternions: turn through a perpendicular one. */
    out[0] = -q1[1];
    // Reads q1[0] after out[0] has been written, so out must not be the same array as q1.
    out[1] = q1[0];
    out[2] = -q1[3];
    out[3] = q1[2];
    float a = std::sin((1.0f - t) * 1.5707963f), b = std::sin(t * 1.5707963f);
    for (int i = 0; i < 3; ++i)
        out[i] = a * q1[i] + b * out[i];
}

// Animates the rotation and scale of from_segment towards those of to_segment, which is just read.
// Each step covers a fixed 5 percent, so 20 steps arrive at the target and fewer stop on the way.
void HUtility::SmoothQuaternionTransition(HBaseView *view, char *from_segment, char *to_segment, int steps)
{
    if (!from_segment || !to_segment)
        return;
    float from_matrix[16], to_matrix[16];
    TC_Open_Segment(to_segment);
    rotation_of_open_segment(to_matrix);
    TC_Close_Segment();
    TC_Open_Segment(from_segment);
    rotation_of_open_segment(from_matrix);
    TC_Close_Segment();

    // The length of row 0 is taken as the scale of the whole matrix, which assumes the same scale
    // on all three axes.
    float scale_from = std::sqrt(from_matrix[0] * from_matrix[0] + from_matrix[1] * from_matrix[1] +
                                 from_matrix[2] * from_matrix[2]);
    float scale_to = std::sqrt(to_matrix[0] * to_matrix[0] + to_matrix[1] * to_matrix[1] + to_matrix[2] * to_matrix[2]);
    // Covers rows 0 to 2. A zero scale is skipped to avoid dividing by it.
    for (int i = 0; i < 12; ++i) {
        if (scale_from > 0.0f)
            from_matrix[i] /= scale_from;
        if (scale_to > 0.0f)
            to_matrix[i] /= scale_to;
    }
    float q1[4], q2[4];
    MatrixToQuaternion(from_matrix, q1);
    MatrixToQuaternion(to_matrix, q2);
    take_short_way(q1, q2);

    TC_Open_Segment(from_segment);
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) * 0.05f;
        float q[4], m[16];
        TransitionQuaternion(q1, q2, t, q);
        QuaternionToMatrix(q, m);
        // The scale taken out before the conversion is blended linearly and put back, since the
        // quaternion carries rotation alone.
        float scale = scale_from + (scale_to - scale_from) * t;
        for (int e = 0; e < 12; ++e)
            m[e] *= scale;
        TC_UnSet_Modelling_Matrix();
        TC_Set_Modelling_Matrix(m);
        // Without a view the segment is still changed, just not redrawn between steps.
        if (view)
            view->Update();
    }
    TC_Close_Segment();
}

// Works on the open segment, which the caller must provide. The direction from end to start is
// split into an elevation above the xz plane and an azimuth within it, and these are applied as
// rotations.
void HUtility::RotateToVector(HPoint start, HPoint end, bool translate)
{
    float dx = start.x - end.x, dy = start.y - end.y, dz = start.z - end.z;
    float horizontal = dx * dx + dz * dz;

    // The ratio reduces to horizontal length over full length, the cosine of the elevation. A
    // difference of (3, 4, 0) gives 9 / 15 = 0.6, about 53 degrees. For a vertical difference the
    // numerator is 0, so the substitute denominator yields 90 degrees.
    float denominator = std::sqrt((dx * dx + dy * dy + dz * dz) * horizontal);
    if (denominator == 0.0f)
        denominator = 0.0000001f;
    float ratio = horizontal / denominator;
    // Keeps rounding from pushing the ratio above 1, where acos fails; the smallest angle is
    // therefore about 0.26 degrees.
    if (ratio > 0.99999f)
        ratio = 0.99999f;
    float elevation = std::acos(ratio) * 57.295776f;
    if (start.y < end.y)
        elevation = -elevation;

    denominator = std::sqrt(dx * dx * horizontal);
    if (denominator == 0.0f)
        denominator = 0.0000001f;
    ratio = dx * dx / denominator;
    if (ratio > 0.99999f)
        ratio = 0.99999f;
    float azimuth = std::acos(ratio) * 57.295776f;
    // The cosine was built from the size of dx, so the angle lies between 0 and 90 degrees and the
    // signs of dx and dz must place it. With dx = dz = -1, 45 degrees becomes -135.
    if (start.x > end.x && start.z > end.z)
        ;
    else if (start.x > end.x && start.z < end.z)
        azimuth = -azimuth;
    else if (start.x < end.x && start.z < end.z)
        azimuth = -(180.0f - azimuth);
    else
        azimuth = 180.0f - azimuth;

    // The order of these calls matters, since rotations about different axes do not commute.
    TC_Rotate_Object(90.0, 0.0, 0.0);
    TC_Rotate_Object(-elevation, 0.0, 0.0);
    TC_Rotate_Object(0.0, 90.0 - azimuth, 0.0);
    if (translate)
        TC_Translate_Object(start.x, start.y, start.z);
}

// Answers 0, 1 or 2 for the x, y or z axis that the camera's up vector lies closest to, whatever
// its sign. On ties z wins over both others and x wins over y. Without a live scene segment the
// preset up vector gives 2. The view must not be null.
int HUtility::CalculateMajorAxis(HBaseView *view)
{
    HPoint up(0, 0, 1);
    if (open_segment(view->GetSceneKey())) {
        TC_Show_Net_Camera_Up_Vector(&up.x, &up.y, &up.z);
        TC_Close_Segment();
    }
    float x = std::fabs(up.x), y = std::fabs(up.y), z = std::fabs(up.z);
    if (z >= x && z >= y)
        return 2;
    return x <= y ? 0 : 1;
}

void HUtility::ReadjustTarget(HBaseView *view)
{
    if (!view || !open_segment(view->GetViewKey()))
        return;
    char const *const below = "./scene/overwrite";
    // A small area around the centre is tried first, so that what the user looks at wins over
    // objects near the border; the full window is the fallback.
    int32_t hits = TC_Compute_Selection_By_Area(".", below, "v", -0.3, 0.3, -0.3, 0.3);
    if (hits <= 0)
        hits = TC_Compute_Selection_By_Area(".", below, "v", -1, 1, -1, 1);
    TC_Close_Segment();
    // The view's camera is set on its scene segment: the view segment
    // itself only carries the driver's default, which the scene's hides.
    if (hits <= 0 || !open_segment(view->GetSceneKey()))
        return;
    float window[3] = {}, selected[3] = {}, target[3] = {};
    TC_Show_Selection_Position(&window[0], &window[1], &window[2], &selected[0], &selected[1], &selected[2]);
    TC_Show_Net_Camera_Target(&target[0], &target[1], &target[2]);
    float target_seen[3] = {}, selected_seen[3] = {}, moved[3] = {};
    // A point at or behind the eye has no viewpoint depth to take.
    if (TC_Compute_Coordinates(".", "world", target, "viewpoint", target_seen) != 0 &&
        TC_Compute_Coordinates(".", "world", selected, "viewpoint", selected_seen) != 0) {
        // Only the depth is taken from the hit. The target keeps its sideways place as seen from
        // the camera and slides to the hit's distance, so the view does not swing towards the
        // object.
        target_seen[2] = selected_seen[2];
        if (TC_Compute_Coordinates(".", "viewpoint", target_seen, "world", moved) != 0)
            TC_Set_Camera_Target(moved[0], moved[1], moved[2]);
    }
    TC_Close_Segment();
}

// Converts in place when out is null. The core reads and writes three floats starting at x, so the
// coordinates of HPoint must lie next to each other in order. If the view segment is not live, out
// is not written.
void HUtility::ConvertLocalPixelsToLocalWindow(HBaseView *view, HPoint *in, HPoint *out)
{
    if (!out)
        out = in;
    if (!open_segment(view->GetViewKey()))
        return;
    TC_Compute_Coordinates(".", "local pixels", &in->x, "local window", &out->x);
    TC_Close_Segment();
}

void HUtility::InterpolateNormalAlongEdge(HPoint &p1, HPoint &na, HPoint &p2, HPoint &nb, HPoint &p, HPoint &out)
{
    float edge = length_of(minus(p2, p1));
    // The fraction comes from unsigned distances, so p is expected on the edge between p1 and p2;
    // one unit along an edge of length 4 gives 0.25. An edge of no length yields na.
    float f = edge > 0.0f ? length_of(minus(p, p1)) / edge : 0.0f;
    // A blend of two unit normals is shorter than 1 and has to be normalized again; halfway
    // between opposite normals it is zero and stays zero.
    out = normalized(HPoint(na.x + (nb.x - na.x) * f, na.y + (nb.y - na.y) * f, na.z + (nb.z - na.z) * f));
}
