// Builds model "M" from arbitrary model document bytes, then checks the
// hidden support features the build adds. The first byte chooses how the
// rest becomes the document:
//   0: the document as it is;
//   1: the items of model "M": the rest inside
//      <psd version="1.0"><model id="M">...</model></psd>.
// Whatever the document holds, the build never crashes, hangs or reads past
// the data; a model that is built has one "supportduplex", "supportcollate"
// and "supportstaple" each (made here or taken from the document), and one
// made here offers "off" alone or "on" and "off", its last rule fixing "on".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_loader.h"

namespace {

using namespace capsdb;

void CheckFeature(CapsModel& model, std::u16string_view name) {
    std::size_t count = 0;
    CapsItem* found = nullptr;
    for (CapsItem* item : model.GetItems()) {
        if (item->GetName() == name) {
            ++count;
            found = item;
        }
    }
    if (count != 1) __builtin_trap();
    // One the document defined is left as it is.
    if (found->GetPriority() != 200 || found->GetCategory() != u"feature" ||
        !found->IsHiddenAsLoaded())
        return;
    auto* pickOne = dynamic_cast<PickOneItem*>(found);
    if (pickOne == nullptr) return;
    const std::vector<PickOneEntry*> entries = pickOne->GetEntries();
    if (entries.empty() || entries.back()->GetName() != u"off") return;
    const RuleList& rules = found->GetRules();
    if (entries.size() == 1) {
        if (!rules.empty() || found->GetCurrentValue() != u"off") __builtin_trap();
    } else if (entries.size() == 2 && entries.front()->GetName() == u"on") {
        if (rules.empty() || rules.back()->GetFixValueAttribute().GetValue() != u"on" ||
            !rules.back()->GetConditions().empty())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> bytes;
    if (data[0] % 2 == 1) {
        const std::string head = "<psd version=\"1.0\"><model id=\"M\">";
        const std::string tail = "</model></psd>";
        bytes.assign(head.begin(), head.end());
        bytes.insert(bytes.end(), data + 1, data + size);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    } else {
        bytes.assign(data + 1, data + size);
    }
    auto document = PsdDocument::Create(bytes);
    const std::string innerText = "<innerpsd/>";
    auto inner = PsdDocument::Create(std::vector<std::uint8_t>(innerText.begin(), innerText.end()));
    if (!document || !inner) return 0;

    const HostServices services{u"fuzz"};
    std::unique_ptr<CapsModel> model;
    try {
        model = CapsModel::BuildFromPsd(u"M", *document, *inner, &services, false, nullptr);
    } catch (const std::exception&) {
        // A default that expands to nothing ends the build (the loader's
        // own answer); the features are not reached then.
        return 0;
    }
    if (!model) return 0;
    for (std::u16string_view name : {u"supportduplex", u"supportcollate", u"supportstaple"})
        CheckFeature(*model, name);
    model->RevalidateAll();
    return 0;
}
