#include "tolm/exchange/step/import/skipped.h"

#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

std::string field(std::string_view name, std::string_view field, std::string_view value) {
    std::string out(name);
    out += " { ";
    out += field;
    out += ": ";
    out += value;
    out += " }";
    return out;
}

}  // namespace

std::string SkippedKind::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const UnrepresentableEntity& k) const {
            return field("UnrepresentableEntity", "keyword", text::quoted_escaped(k.keyword));
        }
        std::string operator()(const NonManifoldEdge& k) const {
            return field("NonManifoldEdge", "uses", std::to_string(k.uses));
        }
        std::string operator()(const OpenShell&) const { return "OpenShell"; }
        std::string operator()(const FaceNotConstructible& k) const {
            return field("FaceNotConstructible", "detail", text::quoted_escaped(k.detail));
        }
        std::string operator()(const SolidNotConstructible& k) const {
            return field("SolidNotConstructible", "detail", text::quoted_escaped(k.detail));
        }
        std::string operator()(const GuessedOuterBound& k) const {
            return field("GuessedOuterBound", "bounds", std::to_string(k.bounds));
        }
        std::string operator()(const DemotedToNurbs& k) const {
            return field("DemotedToNurbs", "keyword", text::quoted_escaped(k.keyword));
        }
        std::string operator()(const SenseMismatch&) const { return "SenseMismatch"; }
        std::string operator()(const ApproximatedPcurve& k) const {
            return field("ApproximatedPcurve", "deviation", text::debug(k.deviation));
        }
    };
    return std::visit(Diagnostic{}, value);
}

std::string SkippedItem::render() const {
    std::string out = entity ? entity->to_string() : std::string("the document");
    out += " on line ";
    out += std::to_string(line);
    out += ": ";
    out += kind.diagnostic_text();
    return out;
}

}  // namespace tolm
