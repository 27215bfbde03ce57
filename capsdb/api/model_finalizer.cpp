/*
 * Sets derived items of a CapsModel: Run settles the color mode items first, then copies the
 * device's maximum paper size into the max paper size item. Each step looks items up by name and
 * skips what it cannot find, including a null model.
 */
#include "capsdb/api/model_finalizer.h"

#include <string>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {

ModelFinalizer::ModelFinalizer(CapsModel* model) : model_(model) {}

ModelFinalizer::~ModelFinalizer() = default;

void ModelFinalizer::Run() {
    AdjustColorMode();
    AdjustMaxPaperSize();
}

void ModelFinalizer::AdjustMaxPaperSize() {
    if (model_ == nullptr) return;
    CapsItem* device = model_->FindItem(kDeviceMaxPaperSizeItem);
    CapsItem* target = model_->FindItem(kMaxPaperSizeItem);
    if (device == nullptr || target == nullptr) return;
    target->SetCurrentValue(device->GetCurrentValue(), 0);
}

void ModelFinalizer::AdjustColorMode() {
    if (model_ == nullptr) return;
    CapsItem* colorChoice = model_->FindItem(kColorChoiceItem);
    CapsItem* deviceColorType = model_->FindItem(kDeviceColorTypeItem);

    // Stays monochrome unless the color choice item accepts the color value and the device color
    // type is absent or currently color; a missing color choice item leaves monochrome.
    std::u16string mode = kMonochromeValue;
    if (colorChoice != nullptr && colorChoice->IsValidValue(kColorValue)) {
        if (deviceColorType == nullptr || deviceColorType->GetCurrentValue() == kColorValue) {
            mode = kColorValue;
        }
    }
    if (CapsItem* colorSpec = model_->FindItem(kColorSpecItem)) {
        colorSpec->SetCurrentValue(mode, 0);
    }

    CapsItem* printerColorSpec = model_->FindItem(kPrinterColorSpecItem);
    // The printer spec and color choice change only when all three items exist.
    if (deviceColorType == nullptr || printerColorSpec == nullptr || colorChoice == nullptr) return;

    if (deviceColorType->GetCurrentValue() == kMonochromeValue) {
        printerColorSpec->SetCurrentValue(kMonochromeValue, 0);
        colorChoice->SetCurrentValue(kBlackAndWhiteValue, 0);
        // Saving makes the forced black-and-white choice the saved value as well as the current
        // one.
        colorChoice->SaveCurrentValue();
    } else {
        printerColorSpec->SetCurrentValue(kColorValue, 0);
    }
}

}  // namespace capsdb
