#pragma once
// The features that the module adds to a model itself: the support features
// derived from a model's PSD document and the built-in features added to
// every model built.
//
// These are placeholders until the built-in features are implemented: they
// add nothing to the model and answer what their callers expect when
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
class PsdDocument;

// Adds the support features of a model read from its PSD documents. The
// placeholder adds nothing; the answer (true) is ignored by the loader.
bool AddPsdSupportFeatures(CapsModel& model, const PsdDocument& modelDocument,
                           const PsdDocument& innerDataDocument, const std::u16string& modelId);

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
