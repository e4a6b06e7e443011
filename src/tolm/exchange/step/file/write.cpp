/*
 * Turns a Part 21 document, record or parameter list into text, and records or values into keys
 * for comparing them. Both jobs walk nested values with a stack of open frames. Text goes through
 * a ParameterWriter, which appends to a string it borrows and keeps its buffers from one record to
 * the next. The error reported here is a non-finite real, met midway through writing, so the
 * functions that append to a caller's string note its length first and cut back to it. Key
 * building reports no errors: it takes a real's bits as they are.
 */
#include "tolm/exchange/step/file/write.h"

#include <absl/container/inlined_vector.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "tolm/base/fault.h"
#include "tolm/exchange/step/file/utf8.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

// The longest 64-bit values take 20 characters, sign included, so to_chars has room in the 24
// bytes and its error code is not looked at. The digits do not depend on the locale.
template <typename Int>
void append_decimal(std::string& out, Int n) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

// The reference is to the record the value holds, so it must not be kept longer than the value.
const Part21Record& record_of(const Part21Value::Typed& typed) {
    expect(typed.record != nullptr, "a typed Part 21 value holds its record");
    return *typed.record;
}

// Characters 32 to 126 are written as themselves (the apostrophe and the
// backslash doubled); every other character goes out as UTF-16 units in a
// \X2\ group, one group per run. A byte that starts no well-formed UTF-8
// character stands for U+FFFD.
void write_string(std::string& out, std::string_view text, std::u16string& pending) {
    out += '\'';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c <= 126) {
            // Units gathered from earlier characters belong before this plain one, so they are
            // flushed first; flushing later would change the order of the text.
            encode_part21_string(pending, out);
            std::size_t end = i;
            while (end < text.size()) {
                const auto b = static_cast<unsigned char>(text[end]);
                if (b < 32 || b > 126 || b == '\'' || b == '\\') break;
                ++end;
            }
            // The run is empty when the character at i is itself an apostrophe or a backslash.
            // That character is then written twice, so it's comes out as 'it''s'.
            if (end > i) {
                out.append(text.substr(i, end - i));
                i = end;
                continue;
            }
            out += static_cast<char>(c);
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        part21::DecodedChar ch = part21::decode_utf8(text, i);
        // Length 0 means that nothing could be decoded at i. Taking one byte as consumed keeps the
        // loop moving and lets decoding resume at the next byte.
        if (ch.length == 0) ch = {0xFFFD, 1};
        if (ch.code < 0x10000) {
            pending.push_back(static_cast<char16_t>(ch.code));
        } else {
            // Characters from 0x10000 up need a surrogate pair. For U+1F600 the offset is 0xF600:
            // its high bits give 0xD800 + 0x3D = 0xD83D, its low ten bits 0xDC00 + 0x200 = 0xDE00.
            const std::uint32_t offset = ch.code - 0x10000;
            pending.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            pending.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
        i += ch.length;
    }
    // A string can end inside an escaped run. This flush closes the group before the quote and
    // leaves `pending` empty for the next string.
    encode_part21_string(pending, out);
    out += '\'';
}

// Writes values with an explicit stack of open lists, so that nesting of any
// depth is written without recursion.
class ParameterWriter {
public:
    explicit ParameterWriter(std::string& out) : out_(out) {}

    std::expected<void, StepOutputError> write(std::span<const Part21Value> values) {
        out_ += '(';
        // A write that failed returns with its frames still open, so the stack is emptied before
        // the writer is used again.
        stack_.clear();
        stack_.push_back({values.data(), values.data() + values.size(), true});
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.end) {
                out_ += ')';
                stack_.pop_back();
                continue;
            }
            if (!top.first) out_ += ',';
            // Both `first` and `next` are updated before a nested value is opened, because the
            // push in open() may move the frames and leave `top` dangling. `v` stays valid: it
            // refers to the caller's values, not to the stack.
            top.first = false;
            const Part21Value& v = *top.next++;
            if (const auto* list = v.get_if<Part21Value::List>()) {
                out_ += '(';
                open(list->elements);
            } else if (const auto* typed = v.get_if<Part21Value::Typed>()) {
                const Part21Record& record = record_of(*typed);
                out_ += record.keyword;
                // The matching ")" is written when the frame opened here runs out, so a record
                // without parameters gives KEYWORD().
                out_ += '(';
                open(record.parameters);
            } else if (auto r = scalar(v); !r) {
                return r;
            }
        }
        return {};
    }

private:
    // An open list: the values still to write, from `next` up to `end`, and whether a comma is due
    // before the next one. The pointers borrow from the caller's values, which must not change
    // during a write.
    struct Frame {
        const Part21Value* next;
        const Part21Value* end;
        bool first;
    };

    void open(const std::vector<Part21Value>& values) {
        stack_.push_back({values.data(), values.data() + values.size(), true});
    }

    std::expected<void, StepOutputError> scalar(const Part21Value& v) {
        struct Scalar {
            ParameterWriter& w;
            std::expected<void, StepOutputError> operator()(const Part21Value::Integer& i) const {
                append_decimal(w.out_, i.value);
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::Real& r) const {
                // Checked before any digit is appended, but the text of earlier values is already
                // in the output; dropping it is left to the callers.
                if (!std::isfinite(r.value)) return std::unexpected(StepOutputError::NonFiniteReal{r.value});
                text::append_step(w.out_, r.value);
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::String& s) const {
                write_string(w.out_, s.text, w.pending_);
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::Enumeration& e) const {
                w.out_ += '.';
                w.out_ += e.name;
                w.out_ += '.';
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::Reference& r) const {
                r.id.fmt_display(w.out_);
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::Unset&) const {
                w.out_ += '$';
                return {};
            }
            std::expected<void, StepOutputError> operator()(const Part21Value::Derived&) const {
                w.out_ += '*';
                return {};
            }
            // write() opens lists and typed values itself and never passes them here. These two
            // overloads exist because std::visit needs one for each alternative.
            std::expected<void, StepOutputError> operator()(const Part21Value::List&) const { return {}; }
            std::expected<void, StepOutputError> operator()(const Part21Value::Typed&) const { return {}; }
        };
        return std::visit(Scalar{*this}, v.value);
    }

    std::string& out_;
    // Scratch space for write_string, kept as a member so that its capacity is reused. It is empty
    // between strings.
    std::u16string pending_;
    absl::InlinedVector<Frame, 16> stack_;
};

// `out` must be the string that `writer` was built on, or the keyword and its parameters would
// land in different places.
std::expected<void, StepOutputError> write_record_with(ParameterWriter& writer, std::string& out,
                                                       const Part21Record& record) {
    out += record.keyword;
    return writer.write(record.parameters);
}

// Keys with the same explicit stack as the writer. Inside a list or a typed
// record every element's key is followed by ","; for a nested value that comma
// is written when the value closes.
void append_key(std::string& out, const Part21Value& first) {
    // The list (5, 'a') gets the key [i5,t1:a,] and a list holding just the list (5) gets
    // [[i5,],].
    struct Frame {
        const Part21Value* next;
        const Part21Value* end;
        char close;
        bool comma_after;
    };
    absl::InlinedVector<Frame, 16> stack;
    const auto key_text = [&](char tag, std::string_view text) {
        out += tag;
        append_decimal(out, text.size());
        out += ':';
        out += text;
    };
    // Writes a scalar's key, or opens a nested value; true when it opened one.
    const auto one = [&](const Part21Value& v, bool comma_after) {
        if (const auto* list = v.get_if<Part21Value::List>()) {
            out += '[';
            stack.push_back({list->elements.data(), list->elements.data() + list->elements.size(), ']', comma_after});
            return true;
        }
        if (const auto* typed = v.get_if<Part21Value::Typed>()) {
            const Part21Record& record = record_of(*typed);
            key_text('k', record.keyword);
            out += '(';
            stack.push_back(
                {record.parameters.data(), record.parameters.data() + record.parameters.size(), ')', comma_after});
            return true;
        }
        if (const auto* i = v.get_if<Part21Value::Integer>()) {
            out += 'i';
            append_decimal(out, i->value);
        } else if (const auto* r = v.get_if<Part21Value::Real>()) {
            out += 'r';
            // The bits are written as an unsigned decimal, so 1.0 becomes r4607182418800017408. No
            // rounding can give two different reals one key.
            append_decimal(out, std::bit_cast<std::uint64_t>(r->value));
        } else if (const auto* s = v.get_if<Part21Value::String>()) {
            key_text('t', s->text);
        } else if (const auto* e = v.get_if<Part21Value::Enumeration>()) {
            key_text('e', e->name);
        } else if (const auto* ref = v.get_if<Part21Value::Reference>()) {
            ref->id.fmt_display(out);
            out += '.';
        } else if (v.is<Part21Value::Unset>()) {
            out += '$';
        } else {
            out += '*';
        }
        return false;
    };
    // The outermost value gets no comma, which is why canonical_record_key adds one after each
    // parameter.
    one(first, false);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.end) {
            out += top.close;
            // Copied out first, since `top` refers to the frame that pop_back destroys.
            const bool comma = top.comma_after;
            stack.pop_back();
            if (comma) out += ',';
            continue;
        }
        const Part21Value& v = *top.next++;
        if (!one(v, true)) out += ',';
    }
}

}  // namespace

std::expected<void, StepOutputError> write_part21_parameters(std::string& sink, std::span<const Part21Value> values) {
    // Everything before the mark belongs to the caller. Resizing to it after an error removes the
    // half-written text and nothing else.
    const std::size_t mark = sink.size();
    ParameterWriter writer(sink);
    auto r = writer.write(values);
    if (!r) sink.resize(mark);
    return r;
}

std::expected<void, StepOutputError> write_part21_record(std::string& sink, const Part21Record& record) {
    const std::size_t mark = sink.size();
    ParameterWriter writer(sink);
    auto r = write_record_with(writer, sink, record);
    if (!r) sink.resize(mark);
    return r;
}

// A lone U+00E9 comes out as \X2\00E9\X0\, and a surrogate pair as eight digits within one group.
void encode_part21_string(std::u16string& pending, std::string& output) {
    if (pending.empty()) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    output += "\\X2\\";
    for (const char16_t unit : pending) {
        output += kHex[(unit >> 12) & 0xF];
        output += kHex[(unit >> 8) & 0xF];
        output += kHex[(unit >> 4) & 0xF];
        output += kHex[unit & 0xF];
    }
    output += "\\X0\\";
    pending.clear();
}

std::expected<std::string, StepOutputError> write_part21(const Part21Document& document) {
    std::string out;
    ParameterWriter writer(out);
    out += "ISO-10303-21;\nHEADER;\n";
    for (const Part21Record& record : document.header()) {
        // No trimming is needed here: the partial text is in a local string that is dropped with
        // the error.
        if (auto r = write_record_with(writer, out, record); !r) return std::unexpected(r.error());
        out += ";\n";
    }
    out += "ENDSEC;\nDATA;\n";
    for (const Part21Instance& instance : document.instances()) {
        instance.id.fmt_display(out);
        out += " = ";
        // One record is written bare. Any other number is wrapped in parentheses with no separator
        // between the records, as in (A(1)B(2)).
        const bool simple = instance.records.size() == 1;
        if (!simple) out += '(';
        for (const Part21Record& record : instance.records) {
            if (auto r = write_record_with(writer, out, record); !r) return std::unexpected(r.error());
        }
        if (!simple) out += ')';
        out += ";\n";
    }
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

void canonical_parameter_key(std::string& out, const Part21Value& value) { append_key(out, value); }

// A record AB with the parameters 7 and unset gives k2:AB(i7,$,). This is the same text that
// append_key gives for a typed value holding that record, so the two forms must be changed
// together.
void canonical_record_key(std::string& out, const Part21Record& record) {
    out += 'k';
    append_decimal(out, record.keyword.size());
    out += ':';
    out += record.keyword;
    out += '(';
    for (const Part21Value& p : record.parameters) {
        append_key(out, p);
        out += ',';
    }
    out += ')';
}

}  // namespace tolm
