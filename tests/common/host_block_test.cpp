/*
 * Checks that DuplicateForHost returns a newly allocated UTF-16 array holding the input only up to
 * its first NUL, zero-filled after it, and a lone terminator for empty input.
 */
#include "capsdb/common/host_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

namespace capsdb {
namespace {

TEST(HostBlockTest, DuplicateForHostCopiesUpToTheFirstNulIntoAZeroFilledArray) {
    const std::u16string text(u"ab\0cd", 5);
    std::unique_ptr<char16_t[]> copy(DuplicateForHost(text));
    ASSERT_NE(copy, nullptr);
    // The input has five units; six slots are read, so the copy is expected to be at least one
    // unit longer than the input.
    const char16_t expected[] = {u'a', u'b', 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(copy[i], expected[i]) << i;

    std::unique_ptr<char16_t[]> empty(DuplicateForHost(u""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], u'\0');
}

}  // namespace
}  // namespace capsdb
