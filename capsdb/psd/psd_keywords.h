#pragma once
// The words of the system's XML documents and of a few item properties: the
// element names, attribute names and fixed values of the model documents and
// the inner-data document, the plug-in and extension patch documents, the
// extension capabilities document, the hash documents, the action document
// and the customization XML; the item type names and categories, the sources
// of device codes, the character types and the switch values.
//
// Readers put these words unchanged into the XPath expressions they build,
// ask for attributes by them and compare them with element names, attribute
// values, type names and categories as exact UTF-16 texts (no case folding,
// no trimming).
//
// Every word is a compile-time constant, so other globals may use them while
// the module loads. Each view refers to a string literal, so data() is
// NUL-terminated. Three texts have two constants, one per use: "option",
// "featurelock" and "default".
#include <string_view>

#include "capsdb/common/item_keys.h"

namespace capsdb::psd {

inline constexpr std::u16string_view kCondition = u"condition";
inline constexpr std::u16string_view kConstraint = u"constraint";
inline constexpr std::u16string_view kDataInfo = u"datainfo";
inline constexpr std::u16string_view kDataValue = u"datavalue";
inline constexpr std::u16string_view kExtend = u"extend";
inline constexpr std::u16string_view kInnerPsd = u"innerpsd";
inline constexpr std::u16string_view kActionPsd = u"actionpsd";
inline constexpr std::u16string_view kItem = u"item";
inline constexpr std::u16string_view kModel = u"model";
// the PSD entry element, and the device-code source of those entries
inline constexpr std::u16string_view kOption = u"option";
inline constexpr std::u16string_view kLocalOption = u"localoption";
inline constexpr std::u16string_view kPlgFunc = u"plgfunc";
inline constexpr std::u16string_view kOptionAttribute = u"optionattribute";
inline constexpr std::u16string_view kPickOne = keys::kTypePickOne;
inline constexpr std::u16string_view kPsd = u"psd";
inline constexpr std::u16string_view kRange = keys::kTypeRange;
inline constexpr std::u16string_view kString = keys::kTypeString;
inline constexpr std::u16string_view kStringLimit = u"stringlimit";
inline constexpr std::u16string_view kTable = u"table";
inline constexpr std::u16string_view kChain = u"chain";
inline constexpr std::u16string_view kCorrection = u"correction";
inline constexpr std::u16string_view kConversionChain = u"conversionchain";
inline constexpr std::u16string_view kExtensionPsd = u"extensionpsd";
inline constexpr std::u16string_view kPluginPsd = u"pluginpsd";
inline constexpr std::u16string_view kMerge = u"merge";
inline constexpr std::u16string_view kCloneModel = u"clonemodel";
inline constexpr std::u16string_view kExtCapsPsd = u"extcapspsd";
inline constexpr std::u16string_view kReplace = u"replace";
inline constexpr std::u16string_view kModification = u"modification";
inline constexpr std::u16string_view kQmt = u"qmt";
// the customization element
inline constexpr std::u16string_view kFeatureLock = u"featurelock";
inline constexpr std::u16string_view kModifyItem = u"modifyitem";
inline constexpr std::u16string_view kDeviceSettings = u"devicesettings";
inline constexpr std::u16string_view kPopupBeforePrint = u"popupbeforeprint";
inline constexpr std::u16string_view kExcept = u"except";
inline constexpr std::u16string_view kApplication = u"application";
inline constexpr std::u16string_view kPsdHash = u"psdhash";
inline constexpr std::u16string_view kKey = u"key";
inline constexpr std::u16string_view kCategory = u"category";
inline constexpr std::u16string_view kCharType = u"chartype";
// the attribute of PSD items
inline constexpr std::u16string_view kDefault = u"default";
inline constexpr std::u16string_view kDll = u"dll";
inline constexpr std::u16string_view kDisplayString = u"displaystring";
inline constexpr std::u16string_view kExpression = u"expression";
inline constexpr std::u16string_view kFixValue = u"fixvalue";
inline constexpr std::u16string_view kId = u"id";
inline constexpr std::u16string_view kMagnification = u"magnification";
inline constexpr std::u16string_view kMax = u"max";
inline constexpr std::u16string_view kMin = u"min";
inline constexpr std::u16string_view kName = u"name";
inline constexpr std::u16string_view kOffset = u"offset";
inline constexpr std::u16string_view kPriority = u"priority";
inline constexpr std::u16string_view kRequired = u"required";
inline constexpr std::u16string_view kAsPossible = u"aspossible";
inline constexpr std::u16string_view kSize = u"size";
inline constexpr std::u16string_view kStep = u"step";
inline constexpr std::u16string_view kType = u"type";
// the attribute of "popupbeforeprint" elements (same text as kFeatureLock)
inline constexpr std::u16string_view kFeatureLockAttribute = u"featurelock";
inline constexpr std::u16string_view kValue = u"value";
inline constexpr std::u16string_view kReleaseVersion = u"release_version";
inline constexpr std::u16string_view kVersion = u"version";
inline constexpr std::u16string_view kHidden = u"hidden";
inline constexpr std::u16string_view kInnerItem = u"inneritem";
inline constexpr std::u16string_view kDriverName = u"drivername";
inline constexpr std::u16string_view kIndependent = u"independent";
inline constexpr std::u16string_view kDefaultString = u"defaultstring";
inline constexpr std::u16string_view kStore = u"store";
inline constexpr std::u16string_view kTrigger = u"trigger";
inline constexpr std::u16string_view kTarget = u"target";
inline constexpr std::u16string_view kTxPath = u"txpath";
inline constexpr std::u16string_view kTiming = u"timing";
inline constexpr std::u16string_view kOneTime = u"onetime";
inline constexpr std::u16string_view kStorage = keys::kTypeStorage;
inline constexpr std::u16string_view kAttribute = keys::kCategoryAttribute;
inline constexpr std::u16string_view kYes = u"yes";
inline constexpr std::u16string_view kNo = u"no";
inline constexpr std::u16string_view kEnable = u"enable";
inline constexpr std::u16string_view kDisable = u"disable";
// the item category (same text as kOption)
inline constexpr std::u16string_view kOptionCategory = keys::kCategoryOption;
inline constexpr std::u16string_view kPlugin = u"plugin";
inline constexpr std::u16string_view kFeature = keys::kCategoryFeature;
inline constexpr std::u16string_view kMmToInchRound = u"mmtoinch_round";
inline constexpr std::u16string_view kInchToMmRound = u"inchtomm_round";
inline constexpr std::u16string_view kMmToPointRound = u"mmtopoint_round";
inline constexpr std::u16string_view kInchToPointRound = u"inchtopoint_round";
inline constexpr std::u16string_view kPointToMmRound = u"pointtomm_round";
inline constexpr std::u16string_view kPointToInchRound = u"pointtoinch_round";
inline constexpr std::u16string_view kNoCheck = u"nocheck";
inline constexpr std::u16string_view kValidPjl = u"validpjl";
inline constexpr std::u16string_view kAlphaNumeric = u"alphanumeric";
inline constexpr std::u16string_view kJobType = u"jobtype";
inline constexpr std::u16string_view kUserCode = u"usercode";
inline constexpr std::u16string_view kUserId = u"userid";
inline constexpr std::u16string_view kPassword = u"password";
inline constexpr std::u16string_view kFileName = u"filename";
inline constexpr std::u16string_view kUserName = u"username";
inline constexpr std::u16string_view kAuthentications = u"authentications";
inline constexpr std::u16string_view kSingleSignOn = u"singlesignon";
inline constexpr std::u16string_view kLoginUserName = u"loginusername";
inline constexpr std::u16string_view kLoginPassword = u"loginpassword";
inline constexpr std::u16string_view kBillingCode = u"billingcode";
inline constexpr std::u16string_view kOn = u"on";
inline constexpr std::u16string_view kOff = u"off";
// a value of the popup items: of "defaultstring" and of the popup display switches (same text as kDefault)
inline constexpr std::u16string_view kDefaultPopupValue = u"default";
inline constexpr std::u16string_view kLoginName = u"loginname";
inline constexpr std::u16string_view kBlank = u"blank";

}  // namespace capsdb::psd
