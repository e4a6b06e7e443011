// Mutants of model texts (byte flips, cuts, copied spans, numbers changed to 0,
// by one, or to the edges of the integer kinds), from a fixed seed. Each mutant
// is refused with a positioned message, or loads into a model that writes a
// text which reads back to the same text, on which the dart index and labelling
// build, an empty commit raises no fault and fresh darts are never darts in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/json_fixtures.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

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

void check_mutant(const std::string& text, FuzzTally& tally) {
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
    for (const std::uint64_t seed : kSeeds) {
        TextMutator mutator(seed);
        for (const std::string& base : bases) {
            check_mutant(base, tally);
            for (std::size_t i = 0; i < kMutantsPerBase; ++i) check_mutant(mutator.mutate(base), tally);
        }
    }
    // Both outcomes occur often enough for the loop to mean something.
    const std::size_t mutants = std::size(kSeeds) * bases.size() * kMutantsPerBase;
    EXPECT_GT(tally.refused, mutants / 2);
    EXPECT_GT(tally.loaded, mutants / 20);
    std::cout << "refused " << tally.refused << ", loaded " << tally.loaded << "\n";
}

}  // namespace
}  // namespace tolm::testing
