// A host that reads models on several threads and then unloads the module:
// the second and later objects read the model the first one left in the
// host's cache, on the loading thread and on a thread that ends while an
// object it made is still alive. Run under valgrind by the test script (and
// under the sanitizers), this shows that the memory the module keeps between
// models (kept arrays and blocks, the reading threads' condition texts) is
// neither lost nor used after it was freed, whichever thread let go last.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "capsdb/capsdb.h"
#include "tests/support/fake_host.h"
#include "tests/support/loaded_module_copy.h"
#include "tests/support/psd_package_builder.h"

namespace {

using capsdb::test::FakeHost;
using capsdb::test::LoadedModuleCopy;
using capsdb::test::PsdPackageBuilder;

constexpr char16_t kModel[] = u"Unload Model";
constexpr char16_t kModelCache[] = u"CDB_SERIALIZEDPSD";

// Rules with conditions, so that reading the cached model interns their
// texts.
constexpr char kModelDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<psd version="1.1" release_version="1.0">
  <model id="Unload Model">
    <item name="paper_size" category="feature" type="pickone" default="a4" priority="10">
      <pickone name="a4"/>
      <pickone name="legal"/>
    </item>
    <item name="inputtray" category="feature" type="pickone" default="auto" priority="20">
      <pickone name="auto"/>
      <pickone name="manual">
        <constraint><condition expression="paper_size == legal"/></constraint>
      </pickone>
    </item>
    <item name="duplex" category="feature" type="pickone" default="off" priority="30">
      <constraint fixvalue="off"><condition expression="inputtray == manual"/></constraint>
      <pickone name="off"/>
      <pickone name="on"/>
    </item>
  </model>
</psd>
)";

PsdPackageBuilder Package() {
    PsdPackageBuilder package;
    package.AddText(u"unload_models.psd", kModelDocument);
    package.AddCheckFor(u"unload_models.psd");
    package.AddText(u"innerdata.psd", "<?xml version=\"1.0\"?><innerpsd version=\"1.0\"/>");
    return package;
}

// Creates an object for the host, checks that a rule holds on it (the manual
// tray fixes duplex to "off"), releases it; the object is kept when `keep`
// is given.
void UseObject(const capsdb::test::ModuleApi& api, FakeHost& host,
               CapsDBObject** keep = nullptr) {
    HostCallbacks callbacks = host.Callbacks();
    HostServiceTable services = host.ServiceTable();
    CapsDBObject* object = api.CreateObject(kModel, &callbacks, &services, u"user", 0, 0, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(api.SetItemCurrentValue(object, u"duplex", u"on", 0), 1);
    EXPECT_EQ(api.SetItemCurrentValue(object, u"inputtray", u"manual", 0), 1);
    char16_t* duplex = api.GetItemCurrentValue(object, u"duplex");
    ASSERT_NE(duplex, nullptr);
    EXPECT_EQ(std::u16string(duplex), u"off");
    api.ReleaseStream(duplex);
    if (keep != nullptr) {
        *keep = object;
    } else {
        api.ReleaseObject(object);
    }
}

TEST(ModuleUnloadTest, ModelsReadOnSeveralThreadsThenTheModuleGoes) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LoadedModuleCopy module(Package());
        ASSERT_TRUE(module.Ready());
        const auto& api = module.Functions();
        FakeHost host;
        // The first object builds the model and leaves it in the host's cache.
        UseObject(api, host);
        ASSERT_TRUE(host.Value(kModelCache).has_value());
        // The next ones read it from there: on this thread, and on one that
        // ends while an object it made is still alive.
        UseObject(api, host);
        CapsDBObject* kept = nullptr;
        std::thread reader([&] { UseObject(api, host, &kept); });
        reader.join();
        ASSERT_NE(kept, nullptr);
        UseObject(api, host);
        api.ReleaseObject(kept);
    }
}

}  // namespace
