#pragma once
// The features and attributes that the module adds itself to every model it
// builds, whatever the model's source: the table features, what mirrors the
// print environment (spool format, direct printing, where user settings are
// kept, the module's processor architecture), the printer's address and its
// web-page button, the current model and the lists to pick a model from,
// and, for hosts of driver type 2, the user-domain and display-language
// features. Nothing here keeps state between calls.
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {

class CapsModel;
class HostServices;
class HostStorage;

using ModelVersionMap = std::map<std::u16string, std::u16string>;

// Adds the built-in items to `model` in their fixed order. False, with
// nothing added, when the model or the host services are null; true
// otherwise. `modelIds` are every model that can be picked, the two maps the
// model ids of the main and the extension package with their release
// versions. A null `hostStorage` reads as a host without stored values.
bool AddBuiltInFeatures(CapsModel* model, const HostServices* hostServices,
                        const HostStorage* hostStorage, const std::u16string& modelName,
                        const std::set<std::u16string>& modelIds,
                        const ModelVersionMap& mainReleaseVersions,
                        const ModelVersionMap& extReleaseVersions);

// "currentmodel": the model name as a free text of at most 260 characters.
std::unique_ptr<StringItem> CreateCurrentModelFeature(const std::u16string& modelName);

// A model-selection list: one entry per model (data value 0 its text in
// `models`), ascending; with `withAuto`, "auto" (data "0") first and
// "Generic Model" directly after it.
std::unique_ptr<PickOneNoResetItem> CreateModelSelectionFeature(const std::u16string& name,
                                                                const ModelVersionMap& models,
                                                                const std::u16string& defaultValue,
                                                                bool withAuto);
PickOneEntryList BuildModelSelectionEntries(const ModelVersionMap& models, bool withAuto);

// "userdomainname_type" ("auto" or "userdefined"), or null on failure.
std::unique_ptr<PickOneItem> CreateUserDomainNameTypeFeature();
// "userdomainname": fixed to the account domain while "userdomainname_type"
// is "auto", else the user's text; null on failure.
std::unique_ptr<StringItem> CreateUserDomainNameFeature(CapsModel* model,
                                                        const HostServices* hostServices);
// "unregisteredpreset_hidden" ("on" or "off", hidden).
std::unique_ptr<PickOneItem> CreateUnregisteredPresetHiddenFeature();
// Ceilings of the host's language list: a real list names a few dozen
// languages in a few hundred characters. The list is read up to its first
// 64 Ki units (a name that runs past them is dropped) and up to its first
// 1,024 names; the rest is left unread.
inline constexpr std::size_t kMaxLanguageListUnits = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxDisplayLanguages = 1024;

// "displaylanguage": "system", then the host's language list for the model
// (cut at the ceilings above) lower-cased and ascending; null without host
// services.
std::unique_ptr<PickOneItem> CreateDisplayLanguageFeature(const HostServices* hostServices,
                                                          const std::u16string& modelName);

// The processor architecture the module is built for: "x64" on x86-64,
// "x86" on any other build.
std::string GetBuildArchitecture();
// "os_architecture", whose one entry is the build's architecture; null on
// failure.
std::unique_ptr<PickOneItem> CreateArchitectureFeature();

// The four models for which a device update sets the second tray's
// attribute, in order.
const std::array<std::u16string_view, 4>& BuiltInModelList();

}  // namespace capsdb
