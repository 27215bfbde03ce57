#include "capsdb/model/value_macros.h"

#include <stdexcept>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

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

// The item that '@refitem:name' names (the whole text without a ":").
CapsItem* RefItem(CapsModel* model, std::u16string_view text) {
    if (!model) {
        return nullptr;
    }
    const std::size_t colon = text.find(u':');
    return model->FindItem(colon == npos ? text : text.substr(colon + 1));
}

SharedTextList ExpandRefItem(CapsModel* model, std::u16string_view text) {
    auto list = NewList();
    if (CapsItem* item = RefItem(model, text)) {
        const std::u16string& value = item->GetCurrentValue();
        ChainRunScope::ChargeRead(value.size());
        list->push_back(value);
    }
    return list;
}

// Calls `visit` with each tray of a chapter-pages value: from each
// ";"-ended record the text after its second ":". A record with fewer than
// two ":" gives an empty element; a last record without its ";" counts as a
// record.
template <class Visit>
void ForEachChapterTray(std::u16string_view value, Visit visit) {
    std::u16string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = rest.find(u';');
        const std::u16string_view record = rest.substr(0, end);
        const std::size_t first = record.find(u':');
        const std::size_t second = first == npos ? npos : record.find(u':', first + 1);
        visit(second == npos ? std::u16string_view() : record.substr(second + 1));
        if (end == npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
}

// The chapter-pages value that the trays are made from: the item's own
// where it holds it, else a copy in `copy`. Null without such an item.
const std::u16string* ChapterPagesValue(CapsModel* model, std::u16string& copy) {
    CapsItem* item = model ? model->FindItem(keys::kChapterPagesSetting) : nullptr;
    if (!item) {
        return nullptr;
    }
    if (const std::u16string* held = item->HeldEffectiveValue()) {
        return held;
    }
    copy = item->GetEffectiveCurrentValue();
    return &copy;
}

// Every tray, in record order: the whole value is read and an element made
// for each record, and both are counted.
SharedTextList ExpandChapterPagesTrays(CapsModel* model) {
    auto list = NewList();
    std::u16string copy;
    const std::u16string* value = ChapterPagesValue(model, copy);
    if (!value) {
        return list;
    }
    ChainRunScope::ChargeRead(value->size());
    ForEachChapterTray(*value, [&](std::u16string_view tray) { list->emplace_back(tray); });
    ChainRunScope::ChargeWork(list->size());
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

// The custom size element of a paper size item's value: the value up to its
// first NUL unit when that holds "custompapersize" or "synchrocut"; empty
// (no element of the value) otherwise, when "custompapersize" stands.
std::u16string_view CustomPaperSizeElement(const std::u16string& value) {
    const std::u16string_view text(value.data(),
                                   std::char_traits<char16_t>::length(value.c_str()));
    ChainRunScope::ChargeRead(text.size());
    if (Contains(text, keys::kCustomPaperSize) || Contains(text, keys::kSynchroCut)) {
        return text;
    }
    return {};
}

SharedTextList ExpandCustomPaperSize(CapsModel* model, std::u16string_view itemName) {
    if (!model) {
        return NewList();
    }
    std::u16string_view element = keys::kCustomPaperSize;
    if (CapsItem* item = model->FindItem(itemName)) {
        const std::u16string_view own = CustomPaperSizeElement(item->GetCurrentValue());
        if (!own.empty()) element = own;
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

namespace {

// The value macros, in the order in which their names are looked for.
enum class ValueMacro {
    kNone,  // no macro, or a name that no macro knows: the text itself
    kRefItem,
    kMeasure,
    kChapterTrays,
    kBasePickOneElement,
    kLoginName,
    kPaperLocale,
    kDomainName,
    kDocumentSizeCustom,
    kPrintSizeCustom,
    kPunchLocale,
};

ValueMacro ClassifyValueMacro(std::u16string_view text) {
    if (!IsMacroText(text)) return ValueMacro::kNone;
    if (Contains(text, keys::kMacroRefItem)) return ValueMacro::kRefItem;
    if (Contains(text, keys::kMacroMeasure)) return ValueMacro::kMeasure;
    if (Contains(text, keys::kMacroChapterPagesInputTray)) return ValueMacro::kChapterTrays;
    if (Contains(text, keys::kMacroBasePickOneElement)) return ValueMacro::kBasePickOneElement;
    if (Contains(text, keys::kMacroLoginName)) return ValueMacro::kLoginName;
    if (Contains(text, keys::kMacroPaperLocale)) return ValueMacro::kPaperLocale;
    if (Contains(text, keys::kMacroDomainName)) return ValueMacro::kDomainName;
    if (Contains(text, keys::kMacroDocumentSizeCustomPaperSize)) {
        return ValueMacro::kDocumentSizeCustom;
    }
    if (Contains(text, keys::kMacroPrintSizeCustomPaperSize)) return ValueMacro::kPrintSizeCustom;
    if (Contains(text, keys::kMacroPunchLocale)) return ValueMacro::kPunchLocale;
    return ValueMacro::kNone;
}

SharedTextList ExpandClassified(CapsModel* model, std::u16string_view text,
                                const LoginNameSource* loginNames, ValueMacro macro) {
    switch (macro) {
        case ValueMacro::kRefItem:
            return ExpandRefItem(model, text);
        case ValueMacro::kMeasure:
            return ExpandMeasure(text);
        case ValueMacro::kChapterTrays:
            return ExpandChapterPagesTrays(model);
        case ValueMacro::kBasePickOneElement:
            return ExpandBasePickOneElement(model, text);
        case ValueMacro::kLoginName:
            return ExpandLoginName(text, loginNames);
        case ValueMacro::kPaperLocale:
            return ExpandPaperLocale(text);
        case ValueMacro::kDomainName:
            return SingleElement(SystemInfo::GetUserDomain());
        case ValueMacro::kDocumentSizeCustom:
            return ExpandCustomPaperSize(model, keys::kDocumentSize);
        case ValueMacro::kPrintSizeCustom:
            return ExpandCustomPaperSize(model, keys::kPrintSize);
        case ValueMacro::kPunchLocale:
            return ExpandPunchLocale();
        case ValueMacro::kNone:
            break;
    }
    return SingleElement(text);
}

}  // namespace

// ---- Chapter trays ----------------------------------------------------------------

// The trays of one chapter-pages value: how many there are, the last one,
// and each different one once, as views of a copy of the value.
class ChapterTrays {
public:
    explicit ChapterTrays(std::u16string_view value) : value_(value) {
        // Read once, and an element counted for each record.
        ChainRunScope::ChargeRead(value_.size());
        ForEachChapterTray(value_, [this](std::u16string_view tray) {
            ++count_;
            last_ = tray;
            longest_ = std::max(longest_, tray.size());
            distinct_.insert(tray);
        });
        ChainRunScope::ChargeWork(count_);
    }

    // Whether these are the trays of `value`, held by `base` (the item under
    // the name, past its filters) as they were made.
    bool MadeFrom(const CapsItem* base, const std::u16string* value) const {
        return base == base_ && value == held_ && value->data() == heldData_ &&
               value->size() == value_.size() && base->GetValueVersion() == version_;
    }
    void NoteSource(CapsItem* base, const std::u16string* value) {
        base_ = base;
        held_ = value;
        heldData_ = value->data();
        version_ = base->GetValueVersion();
    }

    bool Empty() const { return count_ == 0; }
    std::u16string_view Last() const { return last_; }
    bool AnyEquals(std::u16string_view text) const {
        // A text longer than every tray is no tray, and is not read.
        if (text.size() > longest_) {
            return false;
        }
        ChainRunScope::ChargeRead(text.size());
        return distinct_.count(text) != 0;
    }
    bool AnyDiffers(std::u16string_view text) const {
        if (distinct_.size() != 1) {
            return distinct_.size() > 1;
        }
        return !ChainRunScope::CountedEquals(*distinct_.begin(), text);
    }

private:
    std::u16string value_;
    std::size_t count_ = 0;
    std::u16string_view last_;
    std::size_t longest_ = 0;
    std::unordered_set<std::u16string_view> distinct_;
    const CapsItem* base_ = nullptr;
    const std::u16string* held_ = nullptr;
    const char16_t* heldData_ = nullptr;
    std::uint64_t version_ = 0;
};

namespace {

// The trays of the model's chapter-pages table: the ones the model keeps
// while the table holds the value they were made from, else made anew (and
// kept when the table holds its value). Null without such an item.
std::shared_ptr<const ChapterTrays> TraysOf(CapsModel* model) {
    CapsItem* item = model ? model->FindItem(keys::kChapterPagesSetting) : nullptr;
    if (!item) {
        return nullptr;
    }
    CapsItem* base = item->GetBaseItem();
    const std::u16string* held = item->HeldEffectiveValue();
    if (!held || !base) {
        // A value computed at each read: its trays serve this read only.
        return std::make_shared<const ChapterTrays>(item->GetEffectiveCurrentValue());
    }
    std::shared_ptr<const ChapterTrays>& kept = model->KeptChapterTrays();
    if (!kept || !kept->MadeFrom(base, held)) {
        auto trays = std::make_shared<ChapterTrays>(*held);
        trays->NoteSource(base, held);
        kept = std::move(trays);
    }
    return kept;
}

}  // namespace

// ---- MacroValues -------------------------------------------------------------------

MacroValues::MacroValues() = default;
MacroValues::~MacroValues() = default;
MacroValues::MacroValues(MacroValues&&) noexcept = default;
MacroValues& MacroValues::operator=(MacroValues&&) noexcept = default;

bool MacroValues::Empty() const {
    switch (form_) {
        case Form::kNone:
            return true;
        case Form::kList:
            return list_->empty();
        case Form::kTrays:
            return trays_->Empty();
        default:
            return false;
    }
}

ReadValue MacroValues::Last() const {
    switch (form_) {
        case Form::kNone:
            return {};
        case Form::kList:
            return {list_->empty() ? std::u16string_view() : std::u16string_view(list_->back())};
        case Form::kTrays:
            return {trays_->Last()};
        case Form::kView:
            return {view_, item_, version_};
        default:
            return {One()};
    }
}

bool MacroValues::StillHeld() const {
    return form_ != Form::kView || item_ == nullptr || item_->GetValueVersion() == version_;
}

bool MacroValues::AnyComparing(const ReadValue& text, bool equal) const {
    switch (form_) {
        case Form::kNone:
            return false;
        case Form::kList:
            for (const auto& value : *list_) {
                if (ChainRunScope::CountedEquals(value, text.text) == equal) return true;
            }
            return false;
        case Form::kTrays:
            return equal ? trays_->AnyEquals(text.text) : trays_->AnyDiffers(text.text);
        default:
            return ReadValuesEqual(model_, Last(), text) == equal;
    }
}

// ---- Comparisons of held values --------------------------------------------------

// The outcome of the last comparison of each pair of items' values, with
// what each held then.
class HeldComparisons {
public:
    struct Side {
        const CapsItem* item;
        std::uint64_t version;
        const char16_t* data;
        std::size_t size;
        bool operator==(const Side&) const = default;
    };
    // The outcome kept for the two sides, or null.
    const bool* Find(const Side& a, const Side& b) const {
        const auto found = outcomes_.find(Key{a.item, b.item});
        if (found == outcomes_.end() || !(found->second.a == a) || !(found->second.b == b)) {
            return nullptr;
        }
        return &found->second.equal;
    }
    void Keep(const Side& a, const Side& b, bool equal) {
        outcomes_[Key{a.item, b.item}] = Outcome{a, b, equal};
    }

private:
    struct Key {
        const CapsItem* a;
        const CapsItem* b;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            const std::hash<const void*> hash;
            return hash(key.a) * 31 + hash(key.b);
        }
    };
    struct Outcome {
        Side a;
        Side b;
        bool equal;
    };
    std::unordered_map<Key, Outcome, KeyHash> outcomes_;
};

bool ReadValuesEqual(CapsModel* model, const ReadValue& a, const ReadValue& b) {
    // Values of different lengths differ unread; short ones are cheaper to
    // compare than to look up.
    constexpr std::size_t kKeptFrom = 64;
    if (a.text.size() != b.text.size() || a.text.size() < kKeptFrom || model == nullptr ||
        a.item == nullptr || b.item == nullptr) {
        return ChainRunScope::CountedEquals(a.text, b.text);
    }
    const HeldComparisons::Side first{a.item, a.version, a.text.data(), a.text.size()};
    const HeldComparisons::Side second{b.item, b.version, b.text.data(), b.text.size()};
    std::shared_ptr<HeldComparisons>& kept = model->KeptComparisons();
    if (!kept) {
        kept = std::make_shared<HeldComparisons>();
    } else if (const bool* equal = kept->Find(first, second)) {
        return *equal;
    }
    const bool equal = ChainRunScope::CountedEquals(a.text, b.text);
    kept->Keep(first, second, equal);
    return equal;
}

// ---- Reading a macro in place --------------------------------------------------------

MacroValues ReadValueMacro(CapsModel* model, std::u16string_view text) {
    // Counted as ExpandValueMacro counts it.
    ChainRunScope::ChargeText(text.size());
    MacroValues values;
    values.model_ = model;
    // An item's current value (or the part of it that `element` picks, the
    // "custompapersize" default when it picks none): viewed in place where
    // the item holds it, copied (and the copy counted) where reading it
    // renewed it, so that a later read may renew it again.
    const auto takeValue = [&](CapsItem& item,
                               std::u16string_view (*element)(const std::u16string&)) {
        CapsItem* base = item.GetBaseItem();
        const std::uint64_t before = base ? base->GetValueVersion() : 0;
        const std::u16string& value = item.GetCurrentValue();
        std::u16string_view picked = element ? element(value) : std::u16string_view(value);
        if (element && picked.empty()) {
            picked = keys::kCustomPaperSize;
        } else if (item.IsExternalValue() || !base || base->GetValueVersion() != before) {
            ChainRunScope::ChargeRead(picked.size());
            values.form_ = MacroValues::Form::kOwned;
            values.owned_.assign(picked);
            return;
        } else {
            values.item_ = base;
            values.version_ = before;
        }
        values.form_ = MacroValues::Form::kView;
        values.view_ = picked;
    };
    const ValueMacro macro = ClassifyValueMacro(text);
    switch (macro) {
        case ValueMacro::kNone:
            values.form_ = MacroValues::Form::kView;
            values.view_ = text;
            break;
        case ValueMacro::kRefItem:
            if (CapsItem* item = RefItem(model, text)) {
                takeValue(*item, nullptr);
            }
            break;
        case ValueMacro::kChapterTrays:
            values.trays_ = TraysOf(model);
            if (values.trays_) values.form_ = MacroValues::Form::kTrays;
            break;
        case ValueMacro::kDocumentSizeCustom:
        case ValueMacro::kPrintSizeCustom:
            if (model) {
                CapsItem* item = model->FindItem(macro == ValueMacro::kDocumentSizeCustom
                                                     ? keys::kDocumentSize
                                                     : keys::kPrintSize);
                if (item) {
                    takeValue(*item, CustomPaperSizeElement);
                } else {
                    values.form_ = MacroValues::Form::kView;
                    values.view_ = keys::kCustomPaperSize;
                }
            }
            break;
        default:
            values.form_ = MacroValues::Form::kList;
            values.list_ = ExpandClassified(model, text, nullptr, macro);
            break;
    }
    return values;
}

SharedTextList ExpandValueMacro(CapsModel* model, std::u16string_view text,
                                const LoginNameSource* loginNames) {
    // The run's work: the expansion reads its text a few times over.
    ChainRunScope::ChargeText(text.size());
    return ExpandClassified(model, text, loginNames, ClassifyValueMacro(text));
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
