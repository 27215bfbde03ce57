// The memory that the element store and the model storage keep for the next
// parse or model is freed when the module goes (its static destructors run),
// and stores and storages destroyed after that still work: they free their
// memory themselves instead of handing it to a cache that is gone.
//
// Each case runs in a fresh process (the threadsafe death-test style re-runs
// the test binary), so that the object destroyed late is built before the
// caches are first used, and its destructor runs after theirs at exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "capsdb/model/model_storage.h"
#include "capsdb/xml/xml_element_store.h"

namespace capsdb {
namespace {

// Exit codes of the child process.
constexpr int kFine = 0;
constexpr int kKeptAfterUnload = 3;   // the caches still held memory at exit
constexpr int kKeptLateGiveBack = 4;  // memory given back late was kept

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Document(int elements) {
    std::string text = "<root>";
    for (int i = 0; i < elements; ++i) text += "<e a=\"value\"/>";
    return text + "</root>";
}

bool CachesEmpty() {
    return XmlElementStore::RetainedBytes() == 0 && ModelStorage::RetainedBytes() == 0;
}

// Built before the caches are first used, so destroyed after them at exit.
struct LateOwner {
    std::unique_ptr<XmlElementStore> store = std::make_unique<XmlElementStore>();
    std::unique_ptr<ModelStorage> storage = std::make_unique<ModelStorage>();

    ~LateOwner() {
        if (!CachesEmpty()) ::_exit(kKeptAfterUnload);
        store.reset();
        storage.reset();
        if (!CachesEmpty()) ::_exit(kKeptLateGiveBack);
    }
};

void UseCachesThenExit() {
    static LateOwner owner;
    // Memory the late owner still holds at exit.
    if (owner.store->Parse(Bytes(Document(50))) != XmlElementStore::ParseResult::Stored)
        std::exit(1);
    owner.storage->Allocate(1000);
    // Memory kept by the caches: a store and a storage that went.
    {
        XmlElementStore store;
        if (store.Parse(Bytes(Document(200))) != XmlElementStore::ParseResult::Stored)
            std::exit(1);
        ModelStorage storage;
        storage.Allocate(1000);
    }
    if (XmlElementStore::RetainedBytes() == 0 || ModelStorage::RetainedBytes() == 0)
        std::exit(2);
    std::exit(kFine);
}

TEST(ModuleCachesAtExitTest, KeptMemoryIsFreedAndLateGiveBacksAreNotKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UseCachesThenExit(), ::testing::ExitedWithCode(kFine), "");
}

}  // namespace
}  // namespace capsdb
