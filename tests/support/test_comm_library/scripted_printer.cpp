#include "tests/support/test_comm_library/scripted_printer.h"

#include <algorithm>

namespace capsdb::test {

ScriptedPrinter& Script() {
    static ScriptedPrinter script;
    return script;
}

CommLedger& Ledger() {
    static CommLedger ledger;
    return ledger;
}

void ResetScriptedPrinter() {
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
    ledger.calls.push_back(CommCall{std::string(entry), {}, {}});
    return ledger.calls.back();
}

std::int64_t ScriptedAnswer(std::string_view entry, std::int64_t fallback) {
    const auto& answers = Script().answers;
    const auto it = answers.find(std::string(entry));
    return it != answers.end() ? it->second : fallback;
}

}  // namespace capsdb::test
