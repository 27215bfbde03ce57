#pragma once
// The "@" value macros: values and condition names in the PSD data and the
// action document that are resolved against the model, the locale, the
// system or the login name each time they are used.
#include <memory>
#include <string>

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
