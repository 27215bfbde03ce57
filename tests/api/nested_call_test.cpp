// Calls of the interface made inside another call on the same thread, as a
// host that calls back into the module makes them: each is a call of its
// own. An inner call finds none of the outer call's state on the thread and
// leaves all of it as it was; a creation made from the storage callback of
// another creation spends and refuses on a budget of its own, so that the
// outer creation builds the model it builds alone and keeps it in the
// host's cache exactly when alone it does (the same bytes), and the inner
// creation builds its model too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_call.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_parser_context.h"
#include "tests/support/deep_patch_package.h"
#include "tests/support/fake_host.h"
#include "tests/support/module_scratch.h"
#include "tests/support/nested_paths.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

namespace capsdb {
namespace {

// ---- The state of a call on the thread ----------------------------------------

// A budget, a chain run and text parsed, as an outer call has them when a
// host's callback makes an inner call: inside it there are none, and what
// the inner call spends, refuses and parses leaves them as they were.
TEST(ExportedCallTest, AnInnerCallFindsNoneOfTheOuterCallsStateAndLeavesItAsItWas) {
    const auto parse = [] {
        EXPECT_NE(XmlDocument::CreateFromMemory(test::ToBytes("<r><a/><a/></r>")), nullptr);
    };
    CreationBudget outer;
    const CreationBudgetScope budget(outer);
    const ChainRunScope run(100);
    ChainRunScope::ChargeWork(60);
    ASSERT_TRUE(ChainRunScope::StartStep());
    parse();
    const std::uint64_t textRead = XmlParserContext::TextReadOnThread();
    ASSERT_GT(textRead, 0u);
    const std::size_t textLeft = outer.Left(CreationBudget::Kind::Text);
    {
        const ExportedCall call;
        EXPECT_EQ(CreationBudget::Current(), nullptr);
        EXPECT_EQ(ChainRunScope::Spent(), 0u);
        EXPECT_FALSE(ChainRunScope::StartStep());
        EXPECT_EQ(XmlParserContext::TextReadOnThread(), 0u);
        // The inner call's own budget, refused and run out; its own run,
        // spent whole; a document it parses.
        CreationBudgetRoot inner;
        EXPECT_TRUE(inner.Owns());
        parse();
        EXPECT_FALSE(inner.Budget().Charge(CreationBudget::Kind::Text, textLeft + 1));
        inner.Budget().Exhaust();
        const ChainRunScope innerRun(10);
        ChainRunScope::ChargeWork(1000);
        EXPECT_TRUE(ChainRunScope::AllowanceSpent());
        EXPECT_GT(XmlParserContext::TextReadOnThread(), 0u);
    }
    EXPECT_EQ(CreationBudget::Current(), &outer);
    EXPECT_EQ(outer.Refusals(), 0u);
    EXPECT_FALSE(outer.Exhausted());
    EXPECT_EQ(outer.Left(CreationBudget::Kind::Text), textLeft);
    EXPECT_EQ(ChainRunScope::Spent(), 60u);
    EXPECT_FALSE(ChainRunScope::AllowanceSpent());
    EXPECT_TRUE(ChainRunScope::StartStep());
    EXPECT_EQ(XmlParserContext::TextReadOnThread(), textRead);
}

// ---- A creation from a storage callback ---------------------------------------

constexpr char16_t kCacheName[] = u"CDB_SERIALIZEDPSD";

// What one creation left: whether it made an object, the items of its model
// as a host sees them, and the model the host keeps in its cache.
struct Creation {
    bool built = false;
    std::map<std::string, std::string> items;
    std::optional<test::Bytes> cached;
};

void ExpectSame(const Creation& creation, const Creation& alone) {
    EXPECT_EQ(creation.built, alone.built);
    EXPECT_EQ(creation.items, alone.items);
    EXPECT_EQ(creation.cached, alone.cached);
}

// Whether `entry` is one of the entries of `item`.
bool HasEntry(const Creation& creation, const std::string& item, const std::string& entry) {
    const auto found = creation.items.find(item);
    if (found == creation.items.end()) return false;
    return found->second.find("=" + entry + ",") != std::string::npos ||
           found->second.find("," + entry + ",") != std::string::npos;
}

// A host of its own storage and services.
struct Host {
    Host() : callbacks(fake.Callbacks()), services(fake.ServiceTable()) {}
    test::FakeHost fake;
    HostCallbacks callbacks;
    HostServiceTable services;
};

struct ObjectRelease {
    void operator()(CapsDBObject* object) const { exported::ReleaseObject(object); }
};
using Object = std::unique_ptr<CapsDBObject, ObjectRelease>;

// A creation of the patched model for `host`, entered as the exported
// function enters it: the stack marked where the module is entered (an
// inner call keeps the outer call's mark).
Object Create(Host& host) {
    const platform::StackMark entry;
    return Object(exported::CreateObject(test::kPatchedModelId, &host.callbacks, &host.services,
                                         u"tester", 0, 0, nullptr));
}

Creation Describe(const Object& object, const Host& host) {
    Creation creation;
    creation.cached = host.fake.Value(kCacheName);
    if (!object) return creation;
    creation.built = true;
    creation.items = test::DescribeItems(*object->GetModel());
    return creation;
}

// The frames of a host's callback: none of its own, or `bytes` of them.
using CallbackFrames = std::function<void(const std::function<void()>&)>;
const CallbackFrames kNoFrames = [](const std::function<void()>& run) { run(); };
CallbackFrames FramesOf(std::size_t bytes) {
    return [bytes](const std::function<void()>& run) { test::RunBelowFrames(bytes, run); };
}

class NestedCreationTest : public ::testing::Test {
protected:
    void Install(const test::PsdPackageBuilder& package) {
        ASSERT_TRUE(package.WriteTo(platform_.MainPackage()));
    }

    // A creation alone, for a host of its own.
    static Creation Alone() {
        Host host;
        const Object object = Create(host);
        return Describe(object, host);
    }

    struct Pair {
        Creation outer;
        Creation inner;
    };
    // A creation whose host, when the creation first asks its storage for
    // the cached model (while it builds the model), makes another creation
    // for a host of its own from within that callback.
    static Pair Nested(const CallbackFrames& frames) {
        Host outerHost;
        Host innerHost;
        Object inner;
        bool made = false;
        outerHost.fake.OnStorageCall(
            [&](test::FakeHostCall::Kind kind, const std::u16string& name) {
                if (made || kind != test::FakeHostCall::Kind::kGetData || name != kCacheName)
                    return;
                made = true;
                frames([&] { inner = Create(innerHost); });
            });
        const Object outer = Create(outerHost);
        EXPECT_TRUE(made);
        return Pair{Describe(outer, outerHost), Describe(inner, innerHost)};
    }

    test::ScratchFolder scratch_;
    test::ModuleScratch platform_{scratch_.Path()};
};

std::string MergeOf(const std::string& txpath, const std::string& item, const std::string& entry) {
    return "<merge txpath=\"" + txpath + "\"><item name=\"" + item + "\"><pickone name=\"" + entry +
           "\"/></item></merge>\n";
}

std::string PatchOf(const std::string& merges) {
    return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n";
}

const std::string kAfterItem = test::PatchedItemName(40);

// A model of 300 items with `patches` walking patches, each of 150 merges
// that count, at each item, the elements beside it (work that grows with
// the square of the model, past what the patch's text buys), each patch
// refused for its own allowance, and an ordinary patch after them.
test::PsdPackageBuilder WalkingPackage(int patches) {
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({300, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    for (int p = 0; p < patches; ++p) {
        std::string merges;
        for (int m = 0; m < 150; ++m) {
            const std::string item = test::PatchedItemName(100 + m);
            const std::string walking = "/psd/model[@id='Patched 1200']/item[count(../*[@q]) = 0 and "
                                        "string(@name) = '" + item + "']";
            merges += MergeOf(walking, item, "walked_" + std::to_string(p) + "_" + std::to_string(m));
        }
        package.AddText(Utf8ToWide("plugin/a" + std::to_string(1000 + p) + "/walk.psd"),
                        PatchOf(merges));
    }
    package.AddText(
        u"plugin/z/after.psd",
        PatchOf(MergeOf(test::StyledDestination(test::DestinationStyle::ModelAndName, kAfterItem),
                        kAfterItem, "after")));
    return package;
}

// A creation of walking patches that, alone, spends more than half of what
// the documents of a creation share, each patch refused for its own
// allowance while the build goes on: made from the storage callback of
// another such creation, it spends its own budget, and the outer one builds
// and caches its model exactly as alone (with one budget for both, the
// outer's total ran out and it answered null).
TEST_F(NestedCreationTest, ACreationFromAStorageCallbackSpendsABudgetOfItsOwn) {
    // As many walking patches as take more than half of what a creation's
    // documents share, from what one takes.
    const std::size_t shared = CreationBudget::DefaultAllowance().selection;
    test::PatchedModelCreator creator;
    const test::CreatedModel one = creator.Create(WalkingPackage(1));
    ASSERT_NE(one.model, nullptr);
    ASSERT_GT(one.refusals, 0u);
    ASSERT_GT(one.selection, 0u);
    // Just more than half of it: two such creations together spend more than
    // one may.
    const std::size_t patches = shared / 2 / one.selection + 1;
    ASSERT_GT(2 * patches * one.selection, shared);

    Install(WalkingPackage(static_cast<int>(patches)));
    const Creation alone = Alone();
    ASSERT_TRUE(alone.built);
    EXPECT_TRUE(HasEntry(alone, kAfterItem, "after"));
    EXPECT_FALSE(HasEntry(alone, test::PatchedItemName(100), "walked_0_0"));
    EXPECT_FALSE(alone.cached.has_value());

    const Pair pair = Nested(kNoFrames);
    ExpectSame(pair.outer, alone);
    ExpectSame(pair.inner, alone);
}

// On the module's stack, a creation whose deep patch is applied alone, made
// again from the storage callback of another (below the frames of the
// host's callback, where the thread's stack has less left and the inner
// creation's deep patch is refused): the inner refusal is the inner
// creation's, and the outer one builds its model and caches it exactly as
// alone (with one budget for both, it applied every patch but was not
// cached). The inner creation builds its model, the patch after the deep
// one applied.
TEST_F(NestedCreationTest, ARefusalInACreationFromAStorageCallbackIsItsOwn) {
    std::size_t shown = 0;
    for (const test::NestingForm& form : test::NestingForms()) {
        SCOPED_TRACE(form.name);
        Install(test::DeepPatchPackage(form.make(250)));
        Creation alone;
        Pair pair;
        test::RunOnStack(test::kModuleThreadStack, [&] {
            alone = Alone();
            pair = Nested(FramesOf(platform::kStackBudget * 3 / 4));
        });
        ASSERT_TRUE(alone.built);
        EXPECT_TRUE(HasEntry(alone, test::DeepPatchedItemName(), "after"));
        ExpectSame(pair.outer, alone);
        EXPECT_TRUE(pair.inner.built);
        EXPECT_TRUE(HasEntry(pair.inner, test::DeepPatchedItemName(), "after"));
        if (alone.cached && !pair.inner.cached) ++shown;
    }
    // Some forms apply alone and are refused below the host's frames.
    EXPECT_GT(shown, 0u);
}

}  // namespace
}  // namespace capsdb
