#pragma once
// A plug-in host for tests. Host() gives the interface a real host would hand
// to the module: an object whose first word points to its table of eleven
// functions. The fake keeps plug-ins with scripted features, builds the
// records its functions answer in memory (each answer in its own block, at
// the layouts of capsdb_records.h), takes them back through its free
// functions, logs every call and may run a test's hook inside each call.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/capsdb_records.h"

namespace capsdb::test {

struct FakePluginCondition {
    std::u16string item;
    std::u16string value;
    std::u16string op;
};

struct FakePluginConstraint {
    bool held = false;
    std::vector<FakePluginCondition> conditions;
};

struct FakePluginOption {
    std::u16string name;
    std::u16string displayText;
    bool unavailable = false;
    std::vector<std::u16string> dataValues;
    std::vector<FakePluginConstraint> constraints;
};

// One feature: what GetFeatures lists and what GetFeatureInfo reports.
struct FakePluginFeature {
    // ---- Listed by GetFeatures ----
    std::u16string name;
    std::u16string type;  // also the reported type unless reportedType is set
    std::u16string defaultValue;
    std::int32_t hidden = 0;
    std::int32_t priority = 0;
    std::int32_t resettable = 1;

    // ---- Reported by GetFeatureInfo ----
    std::u16string value;    // the plug-in's current value
    std::int32_t fixed = 0;  // 1: the plug-in fixes the value
    std::int32_t infoHidden = 0;
    std::optional<std::u16string> reportedType;                // another type name than `type`
    std::vector<FakePluginOption> options;                     // "pickone"
    PluginRangeFormat range{0, 1, 999, 1, 1};                  // "range"
    PluginStringFormat string{0, 0, 32, 0, nullptr, 0, 0, 0};  // "string" (charType below)
    std::u16string charType = u"nocheck";
    std::u16string columnNames = u"a:b;";  // "table": one record
    std::int32_t minimumRows = 0;
    std::int32_t maximumRows = 10;
    std::int32_t tableFlag = 0;
    std::vector<FakePluginConstraint> constraints;
    bool noInfo = false;     // GetFeatureInfo answers null
    bool noFormat = false;   // the format pointer is null
    bool nullTexts = false;  // every text of the feature's records is null

    // ---- Behaviour ----
    // RevalidateFeature sets handled to 1.
    bool revalidateHandled = false;
    // SetFeatureValue answers these in turn (then 1); an answer of 1 makes
    // the sent value the current one.
    std::deque<int> setAnswers;
};

struct FakePlugin {
    std::u16string name;
    std::vector<FakePluginFeature> features;
};

enum class PluginFunction {
    kListPlugins = 1,
    kFreePluginList = 2,
    kInitializePlugin = 3,
    kUnloadPlugin = 4,
    kGetFeatures = 5,
    kSetFeatureValue = 6,
    kGetFeatureInfo = 7,
    kRevalidateFeature = 8,
    kNotifyPlugin = 9,
    kFreeData = 10,
};

struct FakePluginCall {
    PluginFunction function;
    std::u16string plugin;
    std::u16string feature;
    std::u16string value;     // kSetFeatureValue
    std::int32_t code = 0;    // kNotifyPlugin; kSetFeatureValue: the answer
    bool nullRecord = false;  // kFreePluginList, kFreeData: null was handed back
    bool ownRecord = false;   // ... a record this host answered and still held
    // kInitializePlugin: a copy of the table handed over.
    PluginCallbackTable callbacks{};
};

class FakePluginHost {
public:
    FakePluginHost();
    ~FakePluginHost();
    FakePluginHost(const FakePluginHost&) = delete;
    FakePluginHost& operator=(const FakePluginHost&) = delete;

    // The interface to hand to the module.
    PluginHost* Host() { return &interface_.host; }
    // The function is left null in the interface's table.
    void LeaveOut(PluginFunction function);

    FakePlugin& AddPlugin(const std::u16string& name);
    FakePluginFeature& AddFeature(const std::u16string& plugin, FakePluginFeature feature);
    FakePluginFeature& Feature(const std::u16string& plugin, const std::u16string& feature);
    // ListPlugins answers null although plug-ins are kept.
    void AnswerNullList() { nullList_ = true; }

    // Runs inside every call after it was logged, with the call's record.
    void OnCall(std::function<void(const FakePluginCall&)> hook) { hook_ = std::move(hook); }

    const std::vector<FakePluginCall>& Calls() const { return calls_; }
    std::vector<FakePluginCall> CallsOf(PluginFunction function) const;
    // The functions of every call in order, as their names ("ListPlugins", ...).
    std::vector<std::string> CallNames() const;
    void ClearCalls() { calls_.clear(); }
    // Records answered and not handed back yet.
    std::size_t OutstandingRecords() const { return blocks_.size(); }
    // The table each plug-in received at initialisation (copied then).
    const PluginCallbackTable* CallbacksOf(const std::u16string& plugin) const;

    // The interface functions, reached through the interface pointer.
    PluginNameNode* ListPlugins();
    void FreePluginList(PluginNameNode* list);
    void InitializePlugin(const char16_t* plugin, PluginCallbackTable** callbacks);
    void UnloadPlugin(const char16_t* plugin);
    PluginFeatureNode* GetFeatures(const char16_t* plugin);
    int SetFeatureValue(const char16_t* plugin, const char16_t* feature, const char16_t* value);
    PluginFeatureInfo* GetFeatureInfo(const char16_t* plugin, const char16_t* feature);
    void RevalidateFeature(const char16_t* plugin, const char16_t* feature, int* handled);
    void NotifyPlugin(const char16_t* plugin, int code);
    void FreeData(const char16_t* plugin, void* record);

    struct Block;
    // The interface with the fake behind it: the host functions find the
    // fake from the interface pointer, the record's first word.
    struct Interface {
        PluginHost host;
        FakePluginHost* owner;
    };

private:
    FakePluginCall& Log(PluginFunction function, const char16_t* plugin,
                        const char16_t* feature = nullptr);
    void RunHook(const FakePluginCall& call);
    FakePluginFeature* Find(const char16_t* plugin, const char16_t* feature);
    bool TakeBack(const void* record);

    Interface interface_;
    PluginHostFunctions functions_{};
    std::vector<FakePlugin> plugins_;
    bool nullList_ = false;
    std::function<void(const FakePluginCall&)> hook_;
    std::vector<FakePluginCall> calls_;
    std::map<const void*, std::unique_ptr<Block>> blocks_;
    std::map<std::u16string, PluginCallbackTable> callbacks_;
};

}  // namespace capsdb::test
