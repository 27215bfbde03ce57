#pragma once
// The "@" value macros: values and condition names in the PSD data and the
// action document that are resolved against the model, the locale, the
// system or the login name each time they are used.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/common/text_operations.h"

namespace capsdb {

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

// What a value macro stands for, as a condition compares it: the elements
// that ExpandValueMacro (without a login-name source) lists, read where they
// are instead of copied. They are views of the macro text, of the value an
// item holds, or of the trays the model keeps for its chapter-pages table;
// an expansion of any other macro is held as ExpandValueMacro makes it.
// Valid while the model and its items stay as they are. Each comparison is
// counted by what it reads (ChainRunScope::CountedEquals).
class MacroValues {
public:
    MacroValues();
    ~MacroValues();
    MacroValues(MacroValues&&) noexcept;
    MacroValues& operator=(MacroValues&&) noexcept;

    bool Empty() const;
    // The last element; the empty text when there is none.
    std::u16string_view Last() const;
    // Whether some element equals `text` (`equal` true) or differs from it
    // (`equal` false).
    bool AnyComparing(std::u16string_view text, bool equal) const;

private:
    friend MacroValues ReadValueMacro(CapsModel* model, std::u16string_view text, bool inPlace);
    enum class Form : unsigned char { kNone, kView, kOwned, kList, kTrays };
    std::u16string_view One() const { return form_ == Form::kOwned ? owned_ : view_; }

    Form form_ = Form::kNone;
    std::u16string_view view_;
    std::u16string owned_;
    SharedTextList list_;
    std::shared_ptr<const ChapterTrays> trays_;
};

// Expands a value text for a condition as ExpandValueMacro does without a
// login-name source, reading the values in place. With `inPlace` false an
// item's value is copied (and the copy counted by its length) instead of
// viewed: for a text read before another macro reads an item's current
// value, which may renew the value that a view shows (a table checks and
// rewrites its text when it is read).
MacroValues ReadValueMacro(CapsModel* model, std::u16string_view text, bool inPlace);

// Whether expanding the text reads an item's current value ("@refitem", the
// custom paper sizes).
bool ReadsCurrentValue(std::u16string_view text);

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
