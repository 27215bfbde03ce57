#pragma once
// What the spooler tells about a print queue: its port and server names and
// its printer data values. Each query opens the queue and closes it again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb {

// The UTF-16LE text at the start of the bytes, up to its first NUL unit or
// the end of the bytes, whichever comes first (an odd last byte is not read).
std::u16string Utf16TextInBuffer(const std::uint8_t* bytes, std::size_t byteCount);

// The port name and server name of the queue; each is set only when the
// queue's record has it. False, both left as they are, when the queue cannot
// be opened or its record cannot be read.
bool ReadPrinterPortAndServer(std::u16string_view printerName, std::u16string& portName,
                              std::u16string& serverName);

// The printer data value of the queue as text, up to its terminator within
// the value; empty when the queue cannot be opened or the value is missing,
// empty or cannot be read.
std::u16string ReadPrinterDataString(std::u16string_view printerName,
                                     std::u16string_view valueName);

}  // namespace capsdb
