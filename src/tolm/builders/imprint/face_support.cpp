/*
 * Finds where the corners of a face's loops lie in the uv plane of its surface, and matches uv
 * points to them. A loop is walked from its seed dart, with the face's own cycle as the fallback
 * when that walk does not close. Its darts are paired as incoming and outgoing, and corners_of
 * turns each pair into a uv place and a vertex key. A caller may pass a KeptCornerMap to reuse
 * corners unchanged since an earlier call, and a CornerReads to collect what was looked up. The
 * face-wide lists leave holes out.
 */
#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_corners.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

// Crosses the edge by alpha0 and lets next_boundary_dart turn from the far dart. A dart that
// alpha0 maps to itself has no far end, so the walk cannot go on.
std::optional<Dart> next_loop_entry(const Model& model, Dart entry) {
    const GMap& map = model.topology();
    const Dart start = map.alpha(Dim::Zero, entry);
    if (start == entry) return std::nullopt;
    return next_boundary_dart(model, start);
}

// BoundaryWalk's walk from the seed, entry by entry, turning through
// next_loop_entry: the walk closes when its turns come back to the seed
// having given no dart twice.
std::vector<Dart> walked_loop_from(const Model& model, Dart seed) {
    const GMap& map = model.topology();
    // The set below is sized to the map's darts, so the seed's index is checked against that count
    // first.
    checked_index(map.dart_count(), seed.index());
    DartSet given(map.dart_count());
    std::vector<Dart> darts;
    Dart e = seed;
    for (;;) {
        // Both darts of an edge go into the set, so a walk that runs into its own path away from
        // the seed ends with an empty list instead of circling without end.
        if (!given.insert(e)) return {};
        const Dart far = map.alpha(Dim::Zero, e);
        if (far == e || !given.insert(far)) return {};
        darts.push_back(e);
        const auto next = next_loop_entry(model, e);
        if (!next) return {};
        // This test must come before the next insert, which would take the return to the seed for
        // a repeated dart. For a triangle entered at a, b, c the turn from c gives a, and {a, b,
        // c} is returned.
        if (*next == seed) return darts;
        e = *next;
    }
}

std::vector<Dart> loop_chain_darts(const Model& model, Dart dart) {
    // The walk from the dart gives each edge's two darts in turn; the walk the
    // other way, from alpha0 of it, meets only those again on a closed loop.
    const std::vector<Dart> entries = walked_loop_from(model, dart);
    // An empty walk means the chain is open or meets itself, so the darts come from the model's
    // component instead.
    if (entries.empty()) return model.profile_component(dart);
    return chain_of_walk(model.topology(), entries);
}

// Each entry is followed by the dart at the other end of its edge: a walk {a, b} gives {a,
// alpha0(a), b, alpha0(b)}.
std::vector<Dart> chain_of_walk(const GMap& map, std::span<const Dart> walk) {
    std::vector<Dart> darts;
    darts.reserve(2 * walk.size());
    for (Dart e : walk) {
        darts.push_back(e);
        darts.push_back(map.alpha(Dim::Zero, e));
    }
    return darts;
}

// The box is ordered least u, greatest u, least v, greatest v. An empty result means that no bound
// is known, so a caller must take every point as near and not as outside.
std::optional<std::array<double, 4>> grown_entry_reach(const std::optional<std::array<double, 4>>& box) {
    if (!box) return std::nullopt;
    const std::array<double, 4>& b = *box;
    const double size = std::max({std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
    // For the box {0, 2, 0, 1} the size is 2 and the growth 1e-9 + 3e-6, so u runs from
    // -0.000003001 to 2.000003001. Debug builds of imprint_face.cpp compare this with hole_margin
    // at 1e-9 and fault on any difference, so the two formulas must change together.
    const double grow = 1e-9 + 1e-6 * (1.0 + size);
    // With an infinite bound the subtraction below could give NaN, which would make the
    // comparisons against the box meaningless.
    if (!std::isfinite(grow)) return std::nullopt;
    return std::array<double, 4>{b[0] - grow, b[1] + grow, b[2] - grow, b[3] + grow};
}

// The support is a snapshot: it holds its own surface and corner list, so it must be made again
// after an edge of the face is split.
ImprintResult<FaceSupport> FaceSupport::new_(const Model& model, FaceKey face, KeptCornerMap* kept) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    Surface surface = record->surface.clone();
    auto corners = face_loop_corners(model, face, kept);
    if (!corners) return std::unexpected(corners.error());
    return FaceSupport{std::move(surface), std::move(*corners)};
}

ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face, KeptCornerMap* kept) {
    std::vector<Dart> outgoing;
    return face_loop_corners(model, face, outgoing, kept);
}

namespace {

// The loop through the seed as the corners walk it, and whether that walk
// ran from the seed itself.
ImprintResult<std::vector<Dart>> corner_darts(const Model& model, FaceKey face, Dart seed, bool& from_seed) {
    // The loop walked from its seed is the face's cycle through the seed
    // started there; walking it alone spares walking every loop of the face.
    std::vector<Dart> darts = walked_loop_from(model, seed);
    from_seed = !darts.empty();
    // The fallback looks the seed's cycle up in the face and starts it at the seed. The flag stays
    // false, which later makes face_loop_corners withhold the darts.
    if (darts.empty()) {
        const Face view{&model, face, false};
        const BoundaryCycle through = view.loop_through_edge(seed);
        const auto cycle = Loop::starting_at(through, seed);
        if (!cycle) return std::unexpected(ImprintError::DartNotOnLoop{face, seed});
        darts = cycle->darts;
    }
    return darts;
}

// LoopCorners' places, read with one look-up of each corner's vertex: a
// corner's place needs only the vertex its outgoing dart leaves, and around
// the vertex the holes' cuts all leave from every look-up walks every cut.
// A corner kept for a dart serves while the dart's pcurve is equal and it
// leaves the same vertex at the same point; the face's surface is the one the
// kept corners were found on (kept_corners_of).
ImprintResult<std::vector<SupportCorner>> corners_of(const Model& model, FaceKey face,
                                                     std::span<const LoopCorner> loop_corners, KeptCornerMap* kept,
                                                     CornerReads* reads = nullptr) {
    const Face view{&model, face, false};
    const GMap& map = model.topology();
    const FaceAttr& record = view.attr();
    const Surface& surface = record.surface;
    std::vector<SupportCorner> corners;
    corners.reserve(loop_corners.size());
    // The lists grow over several calls, one for each loop of the face, so room is added to what
    // they already hold.
    if (reads != nullptr) {
        reads->edges.reserve(reads->edges.size() + loop_corners.size());
        reads->stored.reserve(reads->stored.size() + loop_corners.size());
        if (kept != nullptr) {
            reads->pcurves.reserve(reads->pcurves.size() + loop_corners.size());
            reads->boxes.reserve(reads->boxes.size() + loop_corners.size());
            reads->reaches.reserve(reads->reaches.size() + loop_corners.size());
        }
    }
    for (const LoopCorner& corner : loop_corners) {
        const Dart out = corner.outgoing;
        const auto edge = model.edge_key_of_cell(map.cell_representative(out, Dim::One));
        if (!edge) fault("LoopCorner outgoing dart must have an edge");
        // The pcurve as Face::pcurve_at finds it, read in place.
        const TrimmedCurve2* pcurve = nullptr;
        Dart stored;
        if (!record.pcurves.empty()) {
            // The pcurve may be stored under another dart of the edge, and the first one found
            // wins. The key it was found under is remembered because read_boundary_walked later
            // counts such keys against the face's pcurves.
            for (Dart x : {out, map.alpha(Dim::Zero, out), map.alpha(Dim::Two, out)}) {
                if (const auto it = record.pcurves.find(x); it != record.pcurves.end()) {
                    pcurve = &it->second;
                    stored = x;
                    break;
                }
            }
        }
        if (pcurve == nullptr) return std::unexpected(ImprintError::MissingPcurve{face, out});
        // Recorded before the kept corner is tried, since that path skips the rest of the loop
        // body; the lists would otherwise lose step with the corners.
        if (reads != nullptr) {
            reads->edges.push_back(*edge);
            reads->stored.push_back(stored);
        }
        const auto vertex = model.vertex_key_of_cell(map.cell_representative(out, Dim::Zero));
        // A corner may have no vertex key, and then gets a null one. A key without a record is a
        // broken model and faults.
        const VertexAttr* point = vertex ? model.vertices().get(*vertex) : nullptr;
        if (vertex && point == nullptr) fault("vertex key should be in map");
        // A reader of the kept corners takes each one's shared pcurve and box.
        const auto share = [&](KeptCorner& k) {
            if (reads == nullptr) return;
            // A pcurve may have no box, so an empty box cannot show that it was never read; the
            // flag tells the two apart.
            if (!k.box_read) {
                k.box = pcurve_uv_box(*k.pcurve);
                k.reach = grown_entry_reach(k.box);
                k.box_read = true;
            }
            reads->pcurves.push_back(k.pcurve);
            reads->boxes.push_back(k.box);
            reads->reaches.push_back(k.reach);
        };
        if (kept != nullptr) {
            if (const auto it = kept->corners.find(out); it != kept->corners.end()) {
                KeptCorner& k = it->second;
                // The point is compared as well as the key, so a vertex that keeps its key but has
                // moved is placed again.
                if (k.corner.vertex == vertex.value_or(VertexKey::null()) && *k.pcurve == *pcurve &&
                    (point == nullptr || k.point == point->point)) {
                    corners.push_back(k.corner);
                    share(k);
                    continue;
                }
            }
        }
        // Without a vertex the corner is placed at the start of the pcurve.
        SupportCorner found{pcurve->point_at_fraction(0.0), VertexKey::null()};
        if (point != nullptr) {
            // The parameters found from the vertex's point may lie in another period than the
            // pcurve, so they are aligned with it. If the surface gives none, the pcurve's start
            // serves.
            const auto uv = surface.parameters_of(point->point);
            found = {uv ? align_uv_with_pcurve(surface, *pcurve, *uv) : pcurve->point_at_fraction(0.0), *vertex};
        }
        if (kept != nullptr) {
            // A kept corner that failed the test is overwritten whole, with its box marked unread,
            // so that no box of the former pcurve survives.
            KeptCorner& k = kept->corners
                                .insert_or_assign(out, KeptCorner{std::make_shared<const TrimmedCurve2>(*pcurve),
                                                                  point != nullptr ? point->point : Point{}, found,
                                                                  std::nullopt, std::nullopt, false})
                                .first->second;
            share(k);
        }
        corners.push_back(found);
    }
#ifndef NDEBUG
    // Debug builds place the corners a second time through LoopCorners, so a change above that
    // departs from it faults here. NaN coordinates count as equal when both sides have them.
    std::optional<MissingCornerPcurve> missing;
    LoopCorners walk(view, loop_corners, missing);
    std::vector<SupportCorner> walked;
    while (auto position = walk.next()) walked.push_back({position->uv, position->vertex.value_or(VertexKey::null())});
    bool equal = !missing && walked.size() == corners.size();
    for (std::size_t i = 0; equal && i < corners.size(); ++i) {
        equal = walked[i].vertex == corners[i].vertex && equal_or_both_nan(walked[i].uv.x, corners[i].uv.x) &&
                equal_or_both_nan(walked[i].uv.y, corners[i].uv.y);
    }
    if (!equal) fault("a loop's corners should be the places LoopCorners gives");
#endif
    return corners;
}

}  // namespace

ImprintResult<SupportCorner> corner_leaving(const Model& model, FaceKey face, Dart outgoing) {
    // corners_of reads the face's record without checking that the face exists, so each function
    // that calls it checks first.
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    // A corner's place reads only the dart that leaves it.
    const LoopCorner corner{outgoing, outgoing};
    auto found = corners_of(model, face, std::span<const LoopCorner>(&corner, 1), nullptr);
    if (!found) return std::unexpected(found.error());
    // corners_of gives one corner for each pair it is handed, so on success the list has exactly
    // one.
    return found->front();
}

ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face,
                                                            std::vector<Dart>& outgoing, KeptCornerMap* kept) {
    return face_loop_corners(model, face, outgoing, kept, nullptr);
}

// On success outgoing[i] is the dart leaving corner i, loop after loop in the order of the
// definitions. If some loop had to use the fallback, the corners are still returned but outgoing
// and reads come back empty, so callers must compare the sizes before pairing them.
ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face,
                                                            std::vector<Dart>& outgoing, KeptCornerMap* kept,
                                                            CornerReads* reads) {
    outgoing.clear();
    if (reads != nullptr) reads->clear();
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    std::vector<Dart> seeds;
    if (const auto* loops = record->boundary.loops()) {
        for (const LoopDefinition& loop : *loops) {
            // Holes are skipped here; an imprint end that meets a hole is resolved from the
            // boundary entries in imprint_face.cpp.
            if (loop.role != LoopDefinition::Role::Inner) seeds.push_back(loop.seed);
        }
    }
    std::vector<SupportCorner> corners;
    bool walked = true;
    for (Dart seed : seeds) {
        if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
        bool from_seed = false;
        auto darts = corner_darts(model, face, seed, from_seed);
        if (!darts) return std::unexpected(darts.error());
        // One loop that did not walk from its seed is enough to withhold the darts of the whole
        // face.
        walked = walked && from_seed;
        const std::size_t n = darts->size();
        std::vector<LoopCorner> loop_corners;
        loop_corners.reserve(n);
        // The incoming dart is the previous one, cyclically: with n = 3, i = 0 takes index 2.
        // Adding n before subtracting keeps the unsigned index from wrapping below zero, and a
        // loop of one edge pairs its dart with itself.
        for (std::size_t i = 0; i < n; ++i) loop_corners.push_back({(*darts)[(i + n - 1) % n], (*darts)[i]});
        auto more = corners_of(model, face, loop_corners, kept, reads);
        if (!more) return std::unexpected(more.error());
        corners.insert(corners.end(), more->begin(), more->end());
        outgoing.insert(outgoing.end(), darts->begin(), darts->end());
    }
    if (!walked) {
        outgoing.clear();
        if (reads != nullptr) reads->clear();
    }
    return corners;
}

// The seed's role is not looked at, so this also gives the corners of a hole.
ImprintResult<std::vector<SupportCorner>> seed_loop_corners(const Model& model, FaceKey face, Dart seed) {
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    bool from_seed = false;
    auto darts = corner_darts(model, face, seed, from_seed);
    if (!darts) return std::unexpected(darts.error());
    return walked_loop_corners(model, face, *darts);
}

// The darts must be a whole closed loop in walk order, since the last is taken to lead into the
// first. Corner i is the one darts[i] leaves, and an empty walk gives no corners.
ImprintResult<std::vector<SupportCorner>> walked_loop_corners(const Model& model, FaceKey face,
                                                              std::span<const Dart> darts) {
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    const std::size_t n = darts.size();
    std::vector<LoopCorner> loop_corners;
    loop_corners.reserve(n);
    for (std::size_t i = 0; i < n; ++i) loop_corners.push_back({darts[(i + n - 1) % n], darts[i]});
    return corners_of(model, face, loop_corners, nullptr);
}

// Returns an index into the corners given, so it holds only while that list is unchanged.
std::optional<std::size_t> find_uv_corner(const Surface& surface, std::span<const SupportCorner> corners,
                                          Point2 point) {
    if (corners.empty()) return std::nullopt;
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> pu = periodicity.u_period();
    const std::optional<double> pv = periodicity.v_period();
    std::optional<std::size_t> kept;
    double kept_distance = 0.0;
    // The nearest corner within 1e-9, the first of equals.
    const auto consider = [&](std::size_t i, double d) {
        // Written as a negation so that a NaN distance is refused too.
        if (!(d <= 1e-9)) return;
        if (!kept || d < kept_distance) {
            kept = i;
            kept_distance = d;
        }
    };
    if (!pu && !pv) {
        // Without periods a corner more than 2e-9 off in either coordinate
        // is beyond 1e-9 whatever the rounding of its distance.
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const Point2 c = corners[i].uv;
            // NaN differences pass this test, as comparisons with NaN are false, and are then
            // refused by consider.
            if (std::abs(c.x - point.x) > 2e-9 || std::abs(c.y - point.y) > 2e-9) continue;
            consider(i, c.distance_to(point));
        }
        return kept;
    }
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2 c = corners[i].uv;
        Point2 p = point;
        // Moves the point by whole periods to the copy nearest this corner. With a period of 10, a
        // corner at 9.9999999995 and a point at 0, the quotient rounds to 1, the point becomes 10
        // and the distance 5e-10 is a match.
        if (pu) p.x += std::round((c.x - p.x) / *pu) * *pu;
        if (pv) p.y += std::round((c.y - p.y) / *pv) * *pv;
        consider(i, c.distance_to(p));
    }
    return kept;
}

}  // namespace tolm
