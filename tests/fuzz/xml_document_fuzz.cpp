// Loads two documents from the input, walks the cursor, selects with fixed and
// fuzzed expressions and applies the copy operations between and within them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/psd/psd_hash_reader.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace {

using capsdb::XmlDocument;

std::vector<std::uint8_t> ToBytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void Walk(XmlDocument& document, FuzzedDataProvider& input) {
    document.MoveToRoot();
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                document.MoveToFirstChild();
                break;
            case 1:
                document.MoveToNextSibling();
                break;
            case 2:
                document.MoveToRoot();
                break;
            default:
                break;
        }
        document.IsNotElement();
        document.GetName();
        document.GetAttribute(u"name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(4096);
    const std::string second = input.ConsumeRandomLengthString(4096);

    if (auto reader = capsdb::PsdHashReader::Create(ToBytes(first))) {
        for (int i = 0; i < 16 && reader->NextKey(); ++i) reader->GetAttribute(u"value");
    }

    auto target = XmlDocument::CreateFromMemory(ToBytes(first));
    if (!target) return 0;
    auto other = XmlDocument::CreateFromMemory(ToBytes(second));
    XmlDocument& source = other ? *other : *target;

    static const char16_t* const kPaths[] = {u"/*",         u"//*",    u"/*/*",       u"/*/*[1]",
                                             u"//*[@name]", u"/*/*/*", u"//*[last()]",
                                             // Paths the evaluator's indexes answer.
                                             u"/r/a",       u"/r/a[@n='1']/b",
                                             u"//a[@n='1']",
                                             u"//a[@n='1'][1]",
                                             u"//a[@n='1' and @id='x'][last()]",
                                             u"/r/a[@n='1'][b/@n='1']",
                                             u"(/r/a[@n='1'])[last()]",
                                             u"/r/a[@n=/r/a[@id='x']/@n]",
                                             // Unions, steps merged from several
                                             // context nodes, comparisons of node-sets.
                                             u"(//*|//@*)[@n]", u"//*/following-sibling::*[1]",
                                             u"/*/*//..", u"//*[//* = false()]"};
    std::vector<std::u16string> paths(std::begin(kPaths), std::end(kPaths));
    for (int i = 0; i < 3; ++i) {
        paths.push_back(capsdb::Utf8ToWide(input.ConsumeRandomLengthString(128)));
    }
    auto pick = [&]() -> const std::u16string& {
        return paths[input.ConsumeIntegralInRange<std::size_t>(0, paths.size() - 1)];
    };

    for (const std::u16string& path : paths) {
        capsdb::XmlPath::Read(path);
        // The parent path of the last step ends before a "/" of the path.
        const std::size_t separator = capsdb::LastStepSeparator(path);
        if (separator != std::u16string::npos && path.at(separator) != u'/') std::abort();
        for (const capsdb::XmlElement& element : target->SelectElements(path)) {
            element.GetAttribute(u"name");
        }
    }

    // Half the inputs edit under small limits and a small creation budget:
    // the destination paths are then evaluated by the module's own
    // evaluator, its work counted, and an edit that passes a limit is
    // rolled back.
    capsdb::CreationBudget::Allowance allowance;
    allowance.selection = input.ConsumeIntegralInRange<std::size_t>(0, 200000);
    allowance.growth = input.ConsumeIntegralInRange<std::size_t>(0, 5000);
    allowance.growthText = input.ConsumeIntegralInRange<std::size_t>(0, 65536);
    allowance.merge = input.ConsumeIntegralInRange<std::size_t>(0, 200000);
    capsdb::CreationBudget budget(allowance);
    const capsdb::CreationBudgetScope scope(budget);
    const bool edit = input.ConsumeBool();
    if (edit) target->BeginEdit(input.ConsumeIntegralInRange<std::size_t>(0, 5000), 100000);
    // An edit changes the document as the same operations outside an edit
    // do (its destinations answered by the module's evaluator), or, rolled
    // back, not at all: a copy of the document takes
    // the operations outside an edit.
    const std::string original = target->ToXmlText();
    auto plain = edit ? XmlDocument::CreateFromMemory(ToBytes(first)) : nullptr;

    // The selected copy operations take their nodes from the second document, as
    // every caller does; the work they may do is bounded by the product of the
    // selections and the source's size, which is checked before each one.
    const std::size_t otherSize = other ? other->SelectElements(u"//*").size() : 0;
    for (int op = 0; op < 8 && input.remaining_bytes() > 0; ++op) {
        if (target->SelectElements(u"//*").size() > 5000) break;
        // The cursor copies are no edit operations: an edit takes the others.
        const int kind = input.ConsumeIntegralInRange<int>(0, edit ? 2 : 5);
        if (kind <= 2) {
            if (!other) continue;
            const std::u16string& dest = pick();
            const std::u16string& from = pick();
            const std::size_t work = target->SelectElements(dest).size() *
                                     other->SelectElements(from).size() * (otherSize + 1);
            if (work > 200000) continue;
            const std::u16string key = kind == 2 && input.ConsumeBool() ? u"name" : u"id";
            // An edit over its limit is rolled back: the copy is of no more use.
            if (edit && target->IsEditOverLimit()) plain.reset();
            for (XmlDocument* document : {target.get(), plain.get()}) {
                if (document == nullptr) continue;
                switch (kind) {
                    case 0:
                        document->AppendSelected(dest, from, *other);
                        break;
                    case 1:
                        document->ReplaceSelected(dest, from, *other);
                        break;
                    default:
                        document->MergeSelected(dest, from, *other, key);
                        break;
                }
            }
        } else if (kind == 3) {
            target->AppendCopyOf(input.ConsumeBool() ? source : *target);
        } else if (kind == 4) {
            target->ReplaceWithCopyOf(input.ConsumeBool() ? source : *target);
        } else {
            Walk(input.ConsumeBool() ? *target : source, input);
        }
        target->SelectElements(pick());
    }
    if (edit) {
        if (target->IsEditOverLimit() || input.ConsumeBool()) {
            target->RollBackEdit();
            if (target->ToXmlText() != original) std::abort();
        } else {
            target->CommitEdit();
            if (plain && target->ToXmlText() != plain->ToXmlText()) std::abort();
        }
    }
    Walk(*target, input);
    return 0;
}
