#include "capsdb/custom/support_features.h"

namespace capsdb {

CapsItem* AddSupportFeaturesFromArchive(const std::u16string&, BinaryArchive&, CapsModel&,
                                        const HostServices*) {
    return nullptr;
}

bool AddBuiltInFeatures(CapsModel* model, const HostServices* hostServices, const HostStorage*,
                        const std::u16string&, const std::set<std::u16string>&,
                        const std::map<std::u16string, std::u16string>&,
                        const std::map<std::u16string, std::u16string>&) {
    // Placeholder: no built-in feature is added yet.
    return model != nullptr && hostServices != nullptr;
}

}  // namespace capsdb
