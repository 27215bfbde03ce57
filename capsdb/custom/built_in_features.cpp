/*
 * Builds the items the module adds to every model and adds them through AddBuiltInFeatures, the
 * entry point. It first checks its inputs and then adds the items in a fixed sequence: the tables,
 * storage items mirroring host services and host-stored values, the current model, the
 * model-selection lists, and last the architecture. For driver type 2 six further items are added,
 * each only where the model does not already hold one. Small helpers make entries and storage
 * items whose other lists stay empty.
 */
#include "capsdb/custom/built_in_features.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/chapter_pages_table.h"
#include "capsdb/custom/custom_paper_size_table.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kAuto = u"auto";
constexpr std::u16string_view kGenericModel = u"Generic Model";
constexpr std::u16string_view kSystemLanguage = u"system";
constexpr std::u16string_view kOn = u"on";
constexpr std::u16string_view kOff = u"off";
// Names of host-stored 32-bit values, read through ReadHostDword.
constexpr char16_t kUserSettingRepositoryValue[] = u"UserSettingRepository";
constexpr char16_t kDriverTypeValue[] = u"common_scope::DriverType";
constexpr std::uint32_t kDriverTypeWithUserFeatures = 2;

// Category texts built once at static initialization, then shared by every item made here.
const std::u16string kFeature(keys::kCategoryFeature);
const std::u16string kAttribute(keys::kCategoryAttribute);

// An entry carrying only its name and the given data values; its other lists are all empty.
std::unique_ptr<PickOneEntry> MakeEntry(std::u16string name, EntryDataValueList dataValues = {}) {
    return std::make_unique<PickOneEntry>(
        std::move(name), std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, std::move(dataValues),
        RuleList{});
}

// The entry's one data value sits at index 0 and holds dataText.
std::unique_ptr<PickOneEntry> MakeDataEntry(std::u16string name, std::u16string dataText) {
    EntryDataValueList dataValues;
    dataValues.push_back(std::make_unique<EntryDataValue>(0, std::move(dataText)));
    return MakeEntry(std::move(name), std::move(dataValues));
}

// One plain entry per name, in the order given.
PickOneEntryList MakeEntries(std::initializer_list<std::u16string_view> names) {
    PickOneEntryList entries;
    for (auto name : names) {
        entries.push_back(MakeEntry(std::u16string(name)));
    }
    return entries;
}

std::unique_ptr<StorageItem> MakeStorage(std::u16string_view name, const std::u16string& category,
                                         std::u16string defaultValue) {
    return std::make_unique<StorageItem>(std::u16string(name), category, std::move(defaultValue));
}

// A 32-bit host value; 0 when the host has none (or no storage is given).
std::uint32_t ReadHostDword(const HostStorage* storage, std::u16string_view name) {
    // Starting at 0 makes a null storage read as 0.
    std::uint32_t value = 0;
    if (storage != nullptr) {
        // The name is converted to the thread ANSI code page first, because that is the form the
        // host storage takes.
        storage->GetDword(WideToThreadCodePage(name), &value);
    }
    return value;
}

void AddModelSelectionFeatures(CapsModel& model, const std::set<std::u16string>& modelIds,
                               const ModelVersionMap& mainReleaseVersions,
                               const ModelVersionMap& extReleaseVersions) {
    // The set iterates in ascending order, so each id gets its 1-based position as decimal text:
    // {"A", "B", "C"} gives "1", "2", "3".
    ModelVersionMap positions;
    std::uint32_t position = 0;
    for (const auto& id : modelIds) {
        positions.emplace(id, Utf8ToWide(std::to_string(++position)));
    }
    // Only the full list gets "auto", which is also its default.
    model.AddItem(CreateModelSelectionFeature(std::u16string(keys::kModelSelection), positions,
                                              std::u16string(kAuto), true));
    if (!mainReleaseVersions.empty()) {
        // The default is the first key in ascending order; the emptiness check keeps begin() from
        // being read on an empty map.
        model.AddItem(CreateModelSelectionFeature(std::u16string(keys::kCoreModelSelection),
                                                  mainReleaseVersions,
                                                  mainReleaseVersions.begin()->first, false));
    }
    if (!extReleaseVersions.empty()) {
        model.AddItem(CreateModelSelectionFeature(std::u16string(keys::kExtModelSelection),
                                                  extReleaseVersions,
                                                  extReleaseVersions.begin()->first, false));
    }
}

// Adds the item `make` builds unless the model already holds one of `key`.
template <class Make>
void AddWhenAbsent(CapsModel& model, std::u16string_view key, Make make) {
    // Checking first lets an item that the model already holds stay in place of the built-in one.
    if (model.FindItem(key) == nullptr) {
        model.AddItem(make());
    }
}

}  // namespace

bool AddBuiltInFeatures(CapsModel* model, const HostServices* hostServices,
                        const HostStorage* hostStorage, const std::u16string& modelName,
                        const std::set<std::u16string>& modelIds,
                        const ModelVersionMap& mainReleaseVersions,
                        const ModelVersionMap& extReleaseVersions) {
    // Both pointers are checked before anything is added, so a false result leaves the model
    // unchanged.
    if (model == nullptr || hostServices == nullptr) {
        return false;
    }
    model->AddItem(CreatePaperSettingsTable(model));
    model->AddItem(MakeStorage(keys::kCustomMediaTypeInfo, kAttribute, u""));
    model->AddItem(MakeStorage(keys::kColorSpec, kAttribute, u"color"));
    model->AddItem(std::make_unique<PrinterAddressFeature>(*hostServices));
    model->AddItem(CreateWebPageButtonFeature(model));
    model->AddItem(MakeStorage(keys::kOsSpoolFormat, kFeature, hostServices->GetSpoolFormat()));
    // "off" when the host reports direct printing as off, otherwise "on".
    model->AddItem(MakeStorage(keys::kOsDirectPrinting, kFeature,
                               std::u16string(hostServices->IsDirectPrintingOff() ? kOff : kOn)));
    // Only the stored value 1 selects "localfile"; every other value, including the 0 read when
    // nothing is stored, gives "currentuser".
    const bool localFile = ReadHostDword(hostStorage, kUserSettingRepositoryValue) == 1;
    model->AddItem(MakeStorage(keys::kUserSettingRepository, kAttribute,
                               localFile ? u"localfile" : u"currentuser"));
    model->AddItem(CreateChapterPagesTable(model));
    model->AddItem(CreateChapterCombinationTable(model));
    model->AddItem(CreateCustomPaperSizeTable(modelName, hostServices, model));

    model->AddItem(CreateCurrentModelFeature(modelName));
    AddModelSelectionFeatures(*model, modelIds, mainReleaseVersions, extReleaseVersions);

    // Any driver type other than 2, including a missing value read as 0, skips all six items
    // below.
    if (ReadHostDword(hostStorage, kDriverTypeValue) == kDriverTypeWithUserFeatures) {
        AddWhenAbsent(*model, keys::kUserDomainNameType,
                      [] { return CreateUserDomainNameTypeFeature(); });
        AddWhenAbsent(*model, keys::kUserDomainName,
                      [&] { return CreateUserDomainNameFeature(model, hostServices); });
        AddWhenAbsent(*model, keys::kProcessNameSupport, [] {
            return MakeStorage(keys::kProcessNameSupport, kAttribute, std::u16string(kOn));
        });
        AddWhenAbsent(*model, keys::kHeaderFooterSupport, [] {
            return MakeStorage(keys::kHeaderFooterSupport, kAttribute, std::u16string(kOn));
        });
        AddWhenAbsent(*model, keys::kUnregisteredPresetHidden,
                      [] { return CreateUnregisteredPresetHiddenFeature(); });
        AddWhenAbsent(*model, keys::kDisplayLanguage,
                      [&] { return CreateDisplayLanguageFeature(hostServices, modelName); });
    }

    // Added after every other item, whatever the driver type.
    model->AddItem(CreateArchitectureFeature());
    return true;
}

std::unique_ptr<StringItem> CreateCurrentModelFeature(const std::u16string& modelName) {
    StringLimitList limits;
    // The bounds 0 and 260 give the 260-character ceiling of the model name.
    limits.push_back(
        std::make_unique<StringLimit>(0, 260, u"nocheck", false, false, false, RuleList{}));
    return std::make_unique<StringItem>(std::u16string(keys::kCurrentModel), kFeature, modelName,
                                        false, 0, std::vector<DataInfoEntry>{}, RuleList{},
                                        std::move(limits));
}

PickOneEntryList BuildModelSelectionEntries(const ModelVersionMap& models, bool withAuto) {
    PickOneEntryList entries;
    if (withAuto) {
        // "auto" is always the first entry and carries the data text "0".
        entries.push_back(MakeDataEntry(std::u16string(kAuto), u"0"));
    }
    for (const auto& [name, dataText] : models) {
        auto entry = MakeDataEntry(name, dataText);
        // Generic Model is inserted at index 1, directly after "auto". The map supplies the other
        // names in ascending order, so {"A", "Generic Model", "Z"} becomes auto, Generic Model, A,
        // Z. Without withAuto, Generic Model stays in its sorted place.
        if (withAuto && name == kGenericModel) {
            entries.insert(entries.begin() + 1, std::move(entry));
        } else {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::unique_ptr<PickOneNoResetItem> CreateModelSelectionFeature(const std::u16string& name,
                                                                const ModelVersionMap& models,
                                                                const std::u16string& defaultValue,
                                                                bool withAuto) {
    std::vector<DataInfoEntry> dataInfo;
    dataInfo.emplace_back(0, 0, u"str", 0);
    // The entries built below hold the models' texts as their data values.
    return std::make_unique<PickOneNoResetItem>(name, kFeature, defaultValue, std::move(dataInfo),
                                                RuleList{},
                                                BuildModelSelectionEntries(models, withAuto));
}

std::unique_ptr<PickOneItem> CreateUserDomainNameTypeFeature() {
    try {
        // The default is "auto", which is also the first of the two entries.
        return std::make_unique<PickOneItem>(
            std::u16string(keys::kUserDomainNameType), kFeature, std::u16string(kAuto), false, 610,
            std::vector<DataInfoEntry>{}, RuleList{}, MakeEntries({kAuto, u"userdefined"}));
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<StringItem> CreateUserDomainNameFeature(CapsModel* model,
                                                        const HostServices* hostServices) {
    try {
        StringLimitList limits;
        limits.push_back(std::make_unique<StringLimit>(0, 211, u"alphanumeric;0x2d,0x2e", false,
                                                       false, false, RuleList{}));
        ConditionList conditions;
        // The rule's one condition compares userdomainname_type with "auto", so the @domainname
        // value is tied to that choice.
        conditions.push_back(std::make_unique<ConstraintCondition>(
            model, std::u16string(keys::kUserDomainNameType), u"==", std::u16string(kAuto)));
        RuleList rules;
        rules.push_back(
            std::make_unique<ConstraintRule>(model, hostServices, XmlAttributeValue(u"@domainname"),
                                             XmlAttributeValue(), std::move(conditions)));
        // The user's text starts out empty.
        return std::make_unique<StringItem>(std::u16string(keys::kUserDomainName), kFeature, u"",
                                            false, 620, std::vector<DataInfoEntry>{},
                                            std::move(rules), std::move(limits));
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<PickOneItem> CreateUnregisteredPresetHiddenFeature() {
    // The default is "on", the first of the two entries.
    return std::make_unique<PickOneItem>(
        std::u16string(keys::kUnregisteredPresetHidden), kFeature, std::u16string(kOn), true, 200,
        std::vector<DataInfoEntry>{}, RuleList{}, MakeEntries({kOn, kOff}));
}

namespace {

// The non-empty pieces of the host's comma-separated language list,
// lower-cased, in the host's order, within the ceilings: the host's text is
// not looked at past kMaxLanguageListUnits units, a piece that the cut
// splits is dropped, and so is every piece after the first
// kMaxDisplayLanguages. Pieces are not trimmed; a null text counts as empty.
std::vector<std::u16string> ReadLanguageNames(const char16_t* listText) {
    // A null text leaves the list empty, so the answer is then no pieces.
    std::u16string_view list;
    if (listText != nullptr) {
        std::size_t length = 0;
        while (length < kMaxLanguageListUnits && listText[length] != 0) ++length;
        list = std::u16string_view(listText, length);
        // Stopping at the ceiling while the next unit is neither NUL nor a comma means the last
        // piece was cut. The list then goes back to its last comma, or to nothing when it holds no
        // comma. With a ceiling of 8, "en,fr,germ|an" keeps "en,fr".
        const bool cutInsidePiece = listText[length] != 0 && listText[length] != u',';
        if (cutInsidePiece) {
            const std::size_t lastComma = list.rfind(u',');
            list = list.substr(0, lastComma == std::u16string_view::npos ? 0 : lastComma);
        }
    }
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    // Empty pieces, as between two adjacent commas, are skipped and do not count toward
    // kMaxDisplayLanguages: "EN,,fr," gives "en", "fr".
    while (start < list.size() && pieces.size() < kMaxDisplayLanguages) {
        std::size_t comma = list.find(u',', start);
        if (comma == std::u16string_view::npos) comma = list.size();
        if (comma > start) pieces.push_back(LowerCase(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

std::unique_ptr<PickOneItem> CreateDisplayLanguageFeature(const HostServices* hostServices,
                                                          const std::u16string& modelName) {
    if (hostServices == nullptr) {
        return nullptr;
    }
    // Sorting happens after lower-casing and compares unit values; duplicate names from the host
    // stay as separate entries.
    std::vector<std::u16string> pieces = ReadLanguageNames(hostServices->GetListText(modelName));
    std::sort(pieces.begin(), pieces.end());
    PickOneEntryList entries;
    // "system" comes before the sorted names and is the default.
    entries.push_back(MakeEntry(std::u16string(kSystemLanguage)));
    for (auto& piece : pieces) {
        entries.push_back(MakeEntry(std::move(piece)));
    }
    return std::make_unique<PickOneItem>(
        std::u16string(keys::kDisplayLanguage), kFeature, std::u16string(kSystemLanguage), false,
        100, std::vector<DataInfoEntry>{}, RuleList{}, std::move(entries));
}

std::string GetBuildArchitecture() {
#if defined(__x86_64__)
    return "x64";
#else
    return "x86";
#endif
}

std::unique_ptr<PickOneItem> CreateArchitectureFeature() {
    try {
        // Any answer other than "x64" gives "x86".
        const std::u16string architecture = GetBuildArchitecture() == "x64" ? u"x64" : u"x86";
        PickOneEntryList entries;
        // The one entry equals the default value.
        entries.push_back(MakeEntry(architecture));
        return std::make_unique<PickOneItem>(std::u16string(keys::kOsArchitecture), kFeature,
                                             architecture, false, -1, std::vector<DataInfoEntry>{},
                                             RuleList{}, std::move(entries));
    } catch (...) {
        return nullptr;
    }
}

const std::array<std::u16string_view, 4>& BuiltInModelList() {
    // The static array and the literals it views last for the whole program, so callers may keep
    // the returned reference.
    static constexpr std::array<std::u16string_view, 4> kModels = {u"VX 3301AB", u"VX 3302AB",
                                                                   u"VX 3301CD", u"VX 3302CD"};
    return kModels;
}

}  // namespace capsdb
