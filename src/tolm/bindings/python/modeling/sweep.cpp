// The functions of tolm.core.modeling.sweep: the extrusion of a copied face
// into a solid and of a copied profile into a sheet, the class SweepOptions
// and the sweeps of a copied face along an edge or a profile. No function
// changes a model Python holds. The kernel operations are
// builders/extrude/extrude.h and builders/sweep/sweep.h.
#include <cmath>
#include <string_view>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/profile.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/base/fault.h"

namespace tolm::python {
namespace {

// A NaN coordinate passes the builders' zero test and an infinite one
// overflows every wall: neither can sweep anything.
PyResult<void> check_finite_direction(const Vector& d) {
    // One bad coordinate is enough: (0, 0, NaN) stops at z. A finite (0, 0, 0) passes here and is
    // left to the builders' zero test.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) {
        return value_error("extrusion direction must contain three finite coordinates");
    }
    return {};
}

// The order of the names fixes the index of each argument in the bound array: 0 is the profile, 1
// the direction. Names and indices must change together.
constexpr const char* kExtrudeProfileParameters[] = {"profile", "direction"};
constexpr ArgumentSpec kExtrudeProfile{nullptr, "extrude_profile", kExtrudeProfileParameters, 2};

// The profile is copied alone into a model of its own; the builder copies it
// once more into the working model, which keeps that copy beside the sheet.
PyResult<Ref> sweep_extrude_profile(PyObject*, PyObject* args, PyObject* kwargs) {
    // Both arguments are converted before the profile is copied, so a direction of the wrong type
    // costs no copy. The finite test comes after the copy: a profile that cannot be copied is
    // reported ahead of a NaN direction.
    auto bound = bind_arguments(kExtrudeProfile, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto profile = profile_class.borrow_argument((*bound)[0], "profile");
    if (!profile) return std::unexpected(std::move(profile.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    auto copy = (*profile)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    if (auto finite = check_finite_direction(*direction); !finite) return std::unexpected(std::move(finite.error()));
    // Unlike extrude_in_transaction below, this builder returns a model of its own. The sheet key
    // belongs to that model, so the two go to Python together, and the first copy is dropped on
    // return.
    auto sheet = extrude_profile_into_sheet(copy->model, copy->key, *direction);
    if (!sheet) return value_error_from(sheet.error());
    return built_into_python<SheetHandle>(std::move(sheet->model), sheet->sheet);
}

constexpr const char* kExtrudeFaceParameters[] = {"face", "direction"};
constexpr ArgumentSpec kExtrudeFace{nullptr, "extrude_face", kExtrudeFaceParameters, 2};

// The direction is the displacement itself, unlike `extruded` of solids.
PyResult<Ref> sweep_extrude_face(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kExtrudeFace, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    auto copy = (*face)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    if (auto finite = check_finite_direction(*direction); !finite) return std::unexpected(std::move(finite.error()));
    // The solid is built inside the copied model itself, so copy->model is what Python receives.
    // On failure the copy is dropped at return and the caller's model has seen none of it.
    auto extruded = extrude_in_transaction(copy->model, copy->key, *direction);
    if (!extruded) return value_error_from(extruded.error());
    return built_into_python<SolidHandle>(std::move(copy->model), extruded->extrusion.solid);
}

constexpr const char* kSweepOptionsParameters[] = {"frame", "axis", "transition", "samples_per_segment"};
// All four parameters may be left out, hence the 0 at the end; sweep_options_new supplies the
// defaults.
constexpr ArgumentSpec kSweepOptionsNew{"SweepOptions", "__new__", kSweepOptionsParameters, 0};

// Turns the constructor's values into options, or into the error of the first one that fails,
// tested in the order frame and axis, transition, samples. With frame "spiral" and transition
// "sharp", only the frame is reported.
PyResult<SweepOptions> sweep_options_from(std::string_view frame, std::optional<Axis> axis,
                                          std::string_view transition, std::uint64_t samples) {
    SweepOptions options;
    if (frame == "axial") {
        // An axis and the axial frame go together both ways: the other two frames refuse an axis
        // rather than ignore it, so a caller learns that it would have had no effect.
        if (!axis) return value_error("axial sweep frame requires an axis");
        options.frame = SweepFrame::Axial;
        options.axis = *axis;
    } else if (frame == "frenet" || frame == "parallel") {
        if (axis) return value_error("an axis can only be supplied for the axial sweep frame");
        // Only the two words tested above reach this line, so whatever is not frenet is parallel.
        options.frame = frame == "frenet" ? SweepFrame::Frenet : SweepFrame::Parallel;
    } else {
        return value_error("unknown sweep frame " + std::string(frame) + "; expected parallel, frenet, or axial");
    }
    if (transition == "smooth") {
        options.transition = SweepTransition::Smooth;
    } else if (transition == "straight") {
        options.transition = SweepTransition::Straight;
    } else if (transition == "rounded") {
        options.transition = SweepTransition::Rounded;
    } else {
        return value_error("unknown sweep transition " + std::string(transition) +
                           "; expected smooth, straight, or rounded");
    }
    // Every sample costs a station and a row of every wall's control net: an
    // unbounded count wraps the station count at 2^64 - 1 and exhausts memory
    // long before that.
    if (samples > kMaxSamplesPerSegment) {
        // The limit itself is accepted; only a count above it is refused.
        return value_error("samples_per_segment must be at most " + std::to_string(kMaxSamplesPerSegment) +
                           ", got " + std::to_string(samples));
    }
    options.samples_per_segment = samples;
    return options;
}

// Binds the arguments, converts those that were given, and leaves the meaning of the words to
// sweep_options_from. A wrong type in samples_per_segment is therefore reported ahead of an
// unknown frame word.
PyResult<Ref> sweep_options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kSweepOptionsNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    // Every conversion first, in parameter order, before any word is read.
    std::string_view frame = "parallel";
    // A null entry is an argument that was not passed. An explicit None is not null and goes to
    // the string conversion, whereas for the axis below None counts as absent.
    if ((*bound)[0] != nullptr) {
        auto word = extract_str_view((*bound)[0], "frame");
        if (!word) return std::unexpected(std::move(word.error()));
        // The view does not own its characters: the str object must stay alive until
        // sweep_options_from has compared them. The options keep the enum value and no view.
        frame = *word;
    }
    std::optional<Axis> axis;
    if (!is_absent((*bound)[1])) {
        auto given = axis_class.extract((*bound)[1], "axis");
        if (!given) return std::unexpected(std::move(given.error()));
        axis = *given;
    }
    std::string_view transition = "smooth";
    if ((*bound)[2] != nullptr) {
        auto word = extract_str_view((*bound)[2], "transition");
        if (!word) return std::unexpected(std::move(word.error()));
        transition = *word;
    }
    std::uint64_t samples = 8;
    if ((*bound)[3] != nullptr) {
        auto count = extract_unsigned((*bound)[3], "samples_per_segment");
        if (!count) return std::unexpected(std::move(count.error()));
        samples = *count;
    }
    auto options = sweep_options_from(frame, axis, transition, samples);
    if (!options) return std::unexpected(std::move(options.error()));
    // The type is the class Python was asked to build, possibly a subclass, so it is passed on
    // instead of assuming SweepOptions itself.
    return sweep_options_class.allocate(type, std::move(*options));
}

const PyType_Slot kSweepOptionsSlots[] = {
    new_slot<&sweep_options_new>(),
};

// The options argument of the sweeps: the defaults when absent or None.
PyResult<SweepOptions> options_argument(PyObject* object) {
    // These defaults come from SweepOptions itself, not from the words and the 8 in
    // sweep_options_new. If one side changes, the other must follow for options=None and
    // SweepOptions() to mean the same sweep.
    if (is_absent(object)) return SweepOptions{};
    return sweep_options_class.extract(object, "options");
}

// The face copied alone is the working model; the spine's geometry is read
// from a copy of its own, whose topology never enters the result.
PyResult<Ref> sweep_copied_face(IsolatedModel<FaceKey> working, const std::vector<TrimmedCurve>& spine,
                                const SweepOptions& options) {
    Model& model = working.model;
    // Each return below comes after the transaction was closed: a failed sweep rolls back, a good
    // one commits, and a failed commit rolls back as well.
    model.begin_transaction();
    auto swept = sweep_face(model, working.key, spine, options);
    if (!swept) {
        model.rollback();
        return value_error(swept.error().to_string());
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        // The commit's error is wrapped as a sweep error, so both failures reach Python as a value
        // error worded by the same to_string.
        return value_error(SweepError(SweepError::ModelEditFailed{ModelEditFailure(committed.error())}).to_string());
    }
    // The key names a solid of this very model, so the handle takes model and key as a pair, and
    // only after the commit. The move empties the by-value parameter, which belongs to this
    // function.
    return built_into_python<SolidHandle>(std::move(model), swept->solid);
}

// Both sweeps share these names, so the spine is an edge in one and a profile in the other. The
// options at index 2 may be left out, which is why the specs end in 2 although there are three
// names.
constexpr const char* kSweepParameters[] = {"face", "spine", "options"};
constexpr ArgumentSpec kFaceAlongEdge{nullptr, "face_along_edge", kSweepParameters, 2};
constexpr ArgumentSpec kFaceAlongProfile{nullptr, "face_along_profile", kSweepParameters, 2};

// Reduces the edge to a spine of one trimmed curve and hands it to sweep_copied_face with a copy
// of the face.
PyResult<Ref> sweep_face_along_edge(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFaceAlongEdge, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto edge = edge_class.borrow_argument((*bound)[1], "spine");
    if (!edge) return std::unexpected(std::move(edge.error()));
    auto options = options_argument((*bound)[2]);
    if (!options) return std::unexpected(std::move(options.error()));

    // Face and edge are copied into separate models, so they may come from one and the same model:
    // the sweep edits the first copy while the second only supplies the curve.
    auto working = (*face)->isolated_model();
    if (!working) return value_error_from(working.error());
    auto copy = (*edge)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    // The copy returned this key together with this model, so a miss is a broken invariant of the
    // kernel. It ends in a fault, not in a value error the caller could act on.
    const EdgeAttr* record = copy->model.edges().get(copy->key);
    if (record == nullptr) fault("edge should be in the model");
    // The edge's own registered dart: the spine runs the edge's way whatever
    // dart the Python object holds.
    const Edge view = Edge::from_dart(copy->model, copy->key, record->dart);
    const std::vector<TrimmedCurve> spine = {copy->model.edge_trimmed_curve(view.key, view.dart)};
    return sweep_copied_face(std::move(*working), spine, *options);
}

// Works as sweep_face_along_edge does, but the spine gets one curve per edge: a profile of three
// edges gives three trimmed curves.
PyResult<Ref> sweep_face_along_profile(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFaceAlongProfile, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto profile = profile_class.borrow_argument((*bound)[1], "spine");
    if (!profile) return std::unexpected(std::move(profile.error()));
    auto options = options_argument((*bound)[2]);
    if (!options) return std::unexpected(std::move(options.error()));

    auto working = (*face)->isolated_model();
    if (!working) return value_error_from(working.error());
    auto copy = (*profile)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    const ProfileAttr* record = copy->model.profiles().get(copy->key);
    if (record == nullptr) fault("profile should be in the model");
    // The walk starts at the profile's registered dart, not at one held by the Python object, and
    // the curves keep the order in which it yields the edges.
    std::vector<TrimmedCurve> spine;
    for (const Edge& edge : Profile::edges(copy->model, record->dart)) {
        // Each curve is taken along the dart the walk gave its edge. Using the edge's own
        // registered dart, as for a single edge, could turn a curve against its neighbours.
        spine.push_back(copy->model.edge_trimmed_curve(edge.key, edge.dart));
    }
    return sweep_copied_face(std::move(*working), spine, *options);
}

}  // namespace

// The signature is only text for Python: its defaults are repeated by hand from sweep_options_new,
// which applies them. Changing the 8 here alone would alter the help and not the value used.
ValueClass<SweepOptions> sweep_options_class({
    .name = "SweepOptions",
    .module = "tolm.modeling.sweep",
    .signature = "(frame=\"parallel\", axis=None, transition=\"smooth\", samples_per_segment=8)",
    .doc = "Frame transport, junction transition, and curved-spine resolution.",
    .slots = kSweepOptionsSlots,
});

// The four entries fill the array and no null record closes it, so it must be read by count. In
// each text the part before the "--" line is the signature, which CPython splits off from the doc.
PyMethodDef sweep_functions[4] = {
    method<&sweep_extrude_profile>(
        "extrude_profile",
        "extrude_profile(profile, direction)\n--\n\nExtrudes a profile by a displacement vector to make a sheet."),
    method<&sweep_extrude_face>(
        "extrude_face", "extrude_face(face, direction)\n--\n\nExtrudes a face by a displacement vector to make a solid."),
    method<&sweep_face_along_edge>("face_along_edge",
                                   "face_along_edge(face, spine, options=None)\n--\n\nSweeps a face along one edge."),
    method<&sweep_face_along_profile>(
        "face_along_profile",
        "face_along_profile(face, spine, options=None)\n--\n\nSweeps a face along an open or closed profile."),
};

}  // namespace tolm::python
