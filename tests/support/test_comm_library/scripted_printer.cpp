/*
 * Builds the answers for bidi information items and keeps the script and the ledger that the test
 * communication library reads and writes. Script() and Ledger() return function-local statics, so
 * each call gets the same instance, which is created on first use. RecordCall appends to the
 * ledger and ScriptedAnswer looks up the script. ResetScriptedPrinter restores both between tests.
 */
#include "tests/support/test_comm_library/scripted_printer.h"

#include <algorithm>
#include <cstring>

namespace capsdb::test {

BidiItem BidiIntegers(const std::vector<std::uint32_t>& values) {
    BidiItem item;
    // Four bytes per value in host byte order: {1, 2} gives eight bytes and count 2, and the
    // reported size then defaults to 8 / 4 = 2 units.
    item.bytes.resize(values.size() * 4);
    if (!values.empty()) std::memcpy(item.bytes.data(), values.data(), item.bytes.size());
    item.unitSize = 4;
    item.count = static_cast<std::int32_t>(values.size());
    return item;
}

BidiItem BidiBytes(const std::vector<std::uint8_t>& bytes) {
    BidiItem item;
    item.bytes = bytes;
    item.count = static_cast<std::int32_t>(bytes.size());
    return item;
}

BidiItem BidiTexts(const std::vector<std::string>& texts) {
    BidiItem item;
    for (const std::string& text : texts) {
        item.bytes.insert(item.bytes.end(), text.begin(), text.end());
        // Each text gets its own zero byte, so {"ab", "c"} gives the five bytes a, b, 0, c, 0 with
        // count 2.
        item.bytes.push_back(0);
    }
    item.count = static_cast<std::int32_t>(texts.size());
    return item;
}

BidiItem BidiRefusal() {
    BidiItem item;
    // One zero byte with unit size 1, so the size call reports one unit while the filling call
    // answers -1.
    item.bytes = {0};
    item.count = -1;
    return item;
}

ScriptedPrinter& Script() {
    static ScriptedPrinter script;
    return script;
}

CommLedger& Ledger() {
    static CommLedger ledger;
    return ledger;
}

void ResetScriptedPrinter() {
    // Only calls, outstanding and faults are cleared below; loads and frees keep counting across
    // tests.
    Script() = ScriptedPrinter();
    CommLedger& ledger = Ledger();
    ledger.calls.clear();
    ledger.outstanding.clear();
    ledger.faults.clear();
}

std::size_t CommLedger::Count(std::string_view entry) const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const CommCall& call) { return call.entry == entry; }));
}

const CommCall* CommLedger::Last(std::string_view entry) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->entry == entry) return &*it;
    }
    return nullptr;
}

std::vector<std::string> CommLedger::Entries() const {
    std::vector<std::string> names;
    for (const CommCall& call : calls) names.push_back(call.entry);
    return names;
}

CommCall& RecordCall(std::string_view entry) {
    CommLedger& ledger = Ledger();
    // The returned reference points into the vector and is invalidated by the next RecordCall, so
    // callers fill numbers and texts right away.
    ledger.calls.push_back(CommCall{std::string(entry), {}, {}});
    return ledger.calls.back();
}

std::int64_t ScriptedAnswer(std::string_view entry, std::int64_t fallback) {
    const auto& answers = Script().answers;
    const auto it = answers.find(std::string(entry));
    return it != answers.end() ? it->second : fallback;
}

}  // namespace capsdb::test
