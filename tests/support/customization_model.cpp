/*
 * Builds the test office-printer model item by item, adds the items that the popups ask for, loads
 * customization fixtures with the fixtures folder filled in, and makes host services with a host
 * mode a test picks. AddPickOne and AddString are the shared helpers, and every item goes in
 * through CapsModel::AddItem, so item order follows the order of the calls.
 */
#include "tests/support/customization_model.h"

#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/model_builders.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::test {
namespace {

// Every entry has the data value 1: its own name.
void AddPickOne(CapsModel& model, std::u16string name, std::vector<std::u16string> entries) {
    // entries must not be empty. The first entry is copied before the entries are turned into
    // specs, and it becomes the raw default.
    const std::u16string first = entries.front();
    std::vector<EntrySpec> specs = Named(entries);
    // Each entry's data value 1 is its own name; for example, papersize's a4 entry carries {1,
    // "a4"}.
    for (EntrySpec& spec : specs) spec.dataValues = {{1, spec.name}};
    model.AddItem(MakePickOneItem(
        &model, {.name = std::move(name), .rawDefault = first, .entries = std::move(specs)}));
}

void AddString(CapsModel& model, std::u16string name, std::int32_t maximum, bool required = false) {
    StringLimitList limits;
    // One limit spans 0 to maximum and passes required through; the item starts with an empty
    // value.
    limits.push_back(
        std::make_unique<StringLimit>(0, maximum, u"nocheck", false, required, false, RuleList{}));
    model.AddItem(std::make_unique<StringItem>(std::move(name), u"feature", u"", false, 0,
                                               std::vector<DataInfoEntry>{}, RuleList{},
                                               std::move(limits)));
}

}  // namespace

std::unique_ptr<CapsModel> MakeCustomizationModel() {
    auto model = std::make_unique<CapsModel>();
    CapsModel& m = *model;
    AddPickOne(m, u"papersize", {u"a4", u"letter", u"a3", u"legal"});
    AddPickOne(m, u"duplex", {u"off", u"longedgeleftortop", u"shortedgetoporleft"});
    AddPickOne(m, u"colorbw", {u"color", u"blackandwhite"});
    AddPickOne(m, u"jobtype",
               {u"normal", u"sampleprint", u"lockedprint", u"storeandprint", u"documentserver"});
    AddPickOne(m, u"tonersaving", {u"off", u"on"});
    AddPickOne(m, u"economycolormode", {u"off", u"on"});
    // The last two names hold single and double quotes and a text shaped like a query condition,
    // so code that embeds item names in query text meets both quote kinds.
    for (const char16_t* tray : {u"tray", u"tray' or '1'='1", u"o'clock \"tray\""}) {
        AddPickOne(m, tray, {u"upper", u"lower", u"manual"});
    }
    AddString(m, u"jobname", 16);
    AddString(m, u"username", 64);
    AddString(m, u"documentname", 64);
    m.AddItem(std::make_unique<RangeItem>(u"resolution", u"feature", u"600", false, 0,
                                          std::vector<DataInfoEntry>{}, RuleList{}, 300, 1200, 1,
                                          1));
    m.AddItem(std::make_unique<StorageItem>(u"devicenote", u"attribute", u"none"));
    return model;
}

void AddPopupItems(CapsModel& model) {
    for (const char16_t* name :
         {u"usercode", u"userid", u"password", u"documentserver_password", u"filename",
          u"documentserver_filename", u"documentserver_folderpassword", u"billingcode",
          u"loginusername", u"loginpassword", u"userdomainname"}) {
        AddString(model, name, 32, true);
    }
    for (const char16_t* name : {u"usercode_type", u"loginusername_type", u"loginpassword_type"}) {
        AddPickOne(model, name, {u"auto", u"userdefined"});
    }
}

std::vector<std::uint8_t> CustomizationFixture(std::string_view name) {
    std::string text = ReadFixture(std::string("customization/") + std::string(name));
    const std::string token = "@FIXTURES@";
    // Scanning resumes after the inserted folder text, so a folder path that itself contains the
    // token is not replaced again. sizeof minus one is the length of the string literal that the
    // macro gives.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), CAPSDB_FIXTURES_DIR);
        at += sizeof(CAPSDB_FIXTURES_DIR) - 1;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

HostServices HostModeServices::Make(int hostMode, std::u16string loginName) {
    // Each call reassigns table_, and the returned services point at it, so services from an
    // earlier call share the reassigned table.
    host_.SetNumber(ServiceFunction::kHostMode, hostMode);
    table_ = host_.ServiceTable();
    return HostServices(&table_, std::move(loginName), ValueAccessFunctions{});
}

std::u16string ValueOf(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    // Returns the "<missing>" marker for an unknown name instead of failing.
    return item != nullptr ? item->GetCurrentValue() : u"<missing>";
}

}  // namespace capsdb::test
