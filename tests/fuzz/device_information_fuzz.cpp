// Reads arbitrary UTF-8 text as a device's answers and applies them to one
// small model. Line 0 is the device's model name (a single digit 0 to 3
// stands for that model of BuiltInModelList); then every line "copy<TAB>
// enabled<TAB>mode<TAB>type" is the copy-control answer (enabled when
// "1"), every line "fn<TAB>name" a generic function type, and every other
// line "tray<TAB>paper" a tray entry. Checks that the paper-settings text
// reads back as the accepted pairs, in order, and that the other items took
// what the device answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/number_text.h"
#include "capsdb/common/record_codec.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/built_in_features.h"
#include "capsdb/custom/device_information.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/device/device_option_source.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace {

using namespace capsdb;

// The number of genericfunctiontype items the model holds, numbered from 1, so the check at the
// end compares at most the first three answered function types.
constexpr std::uint32_t kFunctionItems = 3;

// Answers each device query from the fields that ReadAnswers fills in, so an input fully decides
// what the device reports.
class AnsweringSource : public device::DeviceOptionSource {
public:
    bool GetTrays(std::vector<device::DeviceTrayEntry>* entries) override {
        *entries = trays;
        return true;
    }
    std::u16string GetModelName() override { return modelName; }
    // With no copy line read, this query fails. The main check expects ApplyDeviceInformation to
    // report true exactly when a copy line was read.
    bool GetCopyControl(device::CopyControlInfo* info) override {
        if (!copyAnswered) return false;
        *info = copy;
        return true;
    }
    // The list is copied even when it is empty, but the answer is false then, as if the device
    // gave no function types.
    bool GetGenericFunctionTypes(TextList* names) override {
        *names = functionTypes;
        return !names->empty();
    }

    std::u16string modelName;
    std::vector<device::DeviceTrayEntry> trays;
    bool copyAnswered = false;
    device::CopyControlInfo copy;
    TextList functionTypes;
};

// Built once and shared by every input. The tray and paper names with ':', ';' and '\\' make
// accepted pairs carry those characters, which the paper-settings text must hold so that
// ParseRecordList gives them back unchanged.
struct DeviceModel {
    CapsModel model;
    PaperSettingsTable* table = nullptr;

    DeviceModel() {
        test::PickOneSpec trays;
        trays.name = u"papersettings_inputtray";
        trays.rawDefault = u"tray1";
        trays.entries = test::Named({u"tray1", u"tray2", u"a:b", u"c;d", u"e\\f"});
        model.AddItem(test::MakePickOneItem(&model, trays));
        test::PickOneSpec papers;
        papers.name = u"papersettings_papersize";
        papers.rawDefault = u"a4";
        papers.entries = test::Named({u"a4", u"x:y", u"\\c"});
        model.AddItem(test::MakePickOneItem(&model, papers));
        // Created only after the input-tray and paper-size items are in the model. A null table
        // aborts at once, since every input's check reads it.
        auto paperSettings = CreatePaperSettingsTable(&model);
        if (!paperSettings) std::abort();
        // The raw pointer is taken before ownership moves into the model, and the model keeps the
        // table alive.
        table = paperSettings.get();
        model.AddItem(std::move(paperSettings));
        test::PickOneSpec accTray2;
        accTray2.name = u"acc_tray2";
        accTray2.rawDefault = u"off";
        accTray2.entries = test::Named({u"off", u"on"});
        model.AddItem(test::MakePickOneItem(&model, accTray2));
        for (const char16_t* name : {u"printer_copycontrolprint", u"printer_copycontrolprint_mode",
                                     u"printer_copycontrolprint_type"}) {
            model.AddItem(std::make_unique<StorageItem>(name, u"attribute", u""));
        }
        for (std::uint32_t number = 1; number <= kFunctionItems; ++number) {
            model.AddItem(std::make_unique<StorageItem>(
                u"genericfunctiontype" + UnsignedToText(number), u"attribute", u""));
        }
    }
};

// FindItem's result is used directly, so the item must exist. Only names that DeviceModel adds are
// passed.
bool IsEntry(CapsModel& model, std::u16string_view item, const std::u16string& name) {
    return model.FindItem(item)->IsValidValue(name);
}

std::u16string ValueOf(CapsModel& model, std::u16string_view name) {
    return model.FindItem(name)->GetCurrentValue();
}

void ReadAnswers(const std::u16string& text, AnsweringSource& source) {
    const TextList lines = SplitText(text, u"\n", false);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::u16string& line = lines[index];
        if (index == 0) {
            const bool digit = line.size() == 1 && line[0] >= u'0' && line[0] <= u'3';
            source.modelName = digit ? std::u16string(BuiltInModelList()[line[0] - u'0']) : line;
            continue;
        }
        TextList fields = SplitText(line, u"\t", false);
        if (fields.size() == 4 && fields[0] == u"copy") {
            source.copyAnswered = true;
            source.copy = device::CopyControlInfo{fields[1] == u"1", fields[2], fields[3]};
        } else if (fields.size() == 2 && fields[0] == u"fn") {
            source.functionTypes.push_back(fields[1]);
        } else if (fields.size() == 2) {
            source.trays.push_back(device::DeviceTrayEntry{fields[0], fields[1], {}, {}, false});
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Leaked on purpose-free static storage, so values set by one input stay in the model for the
    // next.
    static DeviceModel* const device = new DeviceModel();
    CapsModel& model = device->model;
    AnsweringSource source;
    ReadAnswers(Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size)), source);

    if (ApplyDeviceInformation(&model, &source) != source.copyAnswered) std::abort();

    // The pairs whose tray and paper are both valid entries, in input order, duplicates kept. For
    // example, "tray2<TAB>a4" is accepted and "tray3<TAB>a4" is not.
    RecordList accepted;
    for (const auto& entry : source.trays) {
        if (IsEntry(model, u"papersettings_inputtray", entry.trayKey) &&
            IsEntry(model, u"papersettings_papersize", entry.paperName)) {
            accepted.push_back({entry.trayKey, entry.paperName});
        }
    }
    // The table's given text must parse back to exactly the accepted list, element for element.
    if (ParseRecordList(device->table->GetGivenText()) != accepted) std::abort();
    device->table->GetCurrentValue();

    const std::u16string accTray2 = ValueOf(model, u"acc_tray2");
    if (accTray2 != u"on" && accTray2 != u"off") std::abort();
    bool listed = false;
    for (std::u16string_view name : BuiltInModelList()) listed = listed || name == source.modelName;
    // Only for a listed model name: acc_tray2 is "on" exactly when three pairs were accepted. Four
    // or two accepted pairs leave it "off".
    if (listed && (accTray2 == u"on") != (accepted.size() == 3)) std::abort();

    // enabled is true only for the field text "1". The item then reads "on", and any other text
    // makes it "off".
    if (source.copyAnswered &&
        (ValueOf(model, u"printer_copycontrolprint") != (source.copy.enabled ? u"on" : u"off") ||
         ValueOf(model, u"printer_copycontrolprint_mode") != source.copy.mode ||
         ValueOf(model, u"printer_copycontrolprint_type") != source.copy.type)) {
        std::abort();
    }
    // Compares min(3, answered count) values. Function types beyond the third are read but never
    // checked.
    for (std::uint32_t number = 1;
         number <= kFunctionItems && number <= source.functionTypes.size(); ++number) {
        if (ValueOf(model, u"genericfunctiontype" + UnsignedToText(number)) !=
            source.functionTypes[number - 1]) {
            std::abort();
        }
    }
    return 0;
}
