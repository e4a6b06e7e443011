/*
 * Assembles the STEP document of one solid as header records plus numbered instances. One builder
 * takes the context first, then the shells and the solid's record, then the product structure, and
 * each step hands its ids on to the next. The context has to lead because the unit references are
 * fixed ids, not returned ones. A failing shell export ends the build with its error, while a
 * broken model or numbering goes to fault or expect.
 */
#include "tolm/exchange/step/export/document.h"

#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/exchange/step/export/parameters.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using step_export::V;
using step_export::reference;

// Goes into FILE_SCHEMA as one string. The protocol definition in write_product names the same
// schema in lower case, so the two have to change together.
constexpr const char* kSchema = "AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }";
constexpr const char* kImplementationLevel = "2;1";
// Fills two entries of FILE_NAME, the preprocessor version and the originating system.
constexpr const char* kSystemVersion = "tolm 0.0.13";

// The unit instances are always the first three, so the records after them
// name them by these ids.
constexpr EntityId kLengthUnit{1};
constexpr EntityId kPlaneAngleUnit{2};
constexpr EntityId kSolidAngleUnit{3};

// Taken by value, so a literal becomes a string here and a string from the options is copied,
// which leaves the caller's options intact.
V text(std::string s) { return V::string(std::move(s)); }

// Called with a keyword alone it gives an empty parameter list, which parts such as LENGTH_UNIT
// need inside a complex instance.
Part21Record record(const char* keyword, std::vector<V> parameters = {}) {
    return Part21Record{keyword, std::move(parameters)};
}

// The records are moved in one at a time because a braced initializer list would have to copy
// them.
std::vector<Part21Record> records_of(Part21Record a, Part21Record b, Part21Record c) {
    std::vector<Part21Record> out;
    out.push_back(std::move(a));
    out.push_back(std::move(b));
    out.push_back(std::move(c));
    return out;
}

// #1 to #5: the units, the uncertainty and the context; returns the context.
EntityId write_context(Part21Builder& builder, double precision) {
    // The parts of a complex instance stand in alphabetical order of their keywords, as Part 21
    // asks, so SI_UNIT comes last here but in the middle of the solid angle unit. The dimensions
    // in NAMED_UNIT are written as derived because SI_UNIT determines them from the unit's name.
    const EntityId length = builder.add_complex(records_of(
        record("LENGTH_UNIT"), record("NAMED_UNIT", part21_values(V::derived())), si_unit_part("METRE", "MILLI")));
    const EntityId angle = builder.add_complex(records_of(record("NAMED_UNIT", part21_values(V::derived())),
                                                          record("PLANE_ANGLE_UNIT"),
                                                          si_unit_part("RADIAN", std::nullopt)));
    const EntityId solid_angle = builder.add_complex(records_of(record("NAMED_UNIT", part21_values(V::derived())),
                                                                si_unit_part("STERADIAN", std::nullopt),
                                                                record("SOLID_ANGLE_UNIT")));
    // References to the units use the constants, so an instance added ahead of these three would
    // shift the ids and make every such reference name the wrong record.
    expect(length == kLengthUnit && angle == kPlaneAngleUnit && solid_angle == kSolidAngleUnit,
           "the unit instances are the first three of a document");
    // The value carries its type, LENGTH_MEASURE, because the attribute accepts several kinds of
    // measure and a bare real would not say which. It is read in unit #1, so 1e-7 means 1e-7
    // millimetres.
    const EntityId uncertainty = builder.add(
        record("UNCERTAINTY_MEASURE_WITH_UNIT",
               part21_values(V::typed(record("LENGTH_MEASURE", part21_values(V::real(precision)))),
                             reference(kLengthUnit), text("distance_accuracy_value"), text("confusion accuracy"))));

    // Again in alphabetical order of keywords. The 3 is the dimension of the coordinate space.
    std::vector<Part21Record> context;
    context.push_back(record("GEOMETRIC_REPRESENTATION_CONTEXT", part21_values(V::integer(3))));
    context.push_back(
        record("GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT", part21_values(V::list(part21_values(reference(uncertainty))))));
    context.push_back(record("GLOBAL_UNIT_ASSIGNED_CONTEXT",
                             part21_values(V::list(part21_values(reference(kLengthUnit), reference(kPlaneAngleUnit),
                                                                 reference(kSolidAngleUnit))))));
    context.push_back(record("REPRESENTATION_CONTEXT",
                             part21_values(text("Context #1"), text("3D Context with UNIT and UNCERTAINTY"))));
    return builder.add_complex(std::move(context));
}

// The solid's shells and its MANIFOLD_SOLID_BREP or BREP_WITH_VOIDS.
std::expected<EntityId, StepError> write_solid(Part21Builder& builder, const Model& model, const SolidAttr& solid,
                                               ShellExport export_shell) {
    // A shell without a sheet is a broken model, not something the export may refuse, so it faults
    // instead of returning a StepError.
    if (!model.sheet_key_of_dart(solid.outer_shell)) fault("solid outer shell must have a sheet");
    auto outer = export_shell(builder, model, solid.outer_shell);
    // Records already added stay in the builder; the caller drops the builder on an error, so they
    // reach no document.
    if (!outer) return outer;

    const std::span<const Dart> inner_shells = solid.inner_shell_darts();
    // BREP_WITH_VOIDS requires at least one void, so a solid without inner shells needs the plain
    // record.
    if (inner_shells.empty()) {
        return builder.add(record("MANIFOLD_SOLID_BREP", part21_values(text(""), reference(*outer))));
    }
    std::vector<V> voids;
    voids.reserve(inner_shells.size());
    for (const Dart shell : inner_shells) {
        if (!model.sheet_key_of_dart(shell)) fault("solid inner shell must have a sheet");
        auto closed_shell = export_shell(builder, model, shell);
        if (!closed_shell) return closed_shell;
        // Every void is written in its own shell's orientation.
        const EntityId oriented = builder.add(record(
            "ORIENTED_CLOSED_SHELL", part21_values(text(""), V::derived(), reference(*closed_shell), V::enumeration("T"))));
        // The solid refers to the oriented wrapper, not to the closed shell itself. The wrapper's
        // faces are written as derived because they follow from the shell it names.
        voids.push_back(reference(oriented));
    }
    return builder.add(
        record("BREP_WITH_VOIDS", part21_values(text(""), reference(*outer), V::list(std::move(voids)))));
}

// The product of the one solid and its shape representation; returns nothing.
void write_product(Part21Builder& builder, EntityId solid_record, EntityId context, const std::string& name) {
    // The records form a chain in which each names the one before: product, formation, definition,
    // definition shape. They are added in that order because a reference needs an id already given
    // out.
    const EntityId application = builder.add(
        record("APPLICATION_CONTEXT", part21_values(text("core data for automotive mechanical design processes"))));
    builder.add(record("APPLICATION_PROTOCOL_DEFINITION",
                       part21_values(text("international standard"), text("automotive_design"), V::integer(2000),
                                     reference(application))));
    const EntityId product_context =
        builder.add(record("PRODUCT_CONTEXT", part21_values(text(""), reference(application), text("mechanical"))));
    const EntityId product = builder.add(
        record("PRODUCT", part21_values(text(name), text(name), text(""),
                                        V::list(part21_values(reference(product_context))))));
    const EntityId formation =
        builder.add(record("PRODUCT_DEFINITION_FORMATION", part21_values(text(""), text(""), reference(product))));
    const EntityId definition_context = builder.add(record(
        "PRODUCT_DEFINITION_CONTEXT", part21_values(text("part definition"), reference(application), text("design"))));
    const EntityId definition =
        builder.add(record("PRODUCT_DEFINITION", part21_values(text("design"), text(""), reference(formation),
                                                               reference(definition_context))));
    const EntityId definition_shape =
        builder.add(record("PRODUCT_DEFINITION_SHAPE", part21_values(text(""), text(""), reference(definition))));

    // The identity placement reuses identical points and directions written
    // before it (a plane through the origin), but is a placement of its own.
    const EntityId origin = write_cartesian_point(builder, Point{0.0, 0.0, 0.0});
    // With z as the axis and x as the reference direction, y follows as z × x, which makes the
    // placement the identity.
    const EntityId axis = write_direction(builder, Vector{0.0, 0.0, 1.0});
    const EntityId ref_direction = write_direction(builder, Vector{1.0, 0.0, 0.0});
    const EntityId placement = builder.add(write_axis2_placement_3d(origin, axis, ref_direction));

    // Sharing the context is what gives the solid's coordinates their units and uncertainty.
    const EntityId representation = builder.add(
        record("ADVANCED_BREP_SHAPE_REPRESENTATION",
               part21_values(text(""), V::list(part21_values(reference(placement), reference(solid_record))),
                             reference(context))));
    // The only link between the product chain and the geometry; without it the solid would belong
    // to no product.
    builder.add(record("SHAPE_DEFINITION_REPRESENTATION",
                       part21_values(reference(definition_shape), reference(representation))));
    builder.add(record("PRODUCT_RELATED_PRODUCT_CATEGORY",
                       part21_values(text("part"), V::unset(), V::list(part21_values(reference(product))))));
}

// Part 21 fixes the order of these three records. Author and organization are each a list of one
// entry even when the option is empty, so neither list is ever empty.
std::vector<Part21Record> header_records(const StepWriteOptions& options) {
    return records_of(
        record("FILE_DESCRIPTION",
               part21_values(V::list(part21_values(text(options.description))), text(kImplementationLevel))),
        record("FILE_NAME", part21_values(text(options.name), text(options.time_stamp),
                                          V::list(part21_values(text(options.author))),
                                          V::list(part21_values(text(options.organization))), text(kSystemVersion),
                                          text(kSystemVersion), text(""))),
        record("FILE_SCHEMA", part21_values(V::list(part21_values(text(kSchema))))));
}

}  // namespace

// The arguments come name first but the record holds the prefix first: METRE with MILLI gives
// SI_UNIT(.MILLI.,.METRE.), and RADIAN without a prefix gives SI_UNIT($,.RADIAN.).
Part21Record si_unit_part(std::string_view name, std::optional<std::string_view> prefix) {
    return record("SI_UNIT", part21_values(prefix ? V::enumeration(std::string(*prefix)) : V::unset(),
                                           V::enumeration(std::string(name))));
}

std::expected<Part21Document, StepError> build_step_document(const Model& model, SolidKey solid,
                                                             const StepWriteOptions& options,
                                                             ShellExport export_shell) {
    const SolidAttr* attr = model.solids().get(solid);
    // The key comes from the caller, so an unknown one is an ordinary error, returned before any
    // record is built.
    if (attr == nullptr) return std::unexpected(StepError(StepTopologyError::UnregisteredSolid{solid}));

    Part21Builder builder;
    const EntityId context = write_context(builder, options.precision);
    auto solid_record = write_solid(builder, model, *attr, export_shell);
    if (!solid_record) return std::unexpected(std::move(solid_record.error()));
    // Follows the solid because the shape representation needs its id, and so that the origin and
    // directions can reuse geometry already written.
    write_product(builder, *solid_record, context, options.name);

    // Taking the instances consumes the builder, so nothing can be added after this.
    auto document = Part21Document::new_(header_records(options), std::move(builder).take_instances());
    if (!document) fault("names are allocated sequentially, so no two instances can share one");
    return std::move(*document);
}

}  // namespace tolm
