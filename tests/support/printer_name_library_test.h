#pragma once
// A test fixture for the code that reaches a printer by its queue name
// through the vendor's device library: a scratch module folder holding the
// scripted library, which answers the printer's address "192.0.2.9" and
// accepts every device-management call until scripted otherwise. Every test
// ends with the library's ledger settled (nothing held, no misuse, every load
// of the library freed); a test drops the objects it made before that, in
// DropObjects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ansi_code_page_test.h"
#include "tests/support/device_record_builder.h"
#include "tests/support/scripted_device_library.h"

namespace capsdb::test {

inline constexpr char16_t kPrinterNameQueue[] = u"Office Printer";

class PrinterNameLibraryTest : public AnsiCodePageTest {
protected:
    void SetUp() override {
        AnsiCodePageTest::SetUp();
        library_ = std::make_unique<ScriptedDeviceLibrary>(module_.Folder());
        ASSERT_TRUE(library_->IsReady());
        library_->SetAddress("192.0.2.9", 0);
    }
    void TearDown() override {
        DropObjects();
        if (library_ != nullptr && library_->IsReady()) {
            const DeviceLibraryState& state = Device();
            EXPECT_TRUE(state.outstanding.empty() && state.faults.empty())
                << DescribeDeviceLedger(state);
            EXPECT_EQ(state.loads, state.frees);
        }
        library_.reset();
        AnsiCodePageTest::TearDown();
    }
    // Drops what the test made through the library.
    virtual void DropObjects() {}

    DeviceLibraryState& Device() { return library_->State(); }

    // An information or function record (0x68 bytes) with one pointer field
    // set.
    void* Record(std::size_t offset, const void* field) {
        auto* record = records_.Block(0x68);
        DeviceRecordBuilder::Put<const void*>(record, offset, field);
        return record;
    }
    // A tray element as this library lays it out: media bits at 0x58, the one
    // bitmap at 0x60, the flag word at 0x6C.
    const void* Tray(const std::string& name, std::uint32_t length, std::uint32_t width,
                     std::uint32_t mediaBits, std::uint32_t flags,
                     const std::vector<std::uint8_t>& bitmap = {}) {
        auto* tray = records_.Block(0x80);
        DeviceRecordBuilder::Put(tray, 0x00, records_.Text(name));
        DeviceRecordBuilder::Put(tray, 0x20, length);
        DeviceRecordBuilder::Put(tray, 0x24, width);
        DeviceRecordBuilder::Put(tray, 0x58, mediaBits);
        if (!bitmap.empty()) {
            DeviceRecordBuilder::Put<const void*>(tray, 0x60, records_.Bitmap(bitmap));
        }
        DeviceRecordBuilder::Put(tray, 0x6C, flags);
        return tray;
    }
    // A memory record {model text at 0x00; bytes at 0x10} in an information
    // record.
    void* MemoryRecord(const std::string& model, std::uint32_t bytes) {
        auto* memory = records_.Block(0x18);
        DeviceRecordBuilder::Put(memory, 0x00, records_.Text(model));
        DeviceRecordBuilder::Put(memory, 0x10, bytes);
        return Record(0x00, memory);
    }
    // A function record whose interpreter list holds the descriptions.
    void* Interpreters(const std::vector<std::string>& descriptions) {
        std::vector<const void*> elements;
        for (const std::string& description : descriptions) {
            auto* element = records_.Block(0x18);
            DeviceRecordBuilder::Put(element, 0x10, records_.Text(description));
            elements.push_back(element);
        }
        return Record(0x10, records_.List(elements));
    }

    ScratchModule module_;
    DeviceRecordBuilder records_;
    std::unique_ptr<ScriptedDeviceLibrary> library_;
};

}  // namespace capsdb::test
