#pragma once
// The handle through which the device back ends use a CommLibrary: it
// forwards every request and empties the library's stream buffers into
// standard containers. It refers to the library without owning it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/comm_library.h"

namespace capsdb {

class DeviceLinkProxy {
public:
    // A proxy over the library; null for a null library.
    static std::unique_ptr<DeviceLinkProxy> Create(CommLibrary* library);

    DeviceLinkProxy(const DeviceLinkProxy&) = delete;
    DeviceLinkProxy& operator=(const DeviceLinkProxy&) = delete;
    // Leaves the library and its channels as they are.
    virtual ~DeviceLinkProxy() = default;

    virtual std::uint32_t OpenBidiPort(std::uint32_t* portKind);
    virtual std::uint32_t OpenDevice();
    virtual std::uint32_t OpenMib();
    virtual std::uint32_t OpenSnmpSession();

    // The converting operations answer 2 at once for a null container;
    // otherwise the library's status, with whatever the library left in its
    // buffer appended to the vector (all 1025 address bytes, zeros included)
    // or assigned to the text (up to its first zero byte).
    virtual std::uint32_t GetDeviceAddress(std::vector<std::uint8_t>* out);
    virtual std::uint32_t OpenBidiRequest(void** context, std::uint32_t key);
    virtual std::uint32_t GetBidiData(void* context, std::uint32_t item,
                                      std::vector<std::uint8_t>* out);
    virtual std::uint32_t GetBidiIntegers(void* context, std::uint32_t item,
                                          std::vector<std::uint32_t>* out);
    virtual std::uint32_t GetBidiStrings(void* context, std::uint32_t item,
                                         std::vector<std::string>* out);
    virtual std::uint32_t GetBidiString(void* context, std::uint32_t item, std::string* out);
    virtual std::uint32_t GetModelText(std::string* out);

    virtual std::uint32_t GetFunctionCategory(std::uint32_t flags, std::uint32_t* categories);
    virtual std::uint32_t GetFunctionInfo(std::uint32_t categories, std::uint32_t flags,
                                          std::uint32_t level, std::uint32_t options,
                                          void** record);
    virtual void FreeFunctionInfo(void* record, std::uint32_t level);
    virtual std::uint32_t GetMediaTypeList(std::uint32_t kind, std::uint32_t flags, void** list);
    virtual void FreeMediaTypeList(void* list);
    virtual std::uint32_t GetCategory(std::uint32_t kind, std::uint32_t* categories);
    virtual std::uint32_t GetInfo(std::uint32_t categories, std::uint32_t flags,
                                  std::uint32_t level, std::uint32_t options, void** record);
    virtual void FreeInfo(void* record, std::uint32_t level);

    virtual bool EndMibCommunication();
    virtual bool StartMibCommunication(const char* oid);
    virtual bool RequestMibValue(char* buffer, std::uint32_t size);
    virtual bool RequestMibInteger(std::uint32_t* value);
    virtual std::uint32_t GetMibValueCount(std::uint32_t maxRepetitions, std::uint32_t retries);
    virtual bool RequestMibValues(char*** buffers, std::uint32_t valueSize, std::uint32_t count);
    virtual bool RequestMibIntegers(std::uint32_t* values, std::uint32_t count,
                                    std::uint32_t reserved);

    // Requests through the library's SNMP session; false when it has none.
    virtual bool RequestSnmpStrings(std::uint32_t pduType, const StringList& oids,
                                    StringList* results, std::uint32_t valueSize,
                                    std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);
    virtual bool RequestSnmpIntegers(std::uint32_t pduType, const StringList& oids,
                                     WordStream* results, std::uint32_t nonRepeaters,
                                     std::uint32_t maxRepetitions);
    virtual bool RequestSnmpLongIntegers(std::uint32_t pduType, const StringList& oids,
                                         LongWordStream* results, std::uint32_t nonRepeaters,
                                         std::uint32_t maxRepetitions);

private:
    explicit DeviceLinkProxy(CommLibrary* library) : library_(library) {}

    CommLibrary* library_;
};

// The printer's device address as wide text: the address bytes up to their
// first zero byte, widened with the calling thread's ANSI code page. False
// (and address untouched) for a null output or when the library answers no
// address. The same for every back end that asks it through a link.
bool ReadDeviceAddressText(DeviceLinkProxy& link, std::u16string* address);

}  // namespace capsdb
