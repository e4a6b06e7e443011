// Faces lofted into capped solids at three scales: frustums of squares and of
// circles (also with turned and reversed frames), stacks of three squares, a
// square into a circle, caps cut where a column boundary falls mid-edge, and
// the refusals, which leave the model as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/measure/mass.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

constexpr double kPi = std::numbers::pi;
// Volumes grow with the cube of the scale, from about 1e-9 to 1e12, so any tolerance on them has
// to be relative.
constexpr double kScales[] = {1e-3, 1.0, 1e4};

// A square of side `side` centred on the z axis at height z, its first corner
// at (-s/2, -s/2); `extra` puts one more vertex in the middle of its first edge.
FaceKey square_face(Model& model, double side, double z, bool extra = false) {
    // The half side places the corners counter-clockwise seen from +z, so side 2 gives corners at
    // -1 and 1.
    const double h = side / 2;
    std::vector<Point> corners{{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}};
    // Inserting after corner 0 splits the edge that runs along y = -h at x = 0. The outline stays
    // the same square, but the face now has five edges.
    if (extra) corners.insert(corners.begin() + 1, Point{0, -h, z});
    auto face = face_from_profile(model, add_polygon(model, corners));
    // Throwing ends the running test with the builder's own message, as a helper that returns a
    // key cannot use ASSERT.
    if (!face) throw std::runtime_error(face.error().to_string());
    return *face;
}

// A circle of radius r about the z axis at height z. `turn` turns its frame
// about z; `flipped` makes its normal -z, so that it runs clockwise.
FaceKey circle_face_at(Model& model, double r, double z, double turn = 0.0, bool flipped = false) {
    // x and y are perpendicular unit vectors for every turn, with x cross y equal to +z. Negating
    // y alone turns the normal to -z and leaves the x direction of the frame where it was.
    const Vector x{std::cos(turn), std::sin(turn), 0};
    const Vector y{-std::sin(turn), std::cos(turn), 0};
    auto face = circle_face(model, Frame::new_({0, 0, z}, x, flipped ? -y : y), r);
    if (!face) throw std::runtime_error(face.error().to_string());
    return *face;
}

// The keys mean something only in the model beside them, so both travel together.
struct Built {
    Model model;
    std::vector<FaceKey> sections;
};

// Runs `make` inside one open transaction and commits it before returning, so a loft under test
// starts from a committed model with no transaction open. The order in which `make` fills the
// vector is the section order.
template <typename Make>
Built sections_of(Make make) {
    Built built{model_in_transaction(), {}};
    make(built.model, built.sections);
    must_commit(built.model);
    return built;
}

// The sign is kept: the tests compare with a positive volume, so a solid measured as negative
// would fail.
double volume_of(const Model& model, SolidKey solid) {
    const auto mass = solid_mass_properties(Solid(&model, solid));
    if (!mass) throw std::runtime_error("the solid cannot be measured");
    return mass->amount;
}

// One loft checked at several scales: `make` and `volume` both take the scale k, an empty
// `v_degree` leaves the degree to the builder, and `faces` counts walls and caps together.
struct VolumeCase {
    std::string name;
    Built (*make)(double k);
    std::optional<std::uint64_t> v_degree;
    double (*volume)(double k);
    std::size_t faces;
};

// Areas 4k² and k² at distance k give k/3 · (4 + 1 + 2)k² = 7k³/3.
Built two_squares(double k) {
    return sections_of([k](Model& m, auto& s) { s = {square_face(m, 2 * k, 0), square_face(m, k, k)}; });
}
// The same frustum with its sections listed from the top down. Volume and validity must not depend
// on whether the sections run along +z or against it.
Built two_squares_top_down(double k) {
    return sections_of([k](Model& m, auto& s) { s = {square_face(m, k, k), square_face(m, 2 * k, 0)}; });
}
// A cylinder of radius k and height 2k, hence the volume 2πk³.
Built equal_circles(double k) {
    return sections_of([k](Model& m, auto& s) { s = {circle_face_at(m, k, 0), circle_face_at(m, k, 2 * k)}; });
}
// Radii k and 2k at distance k give πk/3 · (1 + 4 + 2)k² = 7πk³/3. The turned and reversed
// variants below have the same circles and so the same volume.
Built circle_cone(double k) {
    return sections_of([k](Model& m, auto& s) { s = {circle_face_at(m, k, 0), circle_face_at(m, 2 * k, k)}; });
}
// Coaxial circles whose second frame is turned, or reversed: restarted where
// they best match, their caps meet the band at a point that is not the cap
// edge's own start.
Built turned_circles(double k) {
    return sections_of([k](Model& m, auto& s) { s = {circle_face_at(m, k, 0), circle_face_at(m, 2 * k, k, kPi / 2)}; });
}
Built reversed_circles(double k) {
    return sections_of(
        [k](Model& m, auto& s) { s = {circle_face_at(m, k, 0), circle_face_at(m, 2 * k, k, kPi / 4, true)}; });
}
// Equal squares make a plain prism of height 2k and volume 2k³, although three sections take
// degree 2 by default.
Built three_squares(double k) {
    return sections_of([k](Model& m, auto& s) {
        s = {square_face(m, k, 0), square_face(m, k, k), square_face(m, k, 2 * k)};
    });
}
// With degree 1 this is two frustums of 7k³/3 each, 14k³/3 in all. The case has to pass that
// degree: the default for three sections is 2, whose walls curve through the waist and enclose
// another volume.
Built waisted_squares(double k) {
    return sections_of([k](Model& m, auto& s) {
        s = {square_face(m, 2 * k, 0), square_face(m, k, k), square_face(m, 2 * k, 2 * k)};
    });
}
// A prism whose last cap has a corner in the middle of its first edge: the
// first cap is cut there.
Built square_with_mid_corner(double k) {
    // Five edges on the last cap make five columns, so the solid has five walls and two caps,
    // seven faces, around the volume k³.
    return sections_of([k](Model& m, auto& s) { s = {square_face(m, k, 0), square_face(m, k, k, true)}; });
}

class LoftFaces : public ::testing::TestWithParam<VolumeCase> {};

// Each scale builds its sections anew, because the loft edits the model it is given.
TEST_P(LoftFaces, SolidValidatesWithItsVolume) {
    const VolumeCase& c = GetParam();
    for (double k : kScales) {
        Built built = c.make(k);
        Model& model = built.model;
        const auto solid = skin_faces_into_solid(model, built.sections, c.v_degree);
        // The message is evaluated only when the assertion fails, so error() is not reached on a
        // result that holds a solid.
        ASSERT_TRUE(solid.has_value()) << c.name << " at " << k << ": " << solid.error().to_string();
        const auto valid = validate_solid(model, *solid);
        EXPECT_TRUE(valid.has_value()) << c.name << " at " << k;
        EXPECT_EQ(Solid(&model, *solid).faces().size(), c.faces) << c.name;
        // The tolerance is a millionth of the expected volume. For the square frustum that is
        // about 2.3e-15 at k = 1e-3 and 2.3e6 at k = 1e4; one fixed number could not serve both.
        EXPECT_NEAR(volume_of(model, *solid), c.volume(k), 1e-6 * c.volume(k)) << c.name << " at " << k;
        check_shape(model);
    }
}

// Squares give four walls and two caps, circles one band and two caps. ThreeSquares still has six
// faces, not ten, since one wall runs through all sections of its column. The last argument turns
// each case name into the test's suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoftFaces,
    ::testing::Values(
        VolumeCase{"SquareFrustum", two_squares, std::nullopt, [](double k) { return k * k * k * 7 / 3; }, 6},
        VolumeCase{"SquareFrustumTopDown", two_squares_top_down, std::nullopt,
                   [](double k) { return k * k * k * 7 / 3; }, 6},
        VolumeCase{"EqualCircles", equal_circles, std::nullopt, [](double k) { return 2 * kPi * k * k * k; }, 3},
        VolumeCase{"CircleCone", circle_cone, std::nullopt, [](double k) { return kPi * k * k * k * 7 / 3; }, 3},
        VolumeCase{"TurnedCircles", turned_circles, std::nullopt, [](double k) { return kPi * k * k * k * 7 / 3; },
                   3},
        VolumeCase{"ReversedCircles", reversed_circles, std::nullopt,
                   [](double k) { return kPi * k * k * k * 7 / 3; }, 3},
        VolumeCase{"ThreeSquares", three_squares, std::nullopt, [](double k) { return 2 * k * k * k; }, 6},
        VolumeCase{"WaistedSquaresRuled", waisted_squares, 1, [](double k) { return k * k * k * 14 / 3; }, 6},
        VolumeCase{"MidEdgeCapCut", square_with_mid_corner, std::nullopt, [](double k) { return k * k * k; }, 7}),
    [](const auto& info) { return info.param.name; });

// The first cap is edited in place: its old key still resolves after the loft, with one edge more
// than the four it was built with.
TEST(LoftFaces, MidEdgeCutSplitsTheFirstCapsEdgeAtItsMiddle) {
    Built built = square_with_mid_corner(1.0);
    Model& model = built.model;
    ASSERT_TRUE(skin_faces_into_solid(model, built.sections, std::nullopt).has_value());
    const Face first = Face::from_key(model, built.sections[0]);
    EXPECT_EQ(first.edges().size(), 5u);
    bool found = false;
    // The first edge runs from (-0.5, -0.5, 0) to (0.5, -0.5, 0), so its middle is (0, -0.5, 0).
    // The comparison is exact, with no tolerance for the cut point.
    for (const Vertex& v : first.vertices()) found = found || model.vertices().get(v.key)->point == Point{0, -0.5, 0};
    EXPECT_TRUE(found);
}

// The turn of -135° points the circle's x axis towards the square's first corner (-1, -1), so the
// sections start in the same direction. The circle's single edge has to become four, one for each
// wall, or the walls could not be sewn to that cap.
TEST(LoftFaces, SquareToCircleCutsTheCircleCapAtTheFourCorners) {
    Built built = sections_of([](Model& m, auto& s) {
        s = {square_face(m, 2, 0), circle_face_at(m, 1, 1, -3 * kPi / 4)};
    });
    Model& model = built.model;
    const auto solid = skin_faces_into_solid(model, built.sections, std::nullopt);
    ASSERT_TRUE(solid.has_value()) << solid.error().to_string();
    EXPECT_EQ(Solid(&model, *solid).faces().size(), 6u);
    EXPECT_EQ(Face::from_key(model, built.sections[1]).edges().size(), 4u);
    EXPECT_TRUE(validate_solid(model, *solid).has_value());
    check_shape(model);
}

// A middle section only shapes the walls. It must not become a face of the solid, yet it stays in
// the model under its key with its four edges uncut.
TEST(LoftFaces, MiddleSectionStaysOutsideTheSolid) {
    Built built = three_squares(1.0);
    Model& model = built.model;
    const auto solid = skin_faces_into_solid(model, built.sections, std::nullopt);
    ASSERT_TRUE(solid.has_value());
    for (const Face& face : Solid(&model, *solid).faces()) EXPECT_NE(face.key, built.sections[1]);
    ASSERT_NE(model.faces().get(built.sections[1]), nullptr);
    EXPECT_EQ(Face::from_key(model, built.sections[1]).edges().size(), 4u);
}

// Without a given degree: 1 for two sections, 2 for three, 3 from four on.
TEST(LoftFaces, WallsTakeTheDegreeOfTheirSectionCount) {
    // Five sections are the case that shows the cap: count - 1 would give 4, but the degree stays
    // 3. With four sections both rules agree on 3.
    for (std::size_t count : {2u, 3u, 4u, 5u}) {
        Built built = sections_of([count](Model& m, auto& s) {
            for (std::size_t i = 0; i < count; ++i) s.push_back(square_face(m, 1, static_cast<double>(i)));
        });
        Model& model = built.model;
        const auto solid = skin_faces_into_solid(model, built.sections, std::nullopt);
        ASSERT_TRUE(solid.has_value()) << count;
        for (const Face& face : Solid(&model, *solid).faces()) {
            // Faces on any other kind of surface have no degree_v to compare and are passed over.
            if (const auto* surface = face.attr().surface.get_if<NurbsSurface>()) {
                EXPECT_EQ(surface->degree_v, std::min<std::size_t>(count - 1, 3)) << count;
            }
        }
    }
}

// A refused loft with the exact error expected. `text` is checked beside `error` because the text
// omits carried reasons, which only the comparison of the errors covers.
struct RefusalCase {
    std::string name;
    Built (*make)();
    std::optional<std::uint64_t> v_degree;
    LoftError error;
    const char* text;
};

Built no_sections() { return sections_of([](Model&, auto&) {}); }
Built one_section() { return sections_of([](Model& m, auto& s) { s = {square_face(m, 1, 0)}; }); }
// Neither of the last two keys was registered here. Expecting index 2 and not 3 pins that the
// first unknown section is the one reported, counted from zero.
Built stale_at_two() {
    return sections_of([](Model& m, auto& s) {
        s = {square_face(m, 1, 0), square_face(m, 1, 1), FaceKey(40, 1), FaceKey(41, 1)};
    });
}
// The sections are sound; the case passes degree 2 for them. Two sections allow degree 1 at most,
// as a degree has to stay below the section count.
Built degree_two_of_two() { return two_squares(1.0); }
// The last cap lost the pcurve of its first edge: its cut is refused.
Built cap_without_pcurve() {
    // The extra corner sits on the first section, so a column boundary falls in the middle of the
    // last cap's first edge, at (0, -0.5, 1). Without it the corners would match and that edge
    // would need no cut.
    Built built = sections_of([](Model& m, auto& s) { s = {square_face(m, 1, 0, true), square_face(m, 1, 1)}; });
    Model& model = built.model;
    // sections_of has already committed, so this change needs a transaction of its own, closed
    // again before the loft runs.
    model.begin_transaction();
    FaceAttr* cap = model.faces_mut().get(built.sections[1]);
    // Pcurves are stored by dart, and the outer seed is the dart of the edge to be cut.
    cap->pcurves.erase(cap->outer_seed());
    must_commit(model);
    return built;
}

class LoftFacesRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The snapshot is taken after the sections are built and just before the loft, so it already holds
// the damage some cases prepare.
TEST_P(LoftFacesRefusal, ModelStaysAsItWas) {
    const RefusalCase& c = GetParam();
    Built built = c.make();
    Model& model = built.model;
    const Model before = model.snapshot();
    const auto solid = skin_faces_into_solid(model, built.sections, c.v_degree);
    ASSERT_FALSE(solid.has_value()) << c.name;
    EXPECT_EQ(solid.error(), c.error) << c.name;
    EXPECT_EQ(solid.error().to_string(), c.text) << c.name;
    // A refusal must also leave no transaction open, or the caller's next begin_transaction would
    // meet the loft's unfinished one.
    EXPECT_EQ(model.transaction(), nullptr);
    expect_same_state(model, before);
}

// SkinningDegreeTooHigh{2, 2} carries the degree asked for and the section count; the 0 and 2
// after it are the column and, again, the section count, the only numbers the text shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoftFacesRefusal,
    ::testing::Values(
        RefusalCase{"NoFace", no_sections, std::nullopt, LoftError::TooFewSections{0},
                    "a loft needs at least 2 sections, got 0"},
        RefusalCase{"OneFace", one_section, std::nullopt, LoftError::TooFewSections{1},
                    "a loft needs at least 2 sections, got 1"},
        RefusalCase{"StaleKeyAtTwo", stale_at_two, std::nullopt, LoftError::UnknownSection{2},
                    "section 2 names no registered entity"},
        RefusalCase{"DegreeOfTheSectionCount", degree_two_of_two, 2,
                    LoftError::ColumnSkinningFailed{NurbsError::SkinningDegreeTooHigh{2, 2}, 0, 2},
                    "column 0 of 2 sections could not be skinned"},
        RefusalCase{"CapCutRefused", cap_without_pcurve, std::nullopt, LoftError::CapCutFailed{1, Point{0, -0.5, 1}},
                    "the cap of section 1 could not be cut at [0.0, -0.5, 1.0]"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tolm::testing
