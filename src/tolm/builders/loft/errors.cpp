// The texts of LoftError. Darts print as Dart(12), dimensions as their word
// and points as [1.0, 0.5, 0.0]; carried reasons are not shown.
#include <string>

#include "tolm/builders/loft/loft.h"

namespace tolm {
namespace {

using X = LoftError;

// Takes counts and indices alike and prints them unchanged, so an index that starts at 0 in the
// builder also starts at 0 in the message.
std::string number(std::uint64_t n) { return std::to_string(n); }

// std::visit needs an overload for every alternative of the error's variant, and there is no
// catch-all here, so a new alternative without a text stops the build.
struct LoftMessage {
    std::string operator()(const X::ClosedProfileOpenLoft&) const {
        return "a closed profile has no ends to leave open; loft it as a closed section";
    }
    std::string operator()(const X::SectionWithHoles& e) const {
        return "a face with " + number(e.inner_loops) + " inner loops has holes a loft cannot correspond";
    }
    std::string operator()(const X::FaceWithoutOuterLoop&) const { return "a face with no outer loop names no section"; }
    std::string operator()(const X::TooFewSections& e) const {
        return "a loft needs at least 2 sections, got " + number(e.count);
    }
    std::string operator()(const X::ProfileClosureMismatch& e) const {
        return "profile " + number(e.profile) + " is not closed the way the run's first profile is";
    }
    // For a loft of faces this is the position in the caller's list: a bad third face prints as
    // section 2.
    std::string operator()(const X::UnknownSection& e) const {
        return "section " + number(e.section) + " names no registered entity";
    }
    std::string operator()(const X::SectionWithoutOuterLoop& e) const {
        return "section " + number(e.section) + " is a face with no outer loop";
    }
    // skin_faces_into_solid also reports section 0 when aligning the curves fails, as that step
    // works on all of them together.
    std::string operator()(const X::SectionNotOneTraversal& e) const {
        return "section " + number(e.section) + " is not one traversal";
    }
    // The second number is how many curves the column holds, not an index.
    std::string operator()(const X::ColumnSkinningFailed& e) const {
        return "column " + number(e.column) + " of " + number(e.sections) + " sections could not be skinned";
    }
    std::string operator()(const X::CapCutFailed& e) const {
        return "the cap of section " + number(e.section) + " could not be cut at " + debug_text(e.at);
    }
    // Here end is 0 for the first cap and 1 for the last, not a section index: with four sections
    // the last cap prints as end 1, while a failed cut there prints section 3.
    std::string operator()(const X::UnmatchedCapEdge& e) const {
        return "column " + number(e.column) + " has no matching edge on the cap at end " + number(e.end);
    }
    std::string operator()(const X::SewFailed& e) const {
        return "darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable in dimension " +
               std::string(describe(e.dim));
    }
    std::string operator()(const X::DartWithoutEdge& e) const {
        return "dart " + e.dart.describe() + " carries no edge to sew";
    }
    std::string operator()(const X::ModelEditFailed&) const { return "loft model edit failed"; }
};

}  // namespace

std::string LoftError::to_string() const { return std::visit(LoftMessage{}, value); }

}  // namespace tolm
