/*
 * Feeds the contact finders damaged geometry and an arc with negative angles, and checks what
 * comes back. The first test builds a fresh scene per mutation, overwrites one or more records in
 * place, then runs contacts_of over a list of entity pairs; contacts and returned errors both
 * pass, while a thrown KernelFault fails. The second puts a half circle on a cylindrical band,
 * commits it and measures the overlap curves found.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numbers>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm::testing {
namespace {

constexpr double kBadNaN = std::numeric_limits<double>::quiet_NaN();

// Record data the finders may meet: every pairing of the scene's entities
// gives contacts or a BooleanError, never a broken invariant.
TEST(ContactBadInput, EveryPairingAnswersWithoutABrokenInvariant) {
    // One way to damage a scene: apply overwrites records through the model's mutable accessors,
    // and name labels the failure messages.
    struct Mutation {
        const char* name;
        std::function<void(Scene&)> apply;
    };
    const Mutation mutations[] = {
        {"as built", [](Scene&) {}},
        {"scale-0 line", [](Scene& s) { s.model.edges_mut().get(s.edges[0])->curve = Line{Axis{{1, 1, 0}, {0, 0, 1}}, 0.0}; }},
        {"NaN line", [](Scene& s) { s.model.edges_mut().get(s.edges[0])->curve = Line{Axis{{kBadNaN, 1, 0}, {0, 0, 1}}, 2.0}; }},
        {"zero-radius circle", [](Scene& s) { s.model.edges_mut().get(s.edges[1])->curve = Circle{Frame::world(), 0.0}; }},
        {"NaN vertex", [](Scene& s) { s.model.vertices_mut().get(vertex_at(s.model, {1, 1, -1}))->point = {kBadNaN, 0, 0}; }},
        {"zero-radius sphere", [](Scene& s) { s.model.faces_mut().get(s.faces[1])->surface = Sphere{Frame::world(), 0.0}; }},
        {"NaN sphere", [](Scene& s) {
             s.model.faces_mut().get(s.faces[1])->surface = Sphere{Frame::from_xz({kBadNaN, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0};
         }},
        {"zero weights", [](Scene& s) {
             // The same line as the scene's first edge, from (1, 1, -1) over length 2, so only the
             // weights are wrong. With them at zero, evaluating a point divides zero by zero.
             NurbsCurve n = *Curve(Line{Axis{{1, 1, -1}, {0, 0, 1}}, 2.0}).to_nurbs();
             for (auto& h : n.control_points) h = h * 0.0;
             s.model.edges_mut().get(s.edges[0])->curve = n;
         }},
        {"interval outside the NURBS domain", [](Scene& s) {
             // This line starts at z = 5 with scale 0.5, but the edge's vertices stay at z = -1
             // and 1, which are parameters -12 and -8 on it.
             NurbsCurve n = *Curve(Line{Axis{{1, 1, 5}, {0, 0, 1}}, 0.5}).to_nurbs();
             s.model.edges_mut().get(s.edges[0])->curve = n;
         }},
        {"faces without pcurves", [](Scene& s) {
             for (FaceKey f : s.faces) s.model.faces_mut().get(f)->pcurves.clear();
         }},
    };
    const std::vector<Point> wall{{1, 2, -1}, {3, 2, -1}, {3, 2, 1}, {1, 2, 1}};
    for (const Mutation& m : mutations) {
        Scene s = scene({square_at(0, 0, 4), wall}, {{{1, 1, -1}, {1, 1, 1}}, {{0, 1, 0}, {2, 1, 0}}});
        // The transaction stays open to the end of the pass: the damaged records are never
        // committed, and the finders read them as they stand.
        s.model.begin_transaction();
        m.apply(s);
        // Looked up by position after the mutation, which works because the NaN vertex case moves
        // (1, 1, -1) and not this one.
        const VertexKey v = vertex_at(s.model, {0, 1, 0});
        const std::vector<ContactKind> kinds = {
            ContactKind::VertexVertex{v, v},
            ContactKind::VertexEdge{v, s.edges[0]},
            ContactKind::EdgeVertex{s.edges[1], v},
            ContactKind::VertexFace{v, s.faces[0]},
            ContactKind::FaceVertex{s.faces[1], v},
            ContactKind::EdgeEdge{s.edges[0], s.edges[1]},
            ContactKind::EdgeFace{s.edges[0], s.faces[0]},
            ContactKind::EdgeFace{s.edges[1], s.faces[1]},
            ContactKind::FaceEdge{s.faces[1], s.edges[0]},
            ContactKind::FaceFace{s.faces[0], s.faces[1]},
        };
        for (const ContactKind& kind : kinds) {
            try {
                auto found = contacts_of(s.model, kind);
                if (found) {
                    for (const FoundContact& c : found->contacts)
                        if (const auto* p = c.get_if<FoundContact::Point>()) {
                            // Checking x is enough for the NaN cases, since each puts its NaN in
                            // an x coordinate.
                            EXPECT_TRUE(std::isfinite(p->point.x)) << m.name << " " << kind.describe();
                        }
                }
            } catch (const KernelFault& f) {
                ADD_FAILURE() << m.name << " " << kind.describe() << ": " << f.message();
            }
        }
    }
}

// An arc from -π/2 to π/2 lying on the band: its interval reaches below 0,
// and all of it must come back as contact curves, not the part in [0, 2π].
TEST(ContactBadInput, AnArcAcrossAngleZeroOnACylinderIsFoundWhole) {
    ImprintFixture band = band_fixture();
    band.model.begin_transaction();
    const Circle ring{Frame::from_xz({0, 0, 5}, {1, 0, 0}, {0, 0, 1}), 1.0};
    const EdgeKey arc = *edge_from_curve(band.model, {0, -1, 5}, {0, 1, 5}, ring);
    must_commit(band.model);
    // The ends are compared without regard to order below, as the edge's dart may run either way
    // along the circle.
    const Interval i = band.model.edge_interval(arc, band.model.edges().get(arc)->dart);
    ASSERT_NEAR(std::abs(i.end - i.start), std::numbers::pi, 1e-12);
    ASSERT_LT(std::min(i.start, i.end), 0.0) << "the arc should reach outside [0, 2π]";
    const auto found = must_contacts(band.model, ContactKind::EdgeFace{arc, band.face});
    double length = 0.0;
    for (const PendingCurve& c : found.curves) {
        const Imprint& imprint = c.get_if<PendingCurve::Overlap>()->imprint;
        // Lengths are summed because the arc may come back in pieces: on radius 1, two quarter
        // turns give π, while the part from angle 0 up alone gives π/2.
        length += TrimmedCurve{imprint.curve, imprint.interval}.length();
    }
    EXPECT_NEAR(length, std::numbers::pi, 1e-6);
}

}  // namespace
}  // namespace tolm::testing
