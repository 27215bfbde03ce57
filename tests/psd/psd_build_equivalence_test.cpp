// The compiled archive of every model the loader builds from the test
// documents, the example package and the large benchmark model, compared
// with the bytes the loader wrote before its element index was reworked for
// speed: a faster build has to give the same model byte for byte (items,
// order, entries, rules, defaults).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bench/large_psd.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_loader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// 64-bit FNV-1a of the bytes, with their count beside it in the table.
std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string ExampleFile(std::string_view name) {
    return test::ReadFixture("../../examples/sample/" + std::string(name));
}

struct Source {
    const char* label;
    std::string (*model)();
    std::string (*inner)();
    const char16_t* modelId;
    std::size_t size;      // archive bytes written before the rework
    std::uint64_t digest;  // their FNV-1a
};

std::string OfficeModel() { return test::ReadFixture("loader/office_model.xml"); }
std::string OfficeInner() { return test::ReadFixture("loader/office_innerdata.xml"); }
std::string MainModels() { return test::ReadFixture("psd/main_models.xml"); }
std::string ExtensionModels() { return test::ReadFixture("psd/extension_models.xml"); }
std::string PsdInner() { return test::ReadFixture("psd/innerdata.xml"); }
std::string SampleModel() { return ExampleFile("sample_laser.psd"); }
std::string SampleInner() { return ExampleFile("innerdata.psd"); }
std::string EmptyInner() { return "<innerpsd/>"; }

const Source kSources[] = {
    // clang-format off
    {"office", OfficeModel, OfficeInner, u"Office 500", 4988, 0x8a1dbed67e6f2834ull},
    {"office_no_inner", OfficeModel, EmptyInner, u"Office 500", 4590, 0xf8a665e6547e16bfull},
    {"main_p10", MainModels, PsdInner, u"Sample P10", 3423, 0x179c5e21883b3f35ull},
    {"main_p10_clone", MainModels, PsdInner, u"Sample P10N", 1738, 0x7ef0c751d3c80022ull},
    {"main_p20", MainModels, PsdInner, u"Sample P20", 2418, 0x5bd916799b55cfcaull},
    {"extension_p20", ExtensionModels, PsdInner, u"Sample P20", 2092, 0x3235daf00e2dda33ull},
    {"extension_x30", ExtensionModels, PsdInner, u"Sample X30", 2477, 0xa46973931813dbb2ull},
    {"extension_x30_clone", ExtensionModels, PsdInner, u"Sample X30S", 1738, 0xa3a3a95362fa26caull},
    {"sample_laser", SampleModel, SampleInner, u"Sample Laser C350", 10633, 0x5ea6e9e3852c8cdaull},
    {"sample_laser_clone", SampleModel, SampleInner, u"Sample Laser C350DN", 1738, 0x72020c4b1cef1872ull},
    {"large", bench::LargeModelDocument, bench::LargeInnerDocument, bench::kLargeModelId, 487649, 0x49f4fde464b3b5fbull},
    // clang-format on
};

TEST(PsdBuildEquivalenceTest, ArchivesMatchTheBytesWrittenBeforeTheRework) {
    HostServices services(u"tester");
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.label);
        auto model = PsdDocument::Create(test::TextBytes(source.model()));
        auto inner = PsdDocument::Create(test::TextBytes(source.inner()));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(inner, nullptr);
        auto built =
            CapsModel::BuildFromPsd(source.modelId, *model, *inner, &services, false, nullptr);
        ASSERT_NE(built, nullptr);
        EXPECT_GT(built->ItemCount(), 0u);
        BinaryArchive archive;
        ASSERT_TRUE(WriteModelArchive(*built, &archive));
        const std::vector<std::uint8_t>& bytes = archive.Data();
        char actual[64];
        std::snprintf(actual, sizeof actual, "%zu, 0x%016llxull", bytes.size(),
                      static_cast<unsigned long long>(Digest(bytes)));
        EXPECT_EQ(bytes.size(), source.size) << actual;
        EXPECT_EQ(Digest(bytes), source.digest) << actual;
    }
}

}  // namespace
}  // namespace capsdb
