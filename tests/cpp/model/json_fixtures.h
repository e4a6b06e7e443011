// Models and texts shared by the model JSON tests: the empty-model text and a
// builder of documents around it, and models built by model edits (a box
// solid, a closed sphere face on its scaffold, a cylinder band with pcurves, a
// square with NURBS geometry, the box with every other geometry kind), each
// committed.
#pragma once

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <string_view>

#include "model/fixtures.h"
#include "tolm/model/json/model_json.h"

namespace tolm::testing {

inline constexpr std::string_view kEmptyStoreText = R"([{"value":null,"version":0}])";
inline constexpr std::string_view kEmptyModelText =
    R"({"topology":{"alphas":[[],[],[],[]],"free_slots":[]},"vertices":[{"value":null,"version":0}],)"
    R"("edges":[{"value":null,"version":0}],"profiles":[{"value":null,"version":0}],)"
    R"("faces":[{"value":null,"version":0}],"sheets":[{"value":null,"version":0}],)"
    R"("solids":[{"value":null,"version":0}],"embedding":{"cells":[{},{},{},{}]},"revision":0})";

// The nine members of a document as texts, the empty model's by default.
struct DocumentText {
    std::string topology = R"({"alphas":[[],[],[],[]],"free_slots":[]})";
    std::string vertices{kEmptyStoreText};
    std::string edges{kEmptyStoreText};
    std::string profiles{kEmptyStoreText};
    std::string faces{kEmptyStoreText};
    std::string sheets{kEmptyStoreText};
    std::string solids{kEmptyStoreText};
    std::string embedding = R"({"cells":[{},{},{},{}]})";
    std::string revision = "0";

    std::string text() const {
        return R"({"topology":)" + topology + R"(,"vertices":)" + vertices + R"(,"edges":)" + edges +
               R"(,"profiles":)" + profiles + R"(,"faces":)" + faces + R"(,"sheets":)" + sheets + R"(,"solids":)" +
               solids + R"(,"embedding":)" + embedding + R"(,"revision":)" + revision + "}";
    }
};

// A store whose slot 1 holds `record` with version 1.
inline std::string store_with(std::string_view record) {
    return R"([{"value":null,"version":0},{"value":)" + std::string(record) + R"(,"version":1}])";
}

// The message of a refused text, or "loaded" for a text that loads.
inline std::string load_message(std::string_view text) {
    auto model = deserialize_model(text);
    if (model) return "loaded";
    return model.error().to_string();
}

// Writes, expecting no refusal.
inline std::string must_serialize(const Model& model) {
    auto text = serialize_model(model);
    if (!text) throw std::runtime_error(text.error().to_string());
    return *text;
}

inline Model must_deserialize(std::string_view text) {
    auto model = deserialize_model(text);
    if (!model) throw std::runtime_error(model.error().to_string());
    return *std::move(model);
}

// The unit cube as a solid: six plane faces, line edges, one sheet.
inline Model json_box_model() { return std::move(registered_block().model); }

// A closed sphere face on the two-pole scaffold: darts 0 to 3, the seam edge
// and the two poles owned by the face, a sheet and a solid on dart 0.
inline Model json_sphere_model() {
    Model model = model_with_map(sphere_scaffold());
    model.begin_transaction();
    const FaceKey face =
        model.add_face(FaceAttr::closed(Sphere{Frame::world(), 2.0}, Dart(0), {}), Lineage::fresh());
    model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(face));
    model.embedding_mut().insert(Dim::Zero, Dart(0), CellOwner(face));
    model.embedding_mut().insert(Dim::Zero, Dart(1), CellOwner(face));
    model.add_sheet(Dart(0), Lineage::fresh());
    model.add_solid({{}, Dart(0), std::nullopt}, Lineage::fresh());
    must_commit(model);
    return model;
}

// The darts of the band: the bottom circle 0-1, the seam up 2-3, the top
// circle 4-5 (run backwards), the seam down 6-7; the seam's two sides are
// alpha2 partners and the face owns the seam.
inline GMap band_map() {
    GMap map = map_from(identity_arrays(8));
    auto link = [&](Dim i, std::uint64_t a, std::uint64_t b) { must(map.link(i, Dart(a), Dart(b))); };
    link(Dim::Zero, 0, 1);
    link(Dim::Zero, 2, 3);
    link(Dim::Zero, 4, 5);
    link(Dim::Zero, 6, 7);
    link(Dim::One, 1, 2);
    link(Dim::One, 3, 4);
    link(Dim::One, 5, 6);
    link(Dim::One, 7, 0);
    link(Dim::Two, 2, 7);
    link(Dim::Two, 3, 6);
    return map;
}

// A cylinder band of radius 1 and height 1: two circle edges as Wrapping loops
// with a profile each, a seam owned by the face, and pcurves on both circles
// (a line, and a NURBS line run backwards).
inline Model json_band_model() {
    Model model = model_with_map(band_map());
    model.begin_transaction();
    const Frame top = Frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    model.add_vertex({Dart(0), {1, 0, 0}, {}}, Lineage::fresh());
    model.add_vertex({Dart(3), {1, 0, 1}, {}}, Lineage::fresh());
    model.add_edge({Dart(0), Circle{Frame::world(), 1.0}, {}}, Lineage::fresh());
    model.add_edge({Dart(4), Circle{top, 1.0}, {}}, Lineage::fresh());
    model.add_profile(Dart(0), Lineage::fresh());
    model.add_profile(Dart(4), Lineage::fresh());
    PcurveMap pcurves;
    const double turn = 2.0 * std::numbers::pi;
    pcurves.emplace(Dart(0), TrimmedCurve2{Line2{{0.0, 0.0}, {1.0, 0.0}, 1.0}, {0.0, turn}});
    auto knots = KnotVector::try_new({0.0, 0.0, 1.0, 1.0});
    auto nurbs = NurbsCurve2::try_new(1, {{0.0, 1.0, 1.0}, {turn, 1.0, 1.0}}, *knots);
    pcurves.emplace(Dart(4), TrimmedCurve2{*nurbs, {1.0, 0.0}});
    const FaceKey face = model.add_face(
        FaceAttr::from_loops(Cylinder{Frame::world(), 1.0},
                             {LoopDefinition::wrapping(Dart(0), ParameterAxis::U),
                              LoopDefinition::wrapping(Dart(4), ParameterAxis::U)},
                             std::move(pcurves)),
        Lineage::fresh());
    model.embedding_mut().insert(Dim::One, Dart(2), CellOwner(face));
    model.add_sheet(Dart(0), Lineage::fresh());
    must_commit(model);
    return model;
}

// The unit square with a NURBS edge (a degree-2 curve), a bilinear NURBS
// surface, a capping loop and a NURBS pcurve.
inline Model json_nurbs_model() {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    auto knots = KnotVector::try_new({0.0, 0.0, 0.0, 1.0, 1.0, 1.0});
    auto curve = NurbsCurve::try_new(2, {{0, 0, 0, 1}, {0.5, -0.25, 0, 0.5}, {1, 0, 0, 1}}, *knots);
    model.edge_attr_mut(square.edges.at({0, 1})).curve = *curve;
    auto bilinear = KnotVector::try_new({0.0, 0.0, 1.0, 1.0});
    auto net = ControlNet::try_new({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, 2, 2);
    auto surface = NurbsSurface::try_new(1, 1, *net, *bilinear, *bilinear);
    FaceAttr& face = *model.faces_mut().get(square.face_keys[0]);
    face.surface = *surface;
    face.boundary.value =
        FaceBoundary::Loops{{LoopDefinition::capping(face.first_seed(), ParameterAxis::V, ParameterSide::High)}};
    auto line = NurbsCurve2::try_new(1, {{0.0, 0.0, 1.0}, {1.0, 0.0, 1.0}}, *bilinear);
    face.pcurves.emplace(square.faces[0][0].start, TrimmedCurve2{*line, {0.0, 1.0}});
    return std::move(model);
}

// The box with a curve and a surface of every other kind, circle and ellipse
// pcurves, and an empty (not absent) list of inner shells: geometry for texts
// to be mutated, so it need not fit the map.
inline Model json_kinds_model() {
    RegisteredPolyhedron box = registered_block();
    Model& model = box.model;
    const Frame world = Frame::world();
    const Curve curves[] = {Circle{world, 1.0}, Ellipse{world, 2.0, 1.0}, Helix{world, 1.0, 0.5},
                            Line{Axis{{0, 0, 0}, {0, 0, 1}}, 2.0}};
    std::size_t next = 0;
    for (const auto& [vertices, key] : box.edges) {
        if (next == std::size(curves)) break;
        model.edge_attr_mut(key).curve = curves[next++];
    }
    const Line line{Axis{{1, 0, 0}, {0, 0, 1}}, 1.0};
    const Surface surfaces[] = {Cylinder{world, 1.0},      Cone{world, 1.0, 0.25}, Torus{world, 3.0, 1.0},
                                RuledSurface{line, {0, 1, 0}}, SurfaceOfRevolution{line, Axis{{0, 0, 0}, {0, 0, 1}}},
                                Sphere{world, 5.0}};
    for (std::size_t f = 0; f < box.face_keys.size(); ++f) {
        FaceAttr& face = *model.faces_mut().get(box.face_keys[f]);
        face.surface = surfaces[f];
        face.pcurves.emplace(box.faces[f][1].start, TrimmedCurve2{Circle2{{0.5, 0.5}, {1, 0}, {0, 1}, 0.5}, {0.0, 1.0}});
        face.pcurves.emplace(box.faces[f][2].start,
                             TrimmedCurve2{Ellipse2{{0.5, 0.5}, {1, 0}, {0, 1}, 0.5, 0.25}, {1.0, 0.0}});
    }
    model.solids_mut().get(box.solid)->inner_shells.emplace();
    return std::move(model);
}

}  // namespace tolm::testing
