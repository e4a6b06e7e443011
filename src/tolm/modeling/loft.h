// The loft of profiles into a sheet behind tolm.core.modeling.loft.profiles:
// it builds its result model itself, copying the profiles into a fresh model
// and skinning them there. The shared loft steps and the loft of faces are in
// builders/loft/loft.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tolm/builders/loft/loft.h"
#include "tolm/model/model.h"

namespace tolm {

// One section: a profile in a model that holds it (alone, as the Python layer
// isolates it).
struct LoftProfileSource {
    const Model* model = nullptr;
    ProfileKey profile = ProfileKey::null();
};

struct LoftedSheet {
    Model model;
    SheetKey sheet = SheetKey::null();
};

// Closed profiles give a tube open at both ends, open profiles a band whose
// outer sides stay free. The copies of the profiles stay in the result as
// profiles of their own.
LoftResult<LoftedSheet> skin_profiles_into_sheet(std::span<const LoftProfileSource> sources,
                                                 std::optional<std::uint64_t> v_degree);

}  // namespace tolm
