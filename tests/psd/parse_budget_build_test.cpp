// A model build within a creation's budget: the documents it parses pay for
// their text and nodes together. An ordinary package builds the same model
// under the budget as without one; a budget one node or one byte short of
// what the build parses loses the last document it parses. A model cut short
// so is the object's to use, but it is not handed to the host to keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

class ParseBudgetBuildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(main_.WriteTo(folder_.Path() / "capsdb.psz")); }

    // The compiled bytes of the model built from the documents (no host
    // cache), or nothing when no model is built.
    std::vector<std::uint8_t> Build() {
        test::FakeHost host;
        return BuildOn(host);
    }

    // The same on `host`, whose cache the build reads and writes.
    std::vector<std::uint8_t> BuildOn(test::FakeHost& host, bool* modified = nullptr) {
        callbacks_ = host.Callbacks();
        auto store = PsdStore::Create(&services_, HostStorage(&callbacks_),
                                      folder_.File("capsdb.psz"), u"");
        if (!store) return {};
        auto model = BuildModel(*store, u"Sample P10");
        if (!model) return {};
        if (modified != nullptr) *modified = model->IsModified();
        BinaryArchive archive;
        WriteModelArchive(*model, &archive);
        return archive.Data();
    }

    static CreationBudget Unlimited() {
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        allowance.text = allowance.nodes = std::numeric_limits<std::size_t>::max();
        return CreationBudget(allowance);
    }

    test::ScratchFolder folder_;
    HostCallbacks callbacks_{};
    HostServices services_{u"tester"};
    test::PsdPackageBuilder main_ = test::MainPackage();
};

TEST_F(ParseBudgetBuildTest, AnOrdinaryPackageBuildsTheSameModelAtItsBudgetAndNoneBelow) {
    const std::vector<std::uint8_t> unbudgeted = Build();
    ASSERT_FALSE(unbudgeted.empty());

    // What the build parses.
    CreationBudget measure = Unlimited();
    {
        CreationBudgetScope scope(measure);
        EXPECT_EQ(Build(), unbudgeted);
    }
    const std::size_t text = std::numeric_limits<std::size_t>::max() - measure.Left(Kind::Text);
    const std::size_t nodes = std::numeric_limits<std::size_t>::max() - measure.Left(Kind::Nodes);
    ASSERT_GT(text, 0u);
    ASSERT_GT(nodes, 0u);

    // A document the budget cannot pay for does not load, as one over its
    // own ceiling: the last one the build parses is optional (its model
    // then differs), the model document is not.
    enum class Outcome { kSame, kDifferent, kNone };
    struct Case {
        const char* what;
        std::size_t text;
        std::size_t nodes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the default allowance", CreationBudget::DefaultAllowance().text,
         CreationBudget::DefaultAllowance().nodes, Outcome::kSame},
        {"exactly what it parses", text, nodes, Outcome::kSame},
        {"one node short", text, nodes - 1, Outcome::kDifferent},
        {"one byte of text short", text - 1, nodes, Outcome::kDifferent},
        {"no nodes", text, 0, Outcome::kNone},
        {"no text", 0, nodes, Outcome::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        allowance.text = c.text;
        allowance.nodes = c.nodes;
        CreationBudget budget(allowance);
        CreationBudgetScope scope(budget);
        const std::vector<std::uint8_t> built = Build();
        const Outcome outcome = built.empty()           ? Outcome::kNone
                                : built == unbudgeted ? Outcome::kSame
                                                      : Outcome::kDifferent;
        EXPECT_EQ(outcome, c.outcome);
    }
}

// A build cut short by the creation's budget (one node, one byte of text or
// one inflated byte short of what it reads) gives the object a model that
// lacks what was refused, and one selection unit short of what its patches
// share gives no model at all; the host's cache does not receive it, so the next
// creation on the same host, with its whole budget, builds the complete
// model, with the modified flag its check member gives, and caches that.
TEST_F(ParseBudgetBuildTest, AModelCutShortIsNotKeptForTheNextCreation) {
    const std::u16string cacheName = u"CDB_SERIALIZEDPSD";
    bool completeModified = true;
    std::vector<std::uint8_t> complete;
    std::optional<test::Bytes> completeCache;
    {
        test::FakeHost host;
        complete = BuildOn(host, &completeModified);
        completeCache = host.Value(cacheName);
    }
    ASSERT_FALSE(complete.empty());
    ASSERT_TRUE(completeCache.has_value());
    EXPECT_FALSE(completeModified);  // the sample's check member matches

    // What the build reads.
    CreationBudget::Allowance unlimited = CreationBudget::DefaultAllowance();
    unlimited.text = unlimited.nodes = unlimited.inflated = unlimited.selection =
        std::numeric_limits<std::size_t>::max();
    CreationBudget measure(unlimited);
    {
        CreationBudgetScope scope(measure);
        EXPECT_EQ(Build(), complete);
    }
    const auto used = [&measure](Kind kind) {
        return std::numeric_limits<std::size_t>::max() - measure.Left(kind);
    };

    struct Case {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        {"one node short", Kind::Nodes},
        {"one byte of text short", Kind::Text},
        {"one inflated byte short", Kind::Inflated},
        {"a selection short", Kind::Selection},
    };
    bool someFlagWrong = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeHost host;
        {
            CreationBudget::Allowance allowance = unlimited;
            allowance.text = used(Kind::Text);
            allowance.nodes = used(Kind::Nodes);
            allowance.inflated = used(Kind::Inflated);
            // Each selection is evaluated within what the creation has
            // left, and a selection that takes all of it fits.
            allowance.selection = used(Kind::Selection);
            switch (c.kind) {
                case Kind::Nodes: allowance.nodes -= 1; break;
                case Kind::Text: allowance.text -= 1; break;
                case Kind::Selection: allowance.selection -= 1; break;
                default: allowance.inflated -= 1; break;
            }
            CreationBudget budget(allowance);
            CreationBudgetScope scope(budget);
            bool modified = false;
            const std::vector<std::uint8_t> cut = BuildOn(host, &modified);
            EXPECT_GT(budget.Refusals(), 0u);
            if (c.kind == Kind::Selection && budget.Exhausted()) {
                // What the patches share ran out: no patch is left out for
                // it, the build fails whole.
                EXPECT_TRUE(cut.empty());
            } else if (c.kind == Kind::Selection) {
                // A document that takes more than half of what they share
                // passes its own allowance first: it alone is refused, and
                // the model built without it is not kept.
                ASSERT_FALSE(cut.empty());
                EXPECT_NE(cut, complete);
            } else {
                EXPECT_FALSE(budget.Exhausted());
                ASSERT_FALSE(cut.empty());
                EXPECT_NE(cut, complete);
                someFlagWrong = someFlagWrong || modified != completeModified;
            }
            EXPECT_FALSE(host.Value(cacheName).has_value());
        }
        CreationBudgetRoot whole;
        bool modified = true;
        EXPECT_EQ(BuildOn(host, &modified), complete);
        EXPECT_EQ(modified, completeModified);
        EXPECT_EQ(host.Value(cacheName), completeCache);
        // And the build after it is served that cache.
        EXPECT_EQ(BuildOn(host, &modified), complete);
        EXPECT_EQ(modified, completeModified);
    }
    // One of the refused reads is the check member's.
    EXPECT_TRUE(someFlagWrong);
}

}  // namespace
}  // namespace capsdb
