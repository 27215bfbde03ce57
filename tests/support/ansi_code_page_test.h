#pragma once
// A test fixture for code that converts with the ANSI code pages: every test
// starts and ends with the default process page and no page of its own for
// the thread.
#include <gtest/gtest.h>

#include "capsdb/platform/code_page.h"

namespace capsdb::test {

class AnsiCodePageTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        platform::SetProcessAnsiCodePage(platform::kDefaultAnsiCodePage);
        platform::ResetThreadAnsiCodePage();
    }
};

}  // namespace capsdb::test
