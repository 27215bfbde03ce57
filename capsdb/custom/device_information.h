#pragma once
// What a device update writes into a model from the printer's answers: the
// paper-settings table from the trays the device reports, the second tray's
// attribute "acc_tray2" for the models of BuiltInModelList, the copy-control
// settings and the generic function types. Only values of items the model
// already holds change; a missing item skips its step. Values are set with
// force 0, so an item may refuse one; a refusal is not reported. Nothing
// here keeps state between calls.

namespace capsdb {

class CapsModel;

namespace device {
class DeviceOptionSource;
}

// Runs ApplyTrayPaperPairs, ApplyCopyControl and ApplyGenericFunctionTypes,
// in this order and always all three; true when all three answered true.
// False at once for a null model or source.
bool ApplyDeviceInformation(CapsModel* model, device::DeviceOptionSource* source);

// Sets "papersettings_list" to the record list of (tray key, paper name) of
// every reported tray entry that "papersettings_inputtray" and
// "papersettings_papersize" both accept, in the device's order and without
// merging entries of one tray (no record gives the empty text). For a device
// whose model name is one of BuiltInModelList, "acc_tray2" becomes "on" when
// exactly three records were made, "off" otherwise. True unless the model or
// the source is null.
bool ApplyTrayPaperPairs(CapsModel* model, device::DeviceOptionSource* source);

// Sets "printer_copycontrolprint" ("on" or "off"), "printer_copycontrolprint_mode"
// and "printer_copycontrolprint_type" from the device's copy-control answer.
// False, with nothing changed, when the source has no answer (or the model
// or the source is null); true otherwise.
bool ApplyCopyControl(CapsModel* model, device::DeviceOptionSource* source);

// Sets "genericfunctiontype1", "genericfunctiontype2", ... to the device's
// generic function names in list order; a name whose item is missing is
// skipped and the numbering goes on. True also when the device names none;
// false for a null model or source and when anything raised an exception,
// which is caught here.
bool ApplyGenericFunctionTypes(CapsModel* model, device::DeviceOptionSource* source);

}  // namespace capsdb
