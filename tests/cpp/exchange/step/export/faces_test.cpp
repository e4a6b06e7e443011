#include "tolm/exchange/step/export/faces.h"

#include <gtest/gtest.h>
#include <iostream>

#include "measure/measure_fixtures.h"
#include "model/views/view_fixtures.h"
#include "tolm/exchange/step/export/rings.h"
#include "tolm/exchange/step/part21/write.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

void print_rings(const Face& face) {
    auto rings = face_rings(face);
    if (!rings) { std::cout << rings.error().message() << "\n"; return; }
    for (const Ring& r : *rings) {
        std::cout << "ring outer=" << r.outer << ":";
        for (const Stretch& s : r.stretches) {
            if (auto* e = s.edge_use()) std::cout << " E" << e->dart.index();
            else std::cout << " S(" << s.synthetic()->start.x << "," << s.synthetic()->start.y << ")->(" << s.synthetic()->end.x << "," << s.synthetic()->end.y << ")";
        }
        std::cout << "\n";
    }
}

TEST(StepFaceExportDebug, Print) {
    using testing::BandHole;
    auto crossed = testing::cylinder_band(2, BandHole::rectangle({{1.5, 0.2}, {-0.8, 0.5}, {1.5, 0.8}, {3.8, 0.5}}));
    print_rings(Face::from_key(crossed.model, crossed.face));
    auto beside = testing::cylinder_band(1, BandHole::rectangle({{3.0, 0.2}, {2.5, 0.5}, {3.0, 0.8}, {3.5, 0.5}}));
    print_rings(Face::from_key(beside.model, beside.face));
    auto flat = testing::cylinder_band(2, BandHole::rectangle({{-0.5, 0.2}, {-0.5, 0.8}, {3.5, 0.8}, {3.5, 0.2}}));
    print_rings(Face::from_key(flat.model, flat.face));
}

}  // namespace
}  // namespace tolm
