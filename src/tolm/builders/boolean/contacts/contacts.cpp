/*
 * Files what the pair finders report into the store of one operand pair. A report carries mostly
 * geometry, and the ContactKind passed with it supplies the two entities, so absorb joins the two:
 * a slot in the report is resolved through entity_at, and a report without one takes both entities
 * from the kind. Points on edges and curves on faces go into maps by key, and the rest becomes
 * records in arrival order. A report that does not fit its kind ends in a fault whose text comes
 * from describe.
 */
#include "tolm/builders/boolean/contacts/contacts.h"

#include "tolm/base/fault.h"

namespace tolm {

namespace {

const char* variant_name(std::uint8_t tag) {
    // Indexed by the variant's position, so the order must match ContactKind::Variant: an EdgeFace
    // has index 6 and reads the seventh name. A new kind needs its name at the same place, as the
    // lookup has no range check.
    static constexpr const char* kNames[] = {"VertexVertex", "VertexEdge", "EdgeVertex", "VertexFace", "FaceVertex",
                                             "EdgeEdge",     "EdgeFace",   "FaceEdge",   "FaceFace"};
    return kNames[tag];
}

// Being noreturn, this lets the Edge and Face cases of entity_at end without a return or a fall
// into the next case.
[[noreturn]] void fail_with_kind(const char* pattern_head, const ContactKind& kind, const char* pattern_tail) {
    fault(std::string(pattern_head) + kind.describe() + pattern_tail);
}

// "{slot} of {kind} is {entity}, not {what}"
[[noreturn]] void not_a(ContactSlot slot, const ContactKind& kind, const ContactEntity& entity, const char* what) {
    fault(std::string(debug_name(slot)) + " of " + kind.describe() + " is " + entity.describe() + ", not " + what);
}

}  // namespace

// The alternatives hold different key types, so the visitor wraps each in ContactEntity to give
// one return type.
ContactEntity ContactKind::first() const {
    return std::visit([](const auto& p) { return ContactEntity(p.first); }, value);
}

ContactEntity ContactKind::second() const {
    return std::visit([](const auto& p) { return ContactEntity(p.second); }, value);
}

std::string ContactKind::describe() const {
    return std::visit(
        [this](const auto& p) {
            return std::string(variant_name(tag())) + "(" + p.first.describe() + ", " + p.second.describe() + ")";
        },
        value);
}

const char* debug_name(ContactSlot slot) {
    switch (slot) {
        case ContactSlot::Edge: return "Edge";
        case ContactSlot::Face: return "Face";
        case ContactSlot::First: return "First";
        case ContactSlot::Second: return "Second";
    }
    fault("contact slot out of range");
}

// First and Second return whatever entity stands there, of any type, so the caller must check it.
// Edge and Face search by type: Edge gives the first entity of an EdgeFace but the second of a
// FaceEdge.
std::pair<ContactEntity, ContactSide> entity_at(const ContactKind& kind, ContactSlot slot) {
    const ContactEntity a = kind.first(), b = kind.second();
    switch (slot) {
        case ContactSlot::First: return {a, ContactSide::First};
        case ContactSlot::Second: return {b, ContactSide::Second};
        case ContactSlot::Edge: {
            const bool ea = a.is<EdgeKey>(), eb = b.is<EdgeKey>();
            // Tested before the single matches, or an EdgeEdge would quietly resolve to its first
            // edge.
            if (ea && eb) fail_with_kind("", kind, " has two edges; address one of them by slot");
            if (ea) return {a, ContactSide::First};
            if (eb) return {b, ContactSide::Second};
            fail_with_kind("", kind, " has no edge");
        }
        case ContactSlot::Face: {
            const bool fa = a.is<FaceKey>(), fb = b.is<FaceKey>();
            if (fa && fb) fail_with_kind("", kind, " has two faces; address one of them by slot");
            if (fa) return {a, ContactSide::First};
            if (fb) return {b, ContactSide::Second};
            fail_with_kind("", kind, " has no face");
        }
    }
    fault("contact slot out of range");
}

// The list is taken by value so that a span's curve can be moved into its record.
void PairContacts::absorb(const ContactKind& kind, std::vector<FoundContact> contacts) {
    for (FoundContact& contact : contacts) {
        std::visit(
            [&](auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, FoundContact::Point>) {
                    records.push_back(RecordedContact::Point{c.point, kind.first(), kind.second(), c.tangential});
                } else if constexpr (std::is_same_v<C, FoundContact::EdgePoint>) {
                    const auto [entity, side] = entity_at(kind, c.slot);
                    const EdgeKey* edge = entity.template get_if<EdgeKey>();
                    if (!edge) not_a(c.slot, kind, entity, "an edge");
                    // The first point of an edge creates its list. Repeated points are all kept.
                    edge_points[*edge].push_back(c.point);
                } else if constexpr (std::is_same_v<C, FoundContact::EdgeOverlap>) {
                    const ContactEntity a = kind.first(), b = kind.second();
                    // An overlap names no slot, so both entities must be edges and only an
                    // EdgeEdge passes.
                    if (!a.is<EdgeKey>()) not_a(ContactSlot::First, kind, a, "an edge");
                    if (!b.is<EdgeKey>()) not_a(ContactSlot::Second, kind, b, "an edge");
                    records.push_back(RecordedContact::EdgeOverlap{*a.get_if<EdgeKey>(), *b.get_if<EdgeKey>(), c.t0,
                                                                   c.t1, c.u0, c.u1});
                } else if constexpr (std::is_same_v<C, FoundContact::EdgeSpan>) {
                    const auto [entity, side] = entity_at(kind, c.slot);
                    const EdgeKey* edge = entity.template get_if<EdgeKey>();
                    if (!edge) not_a(c.slot, kind, entity, "an edge");
                    records.push_back(RecordedContact::EdgeSpan{std::move(c.span), *edge, side});
                } else if constexpr (std::is_same_v<C, FoundContact::FaceCurve>) {
                    // The remainder keeps the index within the two maps: classes 0 and 2 share the
                    // first, 1 and 3 the second.
                    FaceCurveMap& map = face_curves[c.curve_class % 2];
                    const auto [entity, side] = entity_at(kind, c.slot);
                    const FaceKey* face = entity.template get_if<FaceKey>();
                    if (!face) not_a(c.slot, kind, entity, "a face");
                    map[*face].push_back(c.imprint.to_owned());
                } else {
                    const ContactEntity a = kind.first(), b = kind.second();
                    // A region report is empty, so its faces come from the kind alone. This check
                    // also makes the two dereferences below valid.
                    if (!kind.is<ContactKind::FaceFace>())
                        fault("a region contact needs two faces, got " + a.describe() + " and " + b.describe());
                    records.push_back(RecordedContact::Region{*a.get_if<FaceKey>(), *b.get_if<FaceKey>()});
                }
            },
            contact.value);
    }
}

std::vector<Point> PairContacts::point_contacts() const {
    std::vector<Point> points;
    // Reads the records only. A crossing that the edge-face finder reports as both EdgePoint and
    // Point therefore appears here once, through its Point.
    for (const RecordedContact& r : records)
        if (const auto* p = r.get_if<RecordedContact::Point>()) points.push_back(p->point);
    return points;
}

}  // namespace tolm
