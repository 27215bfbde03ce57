#pragma once
// The scripted printer behind the test communication library ("capsdbcb.so"
// built from test_comm_library.cpp): what each entry point answers, and a
// ledger of what the module asked for and what it still holds.
//
// The script and the ledger live in a shared library of their own
// (libcapsdb_test_comm_script.so) that both the test executable and every
// copy of the test communication library use, so they outlive the loads and
// frees of the communication library itself.
//
// Every entry point answers Script().answers[name] when the test set one and
// its default otherwise (0 for the device-management functions, 1 for the
// MIB, bidi and SNMP functions). Bidi table entries are named "bidi.closePort",
// "bidi.openRequest", "bidi.getModelName" and "bidi.getItem".
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::test {

// One call the library received: its entry point, its number arguments and
// its text arguments (wide texts as UTF-8), in order.
struct CommCall {
    std::string entry;
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> texts;
};

// The answer of one bidi information item.
struct BidiItem {
    // What the filling call writes into the module's buffer (at most the
    // buffer's size).
    std::vector<std::uint8_t> bytes;
    // Bytes per unit of the sizes (1 for bytes and texts, 4 for integers).
    std::uint32_t unitSize = 1;
    // The filling call's answer (the number of values).
    std::int32_t count = 0;
    // The size in units that both calls report; bytes / unitSize when unset.
    std::optional<std::uint32_t> reportedSize;
};

// Answers of one bidi information item: 32-bit values, bytes, texts (each
// ended by a zero byte, one after another), or a refusal (the filling call
// answers -1).
BidiItem BidiIntegers(const std::vector<std::uint32_t>& values);
BidiItem BidiBytes(const std::vector<std::uint8_t>& bytes);
BidiItem BidiTexts(const std::vector<std::string>& texts);
BidiItem BidiRefusal();

struct ScriptedPrinter {
    std::map<std::string, std::int64_t> answers;

    // Device address that QDGetWinPrnAddr writes.
    std::string address = "192.0.2.7";
    // State that KelvoOpenPort2ExW reports, and whether it leaves a port
    // handle behind when it fails.
    std::uint32_t portState = 0;
    bool portHandleOnFailure = true;
    // Model name of the bidi port, and the error code of the last failure.
    std::u16string modelName = u"Scripted Model";
    std::uint32_t lastError = 0;
    std::map<std::uint32_t, BidiItem> bidiItems;

    // MIB values by OID: texts (MIBRequestValue answers the first, the
    // column functions all of them; a text that fills the buffer is written
    // without a terminator) and numbers. A request for an OID without a
    // value fails. MIBSetupCommunication refuses the OIDs of mibRefusedOids.
    std::map<std::string, std::vector<std::string>> mibTexts;
    std::map<std::string, std::uint32_t> mibNumbers;
    std::set<std::string> mibRefusedOids;

    // SNMP values by value index; missing ones are empty texts and zeros.
    std::vector<std::string> snmpTexts;
    std::vector<std::uint64_t> snmpNumbers;

    // Records that the information calls hand out, by category word (the
    // test owns them); a category without one gets a zero-filled record that
    // the library owns. The category calls write the scripted word when set.
    std::map<std::uint32_t, void*> infoRecords;
    std::map<std::uint32_t, void*> functionRecords;
    void* mediaTypeList = nullptr;
    std::optional<std::uint32_t> categoryWord;
    std::optional<std::uint32_t> functionCategoryWord;
};

// Something handed out that the module has to give back.
struct HeldItem {
    std::string kind;  // "device", "port", "mib", "snmp", "info", "function info", "media list"
    std::uint32_t level = 0;
    bool ownedByLibrary = false;
};

struct CommLedger {
    std::vector<CommCall> calls;
    // Loads and frees of the communication library image.
    int loads = 0;
    int frees = 0;
    // Handles and records handed out and not yet given back.
    std::map<const void*, HeldItem> outstanding;
    // Misuse the library saw: releases of unknown records, a release at
    // another level than the fetch, closes of unknown handles, requests
    // outside a MIB exchange.
    std::vector<std::string> faults;

    std::size_t Count(std::string_view entry) const;
    // The last call of the entry point; null when there was none.
    const CommCall* Last(std::string_view entry) const;
    // Names of the entry points called, in order.
    std::vector<std::string> Entries() const;
};

ScriptedPrinter& Script();
CommLedger& Ledger();
// Back to the default script and an empty ledger (load and free counts kept).
void ResetScriptedPrinter();

// For the test library: records a call, and answers the scripted number for
// the entry point or fallback.
CommCall& RecordCall(std::string_view entry);
std::int64_t ScriptedAnswer(std::string_view entry, std::int64_t fallback);

}  // namespace capsdb::test
