/*
 * Ignores unknown archive type tags: reads nothing, changes no model and returns null.
 */
#include "capsdb/custom/support_features.h"

namespace capsdb {

CapsItem* AddSupportFeaturesFromArchive(const std::u16string&, BinaryArchive&, CapsModel&,
                                        const HostServices*) {
    return nullptr;
}

}  // namespace capsdb
