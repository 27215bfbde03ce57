#pragma once
// The printer's configuration as it answers over the maker's bidi channel:
// numbered information items, each a list of 32-bit values, of bytes or of
// texts, turned into capability-model keys through the device-code tables.
//
// One provider lives inside one device option source and is used by the
// thread that runs the device update. It owns its link to the communication
// library, never the library or its bidi port. No exception leaves a query:
// a request context that does not open or an item the device does not answer
// gives the query's failure value. Allocation failures pass to the caller.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_operations.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/device/device_link_proxy.h"

namespace capsdb::device {

// The information items the provider reads.
enum BidiItemNumber : std::uint32_t {
    kBidiTrayCodes = 1,
    kBidiInstalledOptions = 2,
    kBidiLanguageCodes = 3,
    kBidiMemory = 11,
    kBidiTrayPaperCodes = 20,
    kBidiTrayMediaCodes = 21,
    kBidiTrayFlags = 23,
    kBidiFourValues = 70,
    kBidiCustomMediaCodes = 80,
    kBidiCustomMediaBaseCodes = 81,
    kBidiCustomMediaTexts = 82,
    kBidiCustomMediaCharsets = 83,
    kBidiFunctionFlag = 300,
    kBidiFunctionNames = 304,
    kBidiFunctionNameEnables = 306,
    kBidiCopyControlEnabled = 310,
    kBidiCopyControlMode = 311,
    kBidiCopyControlType = 312,
    kBidiGenericFunctionTypes = 320,
};

// Printer-language codes of item 3.
inline constexpr std::uint32_t kLanguageAdobePostScript = 2;
inline constexpr std::uint32_t kLanguagePostScriptEmulation = 20;
inline constexpr std::uint32_t kLanguageCode17 = 17;

class BidiInfoProvider {
public:
    // Opens the bidi port of the library and makes a provider over it. The
    // status (when given) is the port's: 0 with a provider, otherwise 1 or 2
    // and null; a null library gives 2. The port kind (0 or 1) is whatever
    // the port reported.
    static std::unique_ptr<BidiInfoProvider> Create(CommLibrary* library, std::uint32_t* portKind,
                                                    std::uint32_t* status);

    BidiInfoProvider(const BidiInfoProvider&) = delete;
    BidiInfoProvider& operator=(const BidiInfoProvider&) = delete;
    // Deletes the link only; the port and the request context stay with the
    // library.
    virtual ~BidiInfoProvider();

    // The printer's device address, up to its first zero byte, widened with
    // the thread's ANSI code page. False for a null output or when the
    // library finds no address. The request context is not used.
    virtual bool GetDeviceAddress(std::u16string* address);
    // Appends the installed-option codes (item 2) in the device's order.
    virtual bool GetInstalledOptions(std::vector<std::uint32_t>* codes);
    // The model name the bidi port reported, widened from UTF-8; empty when
    // it cannot be read. status (when given) is the library's answer.
    virtual std::u16string GetModelName(std::uint32_t* status);
    // Appends one record per custom media type the device answered in all
    // four of items 82, 80, 81 and 83; 1, or 0 on failure.
    virtual std::uint32_t GetCustomMediaTypes(std::vector<CustomMediaRecord>* records);
    // True when the printer-language codes (item 3) hold 17. status (when
    // given) is the read's status; 2 when the request context does not open.
    virtual bool HasLanguageCode17(std::uint32_t* status);
    // The installed memory's key (item 11: kilobytes); 0, or 2 for a null
    // output or when the request context does not open, or the failing
    // read's status (the name then untouched). No value reads as no memory:
    // the empty name.
    virtual std::uint32_t GetMemorySize(std::u16string* name);
    // "adobepostscript" or "emulationpostscript" by the first PostScript
    // code among the printer languages (item 3); the name stays as given
    // when neither is listed. 0, or the failure status as GetMemorySize.
    virtual std::uint32_t GetPostScriptType(std::u16string* name);
    // Appends one entry per tray key of every tray of item 1, with the paper,
    // media type and flag of the same tray in items 20, 21 and 23. A value
    // those items do not hold reads as empty (or false for the flag).
    virtual bool GetTrays(std::vector<DeviceTrayEntry>* entries);
    // The first four values of item 70 in decimal; false (and the texts
    // untouched) when the device answered fewer.
    virtual bool GetFourValues(std::array<std::u16string, 4>* values);
    // Sets the copy-control fields the device answered (items 310 to 312),
    // each before the next item is read; the others keep the caller's.
    virtual bool GetCopyControl(CopyControlInfo* info);
    // The generic-function type of every code of item 320, in order, empty
    // names included; an empty list on failure.
    virtual TextList GetGenericFunctionTypes();

    // The names of item 304 whose enable byte in item 306 is 1; an empty list
    // on failure.
    TextList GetEnabledNames();
    // True when item 300's first byte is not 0.
    bool QueryFunctionFlag();
    // Opens the request context at the first call; every later call answers
    // what the first attempt gave, without asking the device again.
    bool OpenRequestContext();

protected:
    explicit BidiInfoProvider(std::unique_ptr<DeviceLinkProxy> link);

private:
    // Reads one item through the open request context; 2 when it does not
    // open, else the read's status. out holds the device's answer on 0.
    std::uint32_t ReadIntegers(std::uint32_t item, std::vector<std::uint32_t>& out);
    std::uint32_t ReadBytes(std::uint32_t item, std::vector<std::uint8_t>& out);
    std::uint32_t ReadTexts(std::uint32_t item, std::vector<std::string>& out);

    std::unique_ptr<DeviceLinkProxy> link_;
    void* context_ = nullptr;
    bool contextTried_ = false;
    bool contextOpen_ = false;
};

}  // namespace capsdb::device
