#include "tolm/builders/boolean/contacts/tolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {

namespace {

const Curve& edge_curve(const Model& model, EdgeKey key) {
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge should be in the model");
    const Edge view = Edge::from_dart(model, key, attr->dart);
    const EdgeAttr* record = model.edges().get(view.key);
    if (record == nullptr) fault("edge key should be in map");
    return record->curve;
}

// The points of an edge's curve's NURBS form, and of the corners of the box
// of a face's surface over its natural domain.
std::expected<ScalePoints, BooleanError> edge_scale_points(const Model& model, EdgeKey e) {
    ScalePoints points;
    auto nurbs = edge_curve(model, e).to_nurbs();
    if (!nurbs) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{nurbs.error()}));
    for (const HomogeneousPoint& h : nurbs->control_points) points.add(h.projected());
    return points;
}

ScalePoints face_scale_points(const Model& model, FaceKey f) {
    ScalePoints points;
    const FaceAttr* attr = model.faces().get(f);
    if (attr == nullptr) fault("face should be in the model");
    const SurfaceDomain d = attr->surface.domain();
    const BoundingBox patch = attr->surface.patch_box(d.u_min, d.u_max, d.v_min, d.v_max);
    if (!patch) return points;
    if (auto corners = OrientedBox::corners(*patch))
        for (const Point& c : *corners) points.add(c);
    return points;
}

// The kept scale points of an edge or face (computed where not kept yet).
const std::expected<ScalePoints, BooleanError>& kept_edge_points(const Model& model, KeptExtents& kept, EdgeKey e) {
    auto [at, missing] = kept.edge_scales.try_emplace(e);
    if (missing) at->second = edge_scale_points(model, e);
    return at->second;
}

const ScalePoints& kept_face_points(const Model& model, KeptExtents& kept, FaceKey f) {
    auto [at, missing] = kept.face_scales.try_emplace(f);
    if (missing) at->second = face_scale_points(model, f);
    return at->second;
}

// Slots beyond this are no model's: such an operand is measured whole.
constexpr std::uint32_t kMarkedSlots = 1u << 26;

// Whether `p` moves bound k (lo x, y, z, then hi x, y, z) of `box` outward.
bool extends(const ScalePoints& box, const ScalePoints& p, int k) {
    if (!p.any) return false;
    if (!box.any) return true;
    return k < 3 ? p.lo[k] < box.lo[k] : p.hi[k - 3] > box.hi[k - 3];
}

// Whether two key lists are the same, compared as bytes: a plate's lists are
// long, and a key is its two numbers.
template <typename K>
bool same_key_bytes(const std::vector<K>& a, const std::vector<K>& b) {
    static_assert(std::has_unique_object_representations_v<K> && std::is_trivially_copyable_v<K>);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(K)) == 0);
}

struct Counted {
    KeptScales::Witness entity;
    std::uint64_t packed;
    ScalePoints points;
};

// The operand's box through the kept boxes: nothing where it must be measured
// the plain way (an edge without a NURBS form, a point that is not finite, no
// point at all, a slot beyond any model's), which then says why.
std::optional<ScalePoints> kept_operand_box(const Model& model, const BooleanOperand& operand, KeptExtents& kept) {
    KeptScales& scales = kept.scales;
    auto mark_of = [&](int kind, std::uint32_t index) -> KeptScales::Mark& {
        std::vector<KeptScales::Mark>& marks = scales.marks[kind];
        if (index >= marks.size()) marks.resize(std::max<std::size_t>(index + 1, marks.size() * 2));
        return marks[index];
    };
    // A mark taken over from another box leaves that box's marks disturbed.
    auto set_mark = [&](int kind, std::uint32_t index, const KeptScales::Mark& mark) {
        KeptScales::Mark& m = mark_of(kind, index);
        if (m.record != 0 && m.record != mark.record) scales.disturb(m.record);
        m = mark;
    };
    // The lists the box now measures, for the next call with the same ones.
    auto keep_lists = [&](KeptScales::Record& r) {
        r.vertices.assign(operand.vertices.begin(), operand.vertices.end());
        r.edges.assign(operand.edges.begin(), operand.edges.end());
        r.faces.assign(operand.faces.begin(), operand.faces.end());
        r.intact = true;
    };
    // The entity's points, or nothing where the plain way must say why.
    auto points_of = [&](int kind, std::uint64_t packed) -> std::optional<ScalePoints> {
        const auto index = static_cast<std::uint32_t>(packed);
        const auto version = static_cast<std::uint32_t>(packed >> 32);
        ScalePoints p;
        if (kind == 0) {
            const VertexAttr* attr = model.vertices().get(VertexKey(index, version));
            if (attr == nullptr) fault("vertex should be in the model");
            p.add(attr->point);
        } else if (kind == 1) {
            const auto& e = kept_edge_points(model, kept, EdgeKey(index, version));
            if (!e) return std::nullopt;
            p = *e;
        } else {
            p = kept_face_points(model, kept, FaceKey(index, version));
        }
        if (!p.finite) return std::nullopt;
        return p;
    };
    auto each = [&](auto&& visit) {
        for (VertexKey v : operand.vertices)
            if (!visit(0, v.index(), v.packed())) return false;
        for (EdgeKey e : operand.edges)
            if (!visit(1, e.index(), e.packed())) return false;
        for (FaceKey f : operand.faces)
            if (!visit(2, f.index(), f.packed())) return false;
        return true;
    };

    // The kept box that counts the operand's first entity, if any.
    KeptScales::Record* record = nullptr;
    {
        int kind = 0;
        std::uint64_t packed = 0;
        std::uint32_t index = 0;
        if (!operand.vertices.empty()) {
            index = operand.vertices.front().index();
            packed = operand.vertices.front().packed();
        } else if (!operand.edges.empty()) {
            kind = 1;
            index = operand.edges.front().index();
            packed = operand.edges.front().packed();
        } else if (!operand.faces.empty()) {
            kind = 2;
            index = operand.faces.front().index();
            packed = operand.faces.front().packed();
        } else {
            return std::nullopt;
        }
        if (index < scales.marks[kind].size()) {
            const KeptScales::Mark& m = scales.marks[kind][index];
            if (m.packed == packed && m.record != 0)
                for (KeptScales::Record& r : scales.records)
                    if (r.id == m.record) record = &r;
        }
    }

    // The same lists as the box last measured, none of its marks touched
    // since: each entity is counted by it unchanged, as the scan below would
    // find, and the box stands as it is.
    if (record != nullptr && record->intact && same_key_bytes(record->vertices, operand.vertices) &&
        same_key_bytes(record->edges, operand.edges) && same_key_bytes(record->faces, operand.faces)) {
        const auto at = scales.records.begin() + (record - scales.records.data());
        std::rotate(at, at + 1, scales.records.end());
        return scales.records.back().box;
    }

    if (record != nullptr) {
        // Every entity the box counts unchanged adds nothing; the others are
        // counted now. The box holds only points of the operand while every
        // entity attaining a bound is among those counted.
        std::uint8_t attained = 0;
        std::vector<Counted> fresh;
        const std::uint32_t id = record->id;
        // Each list's keys against its kind's marks, the few not counted by
        // the box set aside: most of a plate is counted.
        auto scan = [&](int kind, const auto& keys) {
            const std::vector<KeptScales::Mark>& marks = scales.marks[kind];
            const std::size_t size = marks.size();
            for (const auto key : keys) {
                const std::uint32_t index = key.index();
                const std::uint64_t packed = key.packed();
                if (index < size) {
                    const KeptScales::Mark& m = marks[index];
                    if (m.packed == packed && m.record == id) {
                        attained |= m.bounds;
                        continue;
                    }
                }
                if (index >= kMarkedSlots) return false;
                auto p = points_of(kind, packed);
                if (!p) return false;
                fresh.push_back({{kind, index}, packed, *p});
            }
            return true;
        };
        const bool measured = scan(0, operand.vertices) && scan(1, operand.edges) && scan(2, operand.faces);
        if (measured && attained == 0x3F) {
            ScalePoints box = record->box;
            std::array<KeptScales::Witness, 6> witnesses = record->witnesses;
            std::array<bool, 6> moved{};
            for (const Counted& c : fresh) {
                for (int k = 0; k < 6; ++k)
                    if (extends(box, c.points, k)) {
                        witnesses[k] = c.entity;
                        moved[k] = true;
                    }
                box.add(c.points);
            }
            for (int k = 0; k < 6; ++k)
                if (moved[k]) mark_of(record->witnesses[k].kind, record->witnesses[k].index).bounds &= ~(1u << k);
            for (const Counted& c : fresh) set_mark(c.entity.kind, c.entity.index, {c.packed, record->id, 0});
            for (int k = 0; k < 6; ++k)
                if (moved[k]) mark_of(witnesses[k].kind, witnesses[k].index).bounds |= 1u << k;
            record->box = box;
            record->witnesses = witnesses;
            keep_lists(*record);
            // Used now: the last to go.
            const auto at = scales.records.begin() + (record - scales.records.data());
            std::rotate(at, at + 1, scales.records.end());
            return box;
        }
        if (!measured) return std::nullopt;
    }

    // Measured whole, and kept as a box of its own.
    KeptScales::Record fresh_record;
    fresh_record.id = scales.next_id++;
    ScalePoints& box = fresh_record.box;
    std::vector<Counted> counted;
    const bool measured = each([&](int kind, std::uint32_t index, std::uint64_t packed) {
        if (index >= kMarkedSlots) return false;
        auto p = points_of(kind, packed);
        if (!p) return false;
        for (int k = 0; k < 6; ++k)
            if (extends(box, *p, k)) fresh_record.witnesses[k] = {kind, index};
        box.add(*p);
        counted.push_back({{kind, index}, packed, {}});
        return true;
    });
    if (!measured || !box.any) return std::nullopt;
    for (const Counted& c : counted) set_mark(c.entity.kind, c.entity.index, {c.packed, fresh_record.id, 0});
    for (int k = 0; k < 6; ++k)
        mark_of(fresh_record.witnesses[k].kind, fresh_record.witnesses[k].index).bounds |= 1u << k;
    // A driver meets a few operands at a time: the oldest boxes go.
    constexpr std::size_t kRecords = 4;
    if (scales.records.size() >= kRecords) scales.records.erase(scales.records.begin());
    keep_lists(fresh_record);
    scales.records.push_back(std::move(fresh_record));
    return scales.records.back().box;
}

}  // namespace

void KeptScales::forget(int kind, std::uint32_t index) {
    if (index < marks[kind].size()) {
        // A bound it attained no longer stands: its box goes with it.
        if (marks[kind][index].bounds != 0) {
            const std::uint32_t id = marks[kind][index].record;
            std::erase_if(records, [&](const Record& r) { return r.id == id; });
        } else if (marks[kind][index].record != 0) {
            disturb(marks[kind][index].record);
        }
        marks[kind][index] = {};
    }
}

void KeptScales::disturb(std::uint32_t id) {
    for (Record& r : records)
        if (r.id == id) r.intact = false;
}

void KeptScales::clear() {
    for (auto& m : marks) m.clear();
    records.clear();
}

void ScalePoints::add(const Point& p) {
    any = true;
    if (!finite) return;  // the first non-finite point decides
    const double c[3] = {p.x, p.y, p.z};
    for (double x : c)
        if (!std::isfinite(x)) {
            finite = false;
            return;
        }
    // No NaN reaches here (each bound is infinite or a finite coordinate), so
    // the plain comparisons give what fmin and fmax would, without their calls.
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
    }
}

void ScalePoints::add(const ScalePoints& other) {
    if (!other.any) return;
    any = true;
    if (!finite) return;
    if (!other.finite) {
        finite = false;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], other.lo[k]);
        hi[k] = std::max(hi[k], other.hi[k]);
    }
}

std::expected<double, BooleanError> operands_scale(const Model& model, std::span<const BooleanOperand> operands,
                                                   KeptExtents* kept) {
    ScalePoints box;
    for (const BooleanOperand& operand : operands) {
        if (kept != nullptr) {
            if (auto kept_box = kept_operand_box(model, operand, *kept)) {
                box.add(*kept_box);
                continue;
            }
        }
        for (VertexKey v : operand.vertices) {
            const VertexAttr* attr = model.vertices().get(v);
            if (attr == nullptr) fault("vertex should be in the model");
            box.add(attr->point);
        }
        for (EdgeKey e : operand.edges) {
            if (kept == nullptr) {
                auto points = edge_scale_points(model, e);
                if (!points) return std::unexpected(std::move(points.error()));
                box.add(*points);
                continue;
            }
            auto [at, missing] = kept->edge_scales.try_emplace(e);
            if (missing) at->second = edge_scale_points(model, e);
            if (!at->second) return std::unexpected(at->second.error());
            box.add(*at->second);
        }
        for (FaceKey f : operand.faces) {
            if (kept == nullptr) {
                box.add(face_scale_points(model, f));
                continue;
            }
            auto [at, missing] = kept->face_scales.try_emplace(f);
            if (missing) at->second = face_scale_points(model, f);
            box.add(at->second);
        }
    }
    if (!box.any || !box.finite) return std::unexpected(BooleanError(BooleanError::InvalidTolerancePolicy{}));
#ifndef NDEBUG
    // The kept boxes measure as a fresh pass over every entity does.
    if (kept != nullptr) {
        ScalePoints whole;
        for (const BooleanOperand& operand : operands) {
            for (VertexKey v : operand.vertices) whole.add(model.vertices().get(v)->point);
            for (EdgeKey e : operand.edges) whole.add(*edge_scale_points(model, e));
            for (FaceKey f : operand.faces) whole.add(face_scale_points(model, f));
        }
        for (int k = 0; k < 3; ++k)
            if (!(whole.lo[k] == box.lo[k] && whole.hi[k] == box.hi[k]))
                fault("a kept operand box should be the box of the operand's points");
    }
#endif
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) d2 += (box.hi[k] - box.lo[k]) * (box.hi[k] - box.lo[k]);
    return d2 == 0.0 ? 1.0 : std::sqrt(d2);
}

std::expected<BooleanTolerances, BooleanError> boolean_tolerances_from_operands(
    const Model& model, std::span<const BooleanOperand> operands, const BooleanSettings& settings) {
    auto scale = operands_scale(model, operands);
    if (!scale) return std::unexpected(std::move(scale.error()));
    return BooleanTolerances::from_policy(settings.tolerance_policy, *scale);
}

}  // namespace tolm
