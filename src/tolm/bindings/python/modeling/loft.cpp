// The functions of tolm.core.modeling.loft: profiles skinned into a sheet and
// faces into a solid capped at both ends. Every section is first copied alone
// into a model of its own, so sections may come from any models; no input
// model changes. The kernel side is builders/loft/loft.h and modeling/loft.h.
#include "tolm/modeling/loft.h"

#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/copy.h"
#include "tolm/model/views/face.h"

namespace tolm::python {
namespace {

constexpr const char* kParameters[] = {"sections", "v_degree"};
constexpr ArgumentSpec kProfiles{nullptr, "profiles", kParameters, 1};
constexpr ArgumentSpec kFaces{nullptr, "faces", kParameters, 1};

// Shared borrows of the sections, in order, held for the call; the reported
// length only sizes the first buffer (and never beyond the cap of
// for_each_sequence_item).
template <auto& Class, typename Handle>
PyResult<std::vector<SharedBorrow<Handle>>> extract_sections(PyObject* object, const char* what) {
    std::vector<SharedBorrow<Handle>> sections;
    auto items = for_each_sequence_item(
        object, what, [&](std::size_t n) { sections.reserve(n); },
        [&](PyObject* item) -> PyResult<void> {
            auto section = Class.borrow(item);
            if (!section) return std::unexpected(std::move(section.error()));
            sections.push_back(std::move(*section));
            return {};
        });
    if (!items) return std::unexpected(wrap_argument_error("sections", std::move(items.error())));
    return sections;
}

PyResult<std::optional<std::uint64_t>> extract_v_degree(PyObject* object) {
    if (is_absent(object)) return std::optional<std::uint64_t>{};
    auto degree = extract_unsigned(object, "v_degree");
    if (!degree) return std::unexpected(std::move(degree.error()));
    return std::optional<std::uint64_t>{*degree};
}

// Each section copied alone into a fresh model; the first stale one is the
// ValueError of its handle.
template <typename Key, typename Handle>
PyResult<std::vector<IsolatedModel<Key>>> isolate_sections(const std::vector<SharedBorrow<Handle>>& sections) {
    std::vector<IsolatedModel<Key>> copies;
    copies.reserve(sections.size());
    for (const auto& section : sections) {
        auto copy = section->isolated_model();
        if (!copy) return value_error_from(copy.error());
        copies.push_back(std::move(*copy));
    }
    return copies;
}

// A degree of zero is refused with the NURBS text, once every section is live.
PyResult<void> check_v_degree(const std::optional<std::uint64_t>& degree) {
    if (degree && *degree == 0) return value_error_from(NurbsError(NurbsError::DegreeZero{}));
    return {};
}

// A section face with holes, or without an outer loop, names no section.
LoftResult<void> check_face_sections(const Model& model, const std::vector<FaceKey>& keys) {
    for (FaceKey key : keys) {
        const Face face = Face::from_key(model, key);
        std::uint64_t inner = 0;
        for (const BoundaryCycle& loop : face.loops()) inner += loop.role.is(LoopRole::Kind::Inner) ? 1 : 0;
        if (inner > 0) return std::unexpected(LoftError::SectionWithHoles{inner});
        if (!face.outer_loop()) return std::unexpected(LoftError::FaceWithoutOuterLoop{});
    }
    return {};
}

PyResult<Ref> loft_profiles(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfiles, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto sections = extract_sections<profile_class, ProfileHandle>((*bound)[0], "profiles");
    if (!sections) return std::unexpected(std::move(sections.error()));
    auto degree = extract_v_degree((*bound)[1]);
    if (!degree) return std::unexpected(std::move(degree.error()));
    auto copies = isolate_sections<ProfileKey>(*sections);
    if (!copies) return std::unexpected(std::move(copies.error()));
    if (auto checked = check_v_degree(*degree); !checked) return std::unexpected(std::move(checked.error()));

    std::vector<LoftProfileSource> sources;
    sources.reserve(copies->size());
    for (const auto& copy : *copies) sources.push_back({&copy.model, copy.key});
    auto lofted = skin_profiles_into_sheet(sources, *degree);
    if (!lofted) return value_error_from(lofted.error());
    return built_into_python<SheetHandle>(std::move(lofted->model), lofted->sheet);
}

PyResult<Ref> loft_faces(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFaces, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto sections = extract_sections<face_class, FaceHandle>((*bound)[0], "faces");
    if (!sections) return std::unexpected(std::move(sections.error()));
    auto degree = extract_v_degree((*bound)[1]);
    if (!degree) return std::unexpected(std::move(degree.error()));
    auto copies = isolate_sections<FaceKey>(*sections);
    if (!copies) return std::unexpected(std::move(copies.error()));
    if (auto checked = check_v_degree(*degree); !checked) return std::unexpected(std::move(checked.error()));

    // The faces gathered into one model, each keeping its registration.
    Model gathered;
    gathered.begin_transaction();
    std::vector<FaceKey> keys;
    keys.reserve(copies->size());
    for (const auto& copy : *copies) {
        const Dart dart = copy_face_into(gathered, Face::from_key(copy.model, copy.key));
        const auto key = gathered.face_key_of_cell(gathered.topology().cell_representative(dart, Dim::Two));
        if (!key) fault("a copied face keeps its registration");
        keys.push_back(*key);
    }
    if (auto committed = gathered.commit(); !committed) {
        gathered.rollback();
        return value_error_from(loft_edit_failure(std::move(committed.error())));
    }
    if (auto checked = check_face_sections(gathered, keys); !checked) return value_error_from(checked.error());
    auto solid = skin_faces_into_solid(gathered, keys, *degree);
    if (!solid) return value_error_from(solid.error());
    return built_into_python<SolidHandle>(std::move(gathered), *solid);
}

}  // namespace

PyMethodDef loft_functions[2] = {
    method<&loft_profiles>("profiles",
                           "profiles(sections, v_degree=None)\n--\n\n"
                           "Skins an ordered sequence of profiles into one sheet."),
    method<&loft_faces>("faces",
                        "faces(sections, v_degree=None)\n--\n\n"
                        "Skins an ordered sequence of faces into one solid, capped at both ends."),
};

}  // namespace tolm::python
