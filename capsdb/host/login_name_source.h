#pragma once
// LoginNameSource: the one thing the model asks of the host, the login name
// that the "@loginname" macro expands to.
#include <string>

namespace capsdb {

class LoginNameSource {
public:
    virtual ~LoginNameSource() = default;
    // The login name given at object creation.
    virtual std::u16string GetLoginName() const = 0;
};

}  // namespace capsdb
