/*
 * Implements the adapter's members: the constructor stores the login name, which GetLoginName
 * returns by value.
 */
#include "capsdb/api/host_services.h"

#include <utility>

namespace capsdb {

HostServices::HostServices(std::u16string loginName) : loginName_(std::move(loginName)) {}

HostServices::~HostServices() = default;

std::u16string HostServices::GetLoginName() const {
    return loginName_;
}

}  // namespace capsdb
