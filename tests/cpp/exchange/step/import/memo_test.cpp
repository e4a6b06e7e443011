#include "tolm/exchange/step/import/memo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "exchange/step/import/cut_sphere.h"
#include "exchange/step/import/solid_fixtures.h"
#include "tolm/exchange/step/file/parse.h"
#include "tolm/exchange/step/import/solids.h"

namespace tolm {
namespace import_memo_test {
namespace {

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Equal plans, and every straight pcurve equal to the bit (== takes -0 for 0).
void expect_same_plan(const PlannedShell& a, const PlannedShell& b) {
    EXPECT_TRUE(a == b);
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (std::size_t f = 0; f < a.faces.size(); ++f) {
        const auto* fa = a.faces[f].get_if<PlannedFace::Bounded>();
        const auto* fb = b.faces[f].get_if<PlannedFace::Bounded>();
        if (fa == nullptr || fb == nullptr) continue;
        ASSERT_EQ(fa->loops.size(), fb->loops.size());
        for (std::size_t l = 0; l < fa->loops.size(); ++l) {
            ASSERT_EQ(fa->loops[l].uses.size(), fb->loops[l].uses.size());
            EXPECT_TRUE(same_bits(fa->loops[l].signed_area, fb->loops[l].signed_area));
            for (std::size_t u = 0; u < fa->loops[l].uses.size(); ++u) {
                const TrimmedCurve2& pa = fa->loops[l].uses[u].pcurve;
                const TrimmedCurve2& pb = fb->loops[l].uses[u].pcurve;
                const auto* la = pa.curve.get_if<Line2>();
                const auto* lb = pb.curve.get_if<Line2>();
                if (la == nullptr || lb == nullptr) continue;
                SCOPED_TRACE("face " + std::to_string(f) + " use " + std::to_string(u));
                for (const auto& [x, y] : {std::pair{la->origin.x, lb->origin.x}, {la->origin.y, lb->origin.y},
                                          {la->direction.x, lb->direction.x}, {la->direction.y, lb->direction.y},
                                          {la->scale, lb->scale}, {pa.interval.start, pb.interval.start},
                                          {pa.interval.end, pb.interval.end}}) {
                    EXPECT_TRUE(same_bits(x, y)) << x << " " << y;
                }
            }
        }
    }
}

// The outer shells of every root of the text, planned twice on
// one document: with the import's remembered reads and with none.
struct Planned {
    std::vector<PlannedShell> shells;
    std::vector<std::string> skipped;
    std::uint64_t reads = 0;
    std::size_t reversed = 0;  // straight pcurves taken from the other use
};

Planned plan_shells(const Part21Document& document, bool remember) {
    Planned out;
    ReadBudget reads(document.instances().size());
    auto context = read_unit_context(document, reads);
    EXPECT_TRUE(context.has_value());
    if (!context) return out;
    ImportMemo memo;
    if (remember) context->memo = &memo;
    std::vector<SkippedItem> skipped;
    for (const Part21Instance& instance : document.instances()) {
        const Part21Record* root = find_record(instance, "MANIFOLD_SOLID_BREP");
        if (root == nullptr) root = find_record(instance, "BREP_WITH_VOIDS");
        if (root == nullptr) continue;
        const EntityId shell = root->parameters.at(1).get_if<Part21Value::Reference>()->id;
        auto planned = import_shell_faces(*context, EntityLocation{instance.id, instance.line}, shell, true, skipped);
        EXPECT_TRUE(planned.has_value()) << planned.error().message();
        if (planned) out.shells.push_back(std::move(*planned));
    }
    for (const SkippedItem& item : skipped) out.skipped.push_back(item.render());
    out.reads = reads.used();
    out.reversed = memo.straight_uses.size();
    return out;
}

// Remembering reads and reusing straight pcurves changes how, never what: the
// same plans to the bit, the same skipped lines and the same count of reads,
// on spheres cut many ways and on the exports of the primitives at three
// scales, off the origin and turned.
TEST(StepImportMemo, PlansAreThoseOfReadingAfresh) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::size_t n : {2u, 3u, 10u}) texts.emplace_back("cut sphere " + std::to_string(n), import_test::CutSphereText(n).text());
    for (const double s : {1e-3, 1.0, 1e4}) {
        const Frame frame = Frame::from_xz({3 * s, -2 * s, 5 * s}, {0.6, 0.8, 0.0}, {-0.48, 0.36, 0.8});
        const std::string at = " at " + std::to_string(s);
        texts.emplace_back("cylinder" + at, import_test::exported(cylinder_in_new_model(frame, s, 2 * s)));
        texts.emplace_back("sphere" + at, import_test::exported(sphere_in_new_model(frame, s)));
        texts.emplace_back("torus" + at, import_test::exported(torus_in_new_model(frame, 2 * s, 0.5 * s)));
    }
    for (const import_test::ExportCase& c : import_test::export_cases()) texts.emplace_back(c.name, c.text);
    std::size_t reversed = 0;
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        auto document = read_part21_document(text);
        ASSERT_TRUE(document.has_value()) << document.error().message();
        const Planned fresh = plan_shells(*document, false);
        const Planned remembered = plan_shells(*document, true);
        ASSERT_EQ(fresh.shells.size(), remembered.shells.size());
        ASSERT_FALSE(fresh.shells.empty());
        for (std::size_t i = 0; i < fresh.shells.size(); ++i) expect_same_plan(fresh.shells[i], remembered.shells[i]);
        EXPECT_EQ(fresh.skipped, remembered.skipped);
        EXPECT_EQ(fresh.reads, remembered.reads);
        reversed += remembered.reversed;
    }
    // Not vacuous: most of the cut spheres' edges were taken turned round.
    EXPECT_GT(reversed, 150u);
}

}  // namespace
}  // namespace import_memo_test
}  // namespace tolm
