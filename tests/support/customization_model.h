#pragma once
// A small office-printer model for the customization and policy tests, and
// the customization fixtures as the host would hand them over.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/fake_host.h"

namespace capsdb::test {

// The model's items (all added in this order):
//   pick-one: papersize (a4*, letter, a3, legal), duplex (off*,
//     longedgeleftortop, shortedgetoporleft), colorbw (color*,
//     blackandwhite), jobtype (normal*, sampleprint, lockedprint,
//     storeandprint, documentserver), tonersaving (off*, on),
//     economycolormode (off*, on), and three tray items named "tray",
//     "tray' or '1'='1" and "o'clock \"tray\"" (upper*, lower, manual);
//   string: jobname (0-16 bytes, any character), username and
//     documentname (0-64 bytes, any character), all empty;
//   range: resolution (300-1200, 600*);
//   storage: devicenote ("none").
// (* the default value). Every pick-one entry has the data value 1 with
// its own name as text.
std::unique_ptr<CapsModel> MakeCustomizationModel();

// Adds the items the popups ask for: required string items (0-32 bytes)
// usercode, userid, password, documentserver_password, filename,
// documentserver_filename, documentserver_folderpassword, billingcode,
// loginusername, loginpassword and userdomainname, all empty, and the
// pick-one items usercode_type, loginusername_type and loginpassword_type
// (auto*, userdefined).
void AddPopupItems(CapsModel& model);

// The bytes of a fixture under tests/fixtures/customization/, with
// "@FIXTURES@" replaced by the fixtures folder.
std::vector<std::uint8_t> CustomizationFixture(std::string_view name);

// Host services over a fake host, with the host mode a test chooses. The
// services refer to this object, which must outlive them.
class HostModeServices {
public:
    HostServices Make(int hostMode, std::u16string loginName = u"alice");

private:
    FakeHost host_;
    HostServiceTable table_{};
};

// The current value of an item of the model ("<missing>" when it has none).
std::u16string ValueOf(CapsModel& model, std::u16string_view name);

}  // namespace capsdb::test
