// RecordHolders: for every dart, the live records that hold it: a vertex's or
// an edge's dart, a profile's dart, a face's loop seeds, Closed dart and pcurve
// keys, a sheet's root, a solid's shell darts. An edit that must find the
// records on a few darts (a cell removal moving every registration off the
// darts it deletes) reads them here instead of scanning every store. A derived
// cache of the model like the dart index: built on first use by such an edit,
// dropped by every change, and kept by the edit that patches it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

class RecordHolders {
public:
    static RecordHolders build(const Model& model);

    // The darts the record holds now, each once; none for a key that is not
    // live.
    static std::vector<Dart> held_darts(const Model& model, const EntityKey& key);

    // Appends every record holding the dart, in no particular order.
    void append_holders(Dart dart, std::vector<EntityKey>& out) const {
        if (dart.index() >= heads_.size()) return;
        for (std::uint32_t n = heads_[dart.index()]; n != 0; n = nodes_[n].next) out.push_back(nodes_[n].key);
    }

    // The record left the darts (`darts` as held_darts gave them before the
    // change), then holds what it holds now.
    void forget(const EntityKey& key, std::span<const Dart> darts);
    void enter(const Model& model, const EntityKey& key);
    // The record's entries at the given darts made again from what it holds
    // now, the rest left alone: for a change that can only have moved the
    // record on or off those darts (a pcurve written, an edge's dart moved
    // along its cell), at the cost of those darts rather than all the record
    // holds. A dart may be given more than once.
    void refresh(const Model& model, const EntityKey& key, std::span<const Dart> darts);
    // The same for several records at once, each at its own darts, given as
    // (dart, record) pairs that may repeat: the list at each dart is walked
    // once, however many of the records leave it.
    void refresh(const Model& model, std::vector<std::pair<Dart, EntityKey>> pairs);

    // Whether both list the same records for every dart; for checks that a
    // patched cache is what a build gives.
    bool same_as(const RecordHolders& other) const;

private:
    struct Node {
        EntityKey key;
        std::uint32_t next;
    };

    void add(Dart dart, const EntityKey& key);
    void erase(Dart dart, const EntityKey& key);

    // 0 for none, else the first node of the dart's list.
    std::vector<std::uint32_t> heads_;
    // Node 0 is unused, so that 0 can end a list.
    std::vector<Node> nodes_{Node{EntityKey(VertexKey::null()), 0}};
    std::uint32_t free_ = 0;
};

}  // namespace tolm
