#pragma once
// StubItem: the smallest item the rule and macro tests need. Its value is
// whatever was set; "+custom1" is a custom entry that stands for the entry
// "plain"; throwOnRead makes reading the effective value throw (1: a
// CapsDBError, 2: a std::runtime_error).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "capsdb/common/caps_db_error.h"
#include "capsdb/model/caps_item.h"

namespace capsdb::test {

class StubItem : public CapsItem {
public:
    StubItem(std::u16string name, std::u16string value)
        : CapsItem(std::move(name), u"feature", std::move(value), false, 0, {}, {}) {}

    bool SetCurrentValue(std::u16string value, std::int32_t) override {
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return u"testkind"; }
    std::u16string GetDataValue(std::int32_t) override { return {}; }
    std::u16string GetBaseEntryName(const std::u16string& value) override {
        return value == u"+custom1" ? u"plain" : value;
    }
    std::u16string GetEffectiveCurrentValue() override {
        if (throwOnRead == 1) {
            throw CapsDBError("no answer");
        }
        if (throwOnRead == 2) {
            throw std::runtime_error("broken");
        }
        return CapsItem::GetEffectiveCurrentValue();
    }
    // The effective value is computed at each read (which may throw), so it
    // is never read in place.
    const std::u16string* HeldEffectiveValue() override { return nullptr; }

    int throwOnRead = 0;
};

}  // namespace capsdb::test
