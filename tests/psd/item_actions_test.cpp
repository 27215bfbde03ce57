#include "capsdb/psd/item_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/common/number_text.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/range_item.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/platform/module.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_builders.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kCacheName[] = u"CDB_ACTIONPSD";
constexpr char16_t kModelName[] = u"Sample P10";

// The test model: three pick-one items, a switch-like pick-one and two
// range items that hold one width in two units.
std::unique_ptr<CapsModel> MakeModel() {
    auto model = std::make_unique<CapsModel>();
    CapsModel* m = model.get();
    m->AddItem(test::MakePickOneItem(m, {.name = u"papersize",
                                         .rawDefault = u"A3",
                                         .entries = test::Named({u"A4", u"A3", u"Letter"})}));
    m->AddItem(test::MakePickOneItem(m, {.name = u"inputtray",
                                         .rawDefault = u"auto",
                                         .entries = test::Named({u"auto", u"tray2", u"tray3"})}));
    m->AddItem(test::MakePickOneItem(
        m, {.name = u"duplex", .rawDefault = u"off", .entries = test::Named({u"off", u"long"})}));
    m->AddItem(test::MakePickOneItem(
        m,
        {.name = u"media", .rawDefault = u"plain", .entries = test::Named({u"plain", u"thick"})}));
    m->AddItem(std::make_unique<RangeItem>(u"width_inch", u"feature", u"850", false, 0,
                                           std::vector<DataInfoEntry>{}, RuleList{}, 0, 100000, 1,
                                           1));
    m->AddItem(std::make_unique<RangeItem>(u"width_mm", u"feature", u"2159", false, 0,
                                           std::vector<DataInfoEntry>{}, RuleList{}, 0, 100000, 1,
                                           1));
    return model;
}

// The kinds of filter around an item, outermost first, down to the real
// item's type name.
std::vector<std::string> Layers(CapsItem* item) {
    std::vector<std::string> layers;
    while (item != nullptr) {
        if (dynamic_cast<ConversionChainFilter*>(item)) {
            layers.push_back("conversion");
        } else if (dynamic_cast<CorrectionFilter*>(item)) {
            layers.push_back("correction");
        } else if (dynamic_cast<ChainFilter*>(item)) {
            layers.push_back("chain");
        } else {
            const std::u16string type = item->GetTypeName();
            layers.emplace_back(type.begin(), type.end());
            break;
        }
        item = item->GetInnerItem();
    }
    return layers;
}

using LayerList = std::vector<std::string>;

class ItemActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousHandle_ = ModuleHandle.exchange(Handle());
        SetModuleFile(scratch_.Path() / "capsdb.so");
        callbacks_ = host_.Callbacks();
        storage_ = HostStorage(&callbacks_);
    }
    void TearDown() override {
        platform::SetModuleFileNameForTesting(Handle(), u"");
        ModuleHandle.store(previousHandle_);
    }

    static platform::InstanceHandle Handle() {
        static const int anchor = 0;
        return &anchor;
    }
    void SetModuleFile(const fs::path& path) {
        platform::SetModuleFileNameForTesting(Handle(), path.u16string());
    }
    fs::path PackagePath() const { return scratch_.Path() / "capsdb.psz"; }

    // Writes the main package with the fixture as its action document and
    // gives it a write time of its own, so that each version has its stamp.
    void WritePackage(const char* fixture, int version = 0) {
        test::PsdPackageBuilder builder;
        if (fixture != nullptr) {
            builder.AddFixture(kActionDocumentMember, std::string("actions/") + fixture);
        }
        WritePackage(builder, version);
    }
    void WritePackage(const test::PsdPackageBuilder& builder, int version = 0) {
        ASSERT_TRUE(builder.WriteTo(PackagePath()));
        fs::last_write_time(PackagePath(),
                            fs::file_time_type(std::chrono::hours(400000 + version)));
    }

    bool Load(CapsModel& model, const std::u16string& modelName = kModelName) {
        return LoadItemActions(&services_, &model, storage_, modelName);
    }

    std::size_t CacheWrites() const { return CountCalls(test::FakeHostCall::Kind::kSetData); }
    std::size_t CountCalls(test::FakeHostCall::Kind kind) const {
        std::size_t count = 0;
        for (const auto& call : host_.CallsFor(kCacheName)) {
            count += call.kind == kind ? 1 : 0;
        }
        return count;
    }

    // The cached value's model name, stamp and filter tags.
    struct CacheContents {
        std::u16string modelName;
        std::u16string stamp;
        std::vector<std::u16string> tags;
        std::vector<std::u16string> names;
    };
    CacheContents ReadCache() {
        CacheContents contents;
        auto value = host_.Value(kCacheName);
        EXPECT_TRUE(value.has_value());
        if (!value) {
            return contents;
        }
        BinaryArchive archive;
        EXPECT_TRUE(archive.LoadPacked(*value));
        archive.ReadString(contents.modelName);
        archive.ReadString(contents.stamp);
        // Read the filters against a model that holds every item, so that
        // each is read whole.
        auto model = MakeModel();
        std::u16string tag;
        while (archive.HasMoreThan(4) && archive.ReadString(tag)) {
            contents.tags.push_back(tag);
            std::unique_ptr<ItemFilter> filter;
            if (tag == kChainFilterTag) {
                filter = ReadChainFilter(archive, model.get(), nullptr);
            } else if (tag == kCorrectionFilterTag) {
                filter = ReadCorrectionFilter(archive, model.get(), nullptr);
            } else if (tag == kConversionChainFilterTag) {
                filter = ReadConversionChainFilter(archive, model.get(), nullptr);
            }
            EXPECT_TRUE(filter) << "unreadable filter";
            if (!filter) {
                break;
            }
            contents.names.push_back(filter->GetOwnName());
            model->ReplaceItem(std::move(filter));
        }
        EXPECT_EQ(archive.Remaining(), 0u);
        return contents;
    }

    std::u16string PackageStamp() {
        std::u16string stamp;
        EXPECT_TRUE(GetFileWriteStamp(PackagePath().u16string().c_str(), stamp));
        return stamp;
    }

    test::ScratchFolder scratch_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostStorage storage_;
    HostServices services_{u"tester"};
    platform::InstanceHandle previousHandle_ = nullptr;
};

TEST_F(ItemActionsTest, DocumentWrapsItemsInTheFixedOrderAndWritesTheCache) {
    WritePackage("actiondata.xml");
    auto model = MakeModel();
    EXPECT_TRUE(Load(*model));

    const struct {
        const char16_t* item;
        LayerList layers;
    } expected[] = {
        {u"papersize", {"chain", "pickone"}},
        {u"media", {"conversion", "correction", "chain", "pickone"}},
        {u"width_mm", {"conversion", "range"}},
        {u"width_inch", {"conversion", "range"}},
        {u"inputtray", {"correction", "pickone"}},
        {u"duplex", {"pickone"}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.item, e.item + std::char_traits<char16_t>::length(e.item)));
        EXPECT_EQ(Layers(model->FindItem(e.item)), e.layers);
    }
    EXPECT_EQ(model->ItemCount(), 6u);

    // The records as the document gives them.
    auto* chain = dynamic_cast<ChainFilter*>(model->FindItem(u"papersize"));
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetEntries().size(), 3u);
    EXPECT_EQ(chain->GetEntries()[0]->GetTrigger(), u"A4");
    EXPECT_EQ(chain->GetEntries()[0]->GetTarget(), u"inputtray");
    EXPECT_EQ(chain->GetEntries()[0]->GetValueExpression(), u"tray2");
    ASSERT_EQ(chain->GetEntries()[0]->GetConditions().size(), 1u);
    EXPECT_EQ(chain->GetEntries()[0]->GetConditions()[0]->GetItemName(), u"duplex");
    EXPECT_TRUE(chain->GetEntries()[1]->GetConditions().empty());
    // A chain element without a target.
    EXPECT_EQ(chain->GetEntries()[2]->GetTarget(), u"");
    auto* inputtray = dynamic_cast<CorrectionFilter*>(model->FindItem(u"inputtray"));
    ASSERT_NE(inputtray, nullptr);
    ASSERT_EQ(inputtray->GetCorrections().size(), 1u);
    // A correction element without a value: present and empty.
    EXPECT_TRUE(inputtray->GetCorrections()[0]->GetValueAttribute().HasValue());
    EXPECT_EQ(inputtray->GetCorrections()[0]->GetValueAttribute().GetValue(), u"");
    auto* widthInch = dynamic_cast<ConversionChainFilter*>(model->FindItem(u"width_inch"));
    ASSERT_NE(widthInch, nullptr);
    ASSERT_EQ(widthInch->GetSteps().size(), 1u);
    // Condition elements that give no condition are left out.
    ASSERT_EQ(widthInch->GetSteps()[0]->GetConditions().size(), 1u);
    EXPECT_EQ(widthInch->GetSteps()[0]->GetConditions()[0]->GetOperator(), u"!=");

    // The cache: model, stamp, then the chain, correction and conversion
    // passes in document order.
    EXPECT_EQ(CacheWrites(), 1u);
    CacheContents cache = ReadCache();
    EXPECT_EQ(cache.modelName, kModelName);
    EXPECT_EQ(cache.stamp, PackageStamp());
    EXPECT_EQ(cache.tags,
              (std::vector<std::u16string>{u"chainfilter", u"chainfilter", u"correctfileter",
                                           u"correctfileter", u"conversionchainfilter",
                                           u"conversionchainfilter", u"conversionchainfilter"}));
    EXPECT_EQ(cache.names,
              (std::vector<std::u16string>{u"papersize", u"media", u"media", u"inputtray", u"media",
                                           u"width_mm", u"width_inch"}));
}

TEST_F(ItemActionsTest, PlacedFiltersActOnTheModel) {
    WritePackage("actiondata.xml");
    auto model = MakeModel();
    ASSERT_TRUE(Load(*model));

    // Chain: A4 with duplex off sets the tray.
    EXPECT_TRUE(model->FindItem(u"papersize")->SetCurrentValue(u"A4", 0));
    EXPECT_EQ(model->FindItem(u"inputtray")->GetCurrentValue(), u"tray2");
    // Conversion: inch into mm and back.
    EXPECT_TRUE(model->FindItem(u"width_inch")->SetCurrentValue(u"1100", 0));
    EXPECT_EQ(model->FindItem(u"width_mm")->GetCurrentValue(), u"2794");
    // Correction and chain on one item: duplex long makes the correction
    // hold; the model revalidates without running away.
    EXPECT_TRUE(model->FindItem(u"duplex")->SetCurrentValue(u"long", 0));
    EXPECT_TRUE(model->FindItem(u"media")->SetCurrentValue(u"thick", 1));
    model->RevalidateAll();
    EXPECT_EQ(model->FindItem(u"media")->GetCurrentValue(), u"plain");
}

TEST_F(ItemActionsTest, ItemNamesWithQuotesFindTheirOwnElements) {
    // A name is compared as a literal: an apostrophe or quotation mark in it
    // neither breaks the selection nor reaches another item's element.
    test::PsdPackageBuilder builder;
    builder.AddText(kActionDocumentMember, R"(<?xml version="1.0" encoding="UTF-8"?>
<actionpsd>
  <item name="it's"><chain trigger="A4" target="inputtray" value="tray3"/></item>
  <item name='say "A3"'><chain trigger="A3" target="inputtray" value="tray2"/></item>
  <item name="both ' and &quot;"><correction value="plain"/></item>
</actionpsd>
)");
    WritePackage(builder);
    auto model = MakeModel();
    for (const char16_t* name : {u"it's", u"say \"A3\"", u"both ' and \""}) {
        model->AddItem(
            test::MakePickOneItem(model.get(), {.name = name,
                                                .rawDefault = u"plain",
                                                .entries = test::Named({u"plain", u"A4", u"A3"})}));
    }
    ASSERT_TRUE(Load(*model));
    EXPECT_EQ(Layers(model->FindItem(u"it's")), (LayerList{"chain", "pickone"}));
    EXPECT_EQ(Layers(model->FindItem(u"say \"A3\"")), (LayerList{"chain", "pickone"}));
    EXPECT_EQ(Layers(model->FindItem(u"both ' and \"")), (LayerList{"correction", "pickone"}));
    EXPECT_TRUE(model->FindItem(u"it's")->SetCurrentValue(u"A4", 0));
    EXPECT_EQ(model->FindItem(u"inputtray")->GetCurrentValue(), u"tray3");
    EXPECT_TRUE(model->FindItem(u"say \"A3\"")->SetCurrentValue(u"A3", 0));
    EXPECT_EQ(model->FindItem(u"inputtray")->GetCurrentValue(), u"tray2");
}

TEST_F(ItemActionsTest, SecondLoadTakesTheSameFiltersFromTheCache) {
    WritePackage("actiondata.xml");
    auto first = MakeModel();
    ASSERT_TRUE(Load(*first));
    ASSERT_EQ(CacheWrites(), 1u);

    // Same stamp, other document: a load that read the document would give
    // other filters.
    WritePackage("missing_items.xml");
    auto second = MakeModel();
    EXPECT_TRUE(Load(*second));
    EXPECT_EQ(CacheWrites(), 1u);
    for (const char16_t* name :
         {u"papersize", u"media", u"width_mm", u"width_inch", u"inputtray", u"duplex"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        EXPECT_EQ(Layers(second->FindItem(name)), Layers(first->FindItem(name)));
    }
    EXPECT_EQ(second->ItemCount(), 6u);
    auto* chain = dynamic_cast<ChainFilter*>(second->FindItem(u"papersize"));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetEntries().size(), 3u);
    EXPECT_EQ(chain->GetModel(), second.get());
    // The filters read from the cache act like the ones from the document.
    EXPECT_TRUE(second->FindItem(u"papersize")->SetCurrentValue(u"A4", 0));
    EXPECT_EQ(second->FindItem(u"inputtray")->GetCurrentValue(), u"tray2");
}

TEST_F(ItemActionsTest, CacheIsRewrittenWhenItDoesNotMatch) {
    struct Case {
        const char* label;
        int newVersion;             // a new package write time, or 0 for none
        const char16_t* modelName;  // the model of the second load
        std::vector<std::uint8_t> damagedValue;
    };
    const Case cases[] = {
        {"new package stamp", 1, kModelName, {}},
        {"other model", 0, u"Sample P20", {}},
        {"value does not unpack", 0, kModelName, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"value removed", 0, kModelName, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.RemoveValue(kCacheName);
        host_.ClearCalls();
        WritePackage("actiondata.xml");
        auto first = MakeModel();
        ASSERT_TRUE(Load(*first));
        if (c.newVersion != 0) {
            WritePackage("actiondata.xml", c.newVersion);
        }
        if (c.damagedValue.size() == 1) {
            host_.RemoveValue(kCacheName);
        } else if (!c.damagedValue.empty()) {
            host_.SetValue(kCacheName, c.damagedValue);
        }
        auto second = MakeModel();
        EXPECT_TRUE(Load(*second, c.modelName));
        EXPECT_EQ(CacheWrites(), 2u);
        EXPECT_EQ(Layers(second->FindItem(u"media")),
                  (LayerList{"conversion", "correction", "chain", "pickone"}));
        CacheContents cache = ReadCache();
        EXPECT_EQ(cache.modelName, c.modelName);
        EXPECT_EQ(cache.stamp, PackageStamp());
        EXPECT_EQ(cache.tags.size(), 7u);
    }
}

TEST_F(ItemActionsTest, DocumentNamingOnlyMissingItemsIsReadEveryTime) {
    WritePackage("missing_items.xml");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto model = MakeModel();
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), static_cast<std::size_t>(round));
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), LayerList{"pickone"});
        EXPECT_EQ(model->ItemCount(), 6u);
        CacheContents cache = ReadCache();
        EXPECT_EQ(cache.modelName, kModelName);
        EXPECT_EQ(cache.stamp, PackageStamp());
        EXPECT_TRUE(cache.tags.empty());
    }
}

TEST_F(ItemActionsTest, DuplicateItemElementsWrapTheItemTwicePerPass) {
    WritePackage("duplicate_items.xml");
    auto model = MakeModel();
    ASSERT_TRUE(Load(*model));
    EXPECT_EQ(Layers(model->FindItem(u"papersize")),
              (LayerList{"correction", "correction", "chain", "chain", "pickone"}));
    auto* outerChain =
        dynamic_cast<ChainFilter*>(model->FindItem(u"papersize")->GetInnerItem()->GetInnerItem());
    ASSERT_NE(outerChain, nullptr);
    auto* innerChain = dynamic_cast<ChainFilter*>(outerChain->GetInnerItem());
    ASSERT_NE(innerChain, nullptr);
    for (ChainFilter* chain : {outerChain, innerChain}) {
        ASSERT_EQ(chain->GetEntries().size(), 2u);
        EXPECT_EQ(chain->GetEntries()[0]->GetTrigger(), u"A4");
        EXPECT_EQ(chain->GetEntries()[1]->GetTrigger(), u"A3");
        // The first chain of each item element supplies the conditions of
        // the first entry: both elements' conditions.
        ASSERT_EQ(chain->GetEntries()[0]->GetConditions().size(), 2u);
        EXPECT_EQ(chain->GetEntries()[0]->GetConditions()[0]->GetItemName(), u"duplex");
        EXPECT_EQ(chain->GetEntries()[0]->GetConditions()[1]->GetItemName(), u"media");
        // There is no second chain under either item element.
        EXPECT_TRUE(chain->GetEntries()[1]->GetConditions().empty());
    }

    // Read back from the cache, the nesting is the same.
    auto again = MakeModel();
    ASSERT_TRUE(Load(*again));
    EXPECT_EQ(CacheWrites(), 1u);
    EXPECT_EQ(Layers(again->FindItem(u"papersize")),
              (LayerList{"correction", "correction", "chain", "chain", "pickone"}));
}

TEST_F(ItemActionsTest, NoUsablePackageOrDocumentGivesNoFiltersAndNoCache) {
    struct Case {
        const char* label;
        bool writePackage;
        std::optional<std::string> member;  // the action document's text
        const char* moduleFile;
    };
    const std::string document = test::ReadFixture("actions/actiondata.xml");
    const Case cases[] = {
        {"no package", false, document, "capsdb.so"},
        {"no action document", true, std::nullopt, "capsdb.so"},
        {"blank action document", true, " \n", "capsdb.so"},
        {"not well-formed", true, "<actionpsd><item name='papersize'>", "capsdb.so"},
        {"module suffix in capitals", true, document, "capsdb.SO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        fs::remove(PackagePath());
        SetModuleFile(scratch_.Path() / c.moduleFile);
        if (c.writePackage) {
            test::PsdPackageBuilder builder;
            builder.AddText(u"other.psd", "<other/>");
            if (c.member) {
                builder.AddText(kActionDocumentMember, *c.member);
            }
            WritePackage(builder);
        }
        auto model = MakeModel();
        EXPECT_FALSE(Load(*model));
        EXPECT_EQ(CacheWrites(), 0u);
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), LayerList{"pickone"});
    }
}

// A package file that held no usable document is not opened again while it
// is the same file (path, device, inode, size, write time): a rewrite in place
// that keeps all of these is taken for the file already seen. A file written
// too recently to be told apart from such a rewrite is not noted.
TEST_F(ItemActionsTest, APackageFileWithoutDocumentIsNotReadAgainWhileItIsTheSameFile) {
    const std::string document = test::ReadFixture("actions/actiondata.xml");
    // Packages of one size: the document under a name of the same length as
    // its own, or under its own.
    const auto package = [&document](bool named) {
        test::PsdPackageBuilder builder;
        builder.AddText(named ? std::u16string(kActionDocumentMember) : u"actiondata.psx",
                        document);
        return builder;
    };
    const auto identity = [this] { return platform::GetFileIdentity(PackagePath().u16string()); };

    // Settled: written an hour ago.
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    ASSERT_TRUE(package(false).WriteTo(PackagePath()));
    fs::last_write_time(PackagePath(), settled);
    const auto withoutDocument = identity();
    ASSERT_TRUE(withoutDocument);
    auto first = MakeModel();
    EXPECT_FALSE(Load(*first));
    ASSERT_TRUE(package(true).WriteTo(PackagePath()));
    fs::last_write_time(PackagePath(), settled);
    ASSERT_EQ(identity(), withoutDocument) << "the rewrite must keep the file's identity";
    auto second = MakeModel();
    EXPECT_FALSE(Load(*second));
    EXPECT_EQ(Layers(second->FindItem(u"papersize")), LayerList{"pickone"});
    EXPECT_EQ(CacheWrites(), 0u);
    // Another write time makes it another file: read.
    fs::last_write_time(PackagePath(), settled + std::chrono::seconds(1));
    auto third = MakeModel();
    EXPECT_TRUE(Load(*third));
    EXPECT_EQ(CacheWrites(), 1u);

    // Written just now: never noted, so the same rewrite is read.
    host_.ClearCalls();
    ASSERT_TRUE(package(false).WriteTo(PackagePath()));
    const auto fresh = fs::last_write_time(PackagePath());
    const auto freshIdentity = identity();
    auto fourth = MakeModel();
    EXPECT_FALSE(Load(*fourth));
    ASSERT_TRUE(package(true).WriteTo(PackagePath()));
    fs::last_write_time(PackagePath(), fresh);
    ASSERT_EQ(identity(), freshIdentity) << "the rewrite must keep the file's identity";
    auto fifth = MakeModel();
    EXPECT_TRUE(Load(*fifth));
    EXPECT_EQ(CacheWrites(), 1u);
}

// A creation whose budget refused a charge keeps nothing of the action
// document beyond itself: a document it could not afford is not noted as
// missing, and filters made after a refusal (around a model that may have
// been cut short) are not cached. The creation itself keeps the filters it
// made, and the next creation, with a whole budget, reads the document and
// writes the cache.
TEST_F(ItemActionsTest, ACreationWhoseBudgetRefusedAChargeKeepsNothingOfTheDocument) {
    struct Case {
        const char* label;
        CreationBudget::Allowance allowance;
        bool refuseFirst;  // a charge of the creation refused before
        bool firstRead;
    };
    CreationBudget::Allowance noNodes = CreationBudget::DefaultAllowance();
    noNodes.nodes = 0;
    const Case cases[] = {
        {"no nodes: the document is not read", noNodes, false, false},
        {"an earlier charge refused", CreationBudget::DefaultAllowance(), true, true},
    };
    int version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        // A settled package, which a missing document would be noted for.
        WritePackage("actiondata.xml");
        fs::last_write_time(PackagePath(), fs::file_time_type::clock::now() -
                                               std::chrono::hours(1) +
                                               std::chrono::seconds(++version));
        {
            CreationBudget budget(c.allowance);
            const CreationBudgetScope scope(budget);
            if (c.refuseFirst) {
                ASSERT_FALSE(budget.Charge(CreationBudget::Kind::Text,
                                           budget.Left(CreationBudget::Kind::Text) + 1));
            }
            auto cut = MakeModel();
            EXPECT_EQ(Load(*cut), c.firstRead);
            EXPECT_EQ(CacheWrites(), 0u);
            const LayerList media = c.firstRead
                                        ? LayerList{"conversion", "correction", "chain", "pickone"}
                                        : LayerList{"pickone"};
            EXPECT_EQ(Layers(cut->FindItem(u"media")), media);
        }
        CreationBudget whole;
        const CreationBudgetScope scope(whole);
        auto model = MakeModel();
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), 1u);
        EXPECT_EQ(Layers(model->FindItem(u"media")),
                  (LayerList{"conversion", "correction", "chain", "pickone"}));
        EXPECT_EQ(ReadCache().tags.size(), 7u);
    }
}

// ---- Damaged cache values --------------------------------------------------------------

// The item part of a cached filter, encoded independently of the module:
// `rawDefault` "@refitem:..." cannot be expanded without a model, which makes
// the reader fail.
test::ArchiveBytes& FilterOwnPart(test::ArchiveBytes& bytes, std::u16string_view name,
                                  std::u16string_view rawDefault) {
    bytes.Int32(0)
        .Text(name)
        .Text(u"")
        .Raw({0, 0})
        .Text(rawDefault)
        .Text(u"")
        .Raw({1, 1})
        .Text(u"nooption");
    bytes.Int32(0).Int32(0).Text(u"").Int32(0);
    return bytes;
}

TEST_F(ItemActionsTest, FailureWhileReadingTheCacheKeepsWhatWasPlaced) {
    WritePackage("actiondata.xml");
    const std::u16string stamp = PackageStamp();
    struct Case {
        const char* label;
        bool goodFilterFirst;
        bool expectReparse;
        LayerList papersize;
    };
    const Case cases[] = {
        // One chain filter placed, then the failure: the cache counts as
        // used and the document is not read.
        {"failure after a placed filter", true, false, {"chain", "pickone"}},
        // Nothing placed before the failure: the document is read again.
        {"failure before any filter", false, true, {"chain", "pickone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        test::ArchiveBytes bytes;
        bytes.Text(kModelName).Text(stamp);
        if (c.goodFilterFirst) {
            bytes.Text(u"chainfilter");
            FilterOwnPart(bytes, u"papersize", u"");
            bytes.Int32(1).Text(u"A4").Text(u"inputtray").Text(u"tray3").Int32(0);
        }
        bytes.Text(u"unknowntag");
        bytes.Text(u"correctfileter");
        FilterOwnPart(bytes, u"media", u"@refitem:media");
        bytes.Int32(0);
        host_.SetValue(kCacheName, bytes.Packed());

        auto model = MakeModel();
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), c.expectReparse ? 1u : 0u);
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), c.papersize);
        const LayerList media = c.expectReparse
                                    ? LayerList{"conversion", "correction", "chain", "pickone"}
                                    : LayerList{"pickone"};
        EXPECT_EQ(Layers(model->FindItem(u"media")), media);
        if (!c.expectReparse) {
            auto* chain = dynamic_cast<ChainFilter*>(model->FindItem(u"papersize"));
            ASSERT_NE(chain, nullptr);
            ASSERT_EQ(chain->GetEntries().size(), 1u);
            EXPECT_EQ(chain->GetEntries()[0]->GetValueExpression(), u"tray3");
        }
    }
}

TEST_F(ItemActionsTest, ArbitraryCacheContentsLeadToAReparse) {
    WritePackage("actiondata.xml");
    const std::u16string stamp = PackageStamp();
    const std::vector<std::vector<std::uint8_t>> tails = {
        {},
        {0xff, 0xff, 0xff, 0x7f},
        {0x10, 0x00, 0x00, 0x00, 'c', 0, 'h'},
        {0xfe, 0xff, 0xff, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05},
    };
    for (std::size_t i = 0; i < tails.size(); ++i) {
        SCOPED_TRACE(i);
        host_.ClearCalls();
        test::ArchiveBytes bytes;
        bytes.Text(kModelName).Text(stamp).Raw(tails[i]);
        host_.SetValue(kCacheName, bytes.Packed());
        auto model = MakeModel();
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), 1u);
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), (LayerList{"chain", "pickone"}));
    }
}

// Filters of one kind around one item in a cached value, each with
// `records` records of `conditions` conditions, none of which ever acts: a
// chain entry's trigger is never set, a correction's value is absent, a
// conversion's target is missing, a condition compares with a value that no
// item takes.
struct CachedGroup {
    const char16_t* tag;
    const char16_t* item;
    int filters;
    int records = 0;
    int conditions = 0;
};

void AppendFilters(test::ArchiveBytes& bytes, const CachedGroup& group) {
    const std::u16string_view tag = group.tag;
    for (int f = 0; f < group.filters; ++f) {
        bytes.Text(tag);
        FilterOwnPart(bytes, group.item, u"");
        bytes.Int32(group.records);
        for (int r = 0; r < group.records; ++r) {
            if (tag == kChainFilterTag) {
                bytes.Text(u"never").Text(u"papersize").Text(u"A3");
            } else if (tag == kCorrectionFilterTag) {
                bytes.Raw({0}).Text(u"");
            } else {
                bytes.Text(u"nosuchitem").Text(u"inchtomm_round");
            }
            bytes.Int32(group.conditions);
            for (int c = 0; c < group.conditions; ++c)
                bytes.Text(u"duplex").Text(u"==").Text(u"never").Text(u"").Text(u"");
        }
    }
}

// A cached value holds no more than a document within its bounds could
// give: at most 256 filters of a kind around one item, and beyond the first
// filter of its kind around its item, at most as many records and
// conditions (each filter counting one at least) as the passes may read
// again. A value past them is refused whole, before anything of it is
// placed, and the document is read instead (rewriting the value); a value
// within them is used. Either way the item then takes a set and a
// revalidation through whatever lies around it.
TEST_F(ItemActionsTest, CachedFiltersAreReadWithTheDocumentsBounds) {
    WritePackage("actiondata.xml");
    const std::u16string stamp = PackageStamp();
    constexpr int kPerItem = static_cast<int>(kMaxActionFiltersPerItem);
    constexpr int kAgain = static_cast<int>(kMaxActionDocumentRereads);
    const char16_t* const chain = kChainFilterTag;
    const char16_t* const correction = kCorrectionFilterTag;
    const char16_t* const conversion = kConversionChainFilterTag;
    struct Case {
        const char* label;
        std::vector<CachedGroup> groups;
        bool used;
    };
    const Case cases[] = {
        {"as many chain filters around an item as a document gives",
         {{chain, u"duplex", kPerItem}},
         true},
        {"one chain filter more", {{chain, u"duplex", kPerItem + 1}}, false},
        {"as many filters of each kind",
         {{chain, u"duplex", kPerItem},
          {correction, u"duplex", kPerItem},
          {conversion, u"duplex", kPerItem}},
         true},
        {"one conversion chain filter more",
         {{chain, u"duplex", kPerItem},
          {correction, u"duplex", kPerItem},
          {conversion, u"duplex", kPerItem + 1}},
         false},
        {"filters beyond the first holding as much as a document reads again",
         {{chain, u"duplex", 1, 1}, {chain, u"duplex", 1, 1, kAgain - 2}, {chain, u"duplex", 1}},
         true},
        {"one condition more",
         {{chain, u"duplex", 1, 1}, {chain, u"duplex", 1, 1, kAgain - 1}, {chain, u"duplex", 1}},
         false},
        {"10,000 chain filters around an item", {{chain, u"duplex", 10000}}, false},
        {"70,000 chain filters around an item", {{chain, u"duplex", 70000}}, false},
        {"filters of an item the model lacks are passed over",
         {{chain, u"nosuchitem", 2 * kPerItem}, {correction, u"duplex", 1, 1}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        // A filter of another item first, then the groups.
        test::ArchiveBytes bytes;
        bytes.Text(kModelName).Text(stamp);
        AppendFilters(bytes, {chain, u"papersize", 1, 1});
        for (const CachedGroup& group : c.groups) AppendFilters(bytes, group);
        // Refused by the bounds, not by the value's size.
        ASSERT_LE(bytes.Data().size(), kMaxActionCacheRawLength);
        host_.SetValue(kCacheName, bytes.Packed());

        auto model = MakeModel();
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), c.used ? 0u : 1u);
        auto* papersize = dynamic_cast<ChainFilter*>(model->FindItem(u"papersize"));
        ASSERT_NE(papersize, nullptr);
        // One entry from the value, three from the document.
        EXPECT_EQ(papersize->GetEntries().size(), c.used ? 1u : 3u);
        LayerList duplex;
        if (c.used) {
            for (auto group = c.groups.rbegin(); group != c.groups.rend(); ++group) {
                if (std::u16string_view(group->item) != u"duplex") continue;
                const std::u16string_view tag = group->tag;
                duplex.insert(duplex.end(), group->filters,
                              tag == kChainFilterTag        ? "chain"
                              : tag == kCorrectionFilterTag ? "correction"
                                                            : "conversion");
            }
        }
        duplex.push_back("pickone");
        EXPECT_EQ(Layers(model->FindItem(u"duplex")), duplex);
        const LayerList media = c.used ? LayerList{"pickone"}
                                       : LayerList{"conversion", "correction", "chain", "pickone"};
        EXPECT_EQ(Layers(model->FindItem(u"media")), media);
        EXPECT_EQ(model->ItemCount(), 6u);

        EXPECT_TRUE(model->FindItem(u"duplex")->SetCurrentValue(u"long", 0));
        model->RevalidateAll();
        EXPECT_EQ(model->FindItem(u"duplex")->GetCurrentValue(), u"long");
    }
}

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = from; i < bytes.size(); ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// The cached filters of a document: the value's bytes after the model name
// and the stamp, in hexadecimal.
std::string CachedFilterBytes(const std::vector<std::uint8_t>& packed) {
    BinaryArchive archive;
    EXPECT_TRUE(archive.LoadPacked(packed));
    std::u16string skipped;
    archive.ReadString(skipped);
    archive.ReadString(skipped);
    return Hex(archive.Data(), archive.ReadPosition());
}

// The model's filters written again in the order of the value's filters
// (named by `names`, in order): the n-th filter of a name is the n-th
// around its item from the inside.
std::string FiltersWrittenAgain(CapsModel& model, const std::vector<std::u16string>& names) {
    std::map<std::u16string, std::vector<CapsItem*>> stacks;
    for (const std::u16string& name : names) {
        std::vector<CapsItem*>& stack = stacks[name];
        if (!stack.empty()) continue;
        for (CapsItem* item = model.FindItem(name); dynamic_cast<ItemFilter*>(item) != nullptr;
             item = item->GetInnerItem())
            stack.insert(stack.begin(), item);
    }
    std::map<std::u16string, std::size_t> next;
    BinaryArchive out;
    for (const std::u16string& name : names) {
        std::vector<CapsItem*>& stack = stacks[name];
        const std::size_t n = next[name]++;
        EXPECT_LT(n, stack.size());
        if (n < stack.size()) stack[n]->Serialize(out);
    }
    return Hex(out.Data());
}

// Real documents make the same filters, byte for byte in their cached form,
// as the passes made before they read the entries from the document's index:
// tests/fixtures/actions/cached_filters.txt holds, for each document, the
// bytes that the earlier passes cached.
TEST_F(ItemActionsTest, RealDocumentsCacheTheSameFilters) {
    std::map<std::string, std::string> expected;
    {
        std::istringstream lines(test::ReadFixture("actions/cached_filters.txt"));
        std::string fixture;
        std::string hex;
        while (lines >> fixture >> hex) expected[fixture] = hex;
    }
    int version = 0;
    for (const char* fixture : {"actiondata.xml", "duplicate_items.xml", "mixed_items.xml"}) {
        SCOPED_TRACE(fixture);
        WritePackage(fixture, ++version);
        auto model = MakeModel();
        // The passes are answered by the document's index: libxml2 is asked
        // for no selection.
        const std::size_t selections = XmlDocument::SelectionsMade();
        ASSERT_TRUE(Load(*model));
        EXPECT_EQ(XmlDocument::SelectionsMade(), selections);
        const auto value = host_.Value(kCacheName);
        ASSERT_TRUE(value.has_value());
        const std::string bytes = CachedFilterBytes(*value);
        EXPECT_GT(bytes.size(), 100u);
        EXPECT_EQ(bytes, expected[fixture]);

        // Read back, the filters are the same, byte for byte, in the same
        // nesting.
        auto again = MakeModel();
        ASSERT_TRUE(Load(*again));
        EXPECT_EQ(CacheWrites(), 1u);
        EXPECT_EQ(FiltersWrittenAgain(*again, ReadCache().names), bytes);
        host_.ClearCalls();
    }
}

// An action document of `count` item elements named by `nameOf`, each with
// one chain entry and one condition. Items the model lacks get them without
// attributes, so that the largest documents stay within the ceiling on the
// text of a package document.
std::string ManyItems(int count, const std::function<std::string(int)>& nameOf) {
    std::string xml = "<actionpsd>";
    for (int i = 0; i < count; ++i) {
        const std::string name = nameOf(i);
        xml += "<item name='" + name + "'>";
        xml += name == "papersize" ? "<chain trigger='A4' target='inputtray' value='tray2'>"
                                     "<condition expression='duplex == off'/></chain>"
                                   : "<chain><condition/></chain>";
        xml += "</item>";
    }
    return xml + "</actionpsd>";
}

// The model's item, then one item of a long name with many bare chains, each
// of whose paths holds the name.
std::string LongNamedItem(std::size_t nameLength, int chains) {
    std::string xml = "<actionpsd><item name='papersize'><chain trigger='A4'/></item>";
    xml += "<item name='" + std::string(nameLength, 'n') + "'>";
    for (int i = 0; i < chains; ++i) xml += "<chain/>";
    return xml + "</item></actionpsd>";
}

// `count` elements of the model's item "papersize", each with a chain under
// a condition whose expression has `length` bytes, the last `extra` bytes
// more.
std::string SameNamedWithConditions(int count, std::size_t length, std::size_t extra = 0) {
    std::string xml = "<actionpsd>";
    for (int i = 0; i < count; ++i) {
        const std::size_t bytes = length + (i + 1 == count ? extra : 0);
        xml += "<item name='papersize'><chain trigger='A4' target='inputtray' value='tray2'>"
               "<condition expression='duplex == " +
               std::string(bytes - 10, 'x') + "'/></chain></item>";
    }
    return xml + "</actionpsd>";
}

// `count` elements of the model's item without entries, and one more with a
// chain.
std::string BareItemsAndOneChain(std::size_t count) {
    std::string xml = "<actionpsd>";
    for (std::size_t i = 0; i < count; ++i) xml += "<item name='papersize'/>";
    return xml + "<item name='papersize'><chain trigger='A4'/></item></actionpsd>";
}

// `count` elements of the name "absent", each with a chain and a condition,
// after an element whose first name, in a namespace, is "absent" too, and
// whose name in no namespace, which no element is read by, has `unread`
// chains.
std::string SameNamedAfterAnUnreadName(int count, int unread) {
    std::string xml = "<actionpsd xmlns:p='urn:p'><item p:name='absent' name='unread'>";
    for (int i = 0; i < unread; ++i) xml += "<chain/>";
    xml += "</item>";
    for (int i = 0; i < count; ++i) xml += "<item name='absent'><chain><condition/></chain></item>";
    return xml + "</actionpsd>";
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Documents far larger or far more repetitive than real ones: the item
// elements of distinct names are read in one pass over them, however many;
// a name given to so many elements that the passes would read more than the
// budget again, or a name so long on so many entries that their paths
// would pass the budget on path text, makes the document read as a missing
// one (no filters, nothing cached), while the same shapes within the
// budgets are read whole.
TEST_F(ItemActionsTest, LargeAndRepetitiveDocumentsAreReadOrRefusedByWhatTheyReadAgain) {
    const auto distinct = [](int i) {
        return i == 0 ? std::string("papersize") : "item" + std::to_string(i);
    };
    const auto same = [](int) { return std::string("absent"); };
    // Each same-named element reads the chain and the condition of all of
    // them: n elements read 2 n (n - 1) beyond one reading of each.
    const int withinBudget = 181;  // 2 * 181 * 180 = 65,160
    static constexpr std::size_t kSameNamedExpression = 58238;
    struct Case {
        const char* label;
        std::string document;
        bool read;
    };
    const Case cases[] = {
        {"5,000 items of distinct names", ManyItems(5000, distinct), true},
        {"33,000 items of distinct names", ManyItems(33000, distinct), true},
        {"one name on elements within the budget", ManyItems(withinBudget, same), true},
        {"one name on one element more", ManyItems(withinBudget + 1, same), false},
        {"one name on 5,000 elements", ManyItems(5000, same), false},
        // The element in front reads the others' entries again too: n + 1
        // elements read 2 n * n again. The entries of its own name in no
        // namespace are read by none, and so read again by none.
        {"one name on elements within the budget, one of them under a namespace",
         SameNamedAfterAnUnreadName(withinBudget, 0), true},
        {"one name on one element more, the first one's own entries unread",
         SameNamedAfterAnUnreadName(withinBudget + 1, 1000), false},
        // Each of 9 elements reads the text of all 9 again: 8 times their
        // 16 bytes of chain attributes and their expressions.
        {"one name on elements whose text read again is at the bound",
         SameNamedWithConditions(9, kSameNamedExpression, 2), true},
        {"one name on the same elements, one expression a byte longer",
         SameNamedWithConditions(9, kSameNamedExpression, 3), false},
        {"one name on 181 elements with conditions of 22 KB",
         SameNamedWithConditions(181, 22 * 1024), false},
        // Each element of a name wraps the item again when one of them has
        // entries, even without entries of its own.
        {"one name on as many elements as filters may wrap an item, one with a chain",
         BareItemsAndOneChain(kMaxActionFiltersPerItem - 1), true},
        {"one name on one element more", BareItemsAndOneChain(kMaxActionFiltersPerItem), false},
        {"one name on 60,000 elements, one with a chain", BareItemsAndOneChain(60000), false},
        // About 2,000 * (name + 60) units of paths.
        {"a name of 64 units on 100,000 entries", LongNamedItem(64, 100000), true},
        {"a name of 16 Ki units on 2,000 entries", LongNamedItem(16 * 1024, 2000), true},
        {"a name of 64 Ki units on 2,000 entries", LongNamedItem(64 * 1024, 2000), false},
    };
    static_assert(2000 * (16 * 1024 + 60) < kMaxActionDocumentPathUnits &&
                  2000 * (64 * 1024) > kMaxActionDocumentPathUnits);
    static_assert(8 * 9 * (16 + kSameNamedExpression) + 8 * 2 == kMaxActionDocumentRereadBytes);
    static_assert(2 * 181 * 180 <= kMaxActionDocumentRereads &&
                  2 * 182 * 181 > kMaxActionDocumentRereads);
    static_assert(2 * 181 * 181 <= kMaxActionDocumentRereads &&
                  2 * 182 * 182 - 1000 <= kMaxActionDocumentRereads &&
                  2 * 182 * 182 > kMaxActionDocumentRereads);
    int version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        test::PsdPackageBuilder builder;
        builder.AddText(kActionDocumentMember, c.document);
        WritePackage(builder, ++version);
        auto model = MakeModel();
        EXPECT_EQ(Load(*model), c.read);
        EXPECT_EQ(CacheWrites(), c.read ? 1u : 0u);
        // One chain filter for each element of the name.
        LayerList papersize(c.read ? CountOf(c.document, "'papersize'") : 0, "chain");
        papersize.push_back("pickone");
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), papersize);
    }
}

// Only the action document and its cache wrap items: a plug-in adds items
// of its own with CapsModel::AddItem, which wraps nothing. A plug-in's item
// under a name the model already holds stays beside the model's item,
// unwrapped, and by either route the name's filters, as many as one item may
// have, all go around the item the model finds by the name.
TEST_F(ItemActionsTest, AnItemAddedUnderAHeldNameStaysUnwrapped) {
    test::PsdPackageBuilder builder;
    builder.AddText(kActionDocumentMember, BareItemsAndOneChain(kMaxActionFiltersPerItem - 1));
    WritePackage(builder);
    const LayerList wrapped = [] {
        LayerList layers(kMaxActionFiltersPerItem, "chain");
        layers.push_back("pickone");
        return layers;
    }();
    for (const char* route : {"document", "cache"}) {
        SCOPED_TRACE(route);
        auto model = MakeModel();
        model->AddItem(test::MakePickOneItem(
            model.get(),
            {.name = u"papersize", .rawDefault = u"A4", .entries = test::Named({u"A4"})}));
        EXPECT_TRUE(Load(*model));
        EXPECT_EQ(CacheWrites(), 1u);
        std::vector<LayerList> named;
        for (CapsItem* item : model->GetItemsInPriorityOrder())
            if (item->GetName() == u"papersize") named.push_back(Layers(item));
        std::sort(named.begin(), named.end(),
                  [](const LayerList& a, const LayerList& b) { return a.size() < b.size(); });
        EXPECT_EQ(named, (std::vector<LayerList>{{"pickone"}, wrapped}));
        EXPECT_EQ(Layers(model->FindItem(u"papersize")), wrapped);
    }
}

// The index of the action document answers what libxml2 answers for the
// paths of the passes, for names that hold quotes, XPath syntax, non-ASCII
// text, an empty name, a name in a namespace and a name on several elements
// with different numbers of entries and conditions. Every element carries a
// "tag" so that the answers can be compared element by element.
TEST(ActionDocumentIndexTest, AnswersWhatThePathsSelect) {
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<actionpsd xmlns:p="urn:p">
  <item tag="i1" name="a">
    <chain tag="c1"><condition tag="k1" expression="x == 1"/><condition tag="k2"/></chain>
    <chain tag="c2"><condition tag="k3"/></chain>
    <correction tag="r1"/>
    <other tag="o1"><condition tag="k4"/></other>
  </item>
  <item tag="i2" name="it's"><chain tag="c3"/></item>
  <item tag="i3" name='say "A3"'><conversionchain tag="v1"><condition tag="k5"/></conversionchain></item>
  <item tag="i4" name="both ' and &quot;"><correction tag="r2"/></item>
  <item tag="i5" name="a']/chain | /actionpsd/item[@name='a"><chain tag="c4"/></item>
  <item tag="i6" name="x]/y"><chain tag="c5"><condition tag="k6"/></chain></item>
  <item tag="i7" name="Grö&#223;e &#x6F22;&#x5B57;"><chain tag="c6"/></item>
  <item tag="i8" name=""><chain tag="c7"/></item>
  <item tag="i9"><chain tag="c8"/></item>
  <item tag="i10" p:name="a"><chain tag="c9"/></item>
  <item tag="i11" name="a">
    <chain tag="c10"><condition tag="k7"/></chain>
    <chain tag="c11"/>
    <chain tag="c12"><condition tag="k8"/><deeper><condition tag="k9"/></deeper></chain>
    <conversionchain tag="v2"/>
  </item>
  <p:item tag="i12" name="a"><chain tag="c13"/></p:item>
</actionpsd>
<!-- after the root -->
)";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The index over a read-only document, as the passes read it, and over
    // a tree, whose libxml2 answers the paths the index leaves.
    const auto tree = XmlDocument::CreateFromMemory(bytes);
    ASSERT_TRUE(tree);
    const ActionDocument readOnly(XmlDocument::CreateReadOnlyFromMemory(bytes));
    const ActionDocument document(XmlDocument::CreateFromMemory(bytes));

    const auto tagsOf = [](const std::vector<XmlElement>& elements) {
        std::vector<std::string> tags;
        for (const XmlElement& element : elements)
            tags.push_back(WideToUtf8(element.GetAttribute(u"tag").GetValue()));
        return tags;
    };
    // The index's answer, which it must give, against libxml2's for the
    // same path; answers the tags of libxml2's.
    const auto compare = [&](const std::u16string& path) {
        SCOPED_TRACE(WideToUtf8(path));
        const std::vector<XmlElement> theirs = tree->SelectElements(path);
        const std::size_t selections = XmlDocument::SelectionsMade();
        for (const ActionDocument* indexed : {&readOnly, &document}) {
            const std::optional<std::vector<XmlElement>> mine = indexed->SelectIndexed(path);
            EXPECT_TRUE(mine.has_value());
            if (mine) {
                EXPECT_EQ(tagsOf(*mine), tagsOf(theirs));
            }
            EXPECT_EQ(tagsOf(SelectXmlElements(*indexed, path)), tagsOf(theirs));
        }
        // Answered by the index alone.
        EXPECT_EQ(XmlDocument::SelectionsMade(), selections);
        return tagsOf(theirs);
    };

    EXPECT_EQ(compare(kActionItemsPath).size(), 11u);

    const std::vector<std::u16string> asked = {
        u"a", u"it's", u"say \"A3\"", u"both ' and \"", u"a']/chain | /actionpsd/item[@name='a",
        u"x]/y", u"Grö\u00dfe \u6f22\u5b57", u"", u"A", u"a ", u"nothing", u"*"};
    std::size_t entriesSeen = 0;
    std::size_t conditionsSeen = 0;
    for (const std::u16string& name : asked) {
        for (const ActionEntryKind kind :
             {ActionEntryKind::Chain, ActionEntryKind::Correction, ActionEntryKind::Conversion}) {
            // The paths as the passes build them, one position beyond the
            // entries as well.
            const std::u16string entriesPath = ActionEntriesPath(ActionItemPath(name), kind);
            const std::size_t entries = compare(entriesPath).size();
            std::u16string n = u"1";
            for (std::size_t position = 1; position <= entries + 1; ++position) {
                conditionsSeen += compare(ActionEntryPath(entriesPath, n) + u"/condition").size();
                n = IncrementDecimalString(n);
            }
            entriesSeen += entries;
        }
    }
    // The comparison met entries and conditions, not only empty answers:
    // "a" alone gives c1, c2, c10, c11, c12, r1 and v2, with k1, k2 and k7
    // for its first chain, k3 for the second and k8 for the third.
    EXPECT_EQ(entriesSeen, 14u);
    EXPECT_EQ(conditionsSeen, 7u);

    // A position past every count selects nothing in either.
    compare(u"/actionpsd/item[@name='a']/chain[99999999999999999999999]/condition");
    // The index reads paths token by token, as XPath does: blanks between
    // tokens change nothing.
    compare(u"/actionpsd/item[ @name = 'a' ]/chain [2] / condition");

    // Paths the passes do not build go to libxml2, whatever they select.
    const std::u16string others[] = {
        u"/actionpsd/item[@name='a']",
        u"/actionpsd/item[@name='a']/chain[1]",
        u"/actionpsd/item[@name='a']/chain[01]/condition",
        u"/actionpsd/item[@name='a']/chain[0]/condition",
        u"/actionpsd/item[@name='a']/chainx",
        u"/actionpsd/item[@name='a']/chain/condition",
        u"/actionpsd/item[@name='a']/chain[1]//condition",
        u"/actionpsd//chain",
        u"/actionpsd/item/",
        u"/psd/item",
    };
    for (const std::u16string& path : others) {
        SCOPED_TRACE(WideToUtf8(path));
        EXPECT_FALSE(document.SelectIndexed(path).has_value());
        EXPECT_FALSE(readOnly.SelectIndexed(path).has_value());
        EXPECT_EQ(tagsOf(SelectXmlElements(document, path)), tagsOf(tree->SelectElements(path)));
    }
}

// The index reads a path as the path reader reads it: the same steps
// written otherwise are answered from the index with what libxml2 selects;
// a position written otherwise than the passes write it, or in
// parentheses, is left to libxml2.
TEST(ActionDocumentIndexTest, AnswersItsPathsHoweverTheyAreSpelled) {
    const std::string text = R"(<actionpsd>
  <item tag="i1" name="a"><chain tag="c1"/><chain tag="c2"><condition tag="k1"/></chain></item>
  <item tag="i2" name="it's"><correction tag="r1"><condition tag="k2"/></correction></item>
  <item tag="i3" name="a"><chain tag="c3"/><chain tag="c4"><condition tag="k3"/></chain></item>
</actionpsd>)";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const ActionDocument document(XmlDocument::CreateFromMemory(bytes));
    const ActionDocument readOnly(XmlDocument::CreateReadOnlyFromMemory(bytes));
    const auto tree = XmlDocument::CreateFromMemory(bytes);
    ASSERT_TRUE(tree);
    const auto tagsOf = [](const std::vector<XmlElement>& elements) {
        std::string tags;
        for (const XmlElement& element : elements) {
            tags += WideToUtf8(element.GetAttribute(u"tag").GetValue());
            tags += ' ';
        }
        return tags;
    };
    const struct {
        const char16_t* path;
        const char* tags;  // libxml2's answer
        bool indexed;
    } cases[] = {
        {u"/actionpsd/item['a' = @name]/chain", "c1 c2 c3 c4 ", true},
        {u"/actionpsd/child::item[attribute::name='a']/chain[2]/child::condition", "k1 k3 ", true},
        {u"/actionpsd/./item[@name=concat('it', \"'s\")]/correction[1]/condition", "k2 ", true},
        {u"/ actionpsd / item", "i1 i2 i3 ", true},
        {u"/actionpsd/item[@name='a']/chain[2.0]/condition", "k1 k3 ", false},
        {u"/actionpsd/item[@name='a']/chain[2e0]/condition", "k1 k3 ", false},
        {u"/actionpsd/item[@name='a']/chain[(2)]/condition", "k1 k3 ", false},
        {u"/actionpsd/item[@name='a'][2]/chain", "c3 c4 ", false},
        {u"/actionpsd/item[(@name='a')]/chain", "c1 c2 c3 c4 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_EQ(tagsOf(tree->SelectElements(c.path)), c.tags);
        for (const ActionDocument* holder : {&document, &readOnly}) {
            const std::optional<std::vector<XmlElement>> indexed = holder->SelectIndexed(c.path);
            EXPECT_EQ(indexed.has_value(), c.indexed);
            if (indexed) {
                EXPECT_EQ(tagsOf(*indexed), c.tags);
            }
        }
        EXPECT_EQ(tagsOf(SelectXmlElements(document, c.path)), c.tags);
    }
}

TEST(PackagePathOfModuleTest, ReplacesTheLastLibrarySuffix) {
    static const int anchor = 0;
    const platform::InstanceHandle previous = ModuleHandle.exchange(&anchor);
    const struct {
        const char16_t* module;
        const char16_t* package;
    } cases[] = {
        {u"/opt/drv/capsdb.so", u"/opt/drv/capsdb.psz"},
        {u"/opt/x.so/capsdb.so", u"/opt/x.so/capsdb.psz"},
        {u"/opt/drv/capsdb.SO", u"/opt/drv/capsdb.SO"},
        {u"/opt/drv/capsdb", u"/opt/drv/capsdb"},
    };
    for (const auto& c : cases) {
        platform::SetModuleFileNameForTesting(&anchor, c.module);
        EXPECT_EQ(PackagePathOfModule(), c.package);
    }
    platform::SetModuleFileNameForTesting(&anchor, u"");
    ModuleHandle.store(previous);
}

}  // namespace
}  // namespace capsdb
