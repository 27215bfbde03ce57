#pragma once
// A host for tests: keeps named byte values, logs every call the module makes
// and answers as scripted. Callbacks() gives the HostCallbacks record a host
// would hand to the module; its context is this object, which must outlive
// every adapter built over the record.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/api/host_callbacks.h"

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

class FakeHost {
public:
    FakeHost() = default;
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

    // ---- Call log ----
    const std::vector<FakeHostCall>& Calls() const { return calls_; }
    std::vector<FakeHostCall> CallsFor(const std::u16string& name) const;
    void ClearCalls() { calls_.clear(); }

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
};

}  // namespace capsdb::test
