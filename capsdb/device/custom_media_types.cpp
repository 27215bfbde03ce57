/*
 * Parses the host's custom-media-type text into wide records and links such records into a
 * capability model. ReadCustomMediaTypeText drives a small forward reader that pulls three lines
 * and one number per record and stops at the first failed read. LinkCustomMediaTypes then writes a
 * listing of the records into the info item and relinks the custom entries of every media-type
 * item. The reader's sticky end flag is the only state kept across its calls, and it makes every
 * read after a failure, or after the end, fail too.
 */
#include "capsdb/device/custom_media_types.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"

namespace capsdb::device {
namespace {

// A forward reader over the text with the failure rules of a character
// stream: an extraction that finds nothing at the end of the text fails, and
// once a read has reached the end every later read fails.
class WideTextReader {
public:
    explicit WideTextReader(std::u16string_view text) : text_(text) {}

    // The characters up to the next line feed or the end of the text.
    std::optional<std::u16string> ReadLine() {
        // A line is refused only when nothing is left; an empty line between two feeds succeeds as
        // an empty string.
        if (atEnd_ || pos_ >= text_.size()) return Fail();
        const std::size_t feed = text_.find(u'\n', pos_);
        std::u16string line;
        // A last line with no feed sets atEnd_, so the number that should follow it fails.
        if (feed == std::u16string_view::npos) {
            line.assign(text_.substr(pos_));
            pos_ = text_.size();
            atEnd_ = true;
        } else {
            line.assign(text_.substr(pos_, feed - pos_));
            pos_ = feed + 1;
        }
        return line;
    }

    // A signed 32-bit decimal number after optional white space.
    std::optional<std::int32_t> ReadNumber() {
        if (atEnd_) return Fail();
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        // White space that runs to the end of the text fails like an empty text.
        if (pos_ >= text_.size()) return Fail();
        bool negative = false;
        // A sign with no digit after it fails below at digits == 0, with pos_ already past the
        // sign.
        if (text_[pos_] == u'+' || text_[pos_] == u'-') negative = text_[pos_++] == u'-';
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
            value = value * 10 + (text_[pos_++] - u'0');
            ++digits;
            // Stopping once the value passes 2^31 keeps the minimum readable: -2147483648 reaches
            // 2147483648, passes here, is negated and fits, while +2147483648 is refused by the
            // range check below.
            if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return Fail();
        }
        if (digits == 0) return Fail();
        if (negative) value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) return Fail();
        // A number that ends the text sets atEnd_, so the following Skip returns false and the
        // reading loop stops after keeping this record.
        if (pos_ >= text_.size()) atEnd_ = true;
        return static_cast<std::int32_t>(value);
    }

    // Consumes one character; false at the end of the text.
    bool Skip() {
        if (atEnd_ || pos_ >= text_.size()) {
            atEnd_ = true;
            return false;
        }
        ++pos_;
        return true;
    }

private:
    static bool IsSpace(char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    }
    std::nullopt_t Fail() {
        atEnd_ = true;
        return std::nullopt;
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
    bool atEnd_ = false;
};

}  // namespace

std::vector<WideCustomMediaRecord> ReadCustomMediaTypeText(std::u16string_view text) {
    std::vector<WideCustomMediaRecord> records;
    // The size ceiling is checked before any parsing, and an oversized text yields no records.
    if (text.size() > kMaxCustomMediaTypeTextUnits) return records;
    WideTextReader reader(text);
    for (;;) {
        std::optional<std::u16string> base = reader.ReadLine();
        // Each read runs only if the read before it succeeded, so a missing field leaves index
        // empty and ends the loop with the records kept so far.
        std::optional<std::u16string> entry = base ? reader.ReadLine() : std::nullopt;
        std::optional<std::u16string> display = entry ? reader.ReadLine() : std::nullopt;
        std::optional<std::int32_t> index = display ? reader.ReadNumber() : std::nullopt;
        if (!index) break;
        // Consumes the separator after the number. For "plain\n+custom1\nMine\n2\n": base "plain",
        // entry "+custom1", display "Mine", index 2; Skip eats the last '\n', and the next
        // ReadLine finds nothing left, so the loop ends with one record.
        const bool more = reader.Skip();
        if (!entry->empty()) {
            // Reaching the record ceiling discards every record, not only the excess.
            if (records.size() == kMaxCustomMediaTypeRecords) return {};
            records.push_back({std::move(*entry), std::move(*display), std::move(*base), *index});
        }
        // Without a separator the number ended the text; the record above has still been kept.
        if (!more) break;
    }
    return records;
}

void LinkCustomMediaTypes(CapsModel* model, const std::vector<WideCustomMediaRecord>& records) {
    if (model == nullptr || records.empty()) return;
    if (CapsItem* info = model->FindItem(keys::kCustomMediaTypeInfo)) {
        std::u16string listing;
        for (const WideCustomMediaRecord& record : records) {
            // std::to_string gives ASCII digits, so appending them widens each char to one unit
            // unchanged.
            const std::string index = std::to_string(record.codePageIndex);
            listing += record.displayText;
            listing += u'\n';
            listing.append(index.begin(), index.end());
            listing += u"\n\n";
        }
        // For one record "Mine" with index 2, the listing is "Mine\n2\n\n\n\n": the record's own
        // two line feeds, then this closing pair.
        listing += u"\n\n";
        info->SetCurrentValue(std::move(listing), 0);
    }
    for (CapsItem* item : model->GetItemsInPriorityOrder()) {
        if (item == nullptr || item->GetName().find(keys::kMediaTypeSuffix) == std::u16string::npos)
            continue;
        // Items whose base is not a PickOneItem skip only the reset; they still get every record
        // linked below.
        if (auto* pickOne = dynamic_cast<PickOneItem*>(item->GetBaseItem()))
            pickOne->ResetCustomEntries();
        for (const WideCustomMediaRecord& record : records)
            item->LinkCustomEntry(record.entryName, record.baseMediaType, record.displayText);
    }
}

}  // namespace capsdb::device
