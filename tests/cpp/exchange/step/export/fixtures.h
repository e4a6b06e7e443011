// Shared pieces of the export tests: the instances a builder holds, written
// as the DATA lines of a document, and the record of one instance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/file/write.h"

namespace tolm::export_test {

// "#1 = ...;\n#2 = ...;\n": the DATA lines of the instances, each ended by a
// line feed, as the writer writes them.
inline std::string data_lines(const std::vector<Part21Instance>& instances) {
    std::vector<Part21Instance> copies;
    copies.reserve(instances.size());
    for (const Part21Instance& instance : instances) {
        std::vector<Part21Record> records;
        for (const Part21Record& r : instance.records) records.push_back(r.clone());
        copies.push_back(Part21Instance{std::move(records), instance.id, instance.line});
    }
    auto document = Part21Document::new_({}, std::move(copies));
    if (!document) return "(repeated instance name)";
    auto text = write_part21(*document);
    if (!text) return text.error().message();
    constexpr std::string_view kHead = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    constexpr std::string_view kTail = "ENDSEC;\nEND-ISO-10303-21;\n";
    return text->substr(kHead.size(), text->size() - kHead.size() - kTail.size());
}

inline std::string data_lines(const Part21Builder& builder) { return data_lines(builder.instances()); }

// The single record of instance `id`.
inline const Part21Record& record_of(const Part21Builder& builder, EntityId id) {
    return builder.instances().at(id.number - 1).records.at(0);
}

}  // namespace tolm::export_test
