#include "capsdb/common/creation_budget.h"

#include <algorithm>
#include <iterator>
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
    // The work of all destination selections, counted by the module's
    // path evaluator as it does it (capsdb/xml/xml_path_evaluator.h), with
    // the upkeep of its order and indexes: each kind of work weighed so
    // that a unit takes about the same time (kXPathWorkWeights in
    // xml_path_work.cpp), some 0.17 ns, measured on the largest document
    // within the ceilings and on the operands that make each kind dearest.
    // Real patches and replace rules name their destinations by attribute
    // values, which the indexes answer at about what the paths' text costs,
    // or test each item of a name once (normalize-space(), contains(),
    // translate()), or by lists of names: over 1,500 items the largest such
    // packages take 7 to 14.5 billion units (30 patches of 150 translate()
    // merges 14.5 billion, 40 of 150 contains() merges 13.9 billion, 3,000
    // normalize-space() replace rules 7.4 billion;
    // bench/patch_selection_bench.cpp, BM_WalkStyles*), in about a second.
    // So the total leaves the largest a margin of a quarter of what it
    // takes, and one document has at most half of it
    // (DocumentSelectionMost): a hostile document is refused alone, and
    // only two or more together run the total out, which then fails the
    // build whole (Exhausted) in less than twice the time of the largest
    // real package (bench/hostile_patches_bench.cpp).
    allowance.selection = 18000000000;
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

namespace {

// a + b x c, or the largest size when that does not fit.
std::size_t AddProduct(std::size_t a, std::uint64_t b, std::size_t c) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    if (c != 0 && b > most / c) return most;
    const std::size_t product = static_cast<std::size_t>(b) * c;
    return product > most - a ? most : a + product;
}

// What one byte of package files on disk adds to each kind of a whole
// package's allowance. Real model documents deflate 10:1 (the benchmark's
// large model, whose items repeat one pattern, 30:1) and parse into a node
// for every 8 to 10 bytes of text, so a real package spends 10 to 30 bytes
// of text and of inflated bytes and a few nodes per byte on disk, its
// models' reading of the inner data included; the multiples leave a margin
// for text that compresses better than real text does, while
// a member that inflates far beyond them (a deflate bomb inflates 1,000:1,
// and a run of empty elements into some 250 nodes a byte) is what the
// budget refuses. Patches and replace rules apply to every model: real ones
// select, copy and merge a few units per byte of the models they change.
//
// An inflated byte is charged one unit, and a stored byte buys 64 of them,
// from what inflating costs as the reader does it (a piece of 1 MiB at a
// time into room made once; bench/inflate_cost_bench.cpp). The member
// within the ceilings that inflates fastest per stored byte, 16 MiB of one
// repeated element deflated 1,025 times, inflates at 1.0 ns a byte, so a
// stored byte of it buys at most 64 ns of inflating; the large model
// document inflates at 0.7 ns a byte (27 times its stored size). A parsed
// byte of that document takes 16.7 ns, and a stored byte of it holds 27 of
// them, some 450 ns. So what a stored byte buys in inflating takes about
// as long as four parsed bytes of a real document do, and far less than
// parsing what a real stored byte holds; a member that inflates far beyond
// real text spends the fixed allowances, at a second for some 1,000 MB.
CreationBudget::Allowance PackageShareRate() {
    CreationBudget::Allowance rate;
    rate.text = 64;
    rate.nodes = 64;
    rate.inflated = 64;
    rate.selection = 8192;
    rate.growth = 4;
    rate.growthText = 64;
    rate.merge = 64;
    return rate;
}

// Each kind of `base` plus `times` that of `rate`, to the largest size.
CreationBudget::Allowance AddTimes(CreationBudget::Allowance base,
                                   const CreationBudget::Allowance& rate, std::uint64_t times) {
    base.text = AddProduct(base.text, times, rate.text);
    base.nodes = AddProduct(base.nodes, times, rate.nodes);
    base.inflated = AddProduct(base.inflated, times, rate.inflated);
    base.selection = AddProduct(base.selection, times, rate.selection);
    base.growth = AddProduct(base.growth, times, rate.growth);
    base.growthText = AddProduct(base.growthText, times, rate.growthText);
    base.merge = AddProduct(base.merge, times, rate.merge);
    return base;
}

}  // namespace

CreationBudget::Allowance CreationBudget::PackageShare(std::uint64_t packageBytes) {
    return AddTimes(Allowance{}, PackageShareRate(), packageBytes);
}

CreationBudget::Allowance CreationBudget::PackageAllowance(std::uint64_t packageBytes) {
    return AddTimes(DefaultAllowance(), PackageShareRate(), packageBytes);
}

void CreationBudget::Extend(const Allowance& more) {
    const std::size_t amounts[] = {more.text,   more.nodes,      more.inflated, more.selection,
                                   more.growth, more.growthText, more.merge};
    const Kind kinds[] = {Kind::Text,   Kind::Nodes,      Kind::Inflated, Kind::Selection,
                          Kind::Growth, Kind::GrowthText, Kind::Merge};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        std::size_t& left = left_[static_cast<std::size_t>(kinds[i])];
        left = AddProduct(left, amounts[i], 1);
    }
}

CreationBudget::Allowance CreationBudget::LeftAllowance() const {
    Allowance left;
    left.text = Left(Kind::Text);
    left.nodes = Left(Kind::Nodes);
    left.inflated = Left(Kind::Inflated);
    left.selection = Left(Kind::Selection);
    left.growth = Left(Kind::Growth);
    left.growthText = Left(Kind::GrowthText);
    left.merge = Left(Kind::Merge);
    return left;
}

void CreationBudget::KeepAtMost(const Allowance& most) {
    const CreationBudget limit(most, ScanOnly{});
    for (std::size_t kind = 0; kind < static_cast<std::size_t>(Kind::kCount); ++kind)
        left_[kind] = std::min(left_[kind], limit.left_[kind]);
}

CreationBudgetLimit::CreationBudgetLimit(CreationBudget& budget,
                                         const CreationBudget::Allowance& most)
    : budget_(budget) {
    const CreationBudget::Allowance left = budget.LeftAllowance();
    const auto beyond = [](std::size_t has, std::size_t limit) { return has > limit ? has - limit : 0; };
    withheld_.text = beyond(left.text, most.text);
    withheld_.nodes = beyond(left.nodes, most.nodes);
    withheld_.inflated = beyond(left.inflated, most.inflated);
    withheld_.selection = beyond(left.selection, most.selection);
    withheld_.growth = beyond(left.growth, most.growth);
    withheld_.growthText = beyond(left.growthText, most.growthText);
    withheld_.merge = beyond(left.merge, most.merge);
    budget.KeepAtMost(most);
}

CreationBudget::CreationBudget(const Allowance& allowance, ScanOnly)
    : selection_(allowance.selection) {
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
    taken_[static_cast<std::size_t>(kind)] = AddProduct(taken_[static_cast<std::size_t>(kind)], amount, 1);
    return true;
}

CreationBudget* CreationBudget::Current() { return currentBudget; }

CreationBudget::OwnCall::OwnCall() noexcept : current_(currentBudget, nullptr) {}

bool CreationBudget::ChargeCurrent(Kind kind, std::size_t amount) {
    return currentBudget == nullptr || currentBudget->Charge(kind, amount);
}

void CreationBudget::TakeUpToCurrent(Kind kind, std::size_t amount) {
    if (currentBudget == nullptr) return;
    std::size_t& left = currentBudget->left_[static_cast<std::size_t>(kind)];
    std::size_t& taken = currentBudget->taken_[static_cast<std::size_t>(kind)];
    if (amount < left) {
        left -= amount;
        taken = AddProduct(taken, amount, 1);
        return;
    }
    taken = AddProduct(taken, left, 1);
    left = 0;
    ++currentBudget->refusals_;
}

void CreationBudget::RefuseCurrent() {
    if (currentBudget != nullptr) ++currentBudget->refusals_;
}

std::size_t CreationBudget::LeftCurrent(Kind kind) {
    return currentBudget == nullptr ? std::numeric_limits<std::size_t>::max()
                                    : currentBudget->Left(kind);
}

std::size_t CreationBudget::RefusalsCurrent() {
    return currentBudget == nullptr ? 0 : currentBudget->Refusals();
}

std::size_t CreationBudget::DocumentSelectionMost() {
    const std::size_t creation = DefaultAllowance().selection;
    return (currentBudget == nullptr ? creation : std::min(currentBudget->selection_, creation)) / 2;
}

bool CreationBudget::ExhaustedCurrent() { return currentBudget != nullptr && currentBudget->exhausted_; }

void CreationBudget::ExhaustCurrent() {
    if (currentBudget != nullptr) currentBudget->Exhaust();
}

CreationBudgetOwnSelection::CreationBudgetOwnSelection(CreationBudget& budget)
    : budget_(budget), selectionLeft_(budget.Left(CreationBudget::Kind::Selection)) {
    budget_.left_[static_cast<std::size_t>(CreationBudget::Kind::Selection)] =
        std::min(budget_.selection_, CreationBudget::DefaultAllowance().selection);
}

CreationBudgetOwnSelection::~CreationBudgetOwnSelection() {
    budget_.left_[static_cast<std::size_t>(CreationBudget::Kind::Selection)] = selectionLeft_;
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

CreationBudgetRoot::CreationBudgetRoot(const CreationBudget::Allowance& own)
    : budget_(currentBudget) {
    if (budget_ == nullptr) {
        own_.emplace(own);
        scope_.emplace(*own_);
        budget_ = &*own_;
    }
}

CreationBudgetRoot::~CreationBudgetRoot() = default;

}  // namespace capsdb
