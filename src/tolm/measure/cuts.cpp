// The cut points of cuts.h.
#include "tolm/measure/cuts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

constexpr double kQuarter = 1.5707963267948966;
// Beyond 2^53 quarter turns a double no longer resolves one quarter turn, and
// the counter below could overflow.
constexpr double kMaxQuarterTurnCount = 9007199254740992.0;

// The breaks of a swept surface's curve along its own parameter.
bool append_curve_breaks(const Curve& curve, double a, double b, std::vector<double>& out) {
    if (curve.is<Line>()) return true;
    if (const auto* nurbs = curve.get_if<NurbsCurve>()) {
        append_knots_between(nurbs->knots.values(), a, b, out);
        return true;
    }
    return append_quarter_turns_between(a, b, out);
}

// Which rule applies depends on what u runs along. A plane has no breaks, a ruled surface or a
// surface of revolution takes those of its own curve, a NURBS surface its u knots, and the rest
// fall to quarter turns. Only the quarter-turn rule can fail.
bool append_surface_u_breaks(const Surface& surface, double a, double b, std::vector<double>& out) {
    return std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Plane>) {
                return true;
            } else if constexpr (std::is_same_v<S, RuledSurface> || std::is_same_v<S, SurfaceOfRevolution>) {
                return append_curve_breaks(s.curve, a, b, out);
            } else if constexpr (std::is_same_v<S, NurbsSurface>) {
                append_knots_between(s.knots_u.values(), a, b, out);
                return true;
            } else {
                return append_quarter_turns_between(a, b, out);
            }
        },
        surface.kind);
}

}  // namespace

// Compares the quarter-turn indices of both ends, in either order, without listing anything. From
// 0 to 6.2 the indices are 0 and 3, a difference of 3 for the three breaks inside. An infinite or
// NaN end gives false.
bool quarter_turns_listable(double a, double b) {
    const double lo = a <= b ? a : b;
    const double hi = a <= b ? b : a;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    const double first = std::floor(lo / kQuarter);
    const double last = std::floor(hi / kQuarter);
    if (std::fabs(first) > kMaxQuarterTurnCount || std::fabs(last) > kMaxQuarterTurnCount) return false;
    return last - first <= static_cast<double>(kMaxIntervalBreaks);
}

bool append_quarter_turns_between(double a, double b, std::vector<double>& out) {
    // Checked before anything is listed: an unbounded or vast interval would
    // otherwise list turns until memory runs out.
    if (!quarter_turns_listable(a, b)) return false;
    const double lo = a <= b ? a : b;
    const double hi = a <= b ? b : a;
    const double first = std::floor(lo / kQuarter);
    // Starts at the first multiple above lo: for 1 to 5 the floor is 0, so k runs 1, 2, 3 and
    // lists about 1.571, 3.142 and 4.712, and k = 4 gives 6.283 and stops.
    for (std::int64_t k = saturating_cast<std::int64_t>(first) + 1;; ++k) {
        const double t = static_cast<double>(k) * kQuarter;
        if (!(t < hi)) break;
        // The division behind the floor rounds, so the first multiple can land on lo itself; the
        // ends are not breaks.
        if (t > lo) out.push_back(t);
    }
    return true;
}

std::optional<std::vector<double>> quarter_turns_between(double a, double b) {
    std::vector<double> breaks;
    if (!append_quarter_turns_between(a, b, breaks)) return std::nullopt;
    return breaks;
}

void append_knots_between(std::span<const double> knots, double a, double b, std::vector<double>& out) {
    const double lo = a <= b ? a : b;
    const double hi = a <= b ? b : a;
    // Repeats are dropped only against knots appended by this call, and only when adjacent, so the
    // knots must come sorted. Knots 0, 0, 0.5, 0.5, 1 between 0 and 1 add 0.5 once.
    const std::size_t first = out.size();
    for (double k : knots) {
        if (!(lo < k && k < hi)) continue;
        if (out.size() == first || out.back() != k) out.push_back(k);
    }
}

std::vector<double> knots_between(std::span<const double> knots, double a, double b) {
    std::vector<double> breaks;
    append_knots_between(knots, a, b, breaks);
    return breaks;
}

void interior_unit_cuts(std::vector<double>& cuts) {
    // The negated test also drops NaN, which would break the ordering the sort relies on.
    std::erase_if(cuts, [](double v) { return !(0.0 < v && v < 1.0); });
    if (cuts.size() <= 1) return;
    if (cuts.size() <= 20) {
        // Insertion sort for short lists; both branches must leave the cuts ascending, since
        // unique below removes only adjacent repeats.
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            const double v = cuts[i];
            std::size_t j = i;
            for (; j > 0 && cuts[j - 1] > v; --j) cuts[j] = cuts[j - 1];
            cuts[j] = v;
        }
    } else {
        std::sort(cuts.begin(), cuts.end());
    }
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
}

bool fill_inner_cut_list(const Surface& surface, double a, double b, std::vector<double>& out) {
    out.clear();
    out.push_back(a);
    if (!append_surface_u_breaks(surface, a, b, out)) return false;
    // The breaks come ascending whatever the direction, so a falling interval turns them round
    // behind a. From 5 to 1 the list becomes 5, 4.712, 3.142, 1.571, 1.
    if (a > b) std::reverse(out.begin() + 1, out.end());
    out.push_back(b);
    return true;
}

std::optional<std::vector<double>> inner_cut_list(const Surface& surface, double a, double b) {
    std::vector<double> cuts;
    if (!fill_inner_cut_list(surface, a, b, cuts)) return std::nullopt;
    return cuts;
}

}  // namespace tolm
