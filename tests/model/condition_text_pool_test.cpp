// Conditions read from a model's archive share their texts through a pool
// (and the item lookup of a shared item name); conditions read without a
// model's read storage or made directly keep their own. These tests read the
// same stored conditions both ways and check that nothing a caller sees
// differs, also where a pool outlives its model or runs full.
#include "capsdb/model/condition_text_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/model_storage.h"
#include "tests/support/model_builders.h"
#include "tests/support/stub_item.h"

namespace capsdb {
namespace {

using test::ReadableArchive;
using Bytes = std::vector<std::uint8_t>;

// A string field with any count and units (no terminator is added).
void AppendField(Bytes& out, std::uint32_t count, std::u16string_view units) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(count >> shift));
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

// A well-formed string field.
void AppendText(Bytes& out, std::u16string_view text) {
    AppendField(out, static_cast<std::uint32_t>(2 * text.size() + 2), std::u16string(text) + u'\0');
}

Bytes ConditionBytes(std::u16string_view item, std::u16string_view op, std::u16string_view rhs,
                     std::u16string_view matchedName = u"",
                     std::u16string_view matchedValue = u"") {
    Bytes bytes;
    for (std::u16string_view text : {item, op, rhs, matchedName, matchedValue})
        AppendText(bytes, text);
    return bytes;
}

// What a caller can see of a condition.
struct Seen {
    std::u16string item, op, rhs, matchedName, matchedValue;
    Bytes written;
    bool holds = false;
    std::u16string evaluatedName, evaluatedValue;
};

Seen Look(ConstraintCondition& condition) {
    Seen seen;
    seen.item = condition.GetItemName();
    seen.op = condition.GetOperator();
    seen.rhs = condition.GetRightHandSide();
    seen.matchedName = condition.GetMatchedName();
    seen.matchedValue = condition.GetMatchedValue();
    BinaryArchive archive;
    condition.Serialize(archive);
    seen.written = archive.Data();
    seen.holds = condition.Evaluate();
    seen.evaluatedName = condition.GetMatchedName();
    seen.evaluatedValue = condition.GetMatchedValue();
    return seen;
}

void ExpectSame(const Seen& pooled, const Seen& own) {
    EXPECT_EQ(pooled.item, own.item);
    EXPECT_EQ(pooled.op, own.op);
    EXPECT_EQ(pooled.rhs, own.rhs);
    EXPECT_EQ(pooled.matchedName, own.matchedName);
    EXPECT_EQ(pooled.matchedValue, own.matchedValue);
    EXPECT_EQ(pooled.written, own.written);
    EXPECT_EQ(pooled.holds, own.holds);
    EXPECT_EQ(pooled.evaluatedName, own.evaluatedName);
    EXPECT_EQ(pooled.evaluatedValue, own.evaluatedValue);
}

// A model with two items, as a read fills it; `reading` gives conditions
// read into it a pool.
struct ItemsModel {
    explicit ItemsModel(bool reading) {
        model.AddItem(new test::StubItem(u"duplex", u"on"));
        model.AddItem(new test::StubItem(std::u16string(70, u'l'), u"far"));
        model.SetReadingArchive(reading);
    }
    CapsModel model;
};

TEST(ConditionTextPool, PooledConditionsReadAsOwnOnes) {
    const std::u16string longName(70, u'l');  // longer than a pool holds
    std::vector<Bytes> cases = {
        ConditionBytes(u"duplex", u"==", u"on"),
        ConditionBytes(u"duplex", u"!=", u"on", u"duplex", u"on"),
        ConditionBytes(u"duplex", u"==", u"on", u"duplex", u"on"),
        ConditionBytes(u"duplex", u"==", u"on", u"duplex", u"off"),
        ConditionBytes(u"duplex", u"==", u"on", u"", u"on"),
        ConditionBytes(u"missing", u"is", u"nothing", u"missing", u"nothing"),
        ConditionBytes(u"missing", u"is", u"Nothing"),
        ConditionBytes(u"@all_inputtray", u"==", u"x", u"@all_inputtray", u"x"),
        ConditionBytes(u"duplex", u"==", u"@refitem:duplex"),
        ConditionBytes(longName, u"==", u"far", longName, u"far"),
        ConditionBytes(u"", u"", u""),
        ConditionBytes(u"", u"==", u"x", u"", u"x"),
    };
    // Texts whose stored bytes differ from the plain form: a count of 0, an
    // odd count, units after a 0x0000 unit, no terminator.
    Bytes odd;
    AppendField(odd, 15, std::u16string(u"duplex\0", 7));
    odd.push_back(0x41);  // 15 bytes: seven units and one byte
    AppendText(odd, u"==");
    AppendField(odd, 4, u"on");  // no terminator
    AppendField(odd, 0, u"");
    AppendField(odd, 8, std::u16string(u"on\0x", 4));
    cases.push_back(odd);
    Bytes matchedWithJunk = ConditionBytes(u"duplex", u"==", u"on");
    matchedWithJunk.resize(matchedWithJunk.size() - 2 * 6);  // drop both empty matches
    AppendField(matchedWithJunk, 18, std::u16string(u"duplex\0zz", 9));
    AppendField(matchedWithJunk, 6, u"on\0");
    cases.push_back(matchedWithJunk);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ItemsModel pooledModel(true);
        ItemsModel ownModel(false);
        BinaryArchive pooledArchive = ReadableArchive(cases[i]);
        BinaryArchive ownArchive = ReadableArchive(cases[i]);
        auto pooled = ReadConstraintCondition(pooledArchive, &pooledModel.model);
        auto own = ReadConstraintCondition(ownArchive, &ownModel.model);
        EXPECT_EQ(pooledArchive.ReadPosition(), ownArchive.ReadPosition());
        ExpectSame(Look(*pooled), Look(*own));
    }
}

TEST(ConditionTextPool, ConditionsInOneModelKeepTheirOwnOperators) {
    // Operators mostly repeat the one before; each condition must still
    // get its own, also where two differ only in their bytes.
    const std::u16string ops[] = {u"==", u"!=", u"==", u"is", u"!=", u"", u"==", u"=!", u"!="};
    Bytes bytes;
    for (const std::u16string& op : ops) {
        const Bytes condition = ConditionBytes(u"duplex", op, op == u"is" ? u"nothing" : u"on");
        bytes.insert(bytes.end(), condition.begin(), condition.end());
    }
    ItemsModel pooledModel(true);
    ItemsModel ownModel(false);
    BinaryArchive pooledArchive = ReadableArchive(bytes);
    BinaryArchive ownArchive = ReadableArchive(bytes);
    for (const std::u16string& op : ops) {
        SCOPED_TRACE(std::string(op.begin(), op.end()));
        auto pooled = ReadConstraintCondition(pooledArchive, &pooledModel.model);
        auto own = ReadConstraintCondition(ownArchive, &ownModel.model);
        EXPECT_EQ(pooled->GetOperator(), op);
        ExpectSame(Look(*pooled), Look(*own));
    }
    EXPECT_EQ(pooledArchive.Remaining(), 0u);
}

TEST(ConditionTextPool, CutConditionsReadAsOwnOnes) {
    const Bytes full = ConditionBytes(u"duplex", u"==", u"on", u"duplex", u"on");
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes bytes(full.begin(), full.begin() + cut);
        ItemsModel pooledModel(true);
        ItemsModel ownModel(false);
        BinaryArchive pooledArchive = ReadableArchive(bytes);
        BinaryArchive ownArchive = ReadableArchive(bytes);
        auto pooled = ReadConstraintCondition(pooledArchive, &pooledModel.model);
        auto own = ReadConstraintCondition(ownArchive, &ownModel.model);
        EXPECT_EQ(pooledArchive.ReadPosition(), ownArchive.ReadPosition());
        ExpectSame(Look(*pooled), Look(*own));
    }
}

// Reads `count` rules of one condition "<prefix><i % names> == on" into a
// model in reading mode.
std::vector<std::unique_ptr<ConstraintRule>> ReadRules(CapsModel& model,
                                                       const std::u16string& prefix, int count,
                                                       int names) {
    BinaryArchive written;
    for (int i = 0; i < count; ++i) {
        written.WriteByte(0);
        written.WriteString(u"");
        written.WriteByte(0);
        written.WriteString(u"");
        written.WriteInt32(1);
        written.WriteString(prefix + std::u16string(1, static_cast<char16_t>(u'A' + i % names)) +
                            std::u16string(1, static_cast<char16_t>(0x100 + i % names / 26)));
        written.WriteString(u"==");
        written.WriteString(u"on");
        written.WriteString(u"");
        written.WriteString(u"");
        written.WriteByte(0);
    }
    BinaryArchive archive = ReadableArchive(written.Data());
    std::vector<std::unique_ptr<ConstraintRule>> rules;
    model.SetReadingArchive(true);
    for (int i = 0; i < count; ++i) rules.push_back(ReadConstraintRule(archive, &model, nullptr));
    model.SetReadingArchive(false);
    EXPECT_EQ(archive.Remaining(), 0u);
    return rules;
}

TEST(ConditionTextPool, SharedItemLookupFollowsEachModel) {
    // Conditions of one model that name the same item share its lookup; a
    // model that reads the same names later (possibly into the same pool)
    // must find its own items, and an item added later must be found.
    auto first = std::make_unique<CapsModel>();
    auto* firstItem = new test::StubItem(u"nameA\x0100", u"on");
    first->AddItem(firstItem);
    auto firstRules = ReadRules(*first, u"name", 4, 1);
    for (auto& rule : firstRules) {
        EXPECT_EQ(rule->GetConditions()[0]->FindReadItem(), firstItem);
        EXPECT_TRUE(rule->Evaluate());
    }
    firstRules.clear();
    first.reset();

    CapsModel second;
    auto secondRules = ReadRules(second, u"name", 4, 1);
    for (auto& rule : secondRules) {
        EXPECT_EQ(rule->GetConditions()[0]->FindReadItem(), nullptr);
        EXPECT_FALSE(rule->Evaluate());
    }
    auto* secondItem = new test::StubItem(u"nameA\x0100", u"on");
    second.AddItem(secondItem);
    for (auto& rule : secondRules) {
        EXPECT_EQ(rule->GetConditions()[0]->FindReadItem(), secondItem);
        EXPECT_TRUE(rule->Evaluate());
    }
}

TEST(ConditionTextPool, ANextModelTakesOverAPoolOnlyOnceNoModelHoldsIt) {
    auto first = std::make_unique<CapsModel>();
    auto firstRules = ReadRules(*first, u"k", 4, 2);
    ConditionTextPool* const firstPool = first->GetLastConditionTexts();
    ASSERT_NE(firstPool, nullptr);

    // While the first model lives, the next one reads into a pool of its own:
    // the two would otherwise fill one another's lookups.
    auto second = std::make_unique<CapsModel>();
    auto secondRules = ReadRules(*second, u"k", 4, 2);
    ConditionTextPool* const secondPool = second->GetLastConditionTexts();
    ASSERT_NE(secondPool, nullptr);
    EXPECT_NE(secondPool, firstPool);
    EXPECT_NE(&secondRules[0]->GetConditions()[0]->GetItemName(),
              &firstRules[0]->GetConditions()[0]->GetItemName());

    // Once the second model went (in another thread), the next model read
    // on this thread takes its pool over and finds its own items.
    std::thread([&] {
        secondRules.clear();
        second.reset();
    }).join();
    // Most likely takes the memory the second model's storage had, so that
    // the third model's storage is another one.
    const auto elsewhere = std::make_unique<ModelStorage>();
    CapsModel third;
    auto* item = new test::StubItem(u"kA\x0100", u"on");
    third.AddItem(item);
    auto thirdRules = ReadRules(third, u"k", 4, 2);
    EXPECT_EQ(third.GetLastConditionTexts(), secondPool);
    EXPECT_EQ(thirdRules[0]->GetConditions()[0]->FindReadItem(), item);
    EXPECT_TRUE(thirdRules[0]->Evaluate());
    EXPECT_FALSE(thirdRules[1]->Evaluate());

    // The first model keeps its texts and its own (empty) lookups.
    EXPECT_EQ(firstRules[0]->GetConditions()[0]->GetItemName(), u"kA\x0100");
    EXPECT_EQ(firstRules[0]->GetConditions()[0]->FindReadItem(), nullptr);
    EXPECT_FALSE(firstRules[0]->Evaluate());
}

TEST(ConditionTextPool, ConditionsOutliveOtherModelsAndTheirThread) {
    // Models read in other threads, released in any order, leave the texts
    // of the models that stay intact.
    std::unique_ptr<CapsModel> models[3];
    std::vector<std::unique_ptr<ConstraintRule>> rules[3];
    std::vector<std::thread> readers;
    for (int m = 0; m < 3; ++m) {
        readers.emplace_back([&, m] {
            models[m] = std::make_unique<CapsModel>();
            rules[m] = ReadRules(*models[m], u"item" + std::u16string(1, u'0' + m) + u"_", 40, 20);
        });
    }
    for (auto& reader : readers) reader.join();
    // The middle model goes first, in a thread of its own.
    std::thread([&] {
        rules[1].clear();
        models[1].reset();
    }).join();
    for (int m : {0, 2}) {
        ASSERT_EQ(rules[m].size(), 40u);
        for (int i = 0; i < 40; ++i) {
            const ConstraintCondition& condition = *rules[m][i]->GetConditions()[0];
            EXPECT_EQ(condition.GetItemName().substr(0, 6),
                      u"item" + std::u16string(1, u'0' + m) + u"_");
            EXPECT_EQ(condition.GetItemName()[6], static_cast<char16_t>(u'A' + i % 20));
            EXPECT_EQ(condition.GetRightHandSide(), u"on");
        }
    }
}

TEST(ConditionTextPool, ConditionsBeyondAFullPoolReadTheirTexts) {
    const int names = static_cast<int>(ConditionTextPool::kMaxTexts) + 300;
    CapsModel model;
    auto rules = ReadRules(model, u"n", 2 * names, names);
    ASSERT_EQ(rules.size(), static_cast<std::size_t>(2 * names));
    for (int i = 0; i < 2 * names; ++i) {
        const ConstraintCondition& condition = *rules[i]->GetConditions()[0];
        const std::u16string expected =
            u"n" + std::u16string(1, static_cast<char16_t>(u'A' + i % names)) +
            std::u16string(1, static_cast<char16_t>(0x100 + i % names / 26));
        ASSERT_EQ(condition.GetItemName(), expected) << i;
        ASSERT_EQ(condition.GetOperator(), u"==") << i;
    }
}

TEST(BinaryArchiveStringBytes, AgreesWithReadString) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::uint32_t count, std::u16string_view units) {
        Bytes bytes;
        AppendField(bytes, count, units);
        cases.push_back({name, bytes});
    };
    add("plain", 8, std::u16string(u"abc\0", 4));
    add("empty", 2, std::u16string(u"\0", 1));
    add("count 0", 0, u"");
    add("count 1", 1, u"a");
    add("odd count", 7, std::u16string(u"abc\0", 4));
    add("inner 0x0000", 10, std::u16string(u"ab\0cd", 5));
    add("no terminator", 4, u"ab");
    add("count past the end", 40, u"ab");
    cases.push_back({"three bytes", {1, 0, 0}});
    cases.push_back({"nothing", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryArchive byString = ReadableArchive(c.bytes);
        BinaryArchive byBytes = ReadableArchive(c.bytes);
        std::u16string text = u"before";
        const bool read = byString.ReadString(text);
        const std::uint8_t* bytes = nullptr;
        std::uint32_t count = 12345;
        EXPECT_EQ(byBytes.ReadStringBytes(bytes, count), read);
        EXPECT_EQ(byBytes.ReadPosition(), byString.ReadPosition());
        if (!read) {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(count, 12345u);
            continue;
        }
        const StoredString stored{bytes, count};
        // A count of 0 leaves ReadString's text as it was.
        EXPECT_EQ(stored.Text(), count == 0 ? u"" : text);
        EXPECT_EQ(stored.IsEmptyText(), stored.Text().empty());
        EXPECT_TRUE(stored.HoldsText(stored.Text()));
        EXPECT_FALSE(stored.HoldsText(stored.Text() + u"x"));
    }
}

}  // namespace
}  // namespace capsdb
