// Feeds arbitrary device answers (option codes and their key, memory and
// PostScript names, colour and paper, tray keys, custom media types) through
// the steps of a device update in every mode, into a small model with the
// items those steps write. No answer may crash a step or make it read
// outside what the device gave.
//
// Input: a flag byte (bit i: question i is answered), then the answers read
// in turn from the rest: a text is a length byte and that many UTF-16 units;
// a list is a count byte and that many elements.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/custom/device_info_updater.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace {

using capsdb::device::DeviceTrayEntry;
using capsdb::device::WideCustomMediaRecord;

// Reader hands out the input in order and yields zero once the bytes run out, so a short input
// turns every later text into an empty one and every later count into zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Word reads big-endian: the bytes 01 02 03 04 give 0x01020304.
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    // Text reads a length byte, so at most 255 units, and builds each unit from two further bytes.
    std::u16string Text() {
        std::u16string text(Byte(), u'\0');
        for (char16_t& unit : text) unit = static_cast<char16_t>(Byte() | Byte() << 8);
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// FuzzedSource reads every answer once, in its constructor, so all four update modes see the same
// answers; each getter copies its stored answer out and reports it as answered only if its flag
// bit is set.
class FuzzedSource : public capsdb::device::DeviceOptionSource {
public:
    explicit FuzzedSource(Reader& in) {
        flags_ = in.Byte();
        key_ = in.Text();
        // The count is a single byte, so at most 255 codes are read, and a zero count adds none.
        for (std::uint8_t n = in.Byte(); n > 0; --n) codes_.push_back(in.Word());
        memory_ = in.Text();
        postScript_ = in.Text();
        color_ = in.Text();
        paper_ = in.Text();
        for (std::uint8_t n = in.Byte(); n > 0; --n)
            trays_.push_back({in.Text(), {}, {}, {}, false});
        for (std::uint8_t n = in.Byte(); n > 0; --n) {
            WideCustomMediaRecord record;
            record.entryName = in.Text();
            record.displayText = in.Text();
            record.baseMediaType = in.Text();
            // Any 32-bit pattern is accepted here, negative indexes included.
            record.codePageIndex = static_cast<std::int32_t>(in.Word());
            media_.push_back(std::move(record));
        }
    }

    // The outputs are filled even when the flag bit reports no answer, so a step that ignores the
    // result still meets fuzzed data.
    bool GetInstalledOptions(std::u16string* key, std::vector<std::uint32_t>* codes) override {
        *key = key_;
        *codes = codes_;
        return Answered(0);
    }
    // The generic-model question shares the key, the codes and flag bit 0 with the
    // installed-options question.
    bool GetGenericModelOptions(std::u16string* key, std::vector<std::uint32_t>* codes) override {
        return GetInstalledOptions(key, codes);
    }
    bool GetMemorySize(std::u16string* name) override {
        *name = memory_;
        return Answered(1);
    }
    bool GetPostScriptType(std::u16string* name) override {
        *name = postScript_;
        return Answered(2);
    }
    bool GetColorAndMaxPaper(std::u16string* colorType, std::u16string* maxPaper) override {
        *colorType = color_;
        *maxPaper = paper_;
        return Answered(3);
    }
    bool GetTrays(std::vector<DeviceTrayEntry>* entries) override {
        *entries = trays_;
        return Answered(4);
    }
    std::uint32_t GetCustomMediaTypes(std::vector<WideCustomMediaRecord>* records,
                                      const capsdb::HostStorage*) override {
        *records = media_;
        // With bit 5 set the result is 1; otherwise it is flag bits 6 and 7, from 0 to 3, so flags
        // 0xC0 give 3.
        return Answered(5) ? 1 : (flags_ >> 6);
    }
    // Copy control and generic function types are never answered, whatever the flags say.
    bool GetCopyControl(capsdb::device::CopyControlInfo*) override { return false; }
    bool GetGenericFunctionTypes(capsdb::TextList*) override { return false; }
    // The model name reuses the option key read first.
    std::u16string GetModelName() override { return key_; }

private:
    // For example, flags 0x08 answer only the colour and paper question.
    bool Answered(int bit) const { return (flags_ >> bit & 1) != 0; }

    std::uint8_t flags_ = 0;
    std::u16string key_, memory_, postScript_, color_, paper_;
    std::vector<std::uint32_t> codes_;
    std::vector<DeviceTrayEntry> trays_;
    std::vector<WideCustomMediaRecord> media_;
};

void AddPickOne(capsdb::CapsModel& model, capsdb::test::PickOneSpec spec) {
    model.AddItem(capsdb::test::MakePickOneItem(&model, spec));
}

// MakeModel builds a fresh model holding the items the update steps write, so no mode starts from
// another mode's changes.
std::unique_ptr<capsdb::CapsModel> MakeModel() {
    using capsdb::test::Named;
    auto model = std::make_unique<capsdb::CapsModel>();
    // "small" carries code 7 in both code lists, while "large" carries a negative code and no
    // local codes.
    AddPickOne(*model, {.name = u"finisher",
                        .category = u"option",
                        .rawDefault = u"none",
                        .entries = {{.name = u"none"},
                                    {.name = u"small", .optionCodes = {7}, .localOptionCodes = {7}},
                                    {.name = u"large", .optionCodes = {-1}}}});
    AddPickOne(*model, {.name = u"postscript_type",
                        .category = u"option",
                        .rawDefault = u"emulationpostscript",
                        .entries = Named({u"emulationpostscript", u"adobepostscript"})});
    AddPickOne(*model, {.name = u"memory", .rawDefault = u"64mb", .entries = Named({u"64mb"})});
    AddPickOne(*model, {.name = u"geneinneritem_modelcolortype",
                        .rawDefault = u"color",
                        .entries = Named({u"color", u"monochrome"})});
    AddPickOne(*model, {.name = u"geneinneritem_maxpapersize",
                        .rawDefault = u"a4",
                        .entries = Named({u"a4", u"a3"})});
    // Three tray items are added: a full tray name, the bare prefix, and a name that holds the
    // prefix only after other text.
    for (const char16_t* tray : {u"geneinneritem_inputtray_tray1", u"geneinneritem_inputtray_",
                                 u"x_geneinneritem_inputtray_"})
        AddPickOne(*model, {.name = tray, .rawDefault = u"on", .entries = Named({u"on", u"off"})});
    model->AddItem(
        std::make_unique<capsdb::StorageItem>(u"custommediatype_info", u"attribute", u""));
    // The cover media item holds a custom entry beside a plain one, for the custom media steps to
    // work on.
    AddPickOne(*model, {.name = u"cover_mediatype",
                        .rawDefault = u"plain",
                        .entries = {{.name = u"plain"}, {.name = u"+custom1", .custom = true}}});
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    auto source = std::make_shared<FuzzedSource>(in);
    capsdb::DeviceInfoUpdaterImpl updater(source, nullptr);
    // Each mode from 0 to 3 runs on its own new model, with the same source and updater.
    for (const std::int32_t mode : {0, 1, 2, 3}) {
        auto model = MakeModel();
        updater.Update(model.get(), nullptr, mode);
    }
    return 0;
}
