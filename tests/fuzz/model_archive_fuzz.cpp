// Reads arbitrary bytes as a model archive, then writes the model that came
// out and reads that again. The first input byte chooses what goes in front
// of the rest: nothing, a valid format head, or a valid head and one of the
// known item tags, so that the item readers are reached quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"

namespace {

const char16_t* const kTags[] = {u"pickone", u"pickonenoreset", u"string", u"range", u"storage"};

std::unique_ptr<capsdb::CapsModel> ReadBytes(const std::vector<std::uint8_t>& bytes,
                                             const capsdb::HostServices& services) {
    capsdb::BinaryArchive archive;
    if (!bytes.empty()) {
        std::vector<std::uint8_t> packed;
        if (!capsdb::PackBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &packed) ||
            !archive.LoadPacked(packed))
            std::abort();
    }
    auto model = capsdb::ReadModelArchive(&archive, &services);
    if (!model || archive.ReadPosition() > archive.ReadLimit()) std::abort();
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::uint8_t tag = data[1] % 5;

    capsdb::BinaryArchive front;
    if (mode >= 1) {
        front.WriteByte(1);
        front.WriteString(capsdb::kItemFormatMarker);
        front.WriteInt32(2);
        front.WriteString(u"apoe");
        front.WriteInt32(1);
        front.WriteString(u"sle");
        front.WriteInt32(1);
    }
    if (mode == 2) front.WriteString(kTags[tag]);
    std::vector<std::uint8_t> bytes = front.Data();
    bytes.insert(bytes.end(), data + 2, data + size);

    const capsdb::HostServices services(u"fuzz");
    auto model = ReadBytes(bytes, services);

    // Whatever was read writes a complete archive, which reads again.
    capsdb::BinaryArchive rewritten;
    capsdb::WriteModelArchive(*model, &rewritten);
    auto again = ReadBytes(rewritten.Data(), services);
    if (again->IsModified() != model->IsModified()) std::abort();
    return 0;
}
