#include "capsdb/api/exported_functions.h"

#include <json/json.h>

#include <memory>
#include <string>
#include <string_view>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_call.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/api/package_maintenance.h"
#include "capsdb/api/item_node_block.h"
#include "capsdb/api/plugin_host.h"
#include "capsdb/api/result_list_builder.h"
#include "capsdb/common/host_block.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"

namespace capsdb {
namespace {

// The end of a comment that starts at `at` (just past its "/"), as the
// reader's default features take it: "/*" ends past the next "*/", "//"
// past the next line end; either may run to the end of the text. `at`
// itself when no comment starts there (the reader fails on that "/").
std::size_t CommentEnd(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    if (text[at] == '*') {
        const std::size_t close = text.find("*/", at + 1);
        return close == std::string_view::npos ? text.size() : close + 2;
    }
    if (text[at] == '/') {
        const std::size_t line = text.find_first_of("\n\r", at + 1);
        return line == std::string_view::npos ? text.size() : line + 1;
    }
    return at;
}

// Whether the JSON reader, reading `text`, opens no more than `levels`
// arrays and objects inside one another. One pass over the text as the
// reader splits it: brackets in a string (its escapes included) or in a
// comment open nothing, and the reader reads no value after the root
// array or object ends.
bool NestsWithin(std::string_view text, std::size_t levels) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at++];
        switch (c) {
            case '[':
            case '{':
                if (++depth > levels) return false;
                break;
            case ']':
            case '}':
                if (depth <= 1) return true;
                --depth;
                break;
            case '"':
                while (at < text.size()) {
                    const char inString = text[at++];
                    if (inString == '\\')
                        ++at;
                    else if (inString == '"')
                        break;
                }
                break;
            case '/':
                at = CommentEnd(text, at);
                break;
            default:
                break;
        }
    }
    return true;
}

// Parses the JSON text with the reader's default features. False, with
// `root` unusable, when the text is not convertible UTF-16, nests deeper
// than kMaxJsonNesting or does not parse.
bool ParseJson(std::u16string_view json, Json::Value& root) {
    const std::string utf8 = WideToUtf8(json);
    if (!NestsWithin(utf8, kMaxJsonNesting)) return false;
    try {
        Json::Reader reader;
        return reader.parse(utf8.data(), utf8.data() + utf8.size(), root, false);
    } catch (const std::exception&) {
        return false;
    }
}

std::u16string MemberText(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end) || begin == nullptr) return {};
    return Utf8ToWide(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::u16string MemberName(const Json::ValueConstIterator& member) {
    const char* end = nullptr;
    const char* begin = member.memberName(&end);
    if (begin == nullptr) return {};
    return Utf8ToWide(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

// The item of exactly that name in the object's model, or null.
CapsItem* FindObjectItem(const CapsDBObject& object, const char16_t* name) {
    CapsModel* model = object.GetModel();
    return model != nullptr ? model->FindItem(name) : nullptr;
}

// A name list built from the names `collect` gathers; null when there are
// none and when anything fails.
template <typename Collect>
NameNode* CatchingNameList(Collect collect) {
    try {
        std::vector<std::u16string> names;
        collect(names);
        return BuildNameList(names);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void ReleaseHostText(char16_t* text) { ReleaseHostBlock(text); }

NameValuePairs ParseNameValueJson(std::u16string_view json) {
    NameValuePairs pairs;
    Json::Value root;
    if (!ParseJson(json, root) || !root.isObject()) return pairs;
    for (auto member = root.begin(); member != root.end(); ++member) {
        if (!member->isString()) continue;
        pairs.emplace_back(MemberName(member), MemberText(*member));
    }
    return pairs;
}

std::vector<std::u16string> ParseNameListJson(std::u16string_view json) {
    std::vector<std::u16string> names;
    Json::Value root;
    if (!ParseJson(json, root) || !(root.isArray() || root.isObject())) return names;
    // An array iterates over its elements in order, an object over its
    // members in name order; either way only the string values count.
    for (const Json::Value& element : root) {
        if (element.isString()) names.push_back(MemberText(element));
    }
    return names;
}

ItemNode* GetFullItemNode(CapsDBObject* object, const char16_t* itemName) {
    if (object == nullptr || itemName == nullptr) return nullptr;
    const std::shared_ptr<ItemInfo> info = object->GetFullItemInfo(itemName);
    if (!info) return nullptr;
    try {
        return BuildItemNode(info);
    } catch (...) {
        return nullptr;
    }
}

namespace exported {

// Each worker is one call of the interface, with the thread's state of a
// call of its own (ExportedCall), also when a host makes it from a callback
// inside another call. Every worker that may set an item or walk a model
// opens a chain run (ChainRunScope): the sets and walks of one call, however
// many, share one allowance of chain work.

CapsDBObject* CreateObject(const char16_t* modelName, const HostCallbacks* callbacks,
                           const HostServiceTable* services, const char16_t* loginName, int popup,
                           int reserved, PluginHost* pluginHost) {
    const ExportedCall call;
    if (modelName == nullptr || loginName == nullptr) return nullptr;
    const ChainRunScope run;
    LoadLogSettings();
    const std::u16string model(modelName);
    const std::u16string login(loginName);
    // The host's value-access tables read items as the plug-ins' callbacks
    // do and release texts as the module's own.
    const ValueAccessFunctions valueAccess{&PluginGetItemValue, &ReleaseHostText};
    const HostServices hostServices(services, login, valueAccess);
    const HostStorage storage(callbacks);
    auto object = std::make_unique<CapsDBObject>();
    if (!object->Open(model, storage, hostServices, login, popup != 0, reserved, pluginHost)) {
        return nullptr;
    }
    return object.release();
}

void ReleaseObject(CapsDBObject* object) {
    const ExportedCall call;
    delete object;
}

char16_t* GetModelName(CapsDBObject* object) {
    const ExportedCall call;
    if (object == nullptr) return nullptr;
    try {
        return DuplicateForHost(object->GetModelName());
    } catch (...) {
        return nullptr;
    }
}

int DoUpdateNow(CapsDBObject* object, int queryDevice) {
    const ExportedCall call;
    if (object == nullptr) return 0;
    const ChainRunScope run;
    return object->DoUpdateNow(queryDevice != 0);
}

NameNode* GetFeatureNameList(CapsDBObject* object) {
    const ExportedCall call;
    if (object == nullptr) return nullptr;
    return CatchingNameList(
        [object](std::vector<std::u16string>& names) { object->GetFeatureNames(names, nullptr); });
}

NameNode* GetOptionNameList(CapsDBObject* object) {
    const ExportedCall call;
    if (object == nullptr) return nullptr;
    return CatchingNameList(
        [object](std::vector<std::u16string>& names) { object->GetOptionNames(names, nullptr); });
}

NameNode* GetAttributeNameList(CapsDBObject* object) {
    const ExportedCall call;
    if (object == nullptr) return nullptr;
    return CatchingNameList(
        [object](std::vector<std::u16string>& names) { object->GetAttributeNames(names); });
}

NameNode* GetExtendDllFileNameList(CapsDBObject* object) {
    const ExportedCall call;
    if (object == nullptr) return nullptr;
    NameNode* head = nullptr;
    NameNode** tail = &head;
    try {
        for (const std::u16string& name : object->GetExtensionDllNames()) {
            NameNode* node = BuildNameList({name});
            *tail = node;
            if (node != nullptr) tail = &node->next;
        }
    } catch (const char*) {
        // A record that could not be made: the records made so far.
        return head;
    } catch (...) {
        FreeNameList(head);
        throw;
    }
    return head;
}

ItemNode* GetItem(CapsDBObject* object, const char16_t* itemName) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return nullptr;
    const ChainRunScope run;
    // A failure while the model is finalised or the item read passes on;
    // a record that cannot be allocated answers null.
    if (!object->IsFinalized()) object->FinalizeModel(object->GetModel());
    CapsItem* item = FindObjectItem(*object, itemName);
    if (item == nullptr) return nullptr;
    return BuildItemNodeFromItem(*item, &object->GetItemNodeSizes());
}

char16_t* GetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return nullptr;
    const ChainRunScope run;
    try {
        if (!object->IsFinalized()) object->FinalizeModel(object->GetModel());
        CapsItem* item = FindObjectItem(*object, itemName);
        if (item == nullptr) return nullptr;
        return DuplicateForHost(item->GetCurrentValue());
    } catch (...) {
        return nullptr;
    }
}

ItemStaticInfoNode* GetItemStaticInfo(CapsDBObject* object, const char16_t* itemName) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return nullptr;
    try {
        const StaticInfo info = object->GetItemStaticInfo(itemName);
        if (info.name.empty()) return nullptr;
        return BuildItemStaticInfoNode(info);
    } catch (...) {
        return nullptr;
    }
}

char16_t* GetDisplayString(CapsDBObject* object, const char16_t* itemName, const char16_t* value) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return nullptr;
    const ChainRunScope run;
    try {
        std::u16string text;
        if (!object->GetDisplayString(itemName, value != nullptr ? value : u"", text))
            return nullptr;
        return DuplicateForHost(text);
    } catch (...) {
        return nullptr;
    }
}

DataItemNode* GetDataItemList(CapsDBObject* object, const char16_t* itemName) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return nullptr;
    const ChainRunScope run;
    try {
        return BuildDataItemList(object->GetDataItems(itemName));
    } catch (...) {
        return nullptr;
    }
}

int SetItemCurrentValue(CapsDBObject* object, const char16_t* itemName, const char16_t* value,
                        std::uint32_t mode) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr || value == nullptr) return 0;
    const ChainRunScope run;
    return object->SetItemValue(itemName, value, mode) ? 1 : 0;
}

void SetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    const ExportedCall call;
    if (object == nullptr || json == nullptr) return;
    const ChainRunScope run;
    object->SetMultipleValues(ParseNameValueJson(json));
}

void ResetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    const ExportedCall call;
    if (object == nullptr || itemName == nullptr) return;
    const ChainRunScope run;
    object->ResetItemValue(itemName);
}

void ResetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    const ExportedCall call;
    if (object == nullptr || json == nullptr) return;
    const ChainRunScope run;
    object->ResetMultipleValues(ParseNameListJson(json));
}

void ReleaseList(void* head) {
    const ExportedCall call;
    ReleaseResultList(head);
}

void ReleaseStream(char16_t* stream) {
    const ExportedCall call;
    ReleaseHostText(stream);
}

int UpdateExtPsz(const char16_t* rawPackagePath, const char16_t* driverName) {
    const ExportedCall call;
    return UpdateExtensionPackage(rawPackagePath, driverName);
}

int UpdateSsd(const char16_t* packagePath, const char16_t* outputPath) {
    const ExportedCall call;
    return UpdatePrecompiledPackage(packagePath, outputPath);
}

}  // namespace exported

}  // namespace capsdb
