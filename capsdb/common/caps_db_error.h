#pragma once
// The module's own error type and the typed forms of structured exceptions.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace capsdb {

// The module's exception type: a standard runtime error with a narrow
// message, nothing added.
class CapsDBError : public std::runtime_error {
public:
    explicit CapsDBError(const std::string& message);
    CapsDBError(const CapsDBError& other) = default;
    CapsDBError& operator=(const CapsDBError& other) = default;
    ~CapsDBError() override;
};

// What the system hands an exception translator: the code of the exception
// and the address at which it was raised.
struct ExceptionPointers {
    std::uint32_t code = 0;
    const void* address = nullptr;
};

// Exception codes the translator tells apart.
inline constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005u;
inline constexpr std::uint32_t kExceptionFloatDivideByZero = 0xC000008Eu;
inline constexpr std::uint32_t kExceptionIntegerDivideByZero = 0xC0000094u;

// A structured exception raised again as a C++ exception. The message is
// "unspecified Structured Exception0x<code in lower-case hex>\n" for every
// kind; the subclasses answer their own what() text but keep the message.
class structured_exception : public std::exception {
public:
    structured_exception(const void* address, std::uint32_t code);
    structured_exception(const structured_exception& other) = default;
    structured_exception& operator=(const structured_exception& other) = default;
    ~structured_exception() override;

    const char* what() const noexcept override;

    const void* address() const noexcept { return address_; }
    const std::string& message() const noexcept { return message_; }

private:
    const void* address_;
    std::string message_;
};

class access_violation : public structured_exception {
public:
    using structured_exception::structured_exception;
    const char* what() const noexcept override;
};

class divide_by_zero : public structured_exception {
public:
    using structured_exception::structured_exception;
    const char* what() const noexcept override;
};

// Throws the typed exception for the code: access_violation for an access
// violation, divide_by_zero for an integer or floating-point division by
// zero, structured_exception for any other code. Address and message code
// come from the record; a null record gives a null address and the code
// passed here. Never returns.
[[noreturn]] void TranslateStructuredException(std::uint32_t code,
                                               const ExceptionPointers* pointers);

}  // namespace capsdb
