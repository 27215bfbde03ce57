/*
 * Implements the fake host. C-callable trampolines turn each storage callback or service call from
 * the module back into a FakeHost member, which logs it and answers from the values and scripts
 * the test set. Storage callbacks get the FakeHost itself as context, while service functions get
 * its FakeServiceContext, so each trampoline casts to the matching type. Texts handed out by the
 * string services are heap copies tracked per host in handedTexts_ and in a process-wide owner map
 * guarded by one mutex. The release service receives no context, so it must find the owning host
 * from the pointer alone.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace capsdb::test {

namespace {

// The release function takes no context: the host finds the text's owner
// among the live fakes.
std::mutex& RegistryMutex() {
    // Function-local statics are built on first use, so every host, whenever it is constructed,
    // finds the registry ready.
    static std::mutex mutex;
    return mutex;
}

std::set<FakeHost*>& LiveHosts() {
    static std::set<FakeHost*> hosts;
    return hosts;
}

// Maps each text a host has handed out and not yet released to that host; HostText adds entries,
// while release and destruction remove them.
std::map<const char16_t*, FakeHost*>& TextOwners() {
    static std::map<const char16_t*, FakeHost*> owners;
    return owners;
}

std::u16string TextOf(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

std::u16string NameOf(const char16_t* name) {
    return name != nullptr ? std::u16string(name) : std::u16string();
}

// Storage trampolines: the context is the FakeHost itself, as Callbacks() sets it.
extern "C" int FakeHostGetData(void* context, const char16_t* name, void* buffer,
                               std::uint32_t bufferSize, std::uint32_t* needed) {
    return static_cast<FakeHost*>(context)->GetData(name, buffer, bufferSize, needed);
}

extern "C" int FakeHostSetData(void* context, const char16_t* name, const void* data,
                               std::uint32_t byteCount) {
    return static_cast<FakeHost*>(context)->SetData(name, data, byteCount);
}

// The service context is the FakeServiceContext from ServiceTable(), not the host, so passing the
// storage context here would be misread.
FakeHost& HostOf(void* context) { return *static_cast<FakeServiceContext*>(context)->host; }

extern "C" const char16_t* FakeHostDriverName(void* context) {
    return HostOf(context).HostText(ServiceFunction::kDriverName);
}

extern "C" const char16_t* FakeHostPrinterName(void* context) {
    return HostOf(context).HostText(ServiceFunction::kPrinterName);
}

extern "C" const char16_t* FakeHostThirdString(void* context) {
    return HostOf(context).HostText(ServiceFunction::kThirdString);
}

extern "C" std::intptr_t FakeHostShareValueAccess(void* context, const char16_t* name,
                                                  const ValueAccessTable* access,
                                                  std::intptr_t extra) {
    return HostOf(context).ShareValueAccess(name, access, extra);
}

extern "C" int FakeHostSpoolFormat(void* context) {
    return HostOf(context).Number(ServiceFunction::kSpoolFormat);
}

extern "C" int FakeHostDirectPrinting(void* context) {
    return HostOf(context).Number(ServiceFunction::kDirectPrinting);
}

extern "C" int FakeHostHostMode(void* context) {
    return HostOf(context).Number(ServiceFunction::kHostMode);
}

extern "C" void FakeHostReleaseText(char16_t* text) {
    std::vector<FakeHost*> hosts;
    {
        // Owners are copied out under the lock and released after it, because ReleaseText takes
        // the same non-recursive mutex and calling it inside would deadlock.
        std::lock_guard<std::mutex> lock(RegistryMutex());
        const auto owner = TextOwners().find(text);
        // A pointer no live host owns is offered to every live host; each logs a kReleaseText call
        // with ownText false and frees nothing.
        if (owner != TextOwners().end())
            hosts.push_back(owner->second);
        else
            hosts.assign(LiveHosts().begin(), LiveHosts().end());
    }
    for (FakeHost* host : hosts) host->ReleaseText(text);
}

extern "C" const char16_t* FakeHostSettingText(void* context, const char16_t* key,
                                               const char16_t* defaultText,
                                               const char16_t* modelName) {
    return HostOf(context).SettingText(key, defaultText, modelName);
}

extern "C" void FakeHostModelLoaded(void* context, const char16_t* modelName) {
    HostOf(context).ModelLoaded(modelName);
}

extern "C" void FakeHostSessionReady(void* context, const char16_t* modelName,
                                     const ValueAccessTable* access,
                                     PluginCallbackTable** plugIns) {
    HostOf(context).SessionReady(modelName, access, plugIns);
}

extern "C" const char16_t* FakeHostListText(void* context, const char16_t* key) {
    return HostOf(context).ListText(key);
}

}  // namespace

// Functions 1 to 3 start with texts, and 6, 7 and 10 start with numbers; any other function has no
// entry in these maps.
FakeHost::FakeHost()
    : hostTexts_{{ServiceFunction::kDriverName, u"Fake Driver"},
                 {ServiceFunction::kPrinterName, u"Fake Printer"},
                 {ServiceFunction::kThirdString, u"Fake Third"}},
      numbers_{{ServiceFunction::kSpoolFormat, 0},
               {ServiceFunction::kDirectPrinting, 1},
               {ServiceFunction::kHostMode, 1}} {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Registered so that a release of an unknown pointer can reach this host.
    LiveHosts().insert(this);
}

FakeHost::~FakeHost() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    LiveHosts().erase(this);
    // Texts the module never released are freed here and dropped from the owner map, so a later
    // release of such a pointer falls to the every-host branch.
    for (char16_t* text : handedTexts_) {
        TextOwners().erase(text);
        delete[] text;
    }
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

HostCallbacks FakeHost::Callbacks(bool withGet, bool withSet) {
    // Value-initialized, so with withGet or withSet false the matching slot stays null; the
    // context is this FakeHost.
    HostCallbacks callbacks{};
    callbacks.context = this;
    callbacks.getData = withGet ? &FakeHostGetData : nullptr;
    callbacks.setData = withSet ? &FakeHostSetData : nullptr;
    return callbacks;
}

void FakeHost::SetValue(const std::u16string& name, Bytes bytes) {
    values_[name] = std::move(bytes);
}

void FakeHost::RemoveValue(const std::u16string& name) { values_.erase(name); }

std::optional<Bytes> FakeHost::Value(const std::u16string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FakeHost::RefuseGet(const std::u16string& name, int answer) { refusedGets_[name] = answer; }

void FakeHost::RefuseSet(const std::u16string& name, int answer) { refusedSets_[name] = answer; }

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
        if (call.name == name) calls.push_back(call);
    return calls;
}

int FakeHost::GetData(const char16_t* name, void* buffer, std::uint32_t bufferSize,
                      std::uint32_t* needed) {
    const std::u16string key = NameOf(name);
    // The hook runs before the value is looked up, so a value it sets or removes already shapes
    // this answer, and any calls it causes are logged before this one.
    if (storageHook_) storageHook_(FakeHostCall::Kind::kGetData, key);
    const auto value = values_.find(key);
    const bool present = value != values_.end();
    const std::uint32_t size = present ? static_cast<std::uint32_t>(value->second.size()) : 0;

    const auto scriptedNeeded = scriptedNeeded_.find(key);
    // needed is reported whatever the answer, even for a refused name, and a scripted size
    // replaces the real one.
    if (needed != nullptr)
        *needed = scriptedNeeded != scriptedNeeded_.end() ? scriptedNeeded->second : size;

    // A value is delivered when it exists and fits the buffer.
    const bool fits = present && bufferSize >= size && (buffer != nullptr || size == 0);
    int answer = fits ? 1 : 0;
    bool deliver = fits;
    // A refusal wins over scripted answers and leaves the script queue untouched; a scripted
    // answer is consumed only when no refusal is set.
    if (const auto refused = refusedGets_.find(key); refused != refusedGets_.end()) {
        answer = refused->second;
        deliver = false;
    } else if (auto script = scriptedGetAnswers_.find(key);
               script != scriptedGetAnswers_.end() && !script->second.empty()) {
        answer = script->second.front();
        script->second.pop_front();
        // A scripted 1 for a 10-byte value and a 4-byte buffer answers 1 but copies nothing.
        deliver = fits && answer == 1;
    }
    if (deliver && size != 0) std::memcpy(buffer, value->second.data(), size);

    // Logged after the answer is settled, with whether a buffer was given rather than its address.
    calls_.push_back({FakeHostCall::Kind::kGetData, key, buffer != nullptr, bufferSize, answer});
    return answer;
}

int FakeHost::SetData(const char16_t* name, const void* data, std::uint32_t byteCount) {
    const std::u16string key = NameOf(name);
    if (storageHook_) storageHook_(FakeHostCall::Kind::kSetData, key);
    int answer = 1;
    bool store = true;
    // The refusal is checked first. Then null data with a nonzero count answers 0, while null data
    // with count 0 stores an empty value and answers 1.
    if (const auto refused = refusedSets_.find(key); refused != refusedSets_.end()) {
        answer = refused->second;
        store = false;
    } else if (data == nullptr && byteCount != 0) {
        answer = 0;  // nothing to store
        store = false;
    }
    if (store) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Replaces any earlier value for the name; a count of 0 never reads data.
        values_[key] = byteCount != 0 ? Bytes(bytes, bytes + byteCount) : Bytes();
    }
    calls_.push_back({FakeHostCall::Kind::kSetData, key, data != nullptr, byteCount, answer});
    return answer;
}

HostServiceTable FakeHost::ServiceTable(std::set<ServiceFunction> leftOut) {
    // leftOut is taken by value and read only here; since the table starts value-initialized,
    // left-out slots stay null.
    const auto offered = [&leftOut](ServiceFunction function) {
        return leftOut.count(function) == 0;
    };
    HostServiceTable table{};
    // Points at serviceContext_, which leads back to this host through HostOf.
    table.context = &serviceContext_;
    if (offered(ServiceFunction::kDriverName)) table.driverName = &FakeHostDriverName;
    if (offered(ServiceFunction::kPrinterName)) table.printerName = &FakeHostPrinterName;
    if (offered(ServiceFunction::kThirdString)) table.thirdString = &FakeHostThirdString;
    if (offered(ServiceFunction::kShareValueAccess))
        table.shareValueAccess = &FakeHostShareValueAccess;
    if (offered(ServiceFunction::kSpoolFormat)) table.spoolFormat = &FakeHostSpoolFormat;
    if (offered(ServiceFunction::kDirectPrinting)) table.directPrinting = &FakeHostDirectPrinting;
    if (offered(ServiceFunction::kReleaseText)) table.releaseText = &FakeHostReleaseText;
    if (offered(ServiceFunction::kHostMode)) table.hostMode = &FakeHostHostMode;
    if (offered(ServiceFunction::kSettingText)) table.settingText = &FakeHostSettingText;
    if (offered(ServiceFunction::kModelLoaded)) table.modelLoaded = &FakeHostModelLoaded;
    if (offered(ServiceFunction::kSessionReady)) table.sessionReady = &FakeHostSessionReady;
    if (offered(ServiceFunction::kListText)) table.listText = &FakeHostListText;
    return table;
}

void FakeHost::SetHostText(ServiceFunction function, std::optional<std::u16string> text) {
    hostTexts_[function] = std::move(text);
}

void FakeHost::SetNumber(ServiceFunction function, int answer) { numbers_[function] = answer; }

void FakeHost::SetSettingText(const std::u16string& key, std::optional<std::u16string> text) {
    settingTexts_[key] = std::move(text);
}

void FakeHost::SetListText(const std::u16string& key, std::optional<std::u16string> text) {
    listTexts_[key] = std::move(text);
}

void FakeHost::SetShareAnswer(std::intptr_t answer) { shareAnswer_ = answer; }

void FakeHost::OnStorageCall(std::function<void(FakeHostCall::Kind, const std::u16string&)> hook) {
    storageHook_ = std::move(hook);
}

void FakeHost::OnValueAccess(std::function<void(const ValueAccessTable&)> hook) {
    valueAccessHook_ = std::move(hook);
}

std::vector<FakeServiceCall> FakeHost::ServiceCallsOf(ServiceFunction function) const {
    std::vector<FakeServiceCall> calls;
    for (const FakeServiceCall& call : serviceCalls_)
        if (call.function == function) calls.push_back(call);
    return calls;
}

// Each call with a scripted text answers a fresh zero-terminated heap copy, owned by this host
// until released. Nullopt or an unscripted function answers null and still logs the call.
const char16_t* FakeHost::HostText(ServiceFunction function) {
    FakeServiceCall call{function, {}};
    const auto scripted = hostTexts_.find(function);
    char16_t* text = nullptr;
    if (scripted != hostTexts_.end() && scripted->second) {
        const std::u16string& value = *scripted->second;
        // The trailing () zero-fills the array, which provides the terminator at value.size().
        text = new char16_t[value.size() + 1]();
        std::copy(value.begin(), value.end(), text);
        handedTexts_.insert(text);
        // handedTexts_ belongs to this host and is touched without the lock; only the shared owner
        // map takes the mutex.
        std::lock_guard<std::mutex> lock(RegistryMutex());
        TextOwners()[text] = this;
    }
    serviceCalls_.push_back(std::move(call));
    return text;
}

std::intptr_t FakeHost::ShareValueAccess(const char16_t* name, const ValueAccessTable* access,
                                         std::intptr_t extra) {
    // The table is copied into the log and then given to the hook, so the hook sees it while the
    // module's pointer is still live.
    FakeServiceCall call{ServiceFunction::kShareValueAccess, {TextOf(name)}};
    call.accessGiven = access != nullptr;
    if (access != nullptr) call.access = *access;
    call.extra = extra;
    call.answer = shareAnswer_;
    serviceCalls_.push_back(call);
    if (access != nullptr && valueAccessHook_) valueAccessHook_(*access);
    return shareAnswer_;
}

int FakeHost::Number(ServiceFunction function) {
    // operator[] inserts 0 for a function never scripted, so such a function answers 0.
    const int answer = numbers_[function];
    FakeServiceCall call{function, {}};
    call.answer = answer;
    serviceCalls_.push_back(std::move(call));
    return answer;
}

void FakeHost::ReleaseText(char16_t* text) {
    // The text is copied into the log before delete[], since the pointer is dead afterwards.
    FakeServiceCall call{ServiceFunction::kReleaseText, {TextOf(text)}};
    // Only a pointer still in handedTexts_ is freed; a second release of the same pointer, or a
    // foreign one, is only logged.
    if (handedTexts_.erase(text) != 0) {
        call.ownText = true;
        {
            std::lock_guard<std::mutex> lock(RegistryMutex());
            TextOwners().erase(text);
        }
        delete[] text;
    }
    serviceCalls_.push_back(std::move(call));
}

const char16_t* FakeHost::SettingText(const char16_t* key, const char16_t* defaultText,
                                      const char16_t* modelName) {
    serviceCalls_.push_back(
        {ServiceFunction::kSettingText, {TextOf(key), TextOf(defaultText), TextOf(modelName)}});
    const auto scripted = settingTexts_.find(TextOf(key));
    // An unscripted key hands back the module's own default pointer, which may be null. A scripted
    // text answers a pointer into settingTexts_ rather than a tracked copy, so it never enters
    // handedTexts_.
    if (scripted == settingTexts_.end()) return defaultText;
    return scripted->second ? scripted->second->c_str() : nullptr;
}

void FakeHost::ModelLoaded(const char16_t* modelName) {
    serviceCalls_.push_back({ServiceFunction::kModelLoaded, {TextOf(modelName)}});
}

void FakeHost::SessionReady(const char16_t* modelName, const ValueAccessTable* access,
                            PluginCallbackTable** plugIns) {
    FakeServiceCall call{ServiceFunction::kSessionReady, {TextOf(modelName)}};
    call.accessGiven = access != nullptr;
    if (access != nullptr) call.access = *access;
    call.plugIns = plugIns;
    serviceCalls_.push_back(call);
    if (access != nullptr && valueAccessHook_) valueAccessHook_(*access);
}

const char16_t* FakeHost::ListText(const char16_t* key) {
    serviceCalls_.push_back({ServiceFunction::kListText, {TextOf(key)}});
    const auto scripted = listTexts_.find(TextOf(key));
    // u"" is a string literal, so the empty answer stays valid and is not tracked for release.
    if (scripted == listTexts_.end()) return u"";
    return scripted->second ? scripted->second->c_str() : nullptr;
}

}  // namespace capsdb::test
