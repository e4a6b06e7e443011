// The STEP document of one solid: the header records, the unit, uncertainty
// and representation context (#1 to #5), the solid's B-rep, the product
// structure and the shape representation, in application protocol 214. The
// records of the shells come from the shell export handed in; the geometric
// records are geometry.h's; the text is written by ../file/write.h.
#pragma once

#include <absl/functional/function_ref.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// The header and precision options of one export.
struct StepWriteOptions {
    std::string name = "tolm";               // FILE_NAME name, PRODUCT id and name
    std::string description = "tolm model";  // the FILE_DESCRIPTION entry
    std::string author;                      // the FILE_NAME author entry
    std::string organization;                // the FILE_NAME organization entry
    std::string time_stamp = "1970-01-01T00:00:00";
    double precision = 1e-7;  // the uncertainty, in model length units (millimetres)

    static StepWriteOptions default_() { return StepWriteOptions{}; }

    friend bool operator==(const StepWriteOptions&, const StepWriteOptions&) = default;
};

// SI_UNIT(prefix,name): the prefix as an enumeration (.MILLI.) or $ when
// absent, the name as an enumeration (.METRE.).
Part21Record si_unit_part(std::string_view name, std::optional<std::string_view> prefix);

// Writes one shell of the solid, given by a dart of it, with everything under
// its faces, and returns the id of its CLOSED_SHELL. The document builder calls
// it for the outer shell and then for each inner shell, so whatever it keeps
// between calls (the vertices and edges already written) spans the one solid.
using ShellExport = absl::FunctionRef<std::expected<EntityId, StepError>(Part21Builder&, const Model&, Dart)>;

// The whole document of `solid`, or the first error: an unregistered solid, or
// whatever the shell export refuses. The model is only read; no document is
// returned with an error.
std::expected<Part21Document, StepError> build_step_document(const Model& model, SolidKey solid,
                                                             const StepWriteOptions& options,
                                                             ShellExport export_shell);

}  // namespace tolm
