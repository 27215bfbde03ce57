/*
 * Checks that CapsDBError is a std::runtime_error whose copies keep the message, and that
 * TranslateStructuredException throws a typed exception for each code it is given. The local
 * Translate helper turns whatever the translator throws into a Thrown record so that a table of
 * codes can be compared field by field. The address each exception carries is expected to come
 * from the ExceptionPointers record that is passed in, and to be null when no record is given. The
 * last test pins down the class tree of the typed exceptions.
 */
#include "capsdb/common/caps_db_error.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace capsdb {
namespace {

// The copy is thrown by value and caught through the base class, so the message has to survive
// both the copy and the throw.
TEST(CapsDBErrorTest, IsARuntimeErrorAndCopiesKeepTheMessage) {
    const CapsDBError original("device answered nothing");
    const CapsDBError copy(original);
    EXPECT_STREQ(copy.what(), "device answered nothing");
    EXPECT_STREQ(copy.what(), original.what());
    try {
        throw copy;
    } catch (const std::runtime_error& caught) {
        EXPECT_STREQ(caught.what(), "device answered nothing");
    }
}

// What the translator throws for one exception code.
struct Thrown {
    std::string type;
    std::string what;
    std::string message;
    const void* address = nullptr;
};

// Catch clauses are tried in order, so the specific types come before structured_exception. A
// derived type caught by the base clause would be reported as "structured_exception".
Thrown Translate(std::uint32_t code, const ExceptionPointers* pointers) {
    try {
        TranslateStructuredException(code, pointers);
    } catch (const access_violation& e) {
        return {"access_violation", e.what(), e.message(), e.address()};
    } catch (const divide_by_zero& e) {
        return {"divide_by_zero", e.what(), e.message(), e.address()};
    } catch (const structured_exception& e) {
        return {"structured_exception", e.what(), e.message(), e.address()};
    } catch (...) {
        return {"other", "", "", nullptr};
    }
    // This is reached only if the translator returns without throwing, and "nothing" then fails
    // every type check.
    return {"nothing", "", "", nullptr};
}

TEST(TranslateStructuredExceptionTest, ThrowsTheTypedExceptionForEachCode) {
    // A static object gives a fixed address that the translator cannot make up, so matching it
    // proves the address is taken from the record.
    static int site = 0;
    // For the two named types, what() is a short fixed text while message() holds the generic text
    // with the code in lowercase hex, unpadded, plus a newline. For the plain type, what() and
    // message() are equal.
    const struct {
        std::uint32_t code;
        const char* type;
        const char* what;
        const char* message;
    } cases[] = {
        {0xC0000005u, "access_violation", "access violation",
         "unspecified Structured Exception0xc0000005\n"},
        {0xC000008Eu, "divide_by_zero", "divide by zero",
         "unspecified Structured Exception0xc000008e\n"},
        {0xC0000094u, "divide_by_zero", "divide by zero",
         "unspecified Structured Exception0xc0000094\n"},
        {0xC000001Du, "structured_exception", "unspecified Structured Exception0xc000001d\n",
         "unspecified Structured Exception0xc000001d\n"},
        {0x00000001u, "structured_exception", "unspecified Structured Exception0x1\n",
         "unspecified Structured Exception0x1\n"},
        {0u, "structured_exception", "unspecified Structured Exception0x0\n",
         "unspecified Structured Exception0x0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const ExceptionPointers pointers{c.code, &site};
        const Thrown thrown = Translate(c.code, &pointers);
        EXPECT_EQ(thrown.type, c.type);
        EXPECT_EQ(thrown.what, c.what);
        EXPECT_EQ(thrown.message, c.message);
        EXPECT_EQ(thrown.address, &site);
    }
}

// With no record, the code argument alone picks the type and the message.
TEST(TranslateStructuredExceptionTest, WithoutARecordUsesTheCodeAndNoAddress) {
    const Thrown thrown = Translate(0xC0000005u, nullptr);
    EXPECT_EQ(thrown.type, "access_violation");
    EXPECT_EQ(thrown.message, "unspecified Structured Exception0xc0000005\n");
    EXPECT_EQ(thrown.address, nullptr);
}

TEST(StructuredExceptionTest, TypesDeriveFromStdExceptionNotRuntimeErrorAndCopy) {
    static int site = 0;
    const divide_by_zero original(&site, 0xC0000094u);
    const divide_by_zero copy(original);
    EXPECT_STREQ(copy.what(), "divide by zero");
    EXPECT_EQ(copy.message(), original.message());
    EXPECT_EQ(copy.address(), &site);

    const std::exception& asBase = copy;
    // Unlike CapsDBError, the typed exceptions must not be caught by a std::runtime_error handler.
    EXPECT_EQ(dynamic_cast<const std::runtime_error*>(&asBase), nullptr);
    EXPECT_NE(dynamic_cast<const structured_exception*>(&asBase), nullptr);
    // what() is virtual in std::exception, so the specific text still comes back through a base
    // reference.
    EXPECT_STREQ(asBase.what(), "divide by zero");
}

}  // namespace
}  // namespace capsdb
