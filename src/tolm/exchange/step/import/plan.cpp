#include "tolm/exchange/step/import/plan.h"

#include <algorithm>
#include <utility>

namespace tolm {

void reverse_planned_shell(PlannedShell& shell) {
    for (PlannedFace& face : shell.faces) {
        if (auto* closed = face.get_if<PlannedFace::Boundaryless>()) {
            closed->reversed = !closed->reversed;
            continue;
        }
        for (PlannedLoop& loop : face.get_if<PlannedFace::Bounded>()->loops) {
            std::reverse(loop.uses.begin(), loop.uses.end());
            for (PlannedEdgeUse& use : loop.uses) {
                std::swap(use.start, use.end);
                std::swap(use.start_point, use.end_point);
                std::swap(use.pcurve.interval.start, use.pcurve.interval.end);
                use.along_curve = !use.along_curve;
            }
            loop.signed_area = -loop.signed_area;
        }
    }
}

}  // namespace tolm
