#include "capsdb/model/chain_run_scope.h"

namespace capsdb {

namespace chain_detail {
constinit thread_local std::uint64_t tWorkDone = 0;
}  // namespace chain_detail

namespace {

struct RunState {
    int scopes = 0;           // scopes open on this thread
    std::uint64_t start = 0;  // the work counter when the run began
    std::uint64_t allowance = 0;
    int steps = 0;  // chain steps started
    int maxSteps = 0;
};

thread_local RunState tRun;

}  // namespace

ChainRunScope::ChainRunScope(std::uint64_t allowance, int maxSteps) noexcept {
    if (tRun.scopes++ == 0) {
        tRun.start = chain_detail::tWorkDone;
        tRun.allowance = allowance;
        tRun.steps = 0;
        tRun.maxSteps = maxSteps;
    }
}

ChainRunScope::~ChainRunScope() { --tRun.scopes; }

bool ChainRunScope::StartStep() noexcept {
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
