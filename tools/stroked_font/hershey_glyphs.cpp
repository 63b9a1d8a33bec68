/*
 * hershey_glyphs.cpp - reading ".jhf" records and composing the built-in
 * stroked font from them (see hershey_glyphs.h).
 *
 * Compositions work in the Hershey grid (y down). Accents stand centred
 * over the middle of the base letter's ink, two units above its top; the
 * cedilla hangs from the baseline. Scaled pieces (ordinals, superscripts,
 * fractions) are rounded back to whole grid units.
 */
#include "hershey_glyphs.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace hershey {

namespace {

/* ---- reading ---- */

struct cursor {
    const char *at;
    const char *end;

    bool done() const { return at >= end; }
    bool line_end() const { return *at == '\n' || *at == '\r'; }
    void skip_line_ends()
    {
        while (!done() && line_end())
            ++at;
    }
    /* The next `n` characters of the record, line ends skipped: a long
     * record continues on the next line. False when the text ends first. */
    bool take(int n, std::string &out)
    {
        out.clear();
        while (static_cast<int>(out.size()) < n) {
            if (done())
                return false;
            if (line_end()) {
                ++at;
                continue;
            }
            out.push_back(*at++);
        }
        return true;
    }
};

bool read_number(const std::string &field, int &value)
{
    value = 0;
    bool digits = false;
    for (char c : field) {
        if (c == ' ' && !digits)
            continue;
        if (c < '0' || c > '9')
            return false;
        digits = true;
        value = value * 10 + (c - '0');
    }
    return digits;
}

bool coordinate_character(char c) { return c >= '!' && c <= '~'; }

/* ---- glyph arithmetic ---- */

struct box {
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    bool empty() const { return left > right; }
    int middle() const { return (left + right) / 2; }
};

box ink(const glyph &g)
{
    box b;
    for (const auto &stroke : g.strokes)
        for (const point &p : stroke) {
            b.left = std::min(b.left, p.x);
            b.right = std::max(b.right, p.x);
            b.top = std::min(b.top, p.y);
            b.bottom = std::max(b.bottom, p.y);
        }
    return b;
}

glyph moved(glyph g, int dx, int dy)
{
    for (auto &stroke : g.strokes)
        for (point &p : stroke) {
            p.x += dx;
            p.y += dy;
        }
    g.left += dx;
    g.right += dx;
    return g;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

/* Scaled by `f` about the point (0, baseline) and then moved so that the
 * baseline lies at `baseline` and x shifts by `dx`; repeated points that
 * rounding makes are dropped. */
glyph scaled(const glyph &g, double f, int dx, int baseline)
{
    glyph out;
    out.left = rounded(g.left * f) + dx;
    out.right = rounded(g.right * f) + dx;
    for (const auto &stroke : g.strokes) {
        std::vector<point> s;
        for (const point &p : stroke) {
            const point q{rounded(p.x * f) + dx, rounded((p.y - BASELINE) * f) + baseline};
            if (s.empty() || s.back().x != q.x || s.back().y != q.y)
                s.push_back(q);
        }
        out.strokes.push_back(s);
    }
    return out;
}

/* Turned half a turn about the point (0, y_sum / 2). */
glyph turned(const glyph &g, int y_sum)
{
    glyph out;
    out.left = -g.right;
    out.right = -g.left;
    for (const auto &stroke : g.strokes) {
        std::vector<point> s;
        for (const point &p : stroke)
            s.push_back({-p.x, y_sum - p.y});
        out.strokes.push_back(s);
    }
    return out;
}

void add(glyph &to, const glyph &piece)
{
    to.strokes.insert(to.strokes.end(), piece.strokes.begin(), piece.strokes.end());
}

void add_stroke(glyph &to, std::vector<point> stroke) { to.strokes.push_back(std::move(stroke)); }

/* A dot as the Hershey sets draw one: a small closed diamond. */
std::vector<point> dot(int x, int y) { return {{x, y - 1}, {x - 1, y}, {x, y + 1}, {x + 1, y}, {x, y - 1}}; }

/* A closed ring of `n` points of radius r about (cx, cy). */
std::vector<point> ring(double cx, double cy, double r, int n)
{
    std::vector<point> s;
    for (int i = 0; i <= n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / n;
        const point p{rounded(cx + r * std::cos(a)), rounded(cy - r * std::sin(a))};
        if (s.empty() || s.back().x != p.x || s.back().y != p.y)
            s.push_back(p);
    }
    return s;
}

/* The letter without strokes wholly above the x-height (the dot of i). */
glyph dotless(const glyph &g)
{
    glyph out = g;
    out.strokes.clear();
    for (const auto &stroke : g.strokes) {
        bool below = false;
        for (const point &p : stroke)
            below = below || p.y >= -5;
        if (below)
            out.strokes.push_back(stroke);
    }
    return out;
}

enum class accent { grave, acute, circumflex, tilde, diaeresis, ring, cedilla, macron };

/* The accent's strokes with its middle at x = cx and its lowest row at
 * y = b (its top three units higher); the cedilla hangs from (cx, b). */
glyph accent_strokes(accent a, int cx, int b)
{
    glyph g;
    switch (a) {
    case accent::grave: add_stroke(g, {{cx - 2, b - 3}, {cx + 1, b}}); break;
    case accent::acute: add_stroke(g, {{cx + 2, b - 3}, {cx - 1, b}}); break;
    case accent::circumflex: add_stroke(g, {{cx - 3, b}, {cx, b - 3}, {cx + 3, b}}); break;
    case accent::tilde:
        add_stroke(g, {{cx - 4, b - 1}, {cx - 3, b - 2}, {cx - 1, b - 2}, {cx + 1, b - 1}, {cx + 3, b - 1},
                       {cx + 4, b - 2}});
        break;
    case accent::diaeresis:
        add_stroke(g, dot(cx - 3, b - 1));
        add_stroke(g, dot(cx + 3, b - 1));
        break;
    case accent::ring:
        add_stroke(g, {{cx - 1, b - 3}, {cx + 1, b - 3}, {cx + 2, b - 2}, {cx + 2, b - 1}, {cx + 1, b}, {cx - 1, b},
                       {cx - 2, b - 1}, {cx - 2, b - 2}, {cx - 1, b - 3}});
        break;
    case accent::cedilla:
        add_stroke(g, {{cx, b}, {cx - 1, b + 3}, {cx + 1, b + 3}, {cx + 2, b + 4}, {cx + 2, b + 5}, {cx + 1, b + 6},
                       {cx - 2, b + 6}});
        break;
    case accent::macron: add_stroke(g, {{cx - 4, b - 1}, {cx + 4, b - 1}}); break;
    }
    return g;
}

/* The base letter with the accent over it (under it: the cedilla). */
glyph accented(const glyph &base, accent a)
{
    glyph g = base;
    const box b = ink(base);
    if (b.empty())
        return g;
    if (a == accent::cedilla)
        add(g, accent_strokes(a, b.middle(), BASELINE));
    else
        add(g, accent_strokes(a, b.middle(), b.top - 2));
    return g;
}

/* A spacing accent on its own, at the height it takes over a small
 * letter. */
glyph spacing_accent(accent a)
{
    glyph g;
    g.left = -6;
    g.right = 6;
    add(g, accent_strokes(a, 0, a == accent::cedilla ? BASELINE : -7));
    return g;
}

/* A small raised letter or digit (ordinals, superscripts): scaled by 0.6
 * with its baseline `baseline` rows below the capitals' top. */
glyph raised(const glyph &g, int baseline) { return scaled(g, 0.6, 0, baseline); }

/* A vulgar fraction: the numerator small at the upper left, the
 * denominator small at the lower right, a slash between them. */
glyph fraction(const glyph &numerator, const glyph &denominator)
{
    glyph g;
    g.left = -13;
    g.right = 13;
    add(g, scaled(numerator, 0.45, -6, -3));
    add(g, scaled(denominator, 0.45, 6, BASELINE));
    add_stroke(g, {{7, -12}, {-7, 9}});
    return g;
}

/* Strokes of our own for the characters no Hershey set holds and no
 * composition gives. */
glyph drawn(int code, const sources &from)
{
    const std::vector<glyph> &r = from.roman;
    glyph g;
    switch (code) {
    case 0xA3:  // pound sign
        g.left = -10;
        g.right = 10;
        add_stroke(g, {{6, -10}, {5, -11}, {3, -12}, {0, -12}, {-2, -11}, {-3, -9}, {-3, 3}, {-4, 6}, {-5, 8},
                       {-7, 9}, {7, 9}});
        add_stroke(g, {{-7, -2}, {3, -2}});
        break;
    case 0xA4:  // currency sign
        g.left = -10;
        g.right = 10;
        add_stroke(g, ring(0, -2, 4.5, 16));
        add_stroke(g, {{-7, -9}, {-4, -6}});
        add_stroke(g, {{7, -9}, {4, -6}});
        add_stroke(g, {{-7, 5}, {-4, 2}});
        add_stroke(g, {{7, 5}, {4, 2}});
        break;
    case 0xA9:  // copyright sign
    case 0xAE:  // registered sign
        g.left = -14;
        g.right = 14;
        add_stroke(g, ring(0, -1.5, 10.5, 32));
        add(g, scaled(r[code == 0xA9 ? 'C' - 32 : 'R' - 32], 0.5, 0, 4));
        break;
    case 0xAB:  // left-pointing double angle quotation mark
    case 0xBB: {
        const int s = code == 0xAB ? 1 : -1;
        g.left = -8;
        g.right = 8;
        add_stroke(g, {{s * -1, -3}, {s * -5, 2}, {s * -1, 7}});
        add_stroke(g, {{s * 5, -3}, {s * 1, 2}, {s * 5, 7}});
        break;
    }
    case 0xAC:  // not sign
        g.left = -12;
        g.right = 12;
        add_stroke(g, {{-8, 0}, {8, 0}, {8, 5}});
        break;
    case 0xB6:  // pilcrow
        g.left = -9;
        g.right = 10;
        add_stroke(g, {{2, -12}, {2, 9}});
        add_stroke(g, {{6, -12}, {6, 9}});
        add_stroke(g, {{7, -12}, {-2, -12}, {-4, -11}, {-5, -9}, {-5, -7}, {-4, -5}, {-2, -4}, {2, -4}});
        break;
    case 0xC6:  // capital ae
        g.left = -11;
        g.right = 13;
        add_stroke(g, {{-8, 9}, {1, -12}, {10, -12}});
        add_stroke(g, {{1, -12}, {1, 9}, {10, 9}});
        add_stroke(g, {{1, -2}, {8, -2}});
        add_stroke(g, {{-5, 2}, {1, 2}});
        break;
    case 0xDE:  // capital thorn: a stem and the bowl of P (its strokes after the stem) let down
        g.left = r['P' - 32].left;
        g.right = r['P' - 32].right;
        add_stroke(g, {{-7, -12}, {-7, 9}});
        for (size_t i = 1; i < r['P' - 32].strokes.size(); ++i)
            add(g, moved(glyph{0, 0, {r['P' - 32].strokes[i]}}, 0, 4));
        break;
    case 0xDF:  // sharp s
        g.left = -10;
        g.right = 10;
        add_stroke(g, {{-6, 9}, {-6, -6}, {-5, -9}, {-3, -11}, {-1, -12}, {1, -12}, {3, -11}, {4, -9}, {4, -7},
                       {3, -5}, {1, -4}, {-1, -4}});
        add_stroke(g, {{1, -4}, {4, -3}, {6, -1}, {7, 1}, {7, 4}, {6, 6}, {5, 7}, {3, 8}, {1, 9}, {-1, 9}});
        break;
    case 0xF0: {  // small eth: the round of o under a curved stem with a bar
        g = r['o' - 32];
        add_stroke(g, {{7, 1}, {7, -3}, {6, -7}, {4, -10}, {1, -12}, {-2, -13}});
        add_stroke(g, {{-1, -7}, {6, -11}});
        break;
    }
    default: break;
    }
    return g;
}

/* The Latin-1 letters with an accent: base letter and accent. */
struct accented_letter {
    int code;
    char base;
    accent mark;
};
const accented_letter ACCENTED[] = {
    {0xC0, 'A', accent::grave},     {0xC1, 'A', accent::acute},     {0xC2, 'A', accent::circumflex},
    {0xC3, 'A', accent::tilde},     {0xC4, 'A', accent::diaeresis}, {0xC5, 'A', accent::ring},
    {0xC7, 'C', accent::cedilla},   {0xC8, 'E', accent::grave},     {0xC9, 'E', accent::acute},
    {0xCA, 'E', accent::circumflex}, {0xCB, 'E', accent::diaeresis}, {0xCC, 'I', accent::grave},
    {0xCD, 'I', accent::acute},     {0xCE, 'I', accent::circumflex}, {0xCF, 'I', accent::diaeresis},
    {0xD1, 'N', accent::tilde},     {0xD2, 'O', accent::grave},     {0xD3, 'O', accent::acute},
    {0xD4, 'O', accent::circumflex}, {0xD5, 'O', accent::tilde},    {0xD6, 'O', accent::diaeresis},
    {0xD9, 'U', accent::grave},     {0xDA, 'U', accent::acute},     {0xDB, 'U', accent::circumflex},
    {0xDC, 'U', accent::diaeresis}, {0xDD, 'Y', accent::acute},     {0xE0, 'a', accent::grave},
    {0xE1, 'a', accent::acute},     {0xE2, 'a', accent::circumflex}, {0xE3, 'a', accent::tilde},
    {0xE4, 'a', accent::diaeresis}, {0xE5, 'a', accent::ring},      {0xE7, 'c', accent::cedilla},
    {0xE8, 'e', accent::grave},     {0xE9, 'e', accent::acute},     {0xEA, 'e', accent::circumflex},
    {0xEB, 'e', accent::diaeresis}, {0xEC, 'i', accent::grave},     {0xED, 'i', accent::acute},
    {0xEE, 'i', accent::circumflex}, {0xEF, 'i', accent::diaeresis}, {0xF1, 'n', accent::tilde},
    {0xF2, 'o', accent::grave},     {0xF3, 'o', accent::acute},     {0xF4, 'o', accent::circumflex},
    {0xF5, 'o', accent::tilde},     {0xF6, 'o', accent::diaeresis}, {0xF9, 'u', accent::grave},
    {0xFA, 'u', accent::acute},     {0xFB, 'u', accent::circumflex}, {0xFC, 'u', accent::diaeresis},
    {0xFD, 'y', accent::acute},     {0xFF, 'y', accent::diaeresis},
};

/* Lower mathematics and symbolic records by the ASCII position they sit
 * at in their file. */
constexpr char MATH_PLUS_MINUS = '!';
constexpr char MATH_TIMES = '#';
constexpr char MATH_MIDDLE_DOT = '$';
constexpr char MATH_DEGREE = '`';
constexpr char MATH_DIVIDE = 'x';
constexpr char GREEK_CARET = '^';
constexpr char GREEK_MU = 'm';
constexpr char SYMBOLIC_SECTION = 'i';

/* The inverted exclamation and question marks turn about y = 2, midway
 * between the x-height (-5) and the baseline: what stood from the
 * capitals' top to the baseline then hangs from the x-height to the
 * descenders (y = 16). */
constexpr int TURNED_Y_SUM = 4;

/* A letter with a slash through its ink (O and o with stroke). */
glyph slashed(const glyph &base)
{
    glyph g = base;
    const box b = ink(base);
    if (!b.empty())
        add_stroke(g, {{b.left - 1, b.bottom + 1}, {b.right + 1, b.top - 1}});
    return g;
}

void put_byte(std::vector<uint8_t> &data, int v) { data.push_back(static_cast<uint8_t>(v & 0xFF)); }

bool fits_byte(int v) { return v >= -128 && v <= 127; }

} // namespace

bool read_glyphs(const char *text, size_t length, std::vector<glyph> &out, std::string &error)
{
    if (!text && length > 0) {
        error = "no text";
        return false;
    }
    cursor c{text, text + length};
    std::string field;
    for (int record = 1;; ++record) {
        c.skip_line_ends();
        if (c.done())
            return true;
        const std::string where = "record " + std::to_string(record) + ": ";
        int number = 0, pairs = 0;
        if (!c.take(5, field) || !read_number(field, number)) {
            error = where + "no glyph number";
            return false;
        }
        if (!c.take(3, field) || !read_number(field, pairs) || pairs < 1 || pairs > GLYPH_PAIR_LIMIT) {
            error = where + "no usable count of coordinate pairs";
            return false;
        }
        if (!c.take(2 * pairs, field)) {
            error = where + "cut short";
            return false;
        }
        glyph g;
        if (!coordinate_character(field[0]) || !coordinate_character(field[1])) {
            error = where + "bad margins";
            return false;
        }
        g.left = field[0] - 'R';
        g.right = field[1] - 'R';
        std::vector<point> stroke;
        for (int i = 1; i < pairs; ++i) {
            const char x = field[static_cast<size_t>(2 * i)], y = field[static_cast<size_t>(2 * i + 1)];
            if (x == ' ' && y == 'R') {
                if (!stroke.empty())
                    g.strokes.push_back(stroke);
                stroke.clear();
                continue;
            }
            if (!coordinate_character(x) || !coordinate_character(y)) {
                error = where + "bad coordinate";
                return false;
            }
            stroke.push_back({x - 'R', y - 'R'});
        }
        if (!stroke.empty())
            g.strokes.push_back(stroke);
        out.push_back(std::move(g));
        // The record ends its line.
        if (!c.done() && !c.line_end()) {
            error = where + "longer than its count";
            return false;
        }
    }
}

bool builtin_glyph(const sources &from, int code, glyph &out)
{
    if (from.roman.size() < SET_RECORDS || from.greek.size() < SET_RECORDS || from.math.size() < SET_RECORDS ||
        from.symbolic.size() < SET_RECORDS)
        return false;
    const std::vector<glyph> &r = from.roman;
    auto roman = [&](int ascii) -> const glyph & { return r[static_cast<size_t>(ascii - 32)]; };
    auto math = [&](char ascii) -> const glyph & { return from.math[static_cast<size_t>(ascii - 32)]; };
    if (code >= 0x20 && code <= 0x7E) {
        // The Roman set has an up arrow where ASCII has the caret.
        out = code == '^' ? from.greek[static_cast<size_t>(GREEK_CARET - 32)] : roman(code);
        return true;
    }
    if (code < 0xA0 || code > 0xFF)
        return false;
    for (const accented_letter &a : ACCENTED)
        if (a.code == code) {
            const glyph &base = roman(a.base);
            out = accented(a.base == 'i' ? dotless(base) : base, a.mark);
            return true;
        }
    switch (code) {
    case 0xA0: out = roman(' '); break;  // no-break space
    case 0xA1: out = turned(roman('!'), TURNED_Y_SUM); break;
    case 0xA2:  // cent sign
        out = roman('c');
        add_stroke(out, {{1, -9}, {1, 13}});
        break;
    case 0xA5:  // yen sign
        out = roman('Y');
        add_stroke(out, {{-5, 1}, {5, 1}});
        add_stroke(out, {{-5, 4}, {5, 4}});
        break;
    case 0xA6:  // broken bar
        out = roman('|');
        out.strokes = {{{0, -16}, {0, -2}}, {{0, 2}, {0, 16}}};
        break;
    case 0xA7: out = from.symbolic[static_cast<size_t>(SYMBOLIC_SECTION - 32)]; break;
    case 0xA8: out = spacing_accent(accent::diaeresis); break;
    case 0xAA:  // feminine ordinal: a small raised a over a bar
    case 0xBA:  // masculine ordinal: a small raised o over a bar
        out = raised(roman(code == 0xAA ? 'a' : 'o'), -5);
        out.left = -6;
        out.right = 7;
        add_stroke(out, {{-4, -2}, {5, -2}});
        break;
    case 0xAD: out = roman('-'); break;  // soft hyphen
    case 0xAF: out = spacing_accent(accent::macron); break;
    case 0xB0: out = math(MATH_DEGREE); break;
    case 0xB1: out = math(MATH_PLUS_MINUS); break;
    case 0xB2:
    case 0xB3:
    case 0xB9: {  // superscript two, three, one
        const char digit = code == 0xB2 ? '2' : code == 0xB3 ? '3' : '1';
        out = raised(roman(digit), 0);
        break;
    }
    case 0xB4: out = spacing_accent(accent::acute); break;
    case 0xB5: out = from.greek[static_cast<size_t>(GREEK_MU - 32)]; break;
    case 0xB7: out = math(MATH_MIDDLE_DOT); break;
    case 0xB8: out = spacing_accent(accent::cedilla); break;
    case 0xBC: out = fraction(roman('1'), roman('4')); break;
    case 0xBD: out = fraction(roman('1'), roman('2')); break;
    case 0xBE: out = fraction(roman('3'), roman('4')); break;
    case 0xBF: out = turned(roman('?'), TURNED_Y_SUM); break;
    case 0xD0:  // capital eth: D with a bar across its stem
        out = roman('D');
        add_stroke(out, {{-10, -2}, {-3, -2}});
        break;
    case 0xD7: out = math(MATH_TIMES); break;
    case 0xD8: out = slashed(roman('O')); break;
    case 0xE6: {  // small ae: a and e run together
        const glyph a = moved(roman('a'), -6, 0), e = moved(roman('e'), 5, 0);
        out = a;
        add(out, e);
        out.right = e.right;
        break;
    }
    case 0xF7: out = math(MATH_DIVIDE); break;
    case 0xF8: out = slashed(roman('o')); break;
    case 0xFE:  // small thorn: p with its stem (its first stroke) raised to the ascender
        out = roman('p');
        if (!out.strokes.empty())
            out.strokes.erase(out.strokes.begin());
        out.strokes.insert(out.strokes.begin(), std::vector<point>{{-6, -12}, {-6, 16}});
        break;
    default: out = drawn(code, from); break;
    }
    return true;
}

bool build_builtin_font(const sources &from, std::vector<uint8_t> &data, std::string &error)
{
    data.clear();
    if (from.roman.size() < SET_RECORDS || from.greek.size() < SET_RECORDS || from.math.size() < SET_RECORDS ||
        from.symbolic.size() < SET_RECORDS) {
        error = "a Hershey set has fewer than 96 records";
        return false;
    }
    constexpr int FORMAT = 3, MISSING_ADVANCE = 16, SPACING = 0, MAX_STROKE = 127;
    put_byte(data, FORMAT);
    put_byte(data, EM_HEIGHT);
    put_byte(data, MISSING_ADVANCE);
    put_byte(data, SPACING);
    for (int code = 0x20; code <= 0xFF; ++code) {
        if (code > 0x7E && code < 0xA0)
            continue;
        glyph g;
        if (!builtin_glyph(from, code, g)) {
            error = "no glyph for code " + std::to_string(code);
            return false;
        }
        const std::string where = "code " + std::to_string(code) + ": ";
        if (!fits_byte(g.right - g.left) || !fits_byte(g.left)) {
            error = where + "margins out of range";
            return false;
        }
        put_byte(data, code >> 8);
        put_byte(data, code);
        put_byte(data, g.right - g.left);
        put_byte(data, g.left);
        put_byte(data, -BASELINE);
        put_byte(data, 0);
        put_byte(data, 0);
        for (const auto &stroke : g.strokes) {
            for (const point &p : stroke)
                if (!fits_byte(p.x) || !fits_byte(-p.y)) {
                    error = where + "a point out of range";
                    return false;
                }
            // Runs longer than a count byte holds go on from their last
            // point, so the line stays joined.
            size_t at = 0;
            while (at < stroke.size()) {
                const size_t n = std::min(stroke.size() - at, static_cast<size_t>(MAX_STROKE));
                put_byte(data, static_cast<int>(n));
                for (size_t i = at; i < at + n; ++i) {
                    put_byte(data, stroke[i].x);
                    put_byte(data, -stroke[i].y);
                }
                at += n;
                if (at < stroke.size())
                    --at;
            }
        }
        put_byte(data, 0);
    }
    return true;
}

} // namespace hershey
