// Models for the builder tests: an empty model with its edit transaction open,
// free line edges added to it, and the commit that every builder's caller runs.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

#include "model/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/model/model.h"

namespace tolm::testing {

inline Model model_in_transaction() {
    Model model;
    model.begin_transaction();
    return model;
}

// A free line edge from p (parameter 0) to q (parameter 1).
inline EdgeKey free_line(Model& model, Point p, Point q) {
    const Vector d = q - p;
    auto key = edge_from_curve(model, p, q, Line{Axis{p, d / d.length()}, d.length()});
    if (!key) throw std::runtime_error(key.error().diagnostic_text());
    return *key;
}

// Commits, reopens a transaction for the next edit and checks the map and
// the shape.
inline void commit_and_check(Model& model, CellCounts expected) {
    must_commit(model);
    expect_valid_model(model, expected);
    check_shape(model);
    model.begin_transaction();
}

}  // namespace tolm::testing
