/*
 * Round-trip tests for the model archive: a CapsModel is written with WriteModelArchive, the raw
 * bytes are packed into a readable BinaryArchive, and ReadModelArchive rebuilds a model from them.
 * The archive starts with a modified-flag byte, the "itemformatinfo" marker and a count of
 * name/version pairs. Each item follows in turn, opened by a tag string. Expected bytes are built
 * with hand-written little-endian helpers so the checks do not lean on the archive's own writers.
 * The tests cover byte-exact heads, item order, items that reset or keep their value, how the
 * format head selects optional fields, and reading that stops at a cut, an unknown tag or a
 * failing item.
 */
#include "capsdb/model/model_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian encodings written by hand, independent of BinaryArchive's
// writers, for the byte-exact checks.
void PutByte(Bytes& out, std::uint8_t value) { out.push_back(value); }
// Writes four bytes, lowest first. The cast to unsigned keeps negative values well defined, so 2
// gives 02 00 00 00 and -1 gives ff ff ff ff.
void PutInt(Bytes& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}
void PutString(Bytes& out, const std::u16string& text) {
    // The length prefix counts bytes, including the two-byte terminator, so u"apoe" is written
    // with length 4*2+2 = 10.
    PutInt(out, static_cast<std::int32_t>(2 * text.size() + 2));
    for (char16_t unit : text) {
        // Each UTF-16 code unit is written low byte first.
        out.push_back(static_cast<std::uint8_t>(unit & 0xff));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The zero terminator unit is part of the counted length above.
    out.push_back(0);
    out.push_back(0);
}
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// An archive whose read limit covers `bytes`, as a loaded stored value.
std::unique_ptr<BinaryArchive> Readable(const Bytes& bytes) {
    // With empty bytes nothing is packed, and the default archive is returned with nothing to
    // read.
    auto archive = std::make_unique<BinaryArchive>();
    if (!bytes.empty()) {
        Bytes packed;
        // EXPECT rather than ASSERT because this helper returns a value. On failure the test is
        // marked failed and the archive is still returned.
        EXPECT_TRUE(PackBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &packed));
        EXPECT_TRUE(archive->LoadPacked(packed));
    }
    return archive;
}

Bytes Written(CapsModel& model) {
    BinaryArchive archive;
    // Returns the writer's raw bytes, not the packed form that Readable builds.
    EXPECT_TRUE(WriteModelArchive(model, &archive));
    return archive.Data();
}

Bytes Serialized(CapsItem& item) {
    BinaryArchive archive;
    // The item's archive form begins with its tag string, which the truncation test relies on.
    item.Serialize(archive);
    return archive.Data();
}

// The head as the writer writes it: flag, marker, "apoe" 1, "sle" 1.
Bytes WriterHead(bool modified) {
    Bytes head;
    PutByte(head, modified ? 1 : 0);
    PutString(head, u"itemformatinfo");
    // The count 2 announces the two name/version pairs that follow.
    PutInt(head, 2);
    PutString(head, u"apoe");
    PutInt(head, 1);
    PutString(head, u"sle");
    PutInt(head, 1);
    return head;
}

// Builds one rule with one condition, "item == value", and fixValue as its fix value. The tests
// use it to check that rules are read into the new model with the reader's host services.
RuleList RuleOn(CapsModel* model, const HostServices* hostServices, std::u16string item,
                std::u16string value, std::u16string fixValue) {
    ConditionList conditions;
    conditions.push_back(
        std::make_unique<ConstraintCondition>(model, std::move(item), u"==", std::move(value)));
    RuleList rules;
    rules.push_back(std::make_unique<ConstraintRule>(model, hostServices,
                                                     XmlAttributeValue(std::move(fixValue)),
                                                     XmlAttributeValue(), std::move(conditions)));
    return rules;
}

// An entry with no option codes, texts, attributes, data values or rules.
std::unique_ptr<PickOneEntry> Plain(std::u16string name) {
    return std::make_unique<PickOneEntry>(
        std::move(name), std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, EntryDataValueList{},
        RuleList{});
}

// A pick-one item whose last entry is a custom entry with number 7, so that
// the number is the last field of the item's archive form.
std::unique_ptr<PickOneItem> PaperSize(CapsModel* model, const HostServices* hostServices) {
    PickOneEntryList entries;
    EntryDataValueList data;
    // Keyed by data-info id 3, matching DataInfoEntry(3, ...) below, so GetDataValue(3) returns
    // this text after reading.
    data.push_back(std::make_unique<EntryDataValue>(3, u"210x297"));
    entries.push_back(std::make_unique<PickOneEntry>(
        u"a4", std::vector<std::int32_t>{1, 2}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, std::move(data),
        RuleList{}));
    entries.push_back(Plain(u"letter"));
    auto custom = std::make_unique<CustomPickOneEntry>(
        u"custompapersize", std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, EntryDataValueList{},
        RuleList{});
    // A non-zero number, so that reading the field (7) can be told apart from leaving it unread
    // (0).
    custom->SetNumber(7);
    entries.push_back(std::move(custom));
    // Default "a4". The rule fixes "letter" when copies == 5.
    return std::make_unique<PickOneItem>(
        u"papersize", u"feature", u"a4", false, 2,
        std::vector<DataInfoEntry>{DataInfoEntry(3, 0, u"string", 16)},
        RuleOn(model, hostServices, u"copies", u"5", u"letter"), std::move(entries));
}

// A string item with one limit (as-possible set, no rules) as its last
// field group: the as-possible byte is then the fifth byte from the end.
std::unique_ptr<StringItem> JobName() {
    StringLimitList limits;
    limits.push_back(std::make_unique<StringLimit>(0, 20, u"all", false, true, true, RuleList{}));
    return std::make_unique<StringItem>(u"jobname", u"feature", u"job", false, 3,
                                        std::vector<DataInfoEntry>{}, RuleList{},
                                        std::move(limits));
}

// One item of every kind the reader knows, with priorities that differ
// from the order of addition and two items of equal priority.
void FillModel(CapsModel& model, const HostServices* hostServices) {
    // Copies carries the largest priority argument (5) and comes last in the read order. Papersize
    // (2) and jobname (3) come before it, and the two items without a priority argument come
    // first, in the order they were added.
    model.AddItem(std::make_unique<RangeItem>(
        u"copies", u"feature", u"1", false, 5, std::vector<DataInfoEntry>{},
        RuleOn(&model, hostServices, u"jobname", u"x", u"1"), 1, 999, 1, 10));
    model.AddItem(JobName());
    model.AddItem(std::make_unique<StorageItem>(u"store_a", u"attribute", u"kept"));
    model.AddItem(PaperSize(&model, hostServices));
    PickOneEntryList models;
    models.push_back(Plain(u"x"));
    models.push_back(Plain(u"y"));
    // The no-reset kind keeps its current value when read, unlike PickOneItem.
    model.AddItem(std::make_unique<PickOneNoResetItem>(u"modelsel", u"feature", u"x",
                                                       std::vector<DataInfoEntry>{}, RuleList{},
                                                       std::move(models)));
}

std::vector<std::u16string> Names(CapsModel& model) {
    std::vector<std::u16string> names;
    // Names come out in the model's item order, which the tests compare against the expected
    // priority order.
    for (CapsItem* item : model.GetItems()) names.push_back(item->GetName());
    return names;
}

TEST(ModelArchiveTest, EmptyModelWritesExactBytesAndReadsBack) {
    // Both flag values must give exactly the writer head and be read back whole, with no byte left
    // over.
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        CapsModel model;
        model.SetModified(modified);
        const Bytes bytes = Written(model);
        EXPECT_EQ(bytes, WriterHead(modified));

        auto archive = Readable(bytes);
        auto read = ReadModelArchive(archive.get(), nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ItemCount(), 0u);
        EXPECT_EQ(read->IsModified(), modified);
        EXPECT_EQ(archive->Remaining(), 0u);
    }
}

TEST(ModelArchiveTest, WithoutArchiveNothingIsWrittenAndTheModelIsEmpty) {
    CapsModel model;
    FillModel(model, nullptr);
    // With no archive the write still reports success. Reading no archive gives an empty,
    // unmodified model rather than null.
    EXPECT_TRUE(WriteModelArchive(model, nullptr));
    auto read = ReadModelArchive(nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ItemCount(), 0u);
    EXPECT_FALSE(read->IsModified());
}

TEST(ModelArchiveTest, ShortArchivesGiveAnEmptyModel) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool modified;
    };
    Bytes cutMarker;
    PutByte(cutMarker, 1);
    PutString(cutMarker, u"itemformatinfo");
    // Dropping 3 bytes cuts into the last code unit and the terminator, so the marker string
    // cannot be read whole.
    cutMarker.resize(cutMarker.size() - 3);
    // A flag, then a string length of 9 with no text behind it.
    Bytes fourBytes = {1, 9, 0, 0, 0};
    // The flag is taken from the first byte even when everything after it fails. An empty archive
    // gives false.
    const Case cases[] = {
        {"empty", {}, false},
        {"flag only, set", {1}, true},
        {"flag only, clear", {0}, false},
        {"flag and four bytes", fourBytes, true},
        {"marker cut short", cutMarker, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = Readable(c.bytes);
        auto read = ReadModelArchive(archive.get(), nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ItemCount(), 0u);
        EXPECT_EQ(read->IsModified(), c.modified);
    }
}

TEST(ModelArchiveTest, EveryKindRoundTripsInPriorityOrder) {
    HostServices writerServices(u"writer");
    HostServices readerServices(u"reader");
    CapsModel model;
    model.SetModified(true);
    FillModel(model, &writerServices);
    const Bytes bytes = Written(model);

    // The head, then the items in priority order (equal priorities in the
    // order they were added), each opened by its tag.
    Bytes expectedStart = WriterHead(true);
    // The storage tag comes first because store_a is first in the priority order.
    PutString(expectedStart, u"storage");
    ASSERT_GT(bytes.size(), expectedStart.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expectedStart.size()), expectedStart);

    auto archive = Readable(bytes);
    auto read = ReadModelArchive(archive.get(), &readerServices);
    // The reader consumed every byte, optional fields included.
    EXPECT_EQ(archive->Remaining(), 0u);
    EXPECT_TRUE(read->IsModified());
    const std::vector<std::u16string> order = {u"store_a", u"modelsel", u"papersize", u"jobname",
                                               u"copies"};
    EXPECT_EQ(Names(*read), order);
    EXPECT_EQ(Names(model), order);

    auto* storage = dynamic_cast<StorageItem*>(read->FindItem(u"store_a"));
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetCurrentValue(), u"kept");
    EXPECT_EQ(storage->GetCategory(), u"attribute");

    auto* noReset = dynamic_cast<PickOneNoResetItem*>(read->FindItem(u"modelsel"));
    ASSERT_NE(noReset, nullptr);
    EXPECT_EQ(noReset->GetEntries().size(), 2u);

    auto* paper = dynamic_cast<PickOneItem*>(read->FindItem(u"papersize"));
    ASSERT_NE(paper, nullptr);
    // The tag keeps papersize a plain PickOneItem, not the no-reset kind.
    EXPECT_EQ(dynamic_cast<PickOneNoResetItem*>(paper), nullptr);
    ASSERT_EQ(paper->GetEntries().size(), 3u);
    EXPECT_EQ(paper->GetCurrentValue(), u"a4");
    EXPECT_EQ(paper->GetDataValue(3), u"210x297");
    EXPECT_EQ(paper->GetEntries()[0]->GetOptionCodes(), (std::vector<std::int32_t>{1, 2}));
    auto* custom = dynamic_cast<CustomPickOneEntry*>(paper->GetEntries()[2]);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->GetNumber(), 7);
    ASSERT_EQ(paper->GetRules().size(), 1u);
    // The rules read belong to the new model and the reader's login source.
    EXPECT_EQ(paper->GetRules()[0]->GetModel(), read.get());
    // The rule points at the reader's HostServices, not the writer's.
    EXPECT_EQ(paper->GetRules()[0]->GetLoginNames(), &readerServices);

    auto* job = dynamic_cast<StringItem*>(read->FindItem(u"jobname"));
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->GetLimits().size(), 1u);
    EXPECT_EQ(job->GetLimits()[0]->GetLimitInfo(), StringLimitInfo(0, 20, u"all", 0, 1, 1));

    auto* copies = dynamic_cast<RangeItem*>(read->FindItem(u"copies"));
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->GetMinimum(), 1);
    EXPECT_EQ(copies->GetMaximum(), 999);
    EXPECT_EQ(copies->GetMagnification(), 10);
    ASSERT_EQ(copies->GetRules().size(), 1u);
    EXPECT_EQ(copies->GetRules()[0]->GetModel(), read.get());

    // The rule of "copies" looks "jobname" up in the model it was read into.
    ASSERT_TRUE(job->ForceCurrentValue(u"x"));
    read->RevalidateAll();
    EXPECT_TRUE(copies->IsValueFixed());

    // Nothing was lost or altered: the read model writes the same bytes.
    auto archive2 = Readable(bytes);
    // Read again without host services, the model still writes exactly the original bytes.
    auto reread = ReadModelArchive(archive2.get(), nullptr);
    EXPECT_EQ(Written(*reread), bytes);
}

TEST(ModelArchiveTest, ReadItemsAreResetUnlessTheyKeepTheirValue) {
    CapsModel model;
    FillModel(model, nullptr);
    // Forced values on three kinds of item. Only the no-reset pick-one item keeps its own;
    // papersize and store_a come back at "a4" and "kept" as they were built.
    ASSERT_TRUE(model.FindItem(u"papersize")->ForceCurrentValue(u"letter"));
    ASSERT_TRUE(model.FindItem(u"modelsel")->ForceCurrentValue(u"y"));
    ASSERT_TRUE(model.FindItem(u"store_a")->ForceCurrentValue(u"changed"));

    auto archive = Readable(Written(model));
    auto read = ReadModelArchive(archive.get(), nullptr);
    EXPECT_EQ(read->FindItem(u"papersize")->GetCurrentValue(), u"a4");
    EXPECT_EQ(read->FindItem(u"modelsel")->GetCurrentValue(), u"y");
    EXPECT_EQ(read->FindItem(u"store_a")->GetCurrentValue(), u"kept");
}

// The optional fields (the number of custom entries, the as-possible byte of
// string limits) are read only when the head names them with version 1.
TEST(ModelArchiveTest, FormatHeadDecidesWhichOptionalFieldsAreRead) {
    CapsModel owner;
    const Bytes paperFull = Serialized(*PaperSize(&owner, nullptr));
    // Drops the final four bytes, the custom entry's number.
    const Bytes paperShort(paperFull.begin(), paperFull.end() - 4);
    const Bytes jobFull = Serialized(*JobName());
    Bytes jobShort = jobFull;
    // Erases the single as-possible byte. The four bytes after it are the zero rule count of the
    // only limit.
    jobShort.erase(jobShort.end() - 5);

    // The count is passed apart from the entries so a head can claim more or fewer pairs than it
    // holds.
    auto head = [](std::vector<std::pair<std::u16string, std::int32_t>> entries,
                   std::int32_t count) {
        Bytes bytes;
        PutByte(bytes, 0);
        PutString(bytes, u"itemformatinfo");
        PutInt(bytes, count);
        for (const auto& [name, version] : entries) {
            PutString(bytes, name);
            PutInt(bytes, version);
        }
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes head;
        bool numberRead;
        bool asPossibleRead;
    };
    // The number is read only with apoe 1 and a count of 2. The as-possible byte is read with sle
    // 1 and a count of 1 or 2. A count of 3, other versions, or a version kept from an earlier
    // repeat turn both off.
    const Case cases[] = {
        {"no head: the first string is a tag", Bytes{0}, false, false},
        {"as written", head({{u"apoe", 1}, {u"sle", 1}}, 2), true, true},
        {"count 1 with apoe only", head({{u"apoe", 1}}, 1), false, false},
        {"count 1 with sle only", head({{u"sle", 1}}, 1), false, true},
        {"count 3", head({{u"apoe", 1}, {u"sle", 1}, {u"xyz", 1}}, 3), false, false},
        {"other versions", head({{u"apoe", 2}, {u"sle", 0}}, 2), false, false},
        {"a repeated name keeps its first version", head({{u"apoe", 1}, {u"apoe", 5}}, 2), true,
         false},
        {"a repeated name keeps its first version (2)", head({{u"sle", 5}, {u"sle", 1}}, 2), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.head;
        // The item bytes match what the reader should consume, so Remaining() == 0 proves that
        // exactly those optional fields were read.
        Append(bytes, c.numberRead ? paperFull : paperShort);
        Append(bytes, c.asPossibleRead ? jobFull : jobShort);

        auto archive = Readable(bytes);
        auto read = ReadModelArchive(archive.get(), nullptr);
        EXPECT_EQ(archive->Remaining(), 0u);
        ASSERT_EQ(Names(*read), (std::vector<std::u16string>{u"papersize", u"jobname"}));
        auto* paper = dynamic_cast<PickOneItem*>(read->FindItem(u"papersize"));
        ASSERT_NE(paper, nullptr);
        ASSERT_EQ(paper->GetEntries().size(), 3u);
        auto* custom = dynamic_cast<CustomPickOneEntry*>(paper->GetEntries()[2]);
        ASSERT_NE(custom, nullptr);
        // An unread number stays at 0.
        EXPECT_EQ(custom->GetNumber(), c.numberRead ? 7 : 0);
        auto* job = dynamic_cast<StringItem*>(read->FindItem(u"jobname"));
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(job->GetLimits().size(), 1u);
        EXPECT_EQ(job->GetLimits()[0]->GetLimitInfo(),
                  StringLimitInfo(0, 20, u"all", 0, 1, c.asPossibleRead ? 1 : 0));
    }
}

TEST(ModelArchiveTest, ReadItemFormatInfoGivesARecordOnlyForCountsOneAndTwo) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool hasRecord;
        std::uint32_t size;
        std::int32_t sle;
        std::int32_t apoe;
    };
    auto entries = [](std::int32_t count,
                      std::vector<std::pair<std::u16string, std::int32_t>> list) {
        Bytes bytes;
        PutInt(bytes, count);
        for (const auto& [name, version] : list) {
            PutString(bytes, name);
            PutInt(bytes, version);
        }
        return bytes;
    };
    // The count says 2 but only one pair follows, then two stray bytes that cannot hold a full
    // string length. A record is still returned, with sle 4 and apoe 0.
    Bytes sleCut = entries(2, {{u"sle", 4}});
    Append(sleCut, {1, 2});
    const Case cases[] = {
        {"nothing to read", {}, false, 0, 0, 0},
        {"count 0", entries(0, {}), false, 0, 0, 0},
        {"count 1", entries(1, {{u"sle", 3}}), true, 8, 3, 0},
        {"count 1 keeps no apoe version", entries(1, {{u"apoe", 1}}), true, 8, 0, 0},
        {"count 2", entries(2, {{u"apoe", 6}, {u"sle", 4}}), true, 12, 4, 6},
        {"count 2 with entries cut off", sleCut, true, 12, 4, 0},
        {"count 2 and no entries", entries(2, {}), true, 12, 0, 0},
        {"negative count", entries(-1, {{u"sle", 1}}), false, 0, 0, 0},
        {"huge count with nothing behind", entries(0x7fffffff, {}), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = Readable(c.bytes);
        auto record = ReadItemFormatInfo(*archive);
        ASSERT_EQ(record != nullptr, c.hasRecord);
        if (record) {
            EXPECT_EQ(record->size, c.size);
            EXPECT_EQ(record->sleVersion, c.sle);
            EXPECT_EQ(record->apoeVersion, c.apoe);
        }
    }
}

// Cutting the archive anywhere ends the model at the item being read: every
// item whose tag could be read is there, the cut one with what it kept.
TEST(ModelArchiveTest, TruncatedArchiveKeepsTheItemsReadSoFar) {
    CapsModel model;
    model.SetModified(true);
    FillModel(model, nullptr);
    const Bytes bytes = Written(model);

    // Where each item's tag ends and where its name ends.
    std::vector<std::size_t> tagEnds;
    std::vector<std::size_t> nameEnds;
    std::vector<std::u16string> names;
    // Item bytes start right after the head the writer wrote.
    std::size_t offset = WriterHead(true).size();
    for (CapsItem* item : model.GetItems()) {
        const Bytes itemBytes = Serialized(*item);
        // The first two bytes are the low bytes of the tag's length prefix, that is, its byte
        // count with terminator. For "storage" that is 16, so its tag ends 20 bytes into the item.
        const std::size_t tagCount = itemBytes[0] | (itemBytes[1] << 8);
        tagEnds.push_back(offset + 4 + tagCount);
        // After the tag come a 4-byte priority, then the 4-byte length of the name, its units and
        // a 2-byte terminator. For "store_a" that is 4+4+14+2 = 24 bytes.
        nameEnds.push_back(tagEnds.back() + 4 + 4 + 2 * item->GetName().size() + 2);
        names.push_back(item->GetName());
        offset += itemBytes.size();
    }
    // Head plus the items' own serialized forms, in GetItems order, account for every written
    // byte.
    ASSERT_EQ(offset, bytes.size());

    // Every length around the tags and names, every fifth one elsewhere.
    auto worthCutting = [&](std::size_t length) {
        // Lengths within 8 bytes of the end are always cut, and elsewhere every multiple of 5.
        if (length % 5 == 0 || length + 8 >= bytes.size()) return true;
        for (std::size_t i = 0; i < tagEnds.size(); ++i) {
            // Every length from 24 bytes before a tag's end to 4 bytes past its name's end.
            if (length + 24 >= tagEnds[i] && length <= nameEnds[i] + 4) return true;
        }
        return false;
    };
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        if (!worthCutting(length)) continue;
        SCOPED_TRACE(length);
        auto archive = Readable(Bytes(bytes.begin(), bytes.begin() + length));
        auto read = ReadModelArchive(archive.get(), nullptr);
        std::size_t expected = 0;
        while (expected < tagEnds.size() && tagEnds[expected] <= length) ++expected;
        ASSERT_EQ(read->ItemCount(), expected);
        // The model was written as modified, so any prefix holding the flag byte reads as
        // modified.
        EXPECT_EQ(read->IsModified(), length >= 1);
        // Items before the cut one are there by name; the cut one is found
        // by its name once the name was in reach.
        for (std::size_t i = 0; i + 1 < expected; ++i)
            EXPECT_NE(read->FindItem(names[i]), nullptr) << i;
        // The cut item can be found by name only when its whole name was in reach.
        if (expected > 0 && length >= nameEnds[expected - 1]) {
            EXPECT_NE(read->FindItem(names[expected - 1]), nullptr);
        }
    }
}

// A tag the reader does not know announces a body of unknown length: the
// reading ends there, and what follows is not taken for further items.
TEST(ModelArchiveTest, UnknownTagEndsTheReading) {
    StorageItem first(u"first", u"attribute", u"1");
    StorageItem second(u"second", u"attribute", u"2");
    // Item serialized on its own and appended after the foreign tag, to show it is not read.
    const Bytes secondBytes = Serialized(second);

    struct Case {
        const char* what;
        Bytes tag;
    };
    auto tagged = [](const std::u16string& tag) {
        Bytes bytes;
        PutString(bytes, tag);
        return bytes;
    };
    const Case cases[] = {
        {"table", tagged(u"table")},        {"a filter", tagged(u"chainfilter")},
        {"other case", tagged(u"Storage")}, {"empty text", tagged(u"")},
        {"count 0", Bytes{0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = WriterHead(false);
        Append(bytes, Serialized(first));
        Append(bytes, c.tag);
        Append(bytes, secondBytes);

        auto archive = Readable(bytes);
        auto read = ReadModelArchive(archive.get(), nullptr);
        // Only the item before the foreign tag is in the model.
        EXPECT_EQ(Names(*read), std::vector<std::u16string>{u"first"});
    }

    // Without the foreign tag both items are read.
    Bytes bytes = WriterHead(false);
    Append(bytes, Serialized(first));
    Append(bytes, secondBytes);
    auto archive = Readable(bytes);
    EXPECT_EQ(Names(*ReadModelArchive(archive.get(), nullptr)),
              (std::vector<std::u16string>{u"first", u"second"}));
}

// An item reader that fails (here: a stored default that expands to nothing
// without a login name) ends the reading with the items read before it.
TEST(ModelArchiveTest, FailingItemEndsTheReadingQuietly) {
    StorageItem first(u"first", u"attribute", u"1");
    StorageItem third(u"third", u"attribute", u"3");

    Bytes broken;
    PutString(broken, u"storage");
    PutInt(broken, 0);                 // priority
    PutString(broken, u"broken");      // name
    PutString(broken, u"");            // current value
    PutByte(broken, 0);                // rule-active
    PutByte(broken, 0);                // value-fixed
    PutString(broken, u"@loginname");  // raw default
    PutString(broken, u"");            // display name
    PutByte(broken, 1);                // hidden
    PutByte(broken, 1);                // hidden as loaded
    PutString(broken, u"nooption");    // kind
    PutInt(broken, 0);                 // data-info entries
    PutInt(broken, 0);                 // rules
    PutString(broken, u"attribute");   // category
    PutInt(broken, 0);                 // reserved number

    Bytes bytes = WriterHead(true);
    Append(bytes, Serialized(first));
    Append(bytes, broken);
    Append(bytes, Serialized(third));
    auto archive = Readable(bytes);
    // Reading without host services gives the "@loginname" default nothing to expand to, so the
    // broken item's reader fails.
    auto read = ReadModelArchive(archive.get(), nullptr);
    // The intact third item after it is not read, yet the flag read earlier stays set.
    EXPECT_EQ(Names(*read), std::vector<std::u16string>{u"first"});
    EXPECT_TRUE(read->IsModified());
}

}  // namespace
}  // namespace capsdb
