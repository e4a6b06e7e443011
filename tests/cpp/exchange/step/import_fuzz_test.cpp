// Mutants of exported STEP texts (bytes flipped, instances cut or repeated,
// references renumbered, numbers set to 0, -1, 1E300 or the largest integer,
// records swapped, lists emptied), from a fixed seed. Each is read in both
// modes to a result or a STEP error: no fault, no crash, and every solid
// handed back has finite vertex points. The outcomes are counted and the
// slowest read reported, so that a mutant that costs far more than its size
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exchange/step/import/solid_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/exchange/step/import/solids.h"

namespace tolm {
namespace step_import_fuzz_test {
namespace {

// Mutates the instance lines of a STEP text and leaves the header and trailer alone, so that
// mutants get past the file frame. The generator is the sole state: a mutant depends on the seed
// and on all the calls made before it.
class StepMutator {
public:
    explicit StepMutator(std::uint64_t seed) : rng_(seed) {}

    // Applies one to three mutations in sequence, so a later one may hit a line already changed.
    // The loop stops once the cuts have emptied the section, because pick needs something to
    // choose from.
    std::string mutate(const std::string& text) {
        std::vector<std::string> head, lines, tail;
        split(text, head, lines, tail);
        const std::size_t rounds = 1 + pick(3);
        for (std::size_t r = 0; r < rounds && !lines.empty(); ++r) mutate_once(lines);
        std::string out;
        for (const auto* part : {&head, &lines, &tail}) {
            for (const std::string& line : *part) out += line + "\n";
        }
        return out;
    }

private:
    // Uniform over 0 to n - 1. n must be at least 1: for 0 the subtraction wraps and the result
    // could be any index, which is why callers test for empty first.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Relies on one instance per line and on DATA; and ENDSEC; standing alone on theirs. Without a
    // DATA; line everything lands in head and the text comes back unmutated.
    static void split(const std::string& text, std::vector<std::string>& head, std::vector<std::string>& lines,
                      std::vector<std::string>& tail) {
        std::size_t start = 0;
        int part = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            // Tested before the push so that ENDSEC; goes to the tail, while DATA; is tested after
            // it and stays in the head. The header's own ENDSEC; comes while part is 0 and does
            // not match.
            if (part == 1 && line == "ENDSEC;") part = 2;
            (part == 0 ? head : part == 1 ? lines : tail).push_back(line);
            if (part == 0 && line == "DATA;") part = 1;
        }
    }

    // The span [a, b) of a random token of the line that `wanted` accepts.
    template <typename Wanted>
    static std::vector<std::pair<std::size_t, std::size_t>> tokens(const std::string& line, Wanted wanted) {
        // Collects all accepted spans from left to right and leaves the random choice to the
        // caller. wanted receives true for a reference and false for a number. For "#6 =
        // A(#2,-1.E3)" the references are [7, 9) and the numbers [10, 15).
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        // Starting behind the equals sign keeps the instance's own name out of the spans; a line
        // without one is scanned from its beginning.
        const std::size_t body = line.find("= ");
        for (std::size_t i = body == std::string::npos ? 0 : body + 2; i < line.size();) {
            std::size_t j = i;
            if (line[i] == '#') {
                j = i + 1;
                while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
                if (wanted(true)) spans.emplace_back(i, j);
                i = j;
                continue;
            }
            const bool starts = std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-';
            // A digit that follows a letter or digit belongs to a word and is not a number of its
            // own.
            if (starts && (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])))) {
                while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.' ||
                                           line[j] == 'E' || line[j] == '-' || line[j] == '+')) {
                    ++j;
                }
                if (wanted(false)) spans.emplace_back(i, j);
                i = j;
                continue;
            }
            ++i;
        }
        return spans;
    }

    // A mutation that finds no target returns without a change, so a round can leave the text as
    // it was.
    void mutate_once(std::vector<std::string>& lines) {
        std::string& line = lines[pick(lines.size())];
        switch (pick(8)) {
            case 0: {  // a byte flipped
                if (line.empty()) return;
                // Printable ASCII from 32 to 126, so no line break can appear and split the
                // instance.
                line[pick(line.size())] = static_cast<char>(32 + pick(95));
                return;
            }
            case 1:  // an instance cut
                // The index is recovered from the address of line, which refers into the vector.
                // The erase invalidates that reference, so nothing may use it afterwards.
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(&line - lines.data()));
                return;
            case 2: {  // an instance repeated under a new name
                const std::size_t body = line.find(" = ");
                if (body == std::string::npos) return;
                // The new string is complete before push_back may reallocate and leave line
                // dangling. Names run from 5000 to 5999, and two copies can draw the same one.
                lines.push_back("#" + std::to_string(5000 + pick(1000)) + line.substr(body));
                return;
            }
            case 3: {  // a reference renumbered
                const auto refs = tokens(line, [](bool ref) { return ref; });
                if (refs.empty()) return;
                const auto [a, b] = refs[pick(refs.size())];
                // Reaches up to five past the number of lines, so some references may name an
                // instance that does not exist.
                line.replace(a, b - a, "#" + std::to_string(1 + pick(lines.size() + 5)));
                return;
            }
            case 4: {  // a number set to an edge value
                static const std::array<const char*, 4> kValues = {"0", "-1", "1E300", "9223372036854775807"};
                const auto numbers = tokens(line, [](bool ref) { return !ref; });
                if (numbers.empty()) return;
                const auto [a, b] = numbers[pick(numbers.size())];
                line.replace(a, b - a, kValues[pick(kValues.size())]);
                return;
            }
            case 5: {  // two records swapped
                std::string& other = lines[pick(lines.size())];
                const std::size_t x = line.find(" = "), y = other.find(" = ");
                if (x == std::string::npos || y == std::string::npos) return;
                // Saved before line is overwritten. When both picks are the same line, x equals y
                // and the line ends unchanged.
                const std::string body = line.substr(x);
                line = line.substr(0, x) + other.substr(y);
                other = other.substr(0, y) + body;
                return;
            }
            case 6: {  // a list emptied
                std::vector<std::size_t> opens;
                // The start lies one past the first character of the body, so the outer
                // parenthesis of a complex instance is not a candidate, while a simple record's
                // attribute list is.
                for (std::size_t i = line.find("= ") == std::string::npos ? 0 : line.find("= ") + 3; i < line.size(); ++i) {
                    if (line[i] == '(') opens.push_back(i);
                }
                if (opens.empty()) return;
                const std::size_t open = opens[pick(opens.size())];
                int depth = 0;
                // Finds the matching close by depth: emptying the outer list of "(#2,(1,2))"
                // leaves "()". If an earlier mutation removed the close, the depth never returns
                // to 0 and the line stays as it is.
                for (std::size_t i = open; i < line.size(); ++i) {
                    depth += line[i] == '(' ? 1 : line[i] == ')' ? -1 : 0;
                    if (depth == 0) {
                        line.replace(open, i + 1 - open, "()");
                        return;
                    }
                }
                return;
            }
            default: {  // a list element repeated
                const auto refs = tokens(line, [](bool ref) { return ref; });
                if (refs.empty()) return;
                const auto [a, b] = refs[pick(refs.size())];
                // Copied first, then inserted behind the original: "(#2,#3)" can become
                // "(#2,#2,#3)". Outside a list this adds an attribute instead.
                const std::string ref = line.substr(a, b - a);
                line.insert(b, "," + ref);
                return;
            }
        }
    }

    std::mt19937_64 rng_;
};

// reads counts imports that returned, refusals included, so a read that faults is missing from it.
// slowest is in seconds.
struct Tally {
    std::size_t reads = 0, solids = 0, refused = 0;
    double slowest = 0.0;
};

// A refusal is an accepted outcome and is just counted. Failures are a KernelFault or a vertex
// that is not finite, and both print the mutant's text so that it can be replayed without the
// generator.
void read_mutant(const std::string& text, bool strict, Tally& tally) {
    const auto begin = std::chrono::steady_clock::now();
    try {
        auto result = import_step_text(text, strict);
        ++tally.reads;
        if (!result) {
            ++tally.refused;
        } else {
            for (const SolidHandle& solid : result->solids) {
                ++tally.solids;
                for (const auto [key, vertex] : solid.model.model().vertices()) {
                    EXPECT_TRUE(std::isfinite(vertex.point.x) && std::isfinite(vertex.point.y) &&
                                std::isfinite(vertex.point.z))
                        << text;
                }
            }
        }
    } catch (const KernelFault& fault) {
        ADD_FAILURE() << "fault: " << fault.what() << "\n" << text;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The time covers the walk over the vertices as well as the import.
    tally.slowest = std::max(tally.slowest, seconds);
}

TEST(StepImportFuzz, EveryMutantReadsOrIsRefused) {
    std::vector<std::string> seeds;
    for (const import_test::ExportCase& c : import_test::export_cases()) seeds.push_back(c.text);
    constexpr std::size_t kMutants = 20000;
    StepMutator mutator(0x5eed5eedULL);
    Tally tally;
    // Seeds are used in turn, so the exported cases get equal shares to within one mutant. Both
    // modes read the same text, hence two reads per round.
    for (std::size_t i = 0; i < kMutants; ++i) {
        const std::string text = mutator.mutate(seeds[i % seeds.size()]);
        read_mutant(text, false, tally);
        read_mutant(text, true, tally);
        // Ends the run at the first failing mutant, as each failure prints a whole STEP text.
        if (::testing::Test::HasFailure()) break;
    }
    // 40000 reads when the loop ran to its end without a fault; after an early break this usually
    // fails as well.
    EXPECT_EQ(tally.reads, 2 * kMutants);
    // Most mutants still read to something.
    EXPECT_GT(tally.solids, kMutants / 10);
    std::printf("%zu reads, %zu solids, %zu refused, slowest %.3f s\n", tally.reads, tally.solids, tally.refused,
                tally.slowest);
}

}  // namespace
}  // namespace step_import_fuzz_test
}  // namespace tolm
