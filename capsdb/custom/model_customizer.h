#pragma once
// ModelCustomizer: carries out the customization and policy steps of an
// object's initialisation on a freshly built model. The initialisation
// builds one for a pass and drops it at the end.
//
// Every step answers whether it changed the model (the initialisation then
// marks the model as customized); none reports an error: a missing item, an
// item of the wrong kind or a refused value is skipped and the step goes on.
#include <string>

namespace capsdb {

class CapsModel;

class ModelCustomizer {
public:
    ModelCustomizer();
    ModelCustomizer(const ModelCustomizer&) = delete;
    ModelCustomizer& operator=(const ModelCustomizer&) = delete;
    virtual ~ModelCustomizer();

    // The "default" values of the own policy's Settings subkey become the
    // default values of their items (no lock is removed). False for a null
    // model or while the emulated policy is selected; otherwise whether an
    // item took a default.
    virtual bool ApplyPolicyDefaults(CapsModel* model);
    // The own policy's ModifyString values (item key + "::" + limit key)
    // change every string limit of their string items. False for a null
    // model or while the emulated policy is selected; otherwise whether a
    // named item had a limit to change.
    virtual bool ApplyPolicyStringLimits(CapsModel* model);

    const std::u16string& GetLoginName() const { return loginName_; }

protected:
    std::u16string loginName_;
};

}  // namespace capsdb
