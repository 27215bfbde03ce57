#pragma once
// The features that the module adds to a model itself: the handler of
// unknown type tags in model archives and the built-in features added to
// every model built. (The support features read from a model's PSD
// documents are in psd/psd_support_features.h.)
//
// The built-in features are a placeholder until they are implemented: it
// adds nothing to the model and answers what its callers expect when
// nothing was added.
#include <map>
#include <set>
#include <string>

namespace capsdb {

class BinaryArchive;
class CapsItem;
class CapsModel;
class HostServices;
class HostStorage;

// The model archive reader's handler for a type tag it does not know: reads
// nothing, adds nothing, raises nothing; always null.
CapsItem* AddSupportFeaturesFromArchive(const std::u16string& typeTag, BinaryArchive& archive,
                                        CapsModel& model, const HostServices* hostServices);

// Adds the built-in features and attributes to a built model. False when the
// model or the host services are null, true otherwise. The placeholder adds
// nothing.
bool AddBuiltInFeatures(CapsModel* model, const HostServices* hostServices,
                        const HostStorage* hostStorage, const std::u16string& modelName,
                        const std::set<std::u16string>& modelIds,
                        const std::map<std::u16string, std::u16string>& mainReleaseVersions,
                        const std::map<std::u16string, std::u16string>& extReleaseVersions);

}  // namespace capsdb
