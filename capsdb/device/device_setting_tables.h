#pragma once
// Device settings as the printer reports them by number: installed memory in
// megabytes, the copy-control mode and type, and the type of each generic
// function. The answers are entry keys of the capability model; an empty name
// means that the tables know nothing for the number.
#include <cstdint>
#include <span>
#include <string_view>

#include "capsdb/device/device_code_rows.h"

namespace capsdb::device {

// 16 rows, megabytes ascending, from {0, ""} to {4096, "4096mb"}.
std::span<const CodeNameRow> MemorySizeTable();
// 1 "driver", 2 "partialoverride", 3 "printer".
std::span<const CodeNameRow> CopyControlModeTable();
// 1 "copyguard", 2 "preventioncopypattern".
std::span<const CodeNameRow> CopyControlTypeTable();
// 0 "disable", 1 "outsingle", 2 "outbundle".
std::span<const CodeNameRow> GenericFunctionTypeTable();

// The name of the largest listed memory size not above megabytes; empty below
// 128.
std::string_view LookupMemorySize(std::uint32_t megabytes);

std::string_view LookupCopyControlMode(std::uint32_t code);
std::string_view LookupCopyControlType(std::uint32_t code);
std::string_view LookupGenericFunctionType(std::uint32_t code);

}  // namespace capsdb::device
