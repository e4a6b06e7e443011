// The number forms of the kernel's texts. Every float that reaches a message, a
// diagnostic form or a repr is laid out here, from the shortest digits that read
// back to the same double. Exchange formats (JSON, STEP) add their own forms
// beside these.
#pragma once

#include <span>
#include <string>

namespace tolm::text {

// Shortest round-trip decimal, never an exponent, no fractional part for whole
// values: 2, 0.25, -0, 0.0000000001, 1e23 as 1 and 23 zeros, NaN, inf, -inf.
std::string plain(double value);

// The same digits with at least one fractional digit, in exponent form (no plus
// sign) when the magnitude is at least 1e16 or below 1e-4 but not zero:
// 2.0, -0.0, 0.0001, 1e-5, 1e16, 1.2345678901234568e20.
std::string debug(double value);

// A list of floats in the debug form: [1.0, 2.5, 0.0].
std::string debug_list(std::span<const double> values);

// The real literal of the exchange structure: the debug form's digits and
// layout, with an upper-case E and a "." always before it: 1.0, -0.0, 0.0001,
// 1000000000000000.0, 1.E16, 1.E-5, 1.5E-7, 5.E-324. Only finite values have
// one; NaN and the infinities give the plain form's texts.
std::string step(double value);
// The same, appended to `out` without a temporary text.
void append_step(std::string& out, double value);

// The number of model and viewer JSON: the shortest digits, positional with at
// least one fractional digit while the first digit's decimal exponent is from
// -5 to 15, else in exponent form with its sign always written: 100.0,
// 0.00001, 1e-6, 1000000000000000.0, 1e+16, 1.5e+16, 5e-324, -0.0. A NaN or an
// infinity has no JSON number and is written null.
std::string json(double value);
// The same, appended to `out` without a temporary text.
void append_json(std::string& out, double value);

}  // namespace tolm::text
