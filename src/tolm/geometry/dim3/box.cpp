#include "tolm/geometry/dim3/box.h"

#include <Eigen/Eigenvalues>

#include "absl/container/inlined_vector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

// Added to every |A_i·B_j| of the overlap test, so that near-parallel axis
// pairs, whose cross products are almost zero, cannot produce a false
// separation from rounding.
constexpr double kAxisSlack = 2.220446049250313e-16;

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Principal axes of the covariance of points with finite coordinates: the
// eigenvectors of the two largest eigenvalues, or nothing when the
// decomposition gives no usable frame (a covariance that overflowed).
std::optional<Frame> principal_frame(std::span<const Point> points) {
    const double n = static_cast<double>(points.size());
    Vector sum;
    for (const Point& p : points) sum += p.to_vector();
    const Point mean = to_point(sum / n);

    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const Point& p : points) {
        const Vector d = p - mean;
        const Eigen::Vector3d e(d.x, d.y, d.z);
        covariance += e * e.transpose();
    }
    covariance /= n;
    if (!covariance.allFinite()) return std::nullopt;

    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    if (solver.info() != Eigen::Success) return std::nullopt;
    struct Pair {
        double value;
        Vector vector;
    };
    std::array<Pair, 3> pairs;
    for (int k = 0; k < 3; ++k) {
        const auto v = solver.eigenvectors().col(k);
        pairs[k] = {solver.eigenvalues()(k), {v(0), v(1), v(2)}};
    }
    // Decreasing eigenvalues with strict comparisons, so that equal
    // eigenvalues keep the solver's order.
    if (pairs[1].value > pairs[0].value) std::swap(pairs[0], pairs[1]);
    if (pairs[2].value > pairs[0].value) {
        std::rotate(pairs.begin(), pairs.begin() + 2, pairs.end());
    } else if (pairs[2].value > pairs[1].value) {
        std::swap(pairs[1], pairs[2]);
    }
    auto frame = Frame::try_new(mean, pairs[0].vector, pairs[1].vector);
    if (!frame) return std::nullopt;
    return *frame;
}

// The box of the points in a frame known to be orthonormal (the check of
// try_fit_in_frame passes for it, and depends on the frame's axes alone).
OrientedBox fit_in_checked_frame(std::span<const Point> points, const Frame& frame) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const Vector axes[3] = {frame.x_dir, frame.y_dir, frame.z_dir};
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};
    for (const Point& p : points) {
        const Vector d = p - frame.origin;
        for (int k = 0; k < 3; ++k) {
            const double c = d.dot(axes[k]);
            // Written so that NaN fails both tests and never becomes a bound.
            if (c < lo[k]) lo[k] = c;
            if (c > hi[k]) hi[k] = c;
        }
    }
    std::array<double, 3> sides{};
    double centre[3];
    for (int k = 0; k < 3; ++k) {
        // No bound at all (no points, or only NaN along this axis): a flat box
        // through the frame origin.
        if (lo[k] > hi[k]) lo[k] = hi[k] = 0.0;
        sides[k] = hi[k] - lo[k];
        centre[k] = (lo[k] + hi[k]) * 0.5;
    }
    const Point c = frame.origin + axes[0] * centre[0] + axes[1] * centre[1] + axes[2] * centre[2];
    // The given axes are kept bit for bit; only z is derived.
    const Vector z = frame.x_dir.cross(frame.y_dir);
    return OrientedBox{sides, Frame{c, frame.x_dir, frame.y_dir, z / z.length()}};
}

}  // namespace

std::optional<OrientedBox> OrientedBox::from_points(std::span<const Point> points) {
    if (points.empty() || !std::ranges::all_of(points, is_finite)) return std::nullopt;
    if (points.size() == 1) return OrientedBox{{0.0, 0.0, 0.0}, Frame::new_(points[0], {1, 0, 0}, {0, 1, 0})};
    // Coordinates so large that the covariance overflows still have a box:
    // the world axes bound them as well as any.
    // Both frames are orthonormal: the principal one comes out of
    // Frame::try_new, and the world's is exact.
    const Frame frame = principal_frame(points).value_or(Frame::world());
    return fit_in_checked_frame(points, frame);
}

std::expected<OrientedBox, FrameError> OrientedBox::try_fit_in_frame(std::span<const Point> points,
                                                                     const Frame& frame) {
    if (auto checked = Frame::try_new(frame.origin, frame.x_dir, frame.y_dir); !checked)
        return std::unexpected(checked.error());
    return fit_in_checked_frame(points, frame);
}

OrientedBox OrientedBox::fit_in_frame(std::span<const Point> points, const Frame& frame) {
    auto box = try_fit_in_frame(points, frame);
    // Frames of boxes come from orthonormal axes; only a broken frame fails.
    if (!box) fault(to_string(box.error()));
    return *box;
}

std::optional<OrientedBox> OrientedBox::from_homogeneous_points(std::span<const HomogeneousPoint> points) {
    // Inline room for a bicubic patch's net or a Bezier piece up to degree
    // 15: subdivision boxes its pieces without touching the heap.
    absl::InlinedVector<Point, 16> cartesian;
    cartesian.reserve(points.size());
    for (const HomogeneousPoint& p : points) cartesian.push_back(p.projected());
    return from_points(cartesian);
}

bool OrientedBox::intersects(const std::optional<OrientedBox>& a_box, const std::optional<OrientedBox>& b_box,
                             double margin) {
    if (!a_box || !b_box) return false;
    const OrientedBox& a_ = *a_box;
    const OrientedBox& b_ = *b_box;
    const double g = margin > 0.0 ? margin : 0.0;
    const Vector A[3] = {a_.frame.x_dir, a_.frame.y_dir, a_.frame.z_dir};
    const Vector B[3] = {b_.frame.x_dir, b_.frame.y_dir, b_.frame.z_dir};
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = a_.side_lengths[k] * 0.5 + g;
        b[k] = b_.side_lengths[k] * 0.5 + g;
    }
    const Vector T = b_.frame.origin - a_.frame.origin;
    double R[3][3], AbsR[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = T.dot(A[i]);
        for (int j = 0; j < 3; ++j) {
            R[i][j] = A[i].dot(B[j]);
            AbsR[i][j] = std::fabs(R[i][j]) + kAxisSlack;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const double rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
        if (std::fabs(t[i]) > a[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const double ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
        if (std::fabs(T.dot(B[j])) > ra + b[j]) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int k = (i + 1) % 3, l = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int m = (j + 1) % 3, n = (j + 2) % 3;
            const double lhs = std::fabs(t[k] * R[l][j] - t[l] * R[k][j]);
            const double rhs = a[k] * AbsR[l][j] + a[l] * AbsR[k][j] + b[m] * AbsR[i][n] + b[n] * AbsR[i][m];
            if (lhs > rhs) return false;
        }
    }
    return true;
}

std::optional<std::array<Point, 8>> OrientedBox::corners(const std::optional<OrientedBox>& box) {
    if (!box) return std::nullopt;
    const Frame& f = box->frame;
    const double hx = box->side_lengths[0] * 0.5, hy = box->side_lengths[1] * 0.5, hz = box->side_lengths[2] * 0.5;
    std::array<Point, 8> out;
    for (int k = 0; k < 8; ++k) {
        const double sx = k >= 4 ? hx : -hx;
        const double sy = k % 4 >= 2 ? hy : -hy;
        const double sz = k % 2 == 1 ? hz : -hz;
        out[k] = f.origin + f.x_dir * sx + f.y_dir * sy + f.z_dir * sz;
    }
    return out;
}

BoundingBox control_points_box(std::span<const HomogeneousPoint> points) {
    absl::InlinedVector<Point, 16> cartesian;
    cartesian.reserve(points.size());
    for (const HomogeneousPoint& p : points) {
        // The negated test also refuses NaN.
        if (!(p.w > 0.0) || !std::isfinite(p.w)) return std::unexpected(CannotBound{});
        const Point c = p.projected();
        if (!is_finite(c)) return std::unexpected(CannotBound{});
        cartesian.push_back(c);
    }
    return OrientedBox::from_points(cartesian);
}

bool AxisBounds::apart_from(const AxisBounds& other, double gap) const {
    return lo.x - other.hi.x > gap || other.lo.x - hi.x > gap || lo.y - other.hi.y > gap ||
           other.lo.y - hi.y > gap || lo.z - other.hi.z > gap || other.lo.z - hi.z > gap;
}

std::optional<AxisBounds> control_points_bounds(std::span<const HomogeneousPoint> points) {
    if (points.empty()) return std::nullopt;
    AxisBounds b{points.front().projected(), points.front().projected()};
    for (const HomogeneousPoint& h : points) {
        const Point p = h.projected();
        if (!is_finite(p)) return std::nullopt;
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

}  // namespace tolm
