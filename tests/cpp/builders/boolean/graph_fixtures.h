// Hand-built intersection graphs: straight spans between points, realized on
// made-up edges and faces of the two sides.
#pragma once

#include <cmath>
#include <numbers>

#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/boolean/graph/graph.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm::testing {

// The segment from p to q over [0, |q − p|].
inline TrimmedCurve segment(Point p, Point q) {
    const Vector d = q - p;
    const double length = d.length();
    return {Line{Axis{p, d / length}, 1.0}, {0.0, length}};
}

inline SpanRealization on_face(std::uint8_t side, FaceKey face, Point2 from = {0, 0}, Point2 to = {1, 0}) {
    return SpanRealization::OnFace{side, false, face, uv_segment(from, to)};
}

inline SpanRealization on_edge(std::uint8_t side, EdgeKey edge, double t0, double t1) {
    return SpanRealization::OnEdge{side, t0, t1, edge};
}

inline ContactPosition face_at(FaceKey face, std::uint8_t side, Point2 uv = {0, 0}) {
    return ContactPosition::face(uv, ContactEntity(face), side);
}

inline ContactPosition edge_at(EdgeKey edge, std::uint8_t side, double t) {
    return ContactPosition::edge(t, ContactEntity(edge), side);
}

inline ContactPosition vertex_at(VertexKey vertex, std::uint8_t side) {
    return ContactPosition::vertex(ContactEntity(vertex), side);
}

// A full circle of radius r about the z axis at height z, over [0, 2π].
inline TrimmedCurve circle_curve(double r, double z) {
    return {Circle{Frame::from_xz({0, 0, z}, {1, 0, 0}, {0, 0, 1}), r}, {0.0, 2 * std::numbers::pi}};
}

}  // namespace tolm::testing
