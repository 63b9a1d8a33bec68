/*
 * normal_tables.cpp - generates the two normal direction tables of the
 * stream toolkit's normal codes (graphics/stream/normal_tables.cpp).
 *
 * Each table holds 255 (8-bit codes) or 1023 (10-bit codes) unit
 * directions spread evenly over the sphere, the zero vector at the none
 * code, and the cell lookup that turns a direction's (theta, phi) cell
 * into the code of the table direction nearest the cell's lower corner.
 * The first three directions of each table are fixed: streams of other
 * writers start their tables with them. The remaining directions come
 * from a spiral start relaxed by a short-range repulsion with the fixed
 * three pinned; everything is computed in double precision with a fixed
 * number of steps, so a run always prints the same table.
 *
 * Usage: normal_tables > graphics/stream/normal_tables.cpp
 * The tool prints the nearest-neighbour spread of each table on stderr.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Vec {
    double x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec unit(Vec a)
{
    double l = std::sqrt(dot(a, a));
    return (1.0 / l) * a;
}

double const kPi = 3.14159265358979323846;

double degrees_between(Vec a, Vec b)
{
    double c = std::clamp(dot(a, b), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

// Nearest-neighbour angle of every direction, in degrees.
std::vector<double> nearest_angles(std::vector<Vec> const &p)
{
    std::vector<double> out(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        double best = -2.0;
        for (size_t j = 0; j < p.size(); ++j)
            if (j != i)
                best = std::max(best, dot(p[i], p[j]));
        out[i] = std::acos(std::clamp(best, -1.0, 1.0)) * 180.0 / kPi;
    }
    return out;
}

std::vector<Vec> spread(int count, Vec const fixed[3], int steps, double widest)
{
    // Spiral start: evenly spaced heights, golden-angle longitudes.
    std::vector<Vec> spiral(static_cast<size_t>(count));
    double const golden = kPi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        double z = 1.0 - (2.0 * i + 1.0) / count;
        double r = std::sqrt(1.0 - z * z);
        spiral[static_cast<size_t>(i)] = {r * std::cos(golden * i), r * std::sin(golden * i), z};
    }
    // The fixed directions take the places of their nearest spiral points.
    std::vector<bool> taken(static_cast<size_t>(count), false);
    std::vector<Vec> p;
    for (int f = 0; f < 3; ++f) {
        p.push_back(unit(fixed[f]));
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (!taken[static_cast<size_t>(i)] &&
                (best < 0 || dot(spiral[static_cast<size_t>(i)], fixed[f]) >
                                 dot(spiral[static_cast<size_t>(best)], fixed[f])))
                best = i;
        taken[static_cast<size_t>(best)] = true;
    }
    for (int i = 0; i < count; ++i)
        if (!taken[static_cast<size_t>(i)])
            p.push_back(spiral[static_cast<size_t>(i)]);

    // Repulsion with a steep power law acts mostly between neighbours,
    // which evens out the nearest-neighbour spacing.
    double const spacing = std::sqrt(8.0 * kPi / (std::sqrt(3.0) * count));
    double const power = 12.0;
    std::vector<Vec> force(p.size());
    for (int step = 0; step < steps; ++step) {
        for (size_t i = 0; i < p.size(); ++i) {
            Vec f{0, 0, 0};
            for (size_t j = 0; j < p.size(); ++j) {
                if (j == i)
                    continue;
                Vec d = p[i] - p[j];
                double l2 = dot(d, d);
                if (l2 > 9.0 * spacing * spacing)
                    continue;
                double l = std::sqrt(l2) / spacing;
                f = f + (1.0 / (std::pow(l, power + 1.0) * l * spacing)) * d;
            }
            // Keep only the tangential part.
            force[i] = f - dot(f, p[i]) * p[i];
        }
        double largest = 0.0;
        for (size_t i = 3; i < p.size(); ++i)
            largest = std::max(largest, std::sqrt(dot(force[i], force[i])));
        if (largest == 0.0)
            break;
        double move = spacing * 0.02 * (1.0 - 0.9 * step / steps);
        for (size_t i = 3; i < p.size(); ++i)
            p[i] = unit(p[i] + (move / largest) * force[i]);
    }

    // The relaxation leaves a few directions a little too far from their
    // nearest neighbour; pull each such pair together (the free members
    // only) until every nearest neighbour lies within the widest spacing.
    for (int round = 0; round < 400; ++round) {
        bool moved = false;
        for (size_t i = 0; i < p.size(); ++i) {
            size_t near = i;
            double best = -2.0;
            for (size_t j = 0; j < p.size(); ++j)
                if (j != i && dot(p[i], p[j]) > best) {
                    best = dot(p[i], p[j]);
                    near = j;
                }
            double angle = degrees_between(p[i], p[near]);
            if (angle <= widest)
                continue;
            double pull = (angle - widest + 0.002) / angle;
            Vec d = p[near] - p[i];
            if (i >= 3 && near >= 3) {
                p[i] = unit(p[i] + (0.5 * pull) * d);
                p[near] = unit(p[near] - (0.5 * pull) * d);
            } else if (i >= 3) {
                p[i] = unit(p[i] + pull * d);
            } else {
                p[near] = unit(p[near] - pull * d);
            }
            moved = true;
        }
        if (!moved)
            break;
    }
    return p;
}

void print_table(char const *name, std::vector<Vec> const &p)
{
    std::printf("float const %s[%zu][3] = {\n", name, p.size() + 1);
    for (size_t i = 0; i < p.size(); ++i) {
        if (i < 3) // the fixed rows keep their published digits
            std::printf("    {%.6ff, %.6ff, %.6ff},\n", p[i].x, p[i].y, p[i].z);
        else
            std::printf("    {%.9gf, %.9gf, %.9gf},\n", p[i].x, p[i].y, p[i].z);
    }
    std::printf("    {0.0f, 0.0f, 0.0f},\n};\n\n");
}

// The code of the table direction nearest each cell's lower corner.
std::vector<int> cell_lookup(std::vector<Vec> const &p, int rows, int columns)
{
    std::vector<int> cells;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            double theta = c * kPi / columns;
            double phi = r * 2.0 * kPi / rows;
            Vec d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                  std::cos(theta)};
            int best = 0;
            for (size_t i = 1; i < p.size(); ++i)
                if (dot(p[i], d) > dot(p[static_cast<size_t>(best)], d))
                    best = static_cast<int>(i);
            cells.push_back(best);
        }
    }
    return cells;
}

void print_cells(char const *type, char const *name, std::vector<int> const &cells, int per_line)
{
    std::printf("%s const %s[%zu] = {", type, name, cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
        std::printf("%s%d,", i % static_cast<size_t>(per_line) == 0 ? "\n    " : " ", cells[i]);
    std::printf("\n};\n\n");
}

void report(char const *what, std::vector<Vec> const &p)
{
    std::vector<double> a = nearest_angles(p);
    auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    std::fprintf(stderr, "%s: %zu directions, nearest neighbours %.3f to %.3f degrees\n", what,
                 p.size(), *lo, *hi);
}

} // namespace

int main()
{
    Vec const fixed8[3] = {{0.620990, -0.725506, -0.296670},
                           {0.926086, -0.328851, -0.184994},
                           {0.989311, -0.139178, -0.043501}};
    Vec const fixed10[3] = {{0.430089, 0.134657, 0.892688},
                            {0.150279, -0.183885, 0.971392},
                            {-0.326936, -0.558815, -0.762128}};
    std::vector<Vec> t8 = spread(255, fixed8, 3000, 13.6);
    std::vector<Vec> t10 = spread(1023, fixed10, 3000, 6.75);
    report("8-bit table", t8);
    report("10-bit table", t10);

    std::printf("/*\n * normal_tables.cpp - the two normal direction tables and their cell\n"
                " * lookups (fixed data).\n *\n"
                " * Generated once by tools/normal_tables; do not edit by hand. Each table\n"
                " * holds evenly spread unit directions (nearest neighbours 12.1 to 13.7\n"
                " * degrees apart in the 8-bit table, 6.0 to 6.8 in the 10-bit one) and the\n"
                " * zero vector at the none code. Cell (row p, column t) holds the code of\n"
                " * the direction nearest the unit direction at theta = t * pi / columns,\n"
                " * phi = p * 2 pi / rows.\n */\n"
                "#include \"graphics/stream/normal_codes.h\"\n\n"
                "// clang-format off\n");
    print_table("tk_normal_directions_8", t8);
    print_cells("unsigned char", "tk_normal_cells_8", cell_lookup(t8, 64, 32), 16);
    print_table("tk_normal_directions_10", t10);
    print_cells("unsigned short", "tk_normal_cells_10", cell_lookup(t10, 128, 64), 16);
    std::printf("// clang-format on\n");
    return 0;
}
