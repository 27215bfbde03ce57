// Feeds arbitrary bidi item answers and MIB values through the bidi
// information provider and the MIB model probe, over the scripted
// communication library, and runs every query of both. Nothing may read
// outside an answer, allocate by a device count without bound, or leave a MIB
// exchange open.
//
// Input: records of one kind byte, one selector byte, a 32-bit count and a
// 16-bit length followed by that many bytes. Kinds: 0 a bidi item (selector
// picks the item, count is the filling call's answer, the bytes its answer),
// 1 the texts of a MIB object (selector picks the object; the bytes split at
// zero bytes), 2 the number of a MIB object (count), 3 the value count the
// library reports (count).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/bidi_info_provider.h"
#include "capsdb/device/mib_model_probe.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace {

using capsdb::CommLibrary;
using capsdb::test::Ledger;
using capsdb::test::Script;
namespace device = capsdb::device;

constexpr std::uint32_t kItems[] = {
    device::kBidiTrayCodes,           device::kBidiInstalledOptions,
    device::kBidiLanguageCodes,       device::kBidiMemory,
    device::kBidiTrayPaperCodes,      device::kBidiTrayMediaCodes,
    device::kBidiTrayFlags,           device::kBidiFourValues,
    device::kBidiCustomMediaCodes,    device::kBidiCustomMediaBaseCodes,
    device::kBidiCustomMediaTexts,    device::kBidiCustomMediaCharsets,
    device::kBidiFunctionFlag,        device::kBidiFunctionNames,
    device::kBidiFunctionNameEnables, device::kBidiCopyControlEnabled,
    device::kBidiCopyControlMode,     device::kBidiCopyControlType,
    device::kBidiGenericFunctionTypes};

// The item's unit size by how the provider reads it.
std::uint32_t UnitOf(std::uint32_t item) {
    switch (item) {
        case device::kBidiCustomMediaTexts:
        case device::kBidiFunctionFlag:
        case device::kBidiFunctionNames:
        case device::kBidiFunctionNameEnables:
            return 1;
        default:
            return 4;
    }
}

const char* const kObjects[] = {device::kMibSysObjectId,
                                device::kMibMakerObject,
                                device::kMibInterpreterDescription,
                                device::kMibMarkerProcessColorants,
                                device::kMibMediaPathSizeUnit,
                                device::kMibMediaPathMaxFeed,
                                device::kMibMediaPathMaxCrossFeed,
                                device::kMibSysName};

// The library, loaded once with its bidi port and MIB channel open; the
// copy of the test library is removed at once, so nothing stays on disk.
CommLibrary* OpenLibrary() {
    static CommLibrary* library = [] {
        auto* made = new CommLibrary();
        capsdb::test::CommLibraryFolder folder;
        made->PrinterName().Assign("Office Printer");
        made->Community().Assign("gravel");
        Script().mibTexts[device::kMibSysName] = {"office-printer"};
        if (!made->Load(capsdb::test::CommLibraryFolder::Handle()) ||
            made->OpenBidiPort(nullptr) != capsdb::kDeviceDone ||
            made->OpenMib() != capsdb::kDeviceDone) {
            __builtin_trap();
        }
        return made;
    }();
    return library;
}

template <typename Value>
Value Take(const std::uint8_t*& data, std::size_t& size) {
    Value value{};
    const std::size_t n = size < sizeof(Value) ? size : sizeof(Value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void ScriptAnswers(const std::uint8_t* data, std::size_t size) {
    auto& script = Script();
    script.bidiItems.clear();
    script.mibNumbers.clear();
    script.mibTexts.clear();
    script.answers.clear();
    script.mibTexts[device::kMibSysName] = {"office-printer"};
    while (size >= 2) {
        const std::uint8_t kind = Take<std::uint8_t>(data, size);
        const std::uint8_t selector = Take<std::uint8_t>(data, size);
        const auto count = Take<std::int32_t>(data, size);
        std::size_t length = Take<std::uint16_t>(data, size);
        if (length > size) length = size;
        const std::vector<std::uint8_t> bytes(data, data + length);
        data += length;
        size -= length;
        switch (kind % 4) {
            case 0: {
                const std::uint32_t item = kItems[selector % std::size(kItems)];
                capsdb::test::BidiItem answer;
                answer.bytes = bytes;
                answer.unitSize = UnitOf(item);
                answer.count = count;
                // A selector with its top bit set also claims a size of its own.
                if (selector & 0x80) answer.reportedSize = static_cast<std::uint32_t>(count);
                script.bidiItems[item] = answer;
                break;
            }
            case 1: {
                std::vector<std::string>& texts =
                    script.mibTexts[kObjects[selector % std::size(kObjects)]];
                texts.clear();
                std::string text;
                for (const std::uint8_t byte : bytes) {
                    if (byte == 0) {
                        texts.push_back(text);
                        text.clear();
                    } else {
                        text.push_back(static_cast<char>(byte));
                    }
                }
                if (!text.empty()) texts.push_back(text);
                break;
            }
            case 2:
                script.mibNumbers[kObjects[selector % std::size(kObjects)]] =
                    static_cast<std::uint32_t>(count);
                break;
            default:
                script.answers["GetValueNum"] = static_cast<std::uint32_t>(count);
                break;
        }
    }
}

void RunBidi(CommLibrary* library) {
    std::uint32_t status = 0;
    auto provider = device::BidiInfoProvider::Create(library, nullptr, &status);
    if (provider == nullptr) __builtin_trap();
    std::vector<std::uint32_t> codes;
    provider->GetInstalledOptions(&codes);
    std::vector<device::CustomMediaRecord> records;
    provider->GetCustomMediaTypes(&records);
    for (const auto& record : records) device::WidenCustomMediaRecord(record);
    provider->HasLanguageCode17(&status);
    std::u16string name;
    provider->GetMemorySize(&name);
    provider->GetPostScriptType(&name);
    std::vector<device::DeviceTrayEntry> trays;
    provider->GetTrays(&trays);
    std::array<std::u16string, 4> four;
    provider->GetFourValues(&four);
    device::CopyControlInfo copy;
    provider->GetCopyControl(&copy);
    provider->GetGenericFunctionTypes();
    provider->GetEnabledNames();
    provider->QueryFunctionFlag();
    provider->GetModelName(&status);
}

void RunMib(CommLibrary* library) {
    std::uint32_t status = 0;
    auto probe = device::MibModelProbe::Create(library, &status);
    if (probe == nullptr) __builtin_trap();
    probe->GetModelName(&status);
    probe->SupportsPclXl(&status);
    probe->IsMakerDevice(&status);
    probe->GetColorType(&status);
    probe->GetMaxPaperSize(&status);
    std::u16string type;
    probe->GetPostScriptType(&type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CommLibrary* library = OpenLibrary();
    ScriptAnswers(data, size);
    Ledger().calls.clear();
    RunBidi(library);
    RunMib(library);
    // Every MIB exchange started was ended, and nothing was asked outside one.
    if (!Ledger().faults.empty() ||
        Ledger().Count("MIBSetupCommunication") != Ledger().Count("MIBEndCommunication")) {
        __builtin_trap();
    }
    return 0;
}
