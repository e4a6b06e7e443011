// Column boundaries across a loft's sections, the cutting of sections into
// their column pieces and the pieces as compatible NURBS curves, and the seam
// points of corner-less and teardrop sections.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/fixtures.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm::testing {
namespace {


// A model holding the sections' faces; curves are read from their outer loops.
class SectionModel {
public:
    // The builders edit the model, so it is held with its transaction already open and the shape
    // methods never begin one.
    SectionModel() : model_(model_in_transaction()) {}

    // Lays the corners counterclockwise around the z axis and leaves the face to polygon. A side
    // of 2 puts them at ±1, starting at (-1, -1, z).
    SectionModel& square(double side, double z, std::size_t start_corner = 0) {
        const double h = side / 2;
        std::vector<Point> corners{{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}};
        // Rotating changes only which corner comes first: a start_corner of 1 begins at (h, -h, z)
        // and keeps the direction. The value must not exceed 4, or the middle iterator would pass
        // the end.
        std::rotate(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(start_corner), corners.end());
        return polygon(corners);
    }
    // Throws when the face cannot be built, since a chained call that returns the object has no
    // other way to report it.
    SectionModel& polygon(const std::vector<Point>& corners) {
        auto face = face_from_profile(model_, add_polygon(model_, corners));
        if (!face) throw std::runtime_error(face.error().to_string());
        faces_.push_back(*face);
        return *this;
    }
    // The frame's x axis fixes where the circle starts: at (r, 0, z), which is the point the seam
    // tests expect for a teardrop.
    SectionModel& circle(double r, double z, bool teardrop = false) {
        auto face = circle_face(model_, Frame::new_({0, 0, z}, {1, 0, 0}, {0, 1, 0}), r);
        if (!face) throw std::runtime_error(face.error().to_string());
        if (teardrop) {
            // One corner, at the start of the circle.
            const Dart dart = Face::from_key(model_, *face).seed();
            // The cell's owners are cleared before the vertex is added, so that the new vertex
            // alone claims it.
            model_.clear_vertex_cell_owners(dart);
            model_.add_vertex(VertexAttr{dart, *model_.point_at_dart(dart), std::nullopt}, Lineage::fresh());
        }
        faces_.push_back(*face);
        return *this;
    }
    // Reads the sections in the order the shapes were added, so the first call in a chain is
    // section 0. The tests call this on a temporary SectionModel and use the result after the
    // model is gone, so the curves may not depend on it.
    std::vector<ProfileCurve> curves() {
        std::vector<ProfileCurve> result;
        for (FaceKey face : faces_) {
            auto curve = ProfileCurve::from_edges(Loop::edges(*Face::from_key(model_, face).outer_loop()), true);
            if (!curve) throw std::runtime_error(curve.error().diagnostic_text());
            result.push_back(std::move(*curve));
        }
        return result;
    }

private:
    Model model_;
    std::vector<FaceKey> faces_;
};

// A curve with only what the boundaries read: its length, its closure and
// the parts' starts with their corner flags.
ProfileCurve synthetic(double length, bool closed, const std::vector<std::pair<double, bool>>& starts) {
    // Starts are fractions of the length and must be given in ascending order. The geometry stays
    // unset, so such a curve is fit for the boundaries and not for cutting into pieces.
    ProfileCurve curve;
    curve.length = length;
    curve.closed = closed;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        ProfilePart part;
        part.start = starts[k].first;
        // Each part ends where the next one starts and the last ends at 1: starts 0 and 0.5 give
        // the parts [0, 0.5] and [0.5, 1].
        part.end = k + 1 < starts.size() ? starts[k + 1].first : 1.0;
        part.starts_at_corner = starts[k].second;
        curve.parts.push_back(part);
    }
    return curve;
}

// Corners are compared as fractions of each section's own length. Squares of side 2 and 1 have
// perimeters 8 and 4, so their corners fall at 2/8 and 1/4 alike and share the boundary 0.25. In
// the case that is not chained, 1.2e-10 lies only 0.6e-10 beyond its neighbour but more than τ =
// 1e-10 from the cluster's first value, so it opens a new cluster.
TEST(LoftColumnBoundaries, Cases) {
    const struct {
        std::string name;
        std::vector<ProfileCurve> sections;
        std::vector<double> boundaries;
    } cases[] = {
        {"circles", SectionModel().circle(1, 0).circle(2, 1).curves(), {0.0, 1.0}},
        {"squares", SectionModel().square(2, 0).square(1, 1).curves(), {0.0, 0.25, 0.5, 0.75, 1.0}},
        {"square and circle", SectionModel().square(2, 0).circle(1, 1).curves(), {0.0, 0.25, 0.5, 0.75, 1.0}},
        {"teardrop and circle", SectionModel().circle(1, 0, true).circle(1, 1).curves(), {0.0, 1.0}},
        // Corners closer than τ = 1e-9 / 10 merge at their mean; farther apart
        // they make a narrow column.
        {"within tau",
         {synthetic(10, true, {{0, true}, {0.5, true}}), synthetic(10, true, {{0, true}, {0.5 + 0.5e-10, true}})},
         {0.0, 0.5 + 0.25e-10, 1.0}},
        {"beyond tau",
         {synthetic(10, true, {{0, true}, {0.5, true}}), synthetic(10, true, {{0, true}, {0.5 + 2e-10, true}})},
         {0.0, 0.5, 0.5 + 2e-10, 1.0}},
        // Measured from the cluster's first value, not chained.
        {"not chained",
         {synthetic(10, true, {{0, true}, {0.5, true}}), synthetic(10, true, {{0, true}, {0.5 + 0.6e-10, true}}),
          synthetic(10, true, {{0, true}, {0.5 + 1.2e-10, true}})},
         {0.0, 0.5 + 0.3e-10, 0.5 + 1.2e-10, 1.0}},
        // The 1.0 each open section adds merges into the last boundary.
        {"open runs",
         {synthetic(4, false, {{0, true}, {0.25, true}}), synthetic(4, false, {{0, true}, {0.75, true}})},
         {0.0, 0.25, 0.75, 1.0}},
        // A section of no length makes τ infinite: one cluster, the boundary 1.
        {"zero length", {synthetic(0, true, {{0, true}, {0.5, true}}), synthetic(10, true, {{0, true}})}, {1.0}},
    };
    for (const auto& c : cases) {
        const std::vector<double> boundaries = loft_column_boundaries(c.sections);
        // Fatal, because the loop below indexes the expected list with the computed list's
        // positions.
        ASSERT_EQ(boundaries.size(), c.boundaries.size()) << c.name;
        for (std::size_t k = 0; k < boundaries.size(); ++k) {
            // The tolerance is far below the 0.25e-10 by which a merged mean differs from either
            // corner, so keeping one corner in place of the mean would fail.
            EXPECT_NEAR(boundaries[k], c.boundaries[k], 1e-15) << c.name << " at " << k;
        }
        // The end has to be exactly 1, not just near it. This holds even for the section of no
        // length, whose single cluster also takes in 0 and 0.5.
        EXPECT_EQ(boundaries.back(), 1.0) << c.name;
    }
}

// The circle has no corners of its own, so the square's boundaries cut it, and lines and arcs must
// then meet in one column.
TEST(LoftSectionPieces, SquareAndCircleMakeFourCompatibleColumns) {
    const std::vector<ProfileCurve> sections = SectionModel().square(2, 0).circle(1, 1).curves();
    const std::vector<double> boundaries = loft_column_boundaries(sections);
    const auto pieces = section_column_pieces(sections, boundaries);
    ASSERT_TRUE(pieces.has_value());
    // Pieces are indexed by section first and by column second.
    ASSERT_EQ(pieces->size(), 2u);
    // The square's pieces are its edges; the circle's four quarter arcs of its
    // one edge.
    for (const TrimmedCurve& piece : (*pieces)[0]) EXPECT_TRUE(piece.curve.is<Line>());
    for (const TrimmedCurve& piece : (*pieces)[1]) {
        EXPECT_TRUE(piece.curve.is<Circle>());
        // A quarter of the full turn is π/2. The absolute value lets the interval run either way.
        EXPECT_NEAR(std::abs(piece.interval.end - piece.interval.start), std::numbers::pi / 2, 1e-12);
    }
    // Five boundaries enclose four columns. The result is turned round against the pieces: column
    // first, then section.
    const auto columns = column_section_curves(*pieces, 2, boundaries.size() - 1);
    ASSERT_TRUE(columns.has_value());
    ASSERT_EQ(columns->size(), 4u);
    for (const auto& column : *columns) {
        ASSERT_EQ(column.size(), 2u);
        // Compatible means one degree and one knot vector in a column. A line alone needs only
        // degree 1, which cannot carry an arc, so the square's curve has to be raised.
        EXPECT_EQ(column[0].degree, column[1].degree);
        EXPECT_TRUE(std::ranges::equal(column[0].knots.values(), column[1].knots.values()));
    }
    // Each column curve runs along its piece over [0, 1].
    const auto [first, last] = section_piece_end_points(*pieces, 0, 1);
    // The pairs hold each piece's start and end. The loop checks the starts on the first section
    // and the ends on the last; 1e-24 is a squared distance, so the points agree within 1e-12.
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_LT((*columns)[j][0].point_at(0.0).distance_squared_to(first[j].first), 1e-24);
        EXPECT_LT((*columns)[j][1].point_at(1.0).distance_squared_to(last[j].second), 1e-24);
    }
}

TEST(LoftSectionPieces, TwoSquaresGiveFourColumnsOfLines) {
    const std::vector<ProfileCurve> sections = SectionModel().square(2, 0).square(1, 1).curves();
    const auto pieces = section_column_pieces(sections, loft_column_boundaries(sections));
    ASSERT_TRUE(pieces.has_value());
    const auto columns = column_section_curves(*pieces, 2, 4);
    ASSERT_TRUE(columns.has_value());
    for (const auto& column : *columns) {
        // With lines on both sections nothing calls for a higher degree, so the curves stay at 1.
        for (const NurbsCurve& curve : column) EXPECT_EQ(curve.degree, 1u);
    }
    // Exact equality works here: the four starts lie at ±1 and their sums cancel without rounding.
    EXPECT_EQ(piece_start_centroid((*pieces)[0]), (Point{0, 0, 0}));
}

TEST(LoftSectionPieces, Refusals) {
    const std::vector<ProfileCurve> squares = SectionModel().square(2, 0).square(1, 1).curves();
    // A boundary list that skips a corner of the second section.
    const std::vector<double> skipping{0.0, 0.25, 0.5, 1.0};
    const auto crossing = section_column_pieces(squares, skipping);
    ASSERT_FALSE(crossing.has_value());
    // Both squares have a corner at 0.75, inside the piece from 0.5 to 1.0. The error names
    // section 0, the first one that fails.
    EXPECT_EQ(crossing.error(), LoftError(LoftError::SectionNotOneTraversal{
                                    ProfileCurveError::PieceCrossesCorner{0.5, 1.0}, 0}));
    // One boundary encloses no piece; the error carries the number of boundaries given.
    const std::vector<double> single{1.0};
    const auto too_few = section_column_pieces(squares, single);
    ASSERT_FALSE(too_few.has_value());
    EXPECT_EQ(too_few.error(),
              LoftError(LoftError::SectionNotOneTraversal{ProfileCurveError::TooFewBoundaries{1}, 0}));
    // The text names the section alone, so the nested cause has to be read from the error value.
    EXPECT_EQ(too_few.error().to_string(), "section 0 is not one traversal");

    // A helix piece has no NURBS form: the column fails, naming column 0.
    const Helix helix{Frame::world(), 1.0, 0.5};
    // Built by hand as two sections of one column each: a line in section 0 and the helix in
    // section 1.
    const std::vector<std::vector<TrimmedCurve>> pieces{{TrimmedCurve{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1}, {0, 1}}},
                                                        {TrimmedCurve{helix, {0, 1}}}};
    const auto helix_column = column_section_curves(pieces, 2, 1);
    ASSERT_FALSE(helix_column.has_value());
    const auto* failed = helix_column.error().get_if<LoftError::ColumnSkinningFailed>();
    // get_if gives null for another kind of error, so the test stops here before reading the
    // fields.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->column, 0u);
    EXPECT_EQ(failed->sections, 2u);
    EXPECT_TRUE(failed->error.is<NurbsError::UnsupportedCurveRepresentation>());

    // Pieces so large that a wall's squared sizes pass the largest double.
    const std::vector<std::vector<TrimmedCurve>> huge{{TrimmedCurve{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1e200}, {0, 1}}},
                                                      {TrimmedCurve{Line{Axis{{0, 0, 1}, {1, 0, 0}}, 1e200}, {0, 1}}}};
    const auto huge_column = column_section_curves(huge, 2, 1);
    ASSERT_FALSE(huge_column.has_value());
    // A length of 1e200 fits in a double, but its square, 1e400, passes the limit of about
    // 1.8e308.
    EXPECT_EQ(huge_column.error(),
              LoftError(LoftError::ColumnSkinningFailed{NurbsError::NonFiniteData{"control points"}, 0, 2}));
}

TEST(LoftSeamPoints, OnlySectionsStartingAtACorner) {
    const auto circles = SectionModel().circle(1, 0).circle(2, 1).curves();
    // The second argument is the index of the last section, not the number of sections: 1 for two
    // circles, 2 for the three below.
    const SeamPoints none = section_seam_points(circles, 1);
    EXPECT_FALSE(none.first.has_value());
    EXPECT_FALSE(none.last.has_value());
    // The plain circle in the middle shows that a section without a corner between the two ends
    // does not take their seam points away.
    const auto mixed = SectionModel().circle(1, 0, true).circle(1, 1).circle(2, 2, true).curves();
    const SeamPoints seams = section_seam_points(mixed, 2);
    ASSERT_TRUE(seams.first.has_value());
    ASSERT_TRUE(seams.last.has_value());
    EXPECT_LT(seams.first->distance_squared_to({1, 0, 0}), 1e-24);
    EXPECT_LT(seams.last->distance_squared_to({2, 0, 2}), 1e-24);
}

TEST(LoftVDegree, GivenOrChosen) {
    // Without a given degree the result is one less than the number of sections, capped at 3: 2
    // sections give 1, 3 give 2 and 9 give 3.
    EXPECT_EQ(loft_v_degree(std::nullopt, 2), 1u);
    EXPECT_EQ(loft_v_degree(std::nullopt, 3), 2u);
    EXPECT_EQ(loft_v_degree(std::nullopt, 9), 3u);
    EXPECT_EQ(loft_v_degree(1, 2), 1u);
    // A given degree must be lower than the number of sections. Two sections carry degree 1 at
    // most, so 2 is refused, not lowered.
    EXPECT_EQ(loft_v_degree(2, 2).error(),
              LoftError(LoftError::ColumnSkinningFailed{NurbsError::SkinningDegreeTooHigh{2, 2}, 0, 2}));
}

}  // namespace
}  // namespace tolm::testing
