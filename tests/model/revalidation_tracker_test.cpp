// A revalidation walk passes over items whose inputs are unchanged since they
// last ran. Each case below settles a small model (so that the walk passes
// over its items), makes one change that the watched item's revalidation
// depends on, and shows the outcome that a walk passing over the watched item
// would have left stale.
#include "capsdb/model/revalidation_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/login_name_source.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::AddSwitch;
using test::Always;
using test::EntrySpec;
using test::MakePickOneItem;
using test::MakeRules;
using test::Named;
using test::RuleSpec;
using test::SetSwitch;
using test::WhenItemIs;

// Truncates each UTF-16 unit to one char, which keeps the plain ASCII names and values used here
// intact, so that EXPECT_EQ can print readable strings when a case fails.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A login-name source whose answer the test can change by assigning to `name`, with no call on the
// model. The "login name of a fixed value" case relies on this.
class MutableLoginName : public LoginNameSource {
public:
    std::u16string GetLoginName() const override { return name; }
    std::u16string name = u"alice";
};

// An item whose value is kept outside the model, as a plug-in's is: it
// changes without any call on the model.
class KeptValueItem : public CapsItem {
public:
    // Sets the inherited externalValue_ flag. The item's value can then change only through the
    // string it points at.
    KeptValueItem(std::u16string name, const std::u16string* kept)
        : CapsItem(std::move(name), u"option", u"", false, 0, {}, {}), kept_(kept) {
        externalValue_ = true;
    }
    // Every read comes from *kept_, so writing Scenario::kept changes what the walk sees on its
    // next read.
    const std::u16string& GetCurrentValue() override { return *kept_; }
    std::u16string GetEffectiveCurrentValue() override { return *kept_; }
    // Rejects every write, so assigning to the kept string is the only way this item's value
    // moves.
    bool SetCurrentValue(std::u16string, std::int32_t) override { return false; }
    std::u16string GetTypeName() override { return u"kept"; }
    std::u16string GetDataValue(std::int32_t) override { return *kept_; }

private:
    // Points at Scenario::kept and does not own it.
    const std::u16string* kept_;
};

// Holds one case's model, the item under watch and the change to apply. Change lambdas capture the
// Scenario by reference, so it is built in place and never copied or moved.
struct Scenario {
    CapsModel model;
    CapsItem* watched = nullptr;
    // Built by the case's build function and called once, after the model has settled.
    std::function<void()> change;
    // Kept here so that the change can reach them.
    MutableLoginName loginName;
    std::u16string kept = u"off";
};

// "paper" with the entries a4 (default) and letter and the given rules.
PickOneItem* AddPaper(Scenario& s, std::vector<RuleSpec> rules, std::int32_t priority = 0,
                      std::vector<EntrySpec> entries = Named({u"a4", u"letter"})) {
    // Passes &s.loginName so that an "@loginname" value reads the Scenario's mutable source. Only
    // this builder wires it in.
    auto item = MakePickOneItem(&s.model,
                                {.name = u"paper",
                                 .rawDefault = u"a4",
                                 .priority = priority,
                                 .rules = std::move(rules),
                                 .entries = std::move(entries)},
                                &s.loginName);
    // The raw pointer is taken before the move, because `item` is empty once ownership passes to
    // the model.
    PickOneItem* raw = item.get();
    s.model.AddItem(std::move(item));
    return raw;
}

StorageItem* AddStorage(Scenario& s, const std::u16string& name, const std::u16string& value) {
    // A storage item is of a different kind from the pick-one items. The pass-over test uses one
    // to show that a condition on it stops the walk from passing over the reader.
    auto item = std::make_unique<StorageItem>(name, u"feature", value);
    StorageItem* raw = item.get();
    s.model.AddItem(std::move(item));
    return raw;
}

// Builds an on/off pick-one item that defaults to "off". Its priority decides whether it runs
// before or after the watched paper within one walk.
PickOneItem* AddOnOff(Scenario& s, const std::u16string& name, std::int32_t priority,
                      std::vector<RuleSpec> rules) {
    auto item = MakePickOneItem(&s.model, {.name = name,
                                           .rawDefault = u"off",
                                           .priority = priority,
                                           .rules = std::move(rules),
                                           .entries = Named({u"on", u"off"})});
    PickOneItem* raw = item.get();
    s.model.AddItem(std::move(item));
    return raw;
}

// Builds a rule that only sets the hidden flag ("yes" or "no") while all its conditions hold, and
// fixes no value.
RuleSpec Hides(std::vector<test::ConditionSpec> conditions, std::u16string hidden) {
    return RuleSpec{.conditions = std::move(conditions), .hidden = std::move(hidden)};
}

struct ChangeCase {
    const char* name;
    std::function<void(Scenario&)> build;
    // The watched item's value and hidden flag once settled, and after the
    // change and `walks` further walks.
    std::u16string valueBefore;
    bool hiddenBefore;
    std::u16string valueAfter;
    bool hiddenAfter;
    // Most changes show after one walk. The later-item case needs 2, because its trigger is only
    // seen on the walk after the one that changed it.
    int walks = 1;
};

const std::vector<ChangeCase>& ChangeCases() {
    static const std::vector<ChangeCase> cases = {
        {"value read by an item rule",
         [](Scenario& s) {
             AddSwitch(s.model, u"duplex");
             s.watched = AddPaper(s, {WhenItemIs(u"duplex", u"on", u"letter")});
             // Duplex starts off, so paper keeps its default a4. Switching duplex on makes the
             // rule fix letter.
             s.change = [&s] { SetSwitch(s.model, u"duplex", true); };
         },
         u"a4", false, u"letter", false},
        {"value read by an entry rule makes the current entry unavailable",
         [](Scenario& s) {
             AddSwitch(s.model, u"bar");
             // Entry a4 carries a rule on bar. Once bar is on, the current a4 is unavailable and
             // the value moves to letter.
             s.watched = AddPaper(
                 s, {}, 0,
                 {{.name = u"a4", .rules = {WhenItemIs(u"bar", u"on")}}, {.name = u"letter"}});
             s.change = [&s] { SetSwitch(s.model, u"bar", true); };
         },
         u"a4", false, u"letter", false},
        {"item named by a macro on the right-hand side",
         [](Scenario& s) {
             AddSwitch(s.model, u"mode");
             StorageItem* wanted = AddStorage(s, u"wanted", u"on");
             // The right-hand side names "wanted", whose value starts at "on" while mode is off.
             // Setting wanted to "off" makes the condition match, so the rule fixes letter.
             s.watched = AddPaper(s, {{.conditions = {{u"mode", u"==", u"@refitem:wanted"}},
                                       .fixValue = u"letter"}});
             s.change = [wanted] { wanted->SetCurrentValue(u"off", 0); };
         },
         u"a4", false, u"letter", false},
        {"item named by a fixed value macro",
         [](Scenario& s) {
             StorageItem* wanted = AddStorage(s, u"wanted", u"a4");
             // The fixed value follows wanted's value: a4 at first, letter after the change.
             s.watched = AddPaper(s, {Always(u"@refitem:wanted")});
             s.change = [wanted] { wanted->SetCurrentValue(u"letter", 0); };
         },
         u"a4", false, u"letter", false},
        {"login name of a fixed value",
         [](Scenario& s) {
             // The entries are named after the login names, so the fixed value "@loginname" picks
             // alice at first and bob after the change.
             s.watched = AddPaper(s, {Always(u"@loginname")}, 0, Named({u"alice", u"bob"}));
             s.change = [&s] { s.loginName.name = u"bob"; };
         },
         u"alice", false, u"bob", false},
        {"lock attached",
         [](Scenario& s) {
             PickOneItem* paper = AddPaper(s, {});
             // Paper is settled on letter first, so that attaching a lock that forces a4 shows up
             // as a change of value.
             paper->SetCurrentValue(u"letter", 0);
             s.watched = paper;
             s.change = [paper] {
                 paper->AttachLock(
                     std::make_unique<FeatureLock>(true, u"a4", std::vector<std::u16string>{}));
             };
         },
         u"letter", false, u"a4", false},
        {"hidden state set while a rule shows the item",
         [](Scenario& s) {
             AddSwitch(s.model, u"duplex", true);
             // Duplex is on from the start, so the rule keeps paper shown with hidden "no". A
             // direct SetHidden(true) must be undone by the next walk.
             PickOneItem* paper = AddPaper(s, {Hides({{u"duplex", u"==", u"on"}}, u"no")});
             s.watched = paper;
             s.change = [paper] { paper->SetHidden(true); };
         },
         u"a4", false, u"a4", false},
        {"value taken without revalidation",
         [](Scenario& s) {
             PickOneItem* paper = AddPaper(s, {Always(u"a4")});
             s.watched = paper;
             // The write with 1 as its second argument puts letter in place, and the walk must let
             // the Always(a4) rule put a4 back.
             s.change = [paper] { paper->SetCurrentValue(u"letter", 1); };
         },
         u"a4", false, u"a4", false},
        {"default value changed to an unavailable entry",
         [](Scenario& s) {
             AddSwitch(s.model, u"bar", true);
             // Bar is on, so letter is unavailable from the start. Making letter the default must
             // not move the value off a4.
             PickOneItem* paper = AddPaper(
                 s, {}, 0,
                 {{.name = u"a4"}, {.name = u"letter", .rules = {WhenItemIs(u"bar", u"on")}}});
             s.watched = paper;
             s.change = [paper] { paper->SetDefaultValue(u"letter"); };
         },
         u"a4", false, u"a4", false},
        {"item changed by an earlier item of the same walk",
         [](Scenario& s) {
             AddSwitch(s.model, u"trigger");
             // "first" has priority 1 and paper has 2, so first runs earlier in the same walk. One
             // walk carries trigger → first → paper.
             AddOnOff(s, u"first", 1, {WhenItemIs(u"trigger", u"on", u"on")});
             s.watched = AddPaper(s, {WhenItemIs(u"first", u"on", u"letter")}, 2);
             s.change = [&s] { SetSwitch(s.model, u"trigger", true); };
         },
         u"a4", false, u"letter", false},
        {"item changed by a later item is seen by the next walk",
         [](Scenario& s) {
             AddSwitch(s.model, u"trigger");
             // Here "second" has priority 2 and paper has 1, so paper runs before second is
             // updated. Paper only reaches letter on a second walk.
             AddOnOff(s, u"second", 2, {WhenItemIs(u"trigger", u"on", u"on")});
             s.watched = AddPaper(s, {WhenItemIs(u"second", u"on", u"letter")}, 1);
             s.change = [&s] { SetSwitch(s.model, u"trigger", true); };
         },
         u"a4", false, u"letter", false, 2},
        {"value kept outside the model",
         [](Scenario& s) {
             s.model.AddItem(std::make_unique<KeptValueItem>(u"plugin", &s.kept));
             s.watched = AddPaper(s, {WhenItemIs(u"plugin", u"on", u"letter")});
             s.change = [&s] { s.kept = u"on"; };
         },
         u"a4", false, u"letter", false},
        {"custom entry linked to another base entry",
         [](Scenario& s) {
             auto media = MakePickOneItem(
                 &s.model,
                 {.name = u"media",
                  .rawDefault = u"plain",
                  .entries = {
                      {.name = u"plain"}, {.name = u"glossy"}, {.name = u"+c1", .custom = true}}});
             PickOneItem* raw = media.get();
             s.model.AddItem(std::move(media));
             // +c1 is linked to the base entry plain and made current, so media's value starts as
             // a custom entry. Relinking it to glossy makes paper's condition media == glossy
             // match.
             raw->LinkCustomEntry(u"+c1", u"plain", u"Mine");
             raw->SetCurrentValue(u"+c1", 1);
             s.watched = AddPaper(s, {WhenItemIs(u"media", u"glossy", u"letter")});
             s.change = [raw] { raw->LinkCustomEntry(u"+c1", u"glossy", u"Mine"); };
         },
         u"a4", false, u"letter", false},
        {"item added under a name a condition reads",
         [](Scenario& s) {
             // No item is named "ghost", so the condition "is nothing" holds and the paper starts
             // hidden. Adding the switch must make it shown.
             s.watched = AddPaper(s, {Hides({{u"ghost", u"is", u"nothing"}}, u"yes")});
             s.change = [&s] { AddSwitch(s.model, u"ghost"); };
         },
         u"a4", true, u"a4", false},
        {"range value set while a rule fixes it",
         [](Scenario& s) {
             // A range from 1 to 99 with default 5, whose rule fixes 5. Writing 7 straight to the
             // item must be undone by the walk.
             auto range = std::make_unique<RangeItem>(
                 u"copies", u"feature", u"5", false, 0, std::vector<DataInfoEntry>{},
                 MakeRules(&s.model, {Always(u"5")}), 1, 99, 1, 1);
             RangeItem* raw = range.get();
             s.model.AddItem(std::move(range));
             s.watched = raw;
             s.change = [raw] { raw->SetCurrentValue(u"7", 0); };
         },
         u"5", false, u"5", false},
        {"string item hidden by a value it reads",
         [](Scenario& s) {
             AddSwitch(s.model, u"duplex");
             StringLimitList limits;
             // A single 0–10 limit with no rules, so the limits play no part in the hidden
             // outcome.
             limits.push_back(
                 std::make_unique<StringLimit>(0, 10, u"nocheck", false, false, false, RuleList{}));
             auto text = std::make_unique<StringItem>(
                 u"title", u"feature", u"", false, 0, std::vector<DataInfoEntry>{},
                 MakeRules(&s.model, {Hides({{u"duplex", u"==", u"on"}}, u"yes")}),
                 std::move(limits));
             // The pointer is taken before the move into the model, while `text` still owns the
             // item.
             s.watched = text.get();
             s.model.AddItem(std::move(text));
             // The title's value stays empty throughout. Only the hidden flag is expected to move,
             // from false to true.
             s.change = [&s] { SetSwitch(s.model, u"duplex", true); };
         },
         u"", false, u"", true},
    };
    return cases;
}

TEST(RevalidationTrackerTest, ChangesThatAnItemDependsOnAreRevalidated) {
    for (const ChangeCase& c : ChangeCases()) {
        SCOPED_TRACE(c.name);
        Scenario s;
        c.build(s);
        // ASSERT_NE returns from the whole test, so a build that leaves no watched item also stops
        // the cases after it.
        ASSERT_NE(s.watched, nullptr);
        // The first walk of a list runs every item, the second records them,
        // the third passes over what is settled.
        for (int walk = 0; walk < 3; ++walk) s.model.RevalidateAll();
        EXPECT_EQ(Narrow(s.watched->GetCurrentValue()), Narrow(c.valueBefore));
        EXPECT_EQ(s.watched->IsHidden(), c.hiddenBefore);

        // The change runs only after the checks on the settled state. A case that already fails
        // before its change therefore shows up here, not as a stale outcome.
        s.change();
        for (int walk = 0; walk < c.walks; ++walk) s.model.RevalidateAll();
        EXPECT_EQ(Narrow(s.watched->GetCurrentValue()), Narrow(c.valueAfter));
        EXPECT_EQ(s.watched->IsHidden(), c.hiddenAfter);
    }
}

// Which items a settled walk passes over. An item's state version moves
// whenever its revalidation runs, so an unchanged version shows that the
// walk passed over it.
struct PassOverCase {
    const char* name;
    std::function<void(Scenario&)> build;
    bool passedOver;
};

// Each case settles with three walks and then runs one more walk. If the watched item's version is
// unchanged, that extra walk passed over it.
TEST(RevalidationTrackerTest, SettledWalkPassesOverOnlyItemsThatReadNothingElse) {
    const std::vector<PassOverCase> cases = {
        {"plain conditions on pick-one items",
         [](Scenario& s) {
             AddSwitch(s.model, u"duplex");
             // The only case expected to be passed over is a pick-one reading another pick-one
             // through a plain condition, which is what the name "ReadNothingElse" refers to.
             s.watched = AddPaper(s, {WhenItemIs(u"duplex", u"on", u"letter")});
         },
         true},
        {"a condition on the item itself",
         [](Scenario& s) { s.watched = AddPaper(s, {WhenItemIs(u"paper", u"letter", u"a4")}); },
         false},
        {"a value macro in a condition",
         [](Scenario& s) {
             AddSwitch(s.model, u"duplex");
             // The "@refitem" macro on the right-hand side is enough to stop passing over, even
             // though it names the same duplex switch as the left-hand side.
             s.watched = AddPaper(
                 s, {{.conditions = {{u"duplex", u"==", u"@refitem:duplex"}}, .fixValue = u"a4"}});
         },
         false},
        {"a condition on an item of another kind",
         [](Scenario& s) {
             AddStorage(s, u"store", u"x");
             s.watched = AddPaper(s, {WhenItemIs(u"store", u"y", u"letter")});
         },
         false},
        {"a lock",
         [](Scenario& s) {
             PickOneItem* paper = AddPaper(s, {});
             // A lock alone, with no rules, keeps the item from being passed over.
             paper->AttachLock(
                 std::make_unique<FeatureLock>(true, u"a4", std::vector<std::u16string>{}));
             s.watched = paper;
         },
         false},
    };
    for (const PassOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        c.build(s);
        for (int walk = 0; walk < 3; ++walk) s.model.RevalidateAll();
        // Read after the three settling walks, so the fourth walk is the only thing that can move
        // it.
        const std::uint64_t settled = s.watched->GetStateVersion();
        s.model.RevalidateAll();
        EXPECT_EQ(s.watched->GetStateVersion() == settled, c.passedOver);
    }
}

}  // namespace
}  // namespace capsdb
