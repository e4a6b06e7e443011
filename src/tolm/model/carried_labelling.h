// The model's labelling carried through one edit that adds darts and
// records, such as an edge cut in two. Every edit drops the labelling and
// the next reader would build it again over the whole model; the edit's
// Created events tell which cells it made, so the labelling is taken out
// before the edit and patched with those cells afterwards. A vertex cell
// whose ownership entries the edit cleared (a closed edge given its first
// vertex) is labelled again too. Whatever the patch cannot follow leaves the
// labelling dropped, as before.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>

namespace tolm {

class Labelling;
class Model;

class CarriedLabelling {
public:
    // Takes the labelling out when it and the dart index are built, an edit
    // is open and no dart slot waits to be reused (so every new dart comes
    // after every old one). Otherwise keeps nothing.
    explicit CarriedLabelling(Model& model);
    ~CarriedLabelling();
    CarriedLabelling(const CarriedLabelling&) = delete;
    CarriedLabelling& operator=(const CarriedLabelling&) = delete;

    // After the edit: labels the cells of the vertices, edges and faces
    // created since the labelling was taken afresh (they may hold old darts
    // taken from the cell they were cut from), and puts the labelling back.
    // The vertex cells whose entries clear_vertex_cell_owners dropped are
    // labelled afresh as well. Any other event, a change of the Embedding
    // other than entries on new darts and those cleared entries, or an old
    // record whose seed lies in such a cell drops it.
    void finish(Model& model);

private:
    // The map, the transaction and the Embedding as the edit found them.
    std::size_t darts_before_ = 0;
    std::size_t events_before_ = 0;
    std::uint64_t embedding_changes_ = 0;
    std::array<std::size_t, 4> entries_before_{};
    std::unique_ptr<Labelling> labelling_;
    // The model whose vertex cell journal the carry opened, until finish.
    Model* journal_ = nullptr;
};

}  // namespace tolm
