// Every item's value and flags on the large benchmark model after each of a
// sequence of sets, compared with what the module gave when the fixture was
// recorded. Guards the outcome and the order of revalidation while the model's
// storage and the creation path change. Set CAPSDB_RECORD_FIXTURES=1 to write
// the fixture anew (only when a change of outcome is intended).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/large_psd.h"
#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/api/result_list_builder.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/platform/file_time.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/system.h"
#include "tests/api/item_node_dump.h"
#include "tests/support/fake_host.h"
#include "tests/support/item_names.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

const char kFixture[] = CAPSDB_FIXTURES_DIR "/equivalence/large_model_sets.txt";

constexpr std::uint64_t kOneHour = 3600ull * 10000000ull;  // in file-time units

platform::InstanceHandle EquivalenceHandle() {
    static const int anchor = 0;
    return &anchor;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// One line per item: name, value, saved value, rule/fixed/hidden/read-only
// flags, and for a pick-one item each entry's unavailable and locked flags.
void DescribeItems(CapsDBObject* object, const std::vector<std::u16string>& names,
                   std::ostringstream& out) {
    for (const std::u16string& name : names) {
        ItemNode* item = exported::GetItem(object, name.c_str());
        if (!item) {
            out << Narrow(name.c_str()) << " missing\n";
            continue;
        }
        out << Narrow(item->name) << '=' << Narrow(item->currentValue)
            << " saved=" << Narrow(item->savedValue) << ' ' << item->ruleActive << item->valueFixed
            << item->hidden << item->readOnly << ' ' << Narrow(item->typeName);
        if (item->typeData && Narrow(item->typeName) == "pickone") {
            out << ' ';
            for (auto* entry = static_cast<PickOneOptionNode*>(item->typeData); entry;
                 entry = entry->next)
                out << entry->unavailable << entry->lockedOut;
        }
        out << '\n';
        exported::ReleaseList(item);
    }
}

struct SetStep {
    std::u16string item;
    std::u16string value;
    std::uint32_t mode;
};

// Pick-one sets spread over the model (both modes), then a range and a
// string item, then a value that the model has no entry for.
std::vector<SetStep> Steps() {
    std::vector<SetStep> steps;
    for (int k = 0; k < 14; ++k) {
        std::u16string item = u"item";
        for (char c : std::to_string(k * 37 % 250)) item += static_cast<char16_t>(c);
        std::u16string value = u"e";
        for (char c : std::to_string(k * 5 % 12 + 0)) value += static_cast<char16_t>(c);
        steps.push_back({item, value, static_cast<std::uint32_t>(k % 2)});
    }
    steps.push_back({u"range3", u"500", 0});
    steps.push_back({u"text2", u"abc", 0});
    steps.push_back({u"item10", u"nosuchentry", 0});
    steps.push_back({u"item0", u"e11", 1});
    return steps;
}

// The whole record for one object: the items before any set, then each
// set's answer and every item after it.
std::string Record(CapsDBObject* object) {
    std::ostringstream out;
    const std::vector<std::u16string> names = test::AllItemNames(object);
    out << "items " << names.size() << '\n';
    DescribeItems(object, names, out);
    for (const SetStep& step : Steps()) {
        const int accepted =
            exported::SetItemCurrentValue(object, step.item.c_str(), step.value.c_str(), step.mode);
        out << "set " << Narrow(step.item.c_str()) << ' ' << Narrow(step.value.c_str()) << ' '
            << step.mode << " -> " << accepted << '\n';
        DescribeItems(object, names, out);
    }
    return out.str();
}

class LargeModelEquivalence : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleHandle.store(EquivalenceHandle());
        platform::SetModuleFileNameForTesting(EquivalenceHandle(),
                                              (folder_.Path() / "capsdb64.so").u16string());
        platform::SetCommonAppDataFolderForTesting((folder_.Path() / "appdata").u16string());
        ASSERT_TRUE(bench::LargePackage().WriteTo(folder_.Path() / "capsdb64.psz"));
        // Settled, as an installed package is: its model list is kept after
        // the first object, so the second one is made without reading it.
        const std::u16string package = (folder_.Path() / "capsdb64.psz").u16string();
        const std::optional<std::uint64_t> written = platform::GetFileLastWriteTime(package);
        ASSERT_TRUE(written && platform::SetFileLastWriteTime(package, *written - kOneHour));
        callbacks_ = host_.Callbacks();
        services_ = host_.ServiceTable();
    }
    void TearDown() override {
        platform::SetModuleFileNameForTesting(EquivalenceHandle(), u"");
        platform::ResetSystemForTesting();
        ModuleHandle.store(nullptr);
    }
    CapsDBObject* Create() {
        return exported::CreateObject(bench::kLargeModelId, &callbacks_, &services_, u"equiv", 0, 0,
                                      nullptr);
    }

    test::ScratchFolder folder_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
};

// The object built from the documents and the one created from the host's
// cache give the recorded values and flags after every set.
TEST_F(LargeModelEquivalence, SetsGiveRecordedValuesAndFlags) {
    CapsDBObject* fromDocuments = Create();
    ASSERT_NE(fromDocuments, nullptr);
    const std::string built = Record(fromDocuments);
    exported::ReleaseObject(fromDocuments);

    CapsDBObject* fromCache = Create();
    ASSERT_NE(fromCache, nullptr);
    const std::string cached = Record(fromCache);
    exported::ReleaseObject(fromCache);

    if (std::getenv("CAPSDB_RECORD_FIXTURES")) {
        std::ofstream(kFixture, std::ios::binary) << built;
    }
    std::ifstream in(kFixture, std::ios::binary);
    ASSERT_TRUE(in) << kFixture;
    std::ostringstream expected;
    expected << in.rdbuf();
    // A set was refused and a set was accepted: the sequence exercises both.
    EXPECT_NE(built.find("-> 0\n"), std::string::npos);
    EXPECT_NE(built.find("-> 1\n"), std::string::npos);
    EXPECT_EQ(built, expected.str());
    EXPECT_EQ(cached, expected.str());
}

}  // namespace
}  // namespace capsdb

namespace capsdb {
namespace {

// A pick-one item locked to three of its entries and a string item locked to
// a value.
constexpr char kLocks[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<qmt version="1.0">
  <featurelock>
    <item name="item5"><pickone name="e1"/><pickone name="e2"/><pickone name="e3"/></item>
    <item name="text3" fixvalue="locked"/>
  </featurelock>
</qmt>
)";

// Every item's record from GetItem, built from the item in one block, is the
// record built from the item's info: before the sets and after each one
// (forced values included), with locks, hidden items and fixed values. (No
// entry of this model becomes unavailable: its rules keep every item at e0.)
TEST_F(LargeModelEquivalence, ItemRecordsEqualTheRecordsOfTheItemInfos) {
    host_.SetValue(u"UI_Customize", test::ToBytes(kLocks));
    CapsDBObject* object = Create();
    ASSERT_NE(object, nullptr);
    const std::vector<std::u16string> names = test::AllItemNames(object);
    std::string everything;
    const auto compareAll = [&](const std::string& label) {
        for (const std::u16string& name : names) {
            SCOPED_TRACE(label + ", " + Narrow(name.c_str()));
            ItemNode* fromItem = exported::GetItem(object, name.c_str());
            ItemNode* fromInfo = BuildItemNode(object->GetItemInfo(name));
            const std::string described = test::DumpItemNode(fromItem);
            EXPECT_EQ(described, test::DumpItemNode(fromInfo));
            everything += described;
            exported::ReleaseList(fromItem);
            exported::ReleaseList(fromInfo);
        }
    };
    compareAll("created");
    for (const SetStep& step : Steps()) {
        exported::SetItemCurrentValue(object, step.item.c_str(), step.value.c_str(), step.mode);
        compareAll("after " + Narrow(step.item.c_str()) + "=" + Narrow(step.value.c_str()));
    }
    exported::ReleaseObject(object);
    for (const char* shown : {"locked=1", "readOnly=1", "hidden=1", "valueFixed=1", "RANG", "STRN",
                              "type=\"attribute\""}) {
        EXPECT_NE(everything.find(shown), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace capsdb
