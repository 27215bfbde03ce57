/*
 * Answers each model question with one or more MIB reads over the probe's session, and turns the
 * raw answer into a capability-model keyword. Every query first sets the status to done, then
 * overwrites it with failed when the session is absent or a read fails. A failed read yields a
 * fallback answer: an empty name, false, "monochrome" or "a4". Nothing but the session is kept
 * between queries, so they may be called in any order and repeatedly.
 */
#include "capsdb/device/mib_model_probe.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/common/text_conversions.h"

namespace capsdb::device {

namespace {

// The Printer MIB's unit of media sizes for micrometres.
constexpr std::uint32_t kMicrometreUnit = 4;
// The sides of A3, in micrometres: a size above the first below each.
constexpr std::uint32_t kA3ShortSideBelow = 296999;
// A3 is 297 × 420 mm, so these bounds sit one micrometre below its sides; a size must exceed both,
// in one orientation or the other.
constexpr std::uint32_t kA3LongSideBelow = 419999;
// prtMarkerProcessColorants of a colour marker.
constexpr std::uint32_t kColourColorants = 4;

constexpr std::string_view kPclXlInterpreter = "PCL XL Emulation";
constexpr std::string_view kAdobePostScriptInterpreter = "Adobe PostScript 3";
constexpr std::string_view kPostScriptEmulationInterpreter = "PS 3 Emulation";

void SetStatus(std::uint32_t* status, std::uint32_t value) {
    if (status != nullptr) *status = value;
}

}  // namespace

// The comparison is exact and case-sensitive over the whole text; a description with added words
// does not match.
bool HasPclXlInterpreter(const std::vector<std::string>& interpreters) {
    return std::find(interpreters.begin(), interpreters.end(), kPclXlInterpreter) !=
           interpreters.end();
}

void TakePostScriptType(const std::vector<std::string>& interpreters, std::u16string& type) {
    // The device's own order decides: the first description of either kind wins.
    for (const std::string& interpreter : interpreters) {
        if (interpreter == kAdobePostScriptInterpreter) {
            type = u"adobepostscript";
            return;
        }
        if (interpreter == kPostScriptEmulationInterpreter) {
            type = u"emulationpostscript";
            return;
        }
    }
}

std::unique_ptr<MibModelProbe> MibModelProbe::Create(CommLibrary* library, std::uint32_t* status) {
    std::unique_ptr<MibSession> session = MibSession::Create(library, status);
    if (session == nullptr) return nullptr;
    // With nothrow an allocation failure yields null instead of throwing; the status then becomes
    // failed, and the session goes with its unique_ptr.
    std::unique_ptr<MibModelProbe> probe(new (std::nothrow) MibModelProbe(std::move(session)));
    if (probe == nullptr) SetStatus(status, kDeviceFailed);
    return probe;
}

MibModelProbe::MibModelProbe(std::unique_ptr<MibSession> session) : session_(std::move(session)) {}

MibModelProbe::~MibModelProbe() = default;

std::u16string MibModelProbe::GetModelName(std::uint32_t* status) {
    SetStatus(status, kDeviceDone);
    std::string name;
    // The short circuit skips the read when there is no session.
    if (session_ == nullptr || !ReadMibString(*session_, kMibSysName, &name)) {
        SetStatus(status, kDeviceFailed);
        return {};
    }
    return ThreadCodePageToWide(name);
}

bool MibModelProbe::SupportsPclXl(std::uint32_t* status) {
    SetStatus(status, kDeviceDone);
    std::vector<std::string> interpreters;
    if (session_ == nullptr ||
        !ReadMibStrings(*session_, kMibInterpreterDescription, &interpreters)) {
        SetStatus(status, kDeviceFailed);
        return false;
    }
    return HasPclXlInterpreter(interpreters);
}

bool MibModelProbe::IsMakerDevice(std::uint32_t* status) {
    SetStatus(status, kDeviceDone);
    if (session_ == nullptr) {
        SetStatus(status, kDeviceFailed);
        return false;
    }
    // Whether sysObjectID was read shows in its text; the maker's own object
    // is read only to see whether the device answers it.
    std::string objectId;
    // The result is ignored: after a failed read objectId stays empty and cannot equal
    // kMakerSysObjectId.
    ReadMibString(*session_, kMibSysObjectId, &objectId);
    std::string makerObject;
    if (!ReadMibString(*session_, kMibMakerObject, &makerObject)) {
        SetStatus(status, kDeviceFailed);
        return false;
    }
    // Compared as the symbolic text the library gives, exactly.
    return objectId == kMakerSysObjectId;
}

std::u16string MibModelProbe::GetColorType(std::uint32_t* status) {
    SetStatus(status, kDeviceDone);
    std::uint32_t colorants = 0;
    if (session_ == nullptr || !ReadMibInteger(*session_, kMibMarkerProcessColorants, &colorants)) {
        SetStatus(status, kDeviceFailed);
        return u"monochrome";
    }
    // Only exactly 4 counts, so 3 or 6 colorants give "monochrome".
    return colorants == kColourColorants ? u"color" : u"monochrome";
}

std::u16string MibModelProbe::GetMaxPaperSize(std::uint32_t* status) {
    SetStatus(status, kDeviceDone);
    std::uint32_t unit = 0, feed = 0, crossFeed = 0;
    if (session_ == nullptr || !ReadMibInteger(*session_, kMibMediaPathSizeUnit, &unit) ||
        !ReadMibInteger(*session_, kMibMediaPathMaxFeed, &feed) ||
        !ReadMibInteger(*session_, kMibMediaPathMaxCrossFeed, &crossFeed)) {
        SetStatus(status, kDeviceFailed);
        return u"a4";
    }
    if (unit != kMicrometreUnit) SetStatus(status, kDeviceFailed);
    // A3 portrait (feed 297000, cross-feed 420000) meets the first clause. A4 at 297000 × 210000
    // meets neither clause and gives "a4".
    const bool a3 = (feed > kA3ShortSideBelow && crossFeed > kA3LongSideBelow) ||
                    (feed > kA3LongSideBelow && crossFeed > kA3ShortSideBelow);
    return a3 ? u"a3" : u"a4";
}

bool MibModelProbe::GetPostScriptType(std::u16string* type) {
    std::vector<std::string> interpreters;
    // A null type fails at once, before any read.
    if (type == nullptr || session_ == nullptr ||
        !ReadMibStrings(*session_, kMibInterpreterDescription, &interpreters)) {
        return false;
    }
    // Returns true even when no description matched and type is left as it was.
    TakePostScriptType(interpreters, *type);
    return true;
}

}  // namespace capsdb::device
