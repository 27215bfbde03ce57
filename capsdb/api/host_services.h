#pragma once
// HostServices: the module's adapter over the host's services. It keeps the
// login name given at object creation.
#include <string>

namespace capsdb {

// The login name of the adapter that builds models without a host (the
// package exports).
inline constexpr char16_t kNoHostLoginName[] = u"dummy";

class HostServices {
public:
    // An adapter without host functions, keeping `loginName`.
    explicit HostServices(std::u16string loginName);

    HostServices(const HostServices&) = default;
    HostServices& operator=(const HostServices&) = default;
    virtual ~HostServices();

    // A new copy of the login name.
    virtual std::u16string GetLoginName() const;

protected:
    std::u16string loginName_;
};

}  // namespace capsdb
