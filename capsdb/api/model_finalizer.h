#pragma once
// ModelFinalizer: the adjustments made to a model before every full
// revalidation: the colour items follow the model's colour capability and
// the device's colour type, and the maximum paper size follows the device's.
// A short-lived object over a borrowed model.
#include <string_view>

namespace capsdb {

class CapsModel;

// The items the finalizer reads and writes (exact names).
inline constexpr char16_t kColorChoiceItem[] = u"colorbw";
inline constexpr char16_t kDeviceColorTypeItem[] = u"geneinneritem_modelcolortype";
inline constexpr char16_t kColorSpecItem[] = u"colorspec";
inline constexpr char16_t kPrinterColorSpecItem[] = u"printer_colorspec";
inline constexpr char16_t kDeviceMaxPaperSizeItem[] = u"geneinneritem_maxpapersize";
inline constexpr char16_t kMaxPaperSizeItem[] = u"maxpapersize";

// The values the colour items take.
inline constexpr char16_t kColorValue[] = u"color";
inline constexpr char16_t kMonochromeValue[] = u"monochrome";
inline constexpr char16_t kBlackAndWhiteValue[] = u"blackandwhite";

class ModelFinalizer {
public:
    // Works on `model` (not owned; null makes every operation do nothing).
    explicit ModelFinalizer(CapsModel* model);
    ModelFinalizer(const ModelFinalizer&) = delete;
    ModelFinalizer& operator=(const ModelFinalizer&) = delete;
    virtual ~ModelFinalizer();

    // AdjustColorMode, then AdjustMaxPaperSize.
    virtual void Run();

    // "maxpapersize" takes the current value of "geneinneritem_maxpapersize"
    // (an ordinary set) when both items exist.
    virtual void AdjustMaxPaperSize();

    // "colorspec" is asked to take "color" when "colorbw" has an entry
    // "color" and the device's colour type is unknown (no item) or "color",
    // else "monochrome". When the device's colour type, "printer_colorspec"
    // and "colorbw" all exist, "printer_colorspec" follows the device's
    // colour type, and a monochrome device also sets "colorbw" to
    // "blackandwhite" and makes that its saved value. Every set is an
    // ordinary one whose answer is not looked at.
    virtual void AdjustColorMode();

private:
    CapsModel* model_;
};

}  // namespace capsdb
