#pragma once
// The chain work of one outermost set.
//
// A set through a chain filter revalidates the whole model and then applies
// the filter's entries, whose targets may be chain filters in turn. Items
// that chain one another would repeat these steps without end, and even
// with the nesting depth bounded, n such items make one set take about
// (n - 1)(n - 2)... steps, each a walk over the whole model. So every step
// belongs to a run: the work of one set that is not nested in another (from
// the exported interface, from creation or from a device update), or of
// one whole-model walk that is not (whose corrections set items through
// their chain filters). Within a run
//   - each chain filter applies its entries at most once: a set that
//     reaches it again is a plain set, as a set that comes back to a filter
//     while its own step runs always was;
//   - the steps share an allowance of item revalidations (each step is
//     charged the model's item count); past it, sets are plain.
// A chain that does not repeat (each filter reached once in the set) and
// fits the allowance runs exactly as without these bounds.
//
// A scope joins the run in progress on the calling thread, or starts one
// when there is none. A model is used by one thread at a time, so the run
// is the thread's.
#include <cstddef>
#include <cstdint>

namespace capsdb {

class ChainRunScope {
public:
    // The item revalidations that the chain steps of one run may make
    // together. Sized so that one set reaching a hundred chain filters in a
    // model of 5,000 items (far more than the test and sample action
    // documents, which hold a handful over a few hundred items) stays inside
    // it, and on the cost of a walk that revalidates every item: about 0.4
    // microseconds per pick-one item of the large benchmark model, 2.5 per
    // item with five rules of three conditions, in an optimised build. A run
    // that spends it all takes 0.2 to 1.3 seconds.
    static constexpr std::size_t kDefaultAllowance = 500000;

    // Joins the run in progress, or starts one with `allowance`.
    explicit ChainRunScope(std::size_t allowance = kDefaultAllowance) noexcept;
    ~ChainRunScope();
    ChainRunScope(const ChainRunScope&) = delete;
    ChainRunScope& operator=(const ChainRunScope&) = delete;

    // The run this scope belongs to; unique among all runs of the process.
    std::uint64_t Run() const { return run_; }

    // Takes `amount` item revalidations from the run in progress when that
    // much is left; otherwise takes nothing and answers false. False when no
    // run is in progress.
    static bool Charge(std::size_t amount);

private:
    std::uint64_t run_;
};

}  // namespace capsdb
