/*
 * Defines the module's error type and turns structured exception codes into typed C++ exceptions
 * that carry the raising address and a message naming the code in hex.
 * TranslateStructuredException chooses the type, while the record supplies the address and message
 * code.
 */
#include "capsdb/common/caps_db_error.h"

#include <cstdio>

namespace capsdb {

CapsDBError::CapsDBError(const std::string& message) : std::runtime_error(message) {}

CapsDBError::~CapsDBError() = default;

namespace {

std::string ComposeStructuredMessage(std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    // No space comes before "0x": code 0xC0000005 gives "unspecified Structured
    // Exception0xc0000005\n", in lower-case hex from %x.
    return std::string("unspecified Structured Exception") + "0x" + hex + "\n";
}

}  // namespace

structured_exception::structured_exception(const void* address, std::uint32_t code)
    : address_(address), message_(ComposeStructuredMessage(code)) {}

structured_exception::~structured_exception() = default;

const char* structured_exception::what() const noexcept { return message_.c_str(); }

const char* access_violation::what() const noexcept { return "access violation"; }

const char* divide_by_zero::what() const noexcept { return "divide by zero"; }

void TranslateStructuredException(std::uint32_t code, const ExceptionPointers* pointers) {
    const void* address = pointers != nullptr ? pointers->address : nullptr;
    const std::uint32_t recordCode = pointers != nullptr ? pointers->code : code;
    // The type follows the code argument, not the record's code, so a record holding another code
    // still yields the type chosen here.
    switch (code) {
        case kExceptionAccessViolation:
            throw access_violation(address, recordCode);
        case kExceptionFloatDivideByZero:
        case kExceptionIntegerDivideByZero:
            throw divide_by_zero(address, recordCode);
        default:
            throw structured_exception(address, recordCode);
    }
}

}  // namespace capsdb
