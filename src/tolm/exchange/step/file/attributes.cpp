/*
 * Turns the attributes of one exchange-file record into C++ values, or into a schema error that
 * tells where reading stopped and why. The helpers at the top convert a value, a list or a list of
 * lists and give an empty result on the wrong kind; the cursor's methods add the position and the
 * wording of the refusal. A reader notes position_ before take() moves the cursor on. The B-spline
 * functions chain these readers over one shared cursor, so their calls must keep the written order
 * of the attributes. weighted_control_grid needs no cursor and works on points and weights already
 * in hand.
 */
#include "tolm/exchange/step/file/attributes.h"

#include <limits>
#include <type_traits>
#include <utility>

namespace tolm {
namespace {

// A Real, or an Integer converted to the nearest double.
std::optional<double> number_of(const Part21Value& v) {
    if (const auto* r = v.get_if<Part21Value::Real>()) return r->value;
    // A double holds integers exactly up to 2^53; a larger one may round, as 9007199254740993 does
    // to 9007199254740992.
    if (const auto* i = v.get_if<Part21Value::Integer>()) return static_cast<double>(i->value);
    return std::nullopt;
}

// Accepts null so that the result of take() can be passed straight in: a missing attribute and a
// value that is not a list both come back as null. The pointer leads into the value's own list, so
// it must not be used after the record is gone.
const std::vector<Part21Value>* list_of(const Part21Value* v) {
    const auto* list = v != nullptr ? v->get_if<Part21Value::List>() : nullptr;
    return list != nullptr ? &list->elements : nullptr;
}

// Gives an optional rather than the inner pointer because converted() takes its element type from
// the optional's value_type; integer_of and real_of have the same shape for the same reason.
std::optional<EntityId> reference_of(const Part21Value& v) {
    const auto* r = v.get_if<Part21Value::Reference>();
    return r != nullptr ? std::optional<EntityId>(r->id) : std::nullopt;
}

std::optional<std::int64_t> integer_of(const Part21Value& v) {
    const auto* i = v.get_if<Part21Value::Integer>();
    return i != nullptr ? std::optional<std::int64_t>(i->value) : std::nullopt;
}

// Weights are reals as written: an integer is refused.
std::optional<double> real_of(const Part21Value& v) {
    // One test fewer than number_of: 1. passes both, while 1 passes number_of alone.
    const auto* r = v.get_if<Part21Value::Real>();
    return r != nullptr ? std::optional<double>(r->value) : std::nullopt;
}

// Every element converted by `convert`, or nothing at the first it refuses.
template <typename Convert>
auto converted(const std::vector<Part21Value>& elements, Convert convert)
    -> std::optional<std::vector<typename std::invoke_result_t<Convert, const Part21Value&>::value_type>> {
    // The element type follows from what `convert` returns: number_of gives a vector of doubles,
    // reference_of a vector of EntityId.
    std::vector<typename std::invoke_result_t<Convert, const Part21Value&>::value_type> out;
    out.reserve(elements.size());
    for (const Part21Value& e : elements) {
        auto value = convert(e);
        if (!value) return std::nullopt;
        out.push_back(*value);
    }
    // An empty list skips the loop and arrives here as an empty vector, which is a success and
    // distinct from nullopt.
    return out;
}

// Rows that are lists of elements `convert` accepts, or nothing at the first
// row that is not.
template <typename Convert>
auto converted_rows(const std::vector<Part21Value>& rows, Convert convert)
    -> std::optional<std::vector<std::vector<typename std::invoke_result_t<Convert, const Part21Value&>::value_type>>> {
    std::vector<std::vector<typename std::invoke_result_t<Convert, const Part21Value&>::value_type>> grid;
    grid.reserve(rows.size());
    for (const Part21Value& row : rows) {
        const std::vector<Part21Value>* elements = list_of(&row);
        // A row that is no list and a row with a refused element end in the same empty result, so
        // the caller learns that the grid is bad but not which row.
        auto values = elements != nullptr ? converted(*elements, convert) : std::nullopt;
        if (!values) return std::nullopt;
        grid.push_back(std::move(*values));
    }
    // Row lengths are not compared: with real_of, ((1.,2.),(3.)) gives rows of two and one
    // elements, and an empty outer list gives an empty grid. Code that needs a rectangle has to
    // check for it.
    return grid;
}

}  // namespace

// The id and line are copied for error messages, but the record is held by address and must
// outlive the cursor.
AttributeCursor::AttributeCursor(const Part21Instance& instance, const Part21Record& record, std::size_t position)
    : record_(&record), id_(instance.id), line_(instance.line), position_(position) {}

const Part21Value* AttributeCursor::take() {
    if (position_ >= record_->parameters.size()) return nullptr;
    // Hands out the element at the old position and then steps on. With three parameters, a call
    // at position 2 returns the last one and leaves 3; the next call returns null and the position
    // stays 3.
    return &record_->parameters[position_++];
}

// The index is passed in because position_ has usually moved past the refused attribute by now. It
// counts from zero, like the parameters vector.
StepSchemaError AttributeCursor::wrong(std::size_t index, std::string_view expected) const {
    return StepSchemaError::WrongAttributeKind{location(), index, expected, record_->keyword};
}

// For an attribute of the right outer kind whose content is unacceptable. The error carries
// neither index nor keyword, so the detail text has to name what was wrong.
StepSchemaError AttributeCursor::invalid(std::string detail) const {
    return StepSchemaError::InvalidEntity{location(), std::move(detail)};
}

SchemaResult<std::string> AttributeCursor::next_string() {
    // Saved before take(), which would otherwise leave the error pointing at the following
    // attribute.
    const std::size_t at = position_;
    const Part21Value* v = take();
    const auto* s = v != nullptr ? v->get_if<Part21Value::String>() : nullptr;
    if (s == nullptr) return std::unexpected(wrong(at, "a string"));
    return s->text;
}

SchemaResult<std::string> AttributeCursor::next_enumeration() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    const auto* e = v != nullptr ? v->get_if<Part21Value::Enumeration>() : nullptr;
    if (e == nullptr) return std::unexpected(wrong(at, "an enumeration"));
    return e->name;
}

SchemaResult<bool> AttributeCursor::next_logical() {
    // next_enumeration() reports a wrong kind with its own position; this copy serves the later
    // refusal of an enumeration that is neither true nor false.
    const std::size_t at = position_;
    SchemaResult<std::string> name = next_enumeration();
    if (!name) return std::unexpected(name.error());
    // The name is compared without its enclosing dots. Other names, such as that of .U., are
    // refused rather than read as false.
    if (*name == "T" || *name == "t") return true;
    if (*name == "F" || *name == "f") return false;
    return std::unexpected(wrong(at, ".T. or .F."));
}

SchemaResult<Measure> AttributeCursor::next_measure() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    const Part21Record* typed = v != nullptr ? v->typed_record() : nullptr;
    if (typed == nullptr) return std::unexpected(wrong(at, "a measure"));
    // Emptiness is tested before the first parameter is indexed. Parameters after the first are
    // ignored, and an integer there is converted, so LENGTH_MEASURE(2) also gives 2.0.
    const std::optional<double> number = typed->parameters.empty() ? std::nullopt : number_of(typed->parameters[0]);
    if (!number) return std::unexpected(wrong(at, "a measure carrying a number"));
    return Measure{typed->keyword, *number};
}

SchemaResult<std::uint64_t> AttributeCursor::next_degree() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    const auto* i = v != nullptr ? v->get_if<Part21Value::Integer>() : nullptr;
    if (i == nullptr) return std::unexpected(wrong(at, "an integer"));
    // The sign has to be tested before the cast, which would turn -1 into 18446744073709551615.
    if (i->value < 0) return std::unexpected(invalid("a degree of " + std::to_string(i->value)));
    return static_cast<std::uint64_t>(i->value);
}

SchemaResult<std::vector<EntityId>> AttributeCursor::next_reference_list() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* elements = list_of(take());
    if (elements == nullptr) return std::unexpected(wrong(at, "a list"));
    auto ids = converted(*elements, reference_of);
    // The index names the list attribute, not the element that failed; the expected text tells
    // this refusal from the one for a value that is no list.
    if (!ids) return std::unexpected(wrong(at, "a list of references"));
    // The optional is dereferenced as an lvalue, so without the move the whole vector would be
    // copied into the result.
    return std::move(*ids);
}

SchemaResult<std::vector<std::int64_t>> AttributeCursor::next_integer_list() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* elements = list_of(take());
    if (elements == nullptr) return std::unexpected(wrong(at, "a list"));
    // A single real among the multiplicities refuses the whole list, even one with a whole value
    // such as 2.
    auto values = converted(*elements, integer_of);
    if (!values) return std::unexpected(wrong(at, "a list of integers"));
    return std::move(*values);
}

SchemaResult<std::vector<double>> AttributeCursor::next_real_list() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* elements = list_of(take());
    if (elements == nullptr) return std::unexpected(wrong(at, "a list"));
    // Through number_of, (0,1) and (0.,1.) read alike.
    auto values = converted(*elements, number_of);
    if (!values) return std::unexpected(wrong(at, "a list of reals"));
    return std::move(*values);
}

SchemaResult<std::array<double, 3>> AttributeCursor::next_coordinates() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* elements = list_of(take());
    if (elements == nullptr) return std::unexpected(wrong(at, "a list"));
    // The length is settled before the loop, which indexes elements 0 to 2 without a check of its
    // own.
    if (elements->size() != 3) return std::unexpected(wrong(at, "a list of the expected length"));
    std::array<double, 3> xyz{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<double> number = number_of((*elements)[i]);
        if (!number) return std::unexpected(wrong(at, "a list of reals"));
        xyz[i] = *number;
    }
    return xyz;
}

// Looks at two parameters by index instead of calling take(), so it can be const and give the same
// answer again. SI_UNIT($,.METRE.) read from position 0 gives the name METRE and no prefix. A
// caller that reads on must step over both attributes itself.
SchemaResult<SiUnitName> AttributeCursor::si_unit_prefix_and_name() const {
    const std::vector<Part21Value>& parameters = record_->parameters;
    const std::size_t at = position_;
    std::optional<std::string> prefix;
    if (at < parameters.size()) {
        const Part21Value& p = parameters[at];
        if (const auto* e = p.get_if<Part21Value::Enumeration>()) {
            prefix = e->name;
        } else if (!p.is<Part21Value::Unset>() && !p.is<Part21Value::Derived>()) {
            return std::unexpected(wrong(at, "an enumeration or $"));
        }
    }
    // The name is mandatory, unlike the prefix. When both are missing the prefix test is passed
    // over and the refusal is reported here, at the name's position.
    const auto* name = at + 1 < parameters.size() ? parameters[at + 1].get_if<Part21Value::Enumeration>() : nullptr;
    if (name == nullptr) return std::unexpected(wrong(at + 1, "an enumeration"));
    return SiUnitName{name->name, std::move(prefix)};
}

SchemaResult<void> AttributeCursor::next_name() {
    const std::size_t at = position_;
    // The value is not looked at; a missing attribute is the one case refused.
    if (take() == nullptr) return std::unexpected(wrong(at, "a name"));
    return {};
}

SchemaResult<void> AttributeCursor::next_derived() {
    const std::size_t at = position_;
    // The value is not checked to be *: an explicit one is stepped over as well.
    if (take() == nullptr) return std::unexpected(wrong(at, "a derived attribute"));
    return {};
}

SchemaResult<double> AttributeCursor::next_real() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    const std::optional<double> number = v != nullptr ? number_of(*v) : std::nullopt;
    if (!number) return std::unexpected(wrong(at, "a real"));
    return *number;
}

SchemaResult<EntityId> AttributeCursor::next_reference() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    const auto* r = v != nullptr ? v->get_if<Part21Value::Reference>() : nullptr;
    if (r == nullptr) return std::unexpected(wrong(at, "a reference"));
    return r->id;
}

SchemaResult<std::optional<EntityId>> AttributeCursor::next_optional_reference() {
    const std::size_t at = position_;
    const Part21Value* v = take();
    // $ and * have been taken, so the cursor is past them, whereas a missing attribute leaves it
    // where it was. All three count as success with no reference.
    if (v == nullptr || v->is<Part21Value::Unset>() || v->is<Part21Value::Derived>()) return std::optional<EntityId>();
    const auto* r = v->get_if<Part21Value::Reference>();
    if (r == nullptr) return std::unexpected(wrong(at, "a reference or $"));
    return std::optional<EntityId>(r->id);
}

SchemaResult<std::vector<std::vector<EntityId>>> AttributeCursor::next_control_grid() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* rows = list_of(take());
    if (rows == nullptr) return std::unexpected(wrong(at, "a list"));
    auto grid = converted_rows(*rows, reference_of);
    // An attribute that is no list is reported as a wrong kind with its index; a fault inside the
    // rows goes through invalid(), which has no index, hence the wording that names the control
    // points.
    if (!grid) return std::unexpected(invalid("a control-point list of lists of references"));
    return std::move(*grid);
}

SchemaResult<std::vector<std::vector<double>>> AttributeCursor::next_weight_grid() {
    const std::size_t at = position_;
    const std::vector<Part21Value>* rows = list_of(take());
    if (rows == nullptr) return std::unexpected(wrong(at, "a list"));
    auto grid = converted_rows(*rows, real_of);
    if (!grid) return std::unexpected(invalid("a weight list of lists of reals"));
    return std::move(*grid);
}

// Expects the cursor at the degree. The first refusal is passed on unchanged and ends the reading,
// with the cursor left wherever that reader stopped.
SchemaResult<BSplineCurveAttributes> read_bspline_curve_attributes(AttributeCursor& cursor) {
    BSplineCurveAttributes out;
    SchemaResult<std::uint64_t> degree = cursor.next_degree();
    if (!degree) return std::unexpected(degree.error());
    SchemaResult<std::vector<EntityId>> points = cursor.next_reference_list();
    if (!points) return std::unexpected(points.error());
    // The form is read to check its kind and to move the cursor to the closed flag; its value is
    // dropped. The self-intersect flag below is treated the same way.
    if (SchemaResult<std::string> form = cursor.next_enumeration(); !form) return std::unexpected(form.error());
    SchemaResult<bool> closed = cursor.next_logical();
    if (!closed) return std::unexpected(closed.error());
    if (SchemaResult<bool> self_intersect = cursor.next_logical(); !self_intersect) {
        return std::unexpected(self_intersect.error());
    }
    out.control_points = std::move(*points);
    out.degree = *degree;
    out.closed = *closed;
    return out;
}

// The lengths of the two lists are not compared here, nor are the knots checked for order.
SchemaResult<BSplineCurveKnots> read_bspline_curve_knots(AttributeCursor& cursor) {
    SchemaResult<std::vector<std::int64_t>> multiplicities = cursor.next_integer_list();
    if (!multiplicities) return std::unexpected(multiplicities.error());
    SchemaResult<std::vector<double>> knots = cursor.next_real_list();
    if (!knots) return std::unexpected(knots.error());
    if (SchemaResult<std::string> spec = cursor.next_enumeration(); !spec) return std::unexpected(spec.error());
    return BSplineCurveKnots{std::move(*multiplicities), std::move(*knots)};
}

// The two degrees, like the two closed flags, have the same kind, so exchanging the calls would
// raise no error and would silently swap u and v.
SchemaResult<BSplineSurfaceAttributes> read_bspline_surface_attributes(AttributeCursor& cursor) {
    SchemaResult<std::uint64_t> degree_u = cursor.next_degree();
    if (!degree_u) return std::unexpected(degree_u.error());
    SchemaResult<std::uint64_t> degree_v = cursor.next_degree();
    if (!degree_v) return std::unexpected(degree_v.error());
    SchemaResult<std::vector<std::vector<EntityId>>> grid = cursor.next_control_grid();
    if (!grid) return std::unexpected(grid.error());
    if (SchemaResult<std::string> form = cursor.next_enumeration(); !form) return std::unexpected(form.error());
    SchemaResult<bool> closed_u = cursor.next_logical();
    if (!closed_u) return std::unexpected(closed_u.error());
    SchemaResult<bool> closed_v = cursor.next_logical();
    if (!closed_v) return std::unexpected(closed_v.error());
    if (SchemaResult<bool> self_intersect = cursor.next_logical(); !self_intersect) {
        return std::unexpected(self_intersect.error());
    }
    return BSplineSurfaceAttributes{std::move(*grid), *degree_u, *degree_v, *closed_u, *closed_v};
}

// Both multiplicity lists come before both knot lists, not u complete and then v. Reading the u
// knots second would run next_integer_list() over the v multiplicities' place and misalign what
// follows.
SchemaResult<BSplineSurfaceKnots> read_bspline_surface_knots(AttributeCursor& cursor) {
    SchemaResult<std::vector<std::int64_t>> u_multiplicities = cursor.next_integer_list();
    if (!u_multiplicities) return std::unexpected(u_multiplicities.error());
    SchemaResult<std::vector<std::int64_t>> v_multiplicities = cursor.next_integer_list();
    if (!v_multiplicities) return std::unexpected(v_multiplicities.error());
    SchemaResult<std::vector<double>> u_knots = cursor.next_real_list();
    if (!u_knots) return std::unexpected(u_knots.error());
    SchemaResult<std::vector<double>> v_knots = cursor.next_real_list();
    if (!v_knots) return std::unexpected(v_knots.error());
    if (SchemaResult<std::string> spec = cursor.next_enumeration(); !spec) return std::unexpected(spec.error());
    return BSplineSurfaceKnots{std::move(*u_multiplicities), std::move(*v_multiplicities), std::move(*u_knots),
                               std::move(*v_knots)};
}

NurbsResult<ControlNet> weighted_control_grid(std::vector<Point> points, std::span<const double> weights,
                                              std::size_t nu, std::size_t nv) {
    // Must come first: the loop below indexes weights by the points' count.
    if (weights.size() != points.size()) {
        return std::unexpected(NurbsError::WeightCountMismatch{points.size(), weights.size()});
    }
    std::vector<HomogeneousPoint> homogeneous;
    homogeneous.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        homogeneous.push_back(HomogeneousPoint::weighted(points[i], weights[i]));
    }
    // Counts read from a file: the product saturates rather than wrap round to
    // a count that happens to match.
    const std::uint64_t expected =
        nv != 0 && nu > std::numeric_limits<std::uint64_t>::max() / nv ? std::numeric_limits<std::uint64_t>::max()
                                                                        : std::uint64_t{nu} * nv;
    // A net of 3 by 4 needs 12 points; 11 gives a mismatch of 12 against 11. With nu and nv both
    // 2^32 the plain product would wrap to 0 and match an empty list, while the saturated one does
    // not. When nv is 0 the division is skipped and the expected count is 0.
    if (expected != points.size()) return std::unexpected(NurbsError::ControlNetDimensionMismatch{expected, points.size()});
    return ControlNet{std::move(homogeneous), nu, nv};
}

}  // namespace tolm
