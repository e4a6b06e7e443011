// The STEP text of a unit sphere cut into n × n faces by n meridians and n − 1
// parallels: the two rows at the poles are triangles meeting there, every
// other face a quadrangle. Every edge is a circular arc shared by two faces,
// and every pcurve has to be computed. Built without GoogleTest, for the
// benchmarks too.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tolm/text/number.h"

namespace tolm::import_test {

// Numbers the records as it writes them: add() appends one and returns its number, so a record can
// only name records added earlier, and the order of the steps in text() follows from that. The
// angles u and v are longitude and latitude.
class CutSphereText {
public:
    explicit CutSphereText(std::size_t n) : n_(n) {}

    // A second call begins a fresh text but goes on counting from the last number used.
    std::string text() {
        constexpr double pi = std::numbers::pi;
        out_ = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
        const std::size_t origin = add("CARTESIAN_POINT('',(0.,0.,0.))");
        const std::size_t z = add("DIRECTION('',(0.,0.,1.))");
        const std::size_t x = add("DIRECTION('',(1.,0.,0.))");
        const std::size_t frame = add("AXIS2_PLACEMENT_3D('',#" + id(origin) + ",#" + id(z) + ",#" + id(x) + ")");
        const std::size_t sphere = add("SPHERICAL_SURFACE('',#" + id(frame) + ",1.)");
        auto u_of = [&](std::size_t i) { return 2 * pi * static_cast<double>(i % n_) / static_cast<double>(n_); };
        // For n = 4 the rows lie at -pi/2, -pi/4, 0, pi/4 and pi/2.
        auto v_of = [&](std::size_t j) { return -pi / 2 + pi * static_cast<double>(j) / static_cast<double>(n_); };
        auto vertex_at = [&](double u, double v) {
            const std::size_t p = add("CARTESIAN_POINT('',(" + num(std::cos(v) * std::cos(u)) + "," +
                                      num(std::cos(v) * std::sin(u)) + "," + num(std::sin(v)) + "))");
            return add("VERTEX_POINT('',#" + id(p) + ")");
        };
        // One vertex stands for each pole and is shared by all n meridians, so that the triangles
        // there meet in a common corner.
        const std::size_t south = vertex_at(0, -pi / 2), north = vertex_at(0, pi / 2);
        // vertex (i, j) for j = 1 … n − 1; the poles at j = 0 and n.
        std::vector<std::vector<std::size_t>> vertex(n_, std::vector<std::size_t>(n_ + 1));
        for (std::size_t i = 0; i < n_; ++i) {
            vertex[i][0] = south;
            vertex[i][n_] = north;
            for (std::size_t j = 1; j < n_; ++j) vertex[i][j] = vertex_at(u_of(i), v_of(j));
        }
        // Meridian arcs M(i, j) from (i, j) up to (i, j + 1).
        std::vector<std::vector<std::size_t>> meridian(n_, std::vector<std::size_t>(n_));
        for (std::size_t i = 0; i < n_; ++i) {
            const double u = u_of(i);
            // With this axis and reference direction the circle's second axis is axis × ref =
            // (0,0,1), so the angle on the circle equals the latitude and grows northwards.
            const std::size_t axis = add("DIRECTION('',(" + num(std::sin(u)) + "," + num(-std::cos(u)) + ",0.))");
            const std::size_t ref = add("DIRECTION('',(" + num(std::cos(u)) + "," + num(std::sin(u)) + ",0.))");
            const std::size_t place = add("AXIS2_PLACEMENT_3D('',#" + id(origin) + ",#" + id(axis) + ",#" + id(ref) + ")");
            const std::size_t circle = add("CIRCLE('',#" + id(place) + ",1.)");
            for (std::size_t j = 0; j < n_; ++j) meridian[i][j] = edge(vertex[i][j], vertex[i][j + 1], circle);
        }
        // Parallel arcs P(i, j) from (i, j) east to (i + 1, j), j = 1 … n − 1.
        std::vector<std::vector<std::size_t>> parallel(n_, std::vector<std::size_t>(n_ + 1));
        // Slots j = 0 and j = n stay 0, which is no record's number, so the face loop must not
        // read them.
        for (std::size_t j = 1; j < n_; ++j) {
            const double v = v_of(j);
            const std::size_t centre = add("CARTESIAN_POINT('',(0.,0.," + num(std::sin(v)) + "))");
            const std::size_t place = add("AXIS2_PLACEMENT_3D('',#" + id(centre) + ",#" + id(z) + ",#" + id(x) + ")");
            const std::size_t circle = add("CIRCLE('',#" + id(place) + "," + num(std::cos(v)) + ")");
            // The modulo closes the last arc on the first meridian's vertex.
            for (std::size_t i = 0; i < n_; ++i) parallel[i][j] = edge(vertex[i][j], vertex[(i + 1) % n_][j], circle);
        }
        std::string faces;
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = 0; j < n_; ++j) {
                std::vector<std::string> uses;
                // Seen from outside, a face is walked counter-clockwise: south side east, east
                // side up, north side back west, west side down. The first row has no south side
                // and the last no north side. Each edge is thus used once forward and once
                // backward, as a closed shell needs.
                if (j > 0) uses.push_back(use(parallel[i][j], true));
                uses.push_back(use(meridian[(i + 1) % n_][j], true));
                if (j + 1 < n_) uses.push_back(use(parallel[i][j + 1], false));
                uses.push_back(use(meridian[i][j], false));
                std::string list;
                for (const std::string& u : uses) list += (list.empty() ? "#" : ",#") + u;
                const std::size_t loop = add("EDGE_LOOP('',(" + list + "))");
                const std::size_t bound = add("FACE_OUTER_BOUND('',#" + id(loop) + ",.T.)");
                const std::size_t face = add("ADVANCED_FACE('',(#" + id(bound) + "),#" + id(sphere) + ",.T.)");
                faces += (faces.empty() ? "#" : ",#") + id(face);
            }
        }
        const std::size_t shell = add("CLOSED_SHELL('',(" + faces + "))");
        add("MANIFOLD_SOLID_BREP('',#" + id(shell) + ")");
        out_ += "ENDSEC;\nEND-ISO-10303-21;\n";
        // Hands the buffer over instead of copying it; out_ is assigned anew at the start of a
        // call.
        return std::move(out_);
    }

private:
    static std::string id(std::size_t n) { return std::to_string(n); }
    // A Part 21 real needs its decimal point, so a bare 1 becomes "1."; text with a point or an
    // exponent stays as it is.
    static std::string num(double v) {
        std::string s = text::plain(v);
        if (s.find_first_of(".eE") == std::string::npos) s += ".";
        return s;
    }
    std::size_t add(const std::string& record) {
        out_ += "#" + std::to_string(++last_) + " = " + record + ";\n";
        return last_;
    }
    // The .T. says the edge runs the way of its curve, so from and to must follow the circle's
    // direction: north on meridians, east on parallels.
    std::size_t edge(std::size_t from, std::size_t to, std::size_t curve) {
        return add("EDGE_CURVE('',#" + id(from) + ",#" + id(to) + ",#" + id(curve) + ",.T.)");
    }
    // Returns the bare number, and the caller puts the # in front. With forward false the edge is
    // walked from its end to its start.
    std::string use(std::size_t edge, bool forward) {
        return id(add("ORIENTED_EDGE('',*,*,#" + id(edge) + (forward ? ",.T.)" : ",.F.)")));
    }

    std::size_t n_;
    std::size_t last_ = 0;
    std::string out_;
};

}  // namespace tolm::import_test
