/*
 * Adapts the host's optional service functions: each call looks up one function in the copied
 * HostServiceTable, passes the table's context as the first argument, and falls back to a fixed
 * answer when that function is null. Texts the host allocates go through HostText, which copies
 * them and hands them back to the host's release function. Setting and list texts are returned as
 * the host's own pointers. Value-access tables are built on the stack for a single host call, and
 * only when both value-access functions were given.
 */
#include "capsdb/host/host_services.h"

#include <utility>

namespace capsdb {

HostServices::HostServices(std::u16string loginName) : loginName_(std::move(loginName)) {}

HostServices::HostServices(const HostServiceTable* table, std::u16string loginName,
                           const ValueAccessFunctions& valueAccess)
    : loginName_(std::move(loginName)), valueAccess_(valueAccess) {
    // A null table leaves table_ value-initialised, so every function pointer is null and each
    // getter gives its fallback answer without calling the host.
    if (table != nullptr) table_ = *table;
}

HostServices::~HostServices() = default;

std::u16string HostServices::HostText(HostTextFunction function) const {
    if (function == nullptr) return std::u16string();
    const char16_t* text = function(table_.context);
    if (text == nullptr) return std::u16string();
    // The copy must come first: once releaseText has run, the host may free the memory that text
    // points at.
    std::u16string copy(text);
    // A host that hands out texts but offers no release function keeps them.
    if (table_.releaseText != nullptr) table_.releaseText(const_cast<char16_t*>(text));
    return copy;
}

bool HostServices::CanShareValueAccess() const {
    return valueAccess_.getItemValue != nullptr && valueAccess_.releaseText != nullptr;
}

std::u16string HostServices::GetDriverName() const { return HostText(table_.driverName); }

std::u16string HostServices::GetPrinterName() const { return HostText(table_.printerName); }

std::u16string HostServices::GetThirdString() const { return HostText(table_.thirdString); }

std::u16string HostServices::GetLoginName() const { return loginName_; }

std::intptr_t HostServices::ShareValueAccess(const std::u16string& name, void* value,
                                             std::intptr_t extra) const {
    // CanShareValueAccess is checked as well, so the host never receives a table carrying a null
    // reader or a null release function.
    if (table_.shareValueAccess == nullptr || value == nullptr || !CanShareValueAccess()) return 0;
    // The table lives in this stack frame, so the host may use &access only until this call
    // returns.
    const ValueAccessTable access{value, valueAccess_.getItemValue, valueAccess_.releaseText};
    return table_.shareValueAccess(table_.context, name.c_str(), &access, extra);
}

std::u16string HostServices::GetSpoolFormat() const {
    // For example, a host answer of 2 gives "emf", and 0 gives "raw". The host function is called
    // once per query.
    if (table_.spoolFormat == nullptr || table_.spoolFormat(table_.context) == 0) return u"raw";
    return u"emf";
}

bool HostServices::IsDirectPrintingOff() const {
    // Any other host answer, such as 0 or 2, means direct printing is on.
    return table_.directPrinting == nullptr || table_.directPrinting(table_.context) == 1;
}

const char16_t* HostServices::QuerySettingText(const std::u16string& key,
                                               const std::u16string& defaultText,
                                               const std::u16string& modelName) const {
    // A string literal has static storage, so this fallback stays valid however long the caller
    // keeps it.
    if (table_.settingText == nullptr) return u"";
    const char16_t* text =
        table_.settingText(table_.context, key.c_str(), defaultText.c_str(), modelName.c_str());
    // The callers copy the answer at once; a null answer reads as empty.
    return text != nullptr ? text : u"";
}

void HostServices::NotifyModelLoaded(const std::u16string& modelName) const {
    if (table_.modelLoaded != nullptr) table_.modelLoaded(table_.context, modelName.c_str());
}

void HostServices::NotifySessionReady(const std::u16string& modelName, CapsDBObject* object,
                                      PluginCallbackTable** plugIns) const {
    if (table_.sessionReady == nullptr || object == nullptr || plugIns == nullptr ||
        !CanShareValueAccess())
        return;
    // The same access table shape as ShareValueAccess, here with the object as its context.
    const ValueAccessTable access{object, valueAccess_.getItemValue, valueAccess_.releaseText};
    table_.sessionReady(table_.context, modelName.c_str(), &access, plugIns);
}

const char16_t* HostServices::GetListText(const std::u16string& key) const {
    if (table_.listText == nullptr) return u"";
    const char16_t* text = table_.listText(table_.context, key.c_str());
    return text != nullptr ? text : u"";
}

int HostServices::GetHostMode() const {
    return table_.hostMode != nullptr ? table_.hostMode(table_.context) : kDefaultHostMode;
}

}  // namespace capsdb
