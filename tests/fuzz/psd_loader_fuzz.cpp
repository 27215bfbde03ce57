// Builds a model with the PSD loader from arbitrary documents. The input is a
// model document, optionally followed by a NUL byte and an inner-data
// document; without one the loader takes the inner data of the standard test
// package. The model built is the first model element's id (or "Sample P10"
// when there is none), so that mutated documents keep reaching the items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/xml/xml_selection.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_loader.h"
#include "tests/support/psd_package_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& StandardInnerData() {
    static const Bytes bytes =
        capsdb::test::TextBytes(capsdb::test::ReadFixture("psd/innerdata.xml"));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* separator = data;
    while (separator != end && *separator != 0) ++separator;
    const Bytes modelBytes(data, separator);
    const Bytes innerBytes = separator == end ? StandardInnerData() : Bytes(separator + 1, end);

    const std::unique_ptr<capsdb::PsdDocument> model = capsdb::PsdDocument::Create(modelBytes);
    const std::unique_ptr<capsdb::PsdDocument> inner = capsdb::PsdDocument::Create(innerBytes);
    if (!model || !inner) return 0;

    std::u16string modelId = u"Sample P10";
    const std::vector<capsdb::XmlElement> models = capsdb::SelectXmlElements(*model, u"/psd/model");
    if (!models.empty() && models.front().GetAttribute(u"id").HasValue())
        modelId = models.front().GetAttribute(u"id").GetValue();

    try {
        capsdb::PsdLoader loader(nullptr, nullptr);
        capsdb::CapsModel built;
        if (!loader.LoadModel(modelId, *model, *inner, built)) return 0;
        // Every item the loader added can be found again by its name.
        for (const auto& item : built.GetItems()) {
            if (item == nullptr || built.FindItem(item->GetName()) == nullptr) std::abort();
        }
    } catch (const std::exception&) {
        // A default that expands to nothing is reported by an exception.
    }
    return 0;
}
