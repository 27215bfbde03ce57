// Finding a pick-one item's entries by name: small items are searched in
// entry order, larger ones through an ordered index that is only sorted when
// the entries do not come in its order already. Whatever the way, the first
// entry of a name is the one found, in made items and in items read back
// from a model archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::MakePickOneItem;
using test::ReadableArchive;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A four-digit number after a prefix: names of one prefix sort as numbers.
std::u16string Numbered(const std::string& prefix, int number) {
    std::string digits = std::to_string(number);
    digits.insert(0, 4 - std::min<std::size_t>(digits.size(), 4), '0');
    return Wide(prefix + digits);
}

struct NameOrder {
    const char* label;
    // The name of the entry at `place` among `count` entries.
    std::u16string (*name)(int place, int count);
};

// Orders around what the index relies on: names that share their first four
// units (the index compares them in full), names shorter than four units,
// names that come again, next to each other or apart.
const NameOrder kOrders[] = {
    {"shared prefix, rising", [](int place, int) { return Numbered("tray", place); }},
    {"shared prefix, rising, each twice",
     [](int place, int) { return Numbered("tray", place / 2); }},
    {"shared prefix, falling",
     [](int place, int count) { return Numbered("tray", count - place); }},
    {"short names, rising",
     [](int place, int) { return std::u16string(1, static_cast<char16_t>(u'!' + place)); }},
    {"mixed lengths, repeated apart",
     [](int place, int count) {
         const int distinct = count / 3 + 1;
         const int number = (place * 7 + 3) % distinct;
         return number % 2 == 0 ? Wide(std::to_string(number)) : Numbered("size", number);
     }},
};

// Names no entry has: shorter, longer and equal in the first four units.
const std::u16string kAbsent[] = {u"",      u"tray",      u"tray00000", u"tray9999",
                                  u"size",  u"size99999", u"\x7FFF",    std::u16string(u"0\0", 2),
                                  u"trax0", u"zzzz"};

// Every name listed finds its first entry; names not listed find none.
void ExpectFirstEntriesFound(PickOneItem& item) {
    const std::vector<PickOneEntry*> listed = item.GetEntries();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::u16string& name = listed[i]->GetName();
        const auto first = std::find_if(listed.begin(), listed.end(),
                                        [&name](PickOneEntry* e) { return e->GetName() == name; });
        ASSERT_EQ(item.FindEntry(name), *first) << "entry " << i;
    }
    for (const std::u16string& name : kAbsent) {
        if (std::none_of(listed.begin(), listed.end(),
                         [&name](PickOneEntry* e) { return e->GetName() == name; })) {
            EXPECT_EQ(item.FindEntry(name), nullptr) << name.size();
        }
    }
}

TEST(PickOneLookup, FirstEntryOfEachNameInMadeAndReadItems) {
    // Around the number of entries up to which they are searched in order.
    for (const int count : {1, 2, 31, 32, 33, 34, 200}) {
        for (const NameOrder& order : kOrders) {
            SCOPED_TRACE(std::string(order.label) + ", " + std::to_string(count) + " entries");
            std::vector<EntrySpec> entries;
            for (int place = 0; place < count; ++place) {
                // The display text tells entries of one name apart.
                entries.push_back({.name = order.name(place, count),
                                   .displayText = Wide("#" + std::to_string(place))});
            }
            CapsModel model;
            std::unique_ptr<PickOneItem> made = MakePickOneItem(
                &model, {.name = u"lookup", .rawDefault = entries.back().name, .entries = entries});
            {
                SCOPED_TRACE("made");
                ExpectFirstEntriesFound(*made);
                EXPECT_EQ(made->GetCurrentEntry(), made->FindEntry(entries.back().name));
            }
            model.AddItem(std::move(made));

            BinaryArchive written;
            WriteModelArchive(model, &written);
            BinaryArchive archive = ReadableArchive(written.Data());
            std::unique_ptr<CapsModel> read = ReadModelArchive(&archive, nullptr);
            auto* item = dynamic_cast<PickOneItem*>(read->FindItem(u"lookup"));
            ASSERT_NE(item, nullptr);
            SCOPED_TRACE("read");
            ASSERT_EQ(item->GetEntries().size(), entries.size());
            ExpectFirstEntriesFound(*item);
            // The current entry is the default's first entry, found the same way.
            EXPECT_EQ(item->GetCurrentEntry(), item->FindEntry(entries.back().name));
            EXPECT_EQ(item->GetValueDisplayName(entries.front().name), u"#0");
        }
    }
}

}  // namespace
}  // namespace capsdb
