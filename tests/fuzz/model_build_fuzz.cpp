// Drives the model build over its three sources with arbitrary bytes: the
// host's compiled model ("CDB_SERIALIZEDPSD"), the precompiled member of the
// package, and the PSD documents. The first byte chooses:
//   bits 0-1  where the rest goes: 0 the host value, 1 the precompiled member
//             of "Sample P20", 2 the model document, 3 "innerdata.psd";
//   bit 2     for the two compiled sources: the rest follows a valid head
//             (ids and the model list's checksums) and the whole is packed,
//             so that the model archive reader sees the bytes themselves.
// Damaged compiled forms never keep the model from being built from the
// intact documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/fuzz_session.h"
#include "tests/support/psd_package_builder.h"

namespace {

using namespace capsdb;
using test::Bytes;

constexpr char16_t kModel[] = u"Sample P20";
constexpr char16_t kMember[] = u"p_series_1.ssd";

struct Session {
    Session() {
        rows = test::ExpectedMainRows(test::MainPackage());
        for (ModelListEntry& row : rows) {
            if (row.modelId == kModel) row.precompiledMember = kMember;
        }
        intact = test::WithModelList(test::MainPackage(), rows);
    }

    std::filesystem::path Package() const { return folder.Path() / "capsdb.psz"; }

    // A valid head for the model, then the bytes, packed.
    Bytes WithHead(const std::uint8_t* data, std::size_t size) const {
        test::ArchiveBytes bytes;
        std::int32_t entryChecksum = 0;
        std::int32_t innerChecksum = 0;
        std::u16string release;
        for (const ModelListEntry& row : rows) {
            if (row.modelId == kModel) {
                entryChecksum = row.checksum;
                release = row.releaseVersion;
            }
            if (row.modelId == kInnerDataMember) innerChecksum = row.checksum;
        }
        bytes.Int32(1).Text(kModel).Int32(entryChecksum).Text(release).Int32(innerChecksum);
        bytes.Raw(Bytes(data, data + size));
        return bytes.Packed();
    }

    test::ScratchFolder folder;
    test::FakeHost host;
    std::vector<ModelListEntry> rows;
    // The main package with a model list that names a precompiled member for
    // the model (which it does not hold).
    test::PsdPackageBuilder intact;
    // Whether the package on disk is the intact one.
    bool intactOnDisk = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Session& session = test::FuzzSession<Session>();
    const int source = data[0] & 3;
    const bool withHead = (data[0] & 4) != 0;
    ++data;
    --size;
    const Bytes bytes =
        withHead && source < 2 ? session.WithHead(data, size) : Bytes(data, data + size);

    // The package writer takes no empty member.
    if (source > 0 && bytes.empty()) return 0;

    session.host.RemoveValue(std::u16string(u"CDB_SERIALIZEDPSD"));
    if (source == 0) {
        session.host.SetValue(u"CDB_SERIALIZEDPSD", bytes);
        if (!session.intactOnDisk && !session.intact.WriteTo(session.Package())) return 0;
        session.intactOnDisk = true;
    } else {
        test::PsdPackageBuilder package = session.intact;
        if (source == 1) {
            package.Add(kMember, bytes);
        } else if (source == 2) {
            package.Add(test::kMainModelsMember, bytes);
        } else {
            package.Add(std::u16string(kInnerDataMember), bytes);
        }
        session.intactOnDisk = false;
        if (!package.WriteTo(session.Package())) return 0;
    }

    HostServices services{u"fuzz"};
    const HostCallbacks callbacks = session.host.Callbacks();
    auto store =
        PsdStore::Create(&services, HostStorage(&callbacks), session.Package().u16string(), u"");
    // When the bytes went to a compiled source, the package's list and
    // documents are intact: the store opens and the model is built.
    if (!store) {
        if (source < 2) std::abort();
        return 0;
    }
    const std::unique_ptr<CapsModel> model = BuildModel(*store, kModel);
    if (source < 2 && !model) std::abort();
    return 0;
}
