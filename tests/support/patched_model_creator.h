#pragma once
// Creations of the patched model (kPatchedModelId) from test packages, as a
// host's creation makes it: the package written to a folder of its own,
// opened by a store over a fake host whose model cache is emptied first,
// and the model built under a creation's budget. What a test compares of
// the models built: each item's description, by the item's name.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "capsdb/capsdb_records.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

// What one creation gave.
struct CreatedModel {
    std::unique_ptr<CapsModel> model;  // null when no model was built
    std::size_t refusals = 0;          // the charges the budget refused
    bool cached = false;               // the host holds the model's cache afterwards
    Bytes cache;                       // what the host holds in its cache (when cached)
    // The selection units the creation took of what its budget had left
    // (what a creation's own selection allowance lost, for a new budget).
    std::size_t selection = 0;
};

class PatchedModelCreator {
public:
    // Under a new creation's budget.
    CreatedModel Create(const PsdPackageBuilder& package);
    // Under `budget`, which keeps what the creation took.
    CreatedModel Create(const PsdPackageBuilder& package, CreationBudget& budget);

private:
    ScratchFolder folder_;
    FakeHost host_;
    HostCallbacks callbacks_{};
    HostServices services_{u"tester"};
    int packages_ = 0;
};

// An item as a host sees it: its type, value, priority, whether hidden and
// its entries in order.
std::string DescribeItem(CapsItem& item);
// The description of each item of `model` by its name.
std::map<std::string, std::string> DescribeItems(CapsModel& model,
                                                 std::string (*describe)(CapsItem&) = DescribeItem);

}  // namespace capsdb::test
