/*
 * Wraps a DeviceLinkProxy whose MIB channel is opened at creation, and gives each read one
 * start-request-end exchange on it. End is called even when start fails, so every exchange is
 * closed before the next one begins. ReadMibStrings makes two exchanges on the same OID: the first
 * counts the column's values, the second fills that many fixed-size buffers. Each buffer is then
 * cut at its first zero byte.
 */
#include "capsdb/device/mib_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace capsdb::device {

namespace {

// Column reads ask for up to this many repetitions, with this many retries.
constexpr std::uint32_t kColumnMaxRepetitions = 10;
constexpr std::uint32_t kColumnRetries = 5;

// The text of one value buffer, up to its first zero byte and never past its
// end.
std::string_view ValueText(const char* buffer) {
    // Bounded by the buffer size, so a value filling all 256 bytes with no zero byte yields 256
    // characters.
    const void* end = std::memchr(buffer, '\0', kMibValueBytes);
    return std::string_view(
        buffer, end != nullptr ? static_cast<const char*>(end) - buffer : kMibValueBytes);
}

}  // namespace

std::unique_ptr<MibSession> MibSession::Create(CommLibrary* library, std::uint32_t* status) {
    // Set to failed first, so a proxy that cannot be made leaves that status.
    if (status != nullptr) *status = kDeviceFailed;
    std::unique_ptr<DeviceLinkProxy> link = DeviceLinkProxy::Create(library);
    if (link == nullptr) return nullptr;
    const std::uint32_t opened = link->OpenMib();
    // The open result is passed on as it is, 3 for no address included.
    if (status != nullptr) *status = opened;
    if (opened != kDeviceDone) return nullptr;
    std::unique_ptr<MibSession> session(new (std::nothrow) MibSession(std::move(link)));
    if (session == nullptr && status != nullptr) *status = kDeviceFailed;
    return session;
}

MibSession::MibSession(std::unique_ptr<DeviceLinkProxy> link) : link_(std::move(link)) {}

MibSession::~MibSession() = default;

std::uint32_t MibSession::GetValueCount(DeviceLinkProxy& link, const char* oid,
                                        std::uint32_t maxRepetitions, std::uint32_t retries) {
    std::uint32_t count = 0;
    // The count stays 0 when the exchange cannot start.
    if (link.StartMibCommunication(oid)) count = link.GetMibValueCount(maxRepetitions, retries);
    link.EndMibCommunication();
    return count;
}

bool MibSession::GetValueAt(DeviceLinkProxy& link, const char* oid, std::vector<char*>* buffers) {
    if (buffers == nullptr) return false;
    bool read = false;
    if (link.StartMibCommunication(oid)) {
        char** first = buffers->data();
        // The request takes the address of the first pointer of the list and the number of
        // pointers, each pointing at kMibValueBytes bytes.
        read = link.RequestMibValues(&first, kMibValueBytes,
                                     static_cast<std::uint32_t>(buffers->size()));
    }
    link.EndMibCommunication();
    return read;
}

bool ReadMibStrings(MibSession& session, const char* oid, std::vector<std::string>* out) {
    if (out == nullptr) return false;
    DeviceLinkProxy& link = session.Link();
    // The cap bounds the allocation at 1024 × 256 bytes, however many values the device reports.
    const std::uint32_t count = std::min(
        session.GetValueCount(link, oid, kColumnMaxRepetitions, kColumnRetries), kMaxMibValues);
    // No value counts as failure, and out is left as it was.
    if (count == 0) return false;
    std::vector<std::array<char, kMibValueBytes>> values(count);
    std::vector<char*> buffers;
    buffers.reserve(count);
    for (auto& value : values) {
        // Buffers start zeroed, so a value shorter than the buffer ends at a zero byte.
        value.fill('\0');
        buffers.push_back(value.data());
    }
    if (!session.GetValueAt(link, oid, &buffers)) return false;
    // Values are appended after whatever out already holds.
    out->reserve(out->size() + count);
    for (const auto& value : values) out->emplace_back(ValueText(value.data()));
    return true;
}

bool ReadMibInteger(MibSession& session, const char* oid, std::uint32_t* out) {
    DeviceLinkProxy& link = session.Link();
    std::uint32_t value = 0;
    bool read = false;
    if (link.StartMibCommunication(oid)) read = link.RequestMibInteger(&value);
    link.EndMibCommunication();
    // out is written only after a successful read.
    if (read && out != nullptr) *out = value;
    return read;
}

bool ReadMibString(MibSession& session, const char* oid, std::string* out) {
    DeviceLinkProxy& link = session.Link();
    // Zeroed, so ValueText finds the end of a short value.
    std::array<char, kMibValueBytes> buffer{};
    bool read = false;
    if (link.StartMibCommunication(oid)) read = link.RequestMibValue(buffer.data(), kMibValueBytes);
    link.EndMibCommunication();
    if (read && out != nullptr) out->assign(ValueText(buffer.data()));
    return read;
}

}  // namespace capsdb::device
