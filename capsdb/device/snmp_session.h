#pragma once
// One SNMP session to the printer through the SNMP functions of the
// communication library. A request names a PDU type and a list of OIDs and
// receives one value per variable binding.
#include <cstdint>
#include <memory>

#include "capsdb/device/comm_library_interface.h"
#include "capsdb/device/stream_buffer.h"
#include "capsdb/platform/library_loader.h"

namespace capsdb {

class SnmpSession {
public:
    // A session to the device at address with the community, over the SNMP
    // functions of the loaded library (which must outlive the session); null
    // when an argument is null, an entry point is missing or the library
    // refuses the session.
    static std::unique_ptr<SnmpSession> Create(const platform::LoadedLibrary* library,
                                               const char* address, const char* community);

    SnmpSession(const SnmpSession&) = delete;
    SnmpSession& operator=(const SnmpSession&) = delete;
    // Closes the session.
    virtual ~SnmpSession();

    // Each request fails (false) when the number of values it asks for is 0
    // or, for GetBulk, when the list has fewer OIDs than non-repeaters.
    // Texts: one StreamString per value appended to results on success;
    // nothing appended on failure.
    bool RequestStrings(std::uint32_t pduType, const StringList& oids, StringList* results,
                        std::uint32_t valueSize, std::uint32_t nonRepeaters,
                        std::uint32_t maxRepetitions);
    // Numbers: results is set to the values asked for, zeros before the
    // library answers (so a failed request leaves zeros).
    bool RequestIntegers(std::uint32_t pduType, const StringList& oids, WordStream* results,
                         std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);
    bool RequestLongIntegers(std::uint32_t pduType, const StringList& oids, LongWordStream* results,
                             std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);

    // The text pointer of every element of the OID list, in order.
    static void CollectOidTexts(const StringList& oids, StreamBuffer<const char*>& texts);

private:
    struct EntryTable {
        const platform::LoadedLibrary* library = nullptr;
        KSnmpCreateSessionFunction createSession = nullptr;
        KSnmpCloseSessionFunction closeSession = nullptr;
        KSnmpRequestszValueFunction requestTexts = nullptr;
        KSnmpRequestdwValueFunction requestWords = nullptr;
        KSnmpRequestqwValueFunction requestLongWords = nullptr;
    };

    SnmpSession() = default;
    bool Init(const platform::LoadedLibrary* library, const char* address, const char* community);

    std::unique_ptr<EntryTable> entries_;
    void* session_ = nullptr;
};

// The number of values a request asks for: the OID count, or for GetBulk the
// non-repeaters plus the remaining OIDs times max-repetitions. 0 when the
// request cannot be made (GetBulk with fewer OIDs than non-repeaters, or a
// count that does not fit 32 bits).
std::uint32_t SnmpValueCount(std::uint32_t pduType, std::uint32_t oidCount,
                             std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);

}  // namespace capsdb
