// The model's dart index carried through one cut of a face. Every edit drops
// the index, and the next lookup would build it again over the whole model;
// a cut knows what it changed (the records it creates, the profile chains it
// splits, the face whose loops it rewrites), so the index is taken out before
// the cut and patched with those cells afterwards. When the cut does anything
// the patch cannot follow, the index is dropped as before.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class DartIndex;
class Labelling;
class Model;
struct FreshSection;

class KeptDartIndex {
public:
    // Takes the index out when one is built, an edit is open, no dart slot
    // waits to be reused (so every new dart comes after every old one and no
    // cell's smallest dart changes). Otherwise keeps nothing. The sheets
    // that gain darts are walked again after the cut.
    //
    // A cut that reads the index itself before its first edit (one made by
    // code that looks vertices up first) keeps a copy instead, which costs an
    // array copy rather than a walk of every cell.
    enum class Hold { Take, Copy };
    KeptDartIndex(Model& model, FaceKey face, Hold hold = Hold::Take);
    ~KeptDartIndex();
    KeptDartIndex(const KeptDartIndex&) = delete;
    KeptDartIndex& operator=(const KeptDartIndex&) = delete;

    // The cut relinked darts in a way the patch does not follow (a cut edge
    // moved between vertices): the index is dropped.
    void give_up() { index_.reset(); }

    // The index as it stood before the cut, while it is held.
    const DartIndex* held() const { return index_.get(); }

    // The edge will be cut in two: it keeps its record for the first piece,
    // whose 1-cell may be led by another dart afterwards.
    void note_split_edge(const Model& model, EdgeKey edge);

    // The vertex's 0-cell will lose or gain darts by a relink (the end of a
    // cut carried to another loop): its entry moves to the cell's leading
    // dart afterwards, before the new records are entered.
    void note_relinked_vertex(const Model& model, VertexKey vertex);

    // After the cut: enters the vertices, edges, faces and profiles created
    // since the index was taken, walks again the chains of `split_chains`
    // (existing profiles whose loop the cut divided), moves the face's
    // defining dart when its first seed changed, and puts the index back.
    // Anything else among the events drops it.
    void finish(Model& model, std::span<const ProfileKey> split_chains = {});

    // A chain given by its profile record's dart with all its darts (in any
    // order), so that it need not be walked.
    struct KnownChain {
        Dart record;
        std::vector<Dart> darts;
    };
    // The same, for a cut that knows the chains of the loops it divided and
    // of the profiles it created, and the leading darts of its faces' cells.
    void finish(Model& model, std::span<const ProfileKey> split_chains, std::span<const KnownChain> chains,
                std::span<const std::pair<FaceKey, Dart>> face_cells = {});

    // For a cut that adds whole loops inside the face (a closed section):
    // the face's 2-cell only gains darts, so its leading dart stays; and the
    // chain of each new profile is known.
    void finish_grown(Model& model, std::span<const KnownChain> chains);

private:
    void put_back(Model& model);
    bool patch(Model& model, std::span<const ProfileKey> split_chains, std::span<const KnownChain> known,
               bool cell_grown, std::span<const std::pair<FaceKey, Dart>> face_cells = {});

    std::unique_ptr<DartIndex> index_;
    FaceKey face_ = FaceKey::null();
    Dart first_seed_;
    std::size_t events_before_ = 0;
    std::size_t darts_before_ = 0;
    // The split edges with the dart that led their 1-cell before the cut.
    std::vector<std::pair<EdgeKey, Dart>> split_edges_;
    // The relinked vertices with the dart that led their 0-cell before.
    std::vector<std::pair<VertexKey, Dart>> relinked_vertices_;
};

// The model's labelling carried through a cut that only adds darts, such as
// a closed placement: the new darts make new cells or grow old ones (the
// face's, the vertex its cut leaves from, a solid's), and the records they
// seed are the cut's new ones. Patched from the new darts alone, it spares the
// walks after the cut a build over the whole model. Anything the patch cannot
// follow drops it, as the edits would.
class KeptLabelling {
public:
    // Takes the labelling out when one is built, an edit is open and no dart
    // slot waits to be reused; otherwise keeps nothing.
    KeptLabelling(Model& model, FaceKey face);
    ~KeptLabelling();
    KeptLabelling(const KeptLabelling&) = delete;
    KeptLabelling& operator=(const KeptLabelling&) = delete;

    // After the cut: patches the labelling with the cells of the new darts and
    // puts it back, when every event since it was taken is a creation.
    void finish(Model& model);
    // The same for a cut that also divided the face's 2-cell: each dart given
    // leads a 2-cell of old darts that left the face for a face of its own,
    // and that cell is labelled again as new darts are.
    void finish(Model& model, std::span<const Dart> divided_faces);

private:
    std::unique_ptr<Labelling> labelling_;
    FaceKey face_ = FaceKey::null();
    std::size_t events_before_ = 0;
    std::size_t darts_before_ = 0;
};

// The chains that the profiles of a closed placement's two sides will run
// along, read before the sides are sewn: each side's first dart with the two
// darts of each of its edges.
std::vector<KeptDartIndex::KnownChain> section_chains(const Model& model, const FreshSection& one,
                                                      const FreshSection& two);

}  // namespace tolm
