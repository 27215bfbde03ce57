// The module as a host sees it, on the large generated model: creating an
// object (its model from the host cache), reading every item, and setting one
// value with an immediate revalidation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_module.h"
#include "bench/large_psd.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/binary_archive.h"
#include "tests/support/fake_host.h"
#include "tests/support/item_names.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// The module folder holding the large package as the main package, and a
// host whose storage already holds the compiled model.
class HostSetup {
public:
    HostSetup() : module_(bench::LargePackage()) {
        ok_ = module_.Ok();
        if (ok_) {
            // The first creation builds from the documents and fills the cache.
            CapsDBObject* first = Create();
            ok_ = first != nullptr;
            exported::ReleaseObject(first);
        }
    }

    bool Ok() const { return ok_; }
    const test::FakeHost& Host() const { return module_.Host(); }
    CapsDBObject* Create() { return module_.Create(bench::kLargeModelId); }

private:
    bench::BenchModule module_;
    bool ok_ = false;
};

// Creates an object from the cache and releases it, again and again. Without
// `timeRelease` the release of each object is left out of the timing, so
// that the creation alone can be set against the floor below (the pause
// itself costs little next to a creation).
void CreateObjectsFromCache(benchmark::State& state, bool timeRelease) {
    HostSetup setup;
    if (!setup.Ok()) {
        state.SkipWithError("no object");
        return;
    }
    for (auto _ : state) {
        CapsDBObject* object = setup.Create();
        benchmark::DoNotOptimize(object);
        if (!timeRelease) state.PauseTiming();
        exported::ReleaseObject(object);
        if (!timeRelease) state.ResumeTiming();
    }
}

void BM_HostCreateObjectFromCache(benchmark::State& state) { CreateObjectsFromCache(state, true); }
BENCHMARK(BM_HostCreateObjectFromCache)->Unit(benchmark::kMillisecond);

void BM_HostCreateObjectFromCacheAlone(benchmark::State& state) {
    CreateObjectsFromCache(state, false);
}
BENCHMARK(BM_HostCreateObjectFromCacheAlone)->Unit(benchmark::kMillisecond);

// The floor of a creation from the cache: copying the largest value that the
// module stored (the compiled model) out of the host and inflating it.
void BM_HostCacheValueFloor(benchmark::State& state) {
    HostSetup setup;
    const std::vector<std::uint8_t>* largest = nullptr;
    for (const auto& [name, value] : setup.Host().Values())
        if (!largest || value.size() > largest->size()) largest = &value;
    if (!setup.Ok() || !largest) {
        state.SkipWithError("no stored value");
        return;
    }
    std::size_t rawBytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(*largest);
        BinaryArchive archive;
        if (!archive.LoadPacked(copy)) {
            state.SkipWithError("the stored value does not inflate");
            break;
        }
        rawBytes = archive.Data().size();
        benchmark::DoNotOptimize(archive.Data().data());
    }
    state.counters["packed_bytes"] = static_cast<double>(largest->size());
    state.counters["raw_bytes"] = static_cast<double>(rawBytes);
}
BENCHMARK(BM_HostCacheValueFloor)->Unit(benchmark::kMillisecond);

// The bytes of an ITEM record as a host receives it: every record and every
// text (with its NUL) reachable from it.
std::size_t TextBytes(const char16_t* text) {
    return text ? (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t) : 0;
}

std::size_t ConstraintBytes(const ConstraintNode* rule) {
    std::size_t bytes = 0;
    for (; rule; rule = rule->next) {
        bytes += sizeof(ConstraintNode) + TextBytes(rule->fixedValue);
        for (const ConditionNode* c = rule->conditions; c; c = c->next)
            bytes += sizeof(ConditionNode) + TextBytes(c->itemName) + TextBytes(c->value) +
                     TextBytes(c->operatorText);
    }
    return bytes;
}

std::size_t ItemBytes(const ItemNode* item) {
    if (!item) return 0;
    std::size_t bytes = sizeof(ItemNode) + TextBytes(item->name) + TextBytes(item->secondText) +
                        TextBytes(item->currentValue) + TextBytes(item->savedValue) +
                        TextBytes(item->typeName) + ConstraintBytes(item->constraints);
    const std::u16string_view type = item->typeName;
    if (type == u"pickone") {
        for (auto* pick = static_cast<const PickOneOptionNode*>(item->typeData); pick;
             pick = pick->next) {
            bytes += sizeof(PickOneOptionNode) + TextBytes(pick->entryName) +
                     TextBytes(pick->displayText) + ConstraintBytes(pick->constraints);
            for (const DataValueNode* value = pick->dataValues; value; value = value->next)
                bytes += sizeof(DataValueNode) + TextBytes(value->text);
        }
    } else if (type == u"range") {
        bytes += sizeof(RangeFormatNode);
    } else if (type == u"string" && item->typeData) {
        bytes += sizeof(StringFormatNode) +
                 TextBytes(static_cast<const StringFormatNode*>(item->typeData)->charType);
    } else if (type == u"table" && item->typeData) {
        bytes += sizeof(TableFormatNode) +
                 TextBytes(static_cast<const TableFormatNode*>(item->typeData)->columnNames);
    }
    return bytes;
}

// Reads every item as a host filling a dialog does: CDB_GetItem, then
// CDB_ReleaseList. Every item is read once before the loop, so that the
// entries' rule results that the creation's revalidation left to be worked
// out on the first read are not counted. "per_item" is the time of one item.
void BM_HostGetEveryItem(benchmark::State& state) {
    HostSetup setup;
    CapsDBObject* object = setup.Ok() ? setup.Create() : nullptr;
    if (!object) {
        state.SkipWithError("no object");
        return;
    }
    const std::vector<std::u16string> names = test::AllItemNames(object);
    for (const std::u16string& name : names)
        exported::ReleaseList(exported::GetItem(object, name.c_str()));
    for (auto _ : state) {
        for (const std::u16string& name : names) {
            ItemNode* item = exported::GetItem(object, name.c_str());
            benchmark::DoNotOptimize(item);
            exported::ReleaseList(item);
        }
    }
    state.counters["items"] = static_cast<double>(names.size());
    state.counters["per_item"] = benchmark::Counter(
        static_cast<double>(names.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    exported::ReleaseObject(object);
}
BENCHMARK(BM_HostGetEveryItem)->Unit(benchmark::kMillisecond);

// The floor of reading every item: for each, one allocation of the bytes of
// its records and texts, filled by a copy, and freed.
void BM_HostGetEveryItemFloor(benchmark::State& state) {
    HostSetup setup;
    CapsDBObject* object = setup.Ok() ? setup.Create() : nullptr;
    if (!object) {
        state.SkipWithError("no object");
        return;
    }
    std::vector<std::size_t> sizes;
    for (const std::u16string& name : test::AllItemNames(object)) {
        ItemNode* item = exported::GetItem(object, name.c_str());
        sizes.push_back(ItemBytes(item));
        exported::ReleaseList(item);
    }
    exported::ReleaseObject(object);
    const std::vector<unsigned char> source(*std::max_element(sizes.begin(), sizes.end()), 1);
    std::size_t total = 0;
    for (auto _ : state) {
        for (std::size_t bytes : sizes) {
            auto* block = new unsigned char[bytes];
            std::memcpy(block, source.data(), bytes);
            benchmark::DoNotOptimize(block);
            delete[] block;
            total += bytes;
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["bytes_per_item"] =
        static_cast<double>(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0})) /
        static_cast<double>(sizes.size());
    state.counters["per_item"] = benchmark::Counter(
        static_cast<double>(sizes.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostGetEveryItemFloor)->Unit(benchmark::kMillisecond);

// Sets a pick-one feature back and forth between two of its entries with
// mode 0, so that every set is accepted and revalidates the whole model.
void BM_HostSetOneValue(benchmark::State& state) {
    HostSetup setup;
    CapsDBObject* object = setup.Ok() ? setup.Create() : nullptr;
    if (!object) {
        state.SkipWithError("no object");
        return;
    }
    std::u16string name;
    std::vector<std::u16string> values;
    NameNode* features = exported::GetFeatureNameList(object);
    for (NameNode* node = features; node && values.size() < 2; node = node->next) {
        ItemNode* item = exported::GetItem(object, node->text);
        if (item && item->typeName == std::u16string(u"pickone")) {
            values.clear();
            for (auto* entry = static_cast<PickOneOptionNode*>(item->typeData);
                 entry && values.size() < 2; entry = entry->next) {
                if (!entry->unavailable &&
                    exported::SetItemCurrentValue(object, node->text, entry->entryName, 0))
                    values.emplace_back(entry->entryName);
            }
            name = node->text;
        }
        exported::ReleaseList(item);
    }
    exported::ReleaseList(features);
    if (values.size() < 2) {
        state.SkipWithError("no feature with two settable entries");
        exported::ReleaseObject(object);
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const int accepted =
            exported::SetItemCurrentValue(object, name.c_str(), values[next].c_str(), 0);
        if (accepted != 1) {
            state.SkipWithError("a set was refused");
            break;
        }
        next ^= 1;
    }
    exported::ReleaseObject(object);
}
BENCHMARK(BM_HostSetOneValue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace capsdb
