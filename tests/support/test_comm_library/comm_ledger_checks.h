#pragma once
// Checks and helpers shared by the tests that drive the communication
// library against the scripted printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capsdb/device/comm_library.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb::test {

// What the ledger still holds and the misuse it saw, one line each.
inline std::string DescribeLedger(const CommLedger& ledger) {
    std::string text;
    for (const auto& [handle, item] : ledger.outstanding) {
        text += "outstanding " + item.kind + " (level " + std::to_string(item.level) + ")\n";
    }
    for (const auto& fault : ledger.faults) text += "fault: " + fault + "\n";
    return text;
}

// Everything handed out came back, nothing was misused, and every load of the
// library was freed.
inline void ExpectLedgerSettled() {
    const CommLedger& ledger = Ledger();
    EXPECT_TRUE(ledger.outstanding.empty() && ledger.faults.empty()) << DescribeLedger(ledger);
    EXPECT_EQ(ledger.loads, ledger.frees);
}

// A library object for the printer "Office Printer" and the community
// "gravel", not loaded yet.
inline std::unique_ptr<CommLibrary> MakeCommLibrary() {
    auto library = std::make_unique<CommLibrary>();
    library->PrinterName().Assign("Office Printer");
    library->Community().Assign("gravel");
    return library;
}

}  // namespace capsdb::test
