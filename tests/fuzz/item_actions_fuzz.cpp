// Reads cached item filters from arbitrary bytes stored as the host's cache
// value, then works the model they were placed in. The first byte chooses
// how the rest becomes the value:
//   0: stored as it is (exercising the unpacking);
//   1: the cache header (model name, empty stamp) followed by the rest,
//      packed;
//   2: the header, a filter tag and a filter's own item part naming one of
//      the model's items (both chosen by the second byte), then the rest as
//      the filter's records and further filters, packed; the second byte
//      also puts up to 336 filters of that kind without records around the
//      item before it, across the bound of filters of a kind per item;
//   3: the rest as an action document, whose index must answer each path
//      that the passes build exactly as libxml2 selects it.
// Whatever the value holds, reading never crashes, hangs or reads past the
// data, and a value that placed no filter answers false (the document is
// then read again).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/number_text.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/item_actions.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/range_item.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_builders.h"

namespace {

using namespace capsdb;

constexpr char16_t kModelName[] = u"Fuzz Model";
const char16_t* const kItemNames[] = {u"papersize", u"inputtray", u"width_inch", u"width_mm"};
const char16_t* const kTags[] = {u"chainfilter", u"correctfileter", u"conversionchainfilter"};

std::unique_ptr<CapsModel> MakeModel() {
    auto model = std::make_unique<CapsModel>();
    CapsModel* m = model.get();
    m->AddItem(test::MakePickOneItem(
        m, {.name = u"papersize", .rawDefault = u"A4", .entries = test::Named({u"A4", u"A3"})}));
    m->AddItem(test::MakePickOneItem(m, {.name = u"inputtray",
                                         .rawDefault = u"auto",
                                         .entries = test::Named({u"auto", u"tray2"})}));
    m->AddItem(std::make_unique<RangeItem>(u"width_inch", u"feature", u"850", false, 0,
                                           std::vector<DataInfoEntry>{}, RuleList{}, 0, 100000, 1,
                                           1));
    m->AddItem(std::make_unique<RangeItem>(u"width_mm", u"feature", u"2159", false, 0,
                                           std::vector<DataInfoEntry>{}, RuleList{}, 0, 100000, 1,
                                           1));
    return model;
}

void WriteOwnPart(BinaryArchive& archive, const std::u16string& name) {
    archive.WriteInt32(0);
    archive.WriteString(name);
    archive.WriteString(u"");
    archive.WriteByte(0);
    archive.WriteByte(0);
    archive.WriteString(u"");
    archive.WriteString(u"");
    archive.WriteByte(1);
    archive.WriteByte(1);
    archive.WriteString(u"nooption");
    archive.WriteInt32(0);
    archive.WriteInt32(0);
    archive.WriteString(u"");
    archive.WriteInt32(0);
}

// The index of an action document against the selections of the paths it
// stands for, element by element.
void CompareActionIndex(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<XmlDocument> xml = XmlDocument::CreateFromMemory(bytes);
    if (!xml) return;
    const ActionDocument document(std::move(xml));
    // The index over the read-only form the passes read.
    const ActionDocument readOnly(XmlDocument::CreateReadOnlyFromMemory(bytes));
    // The same elements as far as the passes read them.
    const auto same = [](const std::vector<XmlElement>& mine, const std::vector<XmlElement>& theirs) {
        if (mine.size() != theirs.size()) return false;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (mine[i].GetName() != theirs[i].GetName()) return false;
            for (const char16_t* attribute :
                 {u"trigger", u"target", u"value", u"type", u"expression", u"name"}) {
                const XmlAttributeValue a = mine[i].GetAttribute(attribute);
                const XmlAttributeValue b = theirs[i].GetAttribute(attribute);
                if (a.HasValue() != b.HasValue() || a.GetValue() != b.GetValue()) return false;
            }
        }
        return true;
    };
    // The index's answer, which it must give, against libxml2's.
    const auto compare = [&](const std::u16string& path) {
        const std::optional<std::vector<XmlElement>> mine = document.SelectIndexed(path);
        const std::vector<XmlElement> theirs = document.GetXmlDocument()->SelectElements(path);
        if (!mine || !same(*mine, theirs)) __builtin_trap();
        const std::optional<std::vector<XmlElement>> readOnlyAnswer = readOnly.SelectIndexed(path);
        if (!readOnlyAnswer || !same(*readOnlyAnswer, theirs)) __builtin_trap();
        return theirs;
    };
    for (const XmlElement& item : compare(kActionItemsPath)) {
        const std::u16string itemPath = ActionItemPath(item.GetAttribute(u"name").GetValue());
        for (const ActionEntryKind kind :
             {ActionEntryKind::Chain, ActionEntryKind::Correction, ActionEntryKind::Conversion}) {
            const std::u16string entriesPath = ActionEntriesPath(itemPath, kind);
            const std::size_t entries = compare(entriesPath).size();
            std::u16string n = u"1";
            for (std::size_t position = 1; position <= entries + 1; ++position) {
                compare(ActionEntryPath(entriesPath, n) + u"/condition");
                n = IncrementDecimalString(n);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0] % 4;
    if (mode == 3) {
        CompareActionIndex(std::span<const std::uint8_t>(data + 1, size - 1));
        return 0;
    }
    const std::uint8_t choice = data[1];
    std::vector<std::uint8_t> value;
    if (mode == 0) {
        value.assign(data + 1, data + size);
    } else {
        BinaryArchive archive;
        archive.WriteString(kModelName);
        archive.WriteString(u"");
        std::size_t rest = 1;
        if (mode == 2) {
            const int before = (choice / 12) * 16;
            for (int i = 0; i <= before; ++i) {
                archive.WriteString(kTags[choice % 3]);
                WriteOwnPart(archive, kItemNames[(choice / 3) % 4]);
                if (i < before) archive.WriteInt32(0);
            }
            rest = 2;
        }
        for (std::size_t i = rest; i < size; ++i) archive.WriteByte(data[i]);
        value = archive.GetPacked();
    }

    test::FakeHost host;
    if (!value.empty()) host.SetValue(u"CDB_ACTIONPSD", value);
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);

    auto model = MakeModel();
    std::u16string stamp;
    const bool placed = ReadCachedActions(nullptr, model.get(), stamp, storage, kModelName);

    // Every item is still there, once, under its name, and at most the
    // placed filters lie around it, no more of a kind than a document gives.
    if (model->ItemCount() != 4) __builtin_trap();
    bool anyFilter = false;
    for (const char16_t* name : kItemNames) {
        CapsItem* item = model->FindItem(name);
        if (item == nullptr || item->GetName() != name) __builtin_trap();
        if (item->GetBaseItem() == nullptr) __builtin_trap();
        anyFilter = anyFilter || item->GetBaseItem() != item;
        std::size_t ofKind[3] = {};
        for (CapsItem* layer = item; layer != item->GetBaseItem(); layer = layer->GetInnerItem()) {
            const std::size_t kind = dynamic_cast<ChainFilter*>(layer)        ? 0
                                     : dynamic_cast<CorrectionFilter*>(layer) ? 1
                                                                              : 2;
            if (++ofKind[kind] > kMaxActionFiltersPerItem) __builtin_trap();
        }
    }
    if (placed != anyFilter) __builtin_trap();

    // Work the filters: revalidate, set each item both ways, write them out.
    model->RevalidateAll();
    for (const char16_t* name : kItemNames) {
        CapsItem* item = model->FindItem(name);
        item->SetCurrentValue(u"A3", 0);
        item->SetCurrentValue(u"1000", 0);
        item->SetCurrentValue(u"tray2", 1);
        item->SetDefaultValue(u"100");
        BinaryArchive out;
        item->Serialize(out);
    }
    model->RevalidateAll();
    return 0;
}
