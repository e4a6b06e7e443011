// The pair intersection's contact stage, as the graph stage takes it over:
// the pair settings, the report, the two operands and the filled store.
#pragma once

#include <expected>

#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/builders/boolean/operand.h"

namespace tolm {

struct PairStage {
    BooleanSettings settings;  // the pair settings
    PairReport report;
    BooleanOperand first;
    BooleanOperand second;
    PairContacts store;
};

std::expected<PairStage, BooleanError> pair_contact_stage(const Model& model, BooleanOperand first,
                                                          BooleanOperand second, const BooleanSettings& settings,
                                                          PairWork* work, KeptExtents* kept = nullptr,
                                                          FaceLoops* walked = nullptr);

}  // namespace tolm
