// The customization steps on documents of 1, 10 and 100 times a realistic
// size of each kind of element that a step reads per element: feature locks
// of distinct items and of one item (taken, refused, or offered to a feature
// that takes every lock), modified items of distinct names, the pick-one
// children of one modified item and the data values of one of them, popups
// of one type and of distinct types, and device settings of one driver. Each is timed from the bytes (parse and step)
// beside the bare parse of the same bytes, its floor; the time per element
// stays flat as the document grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/xml/xml_document.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

enum class Kind {
    LocksDistinct,
    LocksOneItem,
    LocksRefused,
    LocksPassive,
    ModifyDistinct,
    ModifyPickOnes,
    DataValues,
    Popups,
    PopupTypes,
    DeviceSettings
};

// Elements of a realistic document of each kind.
constexpr int RealisticCount(Kind kind) {
    switch (kind) {
        case Kind::LocksDistinct:
            return 20;
        case Kind::LocksOneItem:
        case Kind::LocksRefused:
        case Kind::LocksPassive:
            return 5;
        case Kind::ModifyDistinct:
            return 10;
        case Kind::ModifyPickOnes:
            return 10;
        case Kind::DataValues:
            return 10;
        case Kind::Popups:
        case Kind::PopupTypes:
            return 5;
        case Kind::DeviceSettings:
            return 10;
    }
    return 1;
}

std::vector<std::uint8_t> Document(Kind kind, int count) {
    static const char* const kPickOnes[] = {"papersize", "duplex", "colorbw", "jobtype",
                                            "tonersaving"};
    std::string xml = "<qmt>";
    switch (kind) {
        case Kind::LocksDistinct:
            xml += "<featurelock>";
            for (int i = 0; i < count; ++i) {
                // The model's items first, then names it does not have.
                const std::string name = i < 5 ? kPickOnes[i] : "feature" + std::to_string(i);
                xml += "<item name='" + name + "'><pickone name='off'/><pickone name='on'/></item>";
            }
            xml += "</featurelock>";
            break;
        case Kind::LocksOneItem:
            xml += "<featurelock>";
            for (int i = 0; i < count; ++i)
                xml += "<item name='papersize'><pickone name='a3'/><pickone name='x" +
                       std::to_string(i) + "'/></item>";
            xml += "</featurelock>";
            break;
        case Kind::LocksRefused:
        case Kind::LocksPassive:
            // Every fixed and allowed value differs and none is an entry.
            xml += "<featurelock>";
            for (int i = 0; i < count; ++i)
                xml += std::string("<item name='") +
                       (kind == Kind::LocksRefused ? "papersize" : "btn_bench") + "' fixvalue='z" +
                       std::to_string(i) + "'><pickone name='x" + std::to_string(i) + "'/></item>";
            xml += "</featurelock>";
            break;
        case Kind::ModifyDistinct:
            // The model's items first, then names it does not have.
            xml += "<modifyitem>";
            for (int i = 0; i < count; ++i) {
                if (i < 2) {
                    xml += std::string("<item name='") + (i == 0 ? "jobname" : "username") +
                           "'><string max='12' required='yes'/></item>";
                } else if (i < 7) {
                    xml += std::string("<item name='") + kPickOnes[i - 2] +
                           "'><pickone name='off'><datavalue id='1' value='v'/></pickone></item>";
                } else {
                    xml += "<item name='item" + std::to_string(i) +
                           "'><string max='4'/><pickone name='e'/></item>";
                }
            }
            xml += "</modifyitem>";
            break;
        case Kind::ModifyPickOnes:
            xml += "<modifyitem><item name='papersize'>";
            for (int i = 0; i < count; ++i)
                xml += "<pickone name='e" + std::to_string(i) + "'><datavalue id='1' value='v'/>" +
                       "</pickone>";
            xml +=
                "<pickone name='a3'><datavalue id='1' value='A3'/></pickone></item></modifyitem>";
            break;
        case Kind::DataValues:
            xml += "<modifyitem><item name='papersize'><pickone name='a3'>";
            for (int i = 0; i < count; ++i)
                xml += "<datavalue id='" + std::to_string(i) + "' value='v'/>";
            xml += "</pickone></item></modifyitem>";
            break;
        case Kind::Popups:
            for (int i = 0; i < count; ++i)
                xml +=
                    "<popupbeforeprint type='jobtype' onetime='no'><item name='userid' "
                    "defaultstring='loginname' store='yes'/><item name='n" +
                    std::to_string(i) + "' defaultstring='blank'/></popupbeforeprint>";
            break;
        case Kind::PopupTypes:
            // The five types of the switch table, then types it does not
            // have.
            for (int i = 0; i < count; ++i) {
                static const char* const kTypes[] = {"usercode", "jobtype", "billingcode",
                                                     "authentications", "singlesignon"};
                const std::string type = i < 5 ? kTypes[i] : "type" + std::to_string(i);
                xml += "<popupbeforeprint type='" + type +
                       "' onetime='no'><item name='userid' defaultstring='blank'/>"
                       "<item name='n" +
                       std::to_string(i) + "' store='yes'/></popupbeforeprint>";
            }
            break;
        case Kind::DeviceSettings:
            for (int i = 0; i < count; ++i)
                xml +=
                    "<devicesettings independent='yes' drivername='D'><item name='papersize' "
                    "value='a3'/><item name='n" +
                    std::to_string(i) + "' value='1'/></devicesettings>";
            break;
    }
    xml += "</qmt>";
    return std::vector<std::uint8_t>(xml.begin(), xml.end());
}

bool RunStep(Kind kind, CapsModel* model, const CustomizationFile* document) {
    ModelCustomizer customizer;
    switch (kind) {
        case Kind::LocksDistinct:
        case Kind::LocksOneItem:
        case Kind::LocksRefused:
        case Kind::LocksPassive: {
            FeatureLockApplier locks(u"bench");
            return locks.ApplyCustomizationLocks(model, document, u"bench", nullptr);
        }
        case Kind::ModifyDistinct:
        case Kind::ModifyPickOnes:
        case Kind::DataValues:
            return customizer.ApplyItemModifications(model, document);
        case Kind::Popups:
        case Kind::PopupTypes:
            return customizer.ApplyPopupSettings(model, document, u"bench", true);
        case Kind::DeviceSettings:
            return customizer.ApplyDeviceSettings(model, document, u"D", true);
    }
    return false;
}

// The step from the bytes, on a fresh model each time.
void BM_CustomizationStep(benchmark::State& state, Kind kind) {
    const int count = RealisticCount(kind) * static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> bytes = Document(kind, count);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CapsModel> model = test::MakeCustomizationModel();
        test::AddPopupItems(*model);
        model->AddItem(std::make_unique<ButtonFeature>(u"btn_bench", RuleList{}));
        state.ResumeTiming();
        const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
        if (!RunStep(kind, model.get(), document.get())) state.SkipWithError("step refused");
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = count;
    state.counters["per_element"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: libxml2's parse of the same bytes into a tree.
void BM_CustomizationParse(benchmark::State& state, Kind kind) {
    const int count = RealisticCount(kind) * static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> bytes = Document(kind, count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(XmlDocument::CreateFromMemory(bytes));
    }
    state.counters["elements"] = count;
    state.counters["per_element"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define CUSTOMIZATION_BENCH(kind)                                                         \
    BENCHMARK_CAPTURE(BM_CustomizationStep, kind, Kind::kind)->Arg(1)->Arg(10)->Arg(100); \
    BENCHMARK_CAPTURE(BM_CustomizationParse, kind, Kind::kind)->Arg(1)->Arg(10)->Arg(100)

CUSTOMIZATION_BENCH(LocksDistinct);
CUSTOMIZATION_BENCH(LocksOneItem);
CUSTOMIZATION_BENCH(LocksRefused);
CUSTOMIZATION_BENCH(LocksPassive);
CUSTOMIZATION_BENCH(ModifyDistinct);
CUSTOMIZATION_BENCH(ModifyPickOnes);
CUSTOMIZATION_BENCH(DataValues);
CUSTOMIZATION_BENCH(Popups);
CUSTOMIZATION_BENCH(PopupTypes);
CUSTOMIZATION_BENCH(DeviceSettings);

}  // namespace
}  // namespace capsdb
