/*
 * Builds small CapsModel instances from pick-one and storage items, runs one ModelFinalizer step
 * on each, and reads every touched item back by name. The colour cases describe which of
 * "colorbw", the device colour type, "colorspec" and "printer_colorspec" are present, and give the
 * current and saved values expected afterwards. The chain test wraps items in chain filters and
 * counts model walks through a stub item whose Revalidate is counted. Each table case builds its
 * own model, so no value carries from one case to the next.
 */
#include "capsdb/api/model_finalizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"
#include "tests/support/stub_item.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::PickOneSpec;

// A pick-one item with plain entries; `unavailable` entries carry a rule that
// always holds, so an ordinary set refuses them while a forced one does not.
void AddPickOne(CapsModel& model, const std::u16string& name, const std::u16string& value,
                const std::vector<std::u16string>& entries,
                const std::vector<std::u16string>& unavailable = {}) {
    std::vector<EntrySpec> specs;
    for (const std::u16string& entry : entries) {
        EntrySpec spec{.name = entry};
        // A name that appears twice in `unavailable` pushes the always-true rule twice; names not
        // among `entries` are ignored.
        for (const std::u16string& barred : unavailable) {
            if (barred == entry) spec.rules.push_back(test::Always());
        }
        specs.push_back(std::move(spec));
    }
    model.AddItem(test::MakePickOneItem(
        &model, PickOneSpec{.name = name, .rawDefault = value, .entries = std::move(specs)}));
}

void AddStorage(CapsModel& model, const std::u16string& name, const std::u16string& value) {
    // A storage item has no entry list, so it holds whatever value the test gives it, which is how
    // the device-filled values are modelled.
    model.AddItem(std::make_unique<StorageItem>(name, u"attribute", value));
}

std::u16string ValueOf(CapsModel& model, const std::u16string& name) {
    CapsItem* item = model.FindItem(name);
    // A missing item reads as "<absent>", so the expectations can tell an absent item apart from
    // one whose value is empty.
    return item ? item->GetCurrentValue() : u"<absent>";
}

std::u16string SavedOf(CapsModel& model, const std::u16string& name) {
    CapsItem* item = model.FindItem(name);
    // Same absent marker as ValueOf, but for the saved value. An item the finalizer never saved
    // reads as "" in the cases.
    return item ? item->GetSavedValue() : u"<absent>";
}

// One model of the colour items. Absent items are nullopt; each present item
// starts at the value given.
struct ColorCase {
    const char* label;
    // "colorbw": its entries and its starting value.
    std::optional<std::vector<std::u16string>> colorChoiceEntries;
    std::u16string colorChoice;
    // "geneinneritem_modelcolortype" (a storage item, as the device fills it).
    std::optional<std::u16string> deviceColorType;
    // "colorspec": starting value; entries "color" and "monochrome".
    std::optional<std::u16string> colorSpec;
    // When true, the "color" entry of colorspec carries the always-true rule, so an ordinary set
    // to "color" is refused and the starting value stays.
    bool colorSpecColorUnavailable;
    // "printer_colorspec": starting value; entries "color" and "monochrome".
    std::optional<std::u16string> printerColorSpec;

    // Expected values afterwards ("<absent>" for a missing item).
    std::u16string expectColorSpec;
    std::u16string expectPrinterColorSpec;
    std::u16string expectColorChoice;
    // Saved value of colorbw. The cases expect "blackandwhite" only where a monochrome device
    // forced colorbw; everywhere else it stays "".
    std::u16string expectColorChoiceSaved;
};

const std::vector<std::u16string> kColorChoiceEntries{u"color", u"blackandwhite"};
// colorbw without a "color" entry, which the finalizer reads as a monochrome-only model.
const std::vector<std::u16string> kMonoOnlyEntries{u"blackandwhite"};

TEST(ModelFinalizerTest, ColorModeFollowsColorCapabilityAndDeviceColorType) {
    // Worked case "monochrome device": colorbw starts at color, the device type is monochrome, and
    // colorspec and printer_colorspec both start at color. Afterwards colorspec and
    // printer_colorspec are monochrome, and colorbw is blackandwhite both current and saved. Any
    // device type other than "color" turns colorspec monochrome but leaves colorbw alone.
    const std::vector<ColorCase> cases{
        {"no colorbw: colorspec takes monochrome", std::nullopt, u"", std::nullopt, u"color", false,
         u"color", u"monochrome", u"color", u"<absent>", u"<absent>"},
        {"colorbw without a color entry: monochrome", kMonoOnlyEntries, u"blackandwhite",
         std::nullopt, u"color", false, std::nullopt, u"monochrome", u"<absent>", u"blackandwhite",
         u""},
        {"color entry, no device colour type: color, printer_colorspec untouched",
         kColorChoiceEntries, u"color", std::nullopt, u"monochrome", false, u"monochrome", u"color",
         u"monochrome", u"color", u""},
        {"color device: color, printer_colorspec color", kColorChoiceEntries, u"color", u"color",
         u"monochrome", false, u"monochrome", u"color", u"color", u"color", u""},
        {"monochrome device: colorbw blackandwhite and saved", kColorChoiceEntries, u"color",
         u"monochrome", u"color", false, u"color", u"monochrome", u"monochrome", u"blackandwhite",
         u"blackandwhite"},
        {"device type other than color counts as monochrome for colorspec only",
         kColorChoiceEntries, u"color", u"unknown", u"color", false, u"monochrome", u"monochrome",
         u"color", u"color", u""},
        {"monochrome device without printer_colorspec leaves colorbw alone", kColorChoiceEntries,
         u"color", u"monochrome", u"color", false, std::nullopt, u"monochrome", u"<absent>",
         u"color", u""},
        {"no colorspec: the device items are still adjusted", kColorChoiceEntries, u"color",
         u"monochrome", std::nullopt, false, u"color", u"<absent>", u"monochrome", u"blackandwhite",
         u"blackandwhite"},
        {"the colorspec set is an ordinary one: an unavailable entry is refused",
         kColorChoiceEntries, u"color", std::nullopt, u"monochrome", true, std::nullopt,
         u"monochrome", u"<absent>", u"color", u""},
    };

    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel model;
        if (c.colorChoiceEntries)
            AddPickOne(model, kColorChoiceItem, c.colorChoice, *c.colorChoiceEntries);
        if (c.deviceColorType) AddStorage(model, kDeviceColorTypeItem, *c.deviceColorType);
        if (c.colorSpec) {
            // colorspec always gets the entries "color" and "monochrome"; "color" is barred only
            // when the case asks for it.
            AddPickOne(model, kColorSpecItem, *c.colorSpec, {u"color", u"monochrome"},
                       c.colorSpecColorUnavailable ? std::vector<std::u16string>{u"color"}
                                                   : std::vector<std::u16string>{});
        }
        if (c.printerColorSpec) {
            AddPickOne(model, kPrinterColorSpecItem, *c.printerColorSpec,
                       {u"color", u"monochrome"});
        }

        ModelFinalizer finalizer(&model);
        finalizer.AdjustColorMode();

        // Comparing as UTF-8 lets a failure message show the two values as readable text.
        EXPECT_EQ(WideToUtf8(ValueOf(model, kColorSpecItem)), WideToUtf8(c.expectColorSpec));
        EXPECT_EQ(WideToUtf8(ValueOf(model, kPrinterColorSpecItem)),
                  WideToUtf8(c.expectPrinterColorSpec));
        EXPECT_EQ(WideToUtf8(ValueOf(model, kColorChoiceItem)), WideToUtf8(c.expectColorChoice));
        EXPECT_EQ(WideToUtf8(SavedOf(model, kColorChoiceItem)),
                  WideToUtf8(c.expectColorChoiceSaved));
    }
}

// Counts the model's walks.
class WalkCounter : public test::StubItem {
public:
    WalkCounter() : StubItem(u"walkcounter", u"") {}
    // Each call counts as one walk of the model, then the stub's own result is returned unchanged.
    bool Revalidate() override {
        ++walks;
        return StubItem::Revalidate();
    }
    int walks = 0;
};

// Creation sets "colorspec" as an ordinary set: when the action document
// chains it into items that each chain every other, every set through a
// chain filter outside that filter's own step applies its entries. One or
// two items end after a step each (1 + n walks); larger groups multiply
// their steps until the run's step cap ends them, every item set.
TEST(ModelFinalizerTest, ColorSpecSetChainsWithinTheRunsSteps) {
    // With 1 and 2 members the chains settle, giving 1 + n walks. With 12 and 13 members they run
    // until the run's step cap.
    for (int n : {1, 2, 12, 13}) {
        SCOPED_TRACE(n);
        CapsModel model;
        auto counterOwner = std::make_unique<WalkCounter>();
        WalkCounter* counter = counterOwner.get();
        model.AddItem(std::move(counterOwner));
        AddPickOne(model, kColorSpecItem, u"color", {u"color", u"monochrome"});
        // Member names are "g" followed by one letter from 'a' upward, so the 13 members run from
        // "ga" to "gm".
        const auto member = [](int i) { return u"g" + std::u16string(1, u'a' + i); };
        for (int i = 0; i < n; ++i)
            AddPickOne(model, member(i), u"color", {u"color", u"monochrome"});
        const auto place = [&](const std::u16string& name, ChainEntryList entries) {
            // The filter wraps the item already stored under `name`. The argument is found before
            // ReplaceItem runs, so the wrapped item is the one the filter replaces.
            model.ReplaceItem(CreateChainFilter(name, model.FindItem(name), &model, entries));
        };
        ChainEntryList fromColorSpec;
        // Setting colorspec to monochrome chains member 0 to monochrome, which starts the chain
        // among the members.
        fromColorSpec.push_back(
            std::make_unique<ChainEntry>(u"monochrome", member(0), u"monochrome", ConditionList{}));
        place(kColorSpecItem, std::move(fromColorSpec));
        // Every member chains every other member to monochrome. With n = 1 the single member's
        // list is empty.
        for (int i = 0; i < n; ++i) {
            ChainEntryList entries;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                entries.push_back(std::make_unique<ChainEntry>(u"monochrome", member(j),
                                                               u"monochrome", ConditionList{}));
            }
            place(member(i), std::move(entries));
        }

        // No "colorbw": colorspec takes monochrome.
        ModelFinalizer(&model).AdjustColorMode();
        // n = 1 gives 2 walks and n = 2 gives 3 walks; 12 and 13 both stop at
        // ChainRunScope::kMaxChainSteps.
        ASSERT_EQ(counter->walks, n <= 2 ? 1 + n : ChainRunScope::kMaxChainSteps);
        // Even when the cap ends the run, every member has already been set.
        for (int i = 0; i < n; ++i) EXPECT_EQ(ValueOf(model, member(i)), u"monochrome");
    }
}

TEST(ModelFinalizerTest, MaxPaperSizeFollowsTheDevice) {
    struct Case {
        const char* label;
        std::optional<std::u16string> device;
        bool pickOneTarget;  // else a storage item
        std::u16string expect;
    };
    // A storage target takes any size. A pick-one target offering only a4 and a3 refuses "tabloid"
    // and keeps a4.
    const std::vector<Case> cases{
        {"both present: the device's size is taken", u"a3", false, u"a3"},
        {"no device item: unchanged", std::nullopt, false, u"a4"},
        {"an ordinary set: a size the item does not offer is refused", u"tabloid", true, u"a4"},
        {"an ordinary set: an offered size is taken", u"a3", true, u"a3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel model;
        if (c.device) AddStorage(model, kDeviceMaxPaperSizeItem, *c.device);
        if (c.pickOneTarget) {
            AddPickOne(model, kMaxPaperSizeItem, u"a4", {u"a4", u"a3"});
        } else {
            AddStorage(model, kMaxPaperSizeItem, u"a4");
        }
        ModelFinalizer(&model).AdjustMaxPaperSize();
        EXPECT_EQ(WideToUtf8(ValueOf(model, kMaxPaperSizeItem)), WideToUtf8(c.expect));
    }

    // Without the target item nothing is set anywhere.
    CapsModel model;
    AddStorage(model, kDeviceMaxPaperSizeItem, u"a3");
    ModelFinalizer(&model).AdjustMaxPaperSize();
    // A count of one shows the finalizer did not create the missing target item.
    EXPECT_EQ(model.ItemCount(), 1u);
    EXPECT_EQ(ValueOf(model, kDeviceMaxPaperSizeItem), u"a3");
}

TEST(ModelFinalizerTest, RunAdjustsBothAndANullModelIsLeftAlone) {
    CapsModel model;
    AddPickOne(model, kColorChoiceItem, u"color", kColorChoiceEntries);
    AddPickOne(model, kColorSpecItem, u"monochrome", {u"color", u"monochrome"});
    AddStorage(model, kDeviceMaxPaperSizeItem, u"a3");
    AddStorage(model, kMaxPaperSizeItem, u"a4");

    // colorbw has a "color" entry and there is no device colour type, so colorspec moves from
    // monochrome to color. The device size a3 replaces a4.
    ModelFinalizer(&model).Run();
    EXPECT_EQ(ValueOf(model, kColorSpecItem), u"color");
    EXPECT_EQ(ValueOf(model, kMaxPaperSizeItem), u"a3");

    // A finalizer without a model has nothing to adjust and must not fail.
    ModelFinalizer empty(nullptr);
    // Run on a finalizer built over nullptr must return without touching any model.
    empty.Run();
}

}  // namespace
}  // namespace capsdb
