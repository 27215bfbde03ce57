#include "capsdb/model/value_macros.h"

#include <stdexcept>

#include "capsdb/host/login_name_source.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/common/system_info.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/platform/locale.h"

namespace capsdb {
namespace {

// Words of the macros that the shared vocabulary does not hold.
constexpr std::u16string_view kInputTraySuffix = u"_inputtray";
constexpr std::u16string_view kStandardPages = u"standardpages";
constexpr std::u16string_view kChapterPagesMacroStem = u"@chapterpages";
constexpr std::u16string_view kUnknownLogin = u"unknown";

constexpr std::size_t npos = std::u16string_view::npos;

bool Contains(std::u16string_view text, std::u16string_view word) {
    return text.find(word) != npos;
}

SharedTextList NewList() { return std::make_shared<TextList>(); }

SharedTextList SingleElement(std::u16string_view text) {
    auto list = NewList();
    list->emplace_back(text);
    return list;
}

// The choice form '@name:first,second'. The first choice runs from after the
// first ":" to the first "," after it (to the end without one; empty without
// a ":"); the second is the text after the first "," (empty without one).
std::u16string_view FirstChoice(std::u16string_view text) {
    const std::size_t colon = text.find(u':');
    if (colon == npos) {
        return {};
    }
    const std::u16string_view rest = text.substr(colon + 1);
    return rest.substr(0, rest.find(u','));
}

std::u16string_view SecondChoice(std::u16string_view text) {
    const std::size_t comma = text.find(u',');
    return comma == npos ? std::u16string_view() : text.substr(comma + 1);
}

// The item form '@name:item,value': the item runs from after the first ":"
// to the first "," after it, the value follows that ",". Without a ":" the
// item name is empty; without the "," the value is empty.
void SplitItemForm(std::u16string_view text, std::u16string_view& item,
                   std::u16string_view& value) {
    const std::size_t colon = text.find(u':');
    if (colon == npos) {
        item = {};
        value = {};
        return;
    }
    const std::u16string_view rest = text.substr(colon + 1);
    const std::size_t comma = rest.find(u',');
    item = rest.substr(0, comma);
    value = comma == npos ? std::u16string_view() : rest.substr(comma + 1);
}

SharedTextList ExpandMeasure(std::u16string_view text) {
    const auto system = platform::QueryUserMeasurementSystem();
    if (!system) {
        return NewList();
    }
    return SingleElement(*system == platform::MeasurementSystem::Metric ? FirstChoice(text)
                                                                        : SecondChoice(text));
}

SharedTextList ExpandPaperLocale(std::u16string_view text) {
    return SingleElement(SystemInfo::IsA4Region() ? FirstChoice(text) : SecondChoice(text));
}

std::u16string_view PunchRegion(std::uint32_t code) {
    if (code == 1 || code == 2 || (code >= 50 && code <= 54) || (code >= 56 && code <= 59) ||
        (code >= 500 && code <= 599)) {
        return keys::kNorthAmerica;
    }
    if (code == 45 || code == 46 || code == 47 || code == 298 || code == 299 || code == 354 ||
        code == 358) {
        return keys::kNorthEurope;
    }
    if (code == 81) {
        return keys::kJapan;
    }
    return keys::kEurope;
}

SharedTextList ExpandPunchLocale() {
    const auto code = platform::QuerySystemCountryCode();
    return SingleElement(code ? PunchRegion(*code) : keys::kEurope);
}

SharedTextList ExpandRefItem(CapsModel* model, std::u16string_view text) {
    auto list = NewList();
    if (!model) {
        return list;
    }
    const std::size_t colon = text.find(u':');
    const std::u16string_view name = colon == npos ? text : text.substr(colon + 1);
    if (CapsItem* item = model->FindItem(name)) {
        list->push_back(item->GetCurrentValue());
    }
    return list;
}

// The trays of the chapter-pages table: from each ";"-ended record the text
// after its second ":". A record with fewer than two ":" gives an empty
// element; a last record without its ";" counts as a record.
SharedTextList ExpandChapterPagesTrays(CapsModel* model) {
    auto list = NewList();
    CapsItem* item = model ? model->FindItem(keys::kChapterPagesSetting) : nullptr;
    if (!item) {
        return list;
    }
    const std::u16string value = item->GetEffectiveCurrentValue();
    std::u16string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = rest.find(u';');
        const std::u16string_view record = rest.substr(0, end);
        const std::size_t first = record.find(u':');
        const std::size_t second = first == npos ? npos : record.find(u':', first + 1);
        list->emplace_back(second == npos ? std::u16string_view() : record.substr(second + 1));
        if (end == npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return list;
}

SharedTextList ExpandBasePickOneElement(CapsModel* model, std::u16string_view text) {
    auto list = NewList();
    if (!model) {
        return list;
    }
    std::u16string_view itemName;
    std::u16string_view value;
    SplitItemForm(text, itemName, value);
    CapsItem* item = model->FindItem(itemName);
    list->push_back(item ? item->GetBaseEntryName(std::u16string(value)) : std::u16string());
    return list;
}

SharedTextList ExpandLoginName(std::u16string_view text, const LoginNameSource* loginNames) {
    auto list = NewList();
    if (!loginNames) {
        return list;
    }
    list->push_back(loginNames->GetLoginName());
    const std::size_t colon = text.find(u':');
    list->emplace_back(colon == npos ? kUnknownLogin : text.substr(colon + 1));
    return list;
}

SharedTextList ExpandCustomPaperSize(CapsModel* model, std::u16string_view itemName) {
    if (!model) {
        return NewList();
    }
    std::u16string element(keys::kCustomPaperSize);
    if (CapsItem* item = model->FindItem(itemName)) {
        const std::u16string& value = item->GetCurrentValue();
        if (ContainsCustomPaperSize(value.c_str()) || ContainsSynchroCut(value.c_str())) {
            element = value;
        }
    }
    // The element ends at its first NUL unit.
    const std::size_t nul = element.find(u'\0');
    if (nul != std::u16string::npos) {
        element.resize(nul);
    }
    return SingleElement(element);
}

bool IsOn(CapsModel* model, std::u16string_view itemName) {
    CapsItem* item = model ? model->FindItem(itemName) : nullptr;
    return item && item->GetCurrentValue() == keys::kOn;
}

void AppendName(TextList& list, std::u16string_view stem, std::u16string_view suffix) {
    std::u16string name;
    name.reserve(stem.size() + suffix.size());
    name.append(stem).append(suffix);
    list.push_back(std::move(name));
}

void AppendDocumentBody(CapsModel* model, TextList& list, std::u16string_view suffix) {
    if (IsOn(model, keys::kSlipSheet)) {
        AppendName(list, keys::kTransparency, suffix);
        AppendName(list, keys::kSlipSheet, suffix);
    } else {
        AppendName(list, kStandardPages, suffix);
    }
}

SharedTextList DocumentBodyList(CapsModel* model, std::u16string_view suffix) {
    auto list = NewList();
    AppendDocumentBody(model, *list, suffix);
    return list;
}

SharedTextList AllPagesList(CapsModel* model, std::u16string_view suffix) {
    auto list = NewList();
    AppendDocumentBody(model, *list, suffix);
    if (IsOn(model, keys::kFrontCover)) {
        AppendName(*list, keys::kFrontCover, suffix);
    }
    if (IsOn(model, keys::kBackCover)) {
        AppendName(*list, keys::kBackCover, suffix);
    }
    if (IsOn(model, keys::kChapterPages)) {
        AppendName(*list, kChapterPagesMacroStem, suffix);
    }
    return list;
}

bool IsMacroText(std::u16string_view text) { return !text.empty() && text.front() == u'@'; }

}  // namespace

SharedTextList MakeStringList(TextList* list) {
    if (!list) {
        throw std::runtime_error("Bad Allocation");
    }
    return SharedTextList(list);
}

SharedTextList ExpandValueMacro(CapsModel* model, std::u16string_view text,
                                const LoginNameSource* loginNames) {
    // The run's work: the expansion reads its text a few times over.
    ChainRunScope::ChargeText(text.size());
    if (!IsMacroText(text)) {
        return SingleElement(text);
    }
    if (Contains(text, keys::kMacroRefItem)) {
        return ExpandRefItem(model, text);
    }
    if (Contains(text, keys::kMacroMeasure)) {
        return ExpandMeasure(text);
    }
    if (Contains(text, keys::kMacroChapterPagesInputTray)) {
        return ExpandChapterPagesTrays(model);
    }
    if (Contains(text, keys::kMacroBasePickOneElement)) {
        return ExpandBasePickOneElement(model, text);
    }
    if (Contains(text, keys::kMacroLoginName)) {
        return ExpandLoginName(text, loginNames);
    }
    if (Contains(text, keys::kMacroPaperLocale)) {
        return ExpandPaperLocale(text);
    }
    if (Contains(text, keys::kMacroDomainName)) {
        return SingleElement(SystemInfo::GetUserDomain());
    }
    if (Contains(text, keys::kMacroDocumentSizeCustomPaperSize)) {
        return ExpandCustomPaperSize(model, keys::kDocumentSize);
    }
    if (Contains(text, keys::kMacroPrintSizeCustomPaperSize)) {
        return ExpandCustomPaperSize(model, keys::kPrintSize);
    }
    if (Contains(text, keys::kMacroPunchLocale)) {
        return ExpandPunchLocale();
    }
    return SingleElement(text);
}

SharedTextList ExpandListMacro(CapsModel* model, std::u16string_view text) {
    ChainRunScope::ChargeText(text.size());
    if (!IsMacroText(text)) {
        return SingleElement(text);
    }
    if (Contains(text, keys::kMacroAllInputTray)) {
        return AllPagesList(model, kInputTraySuffix);
    }
    if (Contains(text, keys::kMacroAllMediaType)) {
        return AllPagesList(model, keys::kMediaTypeSuffix);
    }
    if (Contains(text, keys::kMacroDocumentBodyInputTray)) {
        return DocumentBodyList(model, kInputTraySuffix);
    }
    if (Contains(text, keys::kMacroDocumentBodyMediaType)) {
        return DocumentBodyList(model, keys::kMediaTypeSuffix);
    }
    if (Contains(text, keys::kMacroMeasure)) {
        return ExpandMeasure(text);
    }
    if (Contains(text, keys::kMacroPaperLocale)) {
        return ExpandPaperLocale(text);
    }
    return SingleElement(text);
}

bool IsCustomPaperSizeVariant(const char16_t* text) {
    if (text == nullptr) return false;
    std::u16string_view view(text);
    return view.find(keys::kCustomPaperSize) != std::u16string_view::npos &&
           view != keys::kCustomPaperSize;
}

bool ContainsCustomPaperSize(const char16_t* text) {
    if (text == nullptr) return false;
    std::u16string_view view(text);
    return view == keys::kCustomPaperSize || IsCustomPaperSizeVariant(text);
}

bool ContainsSynchroCut(const char16_t* text) {
    if (text == nullptr) return false;
    return std::u16string_view(text).find(keys::kSynchroCut) != std::u16string_view::npos;
}

}  // namespace capsdb
