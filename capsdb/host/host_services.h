#pragma once
// HostServices: the module's adapter over the host's HostServiceTable. It
// keeps a copy of the table and the login name given at object creation.
// Every host function is optional; each operation has a fixed answer when
// its function is absent, so an adapter without a table reports absence
// everywhere.
#include <cstdint>
#include <string>

#include "capsdb/capsdb_records.h"
#include "capsdb/host/login_name_source.h"

namespace capsdb {

class CapsDBObject;

// The login name of the adapter that builds models without a host (the
// package exports).
inline constexpr char16_t kNoHostLoginName[] = u"dummy";

// The host mode taken when the host does not offer the function.
inline constexpr int kDefaultHostMode = 1;

// The two functions that every value-access table handed to the host
// carries: the item-value reader of the plug-in callbacks and the module's
// text release.
struct ValueAccessFunctions {
    ValueAccessGetItemValueFunction getItemValue = nullptr;
    ValueAccessReleaseTextFunction releaseText = nullptr;
};

class HostServices : public LoginNameSource {
public:
    // An adapter without host functions, keeping `loginName`.
    explicit HostServices(std::u16string loginName);
    // Copies the table (a null table counts as one of null fields). The
    // value-access tables that the adapter hands the host carry
    // `valueAccess`; while either of its functions is null no such table is
    // handed over.
    HostServices(const HostServiceTable* table, std::u16string loginName,
                 const ValueAccessFunctions& valueAccess);

    HostServices(const HostServices&) = default;
    HostServices& operator=(const HostServices&) = default;
    virtual ~HostServices();

    // Host texts (functions 1, 2 and 3): empty when the function is absent or
    // answers null; otherwise a copy, and the host's text is handed to its
    // release function (when the host offers none the text is left alone).
    virtual std::u16string GetDriverName() const;
    virtual std::u16string GetPrinterName() const;
    virtual std::u16string GetThirdString() const;

    // A new copy of the login name.
    std::u16string GetLoginName() const override;

    // Hands the host a value-access table whose context is `value`, for the
    // length of this call, and answers what the host answers. 0 when the
    // host has no such function or `value` is null.
    virtual std::intptr_t ShareValueAccess(const std::u16string& name, void* value,
                                           std::intptr_t extra) const;

    // "emf" when the host answers non-zero; "raw" when it answers 0 or has
    // no such function.
    virtual std::u16string GetSpoolFormat() const;

    // True when the host answers 1 or has no such function.
    virtual bool IsDirectPrintingOff() const;

    // The host's setting text for `key`, unchanged and still the host's: the
    // caller copies it at once. The empty text when the host has no such
    // function or answers null.
    const char16_t* QuerySettingText(const std::u16string& key, const std::u16string& defaultText,
                                     const std::u16string& modelName) const;

    // Tells the host that `modelName` was loaded, when it listens.
    void NotifyModelLoaded(const std::u16string& modelName) const;

    // Tells the host that the object is ready: hands it a value-access table
    // over `object` and the plug-in callbacks `plugIns`, for the length of
    // this call. Nothing is sent when the host does not listen or `object`
    // or `plugIns` is null.
    void NotifySessionReady(const std::u16string& modelName, CapsDBObject* object,
                            PluginCallbackTable** plugIns) const;

    // The host's list text for `key`, unchanged and still the host's. The
    // empty text when the host has no such function or answers null.
    const char16_t* GetListText(const std::u16string& key) const;

    // The host mode (function 10), or kDefaultHostMode when the host does not
    // offer it.
    int GetHostMode() const;

    // The adapter's copy of the host's table.
    const HostServiceTable& GetTable() const { return table_; }

protected:
    std::u16string HostText(HostTextFunction function) const;
    bool CanShareValueAccess() const;

    HostServiceTable table_{};
    std::u16string loginName_;
    ValueAccessFunctions valueAccess_;
};

}  // namespace capsdb
