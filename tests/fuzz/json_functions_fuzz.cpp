// Feeds arbitrary text to the two JSON functions on a created object and to
// their parsers. The first byte chooses how the rest becomes UTF-16 text:
//   even: the rest as UTF-8, decoded (JSON-like seeds stay readable);
//   odd:  the rest as raw little-endian UTF-16 units, lone surrogates and
//         NULs included.
// Whatever the text holds, nothing crashes, the multi-item set leaves the
// model stale, the multi-item reset leaves it stale after revalidating it,
// and the object still answers its model name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/module.h"
#include "tests/support/fake_host.h"
#include "tests/support/fuzz_session.h"
#include "tests/support/psd_package_builder.h"

namespace {

using namespace capsdb;

struct Session {
    Session() {
        static const int anchor = 0;
        ModuleHandle.store(&anchor);
        platform::SetModuleFileNameForTesting(&anchor, (folder.Path() / "capsdb64.so").u16string());
        test::PsdPackageBuilder main = test::MainPackage();
        main.Remove(u"extcapsdata.psd").Remove(u"extcapsdata.chk");
        if (!main.WriteTo(folder.Path() / "capsdb64.psz")) std::abort();
        callbacks = host.Callbacks();
        services = host.ServiceTable();
        object =
            exported::CreateObject(u"Sample P10", &callbacks, &services, u"fuzz", 0, 0, nullptr);
        if (object == nullptr) std::abort();
    }

    test::ScratchFolder folder;
    test::FakeHost host;
    HostCallbacks callbacks{};
    HostServiceTable services{};
    CapsDBObject* object = nullptr;
};

std::u16string TextOf(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    if (mode % 2 == 0) {
        return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& session = test::FuzzSession<Session>();
    const std::u16string text = TextOf(data, size);

    // The parsers answer only well-formed pairs and names.
    const NameValuePairs pairs = ParseNameValueJson(text);
    const std::vector<std::u16string> names = ParseNameListJson(text);
    if (WideToUtf8(text).empty() && !(pairs.empty() && names.empty())) std::abort();

    // The exported functions take the text up to its first NUL, as a host
    // hands it over.
    exported::SetMultiItemCurrentValue(session.object, text.c_str());
    if (session.object->IsFinalized()) std::abort();
    exported::ResetMultiItemCurrentValue(session.object, text.c_str());
    if (session.object->IsFinalized()) std::abort();

    char16_t* model = exported::GetModelName(session.object);
    if (model == nullptr || std::u16string(model) != u"Sample P10") std::abort();
    ReleaseHostText(model);
    ReleaseHostText(exported::GetItemCurrentValue(session.object, u"paper_size"));
    return 0;
}
