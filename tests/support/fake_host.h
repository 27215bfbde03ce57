#pragma once
// A host for tests: keeps named byte values, offers the service functions,
// logs every call the module makes and answers as scripted. Callbacks() and
// ServiceTable() give the records a host would hand to the module; their
// contexts point into this object, which must outlive every adapter built
// over them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/capsdb_records.h"

namespace capsdb::test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);

struct FakeHostCall {
    enum class Kind { kGetData, kSetData };
    Kind kind;
    std::u16string name;
    bool bufferGiven;    // get: a buffer was passed; set: data was passed
    std::uint32_t size;  // get: the buffer size; set: the byte count
    int answer;          // what the fake answered
};

// The service functions by their index in HostServiceTable.
enum class ServiceFunction {
    kDriverName = 1,
    kPrinterName = 2,
    kThirdString = 3,
    kShareValueAccess = 5,
    kSpoolFormat = 6,
    kDirectPrinting = 7,
    kReleaseText = 9,
    kHostMode = 10,
    kSettingText = 11,
    kModelLoaded = 12,
    kSessionReady = 13,
    kListText = 14,
};

struct FakeServiceCall {
    ServiceFunction function;
    // The text arguments in order: name or key, default text, model name.
    // For kReleaseText the released text.
    std::vector<std::u16string> texts;
    // kReleaseText: the pointer was one this host answered and had not
    // released yet.
    bool ownText = false;
    // kShareValueAccess and kSessionReady: a copy of the table handed over.
    bool accessGiven = false;
    ValueAccessTable access{};
    PluginCallbackTable** plugIns = nullptr;  // kSessionReady
    std::intptr_t extra = 0;                  // kShareValueAccess
    // The function's answer, for those that answer a number.
    std::intptr_t answer = 0;
};

class FakeHost;

// The context of the fake's service table: leads back to the fake.
struct FakeServiceContext {
    FakeHost* host;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The record with both functions, or with the chosen ones left null.
    HostCallbacks Callbacks(bool withGet = true, bool withSet = true);

    // ---- Stored values ----
    void SetValue(const std::u16string& name, Bytes bytes);
    void RemoveValue(const std::u16string& name);
    std::optional<Bytes> Value(const std::u16string& name) const;
    const std::map<std::u16string, Bytes>& Values() const { return values_; }

    // ---- Scripting ----
    // Every get (set) call for `name` answers `answer` and delivers (stores)
    // nothing; the get call still reports the size.
    void RefuseGet(const std::u16string& name, int answer = 0);
    void RefuseSet(const std::u16string& name, int answer = 0);
    // The next get calls for `name` answer these, one per call, before the
    // ordinary behaviour resumes. An answer of 1 still delivers only when the
    // value fits the buffer.
    void ScriptGetAnswers(const std::u16string& name, std::vector<int> answers);
    // Get calls for `name` report this size instead of the value's own.
    void ScriptNeededSize(const std::u16string& name, std::uint32_t needed);
    // Called at the start of every get and set call with the call's kind and
    // name, before it is answered, as a host that does work of its own in
    // its callbacks (calling the module again, say).
    void OnStorageCall(std::function<void(FakeHostCall::Kind, const std::u16string&)> hook);

    // ---- Call log ----
    const std::vector<FakeHostCall>& Calls() const { return calls_; }
    std::vector<FakeHostCall> CallsFor(const std::u16string& name) const;
    void ClearCalls() { calls_.clear(); }

    // ---- Services ----
    // The service table with every function, or with the chosen ones left
    // out (null). Its context is not the storage context.
    HostServiceTable ServiceTable(std::set<ServiceFunction> leftOut = {});
    // What functions 1, 2 and 3 answer: a new text each call (released with
    // function 9), or null for nullopt.
    void SetHostText(ServiceFunction function, std::optional<std::u16string> text);
    // What functions 6, 7 and 10 answer (at first 0, 1 and 1).
    void SetNumber(ServiceFunction function, int answer);
    // What function 11 answers for `key`: the text (kept by this host), or
    // null for nullopt. An unscripted key answers the default text it is
    // given.
    void SetSettingText(const std::u16string& key, std::optional<std::u16string> text);
    // What function 14 answers for `key`; an unscripted key answers "".
    void SetListText(const std::u16string& key, std::optional<std::u16string> text);
    // What function 5 answers (at first 0).
    void SetShareAnswer(std::intptr_t answer);
    // Called during functions 5 and 13 with the table handed over, so a test
    // can use it while it is valid.
    void OnValueAccess(std::function<void(const ValueAccessTable&)> hook);

    // Texts answered by functions 1 to 3 and not released yet.
    std::size_t UnreleasedTexts() const { return handedTexts_.size(); }

    const std::vector<FakeServiceCall>& ServiceCalls() const { return serviceCalls_; }
    std::vector<FakeServiceCall> ServiceCallsOf(ServiceFunction function) const;
    void ClearServiceCalls() { serviceCalls_.clear(); }

    // The service functions, called through the service context.
    const char16_t* HostText(ServiceFunction function);
    std::intptr_t ShareValueAccess(const char16_t* name, const ValueAccessTable* access,
                                   std::intptr_t extra);
    int Number(ServiceFunction function);
    void ReleaseText(char16_t* text);
    const char16_t* SettingText(const char16_t* key, const char16_t* defaultText,
                                const char16_t* modelName);
    void ModelLoaded(const char16_t* modelName);
    void SessionReady(const char16_t* modelName, const ValueAccessTable* access,
                      PluginCallbackTable** plugIns);
    const char16_t* ListText(const char16_t* key);

    // The record's functions, called through the context pointer.
    int GetData(const char16_t* name, void* buffer, std::uint32_t bufferSize,
                std::uint32_t* needed);
    int SetData(const char16_t* name, const void* data, std::uint32_t byteCount);

private:
    std::map<std::u16string, Bytes> values_;
    std::map<std::u16string, int> refusedGets_;
    std::map<std::u16string, int> refusedSets_;
    std::map<std::u16string, std::deque<int>> scriptedGetAnswers_;
    std::map<std::u16string, std::uint32_t> scriptedNeeded_;
    std::vector<FakeHostCall> calls_;
    std::function<void(FakeHostCall::Kind, const std::u16string&)> storageHook_;

    FakeServiceContext serviceContext_{this};
    std::map<ServiceFunction, std::optional<std::u16string>> hostTexts_;
    std::map<ServiceFunction, int> numbers_;
    std::map<std::u16string, std::optional<std::u16string>> settingTexts_;
    std::map<std::u16string, std::optional<std::u16string>> listTexts_;
    std::intptr_t shareAnswer_ = 0;
    std::function<void(const ValueAccessTable&)> valueAccessHook_;
    std::set<char16_t*> handedTexts_;
    std::vector<FakeServiceCall> serviceCalls_;
};

}  // namespace capsdb::test
