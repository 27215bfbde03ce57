#include "capsdb/model/chain_run_scope.h"

#include <atomic>

namespace capsdb {
namespace {

struct RunState {
    int scopes = 0;         // scopes open on this thread
    std::uint64_t run = 0;  // the run they belong to
    std::size_t left = 0;   // what is left of its allowance
};

thread_local RunState tRun;

std::uint64_t NextRun() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

ChainRunScope::ChainRunScope(std::size_t allowance) noexcept {
    if (tRun.scopes++ == 0) {
        tRun.run = NextRun();
        tRun.left = allowance;
    }
    run_ = tRun.run;
}

ChainRunScope::~ChainRunScope() { --tRun.scopes; }

bool ChainRunScope::Charge(std::size_t amount) {
    if (tRun.scopes == 0 || amount > tRun.left) return false;
    tRun.left -= amount;
    return true;
}

}  // namespace capsdb
