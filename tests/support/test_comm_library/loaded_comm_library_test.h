#pragma once
// A test fixture with the full test communication library loaded from a
// scratch module folder, the scripted printer fresh and the ANSI code pages
// reset. At the end the objects a test made over the library are released
// first (ReleaseUsers), then the library, and everything the library handed
// out must have come back.
#include <memory>

#include "capsdb/device/comm_library.h"
#include "tests/support/ansi_code_page_test.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"

namespace capsdb::test {

class LoadedCommLibraryTest : public AnsiCodePageTest {
protected:
    void SetUp() override {
        AnsiCodePageTest::SetUp();
        library_ = MakeCommLibrary();
        ASSERT_TRUE(library_->Load(CommLibraryFolder::Handle()));
    }
    void TearDown() override {
        ReleaseUsers();
        library_.reset();
        ExpectLedgerSettled();
        AnsiCodePageTest::TearDown();
    }
    // Releases what the test made over the library.
    virtual void ReleaseUsers() {}

    CommLibraryFolder folder_;
    std::unique_ptr<CommLibrary> library_;
};

}  // namespace capsdb::test
