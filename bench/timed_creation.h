#pragma once
// A creation of the patched model from a package, under a creation's own
// budget in each iteration, with what it answered and its CPU time as the
// row's counters: "built" (a model made), "exhausted" (what the documents
// share ran out), "cached", "refusals", "selection" (the units of path work
// taken) and "cpu_s".
#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench/process_usage.h"
#include "capsdb/common/creation_budget.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::bench {

inline void TimeCreation(benchmark::State& state, const test::PsdPackageBuilder& package) {
    test::PatchedModelCreator creator;
    bool built = false, exhausted = false, cached = false;
    std::size_t refusals = 0, selection = 0;
    double cpu = 0;
    for (auto _ : state) {
        CreationBudget budget;
        const double start = CpuSeconds();
        const test::CreatedModel created = creator.Create(package, budget);
        cpu = CpuSeconds() - start;
        built = created.model != nullptr;
        exhausted = budget.Exhausted();
        cached = created.cached;
        refusals = created.refusals;
        selection = budget.Taken(CreationBudget::Kind::Selection);
    }
    state.counters["built"] = built;
    state.counters["exhausted"] = exhausted;
    state.counters["cached"] = cached;
    state.counters["refusals"] = static_cast<double>(refusals);
    state.counters["selection"] = static_cast<double>(selection);
    state.counters["cpu_s"] = cpu;
}

}  // namespace capsdb::bench
