#pragma once
// The "@" value macros: values and condition names in the PSD data and the
// action document that are resolved against the model, the locale, the
// system or the login name each time they are used.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/common/text_operations.h"

namespace capsdb {

class CapsItem;
class CapsModel;
class LoginNameSource;

// A text list handed out behind a shared owner; every expansion makes a new
// one.
using SharedTextList = std::shared_ptr<TextList>;

// The shared owner of a newly allocated list. A null list throws a
// std::runtime_error with the message "Bad Allocation".
SharedTextList MakeStringList(TextList* list);

// Expands a value text. A text that does not begin with "@" (the empty text
// included) gives a list holding the text itself; so does an unknown macro.
// `model` may be null: the macros that read items then give an empty list.
// `loginNames` is only read by "@loginname", which gives an empty list
// without it. Never throws except for an allocation failure.
SharedTextList ExpandValueMacro(CapsModel* model, std::u16string_view text,
                                const LoginNameSource* loginNames);

// The trays of the chapter-pages table as conditions read them (see
// MacroValues): made from the table's value once per change of it and kept
// by the model.
class ChapterTrays;
// The outcomes of comparisons of long values that items hold, kept by the
// model (see ReadValuesEqual).
class HeldComparisons;

// A text that a condition compares: where an item holds it, the item (past
// its filters) and the item's value version when it was read.
struct ReadValue {
    std::u16string_view text;
    const CapsItem* item = nullptr;
    std::uint64_t version = 0;
};

// Whether two texts are equal, counted by what is read
// (ChainRunScope::CountedEquals). Two long values of one length that items
// hold are read once: the model keeps the outcome until either item's value
// changes, so that the conditions that compare the same two values, walk
// after walk, do not read them again.
bool ReadValuesEqual(CapsModel* model, const ReadValue& a, const ReadValue& b);

// What a value macro stands for, as a condition compares it: the elements
// that ExpandValueMacro (without a login-name source) lists, read where they
// are instead of copied. They are views of the macro text, of the value an
// item holds, or of the trays the model keeps for its chapter-pages table;
// an expansion of any other macro is held as ExpandValueMacro makes it, and
// the value of an item whose read renews it (a table checks and rewrites its
// text when it is read, a plug-in item asks for it) is copied, counted by
// its length, so that no later read can renew what a view shows. Valid
// while the model and its items stay as they are.
class MacroValues {
public:
    MacroValues();
    ~MacroValues();
    MacroValues(MacroValues&&) noexcept;
    MacroValues& operator=(MacroValues&&) noexcept;

    bool Empty() const;
    // The last element; the empty text when there is none.
    ReadValue Last() const;
    // Whether some element equals `text` (`equal` true) or differs from it
    // (`equal` false).
    bool AnyComparing(const ReadValue& text, bool equal) const;
    // False once the item whose value a view shows has changed its value
    // since it was read (the view must not be read then).
    bool StillHeld() const;

private:
    friend MacroValues ReadValueMacro(CapsModel* model, std::u16string_view text);
    enum class Form : unsigned char { kNone, kView, kOwned, kList, kTrays };
    std::u16string_view One() const { return form_ == Form::kOwned ? owned_ : view_; }

    Form form_ = Form::kNone;
    CapsModel* model_ = nullptr;
    std::u16string_view view_;
    // The item whose value view_ shows, and its value version.
    const CapsItem* item_ = nullptr;
    std::uint64_t version_ = 0;
    std::u16string owned_;
    SharedTextList list_;
    std::shared_ptr<const ChapterTrays> trays_;
};

// Expands a value text for a condition as ExpandValueMacro does without a
// login-name source, reading the values in place (see MacroValues).
MacroValues ReadValueMacro(CapsModel* model, std::u16string_view text);

// Expands the left-hand side of a condition into item names (or further
// macro texts such as "@chapterpages_inputtray"). A text that does not begin
// with "@", or names no list macro, gives a list holding the text itself.
SharedTextList ExpandListMacro(CapsModel* model, std::u16string_view text);

// Custom paper size vocabulary (item values of the paper size items). Each
// takes a NUL-terminated text or null; null gives false.
// True when the text contains "custompapersize" and is not exactly that word.
bool IsCustomPaperSizeVariant(const char16_t* text);
// True when the text contains "custompapersize".
bool ContainsCustomPaperSize(const char16_t* text);
// True when the text contains "synchrocut".
bool ContainsSynchroCut(const char16_t* text);

}  // namespace capsdb
