// What imprint_face lays out of the faces it cuts along chords, kept by a
// caller that imprints the same face again and again (a target cut by one
// tool after another): each call lays out again only the pieces of the
// face's loops that changed since the last. Everything kept is checked
// against the model before it is used, so the results are those of a fresh
// layout whatever changed between the calls.
#pragma once

#include <memory>

namespace tolm {

class ChordLayouts {
public:
    ChordLayouts();
    ~ChordLayouts();
    ChordLayouts(ChordLayouts&&) noexcept;
    ChordLayouts& operator=(ChordLayouts&&) noexcept;

    // Keeps the whole outer loop of each face a chord placement leaves too, for
    // a caller that tells every edge cut between its calls (note_edge_cut in
    // imprints.h) and edits the faces no other way: the kept loop is then
    // brought up to date from the cuts alone, where the pieces and corners
    // are checked against the model whatever changed.
    void keep_whole_loops();

    struct Kept;
    Kept& kept() { return *kept_; }

private:
    std::unique_ptr<Kept> kept_;
};

}  // namespace tolm
