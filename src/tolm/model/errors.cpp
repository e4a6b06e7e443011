// Messages and diagnostic forms of the model layer's errors. Messages name
// entities and darts by their printed forms and never end with a full stop.
#include "tolm/model/errors.h"

#include "tolm/text/quoted.h"

namespace tolm {
namespace {

using E = EditError;

// Gives the keys in the order of the vector, without sorting or dropping duplicates, so two errors
// that hold the same keys in another order print differently.
std::string key_list(const std::vector<EntityKey>& keys) {
    std::string text = "[";
    // The separator goes before each key but the first, so an empty list gives "[]", one key
    // stands without a comma, and two keys give "[Edge(EdgeKey(3v1)), Edge(EdgeKey(5v1))]".
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) text += ", ";
        text += keys[k].describe();
    }
    return text + "]";
}

using text::quoted;

// Visitor behind EditError::to_string, with one overload for each alternative of
// EditError::Variant except the map edit refusals, which share the constrained template.
// std::visit needs a match for every alternative, so a new one without an overload here stops the
// build instead of printing nothing.
struct MessageOf {
    std::string operator()(const E::ReferencedDartDeletion& e) const {
        return "cannot delete dart " + e.dart.describe() + " while it is a registered sheet or solid root";
    }
    std::string operator()(const E::MissingLineageAttribute& e) const {
        return "model edit lineage references missing attribute " + e.key.describe();
    }
    std::string operator()(const E::UnexplainedRemoval& e) const {
        return e.key.describe() + " was removed without a merge or consumption declaring it";
    }
    std::string operator()(const E::RepeatedMerge& e) const {
        return "model edit lineage consumes " + e.removed.describe() + " more than once";
    }
    std::string operator()(const E::InvalidMerge& e) const {
        // Both fields hold the same key in this error, so naming `removed` alone loses nothing;
        // the diagnostic form prints both.
        return "model edit lineage cannot merge " + e.removed.describe() + " into itself";
    }
    std::string operator()(const E::MergeCycle& e) const {
        return "model edit lineage contains a merge cycle through " + e.key.describe();
    }
    std::string operator()(const E::UnresolvedPreExistingCollision& e) const {
        // `entity` is a string_view, which has no operator+ with a string literal, hence the
        // explicit std::string that starts the chain. The whole candidate list is printed, since
        // the collision is between those entities.
        return std::string(e.entity) + " cell " + e.representative.describe() +
               " retains multiple pre-existing identities " + key_list(e.candidates);
    }
    std::string operator()(const E::InvalidLineageSurvivor& e) const {
        return "explicit lineage survivor " + e.survivor.describe() + " does not survive reconciliation";
    }
    std::string operator()(const E::MissingProfileRegistration& e) const {
        return "face " + e.face.describe() + " boundary at " + e.dart.describe() + " has no registered profile";
    }
    std::string operator()(const E::MissingSheetRegistration& e) const {
        return "solid " + e.solid.describe() + " shell at " + e.dart.describe() + " has no registered sheet";
    }
    // The five map edit refusals keep the map's own texts.
    template <typename V>
        requires std::constructible_from<MapEditError::Variant, V>
    std::string operator()(const V& e) const {
        // The alternative arrives here unwrapped by std::visit, so it is put back into a temporary
        // MapEditError to reach that type's own text. The constraint keeps this template away from
        // the model's own errors, which MapEditError cannot hold.
        return MapEditError(e).to_string();
    }
    // The nested errors are not printed: only the diagnostic form tells two
    // such errors apart.
    std::string operator()(const E::InvalidTopology&) const { return "this edit produced an invalid generalized map"; }
    std::string operator()(const E::InvalidEmbedding&) const {
        return "this edit produced a embedding that does not describe its map";
    }
    std::string operator()(const E::InvalidCellOccupancy&) const { return "this edit broke logical cell occupancy"; }
    std::string operator()(const E::DuplicateCellAttribute& e) const {
        return std::string(e.entity) + " attributes contain duplicate keys for representative " +
               e.representative.describe();
    }
    // The policy pointer is not read here, so this message is the same whether or not the error
    // carries a policy.
    std::string operator()(const E::Policy&) const { return "topology edit policy rejected the edit"; }
    std::string operator()(const E::BoundaryDartWithoutEdge& e) const {
        return "face " + e.face.describe() + " boundary at " + e.dart.describe() + " runs along no edge";
    }
    std::string operator()(const E::ProfileDartOnCut& e) const {
        return "profile " + e.profile.describe() + " starts at " + e.dart.describe() + " on a cut";
    }
    std::string operator()(const E::CellOutsideOwner& e) const {
        // The dimension is left out, so errors about two cells of one owner at the same dart, say
        // an edge and a vertex, share this message; the diagnostic form tells them apart.
        return e.owner.describe() + " owns the cell at " + e.dart.describe() + ", which reaches beyond its own";
    }
    std::string operator()(const E::UnwalkableBoundary& e) const {
        // The walk's own message ends the sentence as it stands, without quotes, so it must follow
        // the rule of having no full stop at its end.
        return "face " + e.face.describe() + " has no walkable boundary: " + e.reason;
    }
    std::string operator()(const E::SeedOffLoop& e) const {
        return "face " + e.face.describe() + " loop at " + e.seed.describe() + " matches no loop definition of its own";
    }
};

// Visitor behind EditError::diagnostic_text. It writes the alternative's type name and its fields
// in declaration order, with nested errors in parentheses instead of braces. The names are typed
// out by hand, so renaming or adding a field in the header does not change the text until the
// overload here is edited too.
struct DiagnosticOf {
    std::string operator()(const E::ReferencedDartDeletion& e) const {
        return "ReferencedDartDeletion { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::MissingLineageAttribute& e) const {
        return "MissingLineageAttribute { key: " + e.key.describe() + " }";
    }
    std::string operator()(const E::UnexplainedRemoval& e) const {
        return "UnexplainedRemoval { key: " + e.key.describe() + " }";
    }
    std::string operator()(const E::RepeatedMerge& e) const {
        return "RepeatedMerge { removed: " + e.removed.describe() + " }";
    }
    std::string operator()(const E::InvalidMerge& e) const {
        return "InvalidMerge { survivor: " + e.survivor.describe() + ", removed: " + e.removed.describe() + " }";
    }
    std::string operator()(const E::MergeCycle& e) const { return "MergeCycle { key: " + e.key.describe() + " }"; }
    std::string operator()(const E::UnresolvedPreExistingCollision& e) const {
        // Text fields go through quoted, while keys and darts print bare in their own forms. That
        // sets the kind word off from the field syntax around it.
        return "UnresolvedPreExistingCollision { entity: " + quoted(e.entity) +
               ", representative: " + e.representative.describe() + ", candidates: " + key_list(e.candidates) + " }";
    }
    std::string operator()(const E::InvalidLineageSurvivor& e) const {
        return "InvalidLineageSurvivor { survivor: " + e.survivor.describe() + " }";
    }
    std::string operator()(const E::MissingProfileRegistration& e) const {
        return "MissingProfileRegistration { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::MissingSheetRegistration& e) const {
        return "MissingSheetRegistration { solid: " + e.solid.describe() + ", dart: " + e.dart.describe() + " }";
    }
    template <typename V>
        requires std::constructible_from<MapEditError::Variant, V>
    std::string operator()(const V& e) const {
        return MapEditError(e).diagnostic_text();
    }
    std::string operator()(const E::InvalidTopology& e) const {
        return "InvalidTopology(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const E::InvalidEmbedding& e) const {
        // The nested error prints itself inside the parentheses, for example
        // InvalidEmbedding(DanglingRecord { dimension: One, representative: Dart(8) }).
        return "InvalidEmbedding(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const E::InvalidCellOccupancy& e) const {
        return "InvalidCellOccupancy(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const E::DuplicateCellAttribute& e) const {
        return "DuplicateCellAttribute { entity: " + quoted(e.entity) +
               ", representative: " + e.representative.describe() + " }";
    }
    std::string operator()(const E::Policy& e) const {
        // A null policy gives "Policy()". The empty std::string in the other branch gives both
        // branches one type and avoids calling through the null pointer.
        return "Policy(" + (e.policy ? e.policy->diagnostic_text() : std::string()) + ")";
    }
    std::string operator()(const E::BoundaryDartWithoutEdge& e) const {
        return "BoundaryDartWithoutEdge { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::ProfileDartOnCut& e) const {
        return "ProfileDartOnCut { profile: " + e.profile.describe() + ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::CellOutsideOwner& e) const {
        return "CellOutsideOwner { owner: " + e.owner.describe() + ", dimension: " + std::string(describe(e.dimension)) +
               ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::UnwalkableBoundary& e) const {
        return "UnwalkableBoundary { face: " + e.face.describe() + ", reason: " + quoted(e.reason) + " }";
    }
    std::string operator()(const E::SeedOffLoop& e) const {
        return "SeedOffLoop { face: " + e.face.describe() + ", seed: " + e.seed.describe() + " }";
    }
};

using Q = ModelQueryError;

// Visitor behind ModelQueryError::to_string. The rejected dimensions and darts are held as plain
// integers and printed with std::to_string, so a value that names no real cell can still be shown.
struct QueryMessageOf {
    std::string operator()(const Q::InvalidDimension& e) const {
        // `max` is the highest value allowed, not a count: value 4 with max 3 reads "invalid
        // dimension 4; expected a value from 0 through 3".
        return "invalid dimension " + std::to_string(e.value) + "; expected a value from 0 through " +
               std::to_string(e.max);
    }
    std::string operator()(const Q::InvalidDart& e) const {
        return "invalid dart " + std::to_string(e.dart) + "; map contains " + std::to_string(e.count) + " darts";
    }
    std::string operator()(const Q::SameDimension& e) const {
        return "incident cells require different dimensions, got " + std::to_string(e.dimension) + " twice";
    }
    // `text` is already in printed form, so it is appended as it is; only `kind`, a string_view,
    // needs converting.
    std::string operator()(const Q::Missing& e) const { return "missing " + std::string(e.kind) + " for " + e.text; }
    std::string operator()(const Q::Serialization& e) const {
        return "failed to serialize or deserialize model: " + e.message;
    }
};

}  // namespace

// Moves a map refusal from MapEditError's variant into the wider one here, copying the alternative
// and keeping its type. The lambda names Variant as its return type because std::visit needs one
// result type for all alternatives. An alternative added to MapEditError must be listed in
// EditError::Variant as well, or this conversion does not compile.
EditError::EditError(const MapEditError& e)
    : value(std::visit([](const auto& v) -> Variant { return v; }, e.value)) {}

std::string EditError::to_string() const { return std::visit(MessageOf{}, value); }

std::string EditError::diagnostic_text() const { return std::visit(DiagnosticOf{}, value); }

std::string ModelQueryError::to_string() const { return std::visit(QueryMessageOf{}, value); }

}  // namespace tolm
