/*
 * Reads a queue's port and server names and its printer data through the spooler. Each query opens
 * the queue with ScopedPrinter, so the handle is closed on every return path. Utf16TextInBuffer
 * turns the byte buffers from the spooler and the port monitor into text.
 */
#include "capsdb/device/printer_queue.h"

#include <vector>

#include "capsdb/platform/print_spooler.h"

namespace capsdb {
namespace {

// Closes an open printer handle when it goes.
class ScopedPrinter {
public:
    ScopedPrinter() = default;
    // A zero handle means Open never succeeded, so nothing is closed.
    ~ScopedPrinter() {
        if (handle_ != 0) platform::ClosePrinter(handle_);
    }
    ScopedPrinter(const ScopedPrinter&) = delete;
    ScopedPrinter& operator=(const ScopedPrinter&) = delete;

    bool Open(std::u16string_view name) { return platform::OpenPrinter(name, handle_); }
    platform::PrinterHandle Handle() const { return handle_; }

private:
    platform::PrinterHandle handle_ = 0;
};

}  // namespace

std::u16string Utf16TextInBuffer(const std::uint8_t* bytes, std::size_t byteCount) {
    std::u16string text;
    if (bytes == nullptr) return text;
    // The test i + 1 < byteCount stops before an odd last byte; for example, 5 bytes give at most
    // two units.
    for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
        // Low byte first: the bytes 0x41 0x00 give the unit u'A'.
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool ReadPrinterPortAndServer(std::u16string_view printerName, std::u16string& portName,
                              std::u16string& serverName) {
    ScopedPrinter printer;
    if (!printer.Open(printerName)) return false;
    platform::PrinterQueueInfo info;
    if (!platform::GetPrinterQueueInfo(printer.Handle(), info)) return false;
    // Each name is copied only when the record has it, so the caller's string otherwise keeps its
    // value.
    if (info.portName) portName = *info.portName;
    if (info.serverName) serverName = *info.serverName;
    return true;
}

std::u16string ReadPrinterDataString(std::u16string_view printerName,
                                     std::u16string_view valueName) {
    ScopedPrinter printer;
    if (!printer.Open(printerName)) return {};
    std::uint32_t needed = 0;
    // The first call, with no buffer, only reports the size in needed, and a needed of 0 ends the
    // query.
    platform::GetPrinterData(printer.Handle(), valueName, nullptr, nullptr, 0, needed);
    if (needed == 0) return {};
    std::vector<std::uint8_t> buffer(needed, 0);
    std::uint32_t written = 0;
    // The second call must report kSpoolerSuccess; the whole buffer is then read up to its first
    // NUL unit.
    if (platform::GetPrinterData(printer.Handle(), valueName, nullptr, buffer.data(), needed,
                                 written) != platform::kSpoolerSuccess) {
        return {};
    }
    return Utf16TextInBuffer(buffer.data(), buffer.size());
}

}  // namespace capsdb
