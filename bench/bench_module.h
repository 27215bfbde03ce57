#pragma once
// A pretend module folder for the benchmarks that create objects: the
// module's own path and the common application-data folder point into a
// scratch folder whose main package is the one given, and a fake host
// creates objects through the exported functions.
#include <string>

#include "capsdb/api/exported_functions.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::bench {

class BenchModule {
public:
    // Writes `package` as the main package, its write time an hour back, as
    // an installed package has settled long before objects are made (the
    // module then keeps its model list).
    explicit BenchModule(const test::PsdPackageBuilder& package);
    ~BenchModule();
    BenchModule(const BenchModule&) = delete;
    BenchModule& operator=(const BenchModule&) = delete;

    bool Ok() const { return ok_; }
    const test::FakeHost& Host() const { return host_; }
    test::FakeHost& Host() { return host_; }
    // A new object for `modelId`, or null.
    CapsDBObject* Create(const std::u16string& modelId);

private:
    test::ScratchFolder folder_;
    test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
    bool ok_ = false;
};

}  // namespace capsdb::bench
