// Area, volume, centroid and inertia of faces, sheets and solids, and the
// signed volume a shell's faces enclose, by the outer integrals of each face's
// Green's-theorem line integrands (green.h) over its measuring domain
// (domain.h). Shell validation (solid_validation.h) and boolean assembly use
// the signed volume.
#pragma once

#include <span>
#include <vector>

#include "tolm/measure/domain.h"
#include "tolm/measure/quadrature.h"
#include "tolm/measure/records.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
struct Face;
struct Solid;

// The faces of the registered sheet through the shell dart, in sheet order: a
// face with loops as its plain view, a face without keeping the side the sheet
// gives it. A dart that no sheet holds is a broken invariant.
std::vector<Face> measured_shell_faces(const Model& model, Dart shell_dart);

// The centre and half diagonal of the box of four samples per span (fractions
// 0, 0.25, 0.5, 0.75); DegenerateMeasure with no sample or a radius of 0,
// infinity or NaN.
MeasureResult<MeasureFrame> boundary_bounding_sphere(std::span<const FaceMeasureDomain> domains);

// Σ ∫ (x − x0) n_x dA over the faces as oriented: for a closed shell whose
// faces point out, its volume. Fixed rules only, so its cost is bounded.
// OutOfRange when the faces lie in a ball whose volume is below the smallest
// normal double. Every face is integrated about the frame's centre, moved to
// its origin, as the properties below are.
MeasureResult<double> signed_volume_of_faces(std::span<const Face> faces);

// The faces' total area with its centroid and inertia, whatever their
// orientations; OutOfRange for an area or inertia a double cannot carry.
MeasureResult<MeasuredProperties> surface_properties(std::span<const Face> faces);

// The solid's volume, centroid and inertia; WrongShellOrientation for a shell
// whose volume has the wrong sign for its side (outer positive, inner
// negative); OutOfRange for a volume or inertia a double cannot carry.
MeasureResult<MeasuredProperties> solid_mass_properties(const Solid& solid);

// --- The pieces of the integrals above, also read by the benchmarks. ---

inline constexpr double kOuterTolerance = 1e-10;

// The ten moment sums of one face, in frame units, with the surface
// evaluations they took and whether the fixed rules of analytic_faces.h gave
// them; nothing when the face misses its tolerance. Faces the fixed rules take
// are measured by them unless the adaptive path is asked for.
struct FaceMoments {
    std::optional<MomentVector> moments;
    std::uint64_t surface_evaluations = 0;
    bool fixed_rule = false;
};
enum class FaceRule { Fastest, Adaptive };
FaceMoments surface_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame,
                                 FaceRule rule = FaceRule::Fastest);
FaceMoments solid_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame,
                               FaceRule rule = FaceRule::Fastest);

}  // namespace tolm
