/*
 * Implements SnmpSession over five SNMP entry points of a communication library that is already
 * loaded. Create looks up the entry points and opens one session, and the destructor closes it.
 * Every request first sizes its answer with SnmpValueCount and gathers OID text pointers with
 * CollectOidTexts. It then lets the library fill storage the caller provided. Text requests use
 * one zeroed buffer per value, owned by ValueBuffers. Integer requests share RequestNumbers, which
 * writes straight into the caller's stream.
 */
#include "capsdb/device/snmp_session.h"

#include <cstring>
#include <new>

namespace capsdb {

namespace {

// Value buffers of RequestStrings, released whatever the request gave.
class ValueBuffers {
public:
    ValueBuffers() = default;
    ValueBuffers(const ValueBuffers&) = delete;
    ValueBuffers& operator=(const ValueBuffers&) = delete;
    // Releases every buffer appended so far, null ones included, so the buffers are freed after a
    // failed request and after a throw part way through allocation.
    ~ValueBuffers() {
        for (std::uint32_t i = 0; i < pointers.Length(); ++i) ReleaseStreamBlock(pointers[i]);
    }
    StreamBuffer<char*> pointers;
};

// Sets results to exactly n zeroed values: Reserve(n) gives a capacity of n + 1, then
// SetLength(n). The library then writes into them in place, so a refused call leaves zeros.
// Success is a non-zero library answer, and the error index is not passed back.
template <typename Value, typename Function>
bool RequestNumbers(Function request, void* session, std::uint32_t pduType, const StringList& oids,
                    StreamBuffer<Value>* results, std::uint32_t nonRepeaters,
                    std::uint32_t maxRepetitions) {
    if (results == nullptr) return false;
    const std::uint32_t n = SnmpValueCount(pduType, oids.Length(), nonRepeaters, maxRepetitions);
    if (n == 0) return false;
    results->Reserve(n);
    results->SetLength(n);
    for (std::uint32_t i = 0; i < n; ++i) (*results)[i] = 0;
    StreamBuffer<const char*> texts;
    SnmpSession::CollectOidTexts(oids, texts);
    std::uint32_t errorIndex = 0;
    return request(session, pduType, texts.Data(), oids.Length(), results->Data(), n, &errorIndex,
                   nonRepeaters, maxRepetitions) != 0;
}

}  // namespace

// Example: a GetBulk request with 5 OIDs, 1 non-repeater and 10 max repetitions asks for 1 + 4 ×
// 10 = 41 values. Any other PDU type asks for one value per OID, so an empty list gives 0. The sum
// is computed in 64 bits so it cannot wrap, and anything above UINT32_MAX - 1 becomes 0.
std::uint32_t SnmpValueCount(std::uint32_t pduType, std::uint32_t oidCount,
                             std::uint32_t nonRepeaters, std::uint32_t maxRepetitions) {
    std::uint64_t n = oidCount;
    if (pduType == kSnmpGetBulkRequest) {
        if (oidCount < nonRepeaters) return 0;
        n = std::uint64_t{nonRepeaters} + std::uint64_t{oidCount - nonRepeaters} * maxRepetitions;
    }
    return n > UINT32_MAX - 1 ? 0 : static_cast<std::uint32_t>(n);
}

std::unique_ptr<SnmpSession> SnmpSession::Create(const platform::LoadedLibrary* library,
                                                 const char* address, const char* community) {
    if (library == nullptr || address == nullptr || community == nullptr) return nullptr;
    // Uses plain new because the constructor is private.
    std::unique_ptr<SnmpSession> session(new SnmpSession());
    if (!session->Init(library, address, community)) return nullptr;
    return session;
}

bool SnmpSession::Init(const platform::LoadedLibrary* library, const char* address,
                       const char* community) {
    entries_ = std::make_unique<EntryTable>();
    entries_->library = library;
    entries_->createSession =
        library->Find<KSnmpCreateSessionFunction>(comm_entry::kKSnmpCreateSession);
    entries_->closeSession =
        library->Find<KSnmpCloseSessionFunction>(comm_entry::kKSnmpCloseSession);
    entries_->requestTexts =
        library->Find<KSnmpRequestszValueFunction>(comm_entry::kKSnmpRequestszValue);
    entries_->requestWords =
        library->Find<KSnmpRequestdwValueFunction>(comm_entry::kKSnmpRequestdwValue);
    entries_->requestLongWords =
        library->Find<KSnmpRequestqwValueFunction>(comm_entry::kKSnmpRequestqwValue);
    if (entries_->createSession == nullptr || entries_->closeSession == nullptr ||
        entries_->requestTexts == nullptr || entries_->requestWords == nullptr ||
        entries_->requestLongWords == nullptr) {
        return false;
    }
    // The session is created only once all five entry points are found; a null session makes
    // Create fail.
    session_ = entries_->createSession(address, community, 3, 0);
    return session_ != nullptr;
}

SnmpSession::~SnmpSession() {
    // Only a session that was actually created is closed; a failed Init leaves session_ null.
    if (session_ != nullptr && entries_ != nullptr && entries_->closeSession != nullptr) {
        entries_->closeSession(session_);
    }
    session_ = nullptr;
}

void SnmpSession::CollectOidTexts(const StringList& oids, StreamBuffer<const char*>& texts) {
    // The pointers point into the StreamStrings of oids, so the list must not change until the
    // request that uses them returns.
    for (std::uint32_t i = 0; i < oids.Length(); ++i) texts.Append(oids[i].CString());
}

bool SnmpSession::RequestStrings(std::uint32_t pduType, const StringList& oids, StringList* results,
                                 std::uint32_t valueSize, std::uint32_t nonRepeaters,
                                 std::uint32_t maxRepetitions) {
    if (results == nullptr) return false;
    const std::uint32_t n = SnmpValueCount(pduType, oids.Length(), nonRepeaters, maxRepetitions);
    if (n == 0) return false;
    ValueBuffers values;
    // One buffer of valueSize bytes per value. With valueSize 0 the allocator gives null, which is
    // accepted and later read as an empty text.
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* buffer = static_cast<char*>(AllocateBytes(valueSize));
        if (buffer == nullptr && valueSize != 0) throw kBadAllocText;
        // Until Append succeeds, values does not own the buffer, so it is released here before
        // rethrowing.
        try {
            values.pointers.Append(buffer);
        } catch (...) {
            ReleaseStreamBlock(buffer);
            throw;
        }
        // Zero-filling means a value the library leaves untouched reads as an empty text.
        if (buffer != nullptr) std::memset(buffer, 0, valueSize);
    }
    StreamBuffer<const char*> texts;
    CollectOidTexts(oids, texts);
    std::uint32_t errorIndex = 0;
    if (entries_->requestTexts(session_, pduType, texts.Data(), oids.Length(),
                               values.pointers.Data(), valueSize, n, &errorIndex, nonRepeaters,
                               maxRepetitions) == 0) {
        // Nothing is appended on failure; values releases every buffer on return.
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* buffer = values.pointers[i];
        if (buffer == nullptr) {
            results->Append(StreamString());
        } else {
            // Assign keeps the text only up to its first zero byte. For example, with valueSize 8,
            // the bytes "abc" followed by zeros become "abc". A value that fills all 8 bytes
            // without a zero is kept whole.
            results->Append(StreamString(std::string_view(buffer, valueSize)));
        }
    }
    return true;
}

bool SnmpSession::RequestIntegers(std::uint32_t pduType, const StringList& oids,
                                  WordStream* results, std::uint32_t nonRepeaters,
                                  std::uint32_t maxRepetitions) {
    // Runs the shared template with the 32-bit entry point; RequestLongIntegers below uses the
    // 64-bit one.
    return RequestNumbers(entries_->requestWords, session_, pduType, oids, results, nonRepeaters,
                          maxRepetitions);
}

bool SnmpSession::RequestLongIntegers(std::uint32_t pduType, const StringList& oids,
                                      LongWordStream* results, std::uint32_t nonRepeaters,
                                      std::uint32_t maxRepetitions) {
    return RequestNumbers(entries_->requestLongWords, session_, pduType, oids, results,
                          nonRepeaters, maxRepetitions);
}

}  // namespace capsdb
