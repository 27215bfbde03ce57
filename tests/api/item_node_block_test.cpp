// The ITEM record that CDB_GetItem builds straight from an item, in one
// block, against the record built record by record from the item's info:
// every item of a model holding each item kind, in a sequence of states
// (rules holding and not, values forced without a revalidation, locks, custom
// entries switched on and linked), must give the same record field by field.
#include "capsdb/api/item_node_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/api/result_list_builder.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/model/table_item.h"
#include "tests/api/item_node_dump.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::Always;
using test::WhenItemIs;

constexpr char16_t kDuplex[] = u"duplex";
constexpr char16_t kGenerated[] = u"geneinneritem_modelcolortype";

test::EntrySpec Entry(std::u16string name, std::vector<test::RuleSpec> rules = {},
                      bool custom = false) {
    test::EntrySpec spec;
    spec.name = std::move(name);
    spec.rules = std::move(rules);
    spec.custom = custom;
    spec.dataValues = {{1, spec.name + u"-1"}};
    return spec;
}

// A rule that holds while the switch and the generated item are both on.
test::RuleSpec BothOn() {
    test::RuleSpec spec;
    spec.conditions = {{kGenerated, u"==", u"on"}, {kDuplex, u"==", u"on"}};
    return spec;
}

// The record from the item (asked first, so that it must bring stale
// results up to date itself; with the block sizes kept from its last build)
// and the record from its info, as text.
struct RecordPair {
    std::string fromItem;
    std::string fromInfo;
    bool block = false;
};

RecordPair BuildBoth(CapsItem& item, ItemNodeSizes& sizes) {
    RecordPair pair;
    ItemNode* fromItem = BuildItemNodeFromItem(item, &sizes);
    ItemNode* fromInfo = BuildItemNode(item.GetItemInfo());
    pair.fromItem = test::DumpItemNode(fromItem);
    pair.fromInfo = test::DumpItemNode(fromInfo);
    pair.block = fromItem != nullptr && IsItemNodeBlock(*fromItem);
    ReleaseResultList(fromItem);
    ReleaseResultList(fromInfo);
    return pair;
}

PickOneItem& Media(CapsModel& model) {
    return static_cast<PickOneItem&>(*model.FindItem(u"media"));
}

// One item of every kind the model knows, several of them wrapped in
// filters, with rules on a switch and on a generated inner item.
class ItemNodeBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::AddSwitch(model_, kDuplex);
        test::AddSwitch(model_, kGenerated);

        test::PickOneSpec media;
        media.name = u"media";
        media.rawDefault = u"glossy";
        media.rules = {WhenItemIs(kDuplex, u"on", u"glossy")};
        media.rules.push_back(WhenItemIs(kGenerated, u"on"));
        media.rules.back().hidden = u"yes";
        media.entries = {
            Entry(u"plain", {WhenItemIs(kDuplex, u"on")}),
            Entry(u"glossy"),
            Entry(u"generatedOnly", {WhenItemIs(kGenerated, u"on")}),
            Entry(u"mixed", {BothOn()}),
            Entry(u"always", {Always()}),
            Entry(u"+custom1", {}, true),
            Entry(u"+custom2", {}, true),
            Entry(u"custompapersize3", {}, true),
            Entry(u"custompapersize12", {}, true),
        };
        media.entries[1].displayText = u"Glossy \"Photo\"";
        std::unique_ptr<PickOneItem> mediaItem = test::MakePickOneItem(&model_, media);
        // Switched off, as a custom entry read from a model is until the
        // host's custom media types name it.
        auto* custom = dynamic_cast<CustomPickOneEntry*>(mediaItem->FindEntry(u"+custom1"));
        ASSERT_NE(custom, nullptr);
        custom->SetCustomText(u"");
        model_.AddItem(std::move(mediaItem));

        test::PickOneSpec tray;
        tray.name = u"tray";
        tray.rawDefault = u"upper";
        tray.noReset = true;
        tray.entries = {Entry(u"upper"), Entry(u"lower", {WhenItemIs(kDuplex, u"on")})};
        model_.AddItem(test::MakePickOneItem(&model_, tray));

        model_.AddItem(std::make_unique<RangeItem>(
            u"copies", u"feature", u"1", false, 0, std::vector<DataInfoEntry>{},
            test::MakeRules(&model_, {WhenItemIs(kDuplex, u"on", u"2")}), 1, 999, 1, 10));

        StringLimitList limits;
        limits.push_back(
            std::make_unique<StringLimit>(0, 8, u"nocheck", false, false, false,
                                          test::MakeRules(&model_, {WhenItemIs(kDuplex, u"on")})));
        limits.push_back(std::make_unique<StringLimit>(1, 64, u"alphanumeric;0x20", false, true,
                                                       true, RuleList{}));
        model_.AddItem(std::make_unique<StringItem>(u"jobname", u"feature", u"", false, 0,
                                                    std::vector<DataInfoEntry>{}, RuleList{},
                                                    std::move(limits)));

        StringLimitList heldLimits;
        heldLimits.push_back(std::make_unique<StringLimit>(0, 8, u"nocheck", false, false, false,
                                                           test::MakeRules(&model_, {Always()})));
        model_.AddItem(std::make_unique<StringItem>(u"everylimitheld", u"feature", u"", false, 0,
                                                    std::vector<DataInfoEntry>{}, RuleList{},
                                                    std::move(heldLimits)));

        TableLimitList tableLimits;
        tableLimits.push_back(std::make_unique<TableLimit>(
            20, test::MakeRules(&model_, {WhenItemIs(kDuplex, u"on")})));
        tableLimits.push_back(std::make_unique<TableLimit>(5, RuleList{}));
        model_.AddItem(std::make_unique<TableItem>(
            u"pages", u"feature", u"", false, std::vector<DataInfoEntry>{}, RuleList{},
            std::vector<std::u16string>{u"from", u"to:page"}, std::move(tableLimits)));

        model_.AddItem(std::make_unique<StorageItem>(u"note", u"attribute", u"none"));
        model_.AddItem(std::make_unique<StorageItem>(u"oddity", u"string", u"x"));
        model_.AddItem(std::make_unique<ButtonFeature>(
            u"button", test::MakeRules(&model_, {WhenItemIs(kDuplex, u"on")})));

        CorrectionList corrections;
        model_.ReplaceItem(
            CreateCorrectionFilter(u"copies", model_.FindItem(u"copies"), &model_, corrections));
        ChainEntryList chain;
        model_.ReplaceItem(CreateChainFilter(u"tray", model_.FindItem(u"tray"), &model_, chain));
        model_.RevalidateAll();
    }

    CapsModel model_;
};

TEST_F(ItemNodeBlockTest, EveryItemInEveryStateGivesTheRecordOfItsInfo) {
    struct State {
        const char* label;
        std::function<void(CapsModel&)> apply;
    };
    const std::vector<State> states = {
        {"as loaded", [](CapsModel&) {}},
        {"rules on the switch hold",
         [](CapsModel& model) {
             test::SetSwitch(model, kDuplex, true);
             model.RevalidateAll();
         }},
        {"rules on the generated item hold too",
         [](CapsModel& model) {
             test::SetSwitch(model, kGenerated, true);
             model.RevalidateAll();
         }},
        {"values forced without a revalidation",
         [](CapsModel& model) {
             ASSERT_TRUE(Media(model).SetCurrentValue(u"plain", 1));
             ASSERT_TRUE(model.FindItem(u"tray")->SetCurrentValue(u"lower", 1));
             test::SetSwitch(model, kDuplex, false);
         }},
        {"custom entries switched on and linked",
         [](CapsModel& model) {
             ASSERT_TRUE(Media(model).LinkCustomEntry(u"+custom2", u"plain", u"Custom Two"));
             model.RevalidateAll();
         }},
        {"locked",
         [](CapsModel& model) {
             ASSERT_TRUE(Media(model).AttachLock(std::make_unique<FeatureLock>(
                 true, u"plain", std::vector<std::u16string>{u"+custom2", u"mixed"})));
             ASSERT_TRUE(model.FindItem(u"jobname")
                             ->AttachLock(std::make_unique<FeatureLock>(
                                 true, u"abc", std::vector<std::u16string>{})));
             test::SetSwitch(model, kDuplex, true);
             model.RevalidateAll();
         }},
        {"switch off again", [](CapsModel& model) {
             test::SetSwitch(model, kDuplex, false);
             model.RevalidateAll();
         }}};

    std::string everything;
    // Kept over all states: a record that grew no longer fits the sizes of
    // its last block and is measured again; one that shrank fills a block
    // with room to spare.
    ItemNodeSizes sizes;
    std::size_t grown = 0;
    std::size_t shrunk = 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.label);
        state.apply(model_);
        for (CapsItem* item : model_.GetItemsInPriorityOrder()) {
            const std::u16string& name = item->GetName();
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            const ItemNodeSizes::Sizes before = sizes.For(*item->GetBaseItem());
            const RecordPair pair = BuildBoth(*item, sizes);
            const ItemNodeSizes::Sizes after = sizes.For(*item->GetBaseItem());
            if (before.recordBytes != 0 && after.recordBytes > before.recordBytes) ++grown;
            if (after.recordBytes < before.recordBytes) ++shrunk;
            EXPECT_EQ(pair.fromItem, pair.fromInfo);
            EXPECT_EQ(pair.block, pair.fromItem != "<no record>\n") << "every record is one block";
            everything += pair.fromItem;
        }
    }
    EXPECT_GT(grown, 0u);
    EXPECT_GT(shrunk, 0u);
    // The states reached what they are meant to show.
    for (const char* shown :
         {"locked=1", "readOnly=1", "hidden=1", "valueFixed=1", "unavailable=1",
          "\"available_custommedia1\"", "\"Custom Two\"", "\"custompapersize3\"", "STRN", "TABL",
          "RANG", "type=\"attribute\"", "<no record>"}) {
        EXPECT_NE(everything.find(shown), std::string::npos) << shown;
    }
    // Never listed: an entry whose holding rule has no condition, a custom
    // paper size beyond the configured number.
    for (const char* neverShown : {"padding!", "\"always\"", "\"custompapersize12\""}) {
        EXPECT_EQ(everything.find(neverShown), std::string::npos) << neverShown;
    }
}

}  // namespace
}  // namespace capsdb
