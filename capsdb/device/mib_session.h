#pragma once
// The MIB channel of the communication library, held open for the model
// probe, and the three reads that frame one MIB exchange each: start for one
// OID, one request, end whatever happened. Nothing is cached.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/device_link_proxy.h"

namespace capsdb::device {

// Bytes of one MIB value buffer.
inline constexpr std::uint32_t kMibValueBytes = 256;
// The most values of one column that ReadMibStrings reads: the device's
// count sizes an allocation, so it is capped.
inline constexpr std::uint32_t kMaxMibValues = 1024;

class MibSession {
public:
    // A session whose link has the library's MIB channel open; null when it
    // cannot be made. status (when given): 0 with a session; otherwise 2, or
    // 3 when the library found no address for the printer.
    static std::unique_ptr<MibSession> Create(CommLibrary* library, std::uint32_t* status);

    MibSession(const MibSession&) = delete;
    MibSession& operator=(const MibSession&) = delete;
    // Destroys the link; the MIB channel closes with the library.
    virtual ~MibSession();

    // The number of values of the OID, within one exchange; 0 when the
    // exchange does not start.
    virtual std::uint32_t GetValueCount(DeviceLinkProxy& link, const char* oid,
                                        std::uint32_t maxRepetitions, std::uint32_t retries);
    // Fills one kMibValueBytes buffer per pointer with the OID's values,
    // within one exchange; false for a null list or when the exchange does
    // not start or the request fails.
    virtual bool GetValueAt(DeviceLinkProxy& link, const char* oid, std::vector<char*>* buffers);

    DeviceLinkProxy& Link() { return *link_; }

protected:
    explicit MibSession(std::unique_ptr<DeviceLinkProxy> link);

private:
    std::unique_ptr<DeviceLinkProxy> link_;
};

// Every value of the OID's column, each up to its first zero byte and at most
// kMibValueBytes, appended in order; at most kMaxMibValues of them. False
// (out untouched) when the device lists no value or the request fails.
bool ReadMibStrings(MibSession& session, const char* oid, std::vector<std::string>* out);
// The OID's 32-bit value; false (out untouched) when it cannot be read.
bool ReadMibInteger(MibSession& session, const char* oid, std::uint32_t* out);
// The OID's text, up to its first zero byte and at most kMibValueBytes; false
// (out untouched) when it cannot be read.
bool ReadMibString(MibSession& session, const char* oid, std::string* out);

}  // namespace capsdb::device
