// Builds a plug-in's feature record from arbitrary bytes (type name, format
// record, options, data values, constraints and conditions, any text null or
// arbitrary) and converts it as the module does when a plug-in item is read
// or checked; the conversion must copy exactly what the record holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "capsdb/api/plugin_host.h"
#include "capsdb/api/plugin_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"

namespace {

using namespace capsdb;

// Reads the input front to back and yields zero once it is used up, so every read succeeds and a
// short input leaves the later fields zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Four bytes, lowest first: 01 02 00 00 gives 513, and with only one byte left, 07 gives 7.
    std::int32_t Int() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(value);
    }
    // A short text of arbitrary units, or one of the type names.
    std::u16string Text() {
        static const char16_t* const kNames[] = {u"pickone", u"range",   u"string",
                                                 u"table",   u"nocheck", u"a:b;"};
        // A head below 6 picks a fixed name (0 "pickone", 5 "a:b;"). Otherwise head % 12 units
        // follow, two bytes each, low byte first: head 13 gives one unit and head 12 gives an
        // empty text.
        const std::uint8_t head = Byte();
        if (head < 6) return kNames[head];
        std::u16string text;
        for (std::uint8_t n = head % 12; n > 0; --n)
            text += static_cast<char16_t>(Byte() | (Byte() << 8));
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The records of one feature, kept alive while they are converted.
struct Records {
    // Deques keep earlier elements in place when more are added, so the text pointers and node
    // addresses linked into the record stay valid.
    std::deque<std::u16string> texts;
    std::deque<PluginConditionNode> conditions;
    std::deque<PluginConstraintNode> constraints;
    std::deque<PluginDataValueNode> values;
    std::deque<PluginOptionNode> options;
    PluginRangeFormat range{};
    PluginStringFormat string{};
    PluginTableFormat table{};
    PluginFeatureInfo info{};

    // A byte divisible by 5 gives a null text, so about one text in five reaches the conversion as
    // null.
    const char16_t* Text(Bytes& in) {
        if (in.Byte() % 5 == 0) return nullptr;
        return texts.emplace_back(in.Text()).c_str();
    }

    // Builds a linked list of up to 3 constraints, each with up to 2 conditions, by writing
    // through the address of the last next pointer; an empty list returns null.
    PluginConstraintNode* Constraints(Bytes& in) {
        PluginConstraintNode* first = nullptr;
        PluginConstraintNode** tail = &first;
        for (int n = in.Byte() % 4; n > 0; --n) {
            PluginConstraintNode& node = constraints.emplace_back();
            node.held = in.Int();
            PluginConditionNode** conditionTail = &node.conditions;
            for (int c = in.Byte() % 3; c > 0; --c) {
                PluginConditionNode& condition = conditions.emplace_back();
                condition.itemName = Text(in);
                condition.value = Text(in);
                condition.op = Text(in);
                *conditionTail = &condition;
                conditionTail = &condition.next;
            }
            *tail = &node;
            tail = &node.next;
        }
        return first;
    }

    // The fields are read in a fixed order, so the same bytes always give the same record. Only
    // the four known type names get a format record; any other name, or a byte divisible by 4,
    // leaves format as info{} set it.
    void Build(Bytes& in) {
        info.currentValue = Text(in);
        info.fixed = in.Int();
        info.hidden = in.Int();
        info.typeName = Text(in);
        info.optionCount = in.Int();
        info.constraints = Constraints(in);
        const std::u16string type = info.typeName != nullptr ? info.typeName : u"";
        if (in.Byte() % 4 == 0) return;  // no format record
        if (type == u"pickone") {
            PluginOptionNode* first = nullptr;
            PluginOptionNode** tail = &first;
            for (int n = in.Byte() % 6; n > 0; --n) {
                PluginOptionNode& option = options.emplace_back();
                option.name = Text(in);
                option.displayText = Text(in);
                option.unavailable = in.Int();
                PluginDataValueNode** valueTail = &option.dataValues;
                for (int v = in.Byte() % 3; v > 0; --v) {
                    PluginDataValueNode& value = values.emplace_back();
                    value.text = Text(in);
                    *valueTail = &value;
                    valueTail = &value.next;
                }
                option.constraints = Constraints(in);
                *tail = &option;
                tail = &option.next;
            }
            info.format = first;
        } else if (type == u"range") {
            // A braced list evaluates left to right, so the five integers are taken from the input
            // in order.
            range = PluginRangeFormat{in.Int(), in.Int(), in.Int(), in.Int(), in.Int()};
            info.format = &range;
        } else if (type == u"string") {
            string.minimumLength = in.Int();
            string.maximumLength = in.Int();
            string.charType = Text(in);
            string.reservedFlag = in.Int();
            string.required = in.Int();
            string.asPossible = in.Int();
            info.format = &string;
        } else if (type == u"table") {
            table.columnNames = Text(in);
            table.minimumRows = in.Int();
            table.maximumRows = in.Int();
            table.flag = in.Int();
            info.format = &table;
        }
    }
};

// Counts the nodes by following next until null.
std::size_t Count(const PluginConstraintNode* node) {
    std::size_t count = 0;
    for (; node != nullptr; node = node->next) ++count;
    return count;
}

// A host with one plug-in whose only feature reports the fuzzed record.
struct Host {
    // The plug-in is given &host.host, the first member, and Of casts that pointer back to the
    // whole Host to reach the records.
    PluginHost host;
    Records* records;
    static Records& Of(PluginHost* host) { return *reinterpret_cast<Host*>(host)->records; }
};

// Returns the same fuzzed record whatever feature is asked for.
extern "C" PluginFeatureInfo* FuzzFeatureInfo(PluginHost* host, const char16_t*, const char16_t*) {
    return &Host::Of(host).info;
}
// Takes every value and reports 1.
extern "C" int FuzzSetFeatureValue(PluginHost*, const char16_t*, const char16_t*, const char16_t*) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Records records;
    records.Build(in);

    // The conversion alone, for the type the record names.
    ItemInfo info;
    info.typeName = records.info.typeName != nullptr ? records.info.typeName : u"";
    // Only a pickone record links a list of options as its format, so an entry list is walked in
    // step with those options.
    const std::unique_ptr<ItemTypeData> typeData = ConvertPluginFormat(info, records.info.format);
    if (const auto* entries = dynamic_cast<const EntryInfoList*>(typeData.get())) {
        const PluginOptionNode* option = static_cast<const PluginOptionNode*>(records.info.format);
        for (const auto& entry : entries->entries) {
            // An entry counts as unavailable only when the option held exactly 1: an option
            // holding 2 must give an available entry.
            if (option == nullptr || entry->unavailable != (option->unavailable == 1) ||
                entry->constraints.size() != Count(option->constraints))
                std::abort();
            option = option->next;
        }
        // Options left over after the last entry mean the conversion dropped some.
        if (option != nullptr) std::abort();
    }
    // The feature's own constraints must all be converted, one for each node in the list.
    if (ConvertPluginConstraints(records.info.constraints).size() !=
        Count(records.info.constraints))
        std::abort();

    // The same record read and judged by plug-in items of every kind.
    PluginHostFunctions functions{};
    functions.getFeatureInfo = &FuzzFeatureInfo;
    functions.setFeatureValue = &FuzzSetFeatureValue;
    Host host{PluginHost{&functions}, &records};
    PluginRecord record{u"fuzz", &host.host, true};
    // The value is taken from the bytes Build left unread and is shared by all four items.
    const std::u16string value = in.Text();
    // Every item kind reads the same record, so a record whose type differs from the item's kind
    // is also tried.
    for (const char16_t* type : {u"pickone", u"range", u"string", u"table"}) {
        PluginFeature feature;
        feature.name = u"feature";
        feature.typeName = type;
        std::unique_ptr<PluginItem> item;
        if (feature.typeName == u"pickone")
            item = std::make_unique<PluginPickOneItem>(feature, &record);
        if (feature.typeName == u"range")
            item = std::make_unique<PluginRangeItem>(feature, &record);
        if (feature.typeName == u"string")
            item = std::make_unique<PluginStringItem>(feature, &record);
        if (feature.typeName == u"table")
            item = std::make_unique<PluginTableItem>(feature, &record);
        // Each of the modes 0, 1 and 2 is applied in turn to the same value.
        for (std::int32_t mode = 0; mode < 3; ++mode) item->ApplyValue(value, mode);
        item->GetValueDisplayName(value);
        const std::shared_ptr<ItemInfo> described = item->GetItemInfo();
        // The described entry count must be the raw option count as read, even when that count is
        // negative or does not match the options linked.
        if (!described || described->entryCount != records.info.optionCount) std::abort();
    }
    return 0;
}
