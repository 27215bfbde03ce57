#pragma once
// The chain work of one call.
//
// A set through a chain filter revalidates the whole model and then applies
// the filter's entries, whose targets may be chain filters in turn. Chain
// filters that reach one another (items that chain each other, many filters
// around one item) would repeat these steps far beyond any real document:
// the re-entry guard and the nesting depth of the filters bound each path,
// not how many paths there are. So every step belongs to a run: the work of
// one call of the exported interface (a creation with its "colorspec" set
// and its walks, a device update, a set, a multi-item set or reset, a read
// that revalidates), or, for callers below it, of one set or whole-model
// walk that is not nested in another. A run's steps share
//   - an allowance of work, counted as it is done (ChargeWork): each item a
//     walk reaches, each attempt to select a pick-one entry, each rule and
//     condition evaluated with its texts, the text of each macro expanded,
//     each set through a chain filter, and the long values that work reads,
//     copies or splits, by their length (ChargeRead);
//   - a number of chain steps.
// A step starts only while the run has both left; otherwise the set stays a
// plain set (the item takes the value, nothing is chained). A step whose
// walk or earlier entries spent the rest of the allowance applies no further
// entries. The work counted covers everything the run does, its plain walks
// and sets too, so that one call stays within the bound however many sets
// and walks it makes. The counting changes no result: within the bounds a
// chain runs as without them.
//
// A scope joins the run in progress on the calling thread, or starts one
// when there is none. Each call of the interface starts in none (OwnCall),
// also when a host makes it from a callback inside another call. A model is
// used by one thread at a time, so the run and the work counter are the
// thread's.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capsdb/common/set_aside.h"

namespace capsdb {

namespace chain_detail {
// The work done on this thread so far (ChainRunScope::ChargeWork).
extern constinit thread_local std::uint64_t tWorkDone;

// The run in progress on a thread.
struct RunState {
    int scopes = 0;           // scopes open on this thread
    std::uint64_t start = 0;  // the work counter when the run began
    std::uint64_t allowance = 0;
    int steps = 0;  // chain steps started
    int maxSteps = 0;
};
}  // namespace chain_detail

class ChainRunScope {
public:
    // What one run may spend, in work units, and how many chain steps it
    // may start.
    //
    // Sized on the time one unit takes in a plain optimised build on the
    // shared development machine (bench/chain_bench.cpp,
    // BM_ChainWorkUnitCost, walks that revalidate every item):
    //   - 1,000-unit macro conditions (4 items of 450 rules; 758 units a
    //     condition): 17 to 29 ns a unit as the machine is loaded, the
    //     dearest;
    //   - pick-one items without rules (2 units an item: the walk and the
    //     selection of its value): 14 to 15 ns;
    //   - entries that rules make unavailable, tried in turn: 13 to 21 ns;
    //   - short macro conditions ("@refitem:..."): 11 to 17 ns;
    //   - rules fixing the chapter-page trays of 10,000 records (the list
    //     made, a unit per record and per 8 units of the table): 10 to
    //     14 ns; the trays that conditions read are made once per change
    //     of the table, about 7 ns a unit;
    //   - short conditions 5.3 ns, rules without conditions 2.9 ns;
    //   - two 64 Ki-unit values that items hold, compared (read once, a
    //     unit per 8 of their units, then kept while they stay): 7 ns; a
    //     64 Ki-unit custom paper size scanned at each evaluation: 2 ns; a
    //     1,000-unit item name 0.1 ns.
    // Conditions read the values they compare in place, so a condition
    // costs what its text costs; two long values of one length are read
    // once per change of either, and a value whose read renews it (a
    // table's) is copied, both counted by the length read. So 10,000,000 units
    // take at most about 0.3 s, whatever the rules and the values they
    // read, and a creation whose own walks are dear (corrections that set
    // an item through hundreds of filters over heavy rules, about 0.7 s
    // with no chain step at all) stays near a second with its chains. A
    // step that has started finishes its walk (a step's entries stop once
    // the allowance is spent), so a run passes it by at most one walk per
    // step then open. A real model (a few hundred items, a few thousand
    // short conditions: about 12,000 units a walk) keeps over 800 steps;
    // the test and sample action documents reach a handful per set.
    //
    // The step cap ends the runs whose steps cost next to nothing (two
    // items of one filter each that chain each other: each step a walk over
    // two items, about 10 units): 4,096 such steps take a few milliseconds.
    // It stays above what the allowance leaves a real model.
    static constexpr std::uint64_t kDefaultAllowance = 10'000'000;
    static constexpr int kMaxChainSteps = 4096;

    // Joins the run in progress, or starts one that may spend `allowance`
    // units of work and start `maxSteps` chain steps.
    explicit ChainRunScope(std::uint64_t allowance = kDefaultAllowance,
                           int maxSteps = kMaxChainSteps) noexcept;
    ~ChainRunScope();
    ChainRunScope(const ChainRunScope&) = delete;
    ChainRunScope& operator=(const ChainRunScope&) = delete;

    // Counts `units` of work done on this thread. It changes nothing but the
    // counter, in or out of a run.
    static void ChargeWork(std::uint64_t units) noexcept { chain_detail::tWorkDone += units; }
    // Counts the work of reading a text of `length` units a few times over:
    // one unit and one per 8 of its code units.
    static void ChargeText(std::size_t length) noexcept { ChargeWork(1 + length / 8); }
    // Compares two texts exactly, counting what the comparison reads: texts
    // of different lengths differ without being read; texts of one length
    // are read, a unit per 8 of their code units. (Short texts cost nothing
    // beyond the evaluation that compares them.)
    static bool CountedEquals(std::u16string_view a, std::u16string_view b) noexcept {
        if (a.size() != b.size()) return false;
        ChargeRead(a.size());
        return a == b;
    }
    // Counts the reading, copying or hashing of a value of `length` code
    // units that an evaluation or an expansion meets (an item's value, the
    // chapter-pages table): a unit per 8 of them, so that short values cost
    // nothing beyond the evaluation that reads them.
    static void ChargeRead(std::size_t length) noexcept { ChargeWork(length / 8); }

    // Starts a chain step of the run in progress when the run has spent
    // less than its allowance and started fewer steps than its cap; false,
    // starting nothing, otherwise or when no run is in progress.
    static bool StartStep() noexcept;

    // True while a run is in progress that has spent its whole allowance: a
    // step in progress then applies no further entries.
    static bool AllowanceSpent() noexcept;

    // The work the run in progress has spent so far (0 when none).
    static std::uint64_t Spent() noexcept;

    // While one lives, the calling thread is in no run, as at the start of a
    // call of its own: the call's first scope starts a run of its own. The
    // run from before is put back when it ends, with the work and steps it
    // had spent, untouched by what the call spent.
    class OwnCall {
    public:
        OwnCall() noexcept;

    private:
        SetAside<chain_detail::RunState> run_;
        SetAside<std::uint64_t> workDone_;
    };
};

}  // namespace capsdb
