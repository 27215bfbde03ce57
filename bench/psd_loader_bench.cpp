// Building a model from a large PSD document: about 300 items, 3,000
// entries and 2,000 rules, with data info, data values, device codes, option
// attributes and inner data that completes a third of the items. The parts
// are measured apart: parsing the two documents, the selections that read
// the item elements, and the whole build.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "capsdb/api/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_loader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

constexpr int kPickOneItems = 250;
constexpr int kEntriesPerItem = 12;
constexpr int kRangeItems = 25;
constexpr int kStringItems = 25;

std::string Name(const char* prefix, int index) { return prefix + std::to_string(index); }

std::string Condition(int item, int value) {
    return "<condition expression=\"" + Name("item", item % kPickOneItems) + " == " + Name("e", value % kEntriesPerItem) +
           "\"/>";
}

// 250 pick-one items of 12 entries (every fourth entry with a rule) and 4
// rules each (1,000 + 750 rules), 25 range and 25 string items with 10 rules
// each (another 500); one or two conditions per rule.
std::string ModelDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Bench 9000\">\n";
    for (int i = 0; i < kPickOneItems; ++i) {
        const bool option = i % 10 == 0;
        xml += "<item name=\"" + Name("item", i) + "\" category=\"" + (option ? "option" : "feature") +
               "\" type=\"pickone\" default=\"e0\" priority=\"" + std::to_string(100 + i) + "\">\n";
        if (i % 2 == 0) xml += "<datainfo id=\"1\" offset=\"0\" type=\"short\" size=\"2\"/>\n";
        for (int r = 0; r < 4; ++r) {
            xml += "<constraint fixvalue=\"e0\">" + Condition(i + r + 1, r) + (r % 2 ? Condition(i + 7, r + 1) : "") +
                   "</constraint>\n";
        }
        for (int e = 0; e < kEntriesPerItem; ++e) {
            xml += "<pickone name=\"" + Name("e", e) + "\">";
            if (i % 2 == 0) xml += "<datavalue id=\"1\" value=\"" + std::to_string(e * 3) + "\"/>";
            if (e % 4 == 1) xml += "<constraint>" + Condition(i + e, e + 1) + "</constraint>";
            if (option && e > 0) {
                xml += "<option id=\"" + std::to_string(e) + "\"/><optionattribute name=\"" + Name("feature", e % 3) +
                       "\" value=\"" + Name("v", i) + "\"/>";
            }
            xml += "</pickone>\n";
        }
        xml += "</item>\n";
    }
    for (int i = 0; i < kRangeItems; ++i) {
        xml += "<item name=\"" + Name("range", i) + "\" category=\"feature\" type=\"range\" default=\"1\">";
        for (int r = 0; r < 10; ++r) xml += "<constraint fixvalue=\"1\">" + Condition(i * 3 + r, r) + "</constraint>";
        xml += "<range min=\"1\" max=\"999\" step=\"1\" magnification=\"1\"/></item>\n";
    }
    for (int i = 0; i < kStringItems; ++i) {
        xml += "<item name=\"" + Name("text", i) + "\" category=\"feature\" type=\"string\" default=\"\">";
        for (int r = 0; r < 10; ++r) xml += "<constraint hidden=\"yes\">" + Condition(i * 5 + r, r) + "</constraint>";
        xml += "<string min=\"0\" max=\"64\" chartype=\"nocheck\"/></item>\n";
    }
    xml += "<item name=\"modelfamily\" category=\"attribute\" default=\"bench\"/>\n</model>\n</psd>\n";
    return xml;
}

// Completes every third pick-one item without data info, and adds 10 items.
std::string InnerDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<innerpsd version=\"1.0\">\n";
    for (int i = 1; i < kPickOneItems; i += 3) {
        xml += "<item name=\"" + Name("item", i) + "\" priority=\"5\"><datainfo id=\"2\" offset=\"0\" type=\"char\" size=\"1\"/>";
        for (int e = 0; e < kEntriesPerItem; ++e) {
            xml += "<pickone name=\"" + Name("e", e) + "\"><datavalue id=\"2\" value=\"" + std::to_string(e) + "\"/></pickone>";
        }
        xml += "</item>\n";
    }
    for (int i = 0; i < 10; ++i) {
        xml += "<item name=\"" + Name("inner", i) +
               "\" inneritem=\"yes\" category=\"feature\" type=\"pickone\" default=\"off\"><pickone name=\"off\"/><pickone name=\"on\"/></item>\n";
    }
    xml += "</innerpsd>\n";
    return xml;
}

struct BenchDocuments {
    BenchDocuments()
        : modelBytes(test::TextBytes(ModelDocument())),
          innerBytes(test::TextBytes(InnerDocument())),
          model(PsdDocument::Create(modelBytes)),
          inner(PsdDocument::Create(innerBytes)) {}

    test::Bytes modelBytes;
    test::Bytes innerBytes;
    std::unique_ptr<PsdDocument> model;
    std::unique_ptr<PsdDocument> inner;
};

const BenchDocuments& Documents() {
    static const BenchDocuments documents;
    return documents;
}

void BM_PsdParseDocuments(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    for (auto _ : state) {
        auto model = PsdDocument::Create(documents.modelBytes);
        auto inner = PsdDocument::Create(documents.innerBytes);
        benchmark::DoNotOptimize(model.get());
        benchmark::DoNotOptimize(inner.get());
    }
    state.counters["model_bytes"] = static_cast<double>(documents.modelBytes.size());
}
BENCHMARK(BM_PsdParseDocuments)->Unit(benchmark::kMillisecond);

void BM_PsdReadItemElements(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    std::size_t elements = 0;
    for (auto _ : state) {
        PsdItemIndex model;
        model.Build(*documents.model, ModelItemTest(u"Bench 9000"));
        PsdItemIndex inner;
        inner.Build(*documents.inner, InnerItemTest());
        elements = model.NodeCount() + inner.NodeCount();
        benchmark::DoNotOptimize(elements);
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PsdReadItemElements)->Unit(benchmark::kMillisecond);

void BM_PsdBuildModel(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    HostServices services(u"bench");
    std::size_t items = 0;
    for (auto _ : state) {
        auto model = BuildModelFromPsd(u"Bench 9000", *documents.model, *documents.inner, &services, false, nullptr);
        if (!model) {
            state.SkipWithError("no model");
            break;
        }
        items = model->ItemCount();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_PsdBuildModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
