// The writer of exchange structures: a document (value.h) as clear text in one
// fixed form, so that one document always gives the same bytes, and the
// canonical keys by which the export builder (../builder.h) shares identical
// records. The reader is parse.h.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"

namespace tolm {

// The whole text, or the first error (a non-finite real anywhere); no text is
// given on failure.
std::expected<std::string, StepOutputError> write_part21(const Part21Document& document);

// KEYWORD(parameters), appended to `sink`. On failure `sink` is left as it was.
std::expected<void, StepOutputError> write_part21_record(std::string& sink, const Part21Record& record);

// "(" the values separated by "," ")", appended to `sink`; nested lists and
// typed values are written in place. On failure `sink` is left as it was.
std::expected<void, StepOutputError> write_part21_parameters(std::string& sink, std::span<const Part21Value> values);

// Flushes the UTF-16 units of a run of escaped characters into the string being
// written as one \X2\...\X0\ group (four upper-case hexadecimal digits a unit)
// and empties `pending`; nothing when there is none.
void encode_part21_string(std::u16string& pending, std::string& output);

// The identity of a record for sharing: k, the keyword's byte length, ":", the
// keyword, "(", each parameter's key followed by ",", ")". Length prefixes keep
// texts apart whatever they contain; reals are keyed by their bits, so 0.0 and
// -0.0 differ, and so do the integer 0 and the real 0.0.
void canonical_record_key(std::string& out, const Part21Record& record);
void canonical_parameter_key(std::string& out, const Part21Value& value);

}  // namespace tolm
