#include "capsdb/common/creation_budget.h"

#include <limits>
#include <utility>

namespace capsdb {

namespace {

thread_local CreationBudget* currentBudget = nullptr;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

}  // namespace

CreationBudget::Allowance CreationBudget::DefaultAllowance() {
    Allowance allowance;
    // The text and nodes of every document parsed: the largest real
    // creation (the benchmark's large model with its inner data, action
    // document and customization) parses under 1 MiB of text into about
    // 100,000 nodes. A tree takes some 130 bytes a node at its densest
    // ("<x/>a"), and libxml2 builds about a million nodes a second, so the
    // trees of one creation stay within about 130 MB and a second of
    // parsing.
    allowance.text = 16 * kMiB;
    allowance.nodes = 1000000;
    // A real creation inflates a few MB: the model list or a compiled model,
    // the model document, the inner data, the extension capabilities, the
    // patches, the check members and the action document. 64 MiB is four
    // documents at the XML input ceiling, or two members at the member
    // ceiling, and inflates in well under a second.
    allowance.inflated = 64 * kMiB;
    // The XPath operations of all destination selections, the text their
    // functions and comparisons build counted by the byte. Over the
    // node-sets of the largest documents an operation takes up to 300 ns (a
    // new node-set is fresh memory), so that this is spent within about a
    // second. Real patches and replace rules name their destinations in the
    // shapes that the edited documents' indexes answer, at about a hundred
    // units a merge: a model of 1,200 items with five patches of 40 merges,
    // an inner-data patch and 300 replace rules takes some 60,000. A
    // destination that walks such a model takes about 90,000 a merge.
    allowance.selection = 4000000;
    // What copies and merges add to the documents of a creation: nodes and
    // attributes at 150 to 250 bytes of tree each, and their text, about
    // 50 MB in all beside the trees the parser built, made within about a
    // second. Real patches add a few of their own elements to a few places.
    allowance.growth = 200000;
    allowance.growthText = 8 * kMiB;
    // Merges of a destination with a source element and the children they
    // visit, at 100 to 150 ns each: about half a second.
    allowance.merge = 5000000;
    return allowance;
}

CreationBudget::Allowance CreationBudget::ExtensionScanAllowance(const Allowance& creation) {
    // Half of each kind. A scan reads members one at a time and builds no
    // tree, so half lets an extension package hold model documents many
    // times the size of the largest real one; a creation as a whole then
    // takes at most one and a half allowances of time, and the scan's
    // memory is given back member by member.
    Allowance scan;
    scan.text = creation.text / 2;
    scan.nodes = creation.nodes / 2;
    scan.inflated = creation.inflated / 2;
    scan.selection = creation.selection / 2;
    scan.growth = creation.growth / 2;
    scan.growthText = creation.growthText / 2;
    scan.merge = creation.merge / 2;
    return scan;
}

CreationBudget::CreationBudget(const Allowance& allowance, ScanOnly) {
    left_[static_cast<std::size_t>(Kind::Text)] = allowance.text;
    left_[static_cast<std::size_t>(Kind::Nodes)] = allowance.nodes;
    left_[static_cast<std::size_t>(Kind::Inflated)] = allowance.inflated;
    left_[static_cast<std::size_t>(Kind::Selection)] = allowance.selection;
    left_[static_cast<std::size_t>(Kind::Growth)] = allowance.growth;
    left_[static_cast<std::size_t>(Kind::GrowthText)] = allowance.growthText;
    left_[static_cast<std::size_t>(Kind::Merge)] = allowance.merge;
}

CreationBudget::CreationBudget(const Allowance& allowance, const Allowance& extensionScan)
    : CreationBudget(allowance, ScanOnly{}) {
    extensionScan_.reset(new CreationBudget(extensionScan, ScanOnly{}));
}

bool CreationBudget::Charge(Kind kind, std::size_t amount) {
    std::size_t& left = left_[static_cast<std::size_t>(kind)];
    if (amount > left) {
        ++refusals_;
        return false;
    }
    left -= amount;
    return true;
}

CreationBudget* CreationBudget::Current() { return currentBudget; }

bool CreationBudget::ChargeCurrent(Kind kind, std::size_t amount) {
    return currentBudget == nullptr || currentBudget->Charge(kind, amount);
}

void CreationBudget::TakeUpToCurrent(Kind kind, std::size_t amount) {
    if (currentBudget == nullptr) return;
    std::size_t& left = currentBudget->left_[static_cast<std::size_t>(kind)];
    if (amount < left) {
        left -= amount;
        return;
    }
    left = 0;
    ++currentBudget->refusals_;
}

std::size_t CreationBudget::LeftCurrent(Kind kind) {
    return currentBudget == nullptr ? std::numeric_limits<std::size_t>::max()
                                    : currentBudget->Left(kind);
}

std::size_t CreationBudget::RefusalsCurrent() {
    return currentBudget == nullptr ? 0 : currentBudget->Refusals();
}

std::size_t CreationBudget::Refusals() const {
    return refusals_ + (extensionScan_ ? extensionScan_->refusals_ : 0);
}

void CreationBudget::Keep(std::shared_ptr<const void> shared) { kept_.push_back(std::move(shared)); }

CreationBudgetScope::CreationBudgetScope(CreationBudget& budget) noexcept
    : previous_(currentBudget) {
    currentBudget = &budget;
}

CreationBudgetScope::~CreationBudgetScope() { currentBudget = previous_; }

CreationBudgetRoot::CreationBudgetRoot() : budget_(currentBudget) {
    if (budget_ == nullptr) {
        own_.emplace();
        scope_.emplace(*own_);
        budget_ = &*own_;
    }
}

CreationBudgetRoot::~CreationBudgetRoot() = default;

}  // namespace capsdb
