/*
 * Holds one loaded PSD XmlDocument, checks its root and forwards merge, replace and append to it.
 * It also keeps each patch within budgets. A patch runs in order: BeginPatch, then edits with any
 * AllowOwnCopy calls, then EndPatch. BeginPatch adds the patch's share to the growth allowance and
 * opens an edit with the growth still left and a selection allowance. EndPatch rolls the edit back
 * and returns the share when the edit went over its limit. Otherwise it commits, charges growth
 * beyond the patch's own nodes and grows the walk size that later selection allowances use.
 */
#include "capsdb/psd/psd_document.h"

#include <algorithm>
#include <span>

#include "capsdb/common/creation_budget.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/xml/xml_path_work.h"

namespace capsdb {

PsdDocument::~PsdDocument() = default;

std::unique_ptr<PsdDocument> PsdDocument::Create(const std::vector<std::uint8_t>& bytes) {
    auto document = std::make_unique<PsdDocument>();
    // A load or root-check failure discards the new document, so callers get either null or a
    // checked document.
    if (!document->Open(bytes) || !document->CheckRoot()) return nullptr;
    return document;
}

std::unique_ptr<PsdDocument> PsdDocument::CreateReadOnly(const std::vector<std::uint8_t>& bytes) {
    auto document = std::make_unique<PsdDocument>();
    if (!document->OpenReadOnly(bytes) || !document->CheckRoot()) return nullptr;
    return document;
}

void PsdDocument::MoveToRoot() {
    // Before a successful Open, document_ is null. Every operation then does nothing or answers
    // false or 0.
    if (document_) document_->MoveToRoot();
}

bool PsdDocument::Merge(std::u16string_view destXPath, std::u16string_view sourceXPath,
                        const XmlDocument& source, std::u16string_view keyAttribute) {
    return document_ && document_->MergeSelected(destXPath, sourceXPath, source, keyAttribute);
}

bool PsdDocument::Replace(std::u16string_view destXPath, std::u16string_view sourceXPath,
                          const XmlDocument& source) {
    return document_ && document_->ReplaceSelected(destXPath, sourceXPath, source);
}

bool PsdDocument::Replace(const XmlPath& destPath, std::u16string_view destXPath,
                          std::u16string_view sourceXPath, const XmlDocument& source) {
    return document_ && document_->ReplaceSelected(destPath, destXPath, sourceXPath, source);
}

bool PsdDocument::Append(std::u16string_view destXPath, std::u16string_view sourceXPath,
                         const XmlDocument& source) {
    return document_ && document_->AppendSelected(destXPath, sourceXPath, source);
}

namespace {

// a + b x c, or the largest size when that does not fit.
std::size_t AddProduct(std::size_t a, std::size_t b, std::size_t c) {
    const std::size_t most = static_cast<std::size_t>(-1);
    // Saturating a + b*c. For a=10, b=3, c=4 it gives 22. When b*c would overflow, or when adding
    // a would, it gives the largest size_t.
    if (c != 0 && b > most / c) return most;
    return b * c > most - a ? most : a + b * c;
}

}  // namespace

std::size_t PatchSelectionAllowance(std::size_t walkUnits, std::size_t changes,
                                    std::size_t patchBytes, std::size_t pathUnits) {
    // counted is changes plus one, the "and one more" of the allowance.
    const std::size_t counted = AddProduct(changes, 1, 1);
    // Example: walkUnits=1000, changes=2, patchBytes=100, pathUnits=40. Then counted=3 and
    // walks=40/8+3*2=11. The result is 11*1000+100*64+3*1048576=3163128.
    const std::size_t walks = AddProduct(pathUnits / kPatchSelectionPathUnitsPerWalk, counted,
                                         kPatchSelectionWalksPerChange);
    return AddProduct(
        AddProduct(AddProduct(0, walks, walkUnits), patchBytes, kPatchSelectionPerByte), counted,
        kPatchSelectionPerChange);
}

void PsdDocument::AllowOwnCopy(std::size_t nodes) {
    if (!document_) return;
    // Accumulated so that EndPatch can subtract the patch's own copies from what counts as grown.
    patchOwn_ = AddProduct(patchOwn_, nodes, 1);
    document_->ExtendEdit(nodes);
}

std::size_t PsdDocument::WalkUnits() {
    if (!document_) return 0;
    // The tree is measured at most once per load, and Open resets the flag. After that, EndPatch
    // adds each kept patch's nodes to walkNodes_.
    if (!walkMeasured_) {
        walkMeasured_ = true;
        // Returning false ends the walk after the first element it gives. That element's copy size
        // is taken as the tree's nodes and text.
        document_->WalkElements([this](std::size_t, const XmlElementView& root) {
            const XmlCopySize size = CopySizeOf(root);
            walkNodes_ = size.nodes;
            walkText_ = size.text;
            return false;
        });
    }
    const auto weight = [](XPathWork::Kind kind) {
        return kXPathWorkWeights[static_cast<std::size_t>(kind)];
    };
    // The result is walkNodes_ times (Node+Test weight) plus walkText_ times the Text weight, with
    // each step saturating.
    return AddProduct(AddProduct(0, walkNodes_, weight(XPathWork::Kind::Node) +
                                                    weight(XPathWork::Kind::Test)),
                      walkText_, weight(XPathWork::Kind::Text));
}

void PsdDocument::BeginPatch(std::size_t patchElements, std::size_t patchBytes,
                             std::size_t changes, std::size_t pathUnits) {
    if (!document_) return;
    patchOwn_ = 0;
    // Example: 10 patch elements give a share of 80, which is added to the running allowance until
    // EndPatch refuses the patch.
    patchShare_ = AddProduct(0, patchElements, kPatchGrowthPerElement);
    growthAllowance_ = AddProduct(growthAllowance_, patchShare_, 1);
    // The patch's own allowance (see kPatchSelectionWalksPerChange), at most
    // its share of what the creation's documents share; the edit is also
    // kept within what the creation has left.
    const std::size_t selection =
        std::min(PatchSelectionAllowance(WalkUnits(), changes, patchBytes, pathUnits),
                 CreationBudget::DocumentSelectionMost());
    // What is left is min(allowance, ceiling) minus grown_, floored at zero. If grown_ is already
    // past the allowance, the edit may add nothing.
    const std::size_t allowance = std::min(growthAllowance_, kPatchGrowthCeiling);
    document_->BeginEdit(allowance > grown_ ? allowance - grown_ : 0, selection);
}

bool PsdDocument::IsPatchOverBudget() const { return document_ && document_->IsEditOverLimit(); }

bool PsdDocument::EndPatch() {
    if (!document_) return false;
    if (document_->IsEditOverLimit()) {
        document_->RollBackEdit();
        // A refused patch returns its share, so its elements give no allowance to later patches.
        growthAllowance_ -= patchShare_;
        patchShare_ = 0;
        patchOwn_ = 0;
        return false;
    }
    // What the patch added beyond its own nodes counts against the budget.
    const std::size_t edited = document_->EditedNodes();
    // Example: edited=50 and patchOwn_=30 add 20 to grown_ and 50 to added_.
    grown_ += edited > patchOwn_ ? edited - patchOwn_ : 0;
    added_ += edited;
    // What it added is walked from now on (its text counted in nodes, which
    // weigh more than the text they stand for).
    walkNodes_ = AddProduct(walkNodes_, edited, 1);
    patchOwn_ = 0;
    // The counters are read from the edit before CommitEdit closes it.
    document_->CommitEdit();
    patchShare_ = 0;
    return true;
}

bool PsdDocument::Open(const std::vector<std::uint8_t>& bytes) {
    auto loaded = XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(bytes));
    if (!loaded) return false;
    document_ = std::move(loaded);
    // Only Open records the size. OpenReadOnly leaves bytes_ at its earlier value.
    bytes_ = bytes.size();
    walkMeasured_ = false;
    return true;
}

bool PsdDocument::OpenReadOnly(const std::vector<std::uint8_t>& bytes) {
    auto loaded = XmlDocument::CreateReadOnlyFromMemory(std::span<const std::uint8_t>(bytes));
    if (!loaded) return false;
    document_ = std::move(loaded);
    walkMeasured_ = false;
    return true;
}

bool PsdDocument::CheckRoot() {
    if (!document_ || document_->IsNotElement()) return false;
    const std::u16string rootName = document_->GetName();
    // An "innerpsd" root is accepted without a version or child check.
    if (rootName == psd::kInnerPsd) return true;
    if (rootName != psd::kPsd || !CheckVersion(*document_)) return false;

    // Look for a "model" element among the root's children, then put the
    // cursor back on the root.
    bool hasModel = false;
    if (document_->MoveToFirstChild()) {
        do {
            if (!document_->IsNotElement() && document_->GetName() == psd::kModel) {
                hasModel = true;
                break;
            }
        } while (document_->MoveToNextSibling());
    }
    // The cursor goes back to the root whether or not a model was found, as CheckRoot's callers
    // expect.
    document_->MoveToRoot();
    return hasModel;
}

bool PsdDocument::CheckVersion(const XmlDocument& document) const {
    const XmlAttributeValue version = document.GetAttribute(psd::kVersion);
    if (!version.HasValue()) return false;
    const std::u16string text = version.GetValue();
    // The match is exact, so "1.10", " 1.0" and "1" are all refused.
    return text == u"1.0" || text == u"1.1" || text == u"1.2";
}

}  // namespace capsdb
