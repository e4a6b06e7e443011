// The sewing of two new faces along a pair of coinciding edges, shared by the
// sweeps and the lofts: one dart of each face is sewn to the other under
// alpha2, the second edge record is merged into the first and the end vertices
// pair by pair. The routine is written once (edge_pair.cpp) and reports its two
// refusals in the error family of its caller through EdgePairSewingErrors.
// The loft's instance is in builders/loft/loft.h; the sweep's is declared here.
#pragma once

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// What the routine itself can refuse, before its caller's family names it.
struct EdgePairSewFailure {
    // The dart's 1-cell has no edge record.
    struct DartWithoutEdge {
        Dart dart;
        friend bool operator==(const DartWithoutEdge&, const DartWithoutEdge&) = default;
    };
    // The map refuses to sew the two darts in dimension 2.
    struct SewFailed {
        Dart first;
        Dart second;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    std::variant<DartWithoutEdge, SewFailed> value;
    friend bool operator==(const EdgePairSewFailure&, const EdgePairSewFailure&) = default;
};

// One side of the pair as its builder registered it: the dart, its edge and
// the vertices at the dart and at its alpha0 partner (none where the cell has
// no vertex record). Keys merged away since are followed through the open
// transaction's merges, so a builder that sews many seams need not look its
// cells up again after every change of the map.
struct EdgePairSide {
    Dart dart;
    EdgeKey edge = EdgeKey::null();
    std::optional<VertexKey> start;
    std::optional<VertexKey> end;
};

// Reads one side from the model's dart index; nothing when the dart's 1-cell
// carries no edge.
std::optional<EdgePairSide> edge_pair_side_at(const Model& model, Dart dart);

// Sews `first` to `second` in dimension 2, keeps the first edge and merges the
// second into it, then merges the start vertices and the end vertices (each
// removed vertex once). Nothing changes on a refusal. The model must have an
// open transaction. A closed edge without vertices owns its vertex cell: when
// neither side has a vertex the surviving edge keeps the one merged cell; when
// one side has a vertex, that vertex owns it and no edge entry stays.
std::expected<void, EdgePairSewFailure> sew_edge_pair_sides(Model& model, const EdgePairSide& first,
                                                            const EdgePairSide& second);
// The same with both sides read from the dart index.
std::expected<void, EdgePairSewFailure> sew_edge_pair_darts(Model& model, Dart first, Dart second);

// How a caller's family names the two refusals. Specialise it beside the
// family:
//   template <> struct EdgePairSewingErrors<SweepError> {
//       static SweepError dart_without_edge(Dart dart);
//       static SweepError sew_failed(Dart first, Dart second, Dim dim);
//   };
template <typename Error>
struct EdgePairSewingErrors;

template <typename Error>
Error edge_pair_error(const EdgePairSewFailure& failure) {
    using Names = EdgePairSewingErrors<Error>;
    if (const auto* missing = std::get_if<EdgePairSewFailure::DartWithoutEdge>(&failure.value)) {
        return Names::dart_without_edge(missing->dart);
    }
    const auto& refused = std::get<EdgePairSewFailure::SewFailed>(failure.value);
    return Names::sew_failed(refused.first, refused.second, Dim::Two);
}

// The routine in the caller's family.
template <typename Error>
std::expected<void, Error> sew_edge_pair(Model& model, Dart first, Dart second) {
    if (auto sewn = sew_edge_pair_darts(model, first, second); !sewn) {
        return std::unexpected(edge_pair_error<Error>(sewn.error()));
    }
    return {};
}

template <typename Error>
std::expected<void, Error> sew_edge_pair(Model& model, const EdgePairSide& first, const EdgePairSide& second) {
    if (auto sewn = sew_edge_pair_sides(model, first, second); !sewn) {
        return std::unexpected(edge_pair_error<Error>(sewn.error()));
    }
    return {};
}

// The sweep's instance, defined with the sweep's error family.
struct SweepError;
std::expected<void, SweepError> sweep_sew_edge_pair(Model& model, Dart first, Dart second);

}  // namespace tolm
