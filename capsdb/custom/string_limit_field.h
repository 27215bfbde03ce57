#pragma once
// Changing one field of a string limit from a limit key and a text, as both
// the modifyitem elements of the customization document and the
// ModifyString policy values describe it.
#include <string_view>

namespace capsdb {

class CapsItem;
class StringItem;
struct StringLimitInfo;

namespace limit_keys {
inline constexpr std::u16string_view kMin = u"min";
inline constexpr std::u16string_view kMax = u"max";
inline constexpr std::u16string_view kCharType = u"chartype";
inline constexpr std::u16string_view kRequired = u"required";
inline constexpr std::u16string_view kAsPossible = u"aspossible";
}  // namespace limit_keys

// "min" / "max": the minimum / maximum becomes the decimal integer at the
// start of the text (white space and a sign accepted, 0 without digits); a
// number outside the signed 32-bit range leaves the field unchanged.
// "chartype": the character-type text becomes the text. "required" /
// "aspossible": the flag becomes whether the text is exactly "yes". Any
// other key changes nothing. True when the key named a field.
bool ChangeStringLimitField(StringLimitInfo& info, std::u16string_view key,
                            std::u16string_view text);

// The string item under `item` whose limits a customization may change: the
// item is a string item ("string" type name) that holds its value itself,
// and its base item is a StringItem. Null otherwise, also for null.
StringItem* OwnStringItem(CapsItem* item);

}  // namespace capsdb
