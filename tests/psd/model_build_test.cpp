/*
 * Tests how a model is built from three sources in turn: the compiled model cached in host
 * storage, the package's precompiled member, and the package documents. The fixture writes both
 * packages into a scratch folder and opens a PsdStore with a fake host's callbacks. It clears the
 * host's call log before each build, so cache writes are checked per build. Hand-written compiled
 * models hold only a marker item, so each test can tell which source served the model.
 */
#include "capsdb/psd/model_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::ArchiveBytes;
using test::Bytes;
using test::PsdPackageBuilder;

// The host storage name under which the compiled model is read and written; the fake host's values
// and call log are keyed by it.
constexpr char16_t kCacheName[] = u"CDB_SERIALIZEDPSD";
// The one item of the models that tests store as compiled models, so that a
// model taken from them is told apart from one built from the documents.
constexpr char16_t kMarker[] = u"compiled_marker";

// The fields of a compiled model's head, in the order CompiledModel writes them after the id
// count.
struct Head {
    std::vector<std::u16string> ids;
    std::int32_t entryChecksum = 0;
    std::u16string releaseVersion;
    std::int32_t innerDataChecksum = 0;
    // The stored id count; the number of ids when not given.
    std::optional<std::int32_t> idCount;
};

// A compiled model written by hand: the head, then the model archive of a
// model holding only the marker item.
Bytes CompiledModel(const Head& head) {
    ArchiveBytes bytes;
    // A set idCount lets the stored count disagree with the ids written, such as 0 or 0x7fffffff,
    // so the reader's bounds can be tested.
    bytes.Int32(head.idCount.value_or(static_cast<std::int32_t>(head.ids.size())));
    for (const std::u16string& id : head.ids) bytes.Text(id);
    bytes.Int32(head.entryChecksum).Text(head.releaseVersion).Int32(head.innerDataChecksum);
    CapsModel body;
    body.AddItem(std::make_unique<StorageItem>(kMarker, u"attribute", u"1"));
    BinaryArchive archive;
    WriteModelArchive(body, &archive);
    // The model archive follows the head with no length of its own, and the whole value is then
    // packed as the cache holds it.
    bytes.Raw(archive.Data());
    return bytes.Packed();
}

// Looks a row up by id; when none matches it records a test failure and still returns the first
// row, so the caller can go on.
const ModelListEntry& Row(const std::vector<ModelListEntry>& rows, std::u16string_view id) {
    for (const ModelListEntry& row : rows) {
        if (row.modelId == id) return row;
    }
    ADD_FAILURE() << "no row";
    return rows.front();
}

class ModelBuildTest : public ::testing::Test {
protected:
    // Expected rows come from the same builders as the packages, so ValidHead can copy their
    // checksums and releases.
    void SetUp() override {
        mainRows_ = test::ExpectedMainRows(main_);
        extensionRows_ = test::ExpectedExtensionRows(extension_, main_);
    }

    // Packages are written again on every open, so a change to main_ between builds reaches the
    // next store.
    std::unique_ptr<PsdStore> Open() {
        EXPECT_TRUE(main_.WriteTo(folder_.Path() / "capsdb.psz"));
        EXPECT_TRUE(extension_.WriteTo(folder_.Path() / "extbin.psz"));
        callbacks_ = host_.Callbacks();
        auto store = PsdStore::Create(&services_, HostStorage(&callbacks_),
                                      folder_.File("capsdb.psz"), folder_.File("extbin.psz"));
        EXPECT_NE(store, nullptr);
        return store;
    }

    std::unique_ptr<CapsModel> Build(std::u16string_view id) {
        auto store = Open();
        if (!store) return nullptr;
        // Cleared after opening, so CacheWritten sees only the calls made by BuildModel.
        host_.ClearCalls();
        auto model = BuildModel(*store, id);
        // The ids are copied before the store is destroyed on return, so tests can check whether a
        // built id joined them.
        lastIds_.assign(store->ModelIds().begin(), store->ModelIds().end());
        return model;
    }

    bool CacheWritten() const {
        for (const test::FakeHostCall& call : host_.CallsFor(kCacheName)) {
            if (call.kind == test::FakeHostCall::Kind::kSetData) return true;
        }
        return false;
    }

    // The ids at the head of the cached value.
    std::vector<std::u16string> CachedIds() const {
        std::vector<std::u16string> ids;
        auto value = host_.Value(kCacheName);
        BinaryArchive archive;
        // A missing or unpackable value gives no ids.
        if (!value || !archive.LoadPacked(*value)) return ids;
        std::int32_t count = 0;
        // The head is a count and then that many strings, the layout CompiledModel writes.
        archive.ReadInt32(count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::u16string id;
            archive.ReadString(id);
            ids.push_back(id);
        }
        return ids;
    }

    Head ValidHead(std::u16string_view id) const {
        // Ids that begin with "Sample P" are looked up in the main list; any other id, such as
        // "Sample X30", is looked up in the extension list.
        const bool inMain = id.substr(0, 8) == u"Sample P";
        const ModelListEntry& row = Row(inMain ? mainRows_ : extensionRows_, id);
        // A head naming only this id, with its row's checksum and release and the main list's
        // inner data checksum; idCount stays unset so it follows the ids.
        return Head{{std::u16string(id)},
                    row.checksum,
                    row.releaseVersion,
                    Row(mainRows_, kInnerDataMember).checksum,
                    std::nullopt};
    }

    test::ScratchFolder folder_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServices services_{u"tester"};
    PsdPackageBuilder main_ = test::MainPackage();
    PsdPackageBuilder extension_ = test::ExtensionPackage();
    std::vector<ModelListEntry> mainRows_;
    std::vector<ModelListEntry> extensionRows_;
    std::vector<std::u16string> lastIds_;
};

TEST_F(ModelBuildTest, DocumentsAreTheLastSourceAndTheModelIsCached) {
    // No value is cached yet, so this build must come from the documents: it has paper_size but no
    // marker.
    auto model = Build(u"Sample P10N");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->FindItem(u"paper_size"), nullptr);
    EXPECT_EQ(model->FindItem(kMarker), nullptr);
    EXPECT_TRUE(CacheWritten());
    EXPECT_EQ(CachedIds(),
              (std::vector<std::u16string>{u"Sample P10", u"Sample P10N", u"Sample P10DN"}));

    // The next build of any of its ids is served from the cache and does not
    // write it again.
    auto again = Build(u"Sample P10DN");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->FindItem(u"paper_size"), nullptr);
    EXPECT_FALSE(CacheWritten());

    // A model the cache does not hold is built and replaces it.
    auto other = Build(u"Sample P20");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(CacheWritten());
    EXPECT_EQ(CachedIds(), std::vector<std::u16string>{u"Sample P20"});
}

TEST_F(ModelBuildTest, CacheValueIsTestedAgainstTheModelList) {
    struct Case {
        const char* what;
        std::u16string id;
        // Changes the valid head of `id`.
        void (*change)(Head&);
        bool served;
    };
    // Served means the marker is found and nothing is written; otherwise the model is rebuilt from
    // the documents and cached. For an extension model, only the release decides: a cached release
    // below the listed one is rejected, one above it is served, and a changed member checksum
    // alone is served. A main model is tested by its checksums and not its release.
    const Case cases[] = {
        {"valid", u"Sample P10", [](Head&) {}, true},
        {"another model", u"Sample P10", [](Head& h) { h.ids = {u"Sample P20"}; }, false},
        {"a clone id among the ids", u"Sample P10N",
         [](Head& h) {
             h.ids = {u"Sample P10", u"Sample P10N"};
         },
         true},
        {"id count 0", u"Sample P10", [](Head& h) { h.idCount = 0; }, false},
        {"id count far beyond the data", u"Sample P10", [](Head& h) { h.idCount = 0x7fffffff; },
         false},
        {"main member changed", u"Sample P10", [](Head& h) { h.entryChecksum += 1; }, false},
        {"inner data changed", u"Sample P10", [](Head& h) { h.innerDataChecksum += 1; }, false},
        {"inner data changed, extension model", u"Sample X30",
         [](Head& h) { h.innerDataChecksum -= 1; }, false},
        {"extension member changed, same release", u"Sample X30",
         [](Head& h) { h.entryChecksum += 1; }, true},
        {"extension release now greater", u"Sample X30", [](Head& h) { h.releaseVersion = u"2.9"; },
         false},
        {"extension release now smaller", u"Sample X30", [](Head& h) { h.releaseVersion = u"3.1"; },
         true},
        {"extension release with more parts", u"Sample X30S",
         [](Head& h) { h.releaseVersion = u"3.0.0"; }, true},
        {"main release not looked at", u"Sample P20", [](Head& h) { h.releaseVersion = u"0.1"; },
         true},
    };
    // Each case stores its own value before building, and Build clears the call log, so
    // CacheWritten answers for that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Head head = ValidHead(c.id);
        c.change(head);
        host_.SetValue(kCacheName, CompiledModel(head));
        auto model = Build(c.id);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->FindItem(kMarker) != nullptr, c.served);
        EXPECT_EQ(CacheWritten(), !c.served);
    }
}

TEST_F(ModelBuildTest, UnlistedModelIsServedFromTheCacheOnly) {
    // No package lists the id, so none of the list tests applies.
    host_.SetValue(kCacheName, CompiledModel(Head{{u"Retired Model"}, 1, u"", 2, std::nullopt}));
    auto model = Build(u"Retired Model");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->FindItem(kMarker), nullptr);
    EXPECT_FALSE(CacheWritten());
    // The id joined the store's ids.
    EXPECT_NE(std::find(lastIds_.begin(), lastIds_.end(), u"Retired Model"), lastIds_.end());

    // Without the cache no source has it: no model, nothing written, and the
    // id does not join the store's ids.
    host_.RemoveValue(kCacheName);
    EXPECT_EQ(Build(u"Retired Model"), nullptr);
    EXPECT_FALSE(CacheWritten());
    EXPECT_EQ(std::find(lastIds_.begin(), lastIds_.end(), u"Retired Model"), lastIds_.end());
}

TEST_F(ModelBuildTest, WithoutHostCallbacksTheModelIsStillBuilt) {
    ASSERT_TRUE(main_.WriteTo(folder_.Path() / "capsdb.psz"));
    // A default HostStorage and an empty extension path: there is no cache to read or write, and
    // the documents alone give the model.
    auto store = PsdStore::Create(&services_, HostStorage(), folder_.File("capsdb.psz"), u"");
    ASSERT_NE(store, nullptr);
    auto model = BuildModel(*store, u"Sample P20");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->FindItem(u"inputtray"), nullptr);
}

// The package's precompiled member is the second source: it is read when
// the cache has nothing valid, and the model is then cached.
TEST_F(ModelBuildTest, PrecompiledMemberIsTheSecondSource) {
    // Only Sample P20's row gets a precompiled member, and the rows replace the package's list on
    // each case.
    std::vector<ModelListEntry> rows = mainRows_;
    for (ModelListEntry& row : rows) {
        if (row.modelId == u"Sample P20") row.precompiledMember = u"p_series_1.ssd";
    }
    const Head valid = ValidHead(u"Sample P20");
    // One off in the entry checksum, so the member fails the same test a stale cache value would.
    Head stale = valid;
    stale.entryChecksum += 1;

    struct Case {
        const char* what;
        std::optional<Bytes> member;
        bool fromMember;
    };
    const Case cases[] = {
        {"valid member", CompiledModel(valid), true},
        {"stale member", CompiledModel(stale), false},
        {"damaged member", test::TextBytes("not a packed model"), false},
        {"no member", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_ = test::WithModelList(test::MainPackage(), rows);
        if (c.member) main_.Add(u"p_series_1.ssd", *c.member);
        // The cache is emptied each case, so the member or the documents must serve; in each case
        // the result is then cached under the id alone.
        host_.RemoveValue(kCacheName);

        auto model = Build(u"Sample P20");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->FindItem(kMarker) != nullptr, c.fromMember);
        EXPECT_EQ(model->FindItem(u"inputtray") != nullptr, !c.fromMember);
        EXPECT_TRUE(CacheWritten());
        EXPECT_EQ(CachedIds(), std::vector<std::u16string>{u"Sample P20"});
    }
}

TEST_F(ModelBuildTest, CompiledModelRoundTripsThroughItsWriterAndReader) {
    auto store = Open();
    ASSERT_NE(store, nullptr);
    CapsModel model;
    model.AddItem(std::make_unique<StorageItem>(kMarker, u"attribute", u"v"));
    const ModelIdentity identity{u"Sample P10", {u"Sample P10N", u"Sample P10DN"}};

    BinaryArchive archive;
    // Writing needs a list row for the id it is given; the identity's main id and clones are what
    // the head stores.
    ASSERT_TRUE(WriteSerializedModel(*store, u"Sample P10N", model, identity, &archive));
    // Without a row for the id nothing is written.
    BinaryArchive none;
    EXPECT_FALSE(WriteSerializedModel(*store, u"Unlisted", model, identity, &none));
    EXPECT_TRUE(none.Data().empty());
    // A null archive also answers false.
    EXPECT_FALSE(WriteSerializedModel(*store, u"Sample P10", model, identity, nullptr));

    BinaryArchive readable;
    // The written archive is packed and loaded again, the form a cached value is read from.
    ASSERT_TRUE(readable.LoadPacked(archive.GetPacked()));
    ModelIdentity read;
    // A clone id is accepted because the head names it among the identity's ids.
    auto back = ReadSerializedModel(*store, u"Sample P10DN", readable, read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(read, identity);
    EXPECT_NE(back->FindItem(kMarker), nullptr);

    // An id the head does not name clears the identity.
    BinaryArchive again;
    ASSERT_TRUE(again.LoadPacked(archive.GetPacked()));
    // Sample P20 is not in this head, so no model is read and the identity is reset.
    EXPECT_EQ(ReadSerializedModel(*store, u"Sample P20", again, read), nullptr);
    EXPECT_EQ(read, ModelIdentity());
}

}  // namespace
}  // namespace capsdb
