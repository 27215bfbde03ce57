/*
 * Exercises PickOneItem, an item whose value names one of its entries. The tests cover name
 * lookup, setting under each force mode, read-only and lock checks, revalidation fallbacks, device
 * codes and plug-in options, custom entries, info snapshots and the binary archive form. Most
 * tests build a small CapsModel with the shared test builders and add switches that entry or item
 * rules watch. They flip those switches, call one item method, then compare the current value text
 * with the current entry's name. Table-driven cases wrap each iteration in SCOPED_TRACE so a
 * failure names its case.
 */
#include "capsdb/model/pick_one_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::AddSwitch;
using test::Always;
using test::EntrySpec;
using test::MakePickOneItem;
using test::Named;
using test::PickOneSpec;
using test::ReadableArchive;
using test::RuleSpec;
using test::SetSwitch;
using test::WhenItemIs;

using Texts = std::vector<std::u16string>;

// Truncates each UTF-16 unit to a char. This is enough for the ASCII names used in trace labels
// and failure messages here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::u16string EntryName(PickOneEntry* entry) { return entry ? entry->GetName() : u"<none>"; }

// The cast yields null both when no entry has the name and when the entry found is a plain
// PickOneEntry. Tests use this to tell custom entries apart.
CustomPickOneEntry* CustomEntry(PickOneItem& item, const std::u16string& name) {
    return dynamic_cast<CustomPickOneEntry*>(item.FindEntry(name));
}

// Holds the three FeatureLock constructor arguments in order: whether a fixed value is set, that
// value, and the allowed values.
struct LockSpec {
    bool hasFixed;
    std::u16string fixed;
    Texts allowed;
};

// Ownership of the new lock passes to whoever receives the pointer, normally AttachLock.
std::unique_ptr<FeatureLock> MakeLock(const LockSpec& spec) {
    return std::make_unique<FeatureLock>(spec.hasFixed, spec.fixed, spec.allowed);
}

// A model with the item "paper" (entries a4, letter, legal, a3; default a4).
// Each entry is unavailable while the switch "bar_<entry>" is on; the
// switch "rule_on" is there for item rules to test.
struct PaperModel {
    // The bar switches are added before the item is built, so each entry rule can refer to its
    // switch. The entry order a4, letter, legal, a3 is what the "first other entry" fallbacks in
    // the revalidation tests rely on.
    explicit PaperModel(std::vector<RuleSpec> itemRules = {},
                        const HostServices* hostServices = nullptr) {
        std::vector<EntrySpec> entries;
        // Each entry gets one rule that holds while its own bar_<name> switch is on. Revalidate
        // treats an entry whose rule holds as not selectable.
        for (const std::u16string name : {u"a4", u"letter", u"legal", u"a3"}) {
            AddSwitch(model, u"bar_" + name);
            entries.push_back({.name = name, .rules = {WhenItemIs(u"bar_" + name, u"on")}});
        }
        AddSwitch(model, u"rule_on");
        auto item = MakePickOneItem(&model,
                                    {.name = u"paper",
                                     .rawDefault = u"a4",
                                     .rules = std::move(itemRules),
                                     .entries = entries},
                                    hostServices);
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The model then owns the item, and the pointer stays valid as long as the model lives.
        paper = item.get();
        model.AddItem(std::move(item));
    }

    // Passing false clears the bar again.
    void Bar(const std::u16string& name, bool on = true) { SetSwitch(model, u"bar_" + name, on); }
    // Value reads the stored text while Entry reads the current entry's name. They usually agree,
    // but the fixed-value tests show they can differ.
    std::u16string Value() const { return paper->GetCurrentValue(); }
    std::u16string Entry() const { return EntryName(paper->GetCurrentEntry()); }

    CapsModel model;
    PickOneItem* paper = nullptr;
};

// ---- Construction and lookups ----

TEST(PickOneItemConstruction, CurrentEntryIsTheDefaultsEntry) {
    // In each case, rawDefault is the built default and entry is the name of the entry it selects.
    // Effective is what GetEffectiveCurrentValue reports.
    struct Case {
        std::u16string rawDefault;
        std::u16string entry;
        std::u16string effective;
    };
    const Case cases[] = {
        {u"a4", u"a4", u"a4"},
        {u"letter", u"letter", u"letter"},
        {u"b5", u"<none>", u""},
    };
    // A default that names an entry selects it. A default naming no entry (b5) still becomes the
    // current text, but leaves no current entry and an empty effective value.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.rawDefault));
        auto item = MakePickOneItem(
            nullptr,
            {.name = u"paper", .rawDefault = c.rawDefault, .entries = Named({u"a4", u"letter"})});
        EXPECT_EQ(item->GetCurrentValue(), c.rawDefault);
        EXPECT_EQ(EntryName(item->GetCurrentEntry()), c.entry);
        EXPECT_EQ(item->GetEffectiveCurrentValue(), c.effective);
        EXPECT_EQ(item->GetTypeName(), u"pickone");
    }
    // A default that expands to nothing cannot be built.
    EXPECT_THROW(
        MakePickOneItem(nullptr,
                        {.name = u"user", .rawDefault = u"@loginname", .entries = Named({u"a4"})}),
        std::out_of_range);
}

// Checks FindEntry against a linear scan for every entry, over item sizes from 1 to 300 entries.
TEST(PickOneItemConstruction, EveryNameFindsItsFirstEntryWhateverTheNumberOfEntries) {
    // Names repeat out of order; small and large items are indexed apart.
    for (const int count : {1, 7, 64, 65, 300}) {
        SCOPED_TRACE(count);
        // There are count / 3 + 1 distinct names, so every name repeats. The index (i * 7 + 3) %
        // distinct scatters the repeats: for count 64 there are 22 names, and i = 0, 1, 2, 3 give
        // n3, n10, n17, n2.
        const int distinct = count / 3 + 1;
        std::vector<EntrySpec> specs;
        for (int i = 0; i < count; ++i) {
            const std::string name = "n" + std::to_string((i * 7 + 3) % distinct);
            // The display text carries i % 10 so that entries with the same name still differ.
            specs.push_back({.name = std::u16string(name.begin(), name.end()),
                             .displayText = u"#" + std::u16string(1, char16_t(u'0' + i % 10))});
        }
        CapsModel model;
        auto item = MakePickOneItem(
            &model, {.name = u"many", .rawDefault = specs[0].name, .entries = specs});
        const auto entries = item->GetEntries();
        ASSERT_EQ(entries.size(), specs.size());
        // The reference answer is the first entry in list order that has the name. FindEntry must
        // return that same pointer, not a later duplicate.
        for (int i = 0; i < count; ++i) {
            PickOneEntry* first = nullptr;
            for (PickOneEntry* entry : entries) {
                if (entry->GetName() == specs[i].name) {
                    first = entry;
                    break;
                }
            }
            EXPECT_EQ(item->FindEntry(specs[i].name), first) << Narrow(specs[i].name);
        }
        // "n" is a prefix of every name and "zz" matches nothing, so both must miss. This shows
        // lookup needs the whole name.
        EXPECT_EQ(item->FindEntry(u"n"), nullptr);
        EXPECT_EQ(item->FindEntry(u"zz"), nullptr);
    }
}

// Two entries share the name tray1. Only the first has a rule, and its display text tells the two
// apart.
TEST(PickOneItemConstruction, TheFirstEntryOfANameIsTheOneFound) {
    CapsModel model;
    AddSwitch(model, u"bar_first");
    auto item = MakePickOneItem(&model, {.name = u"tray",
                                         .rawDefault = u"tray2",
                                         .entries = {{.name = u"tray1",
                                                      .rules = {WhenItemIs(u"bar_first", u"on")},
                                                      .displayText = u"first"},
                                                     {.name = u"tray1", .displayText = u"second"},
                                                     {.name = u"tray2", .displayText = u"two"}}});
    const auto entries = item->GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    // Lookup, display name and base name all resolve to the first tray1. An unknown name gives an
    // empty display name and an empty base name.
    EXPECT_EQ(item->FindEntry(u"tray1"), entries[0]);
    EXPECT_EQ(item->GetValueDisplayName(u"tray1"), u"first");
    EXPECT_EQ(item->GetValueDisplayName(u"tray9"), u"");
    EXPECT_EQ(item->GetBaseEntryName(u"tray1"), u"tray1");
    EXPECT_EQ(item->GetBaseEntryName(u"tray9"), u"");
    EXPECT_TRUE(item->IsValidValue(u"tray1"));
    // Name matching is case-sensitive in both IsValidValue and FindEntry.
    EXPECT_FALSE(item->IsValidValue(u"Tray1"));
    EXPECT_EQ(item->FindEntry(u"TRAY2"), nullptr);

    // The first is unavailable: the second of that name is never tried.
    SetSwitch(model, u"bar_first", true);
    EXPECT_FALSE(item->SelectEntry(u"tray1", 0));
    EXPECT_EQ(item->GetCurrentValue(), u"tray2");
    // A second argument of 1 takes the barred first tray1 anyway. It still selects that entry, not
    // the unbarred duplicate.
    EXPECT_TRUE(item->SelectEntry(u"tray1", 1));
    EXPECT_EQ(item->GetCurrentEntry(), entries[0]);
}

// ---- Setting by name ----

enum class Prep { kNone, kBarLetter, kReadOnly, kLockA4, kLockLetter };

// SetCurrentValue with force 0 (and -1, for an available entry) checks availability and then
// evaluates the item's rules. Force 1 skips both, and force 2 skips the rules but still refuses an
// unavailable entry. Unknown names, names in other case, read-only items and locks that exclude
// the value are refused at every force.
TEST(PickOneItemSetting, SetByNameInEachForceMode) {
    struct Case {
        const char* label;
        Prep prep;
        std::u16string value;
        std::int32_t force;
        bool ok;
        std::u16string after;
    };
    // Trace of "a rule then fixes a4" at force 0: legal is set, and the rule WhenItemIs(paper,
    // legal, a4) then holds. It fixes a4, so the call returns false, the value ends as a4 and
    // IsValueFixed turns true.
    const Case cases[] = {
        {"available, force 0", Prep::kNone, u"letter", 0, true, u"letter"},
        {"available, force 1", Prep::kNone, u"letter", 1, true, u"letter"},
        {"available, force 2", Prep::kNone, u"letter", 2, true, u"letter"},
        {"available, force -1", Prep::kNone, u"letter", -1, true, u"letter"},
        {"unavailable, force 0", Prep::kBarLetter, u"letter", 0, false, u"a4"},
        {"unavailable, force 1", Prep::kBarLetter, u"letter", 1, true, u"letter"},
        {"unavailable, force 2", Prep::kBarLetter, u"letter", 2, false, u"a4"},
        {"unknown, force 0", Prep::kNone, u"b5", 0, false, u"a4"},
        {"unknown, force 1", Prep::kNone, u"b5", 1, false, u"a4"},
        {"unknown, force 2", Prep::kNone, u"b5", 2, false, u"a4"},
        {"other case, force 1", Prep::kNone, u"Letter", 1, false, u"a4"},
        {"a rule then fixes a4, force 0", Prep::kNone, u"legal", 0, false, u"a4"},
        {"rules not evaluated, force 1", Prep::kNone, u"legal", 1, true, u"legal"},
        {"rules not evaluated, force 2", Prep::kNone, u"legal", 2, true, u"legal"},
        {"read-only, force 0", Prep::kReadOnly, u"letter", 0, false, u"a4"},
        {"read-only, force 1", Prep::kReadOnly, u"letter", 1, false, u"a4"},
        {"read-only, force 2", Prep::kReadOnly, u"letter", 2, false, u"a4"},
        {"locked out, force 0", Prep::kLockA4, u"letter", 0, false, u"a4"},
        {"locked out, force 1", Prep::kLockA4, u"letter", 1, false, u"a4"},
        {"lock allows, force 0", Prep::kLockLetter, u"letter", 0, true, u"letter"},
        {"lock allows, force 1", Prep::kLockLetter, u"letter", 1, true, u"letter"},
    };
    // Each case gets a fresh model, so a bar, read-only flag or lock from one case never reaches
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The item's own rule: once legal is set, a4 is fixed.
        PaperModel m({WhenItemIs(u"paper", u"legal", u"a4")});
        switch (c.prep) {
            case Prep::kBarLetter:
                m.Bar(u"letter");
                break;
            case Prep::kReadOnly:
                m.paper->SetReadOnly();
                break;
            case Prep::kLockA4:
                // This lock has no fixed value and allows only a4, so it excludes letter.
                ASSERT_TRUE(m.paper->AttachLock(MakeLock({false, u"", {u"a4"}})));
                break;
            case Prep::kLockLetter:
                // This lock fixes letter and lists no other allowed values.
                ASSERT_TRUE(m.paper->AttachLock(MakeLock({true, u"letter", {}})));
                break;
            case Prep::kNone:
                break;
        }
        // Every entry here is a plain entry named like its value, so the stored text, the entry
        // name and the effective value must all match c.after.
        EXPECT_EQ(m.paper->SetCurrentValue(c.value, c.force), c.ok);
        EXPECT_EQ(m.Value(), c.after);
        EXPECT_EQ(m.Entry(), c.after);
        EXPECT_EQ(m.paper->GetEffectiveCurrentValue(), c.after);
        // Only a force-0 set that reached the rules evaluates them.
        EXPECT_EQ(m.paper->IsValueFixed(), c.value == u"legal" && c.force == 0);
    }
}

// Shows that the lock and read-only checks apply even to forced sets and resets.
TEST(PickOneItemSetting, ForcedSetsStillMeetTheLockAndReadOnlyTests) {
    PaperModel m;
    // Letter is set before the lock is attached. AttachLock succeeding does not move the value by
    // itself.
    ASSERT_TRUE(m.paper->SetCurrentValue(u"letter", 1));
    ASSERT_TRUE(m.paper->AttachLock(MakeLock({true, u"legal", {}})));
    // The default a4 is not allowed: the forced reset is refused, and so is
    // the default that RemoveLock puts back.
    EXPECT_FALSE(m.paper->ForceCurrentValue(u"a4"));
    EXPECT_TRUE(m.paper->ResetValue());  // the lock's fixed value
    EXPECT_EQ(m.Value(), u"legal");
    // Removing the lock leaves legal in place and clears the item's lock pointer.
    m.paper->RemoveLock();
    EXPECT_EQ(m.Value(), u"legal");
    EXPECT_EQ(m.paper->GetLock(), nullptr);
    // Once the item is read-only, ResetValue returns false and changes nothing.
    m.paper->SetReadOnly();
    EXPECT_FALSE(m.paper->ResetValue());
    EXPECT_EQ(m.Value(), u"legal");
}

// SetDefaultValue ignores the read-only flag, the lock fixing a4 and the bar on letter. It only
// asks whether an entry has the name. On success, the default, current value and current entry all
// follow the new name, while the raw default text keeps a4.
TEST(PickOneItemSetting, SetDefaultValueConsultsNothingButTheEntries) {
    struct Case {
        std::u16string value;
        bool ok;
        std::u16string defaultAfter;
    };
    for (const Case& c : {Case{u"letter", true, u"letter"}, Case{u"b5", false, u"a4"}}) {
        SCOPED_TRACE(Narrow(c.value));
        PaperModel m;
        m.Bar(u"letter");
        m.paper->SetReadOnly();
        ASSERT_TRUE(m.paper->AttachLock(MakeLock({true, u"a4", {}})));
        EXPECT_EQ(m.paper->SetDefaultValue(c.value), c.ok);
        EXPECT_EQ(m.paper->GetDefaultValue(), c.defaultAfter);
        EXPECT_EQ(m.Value(), c.defaultAfter);
        EXPECT_EQ(m.Entry(), c.defaultAfter);
        EXPECT_EQ(m.paper->GetRawDefaultText(), u"a4");
    }
}

// A noReset item reports success from ResetValue but keeps manual. Its type name is still
// "pickone". Priority 0 and not hidden are what a spec without those fields gives.
TEST(PickOneItemSetting, NoResetItemKeepsItsValueOnReset) {
    CapsModel model;
    auto item = MakePickOneItem(&model, {.name = u"mode",
                                         .rawDefault = u"auto",
                                         .entries = Named({u"auto", u"manual"}),
                                         .noReset = true});
    EXPECT_EQ(item->GetTypeName(), u"pickone");
    EXPECT_EQ(item->GetPriority(), 0);
    EXPECT_FALSE(item->IsHidden());
    ASSERT_TRUE(item->SetCurrentValue(u"manual", 0));
    EXPECT_TRUE(item->ResetValue());
    EXPECT_EQ(item->GetCurrentValue(), u"manual");

    // Same spec without noReset, for contrast. Neither item is added to the model, so reusing the
    // name "mode" does not clash.
    auto plain = MakePickOneItem(
        &model, {.name = u"mode", .rawDefault = u"auto", .entries = Named({u"auto", u"manual"})});
    ASSERT_TRUE(plain->SetCurrentValue(u"manual", 0));
    EXPECT_TRUE(plain->ResetValue());
    EXPECT_EQ(plain->GetCurrentValue(), u"auto");
}

// ---- Revalidation ----

TEST(PickOneItemRevalidation, FallbackOrder) {
    // Revalidate picks a fallback in this order. Item rules come first and may fix even a barred
    // entry. Next, with a lock, it keeps the current value if the lock allows it, else tries the
    // lock's fixed value, then its allowed values in lock order. Without a lock it keeps the
    // current value, else tries the default, then the first other unbarred entry in entry order.
    // When nothing is selectable the value stays.
    struct Case {
        const char* label;
        Texts barred;
        std::optional<LockSpec> lock;
        std::vector<RuleSpec> rules;
        std::u16string after;
    };
    // Trace of "a failed attempt leaves what a rule fixed": letter and a4 are barred, so the first
    // other entry, legal, is tried. The rule WhenItemIs(paper, legal, a3) then holds and fixes a3,
    // and a3 is what remains.
    const Case cases[] = {
        {"current still selectable", {}, std::nullopt, {}, u"letter"},
        {"current barred: default", {u"letter"}, std::nullopt, {}, u"a4"},
        {"current and default barred: first other", {u"letter", u"a4"}, std::nullopt, {}, u"legal"},
        {"first other skips barred entries", {u"letter", u"a4", u"legal"}, std::nullopt, {}, u"a3"},
        {"everything barred: value stays",
         {u"letter", u"a4", u"legal", u"a3"},
         std::nullopt,
         {},
         u"letter"},
        {"lock keeps an allowed current",
         {},
         LockSpec{false, u"", {u"legal", u"letter"}},
         {},
         u"letter"},
        {"lock's fixed value before its allowed ones",
         {},
         LockSpec{true, u"a3", {u"legal"}},
         {},
         u"a3"},
        {"lock's allowed values in the lock's order",
         {u"a3"},
         LockSpec{true, u"a3", {u"legal", u"a4"}},
         {},
         u"legal"},
        {"lock without a selectable value: current",
         {u"a3", u"legal"},
         LockSpec{true, u"a3", {u"legal"}},
         {},
         u"letter"},
        {"rule without fixed value keeps a barred current",
         {u"letter"},
         std::nullopt,
         {Always()},
         u"letter"},
        {"rule fixes a value", {}, std::nullopt, {Always(u"legal")}, u"legal"},
        {"rule fixes a barred entry", {u"legal"}, std::nullopt, {Always(u"legal")}, u"legal"},
        {"rule before the lock", {}, LockSpec{true, u"a3", {}}, {Always(u"legal")}, u"legal"},
        {"a failed attempt leaves what a rule fixed",
         {u"letter", u"a4"},
         std::nullopt,
         {WhenItemIs(u"paper", u"legal", u"a3")},
         u"a3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PaperModel m(c.rules);
        // Letter is set with force 1 before any lock or bar exists. The lock and bars are applied
        // afterwards, so only Revalidate sees them.
        ASSERT_TRUE(m.paper->SetCurrentValue(u"letter", 1));
        if (c.lock) {
            ASSERT_TRUE(m.paper->AttachLock(MakeLock(*c.lock)));
        }
        for (const auto& name : c.barred) {
            m.Bar(name);
        }
        m.paper->Revalidate();
        EXPECT_EQ(m.Value(), c.after);
        EXPECT_EQ(m.Entry(), c.after);
    }
}

// RevalidateAll on the model reaches the paper item and gives it the same default fallback as a
// direct Revalidate.
TEST(PickOneItemRevalidation, WholeModelRevalidationUsesTheSameFallbacks) {
    PaperModel m;
    ASSERT_TRUE(m.paper->SetCurrentValue(u"letter", 0));
    m.Bar(u"letter");
    m.model.RevalidateAll();
    EXPECT_EQ(m.Value(), u"a4");
}

// A rule that holds while rule_on is on fixes fixValue, which may expand to several candidates.
// The first candidate that names an entry is taken.
TEST(PickOneItemRevalidation, FixedValuesTakeTheFirstThatNamesAnEntry) {
    HostServices services(u"x");  // "@loginname:v" gives x, then v
    struct Case {
        std::u16string fixValue;
        bool fixed;
        std::u16string valueAfter;
        std::u16string entryAfter;
    };
    const Case cases[] = {
        {u"@loginname:a3", true, u"a3", u"a3"},
        {u"legal", true, u"legal", u"legal"},
        // No fixed value names an entry: the text is the last one, the
        // entry stays.
        {u"@loginname", false, u"unknown", u"letter"},
        {u"b5", false, u"b5", u"letter"},
    };
    // When no candidate names an entry, EvaluateConstraints and IsValueFixed both report false,
    // yet the rule still counts as active. The stored text changes while the current entry stays
    // letter, so Value and Entry then differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.fixValue));
        // The host services are passed so that "@loginname" can expand while the rule's value is
        // evaluated.
        PaperModel m({WhenItemIs(u"rule_on", u"on", c.fixValue)}, &services);
        ASSERT_TRUE(m.paper->SetCurrentValue(u"letter", 1));
        SetSwitch(m.model, u"rule_on", true);
        // EvaluateConstraints is called directly here, not through Revalidate.
        EXPECT_EQ(m.paper->EvaluateConstraints(), c.fixed);
        EXPECT_EQ(m.paper->IsValueFixed(), c.fixed);
        EXPECT_TRUE(m.paper->IsRuleActive());
        EXPECT_EQ(m.Value(), c.valueAfter);
        EXPECT_EQ(m.Entry(), c.entryAfter);
    }
}

// ---- Lock values ----

TEST(PickOneItemLocks, FilterLockValuesFollowsTheEntries) {
    // FilterLockValues rewrites both arguments in place. A fixed value that names an entry wins
    // and empties the allowed list. Otherwise the fixed value is cleared and the allowed list
    // keeps only names of entries, reordered by entry order with duplicates kept. The call returns
    // false when nothing is left.
    struct Case {
        const char* label;
        std::u16string fixed;
        Texts allowed;
        bool answer;
        std::u16string fixedAfter;
        Texts allowedAfter;
    };
    const Case cases[] = {
        {"fixed value wins", u"letter", {u"a3", u"b5", u"a4"}, true, u"letter", {}},
        {"allowed values in entry order", u"", {u"a3", u"b5", u"a4"}, true, u"", {u"a4", u"a3"}},
        {"nothing the item offers", u"b5", {u"b4"}, false, u"", {}},
        {"an allowed value twice", u"", {u"a3", u"a3"}, true, u"", {u"a3", u"a3"}},
        {"unknown fixed value, allowed kept", u"b5", {u"letter"}, true, u"", {u"letter"}},
    };
    // One item serves every case. Each case copies its inputs because the call rewrites them.
    auto item = MakePickOneItem(
        nullptr,
        {.name = u"paper", .rawDefault = u"a4", .entries = Named({u"a4", u"letter", u"a3"})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::u16string fixed = c.fixed;
        Texts allowed = c.allowed;
        EXPECT_EQ(item->FilterLockValues(fixed, allowed), c.answer);
        EXPECT_EQ(fixed, c.fixedAfter);
        EXPECT_EQ(allowed, c.allowedAfter);
    }
}

// ---- Device codes and plug-in options ----

TEST(PickOneItemDevice, DeviceCodesSelectTheLastMatchingEntry) {
    // Only an item of category "option" reacts, and the source must be exactly "option" or
    // "localoption". The entry chosen is the last, in entry order, whose codes of that kind meet
    // the given codes. With no match, an entry without codes of that kind is chosen.
    struct Case {
        const char* label;
        std::u16string category;
        std::u16string source;
        std::vector<std::int32_t> codes;
        std::u16string after;
    };
    // Trace: codes {5, 7} match tray2 through 5 and tray3 through 7, so the later tray3 wins. With
    // local codes {99} nothing matches, and tray3 is the last of the entries lacking local codes.
    const Case cases[] = {
        {"two matches, the last wins", u"option", u"option", {5, 7}, u"tray3"},
        {"one match", u"option", u"option", {5}, u"tray2"},
        {"no match: entry without codes", u"option", u"option", {8}, u"auto"},
        {"local codes", u"option", u"localoption", {8}, u"tray2"},
        {"no local match: last entry without local codes",
         u"option",
         u"localoption",
         {99},
         u"tray3"},
        {"other source", u"option", u"Option", {5}, u"manual"},
        {"kind nooption", u"feature", u"option", {5}, u"manual"},
        {"kind plugin", u"plugin", u"option", {5}, u"manual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto item = MakePickOneItem(
            nullptr, {.name = u"tray",
                      .category = c.category,
                      .rawDefault = u"manual",
                      .entries = {{.name = u"auto"},
                                  {.name = u"manual", .optionCodes = {1}},
                                  {.name = u"tray2", .optionCodes = {5}, .localOptionCodes = {8}},
                                  {.name = u"tray3", .optionCodes = {7, 9}}}});
        // The default manual stays in every case where the source or category does not qualify.
        item->ApplyDeviceCodes(c.source, c.codes);
        EXPECT_EQ(item->GetCurrentValue(), c.after);
    }
}

// Device codes may select a barred entry, but the lock still decides.
TEST(PickOneItemDevice, DeviceCodesIgnoreAvailabilityButNotTheLock) {
    CapsModel model;
    AddSwitch(model, u"bar", true);
    auto item = MakePickOneItem(
        &model,
        {.name = u"tray",
         .category = u"option",
         .rawDefault = u"auto",
         .entries = {
             {.name = u"auto"},
             {.name = u"tray2", .rules = {WhenItemIs(u"bar", u"on")}, .optionCodes = {5}}}});
    item->ApplyDeviceCodes(u"option", {5});
    EXPECT_EQ(item->GetCurrentValue(), u"tray2");
    ASSERT_TRUE(item->AttachLock(MakeLock({true, u"tray2", {}})));
    // Code 6 matches nothing, so the fallback would be the code-less auto. The lock fixing tray2
    // keeps tray2 instead.
    item->ApplyDeviceCodes(u"option", {6});
    EXPECT_EQ(item->GetCurrentValue(), u"tray2");
}

// Each text is split at the dot, and the part before it is compared case-sensitively with an
// entry's identifiers. The expected results follow a count: an entry matches when the texts whose
// prefix is among its identifiers number exactly as many as its identifiers, and the last matching
// entry wins.
TEST(PickOneItemDevice, PluginOptionsMatchByCountedPrefixes) {
    struct Case {
        const char* label;
        std::u16string category;
        Texts texts;
        std::u16string after;
    };
    // Trace of "an extra text changes the count" with {f1.x, f2.y, f2.z}: pair sees three matching
    // texts for two identifiers and fails. Solo sees one text for its one identifier and matches,
    // so solo is chosen.
    const Case cases[] = {
        {"both entries match, the last wins", u"plugin", {u"f1.x", u"f2.y"}, u"pair"},
        {"one identifier, one text", u"plugin", {u"f1.x"}, u"solo"},
        {"two texts for one identifier", u"plugin", {u"f1.x", u"f1.y"}, u"pair"},
        {"an extra text changes the count", u"plugin", {u"f1.x", u"f2.y", u"f2.z"}, u"solo"},
        {"no match: entry without identifiers", u"plugin", {u"g.x"}, u"none"},
        {"prefix is case-sensitive", u"plugin", {u"F1.x"}, u"none"},
        {"kind device", u"option", {u"f1.x"}, u"start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto item = MakePickOneItem(
            nullptr, {.name = u"finisher",
                      .category = c.category,
                      .rawDefault = u"start",
                      .entries = {{.name = u"start", .pluginFunctionIds = {u"zz"}},
                                  {.name = u"none"},
                                  {.name = u"solo", .pluginFunctionIds = {u"f1"}},
                                  {.name = u"pair", .pluginFunctionIds = {u"f1", u"f2"}}}});
        // Category "plugin" gives the kind "plugin" and "option" gives "device". Only the plugin
        // kind applies the texts; the other leaves the default start.
        EXPECT_EQ(item->GetKind(), c.category == u"plugin" ? u"plugin" : u"device");
        item->ApplyPluginOptions(c.texts);
        EXPECT_EQ(item->GetCurrentValue(), c.after);
    }
}

// ---- Custom entries ----

PickOneSpec MediaSpec(std::u16string name = u"papersettings_mediatype") {
    // There are two plain entries, two "+" custom media entries, one "+" name that is not custom,
    // and two custom paper sizes. The default item name contains "mediatype", which decides
    // linking when the item is read back.
    return {.name = std::move(name),
            .rawDefault = u"plain",
            .entries = {{.name = u"plain"},
                        {.name = u"thick"},
                        {.name = u"+custom1", .custom = true},
                        {.name = u"+custom2", .custom = true},
                        {.name = u"+plainish"},
                        {.name = u"custompapersize1", .custom = true},
                        {.name = u"custompapersize12", .custom = true}}};
}

// LinkCustomEntry needs a non-empty entry name, base and display text, and the entry must be
// custom, so "+plainish" and the unknown "+custom9" fail. An unknown base still succeeds: the mark
// and display text are set, but no base entry is linked.
TEST(PickOneItemCustom, LinkCustomEntry) {
    struct Case {
        const char* label;
        std::u16string entry;
        std::u16string base;
        std::u16string display;
        bool ok;
        std::u16string linkedTo;  // empty: no base entry
    };
    const Case cases[] = {
        {"link", u"+custom1", u"plain", u"User paper", true, u"plain"},
        {"link to another", u"+custom1", u"thick", u"User paper", true, u"thick"},
        {"unknown base", u"+custom1", u"nosuch", u"User paper", true, u""},
        {"empty display text", u"+custom1", u"plain", u"", false, u""},
        {"empty base", u"+custom1", u"", u"User paper", false, u""},
        {"empty entry", u"", u"plain", u"User paper", false, u""},
        {"unknown entry", u"+custom9", u"plain", u"User paper", false, u""},
        {"plain entry", u"+plainish", u"plain", u"User paper", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto item = MakePickOneItem(nullptr, MediaSpec());
        EXPECT_EQ(item->LinkCustomEntry(c.entry, c.base, c.display), c.ok);
        CustomPickOneEntry* custom = CustomEntry(*item, u"+custom1");
        ASSERT_NE(custom, nullptr);
        // Only a successful call on +custom1 may change +custom1. Every other case must leave it
        // unmarked, with no display text and no base entry.
        const bool touched = c.ok && c.entry == u"+custom1";
        EXPECT_EQ(custom->GetCustomMark(), touched);
        EXPECT_EQ(custom->GetDisplayText(), touched ? c.display : u"");
        EXPECT_EQ(EntryName(custom->GetBaseEntry()), c.linkedTo.empty() ? u"<none>" : c.linkedTo);
        EXPECT_EQ(item->GetValueDisplayName(u"+custom1"), touched ? c.display : u"");
    }
}

// Weight's rule compares mediatype with plain, so it can only hold if the linked custom entry is
// read as its base.
TEST(PickOneItemCustom, ALinkedCustomEntryReadsAsItsBaseToOtherItems) {
    CapsModel model;
    auto media = MakePickOneItem(&model, MediaSpec(u"mediatype"));
    PickOneItem* mediaItem = media.get();
    model.AddItem(std::move(media));
    // "weight" is fixed to "light" while the media type reads as plain.
    auto weight = MakePickOneItem(&model, {.name = u"weight",
                                           .rawDefault = u"heavy",
                                           .rules = {WhenItemIs(u"mediatype", u"plain", u"light")},
                                           .entries = Named({u"heavy", u"light"})});
    PickOneItem* weightItem = weight.get();
    model.AddItem(std::move(weight));

    ASSERT_TRUE(mediaItem->LinkCustomEntry(u"+custom1", u"plain", u"User paper"));
    ASSERT_TRUE(mediaItem->SetCurrentValue(u"+custom1", 0));
    EXPECT_EQ(mediaItem->GetCurrentValue(), u"+custom1");
    EXPECT_EQ(mediaItem->GetEffectiveCurrentValue(), u"plain");
    EXPECT_EQ(mediaItem->GetBaseEntryName(u"+custom1"), u"plain");
    // Media's effective value is plain, so weight's rule holds on Revalidate and moves weight to
    // light.
    weightItem->Revalidate();
    EXPECT_EQ(weightItem->GetCurrentValue(), u"light");

    // An unlinked custom media entry has no effective name.
    ASSERT_TRUE(mediaItem->SetCurrentValue(u"+custom2", 0));
    EXPECT_EQ(mediaItem->GetEffectiveCurrentValue(), u"");
    // The unlinked custom entry gives an empty effective value, so the rule no longer holds and a
    // force-0 set of heavy is accepted.
    ASSERT_TRUE(weightItem->SetCurrentValue(u"heavy", 0));
    EXPECT_EQ(weightItem->GetCurrentValue(), u"heavy");
}

// Conditions compare the effective value in place; the answer is the one a
// comparison with the copied effective value gives, for plain entries, linked
// and unlinked custom entries and custom paper sizes.
TEST(PickOneItemCustom, EffectiveValueComparisonAgreesWithTheEffectiveValue) {
    // The candidates include the empty string and the prefix "plai". A comparison that matched
    // prefixes or treated empty specially would disagree with the copied value.
    auto item = MakePickOneItem(nullptr, MediaSpec(u"mediatype"));
    ASSERT_TRUE(item->LinkCustomEntry(u"+custom1", u"plain", u"User paper"));
    const std::vector<std::u16string> candidates = {
        u"", u"plain", u"thick", u"+custom1", u"+custom2", u"custompapersize1", u"plai"};
    struct Case {
        std::u16string current;
        std::u16string effective;
    };
    const std::vector<Case> cases = {
        {u"plain", u"plain"},
        {u"thick", u"thick"},
        {u"+custom1", u"plain"},
        {u"+custom2", u""},
        {u"custompapersize1", u"custompapersize1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.current));
        // Force 1 is used so every entry, custom or not, can be set without rules interfering.
        ASSERT_TRUE(item->SetCurrentValue(c.current, 1));
        ASSERT_EQ(item->GetEffectiveCurrentValue(), c.effective);
        for (const std::u16string& candidate : candidates) {
            EXPECT_EQ(item->EffectiveValueEquals(candidate), candidate == c.effective)
                << Narrow(candidate);
        }
    }
}

// The cast result is not checked for null, because all three names are custom entries in
// MediaSpec.
TEST(PickOneItemCustom, ResetCustomEntriesClearsOnlyCustomMediaMarks) {
    auto item = MakePickOneItem(nullptr, MediaSpec());
    for (const std::u16string name : {u"+custom1", u"+custom2", u"custompapersize1"}) {
        CustomEntry(*item, name)->SetCustomMark(true);
    }
    // Clears the mark on the "+" custom media entries and leaves it on the custom paper size.
    item->ResetCustomEntries();
    EXPECT_FALSE(CustomEntry(*item, u"+custom1")->GetCustomMark());
    EXPECT_FALSE(CustomEntry(*item, u"+custom2")->GetCustomMark());
    EXPECT_TRUE(CustomEntry(*item, u"custompapersize1")->GetCustomMark());
}

// ApplyCustomPaperSizeValue returns false in every case. It writes the number only with flag 0 and
// a positive numeric text, and it writes it to both custom paper sizes but never to +custom1.
// Otherwise the numbers stay at 10, the same value +custom1 shows.
TEST(PickOneItemCustom, ApplyCustomPaperSizeValue) {
    struct Case {
        std::int32_t flag;
        std::u16string text;
        std::int32_t number;
    };
    const Case cases[] = {
        {0, u"3", 3}, {0, u"12", 12}, {1, u"3", 10}, {0, u"", 10}, {0, u"0", 10}, {0, u"x", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text) + " flag " + std::to_string(c.flag));
        auto item = MakePickOneItem(nullptr, MediaSpec());
        EXPECT_FALSE(item->ApplyCustomPaperSizeValue(c.flag, c.text));
        EXPECT_EQ(CustomEntry(*item, u"custompapersize1")->GetNumber(), c.number);
        EXPECT_EQ(CustomEntry(*item, u"custompapersize12")->GetNumber(), c.number);
        EXPECT_EQ(CustomEntry(*item, u"+custom1")->GetNumber(), 10);
    }
}

// ---- Snapshots ----

std::vector<std::u16string> EntryNames(const ItemInfo& info) {
    std::vector<std::u16string> names;
    for (const auto& entry : info.TypeDataAs<EntryInfoList>()->entries) {
        names.push_back(entry->entryName);
    }
    return names;
}

// Throws rather than return a dangling reference, so a missing entry fails the test loudly.
const EntryInfo& EntryIn(const ItemInfo& info, const std::u16string& name) {
    for (const auto& entry : info.TypeDataAs<EntryInfoList>()->entries) {
        if (entry->entryName == name) {
            return *entry;
        }
    }
    throw std::logic_error("entry not in info");
}

class PickOneItemInfoTest : public ::testing::Test {
protected:
    // The fixture item has a4 with data value key 7 and display text "A4", and letter, which is
    // barred by bar_letter. It also has custom paper sizes 1 and 11, so the snapshot tests can see
    // which entries each info form lists.
    void SetUp() override {
        AddSwitch(model_, u"bar_letter");
        auto item = MakePickOneItem(
            &model_, {.name = u"paper",
                      .rawDefault = u"a4",
                      .dataInfo = {DataInfoEntry(7, 3, u"short", 2)},
                      .entries = {{.name = u"a4", .dataValues = {{7, u"A4"}}, .displayText = u"A4"},
                                  {.name = u"letter", .rules = {WhenItemIs(u"bar_letter", u"on")}},
                                  {.name = u"custompapersize1", .custom = true},
                                  {.name = u"custompapersize11", .custom = true}}});
        item_ = item.get();
        model_.AddItem(std::move(item));
    }

    CapsModel model_;
    PickOneItem* item_ = nullptr;
};

// Entry availability in the info is what the last Revalidate recorded, not the live switch state.
TEST_F(PickOneItemInfoTest, ItemInfoListsHeldEntryInfoAfterRevalidation) {
    SetSwitch(model_, u"bar_letter", true);
    // Nothing has evaluated the entry rules yet.
    auto before = item_->GetItemInfo();
    EXPECT_FALSE(EntryIn(*before, u"letter").unavailable);

    // Item info omits custompapersize11 yet still counts 4 entries, and it lists a4's data value
    // texts. Full info lists every entry, leaves dataValueTexts empty, and exposes letter's rule
    // as held.
    item_->Revalidate();
    auto info = item_->GetItemInfo();
    EXPECT_EQ(info->typeName, u"pickone");
    EXPECT_EQ(info->entryCount, 4);
    // custompapersize11 lies beyond the number 10 and is not listed.
    EXPECT_EQ(EntryNames(*info),
              (std::vector<std::u16string>{u"a4", u"letter", u"custompapersize1"}));
    EXPECT_TRUE(EntryIn(*info, u"letter").unavailable);
    ASSERT_EQ(EntryIn(*info, u"letter").constraints.size(), 1u);
    EXPECT_FALSE(EntryIn(*info, u"a4").unavailable);
    EXPECT_EQ(EntryIn(*info, u"a4").dataValueTexts, (std::vector<std::u16string>{u"A4"}));
    EXPECT_FALSE(EntryIn(*info, u"a4").locked);
    EXPECT_FALSE(info->readOnlyMark);

    auto full = item_->GetFullItemInfo();
    EXPECT_EQ(full->typeName, u"pickone");
    EXPECT_EQ(full->entryCount, 4);
    EXPECT_EQ(EntryNames(*full), (std::vector<std::u16string>{u"a4", u"letter", u"custompapersize1",
                                                              u"custompapersize11"}));
    EXPECT_TRUE(EntryIn(*full, u"a4").dataValueTexts.empty());
    ASSERT_EQ(EntryIn(*full, u"letter").constraints.size(), 1u);
    EXPECT_TRUE(EntryIn(*full, u"letter").constraints[0]->held);
}

// With a lock allowing only letter, the excluded custompapersize1 is marked locked in both info
// forms. The current a4 is not marked.
TEST_F(PickOneItemInfoTest, LockMarksTheEntriesItBars) {
    ASSERT_TRUE(item_->AttachLock(MakeLock({false, u"", {u"letter"}})));
    for (const auto& info : {item_->GetItemInfo(), item_->GetFullItemInfo()}) {
        EXPECT_FALSE(info->readOnlyMark);
        EXPECT_FALSE(EntryIn(*info, u"a4").locked);  // the current value
        EXPECT_FALSE(EntryIn(*info, u"letter").locked);
        EXPECT_TRUE(EntryIn(*info, u"custompapersize1").locked);
    }
}

// Static info lists all four entries, including custompapersize11, with data value texts, and
// reports the data info offset as -1.
TEST_F(PickOneItemInfoTest, StaticInfoAndDataItems) {
    StaticInfo info;
    item_->GetStaticInfo(info);
    EXPECT_EQ(info.typeName, u"pickone");
    ASSERT_NE(info.entries, nullptr);
    ASSERT_EQ(info.entries->size(), 4u);
    EXPECT_EQ((*info.entries)[0]->entryName, u"a4");
    EXPECT_EQ((*info.entries)[0]->displayText, u"A4");
    EXPECT_EQ((*info.entries)[0]->dataValueTexts, (std::vector<std::u16string>{u"A4"}));
    EXPECT_EQ((*info.entries)[3]->entryName, u"custompapersize11");
    ASSERT_EQ(info.dataInfo.size(), 1u);
    EXPECT_EQ(info.dataInfo[0].offset, -1);

    EXPECT_TRUE(item_->HasEntryData());
    // The data item list reflects the current entry's values, so with a4 current the one short
    // item reads "A4".
    auto items = item_->GetDataItemList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, u"short");
    EXPECT_EQ(items[0].size, 2);
    EXPECT_EQ(items[0].value, u"A4");
    ASSERT_TRUE(item_->SetCurrentValue(u"letter", 0));
    // Letter has no data values, so key 7 reads empty once letter is current.
    EXPECT_EQ(item_->GetDataValue(7), u"");

    auto noData =
        MakePickOneItem(nullptr, {.name = u"x", .rawDefault = u"a", .entries = Named({u"a"})});
    EXPECT_FALSE(noData->HasEntryData());
    // An item without entries has no entry data and answers empty for any key.
    auto noEntries = MakePickOneItem(nullptr, {.name = u"x", .rawDefault = u"a"});
    EXPECT_FALSE(noEntries->HasEntryData());
    EXPECT_EQ(noEntries->GetDataValue(7), u"");
}

// ---- Archive form ----

PickOneSpec RichSpec(bool noReset) {
    // Category option, priority 4, data info, an item rule and two entries named plain are
    // included so the archive tests cover each part. The first plain carries a rule, which matters
    // when reading resolves the default.
    return {.name = u"papersettings_mediatype",
            .category = u"option",
            .rawDefault = u"plain",
            .priority = 4,
            .dataInfo = {DataInfoEntry(7, 3, u"short", 2)},
            .rules = {WhenItemIs(u"s", u"on", u"thick")},
            .entries = {{.name = u"thick", .dataValues = {{7, u"T"}}, .optionCodes = {3}},
                        {.name = u"plain", .rules = {WhenItemIs(u"s", u"on")}},
                        {.name = u"+custom1", .custom = true, .displayText = u"Mine"},
                        {.name = u"plain"}},
            .noReset = noReset};
}

// The leading tag string chooses the reader. The EXPECTs inside this helper flag an unknown tag,
// and the pickone reader is still tried for it.
std::unique_ptr<PickOneItem> ReadTaggedItem(BinaryArchive& archive, CapsModel* model,
                                            const ItemFormatRecord* format) {
    std::u16string tag;
    EXPECT_TRUE(archive.ReadString(tag));
    if (tag == u"pickonenoreset") {
        return ReadPickOneNoResetItem(archive, model, nullptr, format);
    }
    EXPECT_EQ(tag, u"pickone");
    return ReadPickOneItem(archive, model, nullptr, format);
}

// The written form is the tag, the base item part, the entry count as int32, and then each entry's
// own form. The test checks it byte for byte, reads it back to the last byte, and writes it again
// to the same bytes.
TEST(PickOneItemArchive, RoundTripIsByteExactForBothKinds) {
    const ItemFormatRecord withApoe{12, 1, 1};
    for (bool noReset : {false, true}) {
        SCOPED_TRACE(noReset ? "pickonenoreset" : "pickone");
        CapsModel model;
        AddSwitch(model, u"s");
        auto item = MakePickOneItem(&model, RichSpec(noReset));
        // A non-default number on the custom entry shows custom-specific data survives the round
        // trip.
        CustomEntry(*item, u"+custom1")->SetNumber(2);
        ASSERT_TRUE(item->SetCurrentValue(u"thick", 1));
        item->Revalidate();  // the rule results are written too

        BinaryArchive written;
        ASSERT_TRUE(item->Serialize(written));

        // Tag, the item part, the entry count, each entry with its tag.
        BinaryArchive expected;
        expected.WriteString(noReset ? u"pickonenoreset" : u"pickone");
        // The qualified call writes only the base item part, not the full pickone form.
        item->CapsItem::Serialize(expected);
        expected.WriteInt32(4);
        for (PickOneEntry* entry : item->GetEntries()) {
            entry->Serialize(expected);
        }
        EXPECT_EQ(written.Data(), expected.Data());

        BinaryArchive archive = ReadableArchive(written.Data());
        auto read = ReadTaggedItem(archive, &model, &withApoe);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(dynamic_cast<PickOneNoResetItem*>(read.get()) != nullptr, noReset);
        // No bytes remaining shows the reader consumed exactly what was written.
        EXPECT_EQ(archive.Remaining(), 0u);
        const auto entries = read->GetEntries();
        ASSERT_EQ(entries.size(), 4u);
        // Entry 2 must come back as a custom entry with its number, and entry 0, thick, as a plain
        // one.
        EXPECT_EQ(dynamic_cast<CustomPickOneEntry*>(entries[2])->GetNumber(), 2);
        EXPECT_EQ(dynamic_cast<CustomPickOneEntry*>(entries[0]), nullptr);

        BinaryArchive rewritten;
        read->Serialize(rewritten);
        EXPECT_EQ(rewritten.Data(), written.Data());
    }
}

// Whatever reads the entries' rule results after a revalidation sees them
// evaluated against the values as they stand then, also when the switch
// changed back and forth between revalidations.
TEST_F(PickOneItemInfoTest, EveryReaderSeesEntryResultsOfTheLastRevalidation) {
    // Each reader gets letter's rule result by a different route: item info, full item info, or a
    // round trip through the archive.
    struct Reader {
        const char* name;
        std::function<bool(PickOneItem&)> letterHeld;
    };
    const std::vector<Reader> readers = {
        {"item info",
         [](PickOneItem& item) { return EntryIn(*item.GetItemInfo(), u"letter").unavailable; }},
        {"full item info",
         [](PickOneItem& item) {
             return EntryIn(*item.GetFullItemInfo(), u"letter").constraints.at(0)->held;
         }},
        {"archive form",
         [this](PickOneItem& item) {
             BinaryArchive written;
             EXPECT_TRUE(item.Serialize(written));
             BinaryArchive archive = ReadableArchive(written.Data());
             const ItemFormatRecord format{12, 1, 1};
             auto read = ReadTaggedItem(archive, &model_, &format);
             return read && read->FindEntry(u"letter")->GetRules().at(0)->GetLastResult();
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Toggling on, off, on shows each revalidation replaces the earlier result rather than
        // keeping the first one.
        for (const bool on : {true, false, true}) {
            SetSwitch(model_, u"bar_letter", on);
            item_->Revalidate();
            // The reader's answer does not change when the same state is
            // read twice.
            EXPECT_EQ(reader.letterHeld(*item_), on);
            EXPECT_EQ(reader.letterHeld(*item_), on);
        }
        // The final off state is reached through the model-wide RevalidateAll, which must update
        // the results just as Revalidate does.
        SetSwitch(model_, u"bar_letter", false);
        model_.RevalidateAll();
        EXPECT_FALSE(reader.letterHeld(*item_));
    }
}

// A read item keeps the stored text thick, but its current entry is the default's entry, the first
// plain, until revalidated.
TEST(PickOneItemArchive, ReadItemStartsAtTheDefaultsEntry) {
    for (bool noReset : {false, true}) {
        SCOPED_TRACE(noReset ? "pickonenoreset" : "pickone");
        CapsModel model;
        AddSwitch(model, u"s");
        auto item = MakePickOneItem(&model, RichSpec(noReset));
        ASSERT_TRUE(item->SetCurrentValue(u"thick", 1));
        BinaryArchive written;
        item->Serialize(written);

        BinaryArchive archive = ReadableArchive(written.Data());
        const ItemFormatRecord withApoe{12, 1, 1};
        auto read = ReadTaggedItem(archive, &model, &withApoe);
        ASSERT_EQ(read->GetEntries().size(), 4u);
        EXPECT_EQ(read->GetCurrentValue(), u"thick");
        EXPECT_EQ(read->GetDefaultValue(), u"plain");
        // The first "plain", not the stored value's entry.
        EXPECT_EQ(read->GetCurrentEntry(), read->GetEntries()[1]);
        EXPECT_EQ(read->GetEffectiveCurrentValue(), u"plain");
        // The custom media entry is linked to the first "plain".
        EXPECT_EQ(CustomEntry(*read, u"+custom1")->GetBaseEntry(), read->GetEntries()[1]);

        // ResetValue on a read item still honours noReset. Revalidate then aligns the entry with
        // the text: thick for noReset, plain otherwise.
        EXPECT_TRUE(read->ResetValue());
        EXPECT_EQ(read->GetCurrentValue(), noReset ? u"thick" : u"plain");
        read->Revalidate();
        EXPECT_EQ(EntryName(read->GetCurrentEntry()), noReset ? u"thick" : u"plain");
    }
}

// On reading, custom media entries are linked to the default's entry only when the item name
// contains "mediatype". The two names here show both outcomes.
TEST(PickOneItemArchive, OnlyMediaTypeItemsLinkTheirCustomEntries) {
    struct Case {
        std::u16string itemName;
        bool linked;
    };
    for (const Case& c : {Case{u"papersize", false}, Case{u"x_mediatype_y", true}}) {
        SCOPED_TRACE(Narrow(c.itemName));
        auto item = MakePickOneItem(nullptr, MediaSpec(c.itemName));
        BinaryArchive written;
        item->Serialize(written);
        BinaryArchive archive = ReadableArchive(written.Data());
        const ItemFormatRecord withApoe{12, 1, 1};
        // A null model is enough here, since no rule is evaluated while reading.
        auto read = ReadTaggedItem(archive, nullptr, &withApoe);
        ASSERT_EQ(read->GetEntries().size(), 7u);
        for (const std::u16string name : {u"+custom1", u"+custom2"}) {
            CustomPickOneEntry* custom = CustomEntry(*read, name);
            ASSERT_NE(custom, nullptr);
            EXPECT_EQ(EntryName(custom->GetBaseEntry()), c.linked ? u"plain" : u"<none>");
        }
        // Custom paper sizes are never linked.
        CustomPickOneEntry* size = CustomEntry(*read, u"custompapersize1");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->GetBaseEntry(), nullptr);
    }
}

// Head holds the tag and the base item part but no entry count, so each case decides what follows.
TEST(PickOneItemArchive, ShortAndDamagedEntryLists) {
    auto item = MakePickOneItem(
        nullptr, {.name = u"paper", .rawDefault = u"a4", .entries = Named({u"a4", u"letter"})});
    BinaryArchive head;
    head.WriteString(u"pickone");
    item->CapsItem::Serialize(head);

    struct Case {
        const char* label;
        std::optional<std::int32_t> count;  // none: the archive ends here
        std::size_t maxEntries;
    };
    // Every case must still yield the named item, with value a4 and no current entry. The huge
    // count with nothing behind it may yield at most kShortArchiveTail entries.
    const Case cases[] = {
        {"ends after the item part", std::nullopt, 0},
        {"negative count", -3, 0},
        {"zero count", 0, 0},
        {"huge count with nothing behind it", 0x7FFFFFFF,
         static_cast<std::size_t>(kShortArchiveTail)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The head bytes are copied per case, and only the count, if any, is appended.
        std::vector<std::uint8_t> bytes = head.Data();
        if (c.count) {
            BinaryArchive tail;
            tail.WriteInt32(*c.count);
            bytes.insert(bytes.end(), tail.Data().begin(), tail.Data().end());
        }
        BinaryArchive archive = ReadableArchive(bytes);
        // A null format record is passed, unlike the other reads in this file.
        auto read = ReadTaggedItem(archive, nullptr, nullptr);
        EXPECT_EQ(read->GetName(), u"paper");
        EXPECT_LE(read->GetEntries().size(), c.maxEntries);
        EXPECT_EQ(read->GetCurrentEntry(), nullptr);
        EXPECT_EQ(read->GetCurrentValue(), u"a4");
    }
}

}  // namespace
}  // namespace capsdb
