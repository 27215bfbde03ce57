#pragma once
// What one object creation (or one rebuild of the model, in a model switch
// or a device update) may spend on outside input, all its packages, members,
// documents and patches together. Each reader has a ceiling of its own for
// one document; this budget keeps the number of documents, members or
// patches from multiplying those ceilings.
//
// The budget is made when the creation starts and installed for the calling
// thread (CreationBudgetScope); every step charges the kind of work it does,
// where it does it. A charge that would pass what is left is refused and
// takes nothing: the step then ends as it ends at its own ceiling (a
// document that does not load, a patch refused whole, a member skipped).
// Work done is never given back, even when its result is thrown away: the
// budget bounds time as well as memory.
//
// Outside a creation no budget is installed, and every charge is taken:
// each step keeps its own ceilings only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capsdb/common/set_aside.h"

namespace capsdb {

class CreationBudget {
public:
    // The kinds of work a creation pays for.
    enum class Kind {
        Text,       // bytes of decoded document text handed to the parser
        Nodes,      // nodes built by the parser (trees and element stores)
        Inflated,   // bytes inflated from package members
        Selection,  // XPath evaluation work of patches and replacements
        Growth,     // nodes added to documents by copies (patches, merges)
        GrowthText, // bytes of text added with them
        Merge,      // merge work: destinations times source children visited
        kCount
    };

    struct Allowance {
        std::size_t text = 0;
        std::size_t nodes = 0;
        std::size_t inflated = 0;
        std::size_t selection = 0;
        std::size_t growth = 0;
        std::size_t growthText = 0;
        std::size_t merge = 0;
    };

    // The allowance of a creation.
    static Allowance DefaultAllowance();
    // The allowance of the extension package's list within a creation of
    // `creation`: a fixed part of it, half of each kind, spent apart from
    // it (see ExtensionScan).
    static Allowance ExtensionScanAllowance(const Allowance& creation);
    // What work on a whole package may spend beyond a fixed allowance, for
    // `packageBytes` bytes of the package file that the members it parses
    // take in (ParsedMemberBytes in capsdb/psd/psd_assembly.h): for each
    // kind a fixed multiple of them (see PackageShareRate in
    // creation_budget.cpp). A package of many models then pays for its
    // models, and work out of proportion to what the package holds (a
    // member that inflates far beyond real text, a member parsed or
    // selected once per model) still meets the budget. A member that no
    // step parses buys nothing. The share pays for more models, never for
    // a larger document: each document's own growth limit
    // (kPatchGrowthCeiling in capsdb/psd/psd_document.h) is a creation's,
    // whatever the share.
    static Allowance PackageShare(std::uint64_t packageBytes);
    // The allowance of a call that works on whole packages (package
    // maintenance): the creation's allowance plus the packages' share.
    static Allowance PackageAllowance(std::uint64_t packageBytes);

    CreationBudget() : CreationBudget(DefaultAllowance()) {}
    explicit CreationBudget(const Allowance& allowance)
        : CreationBudget(allowance, ExtensionScanAllowance(allowance)) {}
    CreationBudget(const Allowance& allowance, const Allowance& extensionScan);

    // Takes `amount` of `kind` when that much is left; otherwise takes
    // nothing and answers false.
    bool Charge(Kind kind, std::size_t amount);
    // What is left of `kind`.
    std::size_t Left(Kind kind) const { return left_[static_cast<std::size_t>(kind)]; }
    // What has been taken of `kind` in all, whatever share or build it was
    // taken from (CreationBudgetShare, CreationBudgetOwnSelection).
    std::size_t Taken(Kind kind) const { return taken_[static_cast<std::size_t>(kind)]; }
    // How many charges were refused, of every kind, in this budget and in
    // its extension scan's. A step whose result is kept beyond the creation
    // (the rows of a scanned package, the model written to the host's
    // cache) keeps it only when no charge was refused while it ran: a result
    // cut short by this creation's budget is no answer for the next
    // creation.
    std::size_t Refusals() const;

    // Adds `more` to what is left of each kind (to the largest size).
    void Extend(const Allowance& more);
    // What is left of each kind.
    Allowance LeftAllowance() const;
    // Takes away what is left of each kind beyond `most`: a share given
    // for one piece of work (Extend) is not left for the next.
    void KeepAtMost(const Allowance& most);

    // Keeps `shared` alive as long as the budget, for the steps of the same
    // creation to share (a package's directory, read once).
    void Keep(std::shared_ptr<const void> shared);

    // Whether a shared total of this budget ran out: a charge of the work
    // of a patch or rule document that the creation's total, not the
    // document's own allowance, could not pay (Exhaust). A document is
    // refused only for what it spends itself; a build during which the
    // shared total ran out is no build of these packages at all, and fails
    // whole (BuildModel answers no model, an export writes nothing) rather
    // than answer a model that lacks a document for what others spent.
    bool Exhausted() const { return exhausted_; }
    // Marks the shared total as run out; counts as a refusal too.
    void Exhaust() {
        exhausted_ = true;
        ++refusals_;
    }
    // The same for the calling thread's budget; false and nothing when none
    // is installed.
    static bool ExhaustedCurrent();
    static void ExhaustCurrent();

    // The budget from which the packages' model lists are read (a list
    // member, or the scan of the model documents), installed while that
    // runs. It starts from a fixed allowance of its own, spent apart from
    // this budget, and while a package's list is read it has that
    // package's share (PackageShare, through CreationBudgetShare) too,
    // which is not left for the other package: whatever the packages hold, the model a creation builds has
    // this budget whole, and a package of many models is scanned whole.
    // One call has one such budget for every store it opens, so that
    // nothing multiplies its fixed part. Its refusals count as this
    // budget's. A budget made for a scan has none of its own: this answers
    // the budget itself.
    CreationBudget& ExtensionScan() { return extensionScan_ ? *extensionScan_ : *this; }

    // The most that one patch or rule document may spend on its selections
    // in the calling thread's budget: half of what the creation's documents
    // share (the selection allowance the budget was made with, to a
    // creation's), or of a creation's outside one. One document past it is
    // refused alone and the build goes on; only documents together can
    // run the shared total out.
    static std::size_t DocumentSelectionMost();

    // The budget installed for the calling thread, or null outside a
    // creation.
    static CreationBudget* Current();
    // Charges the calling thread's budget; true when none is installed.
    static bool ChargeCurrent(Kind kind, std::size_t amount);
    // For work that stops by itself where the calling thread's budget runs
    // out (an XPath evaluation limited to what is left): takes `amount`, or
    // what is left when that is not more. Work that reached what was left
    // was stopped by the budget, which counts as a refused charge.
    static void TakeUpToCurrent(Kind kind, std::size_t amount);
    // What is left of `kind` in the calling thread's budget; the largest
    // size when none is installed.
    static std::size_t LeftCurrent(Kind kind);
    // The refusals of the calling thread's budget; 0 when none is installed.
    static std::size_t RefusalsCurrent();
    // Counts a refusal in the calling thread's budget for work that a limit
    // of the step's own stopped, so that what the creation made is not kept
    // beyond it; nothing when none is installed.
    static void RefuseCurrent();

    // While one lives, the calling thread has no budget installed, as at the
    // start of a call of its own; the budget installed before is put back
    // when it ends, untouched by what was spent or refused meanwhile (the
    // call's own budget, CreationBudgetRoot, was charged instead).
    class OwnCall {
    public:
        OwnCall() noexcept;

    private:
        SetAside<CreationBudget*> current_;
    };

private:
    friend class CreationBudgetScope;
    // A budget of an extension scan, which has none of its own.
    struct ScanOnly {};
    CreationBudget(const Allowance& allowance, ScanOnly);

    friend class CreationBudgetOwnSelection;
    std::size_t left_[static_cast<std::size_t>(Kind::kCount)];
    // The selection allowance this budget was made with.
    std::size_t selection_ = 0;
    bool exhausted_ = false;
    std::size_t taken_[static_cast<std::size_t>(Kind::kCount)] = {};
    std::size_t refusals_ = 0;
    std::vector<std::shared_ptr<const void>> kept_;
    std::unique_ptr<CreationBudget> extensionScan_;
};

// Gives a budget a share (CreationBudget::Extend) for one piece of work, done
// while this lives, and then takes back what the share leaves
// (CreationBudget::KeepAtMost of what was left before): the work spends the
// share first and the budget only beyond it, and nothing of the share is
// left for the next piece of work.
class CreationBudgetShare {
public:
    CreationBudgetShare(CreationBudget& budget, const CreationBudget::Allowance& share)
        : budget_(budget), before_(budget.LeftAllowance()) {
        budget_.Extend(share);
    }
    ~CreationBudgetShare() { budget_.KeepAtMost(before_); }
    CreationBudgetShare(const CreationBudgetShare&) = delete;
    CreationBudgetShare& operator=(const CreationBudgetShare&) = delete;

private:
    CreationBudget& budget_;
    const CreationBudget::Allowance before_;
};

// Limits what a budget has left of each kind to `most` for one piece of
// work, done while this lives, and then gives back what the limit took away
// (CreationBudget::Extend): the work is refused where it would pass `most`,
// and what it spends is spent from the budget.
class CreationBudgetLimit {
public:
    CreationBudgetLimit(CreationBudget& budget, const CreationBudget::Allowance& most);
    ~CreationBudgetLimit() { budget_.Extend(withheld_); }
    CreationBudgetLimit(const CreationBudgetLimit&) = delete;
    CreationBudgetLimit& operator=(const CreationBudgetLimit&) = delete;

private:
    CreationBudget& budget_;
    CreationBudget::Allowance withheld_;
};

// Gives one model's build within a call on whole packages (package
// maintenance) what the creation of that model would have for its
// selections, while this lives: the selection allowance the budget was made
// with (a creation's, or less). What the build spends of it is not taken
// from the call's, and the call's is as it was afterwards: the work of such
// a call grows with the models it builds, as its other work does, and each
// patch or rule document keeps to
// its own allowance in each build (PsdDocument::BeginPatch). A refusal in
// the build counts as the call's.
class CreationBudgetOwnSelection {
public:
    explicit CreationBudgetOwnSelection(CreationBudget& budget);
    ~CreationBudgetOwnSelection();
    CreationBudgetOwnSelection(const CreationBudgetOwnSelection&) = delete;
    CreationBudgetOwnSelection& operator=(const CreationBudgetOwnSelection&) = delete;

private:
    CreationBudget& budget_;
    const std::size_t selectionLeft_;
};

// Installs a budget for the calling thread while it lives, and puts back the
// one installed before it (scopes nest: the innermost budget is charged).
class CreationBudgetScope {
public:
    explicit CreationBudgetScope(CreationBudget& budget) noexcept;
    ~CreationBudgetScope();
    CreationBudgetScope(const CreationBudgetScope&) = delete;
    CreationBudgetScope& operator=(const CreationBudgetScope&) = delete;

private:
    CreationBudget* previous_;
};

// The budget of one creation, or of a call bounded as one (a rebuild of the
// model, package maintenance). When the calling thread has no budget
// installed, a whole default budget is made and installed while this lives;
// when one is installed, the steps go on charging it, so that a step of a
// call (a rebuild inside an update, an export inside a package update)
// spends that call's budget and never opens a fresh allowance. Each call of
// the module's interface starts with none installed
// (CreationBudget::OwnCall, set up for every exported call): a creation that
// a host makes from a callback inside another call has a budget of its own.
class CreationBudgetRoot {
public:
    CreationBudgetRoot();
    // The same, with `own` as the allowance of a budget this root makes.
    explicit CreationBudgetRoot(const CreationBudget::Allowance& own);
    ~CreationBudgetRoot();
    CreationBudgetRoot(const CreationBudgetRoot&) = delete;
    CreationBudgetRoot& operator=(const CreationBudgetRoot&) = delete;

    // The budget the steps charge: this root's own, or the one it joined.
    CreationBudget& Budget() { return *budget_; }
    // True when this root made the budget (no other was installed).
    bool Owns() const { return own_.has_value(); }

private:
    std::optional<CreationBudget> own_;
    std::optional<CreationBudgetScope> scope_;
    CreationBudget* budget_;
};

}  // namespace capsdb
