// The sweep driver: checks the section and the spine, plans the frames
// (frames.cpp), places the moved copy of the section at the spine's end,
// builds the walls segment by segment and loop by loop (walls.cpp), sews them
// and the caps into one shell (sewing.cpp), turns every face outward and
// registers the sheet and the solid.
#include <cmath>
#include <limits>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/builders/transform/rigid_motion.h"
#include "tolm/model/copy.h"
#include "tolm/model/isolation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

// Segment ends of the spine coincide at a squared distance of at most this.
constexpr double kSpineGapSquared = 1e-18;
// Under the parallel and Frenet frames the section's normal must lie within
// about 0.0026 degrees of the spine's first tangent.
constexpr double kNormalToSpine = 0.999999999;
// Under the axial frame the section must not contain the first tangent.
constexpr double kAlongSpine = 1e-9;

std::unexpected<SweepError> sweep_failure(SweepError error) { return std::unexpected(std::move(error)); }

Point segment_start(const TrimmedCurve& segment) { return segment.curve.point_at(segment.interval.start); }
Point segment_end(const TrimmedCurve& segment) { return segment.curve.point_at(segment.interval.end); }

// Under the axial frame the section turns about the axis, not with the
// spine. Its normal must keep the side of the spine's tangent it starts on
// at every station, else somewhere it lies along the spine: walls swept along
// the section's plane enclose nothing, and walls swept backwards turn the
// shell inside out. And every point of the section must move to that side
// from station to station: a section reaching across the axis turns its far
// part backwards, and the walls fold through each other.
SweepResult<void> check_axial_stations(std::span<const TrimmedCurve> spine, const SweepPlan& plan,
                                       const Vector& normal, double s,
                                       const std::vector<std::vector<SectionEdge>>& loops) {
    if (plan.segments.size() != spine.size()) fault("an axial plan has one segment per spine segment");
    const double side = s > 0.0 ? 1.0 : -1.0;
    for (std::size_t k = 0; k < spine.size(); ++k) {
        const SweepSegment::Stations* stations = plan.segments[k].stations();
        if (stations == nullptr || stations->stations.size() < 2) fault("an axial segment has its stations");
        const TrimmedCurve& segment = spine[k];
        const Interval& span = segment.interval;
        const std::size_t n = stations->stations.size() - 1;
        for (std::size_t i = 0; i <= n; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(n);
            const Vector t = unit_vector(segment.curve.derivative(span.start + (span.end - span.start) * f, 1) *
                                         (span.end - span.start));
            const Rigid& here = stations->stations[i].motion();
            const Vector moved_normal = here.apply_vector(normal);
            if (!(moved_normal.dot(t) * side > kAlongSpine)) return sweep_failure(SweepError::SectionAlongSpine{});
            if (i == n) continue;
            const Rigid& next = stations->stations[i + 1].motion();
            for (const std::vector<SectionEdge>& loop : loops) {
                for (const SectionEdge& edge : loop) {
                    for (const HomogeneousPoint& control : edge.curve.control_points) {
                        const Point p = control.projected();
                        const Vector step = next.apply(p) - here.apply(p);
                        if (!(step.dot(moved_normal) * side > kAlongSpine * step.length())) {
                            return sweep_failure(SweepError::EdgeCrossesAxis{edge.edge});
                        }
                    }
                }
            }
        }
    }
    return {};
}

// The largest of (p - origin)·k over the points of the edge moved by the
// motion: from the control points when their hull stays below `below`, else
// from samples of the curve itself (made on first use), since the hull of a
// circle's control points reaches well past the circle.
double largest_along(const SectionEdge& edge, std::vector<Point>& samples, const Rigid& motion, const Point& origin,
                     const Vector& k, double below) {
    constexpr std::size_t kSamplesPerControlPoint = 64;
    double hull = -std::numeric_limits<double>::infinity();
    for (const HomogeneousPoint& control : edge.curve.control_points) {
        hull = std::fmax(hull, (motion.apply(control.projected()) - origin).dot(k));
    }
    if (hull < below) return hull;
    if (samples.empty()) {
        const std::size_t count = kSamplesPerControlPoint * edge.curve.control_points.size();
        samples.reserve(count + 1);
        for (std::size_t j = 0; j <= count; ++j) {
            samples.push_back(edge.curve.point_at(static_cast<double>(j) / static_cast<double>(count)));
        }
    }
    double largest = -std::numeric_limits<double>::infinity();
    for (const Point& p : samples) {
        const double along = (motion.apply(p) - origin).dot(k);
        if (!(along <= largest)) largest = along;
    }
    return largest;
}

// Under the parallel and Frenet frames the section moves with the spine, and
// a point at distance d from it towards the centre of curvature moves at
// 1 - κ·d times the spine's speed: at or past the centre (κ·d ≥ 1) it stands
// still or runs backwards, and the walls fold. Checked at every station of a
// curved segment; a line has no curvature.
SweepResult<void> check_curvature_stations(std::span<const TrimmedCurve> spine, const SweepPlan& plan,
                                           const std::vector<std::vector<SectionEdge>>& loops) {
    constexpr double kReach = 1.0 - 1e-9;
    std::vector<std::vector<std::vector<Point>>> samples;
    for (const std::vector<SectionEdge>& loop : loops) samples.emplace_back(loop.size());
    std::size_t k = 0;
    for (const SweepSegment& planned : plan.segments) {
        const SweepSegment::Stations* stations = planned.stations();
        if (stations == nullptr) continue;
        if (k >= spine.size()) fault("a plan has one stations segment per spine segment");
        const TrimmedCurve& segment = spine[k++];
        if (segment.curve.is<Line>()) continue;
        const Interval& span = segment.interval;
        const std::size_t n = stations->stations.size() - 1;
        for (std::size_t i = 0; i <= n; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(n);
            const double t = span.start + (span.end - span.start) * f;
            const Vector d1 = segment.curve.derivative(t, 1);
            const Vector d2 = segment.curve.derivative(t, 2);
            const double speed_squared = d1.length_squared();
            if (!(speed_squared > 0.0) || !std::isfinite(speed_squared)) continue;
            const Vector unit = unit_vector(d1);
            const Vector curvature = (d2 - unit * d2.dot(unit)) / speed_squared;
            if (!(curvature.length_squared() > 0.0)) continue;
            const Point origin = segment.curve.point_at(t);
            const Rigid& motion = stations->stations[i].motion();
            for (std::size_t l = 0; l < loops.size(); ++l) {
                for (std::size_t e = 0; e < loops[l].size(); ++e) {
                    const SectionEdge& edge = loops[l][e];
                    const double reach = largest_along(edge, samples[l][e], motion, origin, curvature, kReach);
                    if (!(reach < kReach)) return sweep_failure(SweepError::EdgePastCurvatureCentre{edge.edge, f});
                }
            }
        }
    }
    return {};
}

SweepResult<std::vector<std::vector<SectionEdge>>> section_edges(const Model& model, FaceKey section) {
    const GMap& map = model.topology();
    std::vector<std::vector<SectionEdge>> loops;
    for (const BoundaryCycle& loop : Face::from_key(model, section).loops()) {
        std::vector<SectionEdge> edges;
        edges.reserve(loop.darts.size());
        for (Dart dart : loop.darts) {
            const auto key = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
            if (!key || model.edges().get(*key) == nullptr) return sweep_failure(SweepError::DartWithoutEdge{dart});
            const Edge view = Edge::from_dart(model, *key, dart);
            const TrimmedCurve trimmed = model.edge_trimmed_curve(view.key, view.dart);
            auto nurbs = trimmed.curve.to_nurbs_between(trimmed.interval.start, trimmed.interval.end);
            if (!nurbs) return sweep_failure(SweepError::EdgeWithoutNurbsForm{nurbs.error(), *key});
            edges.push_back(SectionEdge{std::move(*nurbs), *key});
        }
        loops.push_back(std::move(edges));
    }
    return loops;
}

// The section copied alone, moved by the motion and copied back: the end cap.
FaceKey add_end_cap(Model& model, FaceKey section, const Rigid& motion) {
    IsolatedCopy copy = isolate_face(Face::from_key(model, section));
    apply_rigid_motion(copy.model, motion);
    const auto copied = copy.model.face_key_of_cell(copy.model.topology().cell_representative(copy.dart, Dim::Two));
    if (!copied || copy.model.faces().get(*copied) == nullptr) fault("face should be in the model");
    const Dart dart = copy_face_into(model, Face::from_key(copy.model, *copied));
    return model.face_key_at_dart(dart);
}

}  // namespace

SweepResult<SweepOutput> sweep_face(Model& model, FaceKey section, std::span<const TrimmedCurve> spine,
                                    const SweepOptions& options) {
    if (model.faces().get(section) == nullptr) return sweep_failure(SweepError::MissingFace{section});
    if (!Face::from_key(model, section).outer_loop()) return sweep_failure(SweepError::SectionWithoutOuterLoop{});
    if (spine.empty()) return sweep_failure(SweepError::EmptySpine{});
    // Before the gaps: a closed spine with gaps is reported as closed.
    if (segment_end(spine.back()).distance_squared_to(segment_start(spine.front())) <= kSpineGapSquared) {
        return sweep_failure(SweepError::ClosedSpine{});
    }
    for (std::size_t j = 1; j < spine.size(); ++j) {
        if (!(segment_end(spine[j - 1]).distance_squared_to(segment_start(spine[j])) <= kSpineGapSquared)) {
            return sweep_failure(SweepError::SpineGap{j});
        }
    }
    auto loops = section_edges(model, section);
    if (!loops) return std::unexpected(std::move(loops.error()));
    auto plan = sweep_segment_frames(spine, options);
    if (!plan) return std::unexpected(std::move(plan.error()));

    const Vector normal = Face::from_key(model, section).normal_at(0.0, 0.0);
    const double s = normal.dot(plan->start_tangent);
    if (options.frame == SweepFrame::Axial) {
        if (!(std::fabs(s) > kAlongSpine)) return sweep_failure(SweepError::SectionAlongSpine{});
        if (auto leaning = check_axial_stations(spine, *plan, normal, s, *loops); !leaning) {
            return std::unexpected(std::move(leaning.error()));
        }
    } else if (!(std::fabs(s) >= kNormalToSpine)) {
        return sweep_failure(SweepError::SectionNotNormalToSpine{});
    } else if (auto folding = check_curvature_stations(spine, *plan, *loops); !folding) {
        return std::unexpected(std::move(folding.error()));
    }

    const FaceKey end_cap = add_end_cap(model, section, plan->end_motion);
    // Read before any face turns over: the cap sewing walks each cap's loops
    // as built. A lone closed edge (a circle) has the same two end points on
    // both of its darts, and only the walk's direction tells which one runs
    // with the wall's edge; a turned cap walks the other way round and would
    // be sewn twisted.
    const bool turn_start_cap = s > 0.0;
    // The end cap turns with the walls, which turn unless s > 0: sewn to the
    // walls' top edges in the section's own sense, it faces out exactly when
    // they do. Its normal against the end tangent says the same along a
    // spine the frame follows, but not under the axial frame, whose section
    // can arrive leaning either way; a cap turned against its walls closes a
    // shell of two orientations.
    const bool turn_end_cap = !(s > 0.0);

    SweepOutput output{{}, SolidKey::null(), section, end_cap};
    std::vector<SweepWallGroup> groups;
    groups.reserve(plan->segments.size());
    for (const SweepSegment& segment : plan->segments) {
        SweepWallGroup group;
        group.reserve(loops->size());
        for (const std::vector<SectionEdge>& loop : *loops) {
            auto walls = sweep_walls(model, loop, segment);
            if (!walls) return std::unexpected(std::move(walls.error()));
            if (auto ring = sew_wall_ring(model, *walls); !ring) return std::unexpected(std::move(ring.error()));
            for (const std::optional<SweepWall>& wall : *walls) {
                if (wall) output.walls.push_back(wall->face);
            }
            group.push_back(std::move(*walls));
        }
        groups.push_back(std::move(group));
    }
    if (auto joints = sew_wall_joints(model, groups); !joints) return std::unexpected(std::move(joints.error()));
    if (groups.empty()) fault("a nonempty spine builds a wall group");
    if (auto start = sew_swept_walls(model, section, groups.front(), false); !start) {
        return std::unexpected(std::move(start.error()));
    }
    if (auto end = sew_swept_walls(model, end_cap, groups.back(), true); !end) {
        return std::unexpected(std::move(end.error()));
    }
    if (turn_start_cap) model.reverse_face(section);
    if (turn_end_cap) model.reverse_face(end_cap);
    if (!(s > 0.0)) {
        for (FaceKey wall : output.walls) model.reverse_face(wall);
    }

    const FaceAttr* record = model.faces().get(section);
    if (record == nullptr) fault("face key should be in map");
    const Dart outer = record->outer_seed();
    const Lineage lineage = Lineage::merged({EntityKey(section)});
    if (!model.sheet_key_of_dart(outer)) model.add_sheet(outer, lineage);
    output.solid = model.add_solid(SolidAttr{std::nullopt, outer, std::nullopt}, lineage);
    return output;
}

}  // namespace tolm
