/*
 * Tests for the store that merges two model packages, plus the helpers that pick clone ids and
 * work out package paths. Most tests build packages with a builder, write them into a scratch
 * folder and open a store on them through `Open` or `PsdStore::Create`. They then compare the
 * store's rows with what `Merge` predicts from the expected rows of each package. Other tests
 * check the order in which a scan gives rows, where the checksums come from, which packages make
 * opening fail, and where the spec filter comes from. The last two tests swap in a test module
 * handle and a test data folder, and put the real ones back at the end.
 */
#include "capsdb/psd/psd_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/inner_data_filter.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_selection.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {

// Readable rows in failure messages.
void PrintTo(const ModelListRow& row, std::ostream* out) {
    *out << "{" << WideToUtf8(row.entry.modelId) << ", " << WideToUtf8(row.entry.psdMember) << ", "
         << WideToUtf8(row.entry.precompiledMember) << ", " << WideToUtf8(row.entry.releaseVersion)
         << ", " << row.entry.checksum << ", "
         << (row.package == PsdPackage::Main ? "main" : "extension") << "}";
}

namespace {

using test::Bytes;
using test::PsdPackageBuilder;

// The rows a store should hold: `main` first, then the rows of `extension`
// whose ids `main` does not have.
std::map<std::u16string, ModelListRow> Merge(const std::vector<ModelListEntry>& main,
                                             const std::vector<ModelListEntry>& extension) {
    // The map holds one row per id. `emplace` leaves an existing key untouched, so the first row
    // of an id wins, whether the repeat comes within one vector or across the two.
    std::map<std::u16string, ModelListRow> rows;
    for (const ModelListEntry& row : main)
        rows.emplace(row.modelId, ModelListRow{row, PsdPackage::Main});
    for (const ModelListEntry& row : extension) {
        // Inserted after every main row, so an extension row only lands when `main` lacks its id.
        // For example, "Sample P20" stays a Main row.
        rows.emplace(row.modelId, ModelListRow{row, PsdPackage::Extension});
    }
    return rows;
}

std::map<std::u16string, ModelListRow> Rows(const PsdStore& store) {
    // The map's range constructor keeps the first element of any repeated key. Keying by id makes
    // the comparison with `Merge` independent of the order of the store's list.
    return {store.ModelList().begin(), store.ModelList().end()};
}

// Each test gets a fresh `folder_`, so packages written by one test never show up in another.
class PsdStoreTest : public ::testing::Test {
protected:
    // Writes the packages (an absent one is not written) and opens a store on
    // their paths.
    std::unique_ptr<PsdStore> Open(
        const std::optional<PsdPackageBuilder>& main,
        const std::optional<PsdPackageBuilder>& extension = std::nullopt) {
        // A failed write is only recorded with EXPECT, so `Create` still runs and the failure also
        // shows up as a null store or missing rows.
        if (main) {
            EXPECT_TRUE(main->WriteTo(MainPath()));
        }
        if (extension) {
            EXPECT_TRUE(extension->WriteTo(ExtensionPath()));
        }
        // The extension path is passed even when nothing was written there, so `Create` sees a
        // missing extension file in that case.
        return PsdStore::Create(&services_, HostStorage(), MainPath(), ExtensionPath());
    }

    // Both packages live in the same folder. Tests that write "capsdb.psz" directly through
    // `folder_.Path()` reach it again through `MainPath()`.
    std::u16string MainPath() const { return folder_.File("capsdb.psz"); }
    std::u16string ExtensionPath() const { return folder_.File("extbin.psz"); }

    test::ScratchFolder folder_;
    HostServices services_{u"tester"};
};

TEST_F(PsdStoreTest, ScannedPackagesGiveTheirRowsAndMainWins) {
    const PsdPackageBuilder main = test::MainPackage();
    const PsdPackageBuilder extension = test::ExtensionPackage();
    const auto store = Open(main, extension);
    ASSERT_NE(store, nullptr);
    // The extension package has to stay open for its rows to take part in the comparison below.
    ASSERT_NE(store->ExtensionPackage(), nullptr);
    EXPECT_EQ(store->Services(), &services_);

    const std::vector<ModelListEntry> mainRows = test::ExpectedMainRows(main);
    // The expected extension rows also take the main package, since extension checksums depend on
    // what the main package holds.
    const std::vector<ModelListEntry> extensionRows = test::ExpectedExtensionRows(extension, main);
    EXPECT_EQ(Rows(*store), Merge(mainRows, extensionRows));

    // "Sample P20" is offered by both packages: the main package serves it.
    const ModelListRow* p20 = store->FindModel(u"Sample P20");
    ASSERT_NE(p20, nullptr);
    EXPECT_EQ(p20->package, PsdPackage::Main);
    EXPECT_EQ(p20->entry.psdMember, test::kMainModelsMember);
    // Lookups compare ids exactly, so a change of case finds nothing.
    EXPECT_EQ(store->FindModel(u"sample p20"), nullptr);

    // Every id of either package is in the set, the shadowed one once.
    EXPECT_EQ(store->ModelIds(),
              (PsdStore::ModelIdSet{u"Sample P10", u"Sample P10N", u"Sample P10DN", u"Sample P20",
                                    u"Sample X30", u"Sample X30S", u"innerdata.psd"}));
    // The id set can be extended after opening.
    store->AddModelId(u"Built");
    EXPECT_TRUE(store->ModelIds().contains(u"Built"));
}

TEST_F(PsdStoreTest, ScanPutsCloneRowsBeforeTheirModel) {
    const PsdPackageBuilder main = test::MainPackage();
    const auto store = Open(main);
    ASSERT_NE(store, nullptr);

    std::vector<ModelListEntry> expected = test::ExpectedMainRows(main);
    ASSERT_EQ(expected.back().modelId, kInnerDataMember);
    // `ScanPackage` returns the scan alone. The inner-data row is added afterwards, so the
    // expected list ends with it and it is dropped before comparing.
    expected.pop_back();  // the inner-data row is added after the scan
    EXPECT_EQ(store->ScanPackage(*store->MainPackage()), expected);
}

// A model id that the scan has given once, as a model or as a clone, in any
// member of the package, gives no further row; the rows kept are the first
// of each id, in the order of the scan.
TEST_F(PsdStoreTest, ScanGivesEachModelIdOnceWhereItFirstComes) {
    // Each model element gives the unseen clones of its id, then its own id if unseen. The clones
    // of an id are taken from every element of that id in the same member, so the first "A" gives
    // A1 and A2.
    PsdPackageBuilder main;
    main.AddText(u"a.psd", R"(<psd version="1.0">
        <model id="A"><clonemodel id="A1"/></model>
        <model id="B"><clonemodel id="A1"/><clonemodel id="B1"/></model>
        <model id="A"><clonemodel id="A2"/></model>
        <model id="B1"/>
        <model><clonemodel id="N1"/></model>
        <model id=""><clonemodel id="E1"/></model>
      </psd>)")
        .AddText(u"b.psd", R"(<psd version="1.0">
        <model id="A"><clonemodel id="A3"/></model><model id="C"/>
      </psd>)");
    const auto store = Open(main);
    ASSERT_NE(store, nullptr);

    // Trace for a.psd: A gives A1, A2, A. B gives B1 (A1 is already seen), then B. The third "A"
    // and "B1" give nothing. The element without id gives E1 and "". Trace for b.psd: the clone A3
    // is still new, but A is not.
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (const ModelListEntry& row : store->ScanPackage(*store->MainPackage()))
        rows.emplace_back(row.modelId, row.psdMember);
    // "A" takes the clones of both of its elements; a model without "id"
    // reads as the empty id, whose clones are those of id="".
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"A1", u"a.psd"}, {u"A2", u"a.psd"}, {u"A", u"a.psd"}, {u"B1", u"a.psd"},
        {u"B", u"a.psd"},  {u"E1", u"a.psd"}, {u"", u"a.psd"},  {u"A3", u"b.psd"},
        {u"C", u"b.psd"}};
    EXPECT_EQ(rows, expected);
    // The store holds what a list of every row would give: the first of each id.
    ASSERT_NE(store->FindModel(u"A"), nullptr);
    EXPECT_EQ(store->FindModel(u"A")->entry.psdMember, u"a.psd");
    // N1 belongs to an element with no "id" attribute at all, which `@id=''` does not select.
    EXPECT_EQ(store->FindModel(u"N1"), nullptr);
    // The builder adds no inner-data member here, so the nine scanned rows are all the ids there
    // are.
    EXPECT_EQ(store->ModelIds().size(), expected.size());
}

// Extension packages far larger or more repetitive than real ones are
// scanned in one pass per member: every model id gives its rows once, and the
// store opens with the main package's models.
TEST_F(PsdStoreTest, LargeAndRepetitiveExtensionPackagesAreScannedOnce) {
    // Builds one model document holding `count` elements, each given by `element(i)`.
    const auto models = [](int count, const std::function<std::string(int)>& element) {
        std::string xml = R"(<psd version="1.0">)";
        for (int i = 0; i < count; ++i) xml += element(i);
        return xml + "</psd>";
    };
    struct Case {
        const char* label;
        std::string document;
        std::size_t rows;
    };
    const Case cases[] = {
        // The scan stops at the rows that a list keeps.
        {"8,000 models",
         models(8000, [](int i) { return "<model id='M" + std::to_string(i) + "'/>"; }),
         kMaxModelListRows},
        {"2,000 models of one id, distinct clones",
         models(2000,
                [](int i) {
                    // Case 2 gives 2,000 distinct clone rows plus one row for "M", which is 2001.
                    // Case 3 gives "C" once and "M" once, which is 2.
                    return "<model id='M'><clonemodel id='C" + std::to_string(i) + "'/></model>";
                }),
         2001},
        {"2,000 models of one id, one clone",
         models(2000,
                [](int) { return std::string("<model id='M'><clonemodel id='C'/></model>"); }),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PsdPackageBuilder extension;
        extension.AddText(u"many.psd", c.document);
        // None of these ids is in the main package. So the first scanned row must be served by the
        // extension, and the main models must still be there.
        const auto store = Open(test::MainPackage(), extension);
        ASSERT_NE(store, nullptr);
        ASSERT_NE(store->ExtensionPackage(), nullptr);
        EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
        const std::vector<ModelListEntry> rows = store->ScanPackage(*store->ExtensionPackage());
        // Each expected count is at least 2, so `front()` is valid once this assertion passes.
        ASSERT_EQ(rows.size(), c.rows);
        const ModelListRow* first = store->FindModel(rows.front().modelId);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->package, PsdPackage::Extension);
    }
}

// The clone ids of an id are what /psd/model[@id=L]/clonemodel selects, for
// ids holding quotes, XPath syntax, non-ASCII text, the empty id, and "id"
// attributes in a namespace (which the selection does not compare).
TEST(PsdModelElementsTest, CloneIdsAreWhatTheSelectionByIdSelects) {
    // The ids hold quotes, XPath-like text, an escaped non-ASCII name and the empty id. The
    // document also has models without "id", with a namespaced "id", a namespaced model element,
    // and a clone nested below a model.
    const std::unique_ptr<PsdDocument> document = PsdDocument::Create(test::TextBytes(
        R"(<psd version="1.0" xmlns:p="urn:p">
        <model id="m1"><clonemodel id="c1"/><clonemodel/><other id="o"/></model>
        <model id="it's"><clonemodel id="q1"/></model>
        <model id='say "A3"'><clonemodel id="q2"/><clonemodel p:id="q3"/></model>
        <model id="m1']/clonemodel | /psd/model[@id='m1"><clonemodel id="x1"/></model>
        <model id="x]/y"><clonemodel id="x2"/></model>
        <model id="Gr&#246;&#223;e"><clonemodel id="x3"/></model>
        <model id=""><clonemodel id="e1"/></model>
        <model><clonemodel id="n1"/></model>
        <model p:id="m1"><clonemodel id="p1"/></model>
        <p:model id="m1"><clonemodel id="p2"/></p:model>
        <model id="m1"><clonemodel id="c2"/><deeper><clonemodel id="d1"/></deeper></model>
      </psd>)"));
    ASSERT_NE(document, nullptr);
    const PsdModelElements models(*document);

    std::vector<std::u16string> ids;
    // Reads the ids the same way the class should: the model with no "id" and the one with only
    // `p:id` both read as the empty id, and `p:model` is not selected. That gives ten ids.
    for (const XmlElement& model : SelectXmlElements(*document, u"/psd/model"))
        ids.push_back(model.GetAttribute(u"id").GetValue());
    EXPECT_EQ(models.Ids(), ids);
    ASSERT_EQ(ids.size(), 10u);

    std::size_t found = 0;
    for (const std::u16string& id :
         {std::u16string(u"m1"), std::u16string(u"it's"), std::u16string(u"say \"A3\""),
          std::u16string(u"m1']/clonemodel | /psd/model[@id='m1"), std::u16string(u"x]/y"),
          std::u16string(u"Gr\u00f6\u00dfe"), std::u16string(), std::u16string(u"M1"),
          std::u16string(u"*")}) {
        SCOPED_TRACE(WideToUtf8(id));
        std::vector<std::u16string> selected;
        // `XPathLiteral` turns the id into an XPath literal, so quotes and the bracketed injection
        // text are compared as plain text, not parsed as syntax.
        for (const XmlElement& clone : SelectXmlElements(
                 *document, u"/psd/model[@id=" + XPathLiteral(id) + u"]/clonemodel"))
            selected.push_back(clone.GetAttribute(u"id").GetValue());
        // "M1" and "*" select nothing, so lookups must be exact and never wildcard. The nested d1
        // and the clones of `p:model` are not direct children and must not appear.
        EXPECT_EQ(models.CloneIdsOf(id), selected);
        // The static helper on the whole document has to agree with the per-document index.
        EXPECT_EQ(PsdStore::CollectCloneIds(*document, id), selected);
        found += selected.size();
    }
    // m1: c1, the clone without id, c2; it's: q1; say "A3": q2, q3; then x1,
    // x2, x3 and e1.
    EXPECT_EQ(found, 10u);
}

TEST_F(PsdStoreTest, ScanSkipsMembersThatAreNoModelDocuments) {
    PsdPackageBuilder main = test::MainPackage();
    // The five extra members fail in different ways: an unclosed document, version 0.9, a member
    // inside a folder, and a name without ".psd". The last one, "second.psd.bak", still contains
    // ".psd".
    main.AddText(u"broken.psd", "<psd version=\"1.0\"><model id=\"Broken\">")
        .AddText(u"old.psd", R"(<psd version="0.9"><model id="Old"/></psd>)")
        .AddText(u"plugin/a/patch.psd", R"(<psd version="1.0"><model id="InFolder"/></psd>)")
        .AddText(u"second.psd.bak", R"(<psd version="1.0"><model id="Second"/></psd>)")
        .AddText(u"readme.txt", R"(<psd version="1.0"><model id="Text"/></psd>)");
    const auto store = Open(main);
    ASSERT_NE(store, nullptr);

    EXPECT_EQ(store->FindModel(u"Broken"), nullptr);
    EXPECT_EQ(store->FindModel(u"Old"), nullptr);
    EXPECT_EQ(store->FindModel(u"InFolder"), nullptr);
    EXPECT_EQ(store->FindModel(u"Text"), nullptr);
    // A name containing ".psd" anywhere is scanned; without release version
    // the row has "1.0".
    const ModelListRow* second = store->FindModel(u"Second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->entry.psdMember, u"second.psd.bak");
    EXPECT_EQ(second->entry.releaseVersion, u"1.0");
    // A main-package row's checksum is the byte sum of its member plus the byte sum of the
    // extension-capabilities member, narrowed to 32 bits.
    EXPECT_EQ(second->entry.checksum,
              static_cast<std::int32_t>(test::ByteSum(*main.Find(u"second.psd.bak")) +
                                        test::ByteSum(*main.Find(kExtCapsDataMember))));
    EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
}

TEST_F(PsdStoreTest, ExtensionRowsCountTheMainPackagesExtensionCapabilities) {
    // Without "extcapsdata.psd" in the main package nothing is added, even
    // when the extension package has one of its own.
    PsdPackageBuilder main = test::MainPackage();
    // With the extension-capabilities member gone, main rows count only their own member. The
    // extension's own copy is never added to its rows either.
    main.Remove(kExtCapsDataMember);
    PsdPackageBuilder extension = test::ExtensionPackage();
    extension.AddFixture(kExtCapsDataMember, "psd/extcapsdata.xml");
    const auto store = Open(main, extension);
    ASSERT_NE(store, nullptr);

    const ModelListRow* p10 = store->FindModel(u"Sample P10");
    const ModelListRow* x30 = store->FindModel(u"Sample X30");
    ASSERT_NE(p10, nullptr);
    ASSERT_NE(x30, nullptr);
    EXPECT_EQ(p10->entry.checksum,
              static_cast<std::int32_t>(test::ByteSum(*main.Find(test::kMainModelsMember))));
    EXPECT_EQ(
        x30->entry.checksum,
        static_cast<std::int32_t>(test::ByteSum(*extension.Find(test::kExtensionModelsMember))));
    EXPECT_EQ(x30->package, PsdPackage::Extension);
}

TEST_F(PsdStoreTest, InnerDataRowComesFromThePackagesOwnInnerData) {
    {
        // Without inner data there is no row for it, but the model rows still load.
        const auto store = Open(test::WithoutInnerData(test::MainPackage()));
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->FindModel(kInnerDataMember), nullptr);
        EXPECT_NE(store->FindModel(u"Sample P10"), nullptr);
    }
    {
        // An extension package with inner data of its own gets a row for it,
        // but the main package's row wins.
        const PsdPackageBuilder main = test::MainPackage();
        PsdPackageBuilder extension = test::ExtensionPackage();
        extension.AddText(kInnerDataMember, R"(<innerpsd><item name="other"/></innerpsd>)");
        const auto store = Open(main, extension);
        ASSERT_NE(store, nullptr);
        const ModelListRow* inner = store->FindModel(kInnerDataMember);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->package, PsdPackage::Main);
        // The inner-data row uses the member name as both id and member, has no precompiled member
        // and version "1.0", and its checksum is the byte sum of the inner data alone.
        EXPECT_EQ(inner->entry, (ModelListEntry{kInnerDataMember, kInnerDataMember, u"", u"1.0",
                                                static_cast<std::int32_t>(
                                                    test::ByteSum(*main.Find(kInnerDataMember)))}));
    }
}

TEST_F(PsdStoreTest, StoredListIsUsedInsteadOfAScan) {
    // The list spells its member in another case; the first row of an id wins.
    const std::vector<ModelListEntry> rows = {
        {u"Listed", u"P_SERIES.PSD", u"p_series_0.ssd", u"5.1", 1234},
        {u"Listed", u"other.psd", u"", u"9.9", 99},
        {u"innerdata.psd", u"innerdata.psd", u"", u"1.0", -5},
    };
    // When the package carries a stored model list, the rows come from that list and the model
    // documents are not scanned.
    const auto store = Open(test::WithModelList(test::MainPackage(), rows));
    ASSERT_NE(store, nullptr);
    // The duplicate "Listed" row is dropped, and the -5 checksum is kept exactly as stored.
    EXPECT_EQ(Rows(*store), Merge({rows[0], rows[2]}, {}));
    EXPECT_EQ(store->ModelIds(), (PsdStore::ModelIdSet{u"Listed", u"innerdata.psd"}));
    EXPECT_EQ(store->FindModel(u"Sample P10"), nullptr);

    // Members named in a list are found whatever their case.
    Bytes member;
    // The list names "P_SERIES.PSD" in capitals, so this read only succeeds if entry lookup
    // ignores case.
    EXPECT_TRUE(
        store->MainPackage()->ReadEntry(store->FindModel(u"Listed")->entry.psdMember, member));
    EXPECT_FALSE(member.empty());
}

TEST_F(PsdStoreTest, ListWithMoreRowsCountedThanPresent) {
    const ModelListEntry a{u"A", u"a.psd", u"", u"1.0", 10};
    PsdPackageBuilder main = test::MainPackage();
    // The list header counts four rows but holds one. The rows that are counted but absent read as
    // default entries, which all share the empty id, so the map keeps one of them.
    main.Add(kModelListMember, test::ModelListBytes(4, {a}).Packed());
    const auto store = Open(main);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Rows(*store), Merge({a, ModelListEntry{}}, {}));
    EXPECT_TRUE(store->ModelIds().contains(u""));
}

TEST_F(PsdStoreTest, MainPackageFailuresGiveNoStore) {
    struct Case {
        const char* label;
        std::optional<PsdPackageBuilder> main;
    };
    // Has inner data and extension capabilities, but a model document with no model element, so a
    // scan finds no rows.
    PsdPackageBuilder noModels;
    noModels.AddFixture(kInnerDataMember, "psd/innerdata.xml")
        .AddFixture(kExtCapsDataMember, "psd/extcapsdata.xml")
        .AddText(u"no_models.psd", R"(<psd version="1.0"><item name="x"/></psd>)");
    const std::vector<Case> cases = {
        {"missing file", std::nullopt},
        {"damaged list beside model documents", test::WithDamagedModelList(test::MainPackage())},
        {"list of zero rows beside model documents", test::WithEmptyModelList(test::MainPackage())},
        {"no model elements, inner data only", noModels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder per case keeps a package written by one case from being seen by the next.
        test::ScratchFolder folder;
        if (c.main) {
            ASSERT_TRUE(c.main->WriteTo(folder.Path() / "capsdb.psz"));
        }
        // The empty extension path means only the main package can decide the outcome.
        EXPECT_EQ(PsdStore::Create(&services_, HostStorage(), folder.File("capsdb.psz"), u""),
                  nullptr);
    }
}

TEST_F(PsdStoreTest, StoreNeedsAZipMainPackageAndServices) {
    ASSERT_TRUE(test::MainPackage().WriteTo(folder_.Path() / "capsdb.psz"));
    EXPECT_NE(PsdStore::Create(&services_, HostStorage(), MainPath(), u""), nullptr);
    // Null services, an empty path, a missing file and a plain-text file each give no store.
    EXPECT_EQ(PsdStore::Create(nullptr, HostStorage(), MainPath(), u""), nullptr);
    EXPECT_EQ(PsdStore::Create(&services_, HostStorage(), u"", u""), nullptr);
    // Not a ZIP archive.
    EXPECT_EQ(PsdStore::Create(&services_, HostStorage(), folder_.File("missing.psz"), u""),
              nullptr);
    {
        std::FILE* file = std::fopen((folder_.Path() / "text.psz").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("<psd version=\"1.0\"><model id=\"a\"/></psd>", file);
        std::fclose(file);
    }
    EXPECT_EQ(PsdStore::Create(&services_, HostStorage(), folder_.File("text.psz"), u""), nullptr);
}

// The caller's storage adapter is destroyed before the store is used. Writes still reach the host
// callbacks, so the store must hold its own adapter.
TEST_F(PsdStoreTest, StoreKeepsItsOwnStorageAdapter) {
    ASSERT_TRUE(test::MainPackage().WriteTo(folder_.Path() / "capsdb.psz"));
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    std::unique_ptr<PsdStore> store;
    {
        const HostStorage callerStorage(&callbacks);
        store = PsdStore::Create(&services_, callerStorage, MainPath(), u"");
    }
    ASSERT_NE(store, nullptr);
    const std::uint8_t value[] = {1, 2, 3};
    EXPECT_TRUE(store->Storage().SetBinary("CDB_SERIALIZEDPSD", value, sizeof value));
    EXPECT_EQ(host.Value(u"CDB_SERIALIZEDPSD"), (Bytes{1, 2, 3}));
}

TEST_F(PsdStoreTest, ExtensionPackageProblemsLeaveTheMainModels) {
    struct Case {
        const char* label;
        std::optional<PsdPackageBuilder> extension;
        // A missing file closes the extension. A damaged list, an empty list or no models keep it
        // open while it contributes no rows.
        bool open;  // whether the extension package stays open
    };
    PsdPackageBuilder noModels;
    noModels.AddText(u"x_series.psd", R"(<psd version="1.0"><item name="x"/></psd>)");
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"damaged list", test::WithDamagedModelList(test::ExtensionPackage()), true},
        {"empty list", test::WithEmptyModelList(test::ExtensionPackage()), true},
        {"no models", noModels, true},
    };
    const PsdPackageBuilder main = test::MainPackage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchFolder folder;
        ASSERT_TRUE(main.WriteTo(folder.Path() / "capsdb.psz"));
        if (c.extension) {
            ASSERT_TRUE(c.extension->WriteTo(folder.Path() / "extbin.psz"));
        }
        // In every case the store opens, and its rows are exactly the main package's.
        const auto store = PsdStore::Create(&services_, HostStorage(), folder.File("capsdb.psz"),
                                            folder.File("extbin.psz"));
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->ExtensionPackage() != nullptr, c.open);
        EXPECT_EQ(Rows(*store), Merge(test::ExpectedMainRows(main), {}));
    }
}

TEST_F(PsdStoreTest, MixedCaseMemberNames) {
    const PsdPackageBuilder main = test::MixedCaseMainPackage();
    const auto store = Open(main);
    ASSERT_NE(store, nullptr);
    // Members are listed lower-cased, and the extension capabilities and the
    // inner data are found whatever their stored case.
    const std::int32_t checksum = static_cast<std::int32_t>(
        test::ByteSum(*main.Find(u"P_Series.PSD")) + test::ByteSum(*main.Find(u"ExtCapsData.Psd")));
    const ModelListRow* p10n = store->FindModel(u"Sample P10N");
    ASSERT_NE(p10n, nullptr);
    // Member names are stored lower-cased. The checksum sums the members in whatever case they
    // were stored.
    EXPECT_EQ(p10n->entry,
              (ModelListEntry{u"Sample P10N", u"p_series.psd", u"", u"2.3", checksum}));
    const ModelListRow* inner = store->FindModel(kInnerDataMember);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->entry.checksum,
              static_cast<std::int32_t>(test::ByteSum(*main.Find(u"InnerData.PSD"))));
}

// A spec filter stored in the package is preferred to the one built from inner data. A damaged
// stored filter falls back to inner data. With neither source there is no filter.
TEST_F(PsdStoreTest, SpecFilterSources) {
    const std::vector<test::SpecFilterItem> stored = {{u"duplex", {u"off"}},
                                                      {u"paper_size", {u"a4", u"letter"}}};
    const SpecFilterMap::ItemMap fromStored = {{u"duplex", {u"off"}},
                                               {u"paper_size", {u"a4", u"letter"}}};
    const SpecFilterMap::ItemMap fromInnerData = {
        {u"duplex", {u"off", u"longedge", u"shortedge"}},
        {u"inputtray", {u"auto", u"tray1", u"tray2", u"manual"}},
        {u"paper_size", {u"a4", u"letter", u"legal"}},
    };
    struct Case {
        const char* label;
        PsdPackageBuilder main;
        std::optional<SpecFilterMap::ItemMap> filter;
    };
    const std::vector<Case> cases = {
        {"inner data", test::MainPackage(), fromInnerData},
        {"stored filter", test::WithSpecFilter(test::MainPackage(), stored), fromStored},
        {"stored filter without inner data",
         test::WithSpecFilter(test::WithoutInnerData(test::MainPackage()), stored), fromStored},
        {"damaged stored filter", test::WithDamagedSpecFilter(test::MainPackage()), fromInnerData},
        {"neither", test::WithoutInnerData(test::MainPackage()), std::nullopt},
        {"damaged filter, no inner data",
         test::WithDamagedSpecFilter(test::WithoutInnerData(test::MainPackage())), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchFolder folder;
        ASSERT_TRUE(c.main.WriteTo(folder.Path() / "capsdb.psz"));
        const auto store =
            PsdStore::Create(&services_, HostStorage(), folder.File("capsdb.psz"), u"");
        ASSERT_NE(store, nullptr);
        SpecFilterMap* filter = store->GetSpecFilter();
        // A filter exists exactly when the case expects one.
        ASSERT_EQ(filter != nullptr, c.filter.has_value());
        if (!filter) continue;
        EXPECT_EQ(filter->Items(), *c.filter);
        // A second call returns the same object, so the filter is built once and kept.
        EXPECT_EQ(store->GetSpecFilter(), filter);  // made once
    }
}

TEST_F(PsdStoreTest, SpecFilterComesFromTheMainPackageOnly) {
    // The extension has both a stored filter and inner data, yet the main package has neither, so
    // no filter is made.
    PsdPackageBuilder extension =
        test::WithSpecFilter(test::ExtensionPackage(), {{u"a3only", {u"a3"}}});
    extension.AddFixture(kInnerDataMember, "psd/innerdata.xml");
    const auto store = Open(test::WithoutInnerData(test::MainPackage()), extension);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->ExtensionPackage(), nullptr);
    EXPECT_EQ(store->GetSpecFilter(), nullptr);
}

TEST(PackagePathTest, ModulePackagePathReplacesTheLastLibrarySuffix) {
    static const char kFakeModule = 0;
    const platform::InstanceHandle handle = &kFakeModule;
    // `exchange` keeps the previous handle so it can be restored at the end.
    const platform::InstanceHandle previous = ModuleHandle.exchange(handle);
    struct Case {
        std::u16string module;
        std::u16string package;
    };
    // Only the last ".so" is replaced, even when a version follows it, for example
    // "libcapsdb.so.2" becomes "libcapsdb.psz.2". A folder named ".so.d" is left alone. Upper-case
    // ".SO", or no suffix at all, leaves the path unchanged.
    const std::vector<Case> cases = {
        {u"/opt/driver/capsdb.so", u"/opt/driver/capsdb.psz"},
        {u"/opt/lib.so.d/capsdb.so", u"/opt/lib.so.d/capsdb.psz"},
        {u"/opt/driver/libcapsdb.so.2", u"/opt/driver/libcapsdb.psz.2"},
        {u"/opt/driver/CAPSDB.SO", u"/opt/driver/CAPSDB.SO"},
        {u"/opt/driver/capsdb", u"/opt/driver/capsdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.module));
        platform::SetModuleFileNameForTesting(handle, c.module);
        EXPECT_EQ(ModulePackagePath(), c.package);
    }
    // Clears the test file name and puts the handle back, so later tests see the real module.
    platform::SetModuleFileNameForTesting(handle, u"");
    ModuleHandle.store(previous);
}

TEST(PackagePathTest, DataFolderPaths) {
    const test::ScratchFolder appData;
    const std::u16string root = appData.Path().u16string();
    platform::SetCommonAppDataFolderForTesting(root);
    EXPECT_EQ(CommonDataFolder(u"Office Driver"), root + u"/KELVO_DRV/Office Driver/_common");
    EXPECT_EQ(ExtensionPackagePath(u"Office Driver"),
              root + u"/KELVO_DRV/Office Driver/_common/extbin.psz");
    // The slash in the name becomes "_2F", the hex ASCII code of '/', so the name stays a single
    // folder level.
    EXPECT_EQ(ExtensionPackagePath(u"a/b"), root + u"/KELVO_DRV/a_2Fb/_common/extbin.psz");

    // No data folder: no path at all, rather than one relative to the
    // working folder.
    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    EXPECT_EQ(CommonDataFolder(u"Office Driver"), u"");
    EXPECT_EQ(ExtensionPackagePath(u"Office Driver"), u"");
    // Undoes the test data folder so that other tests see the real system settings.
    platform::ResetSystemForTesting();
}

}  // namespace
}  // namespace capsdb
