#pragma once
// The handler of unknown type tags in model archives. (The support features
// read from a model's PSD documents are in psd/psd_support_features.h, the
// built-in features in custom/built_in_features.h.)
#include <string>

namespace capsdb {

class BinaryArchive;
class CapsItem;
class CapsModel;
class HostServices;

// The model archive reader's handler for a type tag it does not know: reads
// nothing, adds nothing, raises nothing; always null.
CapsItem* AddSupportFeaturesFromArchive(const std::u16string& typeTag, BinaryArchive& archive,
                                        CapsModel& model, const HostServices* hostServices);

}  // namespace capsdb
