// Inputs that reach the module through the host or through a value a user
// sets, each at 1x, 10x and 100x of a realistic size: the custom media type
// text read and linked into media-type items, the host's language list made
// into the "displaylanguage" item, and a string limit's character list set
// and then used to judge a value. Each prints a floor beside it: one pass
// over the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/custom/built_in_features.h"
#include "capsdb/device/custom_media_types.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// 1x, 10x and 100x of a realistic size.
template <int kRealistic>
void Scales(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(kRealistic)->Arg(kRealistic * 10)->Arg(kRealistic * 100);
}

// ---- Custom media types ------------------------------------------------------
// Realistic: 30 custom media types.
constexpr int kMediaTypes = 30;

std::u16string MediaTypeText(std::int64_t records) {
    std::u16string text;
    for (std::int64_t i = 1; i <= records; ++i) {
        text += u"plain\n+custom" + Wide(std::to_string(i % 8 + 1)) + u"\nUser paper " +
                Wide(std::to_string(i)) + u"\n33\n";
    }
    return text;
}

// A model with three media-type items of eight custom entries each and the
// listing item.
std::unique_ptr<CapsModel> MediaTypeModel() {
    auto model = std::make_unique<CapsModel>();
    for (const char16_t* name :
         {u"papersettings_mediatype", u"cover_mediatype", u"tab_mediatype"}) {
        test::PickOneSpec spec{
            .name = name, .rawDefault = u"plain", .entries = {{.name = u"plain"}}};
        for (int i = 1; i <= 8; ++i)
            spec.entries.push_back({.name = u"+custom" + Wide(std::to_string(i)), .custom = true});
        model->AddItem(test::MakePickOneItem(model.get(), spec));
    }
    model->AddItem(std::make_unique<StorageItem>(u"custommediatype_info", u"attribute", u""));
    return model;
}

void BM_CustomMediaTypeText(benchmark::State& state) {
    const std::u16string text = MediaTypeText(state.range(0));
    auto model = MediaTypeModel();
    for (auto _ : state) {
        const auto records = device::ReadCustomMediaTypeText(text);
        device::LinkCustomMediaTypes(model.get(), records);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CustomMediaTypeText)->Apply(Scales<kMediaTypes>)->Complexity(benchmark::oN);

void BM_CustomMediaTypeTextFloor(benchmark::State& state) {
    const std::u16string text = MediaTypeText(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), u'\n'));
}
BENCHMARK(BM_CustomMediaTypeTextFloor)->Apply(Scales<kMediaTypes>);

// ---- Host language list ------------------------------------------------------
// Realistic: 10 languages.
constexpr int kLanguages = 10;

std::u16string LanguageList(std::int64_t names) {
    std::u16string list;
    for (std::int64_t i = 0; i < names; ++i) list += u"Lang-" + Wide(std::to_string(i)) + u",";
    return list;
}

const char16_t* ListText(void* context, const char16_t*) {
    return static_cast<const std::u16string*>(context)->c_str();
}

void BM_DisplayLanguageList(benchmark::State& state) {
    std::u16string list = LanguageList(state.range(0));
    HostServiceTable table{};
    table.context = &list;
    table.listText = &ListText;
    const HostServices services(&table, u"bench", ValueAccessFunctions{});
    for (auto _ : state) {
        auto item = CreateDisplayLanguageFeature(&services, u"Model");
        benchmark::DoNotOptimize(item.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DisplayLanguageList)->Apply(Scales<kLanguages>)->Complexity(benchmark::oN);

void BM_DisplayLanguageListFloor(benchmark::State& state) {
    const std::u16string list = LanguageList(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(std::count(list.begin(), list.end(), u','));
}
BENCHMARK(BM_DisplayLanguageListFloor)->Apply(Scales<kLanguages>);

// ---- String limit character list --------------------------------------------
// Realistic: a list of 20 codes and a value of 256 units; both grow together.
constexpr int kCodes = 20;
constexpr int kValueUnitsPerCode = 256 / kCodes + 1;

std::u16string CodeList(std::int64_t codes, char16_t forbidden = u'A') {
    std::u16string chartype = u"alphanumeric;^0x5";
    chartype += forbidden;
    for (std::int64_t i = 0; i < codes; ++i) chartype += i % 2 == 0 ? u",0x2d" : u",^0x2e";
    return chartype;
}

// Sets the limit's character list (one of two, so that each set reads a new
// list), then a value through it.
void BM_StringLimitCodes(benchmark::State& state) {
    const std::u16string value(state.range(0) * kValueUnitsPerCode, u'a');
    StringLimitList limits;
    limits.push_back(
        std::make_unique<StringLimit>(0, -1, u"nocheck", false, false, false, RuleList{}));
    StringItem item(u"jobname", u"feature", u"", false, 0, {}, RuleList{}, std::move(limits));
    StringLimit& limit = *item.GetLimits().front();
    const StringLimitInfo lists[] = {{0, -1, CodeList(state.range(0), u'A'), 0, 0, 0},
                                     {0, -1, CodeList(state.range(0), u'B'), 0, 0, 0}};
    std::size_t next = 0;
    for (auto _ : state) {
        limit.SetLimitInfo(lists[next]);
        next ^= 1;
        if (!item.SetCurrentValue(value, 0)) state.SkipWithError("value refused");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StringLimitCodes)->Apply(Scales<kCodes>)->Complexity(benchmark::oN);

void BM_StringLimitCodesFloor(benchmark::State& state) {
    const std::u16string chartype = CodeList(state.range(0));
    const std::u16string value(state.range(0) * kValueUnitsPerCode, u'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::count(chartype.begin(), chartype.end(), u',') +
                                 std::count(value.begin(), value.end(), u'b'));
    }
}
BENCHMARK(BM_StringLimitCodesFloor)->Apply(Scales<kCodes>);

}  // namespace
}  // namespace capsdb
