#pragma once
// PsdDocument: one PSD document read from a package member, either a model
// document (root "psd") or the inner-data document (root "innerpsd").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

// The growth budget of a document (PsdDocument::BeginPatch). Real patches add
// a few of their own elements to a few places (an item merged into the items
// of a name in a handful of models); the budget sits far above that. However
// many elements the patches hold, it never passes kPatchGrowthCeiling.
inline constexpr std::size_t kPatchGrowthAllowance = std::size_t{1} << 16;
inline constexpr std::size_t kPatchGrowthPerElement = 8;
// The most that the patches and replacements of one build may add to a
// document, whatever its patches and whatever the budget of the call: the
// nodes that one creation's copies may add to all its documents
// (CreationBudget::DefaultAllowance's growth). A call whose budget has more
// (package maintenance, for a package of many models) spends it on more
// documents, never on a larger one: a document's tree grows by at most some
// 50 MB (200,000 nodes and attributes at up to 250 bytes each, its text
// counted at one node for 64 bytes).
inline constexpr std::size_t kPatchGrowthCeiling = 200000;
// The work of a patch's destination selections (XmlDocument::BeginEdit),
// in the path evaluator's units (kXPathWorkWeights). Each patch, inner-data
// patch and replace-rule document has an allowance of its own, which
// follows its own text: work that grows with its paths times the document
// it changes is within it.
// - kPatchSelectionWalksPerChange walks of the document for each change it
//   holds (each element under one of its sections, which selects its
//   destination, and its parent where it appends, again after the tree has
//   changed), and one more. A walk of the document is what visiting and
//   testing each of its nodes costs, and reading each byte of its text
//   (PsdDocument::WalkUnits).
// - A walk for every kPatchSelectionPathUnitsPerWalk UTF-16 units of each
//   change's destination path (its section's "txpath", counted for each
//   change that selects with it, as decoded and to the path ceiling plus
//   one unit). A term of a path (a name test, a comparison, an operand of
//   "or" or "and", a branch of a union, a function's argument) evaluated
//   once on every node its step reaches costs a fraction of a walk: a term
//   of a real or-list, "@name='x' or " (40 units), some 700 units on an
//   item, whose walk visits the item, its 5 attributes and its children
//   (a dozen nodes at 490 units each). So an or-list, and-list or union of
//   any length the reader accepts is within the allowance, as is a walk of
//   the model inside a predicate tested once. What grows faster than the
//   text times the document (a walk inside a predicate tested on every
//   node, searches repeated for every node) is not.
// - kPatchSelectionPerByte for each byte of its own text, and
//   kPatchSelectionPerChange for each change (and one more), some 0.2 ms,
//   for the work of its paths that does not grow with the document (their
//   expression nodes, the indexes they ask for): on a document of a few
//   elements a walk is too small a measure of that.
// Whatever its text, a document's allowance is at most half of what the
// creation's documents share (CreationBudget::DocumentSelectionMost): one
// document past its own allowance is refused alone, undone and charged,
// and the documents after it go on; the creation fails whole only when
// documents together spend what they share.
inline constexpr std::size_t kPatchSelectionWalksPerChange = 2;
inline constexpr std::size_t kPatchSelectionPathUnitsPerWalk = 8;
inline constexpr std::size_t kPatchSelectionPerChange = std::size_t{1} << 20;
inline constexpr std::size_t kPatchSelectionPerByte = 64;
// The selection allowance of a patch document of `changes` changes,
// `pathUnits` units of destination paths (each change's path counted) and
// `patchBytes` bytes of text over a document whose walk takes `walkUnits`,
// before the creation's cap (CreationBudget::DocumentSelectionMost).
std::size_t PatchSelectionAllowance(std::size_t walkUnits, std::size_t changes,
                                    std::size_t patchBytes, std::size_t pathUnits);

class PsdDocument : public XmlDocumentHolder {
public:
    // A document loaded from the bytes that passes CheckRoot, or null.
    static std::unique_ptr<PsdDocument> Create(const std::vector<std::uint8_t>& bytes);
    // The same as a read-only document (XmlDocument::CreateReadOnlyFromMemory),
    // for a build that applies no patch to it.
    static std::unique_ptr<PsdDocument> CreateReadOnly(const std::vector<std::uint8_t>& bytes);

    PsdDocument() = default;
    ~PsdDocument() override;

    // Puts the cursor on the root element.
    virtual void MoveToRoot();

    // Forward to the document's MergeSelected, ReplaceSelected and
    // AppendSelected and answer what they answer.
    virtual bool Merge(std::u16string_view destXPath, std::u16string_view sourceXPath,
                       const XmlDocument& source, std::u16string_view keyAttribute);
    virtual bool Replace(std::u16string_view destXPath, std::u16string_view sourceXPath,
                         const XmlDocument& source);
    // Replace with the destination path read before (what
    // XmlPath::Read(destXPath) gives), which is not read again.
    virtual bool Replace(const XmlPath& destPath, std::u16string_view destXPath,
                         std::u16string_view sourceXPath, const XmlDocument& source);
    virtual bool Append(std::u16string_view destXPath, std::u16string_view sourceXPath,
                        const XmlDocument& source);

    // Patches under the document's growth budget. The nodes that all patches
    // and replacements of one build add to the document (counted as
    // XmlDocument::BeginEdit counts them) stay within kPatchGrowthAllowance
    // plus kPatchGrowthPerElement for each element of the patch documents
    // applied to it, and within kPatchGrowthCeiling. BeginPatch opens a patch of a document of that many
    // elements; the element operations below then change the document
    // within what is left. EndPatch keeps the patch when it stayed within
    // the budget, and otherwise undoes all of it (the patch is refused
    // whole, its elements give no allowance) and answers false.
    // The destination paths of one patch are evaluated within the patch's
    // own selection allowance (PatchSelectionAllowance over this document's
    // WalkUnits, for the `changes` the patch holds, the `pathUnits` of
    // their destination paths and its `patchBytes`, to at most
    // CreationBudget::DocumentSelectionMost), counted
    // as XmlDocument::BeginEdit counts them; a patch whose selections would
    // take more is refused whole too, and has taken what it did. Within an
    // object's creation, every patch and replacement of every document also
    // takes from the creation's selection, growth and merge budgets
    // (XmlDocument::BeginEdit), which bound them all together; a patch that
    // meets them is refused whole in the same way.
    void BeginPatch(std::size_t patchElements, std::size_t patchBytes, std::size_t changes,
                    std::size_t pathUnits);
    // The evaluator's units of one walk of the document as it stands: each
    // node and attribute visited and tested (kXPathWorkWeights' Node and
    // Test), and each byte of its text read (Text). Measured on the tree
    // once, and grown by what the kept patches add.
    std::size_t WalkUnits();
    // Lets the open patch add `nodes` (what one copy of one of its elements
    // adds, as the edit counts it) beyond what is left of the budget above,
    // which bounds the copies into several destinations: a patch's own
    // elements always fit once. What the patch adds beyond its own is what
    // the budget counts as grown.
    void AllowOwnCopy(std::size_t nodes);
    bool IsPatchOverBudget() const;
    bool EndPatch();

    // The growth budget as it stands, and a return to it, for a document
    // that several builds patch in turn: each build's patches then have
    // what they would have in a document of their own. The nodes that the
    // kept patches added stay in the document.
    // `grown` counts what the kept patches added beyond their own nodes,
    // `added` all they added.
    struct GrowthState {
        std::size_t allowance = 0;
        std::size_t grown = 0;
        std::size_t added = 0;
    };
    GrowthState Growth() const { return {growthAllowance_, grown_, added_}; }
    void RestoreGrowth(const GrowthState& state) {
        growthAllowance_ = state.allowance;
        grown_ = state.grown;
        added_ = state.added;
    }

    // Loads the bytes as the document; false when they are no XML document
    // with a root element. Replaces a document loaded before.
    virtual bool Open(const std::vector<std::uint8_t>& bytes);
    // The same, loading a read-only document.
    bool OpenReadOnly(const std::vector<std::uint8_t>& bytes);

    // With the cursor on the root element: true for a "psd" root that passes
    // CheckVersion and has at least one "model" element child, and for an
    // "innerpsd" root whatever its attributes. The cursor is left on the root.
    virtual bool CheckRoot();

    // True when the element under the document's cursor has a "version" of
    // exactly "1.0", "1.1" or "1.2".
    virtual bool CheckVersion(const XmlDocument& document) const;

private:
    std::size_t growthAllowance_ = kPatchGrowthAllowance;  // grows with each patch begun
    std::size_t grown_ = 0;            // added by the patches kept, beyond their own
    std::size_t added_ = 0;            // added by the patches kept
    std::size_t patchShare_ = 0;       // the open patch's share of the allowance
    std::size_t patchOwn_ = 0;         // the open patch's own nodes, added once
    std::size_t bytes_ = 0;            // the size of the document as loaded
    bool walkMeasured_ = false;        // whether the two below hold the tree's size
    std::size_t walkNodes_ = 0;        // its nodes and attributes, and what patches added
    std::size_t walkText_ = 0;         // the bytes of its text
};


}  // namespace capsdb
