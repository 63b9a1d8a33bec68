/*
 * EGeoMatrix.cpp - the modelling transform value and its mapping of the
 * other geometry values.
 *
 * Products, inversion and point transforms are done by the graphics core,
 * so that a transform built here maps points exactly as the core maps them
 * when the matrix is set on a segment: through the calling thread's manager
 * where there is one (its call lock then orders them with the thread's
 * other graphics calls), and through the core's own entry points on a
 * thread without a manager, since they touch no scene. A value therefore
 * never answers a wrong product.
 */
#include "graphics/manager/EGeoMatrix.h"

#include "graphics/manager/wrapper_support.h"
#include "tolvar.h"

namespace {

/* out = a x b. */
void matrix_product(float const *a, float const *b, float *out)
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Compute_Matrix_Product(a, b, out);
    else
        TC_Compute_Matrix_Product(a, b, out);
}

/* out = the inverse of m; false, out untouched, for a singular m. */
bool matrix_inverse(float const *m, float *out)
{
    if (ITolvarManager *manager = wrapper_manager())
        return manager->TC_Compute_Matrix_Inverse(m, out) != 0;
    return TC_Compute_Matrix_Inverse(m, out) != 0;
}

/* `count` points of three floats mapped by matrix into out. */
void transformed_points(int count, float const *points, float const *matrix, float *out)
{
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Compute_Transformed_Points(count, reinterpret_cast<tt_point const *>(points), matrix,
                                               reinterpret_cast<tt_point *>(out));
    else
        TC_Compute_Transformed_Points(count, points, matrix, out);
}

} // namespace

EGeoMatrix::EGeoMatrix() { SetToIdentity(); }

void EGeoMatrix::SetToIdentity()
{
    for (int i = 0; i < 16; ++i)
        m_elements[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

float EGeoMatrix::GetAt(int row, int column) const
{
    if (static_cast<unsigned>(row) > 3u || static_cast<unsigned>(column) > 3u)
        return 0.0f;
    return m_elements[4 * row + column];
}

void EGeoMatrix::SetAt(int row, int column, float value)
{
    if (static_cast<unsigned>(row) > 3u || static_cast<unsigned>(column) > 3u)
        return;
    m_elements[4 * row + column] = value;
}

EGeoPoint EGeoMatrix::GetTranslation() const
{
    return EGeoPoint(m_elements[12], m_elements[13], m_elements[14]);
}

void EGeoMatrix::SetTranslation(EGeoPoint const &t)
{
    m_elements[12] = t.x;
    m_elements[13] = t.y;
    m_elements[14] = t.z;
}

EGeoPoint EGeoMatrix::GetXDirection() const
{
    return EGeoPoint(m_elements[0], m_elements[1], m_elements[2]).Direction();
}

EGeoPoint EGeoMatrix::GetYDirection() const
{
    return EGeoPoint(m_elements[4], m_elements[5], m_elements[6]).Direction();
}

EGeoPoint EGeoMatrix::GetZDirection() const
{
    return EGeoPoint(m_elements[8], m_elements[9], m_elements[10]).Direction();
}

void EGeoMatrix::SetXDirection(EGeoPoint const &v)
{
    m_elements[0] = v.x;
    m_elements[1] = v.y;
    m_elements[2] = v.z;
}

void EGeoMatrix::SetYDirection(EGeoPoint const &v)
{
    m_elements[4] = v.x;
    m_elements[5] = v.y;
    m_elements[6] = v.z;
}

void EGeoMatrix::SetZDirection(EGeoPoint const &v)
{
    m_elements[8] = v.x;
    m_elements[9] = v.y;
    m_elements[10] = v.z;
}

void EGeoMatrix::Append(EGeoMatrix const &m)
{
    matrix_product(m_elements, m.m_elements, m_elements);
}

EGeoMatrix EGeoMatrix::Product(EGeoMatrix const &m) const
{
    EGeoMatrix result;
    matrix_product(m_elements, m.m_elements, result.m_elements);
    return result;
}

EGeoMatrix EGeoMatrix::GetInverse() const
{
    EGeoMatrix result;
    GetInverse(result);
    return result;
}

bool EGeoMatrix::GetInverse(EGeoMatrix &inverse) const
{
    /* The core leaves its output alone for a singular matrix, so the result
     * starts as the identity. A separate buffer lets `inverse` be *this. */
    EGeoMatrix result;
    bool const ok = matrix_inverse(m_elements, result.m_elements);
    inverse = result;
    return ok;
}

EGeoMatrix EGeoMatrix::Translate(EGeoPoint const &t) const
{
    EGeoMatrix result(*this);
    result.m_elements[12] += t.x;
    result.m_elements[13] += t.y;
    result.m_elements[14] += t.z;
    return result;
}

bool EGeoMatrix::IsIdentity() const { return Equals(EGeoMatrix()); }

bool EGeoMatrix::Equals(EGeoMatrix const &m) const
{
    for (int i = 0; i < 16; ++i)
        if (m_elements[i] != m.m_elements[i])
            return false;
    return true;
}

EGeoPoint EGeoMatrix::TransformPoint(EGeoPoint const &p) const
{
    float in[3] = {p.x, p.y, p.z};
    float out[3];
    transformed_points(1, in, m_elements, out);
    return EGeoPoint(out[0], out[1], out[2]);
}

EGeoPoint EGeoMatrix::TransformDirection(EGeoPoint const &v) const
{
    return TransformPoint(v).Subtract(TransformPoint(EGeoPoint())).Direction();
}

float EGeoMatrix::TransformDistance(float d) const
{
    return TransformPoint(EGeoPoint(d, 0.0f, 0.0f)).Subtract(TransformPoint(EGeoPoint())).Length();
}

EGeoLine EGeoMatrix::TransformLine(EGeoLine const &l) const
{
    return EGeoLine(TransformPoint(l.GetStart()), TransformPoint(l.GetEnd()));
}

EGeoPlane EGeoMatrix::TransformPlane(EGeoPlane const &p) const
{
    return EGeoPlane(TransformPoint(p.GetOrigin()), TransformDirection(p.GetNormalVec()));
}

EGeoCircle EGeoMatrix::TransformCircle(EGeoCircle const &c) const
{
    EGeoPoint p1, p2, p3;
    c.GetThreePoints(p1, p2, p3);
    return EGeoCircle(TransformPoint(p1), TransformPoint(p2), TransformPoint(p3), c.IsCompleteCircle());
}

EGeoHole EGeoMatrix::TransformHole(EGeoHole const &h) const
{
    return EGeoHole(TransformPoint(h.GetAxisStart()), TransformPoint(h.GetAxisEnd()),
                    2.0f * TransformDistance(h.GetDiameter() * 0.5f));
}

EGeoSphere EGeoMatrix::TransformSphere(EGeoSphere const &s) const
{
    return EGeoSphere(TransformPoint(s.GetCenter()), TransformDistance(s.GetRadius()));
}

EGeoPolyline EGeoMatrix::TransformPolyline(EGeoPolyline const &p) const
{
    EGeoPolyline result;
    int const n = p.GetNumberOfPoints();
    result.SetNumberOfPoints(n);
    if (n > 0)
        transformed_points(n, &p.GetPointBuffer()->x, m_elements, &result.GetPointBuffer()->x);
    return result;
}

EGeoMatrix::operator float *() { return m_elements; }
