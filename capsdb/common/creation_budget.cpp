#include "capsdb/common/creation_budget.h"

#include <limits>

namespace capsdb {

namespace {

thread_local CreationBudget* currentBudget = nullptr;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

}  // namespace

CreationBudget::Allowance CreationBudget::DefaultAllowance() {
    Allowance allowance;
    allowance.text = 24 * kMiB;
    allowance.nodes = 1500000;
    allowance.inflated = 64 * kMiB;
    // The XPath operations of all destination selections, the text their
    // functions build counted by the byte. Over the node-sets of the largest
    // documents an operation takes 100 to 300 ns (a new node-set is fresh
    // memory), so that this is spent within about a second; real patches
    // and replace rules take a few thousand.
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

CreationBudget::CreationBudget(const Allowance& allowance) {
    left_[static_cast<std::size_t>(Kind::Text)] = allowance.text;
    left_[static_cast<std::size_t>(Kind::Nodes)] = allowance.nodes;
    left_[static_cast<std::size_t>(Kind::Inflated)] = allowance.inflated;
    left_[static_cast<std::size_t>(Kind::Selection)] = allowance.selection;
    left_[static_cast<std::size_t>(Kind::Growth)] = allowance.growth;
    left_[static_cast<std::size_t>(Kind::GrowthText)] = allowance.growthText;
    left_[static_cast<std::size_t>(Kind::Merge)] = allowance.merge;
}

bool CreationBudget::Charge(Kind kind, std::size_t amount) {
    std::size_t& left = left_[static_cast<std::size_t>(kind)];
    if (amount > left) return false;
    left -= amount;
    return true;
}

CreationBudget* CreationBudget::Current() { return currentBudget; }

bool CreationBudget::ChargeCurrent(Kind kind, std::size_t amount) {
    return currentBudget == nullptr || currentBudget->Charge(kind, amount);
}

std::size_t CreationBudget::LeftCurrent(Kind kind) {
    return currentBudget == nullptr ? std::numeric_limits<std::size_t>::max()
                                    : currentBudget->Left(kind);
}

CreationBudgetScope::CreationBudgetScope(CreationBudget& budget) noexcept
    : previous_(currentBudget) {
    currentBudget = &budget;
}

CreationBudgetScope::~CreationBudgetScope() { currentBudget = previous_; }

}  // namespace capsdb
