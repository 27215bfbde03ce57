#pragma once
// A text form of an ITEM record and everything under it, one line per
// record: the tag, every field a host reads, each text up to its NUL ("<null>"
// for a null pointer), and "padding!" after a record whose padding bytes are
// not all zero. Type data is read by the exact type name, as a host reads it.
// Two records that a host cannot tell apart give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "capsdb/capsdb_records.h"

namespace capsdb::test {

inline std::string DumpText(const char16_t* text) {
    if (text == nullptr) return "<null>";
    std::string out = "\"";
    for (; *text != 0; ++text) {
        if (*text >= 0x20 && *text < 0x7F && *text != '"' && *text != '\\') {
            out += static_cast<char>(*text);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*text));
            out += escaped;
        }
    }
    return out + "\"";
}

// The tag's letters, then " padding!" when a byte of a listed (offset,
// width) range is not zero.
inline std::string DumpTag(const void* record,
                           std::initializer_list<std::pair<std::size_t, std::size_t>> padding) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    std::string out(reinterpret_cast<const char*>(bytes), 4);
    for (const auto& [offset, width] : padding) {
        for (std::size_t i = offset; i < offset + width; ++i) {
            if (bytes[i] != 0) return out + " padding!";
        }
    }
    return out;
}

inline void DumpConstraints(std::ostringstream& out, const ConstraintNode* rule,
                            const char* indent) {
    for (; rule != nullptr; rule = rule->next) {
        out << indent << DumpTag(rule, {{4, 4}, {20, 4}}) << " held=" << rule->held
            << " fix=" << DumpText(rule->fixedValue) << '\n';
        for (const ConditionNode* condition = rule->conditions; condition != nullptr;
             condition = condition->next) {
            out << indent << "  " << DumpTag(condition, {{4, 4}}) << ' '
                << DumpText(condition->itemName) << ' ' << DumpText(condition->operatorText) << ' '
                << DumpText(condition->value) << '\n';
        }
    }
}

inline std::string DumpItemNode(const ItemNode* item) {
    if (item == nullptr) return "<no record>\n";
    std::ostringstream out;
    out << DumpTag(item, {{4, 4}, {52, 4}}) << " name=" << DumpText(item->name)
        << " second=" << DumpText(item->secondText) << " current=" << DumpText(item->currentValue)
        << " saved=" << DumpText(item->savedValue) << " ruleActive=" << item->ruleActive
        << " valueFixed=" << item->valueFixed << " hidden=" << item->hidden
        << " type=" << DumpText(item->typeName) << " entries=" << item->entryCount
        << " readOnly=" << item->readOnly << '\n';
    DumpConstraints(out, item->constraints, "  ");
    const std::u16string typeName = item->typeName != nullptr ? item->typeName : u"";
    if (item->typeData == nullptr) {
        out << "  no type data\n";
    } else if (typeName == u"pickone") {
        for (auto* pick = static_cast<const PickOneOptionNode*>(item->typeData); pick != nullptr;
             pick = pick->next) {
            out << "  " << DumpTag(pick, {{4, 4}, {44, 4}}) << ' ' << DumpText(pick->entryName)
                << ' ' << DumpText(pick->displayText) << " unavailable=" << pick->unavailable
                << " locked=" << pick->lockedOut << " third=" << pick->thirdFlag << '\n';
            for (const DataValueNode* value = pick->dataValues; value != nullptr;
                 value = value->next) {
                out << "    " << DumpTag(value, {{4, 4}}) << ' ' << DumpText(value->text) << '\n';
            }
            DumpConstraints(out, pick->constraints, "    ");
        }
    } else if (typeName == u"range") {
        auto* range = static_cast<const RangeFormatNode*>(item->typeData);
        out << "  " << DumpTag(range, {}) << ' ' << range->minimum << ' ' << range->maximum << ' '
            << range->step << ' ' << range->magnification << '\n';
    } else if (typeName == u"string") {
        auto* format = static_cast<const StringFormatNode*>(item->typeData);
        out << "  " << DumpTag(format, {{12, 4}, {36, 4}}) << ' ' << format->minimum << ' '
            << format->maximum << ' ' << DumpText(format->charType) << ' ' << format->reserved
            << ' ' << format->required << ' ' << format->asPossible << '\n';
    } else if (typeName == u"table") {
        auto* format = static_cast<const TableFormatNode*>(item->typeData);
        out << "  " << DumpTag(format, {{4, 4}, {28, 4}}) << ' ' << DumpText(format->columnNames)
            << ' ' << format->minimum << ' ' << format->maximum << ' ' << format->flag << '\n';
    } else {
        out << "  type data for another type name\n";
    }
    return out.str();
}

}  // namespace capsdb::test
