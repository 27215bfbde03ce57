/*
 * Tests how a print queue's device address and SNMP community are found. The address comes from
 * the first source that answers, in order: the port monitor's config record, the queue's
 * address-and-port printer data, a device library loaded from the module's folder, and WSD
 * discovery by the device ID the port reports. The community likewise comes from the port monitor,
 * then printer data, then a settings file beside the module, then a built-in default. The fixture
 * resets the scripted spooler, discovery and default-community override before and after each
 * test, and checks that every printer handle opened was closed again.
 */
#include "capsdb/device/printer_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/device/default_snmp_community.h"
#include "capsdb/device/port_monitor_access.h"
#include "capsdb/device/printer_queue.h"
#include "capsdb/device/wsd_address_resolver.h"
#include "capsdb/platform/code_page.h"
#include "capsdb/platform/device_discovery.h"
#include "capsdb/platform/print_spooler.h"
#include "tests/support/scripted_device_library.h"

namespace capsdb {
namespace {

using platform::DeviceProperty;
using platform::DevicePropertyType;
using platform::DiscoveredDevice;
using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kQueue[] = u"Office Printer";
constexpr char16_t kPort[] = u"IP_10.0.0.1";
constexpr char16_t kDeviceId[] = u"urn:uuid:4a1f-device";

// gtest traces take narrow text, so UTF-16 case labels go through UTF-8 first.
std::string Narrow(std::u16string_view text) { return WideToUtf8(text); }

// Every test starts with an empty spooler and discovery, a scratch module
// folder recorded as the module's and no default-community override.
class PrinterAddressTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStandIns(); }
    void TearDown() override {
        // Each source opens the queue or its port, so a handle still open here means some path
        // skipped its close.
        EXPECT_EQ(platform::OpenPrinterHandleCountForTesting(), 0u) << "a printer handle leaked";
        ResetStandIns();
    }
    static void ResetStandIns() {
        platform::ResetSpoolerForTesting();
        platform::ResetDeviceDiscoveryForTesting();
        // nullopt removes the override, so the default comes from the settings file or the
        // built-in value again.
        SetDefaultSnmpCommunityForTesting(std::nullopt);
    }

    // The queue on kPort of this computer; the port's answers as given.
    static void AddQueue(std::optional<Bytes> configRecord, std::optional<Bytes> deviceId = {}) {
        // A nullopt server puts the queue on this computer.
        platform::SetPrintQueueForTesting(kQueue, kPort, std::nullopt);
        // The empty server name matches that local queue; nullopt for either answer makes the port
        // monitor not answer that request.
        platform::SetPortForTesting(u"", kPort, std::move(configRecord), std::move(deviceId));
    }

    static std::size_t TimesOpened(std::u16string_view name) {
        std::size_t count = 0;
        // The spooler logs each open attempt by name; this counts the entries for one name.
        for (const auto& entry : platform::OpenedPrinterNamesForTesting()) {
            if (entry.name == name) ++count;
        }
        return count;
    }

    void WriteSettings(const std::string& content) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next read.
        std::ofstream(module_.Folder() / std::filesystem::path(kDeviceSettingsFileName)) << content;
    }

    test::ScratchModule module_;
};

// ---- The address: sources in order ------------------------------------------

enum class Library { kAbsent, kFails, kAnswers };

struct AddressCase {
    const char* name;
    std::optional<Bytes> configRecord;  // nullopt: the port monitor does not answer
    // nullopt means no printer-data value is set at all, as against an empty one.
    std::optional<std::u16string> printerData;
    Library library;
    bool deviceFound;
    std::u16string address;
    // Calls made to the library's address entry, and discovery sessions started, during the case.
    std::uint32_t libraryCalls;
    std::uint32_t discoverySessions;
};

TEST_F(PrinterAddressTest, SourcesAreAskedInOrderUntilOneAnswers) {
    // The record with a host answers at once; the empty-host record answers without an address, so
    // the next source is asked.
    const Bytes port = platform::MakePortConfigRecord(u"10.0.0.1", u"");
    const Bytes emptyPort = platform::MakePortConfigRecord(u"", u"public");
    // An empty printer-data value is skipped like a missing one, and an absent library is never
    // called, so it counts zero calls while discovery still runs.
    const std::vector<AddressCase> cases = {
        {"port monitor answers", port, u"192.168.0.9:161", Library::kAnswers, true, u"10.0.0.1", 0,
         0},
        {"port empty, printer data answers", emptyPort, u"192.168.0.9:161", Library::kAnswers, true,
         u"192.168.0.9", 0, 0},
        {"port fails, data missing, library answers", std::nullopt, std::nullopt, Library::kAnswers,
         true, u"172.16.0.5", 1, 0},
        {"port fails, data empty, library answers", std::nullopt, u"", Library::kAnswers, true,
         u"172.16.0.5", 1, 0},
        {"library fails, discovery answers", emptyPort, std::nullopt, Library::kFails, true,
         u"10.9.9.9", 1, 1},
        {"library absent, discovery answers", std::nullopt, u"", Library::kAbsent, true,
         u"10.9.9.9", 0, 1},
        {"nothing answers", emptyPort, u"", Library::kFails, false, u"", 1, 1},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Spooler and discovery state is shared across the loop, so each case starts from a reset
        // and its own module folder.
        ResetStandIns();
        test::ScratchModule module;
        std::unique_ptr<test::ScriptedDeviceLibrary> library;
        if (c.library != Library::kAbsent) {
            library = std::make_unique<test::ScriptedDeviceLibrary>(module.Folder());
            ASSERT_TRUE(library->IsReady());
            // Result code 0 is an answer; 5, like any non-zero code, is a failure.
            library->SetAddress("172.16.0.5", c.library == Library::kAnswers ? 0 : 5);
        }
        // Every case's port reports kDeviceId, so discovery can match it once it is asked.
        AddQueue(c.configRecord, platform::Utf16Bytes(kDeviceId));
        if (c.printerData) {
            platform::SetPrinterDataForTesting(kQueue, kPrinterDataAddressAndPort,
                                               platform::kPrinterDataString,
                                               platform::Utf16Bytes(*c.printerData));
        }
        // The one discovered device carries kDeviceId only when the case expects discovery to find
        // it.
        platform::SetDiscoveredDevicesForTesting({platform::MakeDiscoveredDevice(
            c.deviceFound ? kDeviceId : u"urn:uuid:other", u"http://10.9.9.9:80/ws", u"10.9.9.9")});

        EXPECT_EQ(ResolvePrinterAddress(kQueue), c.address);
        if (library) {
            EXPECT_EQ(library->AddressCall().calls, c.libraryCalls);
            // Asked or not, the library is not kept loaded.
            EXPECT_EQ(library->State().frees, library->State().loads);
        }
        // Discovery starts only after every earlier source gave nothing.
        EXPECT_EQ(platform::DiscoverySessionCountForTesting(), c.discoverySessions);
    }
}

TEST_F(PrinterAddressTest, PortMonitorAnswerSkipsThePrinterData) {
    AddQueue(platform::MakePortConfigRecord(u"10.0.0.1", u"private"));
    platform::SetPrinterDataForTesting(kQueue, kPrinterDataAddressAndPort,
                                       platform::kPrinterDataString,
                                       platform::Utf16Bytes(u"192.168.0.9:161"));
    EXPECT_EQ(ResolvePrinterAddress(kQueue), u"10.0.0.1");
    // Opened once, for its port; the printer data would open it again.
    EXPECT_EQ(TimesOpened(kQueue), 1u);
}

TEST_F(PrinterAddressTest, UnknownQueueHasNoAddressAndStartsNoDiscovery) {
    // The queue cannot be opened, so neither a port nor a device ID is found and discovery never
    // starts.
    EXPECT_EQ(ResolvePrinterAddress(u"No Such Queue"), u"");
    EXPECT_EQ(platform::DiscoverySessionCountForTesting(), 0u);
}

// ---- The port monitor -------------------------------------------------------

TEST_F(PrinterAddressTest, PortMonitorIsOpenedByPortAndServerName) {
    struct Case {
        std::optional<std::u16string> server;
        std::u16string opened;
    };
    // nullopt and an empty server both open the local port as ",XcvPort " plus the port name; a
    // server name goes in front, followed by a backslash.
    const std::vector<Case> cases = {
        {std::nullopt, u",XcvPort IP_10.0.0.1"},
        {u"", u",XcvPort IP_10.0.0.1"},
        {u"\\\\printsrv", u"\\\\printsrv\\,XcvPort IP_10.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.opened));
        ResetStandIns();
        platform::SetPrintQueueForTesting(kQueue, kPort, c.server);
        platform::SetPortForTesting(c.server.value_or(u""), kPort,
                                    platform::MakePortConfigRecord(u"10.0.0.1", u"private"),
                                    std::nullopt);
        EXPECT_EQ(AddressFromPortMonitor(kQueue), u"10.0.0.1");
        EXPECT_EQ(CommunityFromPortMonitor(kQueue), u"private");
        // Two reads, each opening the queue and then its port, log four opens; the second entry is
        // the port opened for the address.
        const auto log = platform::OpenedPrinterNamesForTesting();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[1].name, c.opened);
        // The config record is read with read-control access, unlike the device-ID read, which
        // asks for none.
        EXPECT_EQ(log[1].desiredAccess, platform::kReadControlAccess);
        EXPECT_TRUE(log[1].opened);
    }
}

TEST_F(PrinterAddressTest, PortMonitorFieldsAreReadWithinTheirFields) {
    // A host address that fills its 49 characters has no terminator; the
    // community that follows it must not be read as part of it.
    const std::u16string longHost(platform::kPortHostAddressChars, u'h');
    const std::u16string longCommunity(platform::kPortSnmpCommunityChars, u'c');
    Bytes record = platform::MakePortConfigRecord(longHost, longCommunity);
    // Bytes right after the community field are not part of it either.
    const std::size_t after =
        platform::kPortSnmpCommunityOffset + 2 * platform::kPortSnmpCommunityChars;
    // A stray byte right past the community field, which must stay out of the community.
    record[after] = 'x';
    AddQueue(record);
    // Each field is read up to its own width and not on to the first zero byte.
    EXPECT_EQ(AddressFromPortMonitor(kQueue), longHost);
    EXPECT_EQ(CommunityFromPortMonitor(kQueue), longCommunity);
}

TEST_F(PrinterAddressTest, PortMonitorFailuresGiveEmptyTexts) {
    // The port unknown to the port monitor, and a port that does not answer
    // "GetConfigInfo" (not a TCP/IP port).
    platform::SetPrintQueueForTesting(kQueue, kPort, std::nullopt);
    EXPECT_EQ(AddressFromPortMonitor(kQueue), u"");
    // The port exists but has no config record to answer with.
    AddQueue(std::nullopt, platform::Utf16Bytes(kDeviceId));
    EXPECT_EQ(AddressFromPortMonitor(kQueue), u"");
    EXPECT_EQ(CommunityFromPortMonitor(kQueue), u"");

    // The port access itself throws std::runtime_error for both failures, while the address and
    // community readers above turn them into empty text.
    PortMonitorAccess unknown(u"NoSuchPort", u"");
    EXPECT_THROW(unknown.Open(), std::runtime_error);
    PortMonitorAccess notTcp(kPort, u"");
    notTcp.Open();
    EXPECT_THROW(notTcp.GetConfigInfo(), std::runtime_error);
}

// ---- Printer data -----------------------------------------------------------

TEST_F(PrinterAddressTest, PrinterDataAddressIsCutBeforeItsLastColon) {
    struct Case {
        Bytes value;
        std::u16string address;
    };
    // The value is cut before its last colon: "a:b:c" keeps "a:b", and one with no colon is kept
    // whole. The odd-length value, the bytes of "10:" and a lone '9', is read as its three whole
    // UTF-16 characters, then cut to "10".
    const std::vector<Case> cases = {
        {platform::Utf16Bytes(u"192.168.0.9:161"), u"192.168.0.9"},
        {platform::Utf16Bytes(u"a:b:c"), u"a:b"},
        {platform::Utf16Bytes(u"printer.example"), u"printer.example"},
        {platform::Utf16Bytes(u""), u""},
        // A value without a terminator, and one of an odd byte count.
        {platform::Utf16Bytes(u"10.1.2.3:161", false), u"10.1.2.3"},
        {Bytes{'1', 0, '0', 0, ':', 0, '9'}, u"10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.address));
        platform::SetPrinterDataForTesting(kQueue, kPrinterDataAddressAndPort,
                                           platform::kPrinterDataString, c.value);
        EXPECT_EQ(AddressFromPrinterData(kQueue), c.address);
    }
    // An unknown queue or an unset value name gives empty text.
    EXPECT_EQ(AddressFromPrinterData(u"No Such Queue"), u"");
    EXPECT_EQ(ReadPrinterDataString(kQueue, u"NoSuchValue"), u"");
}

// ---- The community ----------------------------------------------------------

TEST_F(PrinterAddressTest, CommunityComesFromPortMonitorThenPrinterDataThenDefault) {
    struct Case {
        const char* name;
        std::optional<Bytes> configRecord;
        std::optional<std::u16string> printerData;
        std::u16string community;
    };
    // An empty port community counts as none, and so does empty printer data, which falls through
    // to the default "gravel".
    const std::vector<Case> cases = {
        {"port monitor", platform::MakePortConfigRecord(u"10.0.0.1", u"portside"), u"dataside",
         u"portside"},
        {"port empty", platform::MakePortConfigRecord(u"10.0.0.1", u""), u"dataside", u"dataside"},
        {"port fails", std::nullopt, u"dataside", u"dataside"},
        {"data empty", std::nullopt, u"", u"gravel"},
        {"nothing", platform::MakePortConfigRecord(u"", u""), std::nullopt, u"gravel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStandIns();
        AddQueue(c.configRecord);
        if (c.printerData) {
            platform::SetPrinterDataForTesting(kQueue, kPrinterDataCommunityName,
                                               platform::kPrinterDataString,
                                               platform::Utf16Bytes(*c.printerData));
        }
        EXPECT_EQ(ResolveSnmpCommunity(kQueue), c.community);
    }
    // Even a queue that cannot be opened gets the default.
    EXPECT_EQ(ResolveSnmpCommunity(u"No Such Queue"), u"gravel");
}

TEST_F(PrinterAddressTest, DefaultCommunityIsASettingBesideTheModule) {
    // With no settings file and no override, the built-in default.
    EXPECT_EQ(DefaultSnmpCommunity(), u"gravel");

    // A defaultcommunity key in an [snmp] section, read even with spaces around the equals sign.
    WriteSettings("[snmp]\ndefaultcommunity = quarry\n");
    EXPECT_EQ(DefaultSnmpCommunity(), u"quarry");
    EXPECT_EQ(ResolveSnmpCommunity(u"No Such Queue"), u"quarry");

    // The override takes precedence over the file.
    SetDefaultSnmpCommunityForTesting(u"override");
    EXPECT_EQ(DefaultSnmpCommunity(), u"override");
    SetDefaultSnmpCommunityForTesting(std::nullopt);

    // An empty value, another section or no module path: the shipped value.
    WriteSettings("[snmp]\ndefaultcommunity=\n");
    EXPECT_EQ(DefaultSnmpCommunity(), u"gravel");
    WriteSettings("[other]\ndefaultcommunity=quarry\n");
    EXPECT_EQ(DefaultSnmpCommunity(), u"gravel");
    WriteSettings("[snmp]\ndefaultcommunity=quarry\n");
    // Clearing the module handle leaves no folder to look in, although the file there still holds
    // "quarry".
    ModuleHandle.store(nullptr);
    EXPECT_EQ(DefaultSnmpCommunity(), u"gravel");
}

// ---- The device library -----------------------------------------------------

TEST_F(PrinterAddressTest, LibraryAbsentOrWithoutEntryPointGivesNothing) {
    // No library in the module folder gives empty text.
    EXPECT_EQ(QueryAddressFromLibrary(kQueue), u"");

    // A build of the library without its entry points can be loaded but gives nothing to call.
    ASSERT_TRUE(
        test::CopyDeviceLibrary(test::DeviceLibraryBuild::kWithoutEntryPoints, module_.Folder()));
    EXPECT_EQ(QueryAddressFromLibrary(kQueue), u"");
}

TEST_F(PrinterAddressTest, LibraryIsCalledWithTheNarrowNameAndA512ByteBuffer) {
    const test::ScriptedDeviceLibrary library(module_.Folder());
    ASSERT_TRUE(library.IsReady());
    const std::uint32_t previousPage = platform::GetProcessAnsiCodePage();
    // Code page 1252 encodes é as the single byte 0xE9, so the narrow name sent and the narrow
    // answer read back can be checked byte for byte.
    platform::SetProcessAnsiCodePage(1252);

    library.SetAddress("printer-\xE9.example", 0);
    EXPECT_EQ(QueryAddressFromLibrary(u"Caf\u00E9"), u"printer-\u00E9.example");
    const test::DeviceAddressCall call = library.AddressCall();
    EXPECT_EQ(call.calls, 1u);
    EXPECT_EQ(call.printerName, "Caf\xE9");
    // The other arguments are fixed: zero for the reserved value and the options, and a 512-byte
    // buffer.
    EXPECT_EQ(call.reserved, 0u);
    EXPECT_EQ(call.bufferSize, 512u);
    EXPECT_EQ(call.options, 0u);

    // A non-zero answer counts as failure whatever the buffer holds.
    library.SetAddress("10.0.0.1", 1);
    EXPECT_EQ(QueryAddressFromLibrary(kQueue), u"");

    // Restores the process page so later tests see it as before; the EXPECT checks above do not
    // return early, so this line is always reached.
    platform::SetProcessAnsiCodePage(previousPage);
}

TEST_F(PrinterAddressTest, LibraryAddressFillingTheBufferIsReadWithinIt) {
    const test::ScriptedDeviceLibrary library(module_.Folder());
    ASSERT_TRUE(library.IsReady());
    // The library writes 512 bytes without a terminator (it is scripted with
    // more, and cut to the buffer it is given).
    library.SetAddress(std::string(700, '7'), 0);
    EXPECT_EQ(QueryAddressFromLibrary(kQueue), std::u16string(512, u'7'));
}

TEST_F(PrinterAddressTest, LibraryIsLoadedOnlyFromTheModuleFolder) {
    const test::ScriptedDeviceLibrary library(module_.Folder());
    ASSERT_TRUE(library.IsReady());
    library.SetAddress("10.0.0.1", 0);
    ASSERT_EQ(QueryAddressFromLibrary(kQueue), u"10.0.0.1");

    // Without a module path the library is not looked for anywhere else,
    // although a file of its name exists.
    ModuleHandle.store(nullptr);
    EXPECT_EQ(QueryAddressFromLibrary(kQueue), u"");
    // The count stays at 1, so the second query never reached the library.
    EXPECT_EQ(library.AddressCall().calls, 1u);
}

// ---- Device discovery -------------------------------------------------------

TEST_F(PrinterAddressTest, DiscoveryIsNotStartedWithoutADeviceId) {
    // The discovered device has an empty identity, so a lookup made with an empty device ID would
    // find an address if it were allowed to run.
    platform::SetDiscoveredDevicesForTesting(
        {platform::MakeDiscoveredDevice(u"", u"http://10.9.9.9/ws", u"10.9.9.9")});
    const std::vector<std::optional<Bytes>> deviceIds = {
        std::nullopt,               // the port monitor does not answer "DeviceID"
        platform::Utf16Bytes(u""),  // it answers an empty identity
        Bytes(1024, 0),             // a buffer of zeros
    };
    for (const auto& deviceId : deviceIds) {
        AddQueue(std::nullopt, deviceId);
        EXPECT_EQ(AddressFromWsd(kQueue), u"");
        // No resolver is made without an identity either.
        EXPECT_EQ(MakeWsdAddressResolver(kQueue), nullptr);
    }
    // None of the three tries started a discovery session.
    EXPECT_EQ(platform::DiscoverySessionCountForTesting(), 0u);
    // The identity is asked of the port of this computer, without access rights.
    const auto log = platform::OpenedPrinterNamesForTesting();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].name, u",XcvPort IP_10.0.0.1");
    // The device ID is read from the local port with desired access 0.
    EXPECT_EQ(log[1].desiredAccess, 0u);
}

TEST_F(PrinterAddressTest, DiscoveredDeviceMatchesOnlyByExactIdentityWithBothAddresses) {
    DiscoveredDevice numberIdentity =
        platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"10.5.5.5");
    // The identity property is made a text list instead of a single text.
    numberIdentity[0].type = DevicePropertyType::kTextList;  // not a single text
    DiscoveredDevice otherSet = platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"10.6.6.6");
    // Every property is moved to set 2, out of the network set.
    for (DeviceProperty& property : otherSet) property.key.propertySet = 2;
    DiscoveredDevice numberAddress = platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"");
    // The IP address property is given type kOther instead of text.
    numberAddress[2] = {{platform::kNetworkDevicePropertySet, platform::kDeviceIpAddressId},
                        DevicePropertyType::kOther,
                        {u"10.7.7.7"}};

    struct Case {
        const char* name;
        std::vector<DiscoveredDevice> devices;
        std::u16string address;
    };
    // The identity must match exactly, in case and in length; a device needs both a service
    // address and an IP address; properties of another type or set do not count; later devices are
    // checked when earlier ones do not match.
    const std::vector<Case> cases = {
        {"exact", {platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"10.1.1.1")}, u"10.1.1.1"},
        {"second device",
         {platform::MakeDiscoveredDevice(u"urn:uuid:other", u"svc", u"10.1.1.1"),
          platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"10.2.2.2")},
         u"10.2.2.2"},
        {"case differs",
         {platform::MakeDiscoveredDevice(u"URN:UUID:4A1F-DEVICE", u"svc", u"10.1.1.1")},
         u""},
        {"longer identity",
         {platform::MakeDiscoveredDevice(u"urn:uuid:4a1f-device2", u"svc", u"10.1.1.1")},
         u""},
        {"no IP address", {platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"")}, u""},
        {"no service address", {platform::MakeDiscoveredDevice(kDeviceId, u"", u"10.1.1.1")}, u""},
        {"identity of another type", {numberIdentity}, u""},
        {"another property set", {otherSet}, u""},
        {"address of another type", {numberAddress}, u""},
        {"no devices", {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStandIns();
        AddQueue(std::nullopt, platform::Utf16Bytes(kDeviceId));
        platform::SetDiscoveredDevicesForTesting(c.devices);
        EXPECT_EQ(AddressFromWsd(kQueue), c.address);
        // Each lookup starts exactly one session, even when no device matches or none is found.
        EXPECT_EQ(platform::DiscoverySessionCountForTesting(), 1u);
    }
}

TEST_F(PrinterAddressTest, FailingDiscoveryGivesNoAddress) {
    AddQueue(std::nullopt, platform::Utf16Bytes(kDeviceId));
    platform::SetDiscoveredDevicesForTesting(
        {platform::MakeDiscoveredDevice(kDeviceId, u"svc", u"10.1.1.1")});
    // Discovery is made to fail although a matching device is set up; the session still counts and
    // no address comes back.
    platform::SetDeviceDiscoveryFailsForTesting(true);
    EXPECT_EQ(AddressFromWsd(kQueue), u"");
    EXPECT_EQ(platform::DiscoverySessionCountForTesting(), 1u);
}

TEST_F(PrinterAddressTest, DeviceIdFillingItsBufferIsReadWithinIt) {
    // 1024 bytes of identity without a terminator: 512 characters.
    const std::u16string longId(512, u'd');
    // Without a terminator, the 512 UTF-16 characters fill all 1024 bytes of the buffer.
    AddQueue(std::nullopt, platform::Utf16Bytes(longId, false));
    platform::SetDiscoveredDevicesForTesting(
        {platform::MakeDiscoveredDevice(longId, u"svc", u"10.3.3.3")});
    // The full 512-character identity is used, not cut short, so it matches the device.
    EXPECT_EQ(AddressFromWsd(kQueue), u"10.3.3.3");
}

}  // namespace
}  // namespace capsdb
