// Mutants of model texts (byte flips, cuts, copied spans, numbers changed to 0,
// by one, or to the edges of the integer kinds), from a fixed seed. Each mutant
// is refused with a positioned message, or loads into a model that writes a
// text which reads back to the same text, on which the dart index and labelling
// build, an empty commit raises no fault and fresh darts are never darts in use;
// and every consumer of a loaded shape (tessellation, the viewer's JSON, STEP,
// measurement, isolation, a rigid motion, an extrusion) gives a result with
// finite numbers or an error value, never a fault. The calls are counted per
// consumer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/json_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/viewer/tcv.h"
#include "tolm/measure/properties.h"
#include "tolm/model/isolation.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/transform.h"
#include "tolm/tessellate/shape.h"

namespace tolm::testing {
namespace {

// A text cut, flipped or spliced at random, one to three times.
class TextMutator {
public:
    explicit TextMutator(std::uint64_t seed) : rng_(seed) {}

    std::string mutate(std::string text) {
        const std::size_t rounds = 1 + pick(3);
        for (std::size_t r = 0; r < rounds && !text.empty(); ++r) mutate_once(text);
        return text;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Where the numbers are: maximal runs of number characters that start a number.
    static std::vector<std::pair<std::size_t, std::size_t>> numbers_in(const std::string& text) {
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        auto in_number = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            const bool starts = (c >= '0' && c <= '9') || c == '-';
            if (!starts || (i > 0 && in_number(text[i - 1]))) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < text.size() && in_number(text[j])) ++j;
            spans.emplace_back(i, j);
            i = j;
        }
        return spans;
    }

    void replace_number(std::string& text) {
        static const std::array<const char*, 8> kEdges = {"0", "-1", "4294967295", "4294967296", "18446744073709551615",
                                                         "18446744073709551616", "1e400", "1.5"};
        const auto spans = numbers_in(text);
        if (spans.empty()) return;
        const auto [a, b] = spans[pick(spans.size())];
        const std::string old = text.substr(a, b - a);
        std::string now;
        switch (pick(4)) {
            case 0: now = "0"; break;
            case 1:
            case 2: {
                // Integers by one up or down; others keep their text but lose a digit.
                if (old.find_first_of(".eE-") == std::string::npos && old.size() < 19) {
                    const std::uint64_t v = std::stoull(old);
                    now = std::to_string(pick(2) == 0 ? v + 1 : (v == 0 ? 0 : v - 1));
                } else {
                    now = old.substr(0, old.size() - 1);
                }
                break;
            }
            default: now = kEdges[pick(kEdges.size())];
        }
        text.replace(a, b - a, now);
    }

    void mutate_once(std::string& text) {
        static const std::string kBytes = "{}[]:,\"\\ 0123456789-.eEnultrfaxyz";
        // Number changes keep the text well formed, so they reach the checks
        // of a read model; half of the changes are of that kind.
        if (pick(2) == 0) {
            replace_number(text);
            return;
        }
        switch (pick(5)) {
            case 0: text[pick(text.size())] = kBytes[pick(kBytes.size())]; break;
            case 1: text[pick(text.size())] = static_cast<char>(pick(256)); break;
            case 2: text.resize(pick(text.size())); break;
            case 3: {
                const std::size_t a = pick(text.size());
                const std::string span = text.substr(a, 1 + pick(64));
                text.insert(pick(text.size() + 1), span);
                break;
            }
            default: {
                const std::size_t a = pick(text.size());
                text.erase(a, 1 + pick(std::min<std::size_t>(32, text.size() - a)));
                break;
            }
        }
    }

    std::mt19937_64 rng_;
};

struct FuzzTally {
    std::size_t refused = 0, loaded = 0;
};

// The one place where each loaded model, and each model made from one, meets
// the geometric shape check. A mutant's geometry may well disagree with its
// topology, which the check reports as findings; what must never happen is a
// query stopping on the way, which the check reports as a KernelFault finding
// and which is rethrown here for the tally to count as broken. True when the
// model is sound. Models made from a loaded one skip the meshing part, which
// the loaded model itself went through.
bool check_loaded_shape(const Model& model, bool mesh = true) {
    const std::vector<testing::ShapeFinding> findings = testing::shape_findings(model, {.mesh = mesh});
    for (const testing::ShapeFinding& finding : findings) {
        if (finding.what.find("KernelFault") != std::string::npos) {
            throw KernelFault(finding.entity + ": " + finding.what);
        }
    }
    return findings.empty();
}

enum class Outcome { Result, Refusal, NotFinite };

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Outcome outcome_of(const TessellationData& data) {
    for (const Point& p : data.points) if (!finite(p)) return Outcome::NotFinite;
    for (const Vector& n : data.normals) if (!finite(n)) return Outcome::NotFinite;
    for (const Point& p : data.edge_points) if (!finite(p)) return Outcome::NotFinite;
    for (const auto& [key, p] : data.vertices) if (!finite(p)) return Outcome::NotFinite;
    return Outcome::Result;
}

Outcome outcome_of(const MeasuredProperties& m) {
    bool ok = std::isfinite(m.amount) && finite(m.centroid);
    for (double x : m.inertia) ok = ok && std::isfinite(x);
    return ok ? Outcome::Result : Outcome::NotFinite;
}

// A model made from a loaded one: its text holds every number, and a
// non-finite one has none.
Outcome outcome_of(const Model& made) {
    if (!serialize_model(made)) return Outcome::NotFinite;
    check_loaded_shape(made, false);
    return Outcome::Result;
}

template <typename T, typename E>
Outcome outcome_of(const std::expected<T, E>& result) {
    if (!result) return Outcome::Refusal;
    if constexpr (std::is_same_v<T, void>) {
        return Outcome::Result;
    } else {
        return outcome_of(*result);
    }
}

// Calls, results, error values, and the calls that broke the rule (a fault or
// a non-finite number in a result), per consumer.
class ConsumerTally {
public:
    template <typename Call>
    void run(const char* consumer, const std::string& text, Call call) {
        Counts& c = counts_[consumer];
        ++c.calls;
        const auto start = std::chrono::steady_clock::now();
        struct Clock {
            Counts& c;
            std::chrono::steady_clock::time_point start;
            ~Clock() { c.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
        } clock{c, start};
        try {
            switch (call()) {
                case Outcome::Result: ++c.results; break;
                case Outcome::Refusal: ++c.refusals; break;
                case Outcome::NotFinite:
                    ++c.broken;
                    ADD_FAILURE() << consumer << " gave a non-finite number on " << text;
                    break;
            }
        } catch (const KernelFault& fault) {
            ++c.broken;
            ADD_FAILURE() << consumer << " fault \"" << fault.message() << "\" on " << text;
        }
    }

    void print() const {
        for (const auto& [name, c] : counts_) {
            std::cout << std::left << std::setw(13) << name << " calls " << c.calls << ", results " << c.results
                      << ", refusals " << c.refusals << ", broken " << c.broken << " (" << std::setprecision(2)
                      << c.seconds << " s)\n";
        }
    }

private:
    struct Counts {
        std::size_t calls = 0, results = 0, refusals = 0, broken = 0;
        double seconds = 0.0;
    };
    std::map<std::string, Counts> counts_;
};

const Rigid kMotion = Rigid::translation_by({1, 2, 3});
// Coarse meshes: a mutant breaks a mesh at any fineness, and coarse ones keep
// the loop fast enough for the sanitizer build.
constexpr TessellationOptions kCoarse{8, 4, 8};

// Every consumer on every face, solid and edge of a loaded model; each runs on
// a copy, as the Python layer's calls do, so the loaded model stays as read.
void consume(const Model& model, const std::string& text, ConsumerTally& tally) {
    const Model& m = model;
    // Findings on a mutant count as the check refusing it.
    tally.run("shape check", text, [&] { return check_loaded_shape(m) ? Outcome::Result : Outcome::Refusal; });
    for (const auto& [key, record] : m.faces()) {
        const FaceKey face = key;
        tally.run("tessellation", text, [&] {
            Model copy = m.snapshot();
            return outcome_of(tessellate_face(Face::from_key(copy, face), kCoarse));
        });
        tally.run("tcv", text, [&] {
            auto data = tcv_face_tessellation(m, face, kCoarse);
            if (!data) return Outcome::Refusal;
            const Outcome numbers = outcome_of(*data);
            (void)tcv_json(TcvSettings{.name = {}, .color = {}, .options = kCoarse}, TcvShapeKind::Face, std::move(*data));
            return numbers;
        });
        tally.run("measurement", text, [&] { return outcome_of(face_properties(m, face)); });
        tally.run("isolated", text, [&] { return outcome_of(isolate_face(Face::from_key(m, face)).model); });
        tally.run("moved", text, [&] {
            IsolatedCopy copy = isolate_face(Face::from_key(m, face));
            if (!move_isolated_model(copy.model, kMotion)) return Outcome::Refusal;
            return outcome_of(copy.model);
        });
        tally.run("extruded", text, [&] {
            IsolatedCopy copy = isolate_face(Face::from_key(m, face));
            const FaceKey copied = copy.model.face_key_at_dart(copy.dart);
            if (!extrude_in_transaction(copy.model, copied, {0, 0.5, 1})) return Outcome::Refusal;
            return outcome_of(copy.model);
        });
    }
    for (const auto& [key, record] : m.solids()) {
        const SolidKey solid = key;
        tally.run("tessellation", text, [&] {
            Model copy = m.snapshot();
            return outcome_of(tessellate_solid(Solid{&copy, solid}, kCoarse));
        });
        tally.run("step", text, [&] {
            auto document = build_step_document(m, solid, StepWriteOptions::default_());
            if (!document) return Outcome::Refusal;
            return write_part21(*document) ? Outcome::Result : Outcome::Refusal;
        });
        tally.run("measurement", text, [&] { return outcome_of(solid_properties(m, solid)); });
        tally.run("isolated", text, [&] { return outcome_of(isolate_solid(Solid{&m, solid}, record.outer_shell).model); });
        tally.run("moved", text, [&] {
            IsolatedCopy copy = isolate_solid(Solid{&m, solid}, record.outer_shell);
            if (!move_isolated_model(copy.model, kMotion)) return Outcome::Refusal;
            return outcome_of(copy.model);
        });
    }
    for (const auto& [key, record] : m.edges()) {
        const EdgeKey edge = key;
        tally.run("tessellation", text, [&] { return outcome_of(tcv_edge_tessellation(m, edge, kCoarse.segments_per_turn)); });
        tally.run("measurement", text, [&] { return outcome_of(edge_properties(m, edge)); });
        tally.run("isolated", text, [&] { return outcome_of(isolate_free_edge(m, edge).model); });
        tally.run("moved", text, [&] {
            IsolatedCopy copy = isolate_free_edge(m, edge);
            if (!move_isolated_model(copy.model, kMotion)) return Outcome::Refusal;
            return outcome_of(copy.model);
        });
    }
}

// Every dart a record or an Embedding entry names.
bool dart_is_named(const Model& model, Dart d) {
    bool named = false;
    auto note = [&](Dart x) { named = named || x == d; };
    for (const auto& [k, v] : model.vertices()) note(v.dart);
    for (const auto& [k, e] : model.edges()) note(e.dart);
    for (const auto& [k, p] : model.profiles()) note(p.dart);
    for (const auto& [k, f] : model.faces()) {
        if (const Dart* c = f.boundary.closed_dart()) note(*c);
        if (const auto* loops = f.boundary.loops()) {
            for (const auto& loop : *loops) note(loop.seed);
        }
        for (const auto& [dart, pcurve] : f.pcurves) note(dart);
    }
    for (const auto& [k, s] : model.sheets()) note(s.root);
    for (const auto& [k, s] : model.solids()) {
        note(s.outer_shell);
        for (Dart x : s.inner_shell_darts()) note(x);
    }
    for (Dim dim : kAllDims) {
        for (const auto& [dart, owner] : model.embedding().cells_of(dim)) note(dart);
    }
    return named;
}

void check_mutant(const std::string& text, FuzzTally& tally, ConsumerTally& consumers) {
    try {
        auto model = deserialize_model(text);
        if (!model) {
            const std::string message = model.error().to_string();
            EXPECT_EQ(message.rfind("failed to serialize or deserialize model: ", 0), 0u) << message;
            EXPECT_NE(message.find(" at line "), std::string::npos) << message;
            ++tally.refused;
            return;
        }
        ++tally.loaded;
        const std::string written = must_serialize(*model);
        EXPECT_EQ(must_serialize(must_deserialize(written)), written) << text;
        model->dart_index();
        model->labelling();
        Model edited = model->snapshot();
        edited.begin_transaction();
        // A loaded model is one a commit accepts: an empty edit commits.
        if (auto committed = edited.commit(); !committed) {
            ADD_FAILURE() << committed.error().diagnostic_text() << " on " << text;
        }
        // Queries on the records' own darts give results, and so does removing a
        // face: a value or an edit error, never a fault.
        for (const auto& [key, edge] : model->edges()) model->edge_interval(key, edge.dart);
        for (const auto& [key, profile] : model->profiles()) model->profile_component(profile.dart);
        // Every face's loops walk, and each boundary dart gives its edge.
        for (const auto& [key, face] : model->faces()) {
            for (const BoundaryCycle& loop : Face::from_key(*model, key).loops()) {
                Loop::edges(loop);
                Loop::vertices(loop);
            }
        }
        if (!model->faces().empty()) {
            Model trimmed = model->snapshot();
            trimmed.begin_transaction();
            trimmed.remove_face((*trimmed.faces().begin()).first);
            (void)trimmed.commit();
        }
        // Fresh darts are free and named by nothing, whatever the stored queue said.
        Model grown = model->snapshot();
        const std::size_t queued = grown.topology().free_slots().size();
        std::vector<Dart> fresh;
        for (std::size_t k = 0; k <= queued && k < 8; ++k) {
            const Dart d = grown.add_dart();
            EXPECT_TRUE(grown.topology().is_isolated(d)) << text;
            EXPECT_FALSE(dart_is_named(grown, d)) << d.describe() << " in " << text;
            EXPECT_EQ(std::find(fresh.begin(), fresh.end(), d), fresh.end()) << d.describe() << " in " << text;
            fresh.push_back(d);
        }
        consume(*model, text, consumers);
    } catch (const KernelFault& fault) {
        ADD_FAILURE() << "fault \"" << fault.message() << "\" on " << text;
    }
}

TEST(ModelJsonFuzz, MutantsAreRefusedOrLoadWhole) {
    const std::vector<std::string> bases = {
        must_serialize(json_box_model()),
        must_serialize(json_sphere_model()),
        must_serialize(json_band_model()),
        must_serialize(json_nurbs_model()),
        must_serialize(json_kinds_model()),
        std::string(kEmptyModelText),
        DocumentText{.topology = R"({"alphas":[[0],[0],[0],[0]],"free_slots":[]})",
                     .vertices = store_with(R"({"dart":0,"point":[1.0,2.0,3.0],"data":null})"),
                     .revision = "1"}
            .text(),
    };
    constexpr std::size_t kMutantsPerBase = 3500;
    constexpr std::uint64_t kSeeds[] = {20240611, 7};
    FuzzTally tally;
    ConsumerTally consumers;
    for (const std::uint64_t seed : kSeeds) {
        TextMutator mutator(seed);
        for (const std::string& base : bases) {
            check_mutant(base, tally, consumers);
            for (std::size_t i = 0; i < kMutantsPerBase; ++i) check_mutant(mutator.mutate(base), tally, consumers);
        }
    }
    // Both outcomes occur often enough for the loop to mean something.
    const std::size_t mutants = std::size(kSeeds) * bases.size() * kMutantsPerBase;
    EXPECT_GT(tally.refused, mutants / 2);
    EXPECT_GT(tally.loaded, mutants / 20);
    std::cout << "refused " << tally.refused << ", loaded " << tally.loaded << "\n";
    consumers.print();
}

// The text a read gives: the loaded model's own text, or the refusal.
std::string read_model_outcome(const std::string& text, text::JsonReader::Steps steps) {
    auto model = deserialize_model(text, steps);
    if (!model) return "refused: " + model.error().to_string();
    return must_serialize(*model);
}

// Records laid out as the writer lays them out are read by quick reads of that
// form; every text, near misses of that form above all, must read as the
// general steps read it: the same model, or the same message at the same place.
TEST(ModelJsonFuzz, QuickReadsGiveWhatTheGeneralStepsGive) {
    const std::vector<std::string> bases = {
        must_serialize(json_box_model()),  must_serialize(json_sphere_model()), must_serialize(json_band_model()),
        must_serialize(json_nurbs_model()), must_serialize(json_kinds_model()),
    };
    std::size_t compared = 0;
    auto compare = [&](const std::string& text) {
        ++compared;
        const std::string general = read_model_outcome(text, text::JsonReader::Steps::GeneralOnly);
        const std::string quick = read_model_outcome(text, text::JsonReader::Steps::Quick);
        if (quick != general) ADD_FAILURE() << "text " << text << "\nquick: " << quick << "\ngeneral: " << general;
        return quick == general;
    };
    TextMutator mutator(31337);
    for (const std::string& base : bases) {
        ASSERT_TRUE(compare(base));
        for (std::size_t i = 0; i < 1500; ++i) {
            if (!compare(mutator.mutate(base))) return;
        }
    }
    // Every byte of the block's text in turn: a blank in its place, a blank
    // before it, and the byte left out.
    const std::string& block = bases[0];
    for (std::size_t at = 0; at < block.size(); ++at) {
        std::string blanked = block, spaced = block, cut = block;
        blanked[at] = ' ';
        spaced.insert(at, 1, ' ');
        cut.erase(at, 1);
        if (!compare(blanked) || !compare(spaced) || !compare(cut)) return;
    }
    std::cout << "compared " << compared << " texts\n";
}

}  // namespace
}  // namespace tolm::testing
