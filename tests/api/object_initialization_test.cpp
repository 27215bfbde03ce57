// The initialisation sequence of a database object and the custom media
// types and paper sizes it applies at creation, on an object created over the
// installed fixture packages.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/group_policy.h"
#include "capsdb/device/custom_media_types.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/platform/registry.h"
#include "tests/support/customization_model.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_plugin_host.h"
#include "tests/support/installed_module.h"
#include "tests/support/model_builders.h"
#include "tests/support/standard_error_capture.h"
#include "tests/support/text_encoding.h"

namespace capsdb {
namespace {

using test::FakeHost;
using test::FakePluginHost;
using test::PluginFunction;
using test::ServiceFunction;

constexpr char16_t kDriver[] = u"Office Color 4500";
constexpr char16_t kModel[] = u"Sample P10";
constexpr char16_t kCustomization[] = u"UI_Customize";
constexpr char16_t kMediaTypes[] = u"CDB_CUSTOM_MEDIA_TYPE";
// The policy's own key as a UTF-16 string, used as the root of the registry paths written below.
const std::u16string kOwn(policy::kOwnKey);

// Encodes text as little-endian UTF-16 with a two-unit zero terminator, as the host stores values.
// For example, u"A" becomes the bytes 0x41, 0x00, 0x00, 0x00.
std::vector<std::uint8_t> Utf16Value(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        // Low byte first, then high byte, so each unit takes two bytes in little-endian order.
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The two zero bytes are one UTF-16 terminator, which the readers' size ceilings count as one
    // unit.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A missing item reads as "<absent>", which the expectations use to assert that an item was never
// created.
std::u16string ValueOf(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    return item ? item->GetCurrentValue() : u"<absent>";
}

class ObjectInitializationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Ready());
        // The registry is reset here and in TearDown, so policy values written by one test never
        // reach the next.
        platform::ResetRegistry();
        host_.SetHostText(ServiceFunction::kDriverName, std::u16string(kDriver));
    }
    void TearDown() override { platform::ResetRegistry(); }

    // Creates the object, as the exported creation does.
    std::unique_ptr<CapsDBObject> Create(bool popup = false, PluginHost* plugins = nullptr) {
        // The callbacks and service table are refreshed from the host at every creation and kept
        // as fixture members, because HostStorage and HostServices are handed their addresses.
        callbacks_ = host_.Callbacks();
        table_ = host_.ServiceTable();
        auto object = std::make_unique<CapsDBObject>();
        // Lets a plug-in callback reach the model while Open is still running. It is cleared
        // afterwards, so later callbacks find no object.
        creating_ = object.get();
        const bool opened =
            object->Open(kModel, HostStorage(&callbacks_), HostServices(&table_, u"alice", {}),
                         u"alice", popup, 0, plugins);
        creating_ = nullptr;
        // A failed Open returns null and destroys the half-opened object here.
        return opened ? std::move(object) : nullptr;
    }

    void Customize(const char* fixture) {
        // Stores the named fixture's bytes as the host's "UI_Customize" value, which each later
        // creation or Initialize reads.
        host_.SetValue(kCustomization, test::CustomizationFixture(fixture));
    }

    // The customization model after the object's initialisation of it.
    std::unique_ptr<CapsModel> Initialized(CapsDBObject& object, bool popup = false) {
        // A fresh customization model with the popup items added, initialised with empty lists.
        // The caller sees the model after every initialisation step has run.
        auto model = test::MakeCustomizationModel();
        test::AddPopupItems(*model);
        EXPECT_TRUE(object.Initialize(kModel, model.get(), {}, {}, popup, 0));
        return model;
    }

    test::InstalledModule module_{kDriver};
    FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable table_{};
    CapsDBObject* creating_ = nullptr;
};

// customize_enable becomes "on" when the model is marked modified, when a customization step
// changes the model, or when a policy step does. A document that fails to load, or one without
// steps, leaves the item absent.
TEST_F(ObjectInitializationTest, CustomizeEnableHasThreeCauses) {
    struct Case {
        const char* label;
        const char* fixture;  // null: no customization value
        bool policyLock;
        bool checkFlag;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, false, false, u"<absent>"},
        {"model built from modified documents", nullptr, false, true, u"on"},
        {"a customization step changed the model", "customer.xml", false, false, u"on"},
        {"a policy step changed the model", nullptr, true, false, u"on"},
        {"a popup alone", "popup_jobtype.xml", false, false, u"on"},
        {"a document that does not load", "malformed.xml", false, false, u"<absent>"},
        {"a document without steps", "updatewithbidi_none.xml", false, false, u"<absent>"},
    };
    auto object = Create();
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Registry and customization value are cleared for every case, so a policy or document
        // from an earlier case cannot change a later one.
        platform::ResetRegistry();
        host_.RemoveValue(kCustomization);
        if (c.fixture != nullptr) Customize(c.fixture);
        if (c.policyLock) {
            // The DWORD 1 under "Settings" turns the policy on, and the duplex value gives its
            // step something to change.
            ASSERT_TRUE(platform::SetRegistryDword(kOwn, u"Settings", 1));
            ASSERT_TRUE(platform::SetRegistryString(kOwn + u"\\Settings", u"duplex",
                                                    u"longedgeleftortop", platform::kRegSz));
        }
        auto model = test::MakeCustomizationModel();
        test::AddPopupItems(*model);
        // The modified flag stands in for a model built from modified documents, the first of the
        // three causes.
        model->SetModified(c.checkFlag);
        EXPECT_TRUE(object->Initialize(kModel, model.get(), {}, {}, false, 0));
        EXPECT_EQ(ValueOf(*model, u"customize_enable"), c.expected);
        // Initialisation leaves the finalising to the caller.
        EXPECT_FALSE(object->IsFinalized());
    }
}

// A damaged customization value is skipped without a word on the host's
// standard error (the library would quote the document's text there).
TEST_F(ObjectInitializationTest, ADamagedCustomizationWritesNothingToStandardError) {
    Customize("malformed.xml");
    test::StandardErrorCapture capture;
    ASSERT_TRUE(capture.Active());
    const auto object = Create();
    const std::string written = capture.Stop();
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(written, "");
}

TEST_F(ObjectInitializationTest, AnExistingCustomizeEnableItemIsStillFound) {
    auto object = Create();
    ASSERT_NE(object, nullptr);
    Customize("customer.xml");
    auto model = test::MakeCustomizationModel();
    // A customize_enable item that already exists is found and keeps its own value "psd", while
    // the customer step still adds customerid.
    model->AddItem(std::make_unique<StorageItem>(u"customize_enable", u"attribute", u"psd"));
    ASSERT_TRUE(object->Initialize(kModel, model.get(), {}, {}, false, 0));
    EXPECT_EQ(ValueOf(*model, u"customize_enable"), u"psd");
    EXPECT_EQ(ValueOf(*model, u"customerid"), u"C-20481");
}

TEST_F(ObjectInitializationTest, OnlyTheDwordOneTurnsThePolicyOn) {
    struct Case {
        const char* label;
        std::optional<std::uint32_t> dword;
        std::optional<std::u16string> text;
        bool on;
    };
    // Only a DWORD of exactly 1 turns the policy on. A DWORD of 2, a REG_SZ "1" and a missing
    // value all leave it off.
    const Case cases[] = {
        {"DWORD 1", 1u, std::nullopt, true},
        {"DWORD 2", 2u, std::nullopt, false},
        {"REG_SZ 1", std::nullopt, u"1", false},
        {"missing", std::nullopt, std::nullopt, false},
    };
    auto object = Create();
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ResetRegistry();
        // A duplex value, a papersize of letter and a CustomType papersize of "default" are
        // written in every case; only the "Settings" value under the key itself differs.
        ASSERT_TRUE(platform::SetRegistryString(kOwn + u"\\Settings", u"duplex",
                                                u"longedgeleftortop", platform::kRegSz));
        ASSERT_TRUE(platform::SetRegistryString(kOwn + u"\\Settings", u"papersize", u"letter",
                                                platform::kRegSz));
        ASSERT_TRUE(platform::SetRegistryString(kOwn + u"\\CustomType", u"papersize", u"default",
                                                platform::kRegSz));
        if (c.dword) ASSERT_TRUE(platform::SetRegistryDword(kOwn, u"Settings", *c.dword));
        if (c.text)
            ASSERT_TRUE(platform::SetRegistryString(kOwn, u"Settings", *c.text, platform::kRegSz));
        auto model = Initialized(*object);
        // The lock step and the defaults step run exactly when it is on.
        EXPECT_EQ(model->FindItem(u"duplex")->GetLock() != nullptr, c.on);
        // With the policy off, papersize keeps the model's default a4.
        EXPECT_EQ(ValueOf(*model, u"papersize"), c.on ? u"letter" : u"a4");
        EXPECT_EQ(ValueOf(*model, u"customize_enable"), c.on ? u"on" : u"<absent>");
    }
}

TEST_F(ObjectInitializationTest, HostModeTwoMakesDeviceSettingsReadOnly) {
    struct Case {
        std::optional<int> hostMode;  // nullopt: the host lacks the function
        bool readOnly;
    } cases[] = {{2, true}, {1, false}, {std::nullopt, false}};
    Customize("devicesettings.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostMode ? *c.hostMode : -1);
        if (c.hostMode) host_.SetNumber(ServiceFunction::kHostMode, *c.hostMode);
        callbacks_ = host_.Callbacks();
        table_ =
            c.hostMode ? host_.ServiceTable() : host_.ServiceTable({ServiceFunction::kHostMode});
        // Opened directly on the stack, so each case starts from a fresh object over the current
        // table.
        CapsDBObject object;
        ASSERT_TRUE(object.Open(kModel, HostStorage(&callbacks_),
                                HostServices(&table_, u"alice", {}), u"alice", false, 0, nullptr));
        auto model = Initialized(object);
        // Both the independent and this driver's settings applied.
        EXPECT_EQ(ValueOf(*model, u"papersize"), u"letter");
        EXPECT_EQ(ValueOf(*model, u"colorbw"), u"blackandwhite");
        EXPECT_EQ(model->FindItem(u"papersize")->IsReadOnly(), c.readOnly);
        EXPECT_EQ(model->FindItem(u"colorbw")->IsReadOnly(), c.readOnly);
    }
}

TEST_F(ObjectInitializationTest, PopupFlagDecidesWhetherAskedItemsStayRequired) {
    Customize("popup_jobtype.xml");
    for (bool popup : {false, true}) {
        SCOPED_TRACE(popup);
        auto object = Create(popup);
        ASSERT_NE(object, nullptr);
        auto model = Initialized(*object, popup);
        auto* password = static_cast<StringItem*>(model->FindItem(u"password"));
        // The password limit is required exactly when the object was created with the popup flag;
        // popup_jobtype is on either way.
        EXPECT_EQ(password->GetLimits().front()->GetLimitInfo().required != 0, popup);
        EXPECT_EQ(ValueOf(*model, u"popup_jobtype"), u"on");
        // The login name of the object reaches the popup step.
        EXPECT_EQ(ValueOf(*model, u"popup_userid_display"), u"loginname");
    }
}

// A customization value over its size ceiling is refused whole, as a
// damaged one is: no step applies any of it, and the model is as without a
// value. At the ceiling every step applies.
TEST_F(ObjectInitializationTest, ACustomizationValueOverItsCeilingChangesNothing) {
    // A customer id, an independent device setting, a feature lock and a usercode popup, so each
    // step leaves its own mark on the model.
    const std::string document =
        "<qmt><customer id='C-1'/><devicesettings independent='yes' drivername=''>"
        "<item name='papersize' value='a3'/></devicesettings>"
        "<featurelock><item name='duplex' fixvalue='shortedgetoporleft'/></featurelock>"
        "<popupbeforeprint type='usercode'/>";
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over);
        std::string text = document;
        // Pads with spaces so that the document plus the six bytes of "</qmt>" comes to exactly
        // kMaxCustomizationBytes, or one byte more. For example, with a 200-byte document and a
        // ceiling C, the padding is C - 206 spaces, or C - 205 when over.
        text.append(kMaxCustomizationBytes + (over ? 1 : 0) - text.size() - 6, ' ');
        text += "</qmt>";
        host_.SetValue(kCustomization, std::vector<std::uint8_t>(text.begin(), text.end()));
        auto object = Create();
        ASSERT_NE(object, nullptr);
        // Clears the calls made during creation, so only Initialize's requests for the value are
        // counted.
        host_.ClearCalls();
        const auto model = Initialized(*object);
        // A value over the ceiling is not fetched: the host is asked for its
        // size only.
        EXPECT_EQ(host_.CallsFor(kCustomization).size(), over ? 1u : 2u);
        EXPECT_EQ(ValueOf(*model, u"customerid"), over ? u"<absent>" : u"C-1");
        EXPECT_EQ(ValueOf(*model, u"papersize"), over ? u"a4" : u"a3");
        // "off" is the duplex value without the lock, so an over-ceiling value applied none of its
        // steps.
        EXPECT_EQ(ValueOf(*model, u"duplex"), over ? u"off" : u"shortedgetoporleft");
        EXPECT_EQ(ValueOf(*model, u"popup_usercode"), over ? u"<absent>" : u"on");
        EXPECT_EQ(ValueOf(*model, u"customize_enable"), over ? u"<absent>" : u"on");
    }
}

// A value with a character that XML does not allow in a name, far into its
// text, in UTF-16 as the host stores it: the document does not load, and
// nothing of it applies; without the fault it applies whole.
TEST_F(ObjectInitializationTest, AFaultyNameFarIntoACustomizationValueChangesNothing) {
    struct Case {
        const char* what;
        std::string fault;  // empty: none
    };
    const Case cases[] = {
        {"no fault", ""},
        {"U+FFFF in an attribute name", "<note aaaa\xEF\xBF\xBF='1'/>"},
        {"U+FFFE in an element name", "<note\xEF\xBF\xBE/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "<qmt><!--";
        // A 400 KiB comment puts the faulty name far from the start, so the test shows that a
        // fault anywhere in the value refuses all of it.
        text.append(400 * 1024, 'c');
        text += "--><customer id='C-1'/>" + c.fault + "</qmt>";
        // Encoded as UTF-16LE with its byte order mark in front, as the host stores text values.
        host_.SetValue(kCustomization, test::EncodeText(text, "UTF-16LE", "\xFF\xFE"));
        auto object = Create();
        ASSERT_NE(object, nullptr);
        const auto model = Initialized(*object);
        EXPECT_EQ(ValueOf(*model, u"customerid"), c.fault.empty() ? u"C-1" : u"<absent>");
    }
}

// The ceilings of a customization value count what the parser reads, in
// whatever encoding the value is: "=" in comments, text, CDATA sections,
// processing instructions and attribute values is no attribute, and bytes
// of another encoding hide nothing. Ordinary values apply whole; hostile
// ones are refused whole, and each creation ends quickly.
TEST_F(ObjectInitializationTest, ACustomizationValueIsJudgedAsTheParserReadsIt) {
    const auto document = [](const std::string& prolog, const std::string& customer,
                             const std::string& extra) {
        return prolog + "<qmt>" + customer +
               "<devicesettings independent='yes' drivername=''>"
               "<item name='papersize' value='a3'/></devicesettings>"
               "<featurelock><item name='duplex' fixvalue='shortedgetoporleft'/></featurelock>"
               "<popupbeforeprint type='usercode'/>" +
               extra + "</qmt>";
    };
    const std::string customer = "<customer id='C-1'/>";
    // A long run of '=' inside comments, where it must not be counted as attributes.
    const std::string banner(300, '=');
    std::string pairs;
    std::string query;
    std::string wide = "<note";
    std::string many;
    // Builds 300 "k=v;" pairs, a 300-parameter query, one element with 300 attributes, and 300
    // empty elements.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        pairs += "k" + n + "=v;";
        query += "&amp;q" + n + "=" + n;
        wide += " a" + n + "=''";
        many += "<n/>";
    }
    wide += "/>";
    std::string tooMany;
    // kMaxCustomizationElements extra elements, which together with the document's own elements
    // exceed the ceiling.
    for (std::size_t i = 0; i < kMaxCustomizationElements; ++i) tooMany += "<n/>";
    // An internal subset behind a public identifier whose literal the parser
    // ends early (at a quote of the other kind, or a tab), so that the rest
    // reads as its system literal.
    std::string defaults = "[<!ATTLIST item";
    // 200 attribute defaults in the subset, which a parser would add to every item element if it
    // read the subset.
    for (int i = 0; i < 200; ++i) defaults += " a" + std::to_string(i) + " CDATA ''";
    defaults += ">]>";
    struct Case {
        const char* what;
        std::string body;  // after the XML declaration
        bool applies;
    } cases[] = {
        {"plain", document("", customer, ""), true},
        {"a comment banner", document("<!--" + banner + "-->", customer, "<!--" + banner + "-->"),
         true},
        {"customer text of k=v pairs",
         document("", "<customer id='C-1'>" + pairs + "</customer>", ""), true},
        {"an attribute value of a long query", document("", customer, "<note q='" + query + "'/>"),
         true},
        {"a CDATA section with '<' and '='",
         document("", customer, "<note><![CDATA[a<b; <c " + pairs + "]]></note>"), true},
        {"a processing instruction", document("<?tool " + pairs + "?>", customer, ""), true},
        {"many elements", document("", customer, many), true},
        {"one element of 300 attributes", document("", customer, wide), false},
        {"an internal DTD subset",
         document("<!DOCTYPE qmt [<!ATTLIST customer x CDATA ''>]>", customer, ""), false},
        {"more elements than the ceiling", document("", customer, tooMany), false},
        {"an ordinary public identifier",
         document("<!DOCTYPE qmt PUBLIC '-//Q//DTD QMT 1.0//EN' 'qmt.dtd'>", customer, ""), true},
        {"an internal subset behind a public identifier a quote ends",
         document("<!DOCTYPE qmt PUBLIC 'x\"'>\" " + defaults, customer, ""), false},
        {"an internal subset behind a public identifier a tab ends",
         document("<!DOCTYPE qmt PUBLIC \"x\t'\">' " + defaults, customer, ""), false},
    };
    for (const Case& c : cases) {
        // Every case is tried in each tested encoding, and the outcome must not depend on the
        // encoding.
        for (const auto& encoded : test::EncodeInEveryTestedEncoding(c.body)) {
            SCOPED_TRACE(std::string(c.what) + " in " + encoded.encoding);
            // Each encoded body is within the byte ceiling, so a refusal here comes from the
            // content, not from the size.
            ASSERT_LE(encoded.bytes.size(), kMaxCustomizationBytes);
            host_.SetValue(kCustomization, encoded.bytes);
            const auto started = std::chrono::steady_clock::now();
            auto object = Create();
            ASSERT_NE(object, nullptr);
            const auto model = Initialized(*object);
            // Twenty seconds bounds each creation and initialisation, so a hostile value cannot
            // keep a creation running long.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
            EXPECT_EQ(ValueOf(*model, u"customerid"), c.applies ? u"C-1" : u"<absent>");
            EXPECT_EQ(ValueOf(*model, u"papersize"), c.applies ? u"a3" : u"a4");
            EXPECT_EQ(ValueOf(*model, u"duplex"), c.applies ? u"shortedgetoporleft" : u"off");
            EXPECT_EQ(ValueOf(*model, u"popup_usercode"), c.applies ? u"on" : u"<absent>");
        }
    }
    // A value in ISO-8859-1, and one whose encoding is not known.
    for (const auto& [encoding, applies] :
         {std::pair("ISO-8859-1", true), std::pair("x-no-such-encoding", false)}) {
        SCOPED_TRACE(encoding);
        // The XML declaration names the encoding, and the comment holds a byte above 0x7F.
        // ISO-8859-1 reads it and applies the value; the unknown encoding refuses it whole.
        const std::string text = "<?xml version='1.0' encoding='" + std::string(encoding) + "'?>" +
                                 document("<!-- caf\xE9 -->", customer, "");
        host_.SetValue(kCustomization, std::vector<std::uint8_t>(text.begin(), text.end()));
        auto object = Create();
        ASSERT_NE(object, nullptr);
        const auto model = Initialized(*object);
        EXPECT_EQ(ValueOf(*model, u"customerid"), applies ? u"C-1" : u"<absent>");
        EXPECT_EQ(ValueOf(*model, u"duplex"), applies ? u"shortedgetoporleft" : u"off");
    }
}

TEST_F(ObjectInitializationTest, StepsRunInTheirOrderAtCreation) {
    Customize("customer.xml");
    FakePluginHost plugins;
    for (const char16_t* name : {u"first", u"second"}) {
        plugins.AddPlugin(name);
        plugins.AddFeature(name, {.name = std::u16string(name) + u"_feature",
                                  .type = u"pickone",
                                  .defaultValue = u"a",
                                  .options = {{.name = u"a"}, {.name = u"b"}}});
    }
    std::vector<std::string> seen;
    plugins.OnCall([&](const test::FakePluginCall& call) {
        // Plug-in calls made outside a creation, when creating_ is null, are ignored.
        CapsModel* model = creating_ != nullptr ? creating_->GetModel() : nullptr;
        if (model == nullptr) return;
        if (call.function == PluginFunction::kInitializePlugin) {
            // The customer id is added before the plug-ins are initialised,
            // "customize_enable" only at the end.
            seen.push_back("init " + WideToUtf8(call.plugin) + " customerid " +
                           WideToUtf8(ValueOf(*model, u"customerid")) + " enable " +
                           WideToUtf8(ValueOf(*model, u"customize_enable")));
        } else if (call.function == PluginFunction::kGetFeatures) {
            seen.push_back("items " + WideToUtf8(call.plugin));
        }
    });
    auto object = Create(false, plugins.Host());
    ASSERT_NE(object, nullptr);
    // Both plug-ins are initialised, in order, before either is asked for its features. Each sees
    // the customer id already present and customize_enable still absent.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "init first customerid C-20481 enable <absent>",
                        "init second customerid C-20481 enable <absent>",
                        "items first",
                        "items second",
                    }));
    EXPECT_EQ(ValueOf(*object->GetModel(), u"customize_enable"), u"on");
    // The second plug-in's feature becomes an item of the built model.
    EXPECT_NE(object->GetModel()->FindItem(u"second_feature"), nullptr);
}

TEST_F(ObjectInitializationTest, ReinitializeKeepsPluginsAndFinalisesTheNewModel) {
    Customize("customer.xml");
    FakePluginHost plugins;
    plugins.AddPlugin(u"first");
    plugins.AddFeature(u"first", {.name = u"first_feature",
                                  .type = u"pickone",
                                  .defaultValue = u"a",
                                  .options = {{.name = u"a"}, {.name = u"b"}}});
    auto object = Create(false, plugins.Host());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(plugins.CallsOf(PluginFunction::kInitializePlugin).size(), 1u);
    // Clears the flag, so the IsFinalized check after Reinitialize shows that Reinitialize itself
    // finalised the model.
    object->ClearFinalized();

    // Raw pointers to the object's records. The object keeps ownership, so the same plug-ins are
    // handed to Reinitialize.
    std::vector<PluginRecord*> records;
    for (const auto& record : object->GetPluginRecords()) records.push_back(record.get());
    auto model = test::MakeCustomizationModel();
    // papersize is set to letter before Reinitialize; the saved value checked at the end shows
    // that finalising saved it.
    ASSERT_TRUE(model->FindItem(u"papersize")->SetCurrentValue(u"letter", 1));
    EXPECT_TRUE(object->Reinitialize(u"Other", model.get(), {}, records, false, 0));

    // The plug-in keeps its first initialisation; its items are made anew.
    EXPECT_EQ(plugins.CallsOf(PluginFunction::kInitializePlugin).size(), 1u);
    EXPECT_NE(model->FindItem(u"first_feature"), nullptr);
    EXPECT_EQ(ValueOf(*model, u"customize_enable"), u"on");
    // Finalised and saved: a reset goes back to the saved value.
    EXPECT_TRUE(object->IsFinalized());
    ASSERT_TRUE(model->FindItem(u"papersize")->SetCurrentValue(u"a3", 1));
    // After the a3 set, the saved value is still letter, the value held when the model was
    // finalised.
    EXPECT_EQ(model->FindItem(u"papersize")->GetSavedValue(), u"letter");
}

// ---- Custom media types and paper sizes ----

test::PickOneSpec MediaSpec(std::u16string name) {
    // "plain" is an ordinary entry; the other three are custom entries, which the media-type and
    // paper-size steps may link or number.
    return {.name = std::move(name),
            .rawDefault = u"plain",
            .entries = {{.name = u"plain"},
                        {.name = u"+custom1", .custom = true},
                        {.name = u"+custom2", .custom = true},
                        {.name = u"custompapersize1", .custom = true}}};
}

CustomPickOneEntry* CustomEntry(CapsModel& model, const std::u16string& item,
                                const std::u16string& entry) {
    // GetBaseItem unwraps any filter. Each dynamic_cast yields null when the item is not a
    // pick-one or the entry is not a custom one.
    auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(item)->GetBaseItem());
    return pickOne ? dynamic_cast<CustomPickOneEntry*>(pickOne->FindEntry(entry)) : nullptr;
}

class CreationCustomEntriesTest : public ObjectInitializationTest {
protected:
    void SetUp() override {
        ObjectInitializationTest::SetUp();
        object_ = Create();
        ASSERT_NE(object_, nullptr);
        model_ = object_->GetModel();
        // Adds five pick-one items to the built model: two media-type items, two paper-size items
        // and one other size item.
        for (const char16_t* name : {u"papersettings_mediatype", u"cover_mediatype",
                                     u"documentsize", u"printsize", u"othersize"})
            model_->AddItem(test::MakePickOneItem(model_, MediaSpec(name)));
        // Every built model holds "custommediatype_info" among its built-in
        // features; it starts here with a value of its own.
        CapsItem* info = model_->FindItem(u"custommediatype_info");
        ASSERT_NE(info, nullptr);
        // Starting at "old" shows whether a load rewrote the info item or left it as it was.
        ASSERT_TRUE(info->SetCurrentValue(u"old", 0));
    }
    std::unique_ptr<CapsDBObject> object_;
    CapsModel* model_ = nullptr;
};

TEST_F(CreationCustomEntriesTest, HostValueLinksItsRecords) {
    // Each record takes four lines: base media type, entry name, display text and number. Here
    // +custom1 is based on plain, shows "Paper A" and has number 2, while +custom2 has an empty
    // base line.
    host_.SetValue(kMediaTypes, Utf16Value(u"plain\n+custom1\nPaper A\n2\n\n+custom2\nPaper B\n0"));
    EXPECT_TRUE(object_->LoadCustomMediaTypes());
    EXPECT_EQ(ValueOf(*model_, u"custommediatype_info"), u"Paper A\n2\n\nPaper B\n0\n\n\n\n");
    for (const char16_t* item : {u"papersettings_mediatype", u"cover_mediatype"}) {
        SCOPED_TRACE(WideToUtf8(item));
        EXPECT_EQ(CustomEntry(*model_, item, u"+custom1")->GetDisplayText(), u"Paper A");
        // A record without a base media type is listed but the item refuses
        // its link.
        EXPECT_FALSE(CustomEntry(*model_, item, u"+custom2")->GetCustomMark());
    }
    // A size item does not link media-type records, even for an entry name a record uses.
    EXPECT_FALSE(CustomEntry(*model_, u"documentsize", u"+custom1")->GetCustomMark());
}

TEST_F(CreationCustomEntriesTest, AbsentDamagedOrEmptyValuesLinkNothingMore) {
    struct Case {
        const char* label;
        std::optional<std::u16string> text;
        bool answer;
        const char16_t* info;
        bool firstLinked;
    } cases[] = {
        {"absent", std::nullopt, false, u"old", false},
        {"empty", u"", true, u"old", false},
        {"only an empty entry name", u"plain\n\nX\n1\n", true, u"old", false},
        {"damaged after one record", u"plain\n+custom1\nA\n1\nplain\n+custom2\nB\nz\n", true,
         u"A\n1\n\n\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.text)
            host_.SetValue(kMediaTypes, Utf16Value(*c.text));
        else
            host_.RemoveValue(kMediaTypes);
        EXPECT_EQ(object_->LoadCustomMediaTypes(), c.answer);
        EXPECT_EQ(ValueOf(*model_, u"custommediatype_info"), c.info);
        EXPECT_EQ(CustomEntry(*model_, u"cover_mediatype", u"+custom1")->GetCustomMark(),
                  c.firstLinked);
        EXPECT_FALSE(CustomEntry(*model_, u"cover_mediatype", u"+custom2")->GetCustomMark());
    }
}

// A value that the host reports as longer than the reader's ceiling (one
// terminator allowed) is not fetched: it links nothing, as a damaged one.
TEST_F(CreationCustomEntriesTest, ValuesReportedOverTheCeilingAreNotFetched) {
    // Longer than the first buffer, so the host is asked a second time.
    const std::u16string text = u"plain\n+custom1\n" + std::u16string(600, u'A') + u"\n2\n";
    // Ceiling in bytes: the maximum units plus one terminator, two bytes per UTF-16 unit. For
    // example, a maximum of 1000 units gives 2002 bytes.
    const std::uint32_t ceiling = (device::kMaxCustomMediaTypeTextUnits + 1) * 2;
    host_.SetValue(kMediaTypes, Utf16Value(text));
    struct Case {
        std::uint32_t reported;
        std::size_t calls;
        bool linked;
    } cases[] = {{ceiling + 1, 1, false}, {ceiling, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        host_.ScriptNeededSize(kMediaTypes, c.reported);
        const std::size_t before = host_.CallsFor(kMediaTypes).size();
        EXPECT_TRUE(object_->LoadCustomMediaTypes());
        // Only the calls made by this load are counted, since earlier cases' calls stay recorded.
        EXPECT_EQ(host_.CallsFor(kMediaTypes).size() - before, c.calls);
        EXPECT_EQ(ValueOf(*model_, u"custommediatype_info") != u"old", c.linked);
        EXPECT_EQ(CustomEntry(*model_, u"cover_mediatype", u"+custom1")->GetCustomMark(), c.linked);
    }
}

TEST_F(CreationCustomEntriesTest, PaperSizeItemsLearnTheMaximumOnlyWhenTheModelHasOne) {
    EXPECT_TRUE(object_->ApplyCustomPaperSizes(kModel));
    // Without a maximum item in the model, the custom paper-size entry keeps its number 10.
    EXPECT_EQ(CustomEntry(*model_, u"documentsize", u"custompapersize1")->GetNumber(), 10);

    model_->AddItem(
        std::make_unique<StorageItem>(u"custompapersize_maxentries", u"attribute", u"30"));
    EXPECT_TRUE(object_->ApplyCustomPaperSizes(kModel));
    for (const char16_t* item : {u"documentsize", u"printsize"})
        EXPECT_EQ(CustomEntry(*model_, item, u"custompapersize1")->GetNumber(), 30);
    // Other items keep their number.
    EXPECT_EQ(CustomEntry(*model_, u"othersize", u"custompapersize1")->GetNumber(), 10);
    // Only documentsize and printsize take the maximum 30; othersize and the media-type item keep
    // 10.
    EXPECT_EQ(CustomEntry(*model_, u"cover_mediatype", u"custompapersize1")->GetNumber(), 10);
}

}  // namespace
}  // namespace capsdb
