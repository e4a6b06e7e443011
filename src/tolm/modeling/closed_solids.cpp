/*
 * Builds a sphere or a torus as a solid with a single face, in a model of its own. Each entry
 * point tests its sizes and its frame's origin first, so bad input is refused before a model
 * exists. Both then go through one template that lays the scaffold, registers face, sheet and
 * solid on the same seed dart and commits; the error type passed to it decides how a failure is
 * reported.
 */
#include "tolm/modeling/closed_solids.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "tolm/builders/edges/operations.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

// NaN fails both comparisons, so it is refused along with zero, negatives and infinity.
bool is_positive_finite(double v) { return v > 0.0 && v < INFINITY; }

// The one face on the surface, its scaffold cells owned by it, its sheet and
// the solid whose outer shell is the face's seed; then the commit. `Error`
// names the family the two failures are reported in.
template <typename Error>
std::expected<BuiltSolid, Error> closed_surface_solid(Surface surface) {
    Model model;
    model.begin_transaction();
    // The scaffold comes first because its seed is what the face, the sheet and the solid are
    // registered on. It also reads the surface before the face takes it over by move.
    auto scaffold = scaffold_closed_face(model, surface);
    if (!scaffold) {
        model.rollback();
        return std::unexpected(Error{typename Error::CellFailed{std::move(scaffold.error())}});
    }
    const Dart seed = scaffold->seed;
    const FaceKey face = model.add_face(FaceAttr::closed(std::move(surface), seed, {}), Lineage{});
    // The owner written for these cells is the face's key, so the loop can run only after
    // add_face. Caches are dropped before each direct write to the embedding.
    for (const ScaffoldCell& cell : scaffold->cells) {
        model.invalidate_caches();
        model.embedding_mut().insert(static_cast<Dim>(cell.dimension), cell.dart, CellOwner(face));
    }
    model.add_sheet(seed, Lineage{});
    // The shell's seed is the face's own dart, and the lineage names the face as what the solid
    // came from.
    const SolidKey solid =
        model.add_solid(SolidAttr{std::nullopt, seed, std::nullopt}, Lineage{Lineage::Merged{{EntityKey(face)}}});
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(Error{typename Error::CommitFailed{std::move(committed.error())}});
    }
    return BuiltSolid{std::move(model), solid};
}

}  // namespace

std::string SphereBuildError::to_string() const {
    // The last branch takes CommitFailed only because every other alternative is named above it; a
    // new alternative would get the commit text unless it has a branch of its own.
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InvalidRadius>) {
                return "sphere radius must be positive and finite, got " + text::plain(e.radius);
            } else if constexpr (std::is_same_v<E, NonFinitePoint>) {
                return "point " + debug_text(e.point) + " is not finite";
            } else if constexpr (std::is_same_v<E, Uncarried>) {
                return e.size.to_string("sphere");
            } else if constexpr (std::is_same_v<E, CellFailed>) {
                return "failed to build the sphere's 2-cell";
            } else {
                return "failed to commit sphere topology";
            }
        },
        value);
}

std::string TorusBuildError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InvalidRadii>) {
                return "minor radius " + text::plain(e.minor) + " must be positive and smaller than major radius " +
                       text::plain(e.major);
            } else if constexpr (std::is_same_v<E, NonFinitePoint>) {
                return "point " + debug_text(e.point) + " is not finite";
            } else if constexpr (std::is_same_v<E, Uncarried>) {
                return e.size.to_string("torus");
            } else if constexpr (std::is_same_v<E, ThinTube>) {
                // The 2^-24 is written out in this text, so it has to change together with
                // kThinnestTube.
                return "torus minor radius " + text::plain(e.minor) + " is below major radius " + text::plain(e.major) +
                       " × 2^-24: doubles cannot carry a tube that thin around its ring";
            } else if constexpr (std::is_same_v<E, CellFailed>) {
                return "failed to build the torus's 2-cell";
            } else {
                return "failed to commit torus topology";
            }
        },
        value);
}

std::expected<BuiltSolid, SphereBuildError> sphere_in_new_model(const Frame& frame, double radius) {
    if (!is_positive_finite(radius)) return std::unexpected(SphereBuildError{SphereBuildError::InvalidRadius{radius}});
    // The 3 is the radius's power in the volume and 4π/3 its factor: radius 2 gives 4π/3 × 8 ≈
    // 33.5.
    if (auto uncarried = uncarried_shape_size({{"radius", radius, 3}}, 4.0 * std::numbers::pi / 3.0,
                                              placement_distance(frame.origin))) {
        return std::unexpected(SphereBuildError{SphereBuildError::Uncarried{*uncarried}});
    }
    // A centre that is not finite would put NaN into every point of the face.
    if (!is_finite(frame.origin)) {
        return std::unexpected(SphereBuildError{SphereBuildError::NonFinitePoint{frame.origin}});
    }
    return closed_surface_solid<SphereBuildError>(Surface(Sphere{frame, radius}));
}

std::expected<BuiltSolid, TorusBuildError> torus_in_new_model(const Frame& frame, double major, double minor) {
    // Written so that NaN fails every test: 0 < minor < major < inf.
    if (!(std::isfinite(major) && is_positive_finite(minor) && minor < major)) {
        return std::unexpected(TorusBuildError{TorusBuildError::InvalidRadii{major, minor}});
    }
    // A NaN would make this comparison false and slip through, so the radii are tested first. With
    // major 1 the limit is about 5.96e-8: a minor of 5e-8 is refused, 6e-8 goes on.
    if (minor < major * kThinnestTube) return std::unexpected(TorusBuildError{TorusBuildError::ThinTube{major, minor}});
    const double two_pi_squared = 2.0 * std::numbers::pi * std::numbers::pi;
    // The volume is 2π² × major × minor², hence the powers 1 and 2: radii 3 and 1 give about 59.2.
    if (auto uncarried = uncarried_shape_size({{"major radius", major, 1}, {"minor radius", minor, 2}}, two_pi_squared,
                                                 placement_distance(frame.origin))) {
        return std::unexpected(TorusBuildError{TorusBuildError::Uncarried{*uncarried}});
    }
    if (!is_finite(frame.origin)) {
        return std::unexpected(TorusBuildError{TorusBuildError::NonFinitePoint{frame.origin}});
    }
    return closed_surface_solid<TorusBuildError>(Surface(Torus{frame, major, minor}));
}

}  // namespace tolm
