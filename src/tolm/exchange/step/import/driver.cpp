/*
 * Runs a whole import in stages: parse the text, read the units, collect the roots, import them
 * one by one, then turn the built models into handles. One read budget and one memo serve all the
 * roots. A malformed root record ends the import in either mode, while an error from the root
 * importer goes through record_solid_outcome, where the mode decides. Handles are made only after
 * the last root, so a failed import returns no solids at all.
 */
#include "tolm/exchange/step/import/driver.h"

#include <array>
#include <utility>
#include <vector>

#include "tolm/exchange/step/file/parse.h"
#include "tolm/exchange/step/import/memo.h"

namespace tolm {
namespace {

struct Root {
    // Points into the parsed document, which has to outlive this.
    const Part21Instance* instance;
    EntityId outer_shell;
    std::vector<EntityId> voids;
};

// The root's record read before anything is imported: its name, its outer
// shell and, for BREP_WITH_VOIDS, its voids.
SchemaResult<Root> read_root(const Part21Instance& instance, const Part21Record& record, bool with_voids) {
    const EntityLocation here{instance.id, instance.line};
    if (record.parameters.empty()) {
        return std::unexpected(StepSchemaError::WrongAttributeKind{here, 0, "a name", record.keyword});
    }
    // The size test guards the index, so an absent shell and one of the wrong kind give the same
    // error.
    const auto* shell = record.parameters.size() > 1 ? record.parameters[1].get_if<Part21Value::Reference>() : nullptr;
    if (shell == nullptr) {
        return std::unexpected(StepSchemaError::WrongAttributeKind{here, 1, "a reference", record.keyword});
    }
    Root root{&instance, shell->id, {}};
    if (with_voids) {
        AttributeCursor cursor(instance, record, 2);
        SchemaResult<std::vector<EntityId>> voids = cursor.next_reference_list();
        if (!voids) return std::unexpected(voids.error());
        root.voids = std::move(*voids);
    }
    return root;
}

}  // namespace

std::optional<StepError> record_solid_outcome(RootOutcome outcome, EntityId root, std::uint32_t root_line, bool strict,
                                              std::vector<ImportedSolid>& built, std::vector<SkippedItem>& skipped) {
    if (outcome) {
        // The outer test was for an error, this one is for a solid. An empty outcome adds nothing,
        // since the importer has already noted its reasons.
        if (*outcome) built.push_back(std::move(**outcome));
        return std::nullopt;
    }
    if (strict) return std::move(outcome.error());
    skipped.push_back(SkippedItem{root, root_line, SkippedKind::SolidNotConstructible{outcome.error().message()}});
    return std::nullopt;
}

std::expected<StepImportResult, StepReadFailure> read_step_text(std::string text, bool strict,
                                                                const RootImporter& import_solid) {
    std::expected<Part21Document, StepError> document = read_part21_document(text);
    // The document holds its own copies of every value.
    std::string().swap(text);
    if (!document) return std::unexpected(std::move(document.error()));

    ReadBudget reads(document->instances().size());
    SchemaResult<UnitContext> context = read_unit_context(*document, reads);
    if (!context) return std::unexpected(StepError(std::move(context.error())));
    // The context keeps a bare pointer to this local, so neither may be used after the call. It is
    // attached once the units are read and lets roots share what was imported before.
    ImportMemo memo;
    context->memo = &memo;

    std::vector<ImportedSolid> built;
    std::vector<SkippedItem> skipped;
    // The roots of both kinds, found in one pass over the instances.
    std::array<std::vector<std::pair<const Part21Instance*, const Part21Record*>>, 2> roots;
    for (const Part21Instance& instance : document->instances()) {
        if (const Part21Record* record = find_record(instance, "MANIFOLD_SOLID_BREP")) {
            roots[0].emplace_back(&instance, record);
        }
        if (const Part21Record* record = find_record(instance, "BREP_WITH_VOIDS")) roots[1].emplace_back(&instance, record);
    }
    // Plain solids all come before those with voids, whatever the file order: roots V1, M1, V2, M2
    // are imported as M1, M2, V1, V2.
    for (const bool with_voids : {false, true}) {
        for (const auto& [found, record] : roots[with_voids ? 1 : 0]) {
            const Part21Instance& instance = *found;
            SchemaResult<Root> root = read_root(instance, *record, with_voids);
            if (!root) return std::unexpected(StepError(std::move(root.error())));
            // Set before the importer runs, so that its reads count against this root.
            reads.charge_to(EntityLocation{instance.id, instance.line});
            RootOutcome outcome =
                import_solid(*context, instance.id, instance.line, root->outer_shell, root->voids, strict, skipped);
            if (std::optional<StepError> end =
                    record_solid_outcome(std::move(outcome), instance.id, instance.line, strict, built, skipped)) {
                return std::unexpected(std::move(*end));
            }
        }
    }

    StepImportResult result;
    result.solids.reserve(built.size());
    for (ImportedSolid& solid : built) {
        // A key that is not live in its model ends the import here, in best-effort mode too.
        BuiltHandle<SolidHandle> handle = SolidHandle::from_model(std::move(solid.model), solid.key);
        if (!handle) return std::unexpected(std::move(handle.error()));
        result.solids.push_back(std::move(*handle));
    }
    result.skipped.reserve(skipped.size());
    for (const SkippedItem& item : skipped) result.skipped.push_back(item.render());
    return result;
}

}  // namespace tolm
