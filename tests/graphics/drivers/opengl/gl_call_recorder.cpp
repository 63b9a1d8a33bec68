/*
 * gl_call_recorder.cpp - the GL entry points of the test executable: each
 * records its call while recording is on and forwards to the next
 * definition of the same name (the GL library's).
 */
#include "gl_call_recorder.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace glrec {

// Stands between the driver and the GL and GLU libraries by defining the same entry points in the
// test executable. A wrapper turns its arguments into text with join(), hands that to record(),
// then forwards through a pointer that next() looks up on the first call. The recorded texts sit
// in one shared state that start() clears and the query functions read. Texture names are tracked
// apart from it, in a set that glGenTextures fills and glDeleteTextures empties through the
// function declared here, whose body comes further down.
void forget_textures(GLsizei n, const GLuint *names);

namespace {

// `lock` covers both the flag and the list where calls are added, so a call is either wholly
// recorded or not at all.
struct state {
    std::mutex lock;
    bool on = false;
    std::vector<std::string> calls;
};

// The state is built on first use, so a wrapper called during another file's static initialisation
// still finds it constructed.
state &recorder()
{
    static state s;
    return s;
}

// The flag is tested under the same lock that stop() takes, so nothing is appended once stop() has
// returned. A call without arguments is stored as the bare name, with no trailing space, which the
// exact comparison in count() relies on.
void record(const char *name, const std::string &arguments)
{
    state &s = recorder();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.on)
        s.calls.push_back(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
}

template <typename Function>
Function next(const char *name)
{
    // RTLD_NEXT starts the search after the object holding this code. An ordinary lookup by name
    // could find the wrapper itself, which would then call itself without end.
    void *address = dlsym(RTLD_NEXT, name);
    if (!address) {
        // Ending here names the missing entry point; going on would mean a call through a null
        // pointer.
        std::fprintf(stderr, "gl_call_recorder: no %s in the GL library\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

// Chosen by wrappers whose argument list is `()`, such as glEnd. The template below ends its own
// recursion and does not come here.
std::string join() { return {}; }
// Builds the text from the first argument and recurses on the rest, with one space between them:
// (255, 0, 0) gives "255 0 0".
template <typename First, typename... Rest>
std::string join(First first, Rest... rest)
{
    std::string text;
    if constexpr (std::is_floating_point_v<First>) {
        char buffer[32];
        // %g keeps six significant digits and drops trailing zeros, so 1.0f reads "1" and 0.5f
        // reads "0.5". Expected texts in tests have to be written that way.
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(first));
        text = buffer;
    } else if constexpr (std::is_pointer_v<First>) {
        // Addresses change from run to run, so a fixed word keeps the text comparable. A null
        // pointer gives the same word.
        text = "ptr";
    } else {
        // The wide type holds a 32-bit GLenum or GLuint without turning it negative, and GLubyte
        // values come out as numbers rather than characters.
        text = std::to_string(static_cast<long long>(first));
    }
    if constexpr (sizeof...(rest) > 0)
        return text + " " + join(rest...);
    return text;
}

} // namespace

void start()
{
    state &s = recorder();
    std::lock_guard<std::mutex> guard(s.lock);
    // Clearing and switching on happen under one lock, so no earlier call is left at the head of
    // the new list.
    s.calls.clear();
    s.on = true;
}

void stop()
{
    state &s = recorder();
    std::lock_guard<std::mutex> guard(s.lock);
    // The list is kept, so it can be read until the next start().
    s.on = false;
}

// This refers to the live list: a later start() empties it and further recorded calls may move its
// elements, so copy what must last.
const std::vector<std::string> &calls() { return recorder().calls; }

int count(const std::string &prefix)
{
    int n = 0;
    // A match has to end at a whole word: "glVertex3f" does not count "glVertex3fv ptr", and
    // "glBegin 1" would not count "glBegin 10".
    for (const std::string &call : recorder().calls)
        if (call == prefix || call.compare(0, prefix.size() + 1, prefix + " ") == 0)
            ++n;
    return n;
}

// Plain text prefix, looser than count(): "glEnd" also returns "glEndList" calls.
std::vector<std::string> matching(const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &call : recorder().calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

// Uses the loose prefix of matching(). `from` must not be negative, so check a result for -1
// before passing it on; a value past the end gives -1. Passing the last index plus one finds the
// next match.
int find(const std::string &prefix, int from)
{
    const auto &all = recorder().calls;
    for (int i = from; i < static_cast<int>(all.size()); ++i)
        if (all[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

} // namespace glrec

/* The wrapped entry points: RESULT name(PARAMETERS) records NAME with the
 * arguments and forwards. */
#define GLREC_VOID(name, params, args)                                                            \
    extern "C" void name params                                                                   \
    {                                                                                             \
        glrec::record(#name, glrec::join args);                                                   \
        static auto real = glrec::next<void(*) params>(#name);                                    \
        real args;                                                                                \
    }

// `args` carries its own parentheses, so the one text serves both join() and the forwarded call.
// glBegin(GL_LINES) records "glBegin 1". The arguments are joined even while recording is off, as
// only record() looks at the flag.
GLREC_VOID(glBegin, (GLenum mode), (mode))
GLREC_VOID(glEnd, (), ())
GLREC_VOID(glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
GLREC_VOID(glColor3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b))
GLREC_VOID(glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a))
GLREC_VOID(glEnable, (GLenum cap), (cap))
GLREC_VOID(glDisable, (GLenum cap), (cap))
GLREC_VOID(glPolygonStipple, (const GLubyte *mask), (mask))
GLREC_VOID(glLineWidth, (GLfloat width), (width))
GLREC_VOID(glLineStipple, (GLint factor, GLushort pattern), (factor, pattern))
GLREC_VOID(glPointSize, (GLfloat size), (size))
GLREC_VOID(glClear, (GLbitfield mask), (mask))
GLREC_VOID(glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
GLREC_VOID(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GLREC_VOID(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GLREC_VOID(glShadeModel, (GLenum mode), (mode))
GLREC_VOID(glDepthMask, (GLboolean flag), (flag))
GLREC_VOID(glDepthRange, (GLclampd n, GLclampd f), (n, f))
GLREC_VOID(glDepthFunc, (GLenum f), (f))
GLREC_VOID(glBlendFunc, (GLenum s, GLenum d), (s, d))
GLREC_VOID(glRecti, (GLint x1, GLint y1, GLint x2, GLint y2), (x1, y1, x2, y2))
GLREC_VOID(glClipPlane, (GLenum plane, const GLdouble *equation), (plane, equation))
GLREC_VOID(glDrawBuffer, (GLenum mode), (mode))
GLREC_VOID(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
GLREC_VOID(glEnableClientState, (GLenum array), (array))
GLREC_VOID(glDisableClientState, (GLenum array), (array))
GLREC_VOID(glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer),
           (size, type, stride, pointer))
GLREC_VOID(glColorPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer),
           (size, type, stride, pointer))
GLREC_VOID(glMatrixMode, (GLenum mode), (mode))
GLREC_VOID(glLoadIdentity, (), ())
GLREC_VOID(glLoadMatrixf, (const GLfloat *m), (m))
GLREC_VOID(glPushMatrix, (), ())
GLREC_VOID(glPopMatrix, (), ())
GLREC_VOID(glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
GLREC_VOID(glStencilFunc, (GLenum f, GLint r, GLuint m), (f, r, m))
GLREC_VOID(glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))
GLREC_VOID(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))

// 3D vertices and normals, the flush before a query result, the XOR of quick moves.
GLREC_VOID(glVertex3fv, (const GLfloat *v), (v))
GLREC_VOID(glNewList, (GLuint list, GLenum mode), (list, mode))
GLREC_VOID(glEndList, (), ())
GLREC_VOID(glCallList, (GLuint list), (list))
GLREC_VOID(glListBase, (GLuint base), (base))
GLREC_VOID(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices))
GLREC_VOID(glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
GLREC_VOID(glFlush, (), ())
GLREC_VOID(glLogicOp, (GLenum op), (op))

GLREC_VOID(glTexImage2D,
           (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
            GLenum type, const void *pixels),
           (target, level, internal, w, h, border, format, type, pixels))
GLREC_VOID(glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))
// Recorded with the first name deleted rather than the array's address.
extern "C" void glDeleteTextures(GLsizei n, const GLuint *names)
{
    // Deleting names 7 and 9 gives "glDeleteTextures 2 7". With no names the second number is 0,
    // and the array is not read.
    glrec::record("glDeleteTextures", glrec::join(n, n > 0 && names ? names[0] : 0u));
    // Done before forwarding: once GL has freed a name it may hand it out again, and forgetting it
    // afterwards could drop the new texture.
    glrec::forget_textures(n, names);
    static auto real = glrec::next<void (*)(GLsizei, const GLuint *)>("glDeleteTextures");
    real(n, names);
}
GLREC_VOID(glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
GLREC_VOID(glDrawPixels, (GLsizei w, GLsizei h, GLenum format, GLenum type, const void *pixels),
           (w, h, format, type, pixels))

// The placement of quadric solids and the GLU calls of curves and solids.
GLREC_VOID(glMultMatrixf, (const GLfloat *m), (m))
GLREC_VOID(glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
struct GLUquadric;
// The GLU objects are only passed on by pointer, so incomplete types are enough.
struct GLUnurbs;
GLREC_VOID(gluCylinder, (GLUquadric * q, GLdouble base, GLdouble top, GLdouble height, GLint slices, GLint stacks),
           (q, base, top, height, slices, stacks))
GLREC_VOID(gluDisk, (GLUquadric * q, GLdouble inner, GLdouble outer, GLint slices, GLint loops),
           (q, inner, outer, slices, loops))
GLREC_VOID(gluSphere, (GLUquadric * q, GLdouble radius, GLint slices, GLint stacks), (q, radius, slices, stacks))
GLREC_VOID(gluQuadricDrawStyle, (GLUquadric * q, GLenum style), (q, style))
GLREC_VOID(gluBeginCurve, (GLUnurbs * n), (n))
GLREC_VOID(gluEndCurve, (GLUnurbs * n), (n))
// Recorded with the knot count, the first and last knot, the stride, the
// order and the map type.
extern "C" void gluNurbsCurve(GLUnurbs *n, GLint knot_count, GLfloat *knots, GLint stride, GLfloat *control,
                              GLint order, GLenum type)
{
    // Eight knots running from 0 to 1 with stride 3 and order 4 record as "gluNurbsCurve 8 0 1 3
    // 4" followed by the type number.
    glrec::record("gluNurbsCurve", glrec::join(knot_count, knot_count > 0 ? knots[0] : 0.0f,
                                               knot_count > 0 ? knots[knot_count - 1] : 0.0f, stride, order, type));
    static auto real =
        glrec::next<void (*)(GLUnurbs *, GLint, GLfloat *, GLint, GLfloat *, GLint, GLenum)>("gluNurbsCurve");
    real(n, knot_count, knots, stride, control, order, type);
}

/* Texture names made and not yet deleted, counted whether recording is on
 * or not. */
namespace glrec {
namespace {

// Separate from the recorder's lock, and the two are not held together: record() has released its
// own before this one is taken.
std::mutex g_texture_lock;
// start() does not reset this set, so a test for leaks should compare live_textures() before and
// after.
std::set<GLuint> g_live_textures;

} // namespace

void forget_textures(GLsizei n, const GLuint *names)
{
    std::lock_guard<std::mutex> guard(g_texture_lock);
    // Erasing a name that is not in the set does nothing, so zero, unknown and repeated names
    // leave the count right.
    for (GLsizei i = 0; names && i < n; ++i)
        g_live_textures.erase(names[i]);
}

int live_textures()
{
    std::lock_guard<std::mutex> guard(g_texture_lock);
    return static_cast<int>(g_live_textures.size());
}

} // namespace glrec

// Not recorded, so the query functions do not find this call; it only feeds the set.
extern "C" void glGenTextures(GLsizei n, GLuint *names)
{
    static auto real = glrec::next<void (*)(GLsizei, GLuint *)>("glGenTextures");
    // GL has to run first, since it writes the names that the loop below reads.
    real(n, names);
    std::lock_guard<std::mutex> guard(glrec::g_texture_lock);
    for (GLsizei i = 0; names && i < n; ++i)
        glrec::g_live_textures.insert(names[i]);
}

// Per-vertex attributes and client arrays of the triangle-strip emitters.
GLREC_VOID(glColor3fv, (const GLfloat *v), (v))
GLREC_VOID(glNormal3fv, (const GLfloat *v), (v))
GLREC_VOID(glTexCoord2fv, (const GLfloat *v), (v))
GLREC_VOID(glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer),
           (size, type, stride, pointer))
GLREC_VOID(glNormalPointer, (GLenum type, GLsizei stride, const void *pointer), (type, stride, pointer))
// Outlines of the edge actions' polygons.
GLREC_VOID(glPolygonMode, (GLenum face, GLenum mode), (face, mode))
