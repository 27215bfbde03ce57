/*
 * Holds each thread's run state: the first scope opened on a thread records the work counter and
 * the limits, nested scopes only count themselves, and the queries measure spent work as the
 * counter's rise since the run began.
 */
#include "capsdb/model/chain_run_scope.h"

namespace capsdb {

namespace chain_detail {
constinit thread_local std::uint64_t tWorkDone = 0;
}  // namespace chain_detail

namespace {

thread_local chain_detail::RunState tRun;

}  // namespace

ChainRunScope::ChainRunScope(std::uint64_t allowance, int maxSteps) noexcept {
    // Only the outermost scope sets the limits; a nested scope's arguments are ignored.
    if (tRun.scopes++ == 0) {
        tRun.start = chain_detail::tWorkDone;
        tRun.allowance = allowance;
        tRun.steps = 0;
        tRun.maxSteps = maxSteps;
    }
}

ChainRunScope::~ChainRunScope() { --tRun.scopes; }

// Swaps in an empty run and a zero counter; both are restored when the OwnCall ends.
ChainRunScope::OwnCall::OwnCall() noexcept
    : run_(tRun, {}), workDone_(chain_detail::tWorkDone, 0) {}

bool ChainRunScope::StartStep() noexcept {
    // With maxSteps 4096, steps 0 to 4095 start and the next is refused.
    if (tRun.scopes == 0 || tRun.steps >= tRun.maxSteps || Spent() >= tRun.allowance) {
        return false;
    }
    ++tRun.steps;
    return true;
}

bool ChainRunScope::AllowanceSpent() noexcept {
    return tRun.scopes != 0 && Spent() >= tRun.allowance;
}

std::uint64_t ChainRunScope::Spent() noexcept {
    return tRun.scopes == 0 ? 0 : chain_detail::tWorkDone - tRun.start;
}

}  // namespace capsdb
