// The test communication library: every entry point of
// capsdb/device/comm_library_interface.h, answering from the scripted printer
// and keeping its ledger (scripted_printer.h). Built as "capsdbcb.so" in
// several variants, each without some entry points (see CMakeLists.txt).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "capsdb/device/comm_library_interface.h"
#include "tests/support/held_item_ledger.h"
#include "tests/support/test_comm_library/scripted_printer.h"

using capsdb::BidiFunctionTable;
using capsdb::test::HeldItem;
using capsdb::test::Ledger;
using capsdb::test::RecordCall;
using capsdb::test::Script;
using capsdb::test::ScriptedAnswer;

namespace {

// Size of each zero-filled block that Hand allocates as an opaque handle or as a library-owned
// record; a test that reads a library-owned record sees only zeros.
constexpr std::size_t kLibraryRecordSize = 0x80;

// These run each time the image is loaded and unloaded, so loads and frees count images across
// ResetScriptedPrinter.
__attribute__((constructor)) void OnLoad() { ++Ledger().loads; }
__attribute__((destructor)) void OnFree() { ++Ledger().frees; }

// Each UTF-16 unit becomes one char by keeping its low byte, so ASCII texts come through
// unchanged; a null pointer gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// Null text arguments are recorded as empty strings, so a recorded text is never null.
std::string Text(const char* text) { return text != nullptr ? text : std::string(); }

// A fresh opaque handle, held until given back.
void* Hand(const char* kind, std::uint32_t level = 0) {
    // Each value-initialized block has its own address, which keys the handle in outstanding;
    // ownedByLibrary true marks it as the library's own.
    void* handle = new std::uint8_t[kLibraryRecordSize]();
    Ledger().outstanding[handle] = HeldItem{kind, level, true};
    return handle;
}

// Hands out a record the test made, or one of the library's own.
void* HandRecord(void* scripted, const char* kind, std::uint32_t level) {
    // A record the test made is registered under its own address with ownedByLibrary false, so
    // giving it back is checked like any other handle.
    if (scripted == nullptr) return Hand(kind, level);
    Ledger().outstanding[scripted] = HeldItem{kind, level, false};
    return scripted;
}

// Takes back something handed out (see TakeBackHeld).
void TakeBack(const void* handle, const char* kind, std::optional<std::uint32_t> level = {}) {
    // Only the info and function info releases pass a level, so only they are compared against the
    // level recorded when the record was fetched.
    capsdb::test::TakeBackHeld(Ledger().outstanding, Ledger().faults, handle, kind, level);
}

bool Holds(const void* handle, const char* kind) {
    // True only when the handle is outstanding and was handed out as this kind; a device handle
    // passed as a port counts as unknown.
    const auto it = Ledger().outstanding.find(handle);
    return it != Ledger().outstanding.end() && it->second.kind == kind;
}

// Device-management entry points default to 0 (success), and the cast keeps the low 32 bits of a
// scripted 64-bit answer.
std::uint32_t Status(const char* entry, std::uint32_t fallback = 0) {
    return static_cast<std::uint32_t>(ScriptedAnswer(entry, fallback));
}
// MIB, bidi and SNMP entry points default to 1 and keep the low 32 bits of a scripted answer.
std::int32_t Answer(const char* entry, std::int32_t fallback = 1) {
    return static_cast<std::int32_t>(ScriptedAnswer(entry, fallback));
}

// The MIB exchange in progress: its OID, empty when none.
std::string& MibOid() {
    // A successful MIBSetupCommunication sets this and MIBEndCommunication clears it; the request
    // functions treat an empty OID as no exchange. One OID is shared by all MIB module handles.
    static std::string oid;
    return oid;
}

void CopyText(const std::string& text, char* buffer, std::uint32_t size) {
    // Writes at most size - 1 characters and always terminates: a 9-character address in a 5-byte
    // buffer gives four characters and a zero. A null buffer or a zero size writes nothing.
    if (buffer == nullptr || size == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A MIB value as the device sends it: a value that fills the buffer is
// written without a terminator.
void CopyValue(const std::string& text, char* buffer, std::uint32_t size) {
    if (buffer == nullptr) return;
    // Copies up to size bytes and terminates only when room is left: "abc" in a 3-byte buffer gets
    // no zero, and in a 4-byte buffer gets one.
    const std::size_t n = std::min<std::size_t>(text.size(), size);
    std::memcpy(buffer, text.data(), n);
    if (n < size) buffer[n] = '\0';
}

// ---- Bidi table -------------------------------------------------------------

void* const kRequestContext = reinterpret_cast<void*>(0x5ca1ab1e);

// The port is taken back before the answer is looked up, so it leaves the ledger even when the
// scripted answer reports failure.
std::int32_t BidiClosePort(void* port) {
    RecordCall("bidi.closePort");
    TakeBack(port, "port");
    return Answer("bidi.closePort");
}

std::int32_t BidiOpenRequest(void* port, void** context, std::uint32_t key,
                             std::uint32_t* scratch) {
    RecordCall("bidi.openRequest").numbers = {key};
    if (!Holds(port, "port")) Ledger().faults.push_back("request on an unknown port");
    // By default the request opens (answer 1) only for capsdb::kBidiRequestKey and answers 0 for
    // any other key; a scripted answer applies to every key.
    const std::int32_t answer = Answer("bidi.openRequest", key == capsdb::kBidiRequestKey);
    // Only a nonzero answer fills in the fixed context value that BidiGetItem checks later.
    if (answer != 0 && context != nullptr) *context = kRequestContext;
    if (scratch != nullptr) *scratch = 0;
    return answer;
}

std::int32_t BidiGetModelName(void* port, std::uint32_t flags, char16_t* buffer,
                              std::uint32_t bufferSize) {
    RecordCall("bidi.getModelName").numbers = {flags, bufferSize};
    if (!Holds(port, "port")) Ledger().faults.push_back("model name of an unknown port");
    const std::int32_t answer = Answer("bidi.getModelName");
    if (answer != 0 && buffer != nullptr) {
        const std::u16string& name = Script().modelName;
        // Copies at most bufferSize units and adds no terminator: the 14-unit default name in a
        // 10-unit buffer writes only its first ten units, and any end must come from the caller's
        // buffer.
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), bufferSize), buffer);
    }
    return answer;
}

std::int32_t BidiGetItem(void* context, std::uint32_t item, void* buffer, std::uint32_t bufferSize,
                         std::uint32_t* size) {
    // The third number tells a size query (buffer null, recorded as 0) from a filling call (1).
    RecordCall("bidi.getItem").numbers = {item, bufferSize, buffer != nullptr};
    if (context != kRequestContext) Ledger().faults.push_back("item of an unknown context");
    const auto& items = Script().bidiItems;
    const auto it = items.find(item);
    const capsdb::test::BidiItem empty;
    // An item missing from the script answers as an empty BidiItem: size 0 and count 0.
    const capsdb::test::BidiItem& answer = it != items.end() ? it->second : empty;
    // A hand-built item with unitSize 0 is treated as one byte per unit, so the division below
    // never divides by zero.
    const std::uint32_t unit = std::max<std::uint32_t>(answer.unitSize, 1);
    if (size != nullptr) {
        *size =
            answer.reportedSize.value_or(static_cast<std::uint32_t>(answer.bytes.size() / unit));
    }
    // A size query answers 0 whatever is scripted, so only the filling call carries the count.
    if (buffer == nullptr) return 0;
    // bufferSize is in units, so the room in bytes is units times the unit size; a 2-unit integer
    // buffer takes at most 8 of the item's bytes.
    const std::size_t room = std::size_t{bufferSize} * unit;
    if (!answer.bytes.empty()) {
        std::memcpy(buffer, answer.bytes.data(), std::min(room, answer.bytes.size()));
    }
    // The filling call answers the item's count (-1 for BidiRefusal) unless the script sets
    // bidi.getItem for every item.
    return Answer("bidi.getItem", answer.count);
}

std::uint32_t BidiLastError() {
    RecordCall("bidi.lastError");
    // Answers the scripted lastError; Script().answers plays no part here.
    return Script().lastError;
}

void RecordSnmpRequest(const char* entry, void* session, std::uint32_t pduType,
                       const char* const* oids, std::uint32_t oidCount, std::uint32_t valueSize,
                       std::uint32_t valueCount, std::uint32_t nonRepeaters,
                       std::uint32_t maxRepetitions) {
    // The request shape is recorded as six numbers in this fixed order and each OID as a text; the
    // number variants pass 4 or 8 as the value size.
    auto& call = RecordCall(entry);
    call.numbers = {pduType, oidCount, valueSize, valueCount, nonRepeaters, maxRepetitions};
    // A null OID array records no texts, even with a nonzero count.
    for (std::uint32_t i = 0; oids != nullptr && i < oidCount; ++i)
        call.texts.push_back(Text(oids[i]));
    // The session is checked after recording, so a request on an unknown session still appears in
    // calls as well as in faults.
    if (!Holds(session, "snmp")) Ledger().faults.push_back("request on an unknown SNMP session");
}

template <typename Value>
std::int32_t AnswerNumbers(const char* entry, Value* values, std::uint32_t valueCount) {
    // Numbers are copied only on a nonzero answer, up to the smaller of valueCount and
    // snmpNumbers; later slots are left untouched, and each number is cast to Value, so a 32-bit
    // Value keeps only the low 32 bits.
    const std::int32_t answer = Answer(entry);
    const auto& numbers = Script().snmpNumbers;
    if (answer != 0 && values != nullptr) {
        for (std::uint32_t i = 0; i < valueCount && i < numbers.size(); ++i) {
            values[i] = static_cast<Value>(numbers[i]);
        }
    }
    return answer;
}

}  // namespace

extern "C" {

// Default visibility keeps each entry point in the dynamic symbol table, so the module can look it
// up by name.
#define COMM_EXPORT __attribute__((visibility("default")))

// ---- Device management --------------------------------------------------------

COMM_EXPORT std::uint32_t QDGetWinPrnAddr(const char* printerName, std::uint32_t flags,
                                          std::uint32_t bufferSize, char* buffer, void*) {
    auto& call = RecordCall("QDGetWinPrnAddr");
    call.numbers = {flags, bufferSize};
    call.texts = {Text(printerName)};
    const std::uint32_t status = Status("QDGetWinPrnAddr");
    // The address is written only on status 0, cut to bufferSize - 1 characters and terminated.
    if (status == 0) CopyText(Script().address, buffer, bufferSize);
    return status;
}

COMM_EXPORT std::uint32_t QDDevOpen(const char* address, std::uint32_t timeout, void** device) {
    RecordCall("QDDevOpen").texts = {Text(address)};
    const std::uint32_t status = Status("QDDevOpen");
    // A device handle is created only on status 0; the timeout is not recorded for this entry
    // point.
    if (status == 0 && device != nullptr) *device = Hand("device");
    (void)timeout;
    return status;
}

COMM_EXPORT std::uint32_t QDDevOpenEx(const char* address, std::int32_t timeout,
                                      std::uint32_t flags, void** device, std::uint32_t mode,
                                      const char* community) {
    auto& call = RecordCall("QDDevOpenEx");
    // The signed timeout is recorded as its 32-bit pattern, so -1 appears as 0xFFFFFFFF.
    call.numbers = {static_cast<std::uint32_t>(timeout), flags, mode};
    call.texts = {Text(address), Text(community)};
    const std::uint32_t status = Status("QDDevOpenEx");
    if (status == 0 && device != nullptr) *device = Hand("device");
    return status;
}

COMM_EXPORT std::uint32_t QDDevClose(void* device, std::uint32_t flags) {
    RecordCall("QDDevClose").numbers = {flags};
    // The device is taken back before the status is looked up, so even a scripted failure leaves
    // no device outstanding.
    TakeBack(device, "device");
    return Status("QDDevClose");
}

COMM_EXPORT std::uint32_t QDDevConnectInfo(void* device, std::uint32_t level, void*,
                                           std::uint32_t* state) {
    // Records the caller's incoming *state, or 0xFFFFFFFF for a null pointer; *state itself is
    // never written.
    RecordCall("QDDevConnectInfo").numbers = {level, state != nullptr ? *state : 0xFFFFFFFFu};
    if (!Holds(device, "device")) Ledger().faults.push_back("connect info of an unknown device");
    return Status("QDDevConnectInfo");
}

COMM_EXPORT std::uint32_t QDDevGetMediaTypeList(void* device, std::uint32_t kind,
                                                std::uint32_t flags, void*, void** list) {
    RecordCall("QDDevGetMediaTypeList").numbers = {kind, flags};
    if (!Holds(device, "device")) Ledger().faults.push_back("media list of an unknown device");
    const std::uint32_t status = Status("QDDevGetMediaTypeList");
    // On success the scripted mediaTypeList is handed out when set, otherwise a fresh zero-filled
    // record that the library owns.
    if (status == 0 && list != nullptr) {
        *list = HandRecord(Script().mediaTypeList, "media list", 0);
    }
    return status;
}

COMM_EXPORT void QDDevFreeMediaTypeList(void* list, void*) {
    RecordCall("QDDevFreeMediaTypeList");
    // The release returns nothing, so misuse shows up only in the ledger's faults.
    TakeBack(list, "media list");
}

COMM_EXPORT std::uint32_t QDDevGetCategory(void* device, std::uint32_t kind, void*,
                                           std::uint32_t* categories) {
    // Records the incoming word; the output is overwritten only on status 0 with categoryWord set
    // and otherwise keeps the caller's value.
    RecordCall("QDDevGetCategory").numbers = {kind, categories != nullptr ? *categories : 0};
    if (!Holds(device, "device")) Ledger().faults.push_back("category of an unknown device");
    const std::uint32_t status = Status("QDDevGetCategory");
    if (status == 0 && categories != nullptr && Script().categoryWord.has_value()) {
        *categories = *Script().categoryWord;
    }
    return status;
}

COMM_EXPORT std::uint32_t QDDevGetInfo(void* device, std::uint32_t categories, std::uint32_t flags,
                                       std::uint32_t level, std::uint32_t options, void*,
                                       void** record) {
    RecordCall("QDDevGetInfo").numbers = {categories, flags, level, options};
    if (!Holds(device, "device")) Ledger().faults.push_back("information of an unknown device");
    const std::uint32_t status = Status("QDDevGetInfo");
    if (status == 0 && record != nullptr) {
        // The record is chosen by the exact category word passed and registered at this level,
        // which QDDevFreeInfo must then pass back.
        const auto it = Script().infoRecords.find(categories);
        *record =
            HandRecord(it != Script().infoRecords.end() ? it->second : nullptr, "info", level);
    }
    return status;
}

COMM_EXPORT void QDDevFreeInfo(void* record, std::uint32_t level, void*) {
    RecordCall("QDDevFreeInfo").numbers = {level};
    // The level given here is compared against the level recorded by QDDevGetInfo.
    TakeBack(record, "info", level);
}

COMM_EXPORT std::uint32_t QDDevGetFuncCategory(void* device, std::uint32_t kind,
                                               std::uint32_t flags, void*,
                                               std::uint32_t* categories) {
    RecordCall("QDDevGetFuncCategory").numbers = {kind, flags,
                                                  categories != nullptr ? *categories : 0};
    if (!Holds(device, "device")) Ledger().faults.push_back("category of an unknown device");
    const std::uint32_t status = Status("QDDevGetFuncCategory");
    // Same rule as QDDevGetCategory, using functionCategoryWord.
    if (status == 0 && categories != nullptr && Script().functionCategoryWord.has_value()) {
        *categories = *Script().functionCategoryWord;
    }
    return status;
}

COMM_EXPORT std::uint32_t QDDevGetFuncInfo(void* device, std::uint32_t kind,
                                           std::uint32_t categories, std::uint32_t flags,
                                           std::uint32_t level, std::uint32_t options, void*,
                                           void** record) {
    RecordCall("QDDevGetFuncInfo").numbers = {kind, categories, flags, level, options};
    if (!Holds(device, "device")) Ledger().faults.push_back("information of an unknown device");
    const std::uint32_t status = Status("QDDevGetFuncInfo");
    if (status == 0 && record != nullptr) {
        // Chosen only by the category word; kind plays no part in picking the record.
        const auto it = Script().functionRecords.find(categories);
        *record = HandRecord(it != Script().functionRecords.end() ? it->second : nullptr,
                             "function info", level);
    }
    return status;
}

COMM_EXPORT void QDDevFreeFuncInfo(std::uint32_t kind, void* record, std::uint32_t level, void*) {
    RecordCall("QDDevFreeFuncInfo").numbers = {kind, level};
    // kind is recorded but not compared with the fetch; only the record and the level are checked.
    TakeBack(record, "function info", level);
}

// ---- MIB ------------------------------------------------------------------------

COMM_EXPORT std::int32_t MIBLoadModule(void** module) {
    RecordCall("MIBLoadModule");
    const std::int32_t answer = Answer("MIBLoadModule");
    // Any nonzero answer counts as success, and with the default 1 a fresh mib handle is handed
    // out.
    if (answer != 0 && module != nullptr) *module = Hand("mib");
    return answer;
}

COMM_EXPORT std::int32_t MIBUnloadModule(void* module) {
    RecordCall("MIBUnloadModule");
    // Unloading does not end an open exchange, so MibOid keeps its value after this call.
    TakeBack(module, "mib");
    return Answer("MIBUnloadModule");
}

COMM_EXPORT std::int32_t MIBSetupCommunication(void* module, const char* address,
                                               const char* community, const char* oid,
                                               std::uint32_t flags, std::uint32_t reserved) {
    auto& call = RecordCall("MIBSetupCommunication");
    call.numbers = {flags, reserved};
    call.texts = {Text(address), Text(community), Text(oid)};
    if (!Holds(module, "mib")) Ledger().faults.push_back("exchange on an unknown MIB module");
    const std::int32_t answer =
        Script().mibRefusedOids.count(Text(oid)) != 0 ? 0 : Answer("MIBSetupCommunication");
    // Only an answer of exactly 1 opens an exchange; any other value, even a nonzero one, clears
    // the OID, so later requests fault.
    MibOid() = answer == 1 ? Text(oid) : std::string();
    return answer;
}

COMM_EXPORT std::int32_t MIBEndCommunication(void* module) {
    RecordCall("MIBEndCommunication");
    if (!Holds(module, "mib")) Ledger().faults.push_back("end on an unknown MIB module");
    MibOid().clear();
    return Answer("MIBEndCommunication");
}

COMM_EXPORT std::int32_t MIBRequestValue(void* module, std::uint32_t pduType, char* buffer,
                                         std::uint32_t bufferSize, std::uint32_t) {
    RecordCall("MIBRequestValue").numbers = {pduType, bufferSize};
    // An unknown module and a missing exchange record the same fault and answer 0 without writing
    // a value.
    if (!Holds(module, "mib") || MibOid().empty()) {
        Ledger().faults.push_back("MIB request outside an exchange");
        return 0;
    }
    const auto it = Script().mibTexts.find(MibOid());
    // An OID without texts answers 0 and records no fault; the scripted answer is consulted only
    // when a value exists.
    if (it == Script().mibTexts.end() || it->second.empty()) return 0;
    const std::int32_t answer = Answer("MIBRequestValue");
    // Only the first text is written, and only for an answer of exactly 1.
    if (answer == 1) CopyValue(it->second.front(), buffer, bufferSize);
    return answer;
}

COMM_EXPORT std::int32_t MIBRequestdwValue(void* module, std::uint32_t pduType,
                                           std::uint32_t* value, std::uint32_t) {
    RecordCall("MIBRequestdwValue").numbers = {pduType};
    if (!Holds(module, "mib") || MibOid().empty()) {
        Ledger().faults.push_back("MIB request outside an exchange");
        return 0;
    }
    const auto it = Script().mibNumbers.find(MibOid());
    // An OID without a scripted number answers 0 before the scripted answer is consulted.
    if (it == Script().mibNumbers.end()) return 0;
    const std::int32_t answer = Answer("MIBRequestdwValue");
    if (answer == 1 && value != nullptr) *value = it->second;
    return answer;
}

COMM_EXPORT std::uint32_t GetValueNum(void* module, std::uint32_t maxRepetitions,
                                      std::uint32_t retries) {
    RecordCall("GetValueNum").numbers = {maxRepetitions, retries};
    if (!Holds(module, "mib") || MibOid().empty()) {
        Ledger().faults.push_back("MIB request outside an exchange");
        return 0;
    }
    const auto it = Script().mibTexts.find(MibOid());
    const auto count = it != Script().mibTexts.end() ? it->second.size() : 0;
    // Defaults to the number of scripted texts for the OID (0 when it has none) unless GetValueNum
    // is scripted.
    return static_cast<std::uint32_t>(ScriptedAnswer("GetValueNum", std::int64_t(count)));
}

COMM_EXPORT std::int32_t MIBRequestValueEX(void* module, char*** buffers, std::uint32_t valueSize,
                                           std::uint32_t count) {
    RecordCall("MIBRequestValueEX").numbers = {valueSize, count};
    if (!Holds(module, "mib") || MibOid().empty()) {
        Ledger().faults.push_back("MIB request outside an exchange");
        return 0;
    }
    const std::int32_t answer = Answer("MIBRequestValueEX");
    const auto it = Script().mibTexts.find(MibOid());
    // Needs a non-null array of buffers: each of the first min(count, texts) buffers gets one
    // text, so count 5 with 3 texts fills buffers 0 to 2 and leaves the rest as they are.
    if (answer == 1 && buffers != nullptr && *buffers != nullptr && it != Script().mibTexts.end()) {
        for (std::uint32_t i = 0; i < count && i < it->second.size(); ++i) {
            CopyValue(it->second[i], (*buffers)[i], valueSize);
        }
    }
    return answer;
}

COMM_EXPORT std::int32_t MIBRequestdwValueEX(void* module, std::uint32_t* values,
                                             std::uint32_t count, std::uint32_t) {
    RecordCall("MIBRequestdwValueEX").numbers = {count};
    if (!Holds(module, "mib") || MibOid().empty()) {
        Ledger().faults.push_back("MIB request outside an exchange");
        return 0;
    }
    const auto it = Script().mibNumbers.find(MibOid());
    const std::int32_t answer = Answer("MIBRequestdwValueEX");
    if (answer == 1 && values != nullptr && count > 0 && it != Script().mibNumbers.end()) {
        // Only the first slot is filled, with the OID's single number, however large count is.
        values[0] = it->second;
    }
    return answer;
}

// ---- Bidi port --------------------------------------------------------------------

COMM_EXPORT std::int32_t KelvoInitializeBidiApiV2W(BidiFunctionTable* table) {
    RecordCall("KelvoInitializeBidiApiV2W");
    if (table != nullptr) {
        *table = BidiFunctionTable{};
        table->closePort = &BidiClosePort;
        table->openRequest = &BidiOpenRequest;
        table->getModelName = &BidiGetModelName;
        table->getItem = &BidiGetItem;
        table->lastError = &BidiLastError;
    }
    return Answer("KelvoInitializeBidiApiV2W");
}

COMM_EXPORT std::int32_t KelvoOpenPort2ExW(const char16_t* printerName, void** port,
                                           std::uint32_t* state, std::uint32_t mode,
                                           const char16_t* community) {
    auto& call = RecordCall("KelvoOpenPort2ExW");
    call.numbers = {mode};
    call.texts = {Narrow(printerName), Narrow(community)};
    const std::int32_t answer = Answer("KelvoOpenPort2ExW");
    // The state is written whatever the answer is.
    if (state != nullptr) *state = Script().portState;
    // A port appears on success, and also on failure while portHandleOnFailure is set (the
    // default), so a failed open with the default script still leaves a port outstanding.
    if (port != nullptr && (answer == 1 || Script().portHandleOnFailure)) *port = Hand("port");
    return answer;
}

// ---- SNMP ---------------------------------------------------------------------------

COMM_EXPORT std::int32_t KSnmpStartup() {
    RecordCall("KSnmpStartup");
    return Answer("KSnmpStartup");
}

// Cleanup has nothing to take back and only records the call.
COMM_EXPORT void KSnmpCleanup() { RecordCall("KSnmpCleanup"); }

COMM_EXPORT void* KSnmpCreateSession(const char* address, const char* community,
                                     std::uint32_t retries, std::uint32_t flags) {
    auto& call = RecordCall("KSnmpCreateSession");
    call.numbers = {retries, flags};
    call.texts = {Text(address), Text(community)};
    // Any nonzero answer gives a fresh snmp session handle; 0 gives null and hands out nothing.
    return Answer("KSnmpCreateSession") != 0 ? Hand("snmp") : nullptr;
}

COMM_EXPORT void KSnmpCloseSession(void* session) {
    RecordCall("KSnmpCloseSession");
    TakeBack(session, "snmp");
}

COMM_EXPORT std::int32_t KSnmpRequestszValue(void* session, std::uint32_t pduType,
                                             const char* const* oids, std::uint32_t oidCount,
                                             char* const* values, std::uint32_t valueSize,
                                             std::uint32_t valueCount, std::uint32_t* errorIndex,
                                             std::uint32_t nonRepeaters,
                                             std::uint32_t maxRepetitions) {
    RecordSnmpRequest("KSnmpRequestszValue", session, pduType, oids, oidCount, valueSize,
                      valueCount, nonRepeaters, maxRepetitions);
    // The error index is reset to 0 before the answer is known, whatever the answer turns out to
    // be.
    if (errorIndex != nullptr) *errorIndex = 0;
    const std::int32_t answer = Answer("KSnmpRequestszValue");
    const auto& texts = Script().snmpTexts;
    if (answer != 0 && values != nullptr) {
        for (std::uint32_t i = 0; i < valueCount && i < texts.size(); ++i) {
            // A value that fills its buffer is written without a terminator.
            if (values[i] != nullptr) {
                // Copies min(text size, valueSize) bytes and writes no terminator at all, so a
                // shorter text ends only where the caller's buffer already holds a zero.
                std::memcpy(values[i], texts[i].data(),
                            std::min<std::size_t>(texts[i].size(), valueSize));
            }
        }
    }
    return answer;
}

COMM_EXPORT std::int32_t KSnmpRequestdwValue(void* session, std::uint32_t pduType,
                                             const char* const* oids, std::uint32_t oidCount,
                                             std::uint32_t* values, std::uint32_t valueCount,
                                             std::uint32_t* errorIndex, std::uint32_t nonRepeaters,
                                             std::uint32_t maxRepetitions) {
    // Passes 4 as the value size, so the ledger shows the width of each number.
    RecordSnmpRequest("KSnmpRequestdwValue", session, pduType, oids, oidCount, 4, valueCount,
                      nonRepeaters, maxRepetitions);
    if (errorIndex != nullptr) *errorIndex = 0;
    return AnswerNumbers("KSnmpRequestdwValue", values, valueCount);
}

COMM_EXPORT std::int32_t KSnmpRequestqwValue(void* session, std::uint32_t pduType,
                                             const char* const* oids, std::uint32_t oidCount,
                                             std::uint64_t* values, std::uint32_t valueCount,
                                             std::uint32_t* errorIndex, std::uint32_t nonRepeaters,
                                             std::uint32_t maxRepetitions) {
    // Passes 8 as the value size for 64-bit numbers.
    RecordSnmpRequest("KSnmpRequestqwValue", session, pduType, oids, oidCount, 8, valueCount,
                      nonRepeaters, maxRepetitions);
    if (errorIndex != nullptr) *errorIndex = 0;
    return AnswerNumbers("KSnmpRequestqwValue", values, valueCount);
}

}  // extern "C"

// Each entry point matches the signature the module looks it up with.
static_assert(std::is_same_v<decltype(&QDGetWinPrnAddr), capsdb::QDGetWinPrnAddrFunction>);
static_assert(std::is_same_v<decltype(&QDDevOpen), capsdb::QDDevOpenFunction>);
static_assert(std::is_same_v<decltype(&QDDevOpenEx), capsdb::QDDevOpenExFunction>);
static_assert(std::is_same_v<decltype(&QDDevClose), capsdb::QDDevCloseFunction>);
static_assert(std::is_same_v<decltype(&QDDevConnectInfo), capsdb::QDDevConnectInfoFunction>);
static_assert(
    std::is_same_v<decltype(&QDDevGetMediaTypeList), capsdb::QDDevGetMediaTypeListFunction>);
static_assert(
    std::is_same_v<decltype(&QDDevFreeMediaTypeList), capsdb::QDDevFreeMediaTypeListFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetCategory), capsdb::QDDevGetCategoryFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetInfo), capsdb::QDDevGetInfoFunction>);
static_assert(std::is_same_v<decltype(&QDDevFreeInfo), capsdb::QDDevFreeInfoFunction>);
static_assert(
    std::is_same_v<decltype(&QDDevGetFuncCategory), capsdb::QDDevGetFuncCategoryFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetFuncInfo), capsdb::QDDevGetFuncInfoFunction>);
static_assert(std::is_same_v<decltype(&QDDevFreeFuncInfo), capsdb::QDDevFreeFuncInfoFunction>);
static_assert(std::is_same_v<decltype(&MIBEndCommunication), capsdb::MIBEndCommunicationFunction>);
static_assert(
    std::is_same_v<decltype(&MIBSetupCommunication), capsdb::MIBSetupCommunicationFunction>);
static_assert(std::is_same_v<decltype(&MIBRequestValue), capsdb::MIBRequestValueFunction>);
static_assert(std::is_same_v<decltype(&MIBRequestdwValue), capsdb::MIBRequestdwValueFunction>);
static_assert(std::is_same_v<decltype(&MIBLoadModule), capsdb::MIBLoadModuleFunction>);
static_assert(std::is_same_v<decltype(&MIBUnloadModule), capsdb::MIBUnloadModuleFunction>);
static_assert(std::is_same_v<decltype(&GetValueNum), capsdb::GetValueNumFunction>);
static_assert(std::is_same_v<decltype(&MIBRequestValueEX), capsdb::MIBRequestValueEXFunction>);
static_assert(std::is_same_v<decltype(&MIBRequestdwValueEX), capsdb::MIBRequestdwValueEXFunction>);
static_assert(std::is_same_v<decltype(&KelvoInitializeBidiApiV2W),
                             capsdb::KelvoInitializeBidiApiV2WFunction>);
static_assert(std::is_same_v<decltype(&KelvoOpenPort2ExW), capsdb::KelvoOpenPort2ExWFunction>);
static_assert(std::is_same_v<decltype(&KSnmpStartup), capsdb::KSnmpStartupFunction>);
static_assert(std::is_same_v<decltype(&KSnmpCleanup), capsdb::KSnmpCleanupFunction>);
static_assert(std::is_same_v<decltype(&KSnmpCreateSession), capsdb::KSnmpCreateSessionFunction>);
static_assert(std::is_same_v<decltype(&KSnmpCloseSession), capsdb::KSnmpCloseSessionFunction>);
static_assert(std::is_same_v<decltype(&KSnmpRequestszValue), capsdb::KSnmpRequestszValueFunction>);
static_assert(std::is_same_v<decltype(&KSnmpRequestdwValue), capsdb::KSnmpRequestdwValueFunction>);
static_assert(std::is_same_v<decltype(&KSnmpRequestqwValue), capsdb::KSnmpRequestqwValueFunction>);
