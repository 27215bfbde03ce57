#pragma once
// Hexadecimal renderings of byte and UTF-16 texts, for readable failure
// messages when tests compare encoded text.
#include <cstdio>
#include <string>
#include <string_view>

namespace capsdb::test {

inline std::string Hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", byte);
        out += buffer;
    }
    return out;
}

inline std::string Hex(std::u16string_view units) {
    std::string out;
    char buffer[6];
    for (char16_t unit : units) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
        out += buffer;
    }
    return out;
}

}  // namespace capsdb::test
