// A creation or a rebuild of the model that runs inside a call that already
// has a creation budget charges that budget and opens no allowance of its
// own: one outer call cannot spend several allowances.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/fake_host.h"
#include "tests/support/installed_module.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

constexpr char16_t kDriver[] = u"Office Driver";
constexpr char16_t kAlpha[] = u"Device Alpha";
constexpr char16_t kBeta[] = u"Device Beta";

class NestedCreationBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Ready());
        ASSERT_TRUE(test::WithDeviceModels(test::MainPackage())
                        .WriteTo(module_.ModuleFolder().Path() / "capsdb64.psz"));
        host_.SetHostText(test::ServiceFunction::kDriverName, std::u16string(kDriver));
    }

    std::unique_ptr<CapsDBObject> Create(const std::u16string& modelName) {
        callbacks_ = host_.Callbacks();
        table_ = host_.ServiceTable();
        const HostStorage storage(&callbacks_);
        const HostServices services(&table_, u"tester", {});
        auto object = std::make_unique<CapsDBObject>();
        if (!object->Open(modelName, storage, services, u"tester", false, 0, nullptr))
            return nullptr;
        return object;
    }

    // A budget of the default allowance without any nodes: no document can
    // be parsed from it.
    static CreationBudget::Allowance WithoutNodes() {
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        allowance.nodes = 0;
        return allowance;
    }

    test::InstalledModule module_{kDriver};
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable table_{};
};

TEST_F(NestedCreationBudgetTest, ACreationInsideABudgetSpendsThatBudget) {
    {
        CreationBudget outer(WithoutNodes());
        CreationBudgetScope scope(outer);
        // A fresh allowance would build the model; the outer one cannot.
        EXPECT_EQ(Create(kAlpha), nullptr);
        EXPECT_GT(outer.Refusals(), 0u);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    CreationBudget outer;
    {
        CreationBudgetScope scope(outer);
        EXPECT_NE(Create(kAlpha), nullptr);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    EXPECT_LT(outer.Left(Kind::Inflated), CreationBudget::DefaultAllowance().inflated);
    EXPECT_EQ(outer.Refusals(), 0u);
    // Alone, a creation makes its own budget and leaves none installed.
    EXPECT_NE(Create(kAlpha), nullptr);
    EXPECT_EQ(CreationBudget::Current(), nullptr);
}

TEST_F(NestedCreationBudgetTest, ARebuildInsideABudgetSpendsThatBudget) {
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kBeta, 0));
    {
        // The model the selection names cannot be built from the outer
        // budget (nor can the generic model): the object keeps its model.
        CreationBudget outer(WithoutNodes());
        CreationBudgetScope scope(outer);
        object->DoUpdateNow(false);
        EXPECT_EQ(object->GetModelName(), kAlpha);
        EXPECT_GT(outer.Refusals(), 0u);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    CreationBudget outer;
    {
        CreationBudgetScope scope(outer);
        EXPECT_EQ(object->DoUpdateNow(false), 1);
    }
    EXPECT_EQ(object->GetModelName(), kBeta);
    EXPECT_LT(outer.Left(Kind::Nodes), CreationBudget::DefaultAllowance().nodes);
}

}  // namespace
}  // namespace capsdb
