// A closed section loop's polyline read without laying it out: for a long
// NURBS loop clear of the face's corners, the sign of its shoelace area from
// two coarser polylines. The face imprint's own reading of a loop (point
// count, corner touch, area) is in imprint_face.cpp.
#pragma once

#include <optional>

#include "tolm/builders/imprint/imprints.h"
#include "tolm/geometry/dim2/curve.h"

namespace tolm {

// The polyline the face imprint reads a closed loop by: chords within
// kLoopPolylineTolerance, at most 2^kLoopPolylineDepth of them.
inline constexpr double kLoopPolylineTolerance = 1e-9;
inline constexpr std::uint32_t kLoopPolylineDepth = 16;

// A value with the sign of the shoelace area of the loop's polyline, where
// that polyline has at least 4 points and none of them lies on a corner of
// the support (within find_uv_corner's 1e-9); nothing where that is not
// settled this way, and the polyline must be laid out. Only NURBS loops of
// many segments are settled: their polyline of up to 65537 points is what
// this spares.
std::optional<double> loop_area_without_polyline(const FaceSupport& support, const TrimmedCurve2& pcurve);

}  // namespace tolm
