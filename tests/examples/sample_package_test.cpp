// The sample package that the build packs from examples/sample: it opens as a
// main package, lists its model, builds the model with its features, and its
// rules change the other items as the sample promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_store.h"

#ifndef CAPSDB_SAMPLE_PACKAGE
#error "CAPSDB_SAMPLE_PACKAGE names the sample package that the build makes"
#endif

namespace capsdb {
namespace {

// The model that the rule cases build; the clone below points at the same PSD member.
constexpr char16_t kModel[] = u"Sample Laser C350";
// Listed first in the model list, and the model that the attribute and table tests build.
constexpr char16_t kClone[] = u"Sample Laser C350DN";
// The package member holding the PSD text that both model rows point to.
constexpr char16_t kModelMember[] = u"sample_laser.psd";

// Converts to UTF-8 only for failure messages and traces.
std::string Narrow(std::u16string_view text) { return WideToUtf8(text); }

}  // namespace

// Readable model-list rows in failure messages.
void PrintTo(const ModelListEntry& row, std::ostream* out) {
    *out << "{" << WideToUtf8(row.modelId) << ", " << WideToUtf8(row.psdMember) << ", "
         << WideToUtf8(row.precompiledMember) << ", " << WideToUtf8(row.releaseVersion) << ", "
         << row.checksum << "}";
}

namespace {

class SamplePackageTest : public ::testing::Test {
protected:
    // Opens the sample package afresh. On failure it records the failure but returns null instead
    // of aborting, so each caller decides whether to stop.
    std::unique_ptr<PsdStore> Open() {
        auto store =
            PsdStore::Create(&services_, HostStorage(), Utf8ToWide(CAPSDB_SAMPLE_PACKAGE), u"");
        EXPECT_NE(store, nullptr) << "the sample package does not open: " << CAPSDB_SAMPLE_PACKAGE;
        return store;
    }

    // Each Build opens its own store, which is destroyed on return while the model is handed back;
    // the tests go on using the models after that.
    std::unique_ptr<CapsModel> Build(std::u16string_view id) {
        auto store = Open();
        if (!store) return nullptr;
        auto model = BuildModel(*store, id);
        EXPECT_NE(model, nullptr) << Narrow(id);
        return model;
    }

    // The services shared by every store this fixture opens.
    HostServices services_{u"sample"};
};

// A missing item records a failure and yields null, which callers either skip or ASSERT on.
CapsItem* Item(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    EXPECT_NE(item, nullptr) << "no item " << Narrow(name);
    return item;
}

PickOneItem* PickOne(CapsModel& model, std::u16string_view name) {
    CapsItem* item = Item(model, name);
    // The pick-one behaviour is reached through the base item; dynamic_cast yields null when that
    // item is of another kind.
    auto* pickOne = item == nullptr ? nullptr : dynamic_cast<PickOneItem*>(item->GetBaseItem());
    EXPECT_NE(pickOne, nullptr) << Narrow(name) << " is no pick-one item";
    return pickOne;
}

// Collects the names in the order GetEntries gives them, which is the order the expected lists
// follow.
std::vector<std::u16string> EntryNames(PickOneItem& item) {
    std::vector<std::u16string> names;
    for (PickOneEntry* entry : item.GetEntries()) names.push_back(entry->GetName());
    return names;
}

TEST_F(SamplePackageTest, ModelListMatchesWhatAScanFindsAndTheModelIsNotModified) {
    auto store = Open();
    ASSERT_NE(store, nullptr);

    // The package carries its model list, and the list holds exactly the rows
    // that a package without one would give: the model rows of a scan, in
    // scan order, then the inner-data row.
    std::vector<std::uint8_t> listBytes;
    ASSERT_TRUE(store->MainPackage()->ReadEntry(kModelListMember, listBytes));
    const auto stored = ReadModelListRows(listBytes);
    ASSERT_TRUE(stored.has_value());
    // ScanPackage gives the model rows that a package without a list would produce; the inner-data
    // row is then appended after them.
    std::vector<ModelListEntry> expected = store->ScanPackage(*store->MainPackage());
    std::vector<std::uint8_t> innerBytes;
    ASSERT_TRUE(store->MainPackage()->ReadEntry(kInnerDataMember, innerBytes));
    // The inner-data row names the member as both model id and PSD member, with no precompiled
    // member, the default release version and the checksum of the member's bytes.
    expected.push_back(ModelListEntry{kInnerDataMember, kInnerDataMember, u"",
                                      kDefaultReleaseVersion, ByteChecksum(innerBytes)});
    EXPECT_EQ(*stored, expected);

    // Two models and the inner data: the clone, then the model, then the inner-data row.
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ((*stored)[0].modelId, kClone);
    EXPECT_EQ((*stored)[1].modelId, kModel);
    EXPECT_EQ((*stored)[2].modelId, kInnerDataMember);
    for (const ModelListEntry& row : *stored) {
        SCOPED_TRACE(Narrow(row.modelId));
        EXPECT_EQ(row.releaseVersion, u"1.0");
        EXPECT_TRUE(row.precompiledMember.empty());
    }
    EXPECT_EQ((*stored)[0].psdMember, kModelMember);
    // Both model rows point at the same PSD member, so their checksums match.
    EXPECT_EQ((*stored)[0].checksum, (*stored)[1].checksum);

    std::vector<std::uint8_t> modelBytes;
    ASSERT_TRUE(store->MainPackage()->ReadEntry(kModelMember, modelBytes));
    // The row's checksum is ByteChecksum over the member's bytes.
    EXPECT_EQ((*stored)[1].checksum, ByteChecksum(modelBytes));

    // The check member agrees with the row, so the model counts as unmodified.
    EXPECT_FALSE(IsPsdModified(kModelMember, (*stored)[1].checksum, store->MainPackage()));
    // A checksum different from the stored one marks the member as modified.
    EXPECT_TRUE(IsPsdModified(kModelMember, (*stored)[1].checksum + 1, store->MainPackage()));

    ASSERT_NE(store->FindModel(kClone), nullptr);
    // The clone resolves to the main package.
    EXPECT_EQ(store->FindModel(kClone)->package, PsdPackage::Main);
}

TEST_F(SamplePackageTest, ModelHasTheSampleFeaturesOptionsAndAttributes) {
    auto model = Build(kClone);
    ASSERT_NE(model, nullptr);
    // A freshly built model reports no changes.
    EXPECT_FALSE(model->IsModified());
    // Revalidation applies the rules first, so the table holds rule-adjusted values, such as
    // collate being hidden at one copy.
    model->RevalidateAll();

    struct Expected {
        const char16_t* name;
        const char16_t* category;
        const char16_t* type;
        const char16_t* value;
        bool hidden;
    };
    const Expected table[] = {
        {u"psdversion", u"attribute", u"attribute", u"1.2", true},
        {u"colorspec", u"attribute", u"attribute", u"color", true},
        {u"maxpapersize", u"attribute", u"attribute", u"a3", true},
        {u"lowertray", u"option", u"pickone", u"notinstalled", false},
        {u"finisher", u"option", u"pickone", u"installed", false},
        {u"mediatype", u"feature", u"pickone", u"plain", false},
        {u"papersize", u"feature", u"pickone", u"a4", false},
        {u"inputtray", u"feature", u"pickone", u"auto", false},
        {u"duplex", u"feature", u"pickone", u"longedge", false},
        {u"staple", u"feature", u"pickone", u"off", false},
        {u"copies", u"feature", u"range", u"1", false},
        // One copy needs no collation.
        {u"collate", u"feature", u"pickone", u"on", true},
        {u"colorbw", u"feature", u"pickone", u"color", false},
        {u"jobname", u"feature", u"string", u"", false},
        // Added by the inner data.
        {u"tonersave", u"feature", u"pickone", u"off", false},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(Narrow(expected.name));
        CapsItem* item = Item(*model, expected.name);
        // A missing item has already failed inside Item; skipping it keeps the rest of the table
        // checked.
        if (item == nullptr) continue;
        EXPECT_EQ(item->GetCategory(), expected.category);
        EXPECT_EQ(item->GetTypeName(), expected.type);
        EXPECT_EQ(item->GetCurrentValue(), expected.value);
        EXPECT_EQ(item->IsHidden(), expected.hidden);
    }

    PickOneItem* paperSize = PickOne(*model, u"papersize");
    ASSERT_NE(paperSize, nullptr);
    EXPECT_EQ(EntryNames(*paperSize),
              (std::vector<std::u16string>{u"a4", u"a5", u"a3", u"letter", u"legal", u"envelope_dl",
                                           u"envelope_c5", u"envelope_com10"}));
    // The inner data gives the paper sizes their job values.
    EXPECT_EQ(paperSize->GetDataValue(1), u"9");
    EXPECT_EQ(paperSize->FindEntry(u"envelope_dl")->GetDataValue(1), u"27");

    // Without the lower tray its entry is unavailable; a normal set is refused.
    PickOneItem* tray = PickOne(*model, u"inputtray");
    ASSERT_NE(tray, nullptr);
    // lowertray defaults to notinstalled, which makes tray2 unavailable.
    EXPECT_TRUE(tray->FindEntry(u"tray2")->IsUnavailable());
    // With 0 as the second argument the set is refused and the value stays auto, whereas
    // RulesChangeTheOtherItems passes 1 to force values.
    EXPECT_FALSE(tray->SetCurrentValue(u"tray2", 0));
    EXPECT_EQ(tray->GetCurrentValue(), u"auto");
}

// The sample carries the keys the module's own tables are built from: each
// table is there, sized by the sample's items.
TEST_F(SamplePackageTest, BuiltInTablesComeFromTheSampleKeys) {
    auto model = Build(kClone);
    ASSERT_NE(model, nullptr);
    // The tables are read only after revalidation.
    model->RevalidateAll();
    for (const char16_t* name : {u"papersettings_list", u"chapterpages_setting",
                                 u"chapterpages_combination", u"custompapersize_setting"}) {
        SCOPED_TRACE(Narrow(name));
        CapsItem* item = Item(*model, name);
        if (item != nullptr) {
            EXPECT_EQ(item->GetTypeName(), u"table");
        }
    }
    // One row per tray of the paper settings, two default custom sizes that
    // the document sizes show.
    EXPECT_EQ(Item(*model, u"papersettings_list")->GetCurrentValue(),
              u"tray1:unspecified;tray2:unspecified;manualfeed:unspecified;");
    // Each custom-size row holds a name, a unit and four numbers; both rows carry the same default
    // values.
    EXPECT_EQ(Item(*model, u"custompapersize_setting")->GetCurrentValue(),
              u"Custom Paper Size1:mm:8266:11690:2100:2970;"
              u"Custom Paper Size2:mm:8266:11690:2100:2970;");
    // currentmodel holds the id the model was built from.
    EXPECT_EQ(Item(*model, u"currentmodel")->GetCurrentValue(), kClone);
    PickOneItem* selection = PickOne(*model, u"modelselection");
    ASSERT_NE(selection, nullptr);
    // auto comes first, then the two model ids, in an order that differs from the model list's
    // clone-first order.
    EXPECT_EQ(EntryNames(*selection), (std::vector<std::u16string>{u"auto", kModel, kClone}));
}

// Forced settings, then a revalidation: what the rules make of every item
// the sample's rules touch.
TEST_F(SamplePackageTest, RulesChangeTheOtherItems) {
    using Settings = std::vector<std::pair<std::u16string, std::u16string>>;
    struct Outcome {
        std::u16string item;
        std::u16string value;
        bool hidden;
    };
    struct Case {
        const char* what;
        Settings settings;
        std::vector<Outcome> outcomes;
    };
    // Each case gives a description, the settings to force in order, and the values and hidden
    // flags expected after the rules run. For example, forcing mediatype to envelope moves
    // papersize to envelope_dl, inputtray to manualfeed and duplex to off.
    const Case cases[] = {
        {"envelopes go through the manual tray, in envelope sizes, single-sided",
         {{u"mediatype", u"envelope"}},
         {{u"papersize", u"envelope_dl", false},
          {u"inputtray", u"manualfeed", false},
          {u"duplex", u"off", false}}},
        {"an envelope size is kept for envelopes",
         {{u"mediatype", u"envelope"}, {u"papersize", u"envelope_c5"}},
         {{u"papersize", u"envelope_c5", false}, {u"inputtray", u"manualfeed", false}}},
        {"envelope sizes need envelopes",
         {{u"papersize", u"envelope_c5"}},
         {{u"papersize", u"a4", false}, {u"mediatype", u"plain", false}}},
        {"no duplex on transparencies",
         {{u"mediatype", u"transparency"}, {u"duplex", u"shortedge"}},
         {{u"duplex", u"off", false},
          {u"papersize", u"a4", false},
          {u"inputtray", u"auto", false}}},
        {"no duplex on labels", {{u"mediatype", u"labels"}}, {{u"duplex", u"off", false}}},
        {"duplex stays on thick paper",
         {{u"mediatype", u"thick"}, {u"duplex", u"shortedge"}},
         {{u"duplex", u"shortedge", false}}},
        {"the manual tray takes no A3",
         {{u"papersize", u"a3"}, {u"inputtray", u"manualfeed"}},
         {{u"papersize", u"a4", false}, {u"inputtray", u"manualfeed", false}}},
        {"A3 from the first tray",
         {{u"papersize", u"a3"}, {u"inputtray", u"tray1"}},
         {{u"papersize", u"a3", false}}},
        {"the second tray needs the lower tray",
         {{u"inputtray", u"tray2"}},
         {{u"inputtray", u"auto", false}}},
        {"the second tray with the lower tray installed",
         {{u"lowertray", u"installed"}, {u"inputtray", u"tray2"}},
         {{u"inputtray", u"tray2", false}}},
        {"stapling on plain paper", {{u"staple", u"topleft"}}, {{u"staple", u"topleft", false}}},
        {"stapling needs plain paper",
         {{u"staple", u"topleft"}, {u"mediatype", u"recycled"}},
         {{u"staple", u"off", false}}},
        {"stapling needs the finisher and is hidden without it",
         {{u"staple", u"dualleft"}, {u"finisher", u"notinstalled"}},
         {{u"staple", u"off", true}}},
        {"collation shows for several copies", {{u"copies", u"3"}}, {{u"collate", u"on", false}}},
        {"a monochrome model prints black and white",
         {{u"colorspec", u"monochrome"}},
         {{u"colorbw", u"blackandwhite", false}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own model of kModel, so no case depends on the ones before it.
        auto model = Build(kModel);
        ASSERT_NE(model, nullptr);
        // A first revalidation settles the defaults before the forced settings are applied on top
        // of them.
        model->RevalidateAll();
        for (const auto& [name, value] : c.settings) {
            CapsItem* item = Item(*model, name);
            ASSERT_NE(item, nullptr);
            // Flag 1 makes the set succeed even where the rules object, as with inputtray tray2
            // when no lower tray is installed. The next revalidation then lets the rules correct
            // the items, and that tray setting goes back to auto.
            EXPECT_TRUE(item->SetCurrentValue(value, 1)) << Narrow(name) << " = " << Narrow(value);
        }
        // The rules now adjust the other items, or undo a forced value, as when an envelope size
        // on plain media returns to a4.
        model->RevalidateAll();
        for (const Outcome& outcome : c.outcomes) {
            SCOPED_TRACE(Narrow(outcome.item));
            CapsItem* item = Item(*model, outcome.item);
            if (item == nullptr) continue;
            EXPECT_EQ(item->GetCurrentValue(), outcome.value);
            EXPECT_EQ(item->IsHidden(), outcome.hidden);
        }
    }
}

// The availability of the paper sizes follows the media type both ways.
TEST_F(SamplePackageTest, PaperSizesFollowTheMediaType) {
    auto model = Build(kModel);
    ASSERT_NE(model, nullptr);
    PickOneItem* paperSize = PickOne(*model, u"papersize");
    CapsItem* mediaType = Item(*model, u"mediatype");
    ASSERT_NE(paperSize, nullptr);
    ASSERT_NE(mediaType, nullptr);

    const std::vector<std::u16string> sheets = {u"a4", u"a5", u"a3", u"letter", u"legal"};
    const std::vector<std::u16string> envelopes = {u"envelope_dl", u"envelope_c5",
                                                   u"envelope_com10"};
    // Plain first, then envelope, so the second pass starts from the state the first pass left.
    for (const std::u16string media : {u"plain", u"envelope"}) {
        SCOPED_TRACE(Narrow(media));
        ASSERT_TRUE(mediaType->SetCurrentValue(media, 1));
        model->RevalidateAll();
        const bool envelope = media == u"envelope";
        for (const std::u16string& name : sheets) {
            SCOPED_TRACE(Narrow(name));
            // Sheet sizes are unavailable exactly when the media is envelope.
            EXPECT_EQ(paperSize->FindEntry(name)->IsUnavailable(), envelope);
        }
        for (const std::u16string& name : envelopes) {
            SCOPED_TRACE(Narrow(name));
            EXPECT_EQ(paperSize->FindEntry(name)->IsUnavailable(), !envelope);
        }
        // The current size moves to an available entry: a4 for plain paper, envelope_dl for
        // envelopes.
        EXPECT_EQ(paperSize->GetCurrentValue(), envelope ? u"envelope_dl" : u"a4");
    }

    // Back to plain paper: the sheets return, but the tray that the envelopes
    // chose stays, and it still takes no A3 or legal paper.
    ASSERT_TRUE(mediaType->SetCurrentValue(u"plain", 1));
    model->RevalidateAll();
    EXPECT_EQ(paperSize->GetCurrentValue(), u"a4");
    // The media change does not reset the tray the envelope pass chose.
    EXPECT_EQ(Item(*model, u"inputtray")->GetCurrentValue(), u"manualfeed");
    for (const std::u16string& name : sheets) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_EQ(paperSize->FindEntry(name)->IsUnavailable(), name == u"a3" || name == u"legal");
    }
    // Back on plain paper, the envelope sizes are unavailable again.
    EXPECT_TRUE(paperSize->FindEntry(u"envelope_dl")->IsUnavailable());
}

}  // namespace
}  // namespace capsdb
