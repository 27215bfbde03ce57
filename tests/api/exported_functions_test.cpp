// The workers behind the exported functions, called in process: the JSON
// texts of the multi-item functions, which functions finalise a stale model
// and which leave it stale, the full item record of the plug-in callbacks,
// and the package maintenance in a driver's data folder.
#include "capsdb/api/exported_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/result_list_builder.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/module_scratch.h"
#include "tests/support/nested_paths.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace capsdb;
using capsdb::test::FakeHost;
using capsdb::test::ScratchFolder;

// ---- JSON texts ---------------------------------------------------------------

std::u16string Deep(std::size_t depth) {
    return std::u16string(depth, u'[') + std::u16string(depth, u']');
}

TEST(NameValueJsonTest, StringMembersInByteOrderOfTheirNames) {
    struct Case {
        std::u16string json;
        NameValuePairs pairs;
    };
    const Case cases[] = {
        {u"{\"b\":\"1\",\"a\":\"2\"}", {{u"a", u"2"}, {u"b", u"1"}}},
        // Byte order of UTF-8: upper case before lower case, U+00E9 after both.
        {u"{\"\u00e9\":\"3\",\"a\":\"2\",\"Z\":\"4\"}",
         {{u"Z", u"4"}, {u"a", u"2"}, {u"\u00e9", u"3"}}},
        {u"{\"a\":\"1\",\"a\":\"2\"}", {{u"a", u"2"}}},
        {u"{\"n\":1,\"t\":true,\"z\":null,\"l\":[\"x\"],\"o\":{\"p\":\"q\"},\"s\":\"v\"}",
         {{u"s", u"v"}}},
        {u"{\"k\":\"\\u00e9\\ud83d\\ude00\"}", {{u"k", u"\u00e9\U0001F600"}}},
        {u"{\"k\":\"\"}", {{u"k", u""}}},
        {u"// a comment\n{\"k\":\"v\"}", {{u"k", u"v"}}},
        // A lone escaped low surrogate decodes to no UTF-16 text.
        {u"{\"k\":\"\\udc00\"}", {{u"k", u""}}},
        {u"{}", {}},
        {u"[\"a\",\"b\"]", {}},
        {u"\"a\"", {}},
        {u"not json", {}},
        {u"{\"a\":\"1\"", {}},
        {u"", {}},
        // A lone surrogate in the text itself: no UTF-8 form, so no JSON.
        {u"{\"a\":\"\xD800\"}", {}},
        {u"{\"a\":\"1\"}\xDC00", {}},
        // Nesting deeper than kMaxJsonNesting (and than the reader's own limit)
        // is a text that does not parse.
        {Deep(5000), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.json.substr(0, 60)));
        EXPECT_EQ(ParseNameValueJson(c.json), c.pairs);
    }
}

TEST(NameListJsonTest, ArrayStringsInOrderOrMemberValuesByName) {
    struct Case {
        std::u16string json;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {u"[\"b\",\"a\",\"b\"]", {u"b", u"a", u"b"}},
        {u"[\"a\",1,null,true,[\"x\"],{\"y\":\"z\"},\"c\"]", {u"a", u"c"}},
        {u"{\"y\":\"first\",\"x\":\"second\",\"z\":3}", {u"second", u"first"}},
        {u"{\"a\":\"1\",\"a\":\"2\"}", {u"2"}},
        {u"[]", {}},
        {u"\"a\"", {}},
        {u"42", {}},
        {u"[a]", {}},
        {u"[\"\xDBFF\"]", {}},
        {Deep(5000), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.json.substr(0, 60)));
        EXPECT_EQ(ParseNameListJson(c.json), c.names);
    }
}

// A list and the arrays or objects skipped in it: two levels. Deeper texts
// are refused whole, however they nest and wherever the deep part stands;
// brackets the reader takes for no nesting (in strings, escaped quotes and
// all, in comments, after the root value) count for nothing.
TEST(JsonNestingTest, TwoLevelsAreReadAndDeeperTextsAreRefusedWhole) {
    static_assert(kMaxJsonNesting == 2);
    struct Case {
        std::u16string json;
        NameValuePairs pairs;
        std::vector<std::u16string> names;
    };
    const NameValuePairs a{{u"a", u"1"}};
    const std::vector<std::u16string> one{u"1"};
    const Case cases[] = {
        // Arrays, objects and both, at two levels and at three.
        {u"{\"a\":\"1\",\"x\":[\"y\"]}", a, one},
        {u"{\"a\":\"1\",\"x\":[[\"y\"]]}", {}, {}},
        {u"[\"1\",[\"y\"]]", {}, one},
        {u"[[[\"y\"]],\"1\"]", {}, {}},
        {u"{\"a\":\"1\",\"x\":{\"y\":\"z\"}}", a, one},
        {u"{\"x\":{\"y\":{\"z\":\"w\"}},\"a\":\"1\"}", {}, {}},
        {u"{\"a\":\"1\",\"l\":[\"y\"],\"o\":{\"p\":\"q\"}}", a, one},
        {u"[{\"p\":\"q\"},\"1\"]", {}, one},
        {u"{\"a\":\"1\",\"x\":[{}]}", {}, {}},
        {u"{\"a\":\"1\",\"x\":{\"y\":[]}}", {}, {}},
        {u"[\"1\",{\"p\":[\"q\"]}]", {}, {}},
        // Brackets in strings, an escaped quote and an escaped backslash.
        {u"{\"a\":\"1\",\"x\":\"[[[{{{\"}", {{u"a", u"1"}, {u"x", u"[[[{{{"}}, {u"1", u"[[[{{{"}},
        {u"{\"a\":\"1\",\"x\":\"\\\"[[[\"}", {{u"a", u"1"}, {u"x", u"\"[[["}}, {u"1", u"\"[[["}},
        {u"{\"a\":\"1\",\"x\":\"\\\\\",\"y\":[[\"z\"]]}", {}, {}},
        // Comments of both forms; "/*/" opens a comment and closes none.
        {u"{\"a\":\"1\" /* [[[ */}", a, one},
        {u"// [[[ {{{\n{\"a\":\"1\"}", a, one},
        {u"{\"a\":\"1\", // [\r\"x\":[[\"y\"]]}", {}, {}},
        {u"{\"a\":\"1\" /*/ [[[ */}", a, one},
        {u"{\"a\":\"1\" /* */ ,\"x\":[[]]}", {}, {}},
        // The reader reads no value after the root one.
        {u"{\"a\":\"1\"} [[[[[[", a, one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.json));
        EXPECT_EQ(ParseNameValueJson(c.json), c.pairs);
        EXPECT_EQ(ParseNameListJson(c.json), c.names);
    }
}

// ---- Objects over the standard main package -------------------------------------

// The module file and the main package beside it, the data folder and the
// lock folder, all in a scratch folder.
class ExportedFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the extension capabilities, whose replace rule would take
        // the rule off "duplex".
        test::PsdPackageBuilder main = test::MainPackage();
        main.Remove(u"extcapsdata.psd").Remove(u"extcapsdata.chk");
        ASSERT_TRUE(main.WriteTo(platform_.MainPackage()));
        callbacks_ = host_.Callbacks();
        services_ = host_.ServiceTable();
    }
    void TearDown() override { exported::ReleaseObject(object_); }

    void Create() {
        object_ =
            exported::CreateObject(u"Sample P10", &callbacks_, &services_, u"user", 0, 0, nullptr);
        ASSERT_NE(object_, nullptr);
        ASSERT_TRUE(object_->IsFinalized());
    }

    // The item's value as the model holds it, without finalising.
    std::u16string Held(const char16_t* item) const {
        CapsItem* found = object_->GetModel()->FindItem(item);
        return found != nullptr ? found->GetCurrentValue() : u"<none>";
    }

    // The tray on "manual" with duplex forced to "longedge": the rule on
    // duplex holds but has not been evaluated.
    void MakeStale() {
        ASSERT_EQ(exported::SetItemCurrentValue(object_, u"duplex", u"longedge", 0), 1);
        ASSERT_EQ(exported::SetItemCurrentValue(object_, u"inputtray", u"manual", 1), 1);
        ASSERT_FALSE(object_->IsFinalized());
        ASSERT_EQ(Held(u"duplex"), u"longedge");
    }

    ScratchFolder scratch_;
    test::ModuleScratch platform_{scratch_.Path()};
    FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
    CapsDBObject* object_ = nullptr;
};

TEST_F(ExportedFunctionsTest, ValueReadersFinaliseAStaleModelListsAndStaticInfoDoNot) {
    Create();
    struct Reader {
        const char* name;
        std::function<void(CapsDBObject*)> read;
        bool finalises;
    };
    const Reader readers[] = {
        {"current value",
         [](CapsDBObject* o) { ReleaseHostText(exported::GetItemCurrentValue(o, u"duplex")); },
         true},
        {"item", [](CapsDBObject* o) { ReleaseResultList(exported::GetItem(o, u"duplex")); }, true},
        {"display string",
         [](CapsDBObject* o) {
             ReleaseHostText(exported::GetDisplayString(o, u"duplex", nullptr));
         },
         true},
        {"data items",
         [](CapsDBObject* o) { ReleaseResultList(exported::GetDataItemList(o, u"paper_size")); },
         true},
        // An unknown item still finalises first.
        {"unknown current value",
         [](CapsDBObject* o) { ReleaseHostText(exported::GetItemCurrentValue(o, u"nosuchitem")); },
         true},
        {"features", [](CapsDBObject* o) { ReleaseResultList(exported::GetFeatureNameList(o)); },
         false},
        {"options", [](CapsDBObject* o) { ReleaseResultList(exported::GetOptionNameList(o)); },
         false},
        {"attributes",
         [](CapsDBObject* o) { ReleaseResultList(exported::GetAttributeNameList(o)); }, false},
        {"extension names",
         [](CapsDBObject* o) { ReleaseResultList(exported::GetExtendDllFileNameList(o)); }, false},
        {"static info",
         [](CapsDBObject* o) { ReleaseResultList(exported::GetItemStaticInfo(o, u"duplex")); },
         false},
        {"full item", [](CapsDBObject* o) { ReleaseResultList(GetFullItemNode(o, u"duplex")); },
         false},
        {"model name", [](CapsDBObject* o) { ReleaseHostText(exported::GetModelName(o)); }, false},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        ASSERT_EQ(exported::SetItemCurrentValue(object_, u"inputtray", u"auto", 0), 1);
        MakeStale();
        reader.read(object_);
        EXPECT_EQ(object_->IsFinalized(), reader.finalises);
        EXPECT_EQ(Held(u"duplex"), reader.finalises ? u"off" : u"longedge");
    }
}

TEST_F(ExportedFunctionsTest, ChangesLeaveTheModelStaleOrRevalidateAtOnce) {
    Create();
    struct Change {
        const char* name;
        std::function<void(CapsDBObject*)> change;
        bool finalisedAfter;
        const char16_t* duplexHeld;  // duplex as the model holds it afterwards
    };
    const Change changes[] = {
        {"set mode 0",
         [](CapsDBObject* o) { exported::SetItemCurrentValue(o, u"paper_size", u"letter", 0); },
         true, u"off"},
        {"set mode 2",
         [](CapsDBObject* o) { exported::SetItemCurrentValue(o, u"paper_size", u"letter", 2); },
         true, u"off"},
        {"set mode 1",
         [](CapsDBObject* o) { exported::SetItemCurrentValue(o, u"paper_size", u"letter", 1); },
         false, u"longedge"},
        {"refused set",
         [](CapsDBObject* o) {
             exported::SetItemCurrentValue(o, u"paper_size", u"nosuchentry", 0);
         },
         false, u"longedge"},
        {"unknown item",
         [](CapsDBObject* o) { exported::SetItemCurrentValue(o, u"nosuchitem", u"x", 0); }, false,
         u"longedge"},
        {"multi set",
         [](CapsDBObject* o) { exported::SetMultiItemCurrentValue(o, u"{\"copies\":\"3\"}"); },
         false, u"longedge"},
        {"multi set of no JSON",
         [](CapsDBObject* o) { exported::SetMultiItemCurrentValue(o, u"not json"); }, false,
         u"longedge"},
        {"reset", [](CapsDBObject* o) { exported::ResetItemCurrentValue(o, u"copies"); }, false,
         u"longedge"},
        // Revalidates at once and still leaves the next read to finalise.
        {"multi reset",
         [](CapsDBObject* o) { exported::ResetMultiItemCurrentValue(o, u"[\"copies\"]"); }, false,
         u"off"},
        {"multi reset of no JSON",
         [](CapsDBObject* o) { exported::ResetMultiItemCurrentValue(o, u"{"); }, false, u"off"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(exported::SetItemCurrentValue(object_, u"inputtray", u"auto", 0), 1);
        MakeStale();
        c.change(object_);
        EXPECT_EQ(object_->IsFinalized(), c.finalisedAfter);
        EXPECT_EQ(Held(u"duplex"), c.duplexHeld);
    }
}

// Every item's value as the model holds it, without finalising.
std::vector<std::pair<std::u16string, std::u16string>> AllHeld(CapsDBObject* object) {
    std::vector<std::pair<std::u16string, std::u16string>> values;
    for (CapsItem* item : object->GetModel()->GetItems())
        values.emplace_back(item->GetName(), item->GetCurrentValue());
    return values;
}

// `depth` arrays, or objects of one member "x", nested in one another.
std::u16string NestedArrays(std::size_t depth) {
    return test::Repeat(u"[", depth) + test::Repeat(u"]", depth);
}
std::u16string NestedObjects(std::size_t depth) {
    return test::Repeat(u"{\"x\":", depth - 1) + u"{}" + test::Repeat(u"}", depth - 1);
}

// The multi-item functions on the thread a host gives the module (twice
// that for the deepest text), with duplex and copies set away from their
// defaults and the model revalidated. A text of two levels sets duplex to
// "shortedge" or resets it to "off"; a deeper one, of whatever form, and
// the deep texts that ran the JSON reader out of such a thread, end
// without a signal and leave every value as it was. After them a flat text
// still sets and resets.
TEST_F(ExportedFunctionsTest, MultiItemTextsNestedPastTwoLevelsChangeNoValue) {
    Create();
    const std::size_t thread = test::kModuleThreadStack;
    struct Case {
        const char* form;
        std::u16string set;
        std::u16string reset;
        bool read;
        std::size_t stack;
    };
    const std::u16string duplex = u"\"duplex\"";
    const std::u16string setDuplex = u"\"duplex\":\"shortedge\"";
    const Case cases[] = {
        {"arrays", u"{" + setDuplex + u",\"x\":[\"y\"]}", u"[" + duplex + u",[\"y\"]]", true,
         thread},
        {"arrays", u"{" + setDuplex + u",\"x\":[[\"y\"]]}", u"[" + duplex + u",[[\"y\"]]]", false,
         thread},
        {"objects", u"{" + setDuplex + u",\"x\":{\"y\":\"z\"}}",
         u"{\"a\":" + duplex + u",\"x\":{\"y\":\"z\"}}", true, thread},
        {"objects", u"{" + setDuplex + u",\"x\":{\"y\":{\"z\":\"w\"}}}",
         u"{\"a\":" + duplex + u",\"x\":{\"y\":{\"z\":\"w\"}}}", false, thread},
        {"mixed", u"{\"o\":{},\"l\":[]," + setDuplex + u"}", u"[{\"y\":\"z\"}," + duplex + u"]",
         true, thread},
        {"mixed", u"{" + setDuplex + u",\"x\":[{\"y\":\"z\"}]}",
         u"[" + duplex + u",{\"y\":[\"z\"]}]", false, thread},
        {"mixed", u"{" + setDuplex + u",\"x\":{\"y\":[]}}", u"{\"a\":" + duplex + u",\"x\":[{}]}",
         false, thread},
        {"400 arrays", u"{" + setDuplex + u",\"x\":" + NestedArrays(400) + u"}",
         u"[" + duplex + u"," + NestedArrays(400) + u"]", false, thread},
        {"250 objects", u"{" + setDuplex + u",\"x\":" + NestedObjects(250) + u"}",
         u"{\"a\":" + duplex + u",\"x\":" + NestedObjects(250) + u"}", false, thread},
        {"999 arrays", u"{" + setDuplex + u",\"x\":" + NestedArrays(999) + u"}",
         u"[" + duplex + u"," + NestedArrays(999) + u"]", false, 2 * thread},
    };
    // Each function, its text of the case, and duplex after a text it reads.
    const struct {
        const char* name;
        void (*call)(CapsDBObject*, const char16_t*);
        std::u16string Case::*text;
        const char16_t* duplexRead;
    } functions[] = {
        {"set", exported::SetMultiItemCurrentValue, &Case::set, u"shortedge"},
        {"reset", exported::ResetMultiItemCurrentValue, &Case::reset, u"off"},
    };
    for (const Case& c : cases) {
        for (const auto& f : functions) {
            SCOPED_TRACE(testing::Message()
                         << f.name << ", " << c.form << (c.read ? ", read" : ", refused"));
            ASSERT_EQ(exported::SetItemCurrentValue(object_, u"duplex", u"longedge", 0), 1);
            ASSERT_EQ(exported::SetItemCurrentValue(object_, u"copies", u"7", 0), 1);
            ASSERT_TRUE(object_->IsFinalized());
            const auto before = AllHeld(object_);
            test::RunOnStack(c.stack, [&] { f.call(object_, (c.*f.text).c_str()); });
            if (c.read) {
                EXPECT_EQ(Held(u"duplex"), f.duplexRead);
            } else {
                EXPECT_EQ(AllHeld(object_), before);
            }
        }
    }
    test::RunOnStack(thread, [&] {
        exported::SetMultiItemCurrentValue(object_, u"{\"copies\":\"3\",\"duplex\":\"shortedge\"}");
    });
    EXPECT_EQ(Held(u"copies"), u"3");
    EXPECT_EQ(Held(u"duplex"), u"shortedge");
    test::RunOnStack(
        thread, [&] { exported::ResetMultiItemCurrentValue(object_, u"[\"copies\",\"duplex\"]"); });
    EXPECT_EQ(Held(u"copies"), u"1");
    EXPECT_EQ(Held(u"duplex"), u"off");
}

TEST_F(ExportedFunctionsTest, FullItemNodeListsEveryRuleWithoutFinalising) {
    Create();
    // At the defaults the duplex rule does not hold: the item record lists
    // only rules that held, the full record every rule.
    ItemNode* held = exported::GetItem(object_, u"duplex");
    ItemNode* full = GetFullItemNode(object_, u"duplex");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(held->constraints, nullptr);
    ASSERT_NE(full->constraints, nullptr);
    EXPECT_EQ(full->constraints->held, 0u);
    ASSERT_NE(full->constraints->conditions, nullptr);
    EXPECT_EQ(std::u16string(full->constraints->conditions->itemName), u"inputtray");
    ReleaseResultList(held);
    ReleaseResultList(full);

    EXPECT_EQ(GetFullItemNode(object_, u"nosuchitem"), nullptr);
    EXPECT_EQ(GetFullItemNode(object_, nullptr), nullptr);
    EXPECT_EQ(GetFullItemNode(nullptr, u"duplex"), nullptr);
}

// No communication library lies beside the module: a query reaches no
// device, and with "auto" selected there is no other model to switch to.
TEST_F(ExportedFunctionsTest, UpdateWithoutACommunicationLibraryKeepsTheModel) {
    Create();
    ASSERT_EQ(exported::SetItemCurrentValue(object_, u"copies", u"4", 1), 1);
    for (int query : {0, 1}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(exported::DoUpdateNow(object_, query), 0);
        EXPECT_EQ(object_->GetModelName(), u"Sample P10");
        EXPECT_EQ(Held(u"copies"), u"4");
    }
    EXPECT_EQ(exported::DoUpdateNow(nullptr, 1), 0);
}

// ---- One call, one chain run ------------------------------------------------------

// A creation sets "colorspec" and then walks the model, and both belong to
// the creation's one run. "colorspec" chains, on "monochrome", into a group
// of items that each chain every other (when the group is there) and then
// sets "z" to "on"; "x" has a correction to "on" that holds once "z" is
// "on", and a chain that sets "y" to "on". The group spends the run's
// steps during the "colorspec" set, so when the walk then corrects "x", the
// set through its chain filter is plain and "y" stays "off". Without the
// group, the correction's chain sets "y".
class ExportedChainRunTest : public ::testing::Test {
protected:
    static std::string PickOne(const std::string& name, const char* first, const char* second,
                               int priority) {
        return "<item name=\"" + name + "\" category=\"feature\" type=\"pickone\" default=\"" +
               first + "\" priority=\"" + std::to_string(priority) + "\"><pickone name=\"" + first +
               "\"/><pickone name=\"" + second + "\"/></item>\n";
    }
    static std::string Chain(const char* trigger, const std::string& target, const char* value) {
        return std::string("<chain trigger=\"") + trigger + "\" target=\"" + target +
               "\" value=\"" + value + "\"/>";
    }
    static std::string Member(int i) { return "g" + std::to_string(i); }

    // A main package whose model and action documents make the shape above,
    // with a group of `group` items.
    static test::PsdPackageBuilder Package(int group) {
        std::string model =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n"
            "<model id=\"Chain 1\">\n";
        model += PickOne("colorspec", "color", "monochrome", 1);
        for (int i = 0; i < group; ++i) model += PickOne(Member(i), "color", "monochrome", 10 + i);
        model += PickOne("z", "off", "on", 50) + PickOne("x", "off", "on", 60) +
                 PickOne("y", "off", "on", 70);
        model += "</model>\n</psd>\n";
        std::string actions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actionpsd>\n";
        actions += "<item name=\"colorspec\">";
        if (group > 0) actions += Chain("monochrome", Member(0), "monochrome");
        actions += Chain("monochrome", "z", "on") + "</item>\n";
        for (int i = 0; i < group; ++i) {
            actions += "<item name=\"" + Member(i) + "\">";
            for (int j = 0; j < group; ++j)
                if (j != i) actions += Chain("monochrome", Member(j), "monochrome");
            actions += "</item>\n";
        }
        actions += "<item name=\"x\">" + Chain("on", "y", "on") +
                   "<correction value=\"on\"><condition expression=\"z == on\"/></correction>"
                   "</item>\n</actionpsd>\n";
        test::PsdPackageBuilder package;
        package.AddText(u"chain.psd", model)
            .AddCheckFor(u"chain.psd")
            .AddText(u"actiondata.psd", actions)
            .AddText(u"innerdata.psd", "<?xml version=\"1.0\"?><innerpsd version=\"1.0\"/>");
        return package;
    }

    static std::u16string Held(CapsDBObject* object, const char16_t* item) {
        CapsItem* found = object->GetModel()->FindItem(item);
        return found != nullptr ? found->GetCurrentValue() : u"<none>";
    }
};

TEST_F(ExportedChainRunTest, CreationsSetAndWalkShareOneRun) {
    const struct {
        int group;
        const char16_t* y;
    } cases[] = {{0, u"on"}, {13, u"off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        // A module folder and a host of its own for each package.
        ScratchFolder scratch;
        test::ModuleScratch platform{scratch.Path()};
        FakeHost host;
        ASSERT_TRUE(Package(c.group).WriteTo(platform.MainPackage()));
        HostCallbacks callbacks = host.Callbacks();
        HostServiceTable services = host.ServiceTable();
        CapsDBObject* object =
            exported::CreateObject(u"Chain 1", &callbacks, &services, u"user", 0, 0, nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Held(object, u"colorspec"), u"monochrome");
        EXPECT_EQ(Held(object, u"z"), u"on");
        EXPECT_EQ(Held(object, u"x"), u"on");
        EXPECT_EQ(Held(object, u"y"), c.y);
        if (c.group > 0) {
            EXPECT_EQ(Held(object, u"g12"), u"monochrome");
        }
        exported::ReleaseObject(object);
    }
}

// ---- Package maintenance ----------------------------------------------------------

class ExportedPackageMaintenanceTest : public ExportedFunctionsTest {
protected:
    fs::path Common() const { return fs::path(CommonDataFolder(kDriver)); }
    fs::path Extension() const { return Common() / "extbin.psz"; }

    // Whether the package at the path opens and holds a compiled model.
    static bool HasCompiledMember(const fs::path& path) {
        const std::unique_ptr<ZipArchiveReader> reader = ZipArchiveReader::Create(path.u16string());
        if (!reader) return false;
        for (const std::u16string& name : reader->ListEntryNames()) {
            if (name.size() > 4 && name.ends_with(u".ssd")) return true;
        }
        return false;
    }

    static constexpr char16_t kDriver[] = u"Test Driver";
};

TEST_F(ExportedPackageMaintenanceTest, ExtensionPackageIsCompiledFromTheRawPackageOrRemoved) {
    ASSERT_FALSE(Common().empty());
    fs::create_directories(Common());

    // No raw package: the compiled one goes, and the answer is 1 whether or
    // not there was one.
    ASSERT_TRUE(test::PsdPackageBuilder().AddText(u"old.psd", "old").WriteTo(Extension()));
    EXPECT_EQ(exported::UpdateExtPsz(nullptr, kDriver), 1);
    EXPECT_FALSE(fs::exists(Extension()));
    EXPECT_EQ(exported::UpdateExtPsz(nullptr, kDriver), 1);

    // The default raw package, found whatever the letter case of its name.
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(Common() / "ExtRaw.PSZ"));
    EXPECT_EQ(exported::UpdateExtPsz(nullptr, kDriver), 1);
    EXPECT_TRUE(HasCompiledMember(Extension()));
    EXPECT_FALSE(fs::exists(Common() / "tmp_extbin.psz"));
    fs::remove(Common() / "ExtRaw.PSZ");
    fs::remove(Extension());

    // A raw package named by the caller still ends up in the data folder.
    const fs::path elsewhere = scratch_.Path() / "raw_elsewhere.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(elsewhere));
    EXPECT_EQ(exported::UpdateExtPsz(elsewhere.u16string().c_str(), kDriver), 1);
    EXPECT_TRUE(HasCompiledMember(Extension()));

    // A raw package that does not open: 0, and the old compiled package stays.
    const fs::path damaged = scratch_.Path() / "damaged.psz";
    { std::ofstream(damaged) << "not a package"; }
    const auto before = fs::last_write_time(Extension());
    EXPECT_EQ(exported::UpdateExtPsz(damaged.u16string().c_str(), kDriver), 0);
    ASSERT_TRUE(fs::exists(Extension()));
    EXPECT_EQ(fs::last_write_time(Extension()), before);

    EXPECT_EQ(exported::UpdateExtPsz(nullptr, nullptr), 0);
}

TEST_F(ExportedPackageMaintenanceTest, PrecompiledPackageNeedsAReadablePackageAndAnOutputPath) {
    const fs::path main = scratch_.Path() / "capsdb64.psz";
    const fs::path output = scratch_.Path() / "out" / "compiled.psz";
    fs::create_directories(output.parent_path());
    EXPECT_EQ(exported::UpdateSsd(main.u16string().c_str(), nullptr), 0);
    EXPECT_EQ(exported::UpdateSsd((scratch_.Path() / "missing.psz").u16string().c_str(),
                                  output.u16string().c_str()),
              0);
    EXPECT_EQ(exported::UpdateSsd(nullptr, output.u16string().c_str()), 0);
    EXPECT_FALSE(fs::exists(output));

    // No host cache is read or written: the adapters have no host.
    EXPECT_EQ(exported::UpdateSsd(main.u16string().c_str(), output.u16string().c_str()), 1);
    EXPECT_TRUE(HasCompiledMember(output));
    EXPECT_TRUE(host_.Calls().empty());
}

}  // namespace
