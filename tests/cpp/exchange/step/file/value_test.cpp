/*
 * Checks the in-memory form of an exchange document: finding instances by name, refusing repeated
 * names, spelling names and keywords, and comparing and cloning parameter values. Documents are
 * made through Part21Document::new_, which gives either a document ready for lookup or a
 * duplicate-name error, so the tests look at that result before they use the document. Value tests
 * build trees of lists and typed records, and take equality as the measure of a faithful clone.
 * The last test repeats cloning and comparing at great depth and adds the key and the parameter
 * writer.
 */
#include "tolm/exchange/step/file/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/step/file/fixtures.h"
#include "tolm/exchange/step/file/write.h"

namespace tolm {
namespace {

using V = Part21Value;

// The record has no parameters, since the document tests look only at names, lines and keywords.
// The line matters most to the duplicate test, where the error reports where both occurrences
// stand.
Part21Instance instance_on_line(std::uint64_t id, std::uint32_t line, const char* keyword = "A") {
    std::vector<Part21Record> records;
    records.push_back(Part21Record{keyword, {}});
    return Part21Instance{std::move(records), EntityId(id), line};
}

TEST(Part21Document, AnEmptyDocumentFindsNothing) {
    auto doc = Part21Document::new_({}, {});
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->instances().empty());
    EXPECT_EQ(doc->instance(EntityId(0)), nullptr);
    EXPECT_EQ(doc->instance(EntityId(1)), nullptr);
}

TEST(Part21Document, IndexesEveryInstanceByName) {
    // Names numbered closely and names far apart are indexed alike.
    const std::uint64_t far = 9223372036854775807ull;
    // The third name is first 3000, then 2^63 - 1. The instances go in as 10, 2, third, so a
    // lookup that relied on names arriving in ascending order would fail.
    for (const std::uint64_t third : {std::uint64_t{3000}, far}) {
        std::vector<Part21Instance> instances;
        instances.push_back(instance_on_line(10, 1, "A"));
        instances.push_back(instance_on_line(2, 2, "B"));
        instances.push_back(instance_on_line(third, 3, "C"));
        auto doc = Part21Document::new_({}, std::move(instances));
        ASSERT_TRUE(doc.has_value());
        ASSERT_NE(doc->instance(EntityId(2)), nullptr);
        EXPECT_EQ(doc->instance(EntityId(2))->records[0].keyword, "B");
        EXPECT_EQ(doc->instance(EntityId(10))->records[0].keyword, "A");
        ASSERT_NE(doc->instance(EntityId(third)), nullptr);
        EXPECT_EQ(doc->instance(EntityId(third))->line, 3u);
        // The misses lie below the smallest name, in the gap between 2 and 10, right beside the
        // third name, and at the top of the 64-bit range. For the far name, third + 1 is 2^63,
        // which an unsigned 64-bit integer still holds.
        for (const std::uint64_t missing : {std::uint64_t{0}, std::uint64_t{3}, third - 1, third + 1,
                                            std::uint64_t{18446744073709551615ull}}) {
            EXPECT_EQ(doc->instance(EntityId(missing)), nullptr) << missing;
        }
    }
}

TEST(Part21Document, TheFirstRepeatedNameIsRefused) {
    const struct {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> instances;  // id, line
        DuplicateEntityId expected;
    } cases[] = {
        {{{1, 4}, {2, 5}, {1, 6}}, {EntityId(1), 6, 4}},
        // A name three times: the second occurrence and the first.
        {{{5, 3}, {5, 9}, {5, 12}}, {EntityId(5), 9, 3}},
        {{{7, 1}, {8, 2}, {8, 3}, {7, 4}}, {EntityId(8), 3, 2}},
        // Names far apart.
        {{{1, 1}, {9223372036854775807ull, 2}, {9223372036854775807ull, 5}}, {EntityId(9223372036854775807ull), 5, 2}},
    };
    for (const auto& c : cases) {
        std::vector<Part21Instance> instances;
        for (const auto& [id, line] : c.instances) instances.push_back(instance_on_line(id, line));
        auto doc = Part21Document::new_({}, std::move(instances));
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error(), c.expected);
    }
    EXPECT_EQ((DuplicateEntityId{EntityId(42), 17, 9}).diagnostic_text(),
              "DuplicateEntityId { id: EntityId(42), line: 17, first_line: 9 }");
}

TEST(Part21Names, EntityIdForms) {
    EXPECT_EQ(EntityId(12).to_string(), "#12");
    EXPECT_EQ(EntityId(0).to_string(), "#0");
    EXPECT_EQ(EntityId(18446744073709551615ull).to_string(), "#18446744073709551615");
    EXPECT_EQ(EntityId(42).diagnostic_text(), "EntityId(42)");
    std::string sink = "x";
    EntityId(7).fmt_display(sink);
    EXPECT_EQ(sink, "x#7");
}

// The second bytes of the two accented letters, A9 and 89, differ by 0x20, just as ASCII cases do,
// so a comparison that ignored that bit in every byte would wrongly match them.
TEST(Part21Names, KeywordsMatchWithoutCaseOfAsciiLettersOnly) {
    const struct {
        const char* keyword;
        const char* name;
        bool matches;
    } cases[] = {
        {"Cartesian_point", "CARTESIAN_POINT", true},
        {"cartesian_point", "CARTESIAN_POINT", true},
        {"CARTESIAN_POINTS", "CARTESIAN_POINT", false},
        {"CARTESIAN-POINT", "CARTESIAN_POINT", false},
        {"B_SPLINE_CURVE_2", "b_spline_curve_2", true},
        {"\xC3\xA9", "\xC3\x89", false},  // é against É: only ASCII letters fold
        {"", "", true},
        {"A", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(keyword_matches(c.keyword, c.name), c.matches);
        EXPECT_EQ(keyword_matches(c.name, c.keyword), c.matches);
    }
}

TEST(Part21Names, JoinedKeywords) {
    std::vector<Part21Record> records;
    EXPECT_EQ(join_record_keywords(records), "");
    records.push_back(Part21Record{"LENGTH_UNIT", {}});
    EXPECT_EQ(join_record_keywords(records), "LENGTH_UNIT");
    records.push_back(Part21Record{"NAMED_UNIT", {}});
    records.push_back(Part21Record{"SI_UNIT", {}});
    EXPECT_EQ(join_record_keywords(records), "LENGTH_UNIT NAMED_UNIT SI_UNIT");
}

// Equality needs the same kind and the same exact content. 0.0 and -0.0 are equal as doubles but
// differ here, and so do the string T and the enumeration T.
TEST(Part21Values, EqualityIsIdentity) {
    EXPECT_EQ(V::real(0.0), V::real(0.0));
    EXPECT_NE(V::real(0.0), V::real(-0.0));
    EXPECT_NE(V::real(0.0), V::integer(0));
    EXPECT_NE(V::string("T"), V::enumeration("T"));
    EXPECT_NE(V::unset(), V::derived());
    EXPECT_NE(V::list({}), V::list(part21_values(V::unset())));
    EXPECT_NE(V::typed(Part21Record{"A", {}}), V::typed(Part21Record{"B", {}}));
    EXPECT_EQ(V::typed(Part21Record{"A", part21_values(V::integer(1))}),
              V::typed(Part21Record{"A", part21_values(V::integer(1))}));
}

TEST(Part21Values, CloneIsDeepAndSharesNothing) {
    // A short text could sit inside the string object, where its address differs in any copy. The
    // long one puts data() on the heap, so comparing addresses below shows that this buffer is not
    // shared either.
    const V source = V::list(part21_values(
        V::typed(Part21Record{"LENGTH_MEASURE", part21_values(V::real(2.0), V::string("a string too long for SSO"))}),
        V::list(part21_values(V::integer(3), V::list(part21_values(V::enumeration("T"))))), V::reference(4)));
    V copy = source.clone();
    EXPECT_EQ(copy, source);

    const auto& src = source.get_if<V::List>()->elements;
    auto& dst = std::get<V::List>(copy.value).elements;
    EXPECT_NE(src.data(), dst.data());
    EXPECT_NE(src[0].typed_record(), dst[0].typed_record());
    EXPECT_NE(src[0].typed_record()->parameters[1].get_if<V::String>()->text.data(),
              dst[0].typed_record()->parameters[1].get_if<V::String>()->text.data());
    // Changing the copy at every depth leaves the source as it was.
    std::get<V::Typed>(dst[0].value).record->keyword = "AREA_MEASURE";
    // dst[1] is the list (3,(.T.)); its element 1 is the innermost list, whose only element
    // becomes .F. in the copy.
    std::get<V::List>(std::get<V::List>(dst[1].value).elements[1].value).elements[0] = V::enumeration("F");
    EXPECT_NE(copy, source);
    EXPECT_EQ(src[0].typed_record()->keyword, "LENGTH_MEASURE");
    EXPECT_EQ(src[1].get_if<V::List>()->elements[1].get_if<V::List>()->elements[0], V::enumeration("T"));

    const Part21Record record{"R", part21_values(source.clone())};
    EXPECT_EQ(record.clone(), record);
}

// Values built in code may nest far deeper than any stack: every walk over them
// is iterative.
TEST(Part21Values, NestingDeeperThanAnyStackIsWalkedWithoutRecursion) {
    constexpr int kDepth = 200'000;
    // Each turn moves the nest built so far into a new outer level: lists grows as (), ((),0),
    // (((),0),1), always in its first element, and records as 1, B(1), B(B(1)).
    V lists = V::list({});
    V records = V::integer(1);
    for (int i = 0; i < kDepth; ++i) {
        lists = V::list(part21_values(std::move(lists), V::integer(i)));
        records = V::typed(Part21Record{"B", part21_values(std::move(records))});
    }
    V copy = lists.clone();
    EXPECT_EQ(copy, lists);
    copy = V::integer(0);  // the old copy dies through the assignment
    EXPECT_EQ(records.clone(), records);

    std::string key;
    canonical_parameter_key(key, records);
    // One level alone gives "k1:B(i1,)", which is 7 + 2 = 9 characters; each further level adds
    // another 7.
    EXPECT_EQ(key.size(), 7u * kDepth + 2);  // "k1:B(" and ",)" a level around "i1"
    std::string text;
    ASSERT_TRUE(write_part21_parameters(text, std::span<const V>(&lists, 1)).has_value());
    EXPECT_EQ(text.substr(0, 4), "((((");
}

}  // namespace
}  // namespace tolm
