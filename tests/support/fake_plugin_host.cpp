/*
 * Implements the fake plug-in host. A C function table's entries find the FakePluginHost behind
 * the interface pointer and forward to members that log each call, run the test's hook with a copy
 * of the log entry, and answer from the scripted plug-ins and features. Each answer that hands
 * records to the module is built in its own Block, which holds every node and text. blocks_ keeps
 * that Block under the returned address until the module passes the address to FreePluginList or
 * FreeData.
 */
#include "tests/support/fake_plugin_host.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace capsdb::test {

// The records of one answer, kept until the module hands the answer back.
struct FakePluginHost::Block {
    // Deques, not vectors: emplace_back at the end keeps references to earlier elements valid, so
    // nodes can point at each other and at these texts for the block's whole life.
    std::deque<std::u16string> texts;
    std::deque<PluginNameNode> names;
    std::deque<PluginFeatureNode> features;
    std::deque<PluginFeatureInfo> infos;
    std::deque<PluginOptionNode> options;
    std::deque<PluginDataValueNode> dataValues;
    std::deque<PluginConstraintNode> constraints;
    std::deque<PluginConditionNode> conditions;
    std::deque<PluginRangeFormat> ranges;
    std::deque<PluginStringFormat> strings;
    std::deque<PluginTableFormat> tables;
    // When set, every Text call answers null instead of a copy.
    bool nullTexts = false;

    const char16_t* Text(const std::u16string& text) {
        if (nullTexts) return nullptr;
        return texts.emplace_back(text).c_str();
    }

    PluginConstraintNode* Constraints(const std::vector<FakePluginConstraint>& list) {
        // Builds the list in order through a pointer to the last next field; an empty list answers
        // null. Nodes come value-initialized, so the last next and an empty condition list stay
        // null.
        PluginConstraintNode* first = nullptr;
        PluginConstraintNode** tail = &first;
        for (const FakePluginConstraint& constraint : list) {
            PluginConstraintNode& node = constraints.emplace_back();
            node.held = constraint.held ? 1 : 0;
            PluginConditionNode** conditionTail = &node.conditions;
            for (const FakePluginCondition& condition : constraint.conditions) {
                PluginConditionNode& entry = conditions.emplace_back();
                entry.itemName = Text(condition.item);
                entry.value = Text(condition.value);
                entry.op = Text(condition.op);
                *conditionTail = &entry;
                conditionTail = &entry.next;
            }
            *tail = &node;
            tail = &node.next;
        }
        return first;
    }

    // Uses the same tail-linking as Constraints; each option carries its own data-value list and
    // constraint list, all allocated in this block.
    PluginOptionNode* Options(const std::vector<FakePluginOption>& list) {
        PluginOptionNode* first = nullptr;
        PluginOptionNode** tail = &first;
        for (const FakePluginOption& option : list) {
            PluginOptionNode& node = options.emplace_back();
            node.name = Text(option.name);
            node.displayText = Text(option.displayText);
            node.unavailable = option.unavailable ? 1 : 0;
            PluginDataValueNode** valueTail = &node.dataValues;
            for (const std::u16string& text : option.dataValues) {
                PluginDataValueNode& value = dataValues.emplace_back();
                value.text = Text(text);
                *valueTail = &value;
                valueTail = &value.next;
            }
            node.constraints = Constraints(option.constraints);
            *tail = &node;
            tail = &node.next;
        }
        return first;
    }
};

namespace {

// OwnerOf relies on this: in a standard-layout type the first member shares the object's address,
// so the PluginHost pointer the module holds can be cast back to the Interface around it.
static_assert(std::is_standard_layout_v<FakePluginHost::Interface>);

FakePluginHost& OwnerOf(PluginHost* host) {
    return *reinterpret_cast<FakePluginHost::Interface*>(host)->owner;
}

}  // namespace

// The interface's functions: each finds the fake behind the interface.
extern "C" {

static PluginNameNode* FakeListPlugins(PluginHost* host) { return OwnerOf(host).ListPlugins(); }
static void FakeFreePluginList(PluginHost* host, PluginNameNode* list) {
    OwnerOf(host).FreePluginList(list);
}
static void FakeInitializePlugin(PluginHost* host, const char16_t* plugin,
                                 PluginCallbackTable** callbacks) {
    OwnerOf(host).InitializePlugin(plugin, callbacks);
}
static void FakeUnloadPlugin(PluginHost* host, const char16_t* plugin) {
    OwnerOf(host).UnloadPlugin(plugin);
}
static PluginFeatureNode* FakeGetFeatures(PluginHost* host, const char16_t* plugin) {
    return OwnerOf(host).GetFeatures(plugin);
}
static int FakeSetFeatureValue(PluginHost* host, const char16_t* plugin, const char16_t* feature,
                               const char16_t* value) {
    return OwnerOf(host).SetFeatureValue(plugin, feature, value);
}
static PluginFeatureInfo* FakeGetFeatureInfo(PluginHost* host, const char16_t* plugin,
                                             const char16_t* feature) {
    return OwnerOf(host).GetFeatureInfo(plugin, feature);
}
static void FakeRevalidateFeature(PluginHost* host, const char16_t* plugin, const char16_t* feature,
                                  int* handled) {
    OwnerOf(host).RevalidateFeature(plugin, feature, handled);
}
static void FakeNotifyPlugin(PluginHost* host, const char16_t* plugin, int code) {
    OwnerOf(host).NotifyPlugin(plugin, code);
}
static void FakeFreeData(PluginHost* host, const char16_t* plugin, void* record) {
    OwnerOf(host).FreeData(plugin, record);
}

}  // extern "C"

// The interface holds a pointer to functions_, not a copy, so a LeaveOut made later is seen
// through the same interface.
FakePluginHost::FakePluginHost() : interface_{PluginHost{&functions_}, this} {
    functions_.listPlugins = &FakeListPlugins;
    functions_.freePluginList = &FakeFreePluginList;
    functions_.initializePlugin = &FakeInitializePlugin;
    functions_.unloadPlugin = &FakeUnloadPlugin;
    functions_.getFeatures = &FakeGetFeatures;
    functions_.setFeatureValue = &FakeSetFeatureValue;
    functions_.getFeatureInfo = &FakeGetFeatureInfo;
    functions_.revalidateFeature = &FakeRevalidateFeature;
    functions_.notifyPlugin = &FakeNotifyPlugin;
    functions_.freeData = &FakeFreeData;
}

FakePluginHost::~FakePluginHost() = default;

void FakePluginHost::LeaveOut(PluginFunction function) {
    // Only the chosen slot is nulled; the module then finds that function missing.
    switch (function) {
        case PluginFunction::kListPlugins:
            functions_.listPlugins = nullptr;
            break;
        case PluginFunction::kFreePluginList:
            functions_.freePluginList = nullptr;
            break;
        case PluginFunction::kInitializePlugin:
            functions_.initializePlugin = nullptr;
            break;
        case PluginFunction::kUnloadPlugin:
            functions_.unloadPlugin = nullptr;
            break;
        case PluginFunction::kGetFeatures:
            functions_.getFeatures = nullptr;
            break;
        case PluginFunction::kSetFeatureValue:
            functions_.setFeatureValue = nullptr;
            break;
        case PluginFunction::kGetFeatureInfo:
            functions_.getFeatureInfo = nullptr;
            break;
        case PluginFunction::kRevalidateFeature:
            functions_.revalidateFeature = nullptr;
            break;
        case PluginFunction::kNotifyPlugin:
            functions_.notifyPlugin = nullptr;
            break;
        case PluginFunction::kFreeData:
            functions_.freeData = nullptr;
            break;
    }
}

FakePlugin& FakePluginHost::AddPlugin(const std::u16string& name) {
    plugins_.push_back(FakePlugin{name, {}});
    return plugins_.back();
}

// Adds to the first plug-in with that name, creating one when none exists.
FakePluginFeature& FakePluginHost::AddFeature(const std::u16string& plugin,
                                              FakePluginFeature feature) {
    for (FakePlugin& entry : plugins_) {
        if (entry.name == plugin) {
            entry.features.push_back(std::move(feature));
            return entry.features.back();
        }
    }
    AddPlugin(plugin).features.push_back(std::move(feature));
    return plugins_.back().features.back();
}

FakePluginFeature& FakePluginHost::Feature(const std::u16string& plugin,
                                           const std::u16string& feature) {
    FakePluginFeature* found = Find(plugin.c_str(), feature.c_str());
    // Throws rather than answering null, so a test naming an unknown feature fails at once.
    if (found == nullptr) throw std::out_of_range("no such fake plug-in feature");
    return *found;
}

std::vector<FakePluginCall> FakePluginHost::CallsOf(PluginFunction function) const {
    std::vector<FakePluginCall> calls;
    for (const FakePluginCall& call : calls_) {
        if (call.function == function) calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> FakePluginHost::CallNames() const {
    // at() below throws for any function missing from this map.
    static const std::map<PluginFunction, std::string> kNames{
        {PluginFunction::kListPlugins, "ListPlugins"},
        {PluginFunction::kFreePluginList, "FreePluginList"},
        {PluginFunction::kInitializePlugin, "InitializePlugin"},
        {PluginFunction::kUnloadPlugin, "UnloadPlugin"},
        {PluginFunction::kGetFeatures, "GetFeatures"},
        {PluginFunction::kSetFeatureValue, "SetFeatureValue"},
        {PluginFunction::kGetFeatureInfo, "GetFeatureInfo"},
        {PluginFunction::kRevalidateFeature, "RevalidateFeature"},
        {PluginFunction::kNotifyPlugin, "NotifyPlugin"},
        {PluginFunction::kFreeData, "FreeData"},
    };
    std::vector<std::string> names;
    for (const FakePluginCall& call : calls_) names.push_back(kNames.at(call.function));
    return names;
}

const PluginCallbackTable* FakePluginHost::CallbacksOf(const std::u16string& plugin) const {
    const auto found = callbacks_.find(plugin);
    return found != callbacks_.end() ? &found->second : nullptr;
}

FakePluginCall& FakePluginHost::Log(PluginFunction function, const char16_t* plugin,
                                    const char16_t* feature) {
    FakePluginCall& call = calls_.emplace_back();
    call.function = function;
    // A null plugin or feature leaves that field empty in the log.
    if (plugin != nullptr) call.plugin = plugin;
    if (feature != nullptr) call.feature = feature;
    return call;
}

void FakePluginHost::RunHook(const FakePluginCall& call) {
    if (!hook_) return;
    // The hook may make calls that grow the log: it gets its own copy.
    const FakePluginCall copy = call;
    hook_(copy);
}

// Searches plug-ins in order, including repeats of a name, and answers the first matching feature;
// a null for either name answers null.
FakePluginFeature* FakePluginHost::Find(const char16_t* plugin, const char16_t* feature) {
    if (plugin == nullptr || feature == nullptr) return nullptr;
    for (FakePlugin& entry : plugins_) {
        if (entry.name != plugin) continue;
        for (FakePluginFeature& candidate : entry.features) {
            if (candidate.name == feature) return &candidate;
        }
    }
    return nullptr;
}

// blocks_ is keyed by the address an answer returned, and erasing destroys the Block with every
// node and text in it. A null, foreign or already freed pointer erases nothing and gives false.
bool FakePluginHost::TakeBack(const void* record) { return blocks_.erase(record) == 1; }

PluginNameNode* FakePluginHost::ListPlugins() {
    // The hook runs before the answer is built, so plug-ins it adds appear in this list.
    RunHook(Log(PluginFunction::kListPlugins, nullptr));
    // With nullList_ set or no plug-ins, the answer is null and nothing is stored, so there is
    // nothing to free.
    if (nullList_ || plugins_.empty()) return nullptr;
    auto block = std::make_unique<Block>();
    PluginNameNode* first = nullptr;
    PluginNameNode** tail = &first;
    for (const FakePlugin& plugin : plugins_) {
        PluginNameNode& node = block->names.emplace_back();
        node.name = block->Text(plugin.name);
        *tail = &node;
        tail = &node.next;
    }
    // Keyed by the first node, the pointer the module must hand back.
    blocks_[first] = std::move(block);
    return first;
}

void FakePluginHost::FreePluginList(PluginNameNode* list) {
    FakePluginCall& call = Log(PluginFunction::kFreePluginList, nullptr);
    call.nullRecord = list == nullptr;
    // Records whether this was a live answer of this host; the block is freed only then.
    call.ownRecord = TakeBack(list);
    RunHook(call);
}

void FakePluginHost::InitializePlugin(const char16_t* plugin, PluginCallbackTable** callbacks) {
    FakePluginCall& call = Log(PluginFunction::kInitializePlugin, plugin);
    // Copies the table the module points to, and a later initialization of the same name replaces
    // the stored copy. A null plugin is stored under the empty name.
    if (callbacks != nullptr && *callbacks != nullptr) {
        call.callbacks = **callbacks;
        callbacks_[call.plugin] = **callbacks;
    }
    RunHook(call);
}

void FakePluginHost::UnloadPlugin(const char16_t* plugin) {
    RunHook(Log(PluginFunction::kUnloadPlugin, plugin));
}

PluginFeatureNode* FakePluginHost::GetFeatures(const char16_t* plugin) {
    RunHook(Log(PluginFunction::kGetFeatures, plugin));
    const FakePlugin* found = nullptr;
    for (const FakePlugin& entry : plugins_) {
        // There is no break: with repeated names the last matching plug-in supplies the list,
        // unlike Find, which takes the first one holding the feature.
        if (plugin != nullptr && entry.name == plugin) found = &entry;
    }
    if (found == nullptr || found->features.empty()) return nullptr;
    auto block = std::make_unique<Block>();
    PluginFeatureNode* first = nullptr;
    PluginFeatureNode** tail = &first;
    for (const FakePluginFeature& feature : found->features) {
        // nullTexts is set per feature within one shared block, so only that feature's texts come
        // back null.
        block->nullTexts = feature.nullTexts;
        PluginFeatureNode& node = block->features.emplace_back();
        node.name = block->Text(feature.name);
        node.defaultValue = block->Text(feature.defaultValue);
        node.hidden = feature.hidden;
        node.priority = feature.priority;
        node.typeName = block->Text(feature.type);
        node.resettable = feature.resettable;
        *tail = &node;
        tail = &node.next;
    }
    blocks_[first] = std::move(block);
    return first;
}

int FakePluginHost::SetFeatureValue(const char16_t* plugin, const char16_t* feature,
                                    const char16_t* value) {
    FakePluginCall& logged = Log(PluginFunction::kSetFeatureValue, plugin, feature);
    if (value != nullptr) logged.value = value;
    // An unknown feature answers 0 and changes nothing. Otherwise the answer is 1 unless
    // setAnswers queues one, consumed one per call, and only an answer of 1 stores the value.
    // Example: setAnswers {0, 1} makes the first set fail and the second store.
    FakePluginFeature* found = Find(plugin, feature);
    int answer = 0;
    if (found != nullptr) {
        answer = 1;
        if (!found->setAnswers.empty()) {
            answer = found->setAnswers.front();
            found->setAnswers.pop_front();
        }
        // logged.value is empty when the module passed null, so the feature's value then becomes
        // empty.
        if (answer == 1) found->value = logged.value;
    }
    logged.code = answer;
    RunHook(logged);
    return answer;
}

PluginFeatureInfo* FakePluginHost::GetFeatureInfo(const char16_t* plugin, const char16_t* feature) {
    RunHook(Log(PluginFunction::kGetFeatureInfo, plugin, feature));
    const FakePluginFeature* found = Find(plugin, feature);
    // An unknown feature or one marked noInfo answers null without allocating a block.
    if (found == nullptr || found->noInfo) return nullptr;
    auto block = std::make_unique<Block>();
    block->nullTexts = found->nullTexts;
    PluginFeatureInfo& info = block->infos.emplace_back();
    // reportedType overrides type both in typeName and in which format is built; a type other than
    // the four leaves format null.
    const std::u16string type = found->reportedType.value_or(found->type);
    info.currentValue = block->Text(found->value);
    info.fixed = found->fixed;
    info.hidden = found->infoHidden;
    info.typeName = block->Text(type);
    // Counts the scripted options whatever the type, even when no option list is built.
    info.optionCount = static_cast<std::int32_t>(found->options.size());
    info.constraints = block->Constraints(found->constraints);
    if (!found->noFormat) {
        if (type == u"pickone") {
            info.format = block->Options(found->options);
        } else if (type == u"range") {
            info.format = &block->ranges.emplace_back(found->range);
        } else if (type == u"string") {
            // The scripted string format is copied, then its charType is replaced by a text held
            // in this block.
            PluginStringFormat& format = block->strings.emplace_back(found->string);
            format.charType = block->Text(found->charType);
            info.format = &format;
        } else if (type == u"table") {
            PluginTableFormat& format = block->tables.emplace_back();
            format.columnNames = block->Text(found->columnNames);
            format.minimumRows = found->minimumRows;
            format.maximumRows = found->maximumRows;
            format.flag = found->tableFlag;
            info.format = &format;
        }
    }
    // Keyed by the info record itself, which FreeData must receive.
    blocks_[&info] = std::move(block);
    return &info;
}

void FakePluginHost::RevalidateFeature(const char16_t* plugin, const char16_t* feature,
                                       int* handled) {
    FakePluginCall& call = Log(PluginFunction::kRevalidateFeature, plugin, feature);
    // What the module passed in, so a test can see it starts from 0.
    call.code = handled != nullptr ? *handled : -1;
    const FakePluginFeature* found = Find(plugin, feature);
    // Only a feature marked revalidateHandled sets *handled to 1; otherwise the value the module
    // passed is left as is.
    if (found != nullptr && found->revalidateHandled && handled != nullptr) *handled = 1;
    RunHook(call);
}

void FakePluginHost::NotifyPlugin(const char16_t* plugin, int code) {
    FakePluginCall& call = Log(PluginFunction::kNotifyPlugin, plugin);
    call.code = code;
    RunHook(call);
}

void FakePluginHost::FreeData(const char16_t* plugin, void* record) {
    FakePluginCall& call = Log(PluginFunction::kFreeData, plugin);
    // Logs a null record separately from a foreign one, since TakeBack gives false for both.
    call.nullRecord = record == nullptr;
    call.ownRecord = TakeBack(record);
    RunHook(call);
}

}  // namespace capsdb::test
