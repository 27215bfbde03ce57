#include "tests/support/fake_host.h"

#include <cstring>

namespace capsdb::test {

namespace {

std::u16string NameOf(const char16_t* name) {
    return name != nullptr ? std::u16string(name) : std::u16string();
}

extern "C" int FakeHostGetData(void* context, const char16_t* name, void* buffer,
                               std::uint32_t bufferSize, std::uint32_t* needed) {
    return static_cast<FakeHost*>(context)->GetData(name, buffer, bufferSize, needed);
}

extern "C" int FakeHostSetData(void* context, const char16_t* name, const void* data,
                               std::uint32_t byteCount) {
    return static_cast<FakeHost*>(context)->SetData(name, data, byteCount);
}

}  // namespace

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

HostCallbacks FakeHost::Callbacks(bool withGet, bool withSet) {
    HostCallbacks callbacks{};
    callbacks.context = this;
    callbacks.getData = withGet ? &FakeHostGetData : nullptr;
    callbacks.setData = withSet ? &FakeHostSetData : nullptr;
    return callbacks;
}

void FakeHost::SetValue(const std::u16string& name, Bytes bytes) {
    values_[name] = std::move(bytes);
}

void FakeHost::RemoveValue(const std::u16string& name) {
    values_.erase(name);
}

std::optional<Bytes> FakeHost::Value(const std::u16string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void FakeHost::RefuseGet(const std::u16string& name, int answer) {
    refusedGets_[name] = answer;
}

void FakeHost::RefuseSet(const std::u16string& name, int answer) {
    refusedSets_[name] = answer;
}

void FakeHost::ScriptGetAnswers(const std::u16string& name, std::vector<int> answers) {
    auto& queue = scriptedGetAnswers_[name];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void FakeHost::ScriptNeededSize(const std::u16string& name, std::uint32_t needed) {
    scriptedNeeded_[name] = needed;
}

std::vector<FakeHostCall> FakeHost::CallsFor(const std::u16string& name) const {
    std::vector<FakeHostCall> calls;
    for (const FakeHostCall& call : calls_)
        if (call.name == name)
            calls.push_back(call);
    return calls;
}

int FakeHost::GetData(const char16_t* name, void* buffer, std::uint32_t bufferSize,
                      std::uint32_t* needed) {
    const std::u16string key = NameOf(name);
    const auto value = values_.find(key);
    const bool present = value != values_.end();
    const std::uint32_t size = present ? static_cast<std::uint32_t>(value->second.size()) : 0;

    const auto scriptedNeeded = scriptedNeeded_.find(key);
    if (needed != nullptr)
        *needed = scriptedNeeded != scriptedNeeded_.end() ? scriptedNeeded->second : size;

    // A value is delivered when it exists and fits the buffer.
    const bool fits = present && bufferSize >= size && (buffer != nullptr || size == 0);
    int answer = fits ? 1 : 0;
    bool deliver = fits;
    if (const auto refused = refusedGets_.find(key); refused != refusedGets_.end()) {
        answer = refused->second;
        deliver = false;
    } else if (auto script = scriptedGetAnswers_.find(key);
               script != scriptedGetAnswers_.end() && !script->second.empty()) {
        answer = script->second.front();
        script->second.pop_front();
        deliver = fits && answer == 1;
    }
    if (deliver && size != 0)
        std::memcpy(buffer, value->second.data(), size);

    calls_.push_back({FakeHostCall::Kind::kGetData, key, buffer != nullptr, bufferSize, answer});
    return answer;
}

int FakeHost::SetData(const char16_t* name, const void* data, std::uint32_t byteCount) {
    const std::u16string key = NameOf(name);
    int answer = 1;
    bool store = true;
    if (const auto refused = refusedSets_.find(key); refused != refusedSets_.end()) {
        answer = refused->second;
        store = false;
    } else if (data == nullptr && byteCount != 0) {
        answer = 0;  // nothing to store
        store = false;
    }
    if (store) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        values_[key] = byteCount != 0 ? Bytes(bytes, bytes + byteCount) : Bytes();
    }
    calls_.push_back({FakeHostCall::Kind::kSetData, key, data != nullptr, byteCount, answer});
    return answer;
}

}  // namespace capsdb::test
