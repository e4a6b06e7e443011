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

    struct Kept;
    Kept& kept() { return *kept_; }

private:
    std::unique_ptr<Kept> kept_;
};

}  // namespace tolm
