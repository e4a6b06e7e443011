// The loft of profiles into a sheet: the copies in a first transaction of a
// fresh model, then the walls, their side seams and the sheet in a second.
#include "tolm/modeling/loft.h"

#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/copy.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

// Skins one wall per column, then sews neighbouring walls along their sides. It works inside the
// transaction the caller has opened and returns errors without undoing anything; the rollback is
// the caller's.
LoftResult<SheetKey> walls_and_sheet(Model& model, bool closed, const std::vector<std::vector<NurbsCurve>>& columns,
                                     std::size_t degree, const std::vector<EntityKey>& lineage,
                                     const SeamPoints& seams) {
    std::vector<LoftWall> walls;
    walls.reserve(columns.size());
    // With a single column in a closed run, the wall's end meets its own start and there is no
    // neighbour to sew to, so build_band_wall makes it from the seam points.
    const bool band = closed && columns.size() == 1;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        auto surface = NurbsSurface::skin(columns[j], degree);
        if (!surface) {
            return std::unexpected(LoftError::ColumnSkinningFailed{std::move(surface.error()), j, columns[j].size()});
        }
        auto wall = band ? build_band_wall(model, j, std::move(*surface), seams, lineage)
                         : skin_section_columns(model, j, std::move(*surface), lineage);
        if (!wall) return std::unexpected(wall.error());
        walls.push_back(std::move(*wall));
    }
    const std::size_t n = walls.size();
    const auto four_sided = [&](std::size_t k) { return walls[k].kind == LoftWallKind::FourSided; };
    // Four walls are sewn 0-1, 1-2 and 2-3 here, and a closed run adds 3-0 below. A pair with a
    // wall that is not four-sided is left unsewn. Writing k + 1 < n keeps the unsigned bound from
    // wrapping at n = 0.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (!four_sided(k) || !four_sided(k + 1)) continue;
        if (auto sewn = loft_sew_edge_pair(model, walls[k].end_side_keys, walls[k + 1].start_side_keys); !sewn) {
            return std::unexpected(sewn.error());
        }
    }
    // An open run keeps the outer sides of its first and last walls free.
    if (closed && n > 0 && four_sided(n - 1) && four_sided(0)) {
        if (auto sewn = loft_sew_edge_pair(model, walls[n - 1].end_side_keys, walls[0].start_side_keys); !sewn) {
            return std::unexpected(sewn.error());
        }
    }
    if (walls.empty()) fault("a loft has a column");
    return model.add_sheet(walls.front().seed, Lineage::merged(lineage));
}

}  // namespace

// The steps between the two transactions only read the committed copies, so their errors return
// without a rollback and the result model is simply dropped.
LoftResult<LoftedSheet> skin_profiles_into_sheet(std::span<const LoftProfileSource> sources,
                                                 std::optional<std::uint64_t> v_degree) {
    LoftedSheet result;
    // The reference points into result, so returning result hands over the edited model without a
    // separate move.
    Model& model = result.model;
    model.begin_transaction();
    std::vector<ProfileKey> keys;
    keys.reserve(sources.size());
    for (const LoftProfileSource& source : sources) {
        // Precondition: source.model is set, as it is dereferenced without a test. A profile its
        // model does not hold is a fault, not a LoftError.
        const ProfileAttr* record = source.model->profiles().get(source.profile);
        if (record == nullptr) fault("profile should be in the model");
        const Dart copy = copy_profile_into(model, *source.model, record->dart);
        const auto key = model.profile_key_at_dart(copy);
        if (!key) fault("a copied profile keeps its registration");
        // One key is pushed per source, so the index i in later errors is the position in the
        // caller's list.
        keys.push_back(*key);
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(loft_edit_failure(std::move(committed.error())));
    }

    const std::size_t n = keys.size();
    if (n == 0) return std::unexpected(LoftError::TooFewSections{0});
    // The first profile fixes the run's kind before any section is built.
    const auto stored_dart = [&](ProfileKey key) -> std::optional<Dart> {
        const ProfileAttr* record = model.profiles().get(key);
        if (record == nullptr) return std::nullopt;
        return record->dart;
    };
    std::vector<bool> closed_at(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const auto dart = stored_dart(keys[i]);
        // A key without a record counts as open here; if that matches the first section, it is
        // reported as UnknownSection further down.
        closed_at[i] = dart && BoundaryWalk::is_closed(model, *dart);
        // Closed, closed, open gives ProfileClosureMismatch{2}: the first section that differs
        // from section 0.
        if (closed_at[i] != closed_at[0]) return std::unexpected(LoftError::ProfileClosureMismatch{i});
    }
    if (n == 1) return std::unexpected(LoftError::TooFewSections{1});
    const bool closed = closed_at[0];

    std::vector<ProfileCurve> curves;
    curves.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto dart = stored_dart(keys[i]);
        if (!dart) return std::unexpected(LoftError::UnknownSection{i});
        auto curve = ProfileCurve::from_edges(Profile::edges(model, *dart), closed_at[i]);
        if (!curve) return std::unexpected(LoftError::SectionNotOneTraversal{std::move(curve.error()), i});
        curves.push_back(std::move(*curve));
    }
    // The order matters: the column boundaries are taken from the curves after they have been
    // oriented and aligned.
    orient_profile_curves(curves);
    if (auto aligned = align_profile_curves(curves); !aligned) {
        return std::unexpected(LoftError::SectionNotOneTraversal{std::move(aligned.error()), 0});
    }
    const std::vector<double> boundaries = loft_column_boundaries(curves);
    auto pieces = section_column_pieces(curves, boundaries);
    if (!pieces) return std::unexpected(pieces.error());
    const auto degree = loft_v_degree(v_degree, n);
    if (!degree) return std::unexpected(degree.error());
    // Boundaries include both ends, so five of them make four columns, and each column later
    // becomes one wall.
    auto columns = column_section_curves(*pieces, n, boundaries.size() - 1);
    if (!columns) return std::unexpected(columns.error());
    std::vector<EntityKey> lineage;
    lineage.reserve(n);
    // The sheet's lineage names the copies in the result model, not the profiles in the source
    // models.
    for (ProfileKey key : keys) lineage.emplace_back(key);
    const SeamPoints seams = section_seam_points(curves, n - 1);

    model.begin_transaction();
    auto sheet = walls_and_sheet(model, closed, *columns, *degree, lineage, seams);
    if (!sheet) {
        model.rollback();
        return std::unexpected(sheet.error());
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(loft_edit_failure(std::move(committed.error())));
    }
    result.sheet = *sheet;
    return result;
}

}  // namespace tolm
