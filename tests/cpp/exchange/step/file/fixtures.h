// Shared pieces of the exchange-structure tests: the smallest document with
// instances inserted into its DATA section, and reading that must succeed or
// fail.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "tolm/exchange/step/file/parse.h"
#include "tolm/exchange/step/file/write.h"

namespace tolm {

// Values and records print as the writer writes them (non-finite reals as
// their plain text), so that a failed comparison shows text.
inline void PrintTo(const Part21Record& record, std::ostream* os) {
    std::string text;
    if (write_part21_record(text, record)) {
        *os << text;
    } else {
        *os << record.keyword << "(... a non-finite real ...)";
    }
}

inline void PrintTo(const Part21Value& value, std::ostream* os) {
    std::string text;
    if (write_part21_parameters(text, std::span<const Part21Value>(&value, 1))) {
        *os << text.substr(1, text.size() - 2);
    } else {
        *os << "(... a non-finite real ...)";
    }
}

}  // namespace tolm

namespace tolm::part21_test {

// ISO-10303-21;, HEADER;, ENDSEC;, DATA;, then `data`, then ENDSEC; and the end
// tag, each line ended by a line feed.
inline std::string min_document(std::string_view data = "") {
    return "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + std::string(data) + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The document of a text that must read.
inline Part21Document read_ok(std::string_view text) {
    auto doc = read_part21_document(text);
    if (!doc) {
        ADD_FAILURE() << doc.error().message();
        return std::move(*read_part21_document(min_document()));
    }
    return std::move(*doc);
}

// The error text of a text that must not read.
inline std::string read_error(std::string_view text) {
    auto doc = read_part21_document(text);
    if (doc) return "(read)";
    return doc.error().message();
}

// The first record of the first instance.
inline const Part21Record& only_record(const Part21Document& doc) { return doc.instances().at(0).records.at(0); }

}  // namespace tolm::part21_test
