/*
 * Defines, as constexpr u16string_view constants in capsdb::keys, the item keys the module
 * compares: type and category names, archive tags, feature, option and attribute names, entry
 * words, condition operators and macro names. No key holds an upper-case letter, so a host or
 * document text in other case never equals one. Many keys are built from others by a visible rule,
 * a shared head or tail joined with "_" or run straight on, as noted below. No key is put together
 * at run time here; each full text is spelled out.
 */
#pragma once
// The shared vocabulary of item keys: the names of features, options and
// attributes, of the entries (values) of pick-one items, and the operator and
// macro words of the condition and macro syntax, as the PSD documents, the
// action document, the customization XML, the host and the module's own code
// all spell them. Texts are compared exactly (UTF-16 units, no case folding);
// how a key is matched (as a whole text or as a part of a name) is the
// reader's business.
//
// Every key is a compile-time constant, so other globals may use them while
// the module loads. Each view refers to a string literal, so data() is
// NUL-terminated wherever a C string is needed. A text that several readers
// use is held by one constant.
#include <string_view>

namespace capsdb::keys {

// Item type names (also the type tags of the model archive) and item
// categories.
inline constexpr std::u16string_view kTypePickOne = u"pickone";
// Differs from kTypePickOne only by the tail "noreset", so a match on parts of names finds
// kTypePickOne inside it; only a whole-text comparison tells the two apart.
inline constexpr std::u16string_view kTypePickOneNoReset = u"pickonenoreset";
inline constexpr std::u16string_view kTypeString = u"string";
inline constexpr std::u16string_view kTypeRange = u"range";
inline constexpr std::u16string_view kTypeStorage = u"storage";
inline constexpr std::u16string_view kTypeTable = u"table";
// The category names are single words, and none of them equals a type name above.
inline constexpr std::u16string_view kCategoryFeature = u"feature";
inline constexpr std::u16string_view kCategoryOption = u"option";
inline constexpr std::u16string_view kCategoryAttribute = u"attribute";

// Model archive format.
inline constexpr std::u16string_view kItemFormatInfo = u"itemformatinfo";
// kSle and kApoe are tags of three and four units, used as they stand.
inline constexpr std::u16string_view kSle = u"sle";
inline constexpr std::u16string_view kApoe = u"apoe";

// Paper settings.
inline constexpr std::u16string_view kPaperSettingsList = u"papersettings_list";
// Each key of this group except kDefinedPagesSetting, kOutOfAutoTrayList, kUnspecified and kLef
// begins with "papersettings_".
inline constexpr std::u16string_view kDefinedPagesSetting = u"definedpages_setting";
inline constexpr std::u16string_view kPaperSettingsInputTray = u"papersettings_inputtray";
inline constexpr std::u16string_view kPaperSettingsPaperSize = u"papersettings_papersize";
inline constexpr std::u16string_view kPaperSettingsFeedDirection = u"papersettings_feeddirection";
inline constexpr std::u16string_view kPaperSettingsMediaType = u"papersettings_mediatype";
inline constexpr std::u16string_view kPaperSettingsOutOfAutoTray = u"papersettings_outofautotray";
// kOutOfAutoTrayList is "outofautotray" followed by "list" with no "_", unlike kPaperSettingsList.
inline constexpr std::u16string_view kOutOfAutoTrayList = u"outofautotraylist";
inline constexpr std::u16string_view kUnspecified = u"unspecified";
inline constexpr std::u16string_view kLef = u"lef";

// Custom media types.
inline constexpr std::u16string_view kCustomMediaTypeInfo = u"custommediatype_info";
// kCustomMediaTypeInfo and kCustomMediaTypeFeature share the head "custommediatype_" and differ
// only after it.
inline constexpr std::u16string_view kCustomMediaTypeFeature = u"custommediatype_feature";
// kOne, kTwo and kThree are single-digit texts, so "01" or " 1" does not equal kOne;
// IncrementDecimalString gives "2" from kOne and "3" from kTwo.
inline constexpr std::u16string_view kOne = u"1";
inline constexpr std::u16string_view kTwo = u"2";
inline constexpr std::u16string_view kThree = u"3";
inline constexpr std::u16string_view kAvailableCustomMedia = u"available_custommedia";
// kMediaTypeSuffix begins with "_", so no kSeparator is needed when it is joined to a name:
// kTransparency followed by it spells kTransparencyMediaType.
inline constexpr std::u16string_view kMediaTypeSuffix = u"_mediatype";
inline constexpr std::u16string_view kPlain = u"plain";
inline constexpr std::u16string_view kTransparency = u"transparency";
// kCustomEntryPrefix is the single unit "+", so a prefix test on it reads only the first unit of a
// name.
inline constexpr std::u16string_view kCustomEntryPrefix = u"+";
// Equals kTransparency followed by kMediaTypeSuffix; the three texts must stay in step if any of
// them changes.
inline constexpr std::u16string_view kTransparencyMediaType = u"transparency_mediatype";

// Colour, paper size and device answers.
inline constexpr std::u16string_view kPrinterColorSpec = u"printer_colorspec";
// kColor is the head of kColorBw and of kColorSpec, so a match on parts of names finds kColor in
// both.
inline constexpr std::u16string_view kColorBw = u"colorbw";
inline constexpr std::u16string_view kColor = u"color";
inline constexpr std::u16string_view kBlackAndWhite = u"blackandwhite";
// kPrinterColorSpec is "printer_" followed by this key.
inline constexpr std::u16string_view kColorSpec = u"colorspec";
inline constexpr std::u16string_view kMonochrome = u"monochrome";
inline constexpr std::u16string_view kMaxPaperSize = u"maxpapersize";
// The three geneinneritem keys share the head "geneinneritem_"; kGeneInnerItemInputTrayPrefix
// alone ends in "_".
inline constexpr std::u16string_view kGeneInnerItemModelColorType = u"geneinneritem_modelcolortype";
// kGeneInnerItemMaxPaperSize is "geneinneritem_" followed by kMaxPaperSize.
inline constexpr std::u16string_view kGeneInnerItemMaxPaperSize = u"geneinneritem_maxpapersize";
// kA3 and kA4 are lower-case, so a text "A3" does not equal kA3; they are also the tails of
// kAvailableDocumentSizeA3 and kAvailableDocumentSizeA4.
inline constexpr std::u16string_view kA3 = u"a3";
inline constexpr std::u16string_view kA4 = u"a4";
inline constexpr std::u16string_view kGeneInnerItemInputTrayPrefix = u"geneinneritem_inputtray_";
inline constexpr std::u16string_view kOn = u"on";
inline constexpr std::u16string_view kOff = u"off";
// kSeparator is the single unit "_", the unit that joins the parts of most compound keys here,
// such as kPrinterColorSpec.
inline constexpr std::u16string_view kSeparator = u"_";
inline constexpr std::u16string_view kMemory = u"memory";
inline constexpr std::u16string_view kPostScriptType = u"postscript_type";
inline constexpr std::u16string_view kAdobePostScript = u"adobepostscript";
inline constexpr std::u16string_view kEmulationPostScript = u"emulationpostscript";
// kAccTray2 ends in a digit with no "_" before it.
inline constexpr std::u16string_view kAccTray2 = u"acc_tray2";
// Followed by a decimal number 1, 2, 3, ...
inline constexpr std::u16string_view kGenericFunctionTypePrefix = u"genericfunctiontype";

// Settings carried over to a new model when the model is switched.
inline constexpr std::u16string_view kUpdateWithBidiDevProp = u"updatewithbidi_devprop";
// kShortcutProhibitUsersRegistering and kShortcutProhibitDisplayOrderChanging share the head
// "shortcut_prohibit" and differ only after it.
inline constexpr std::u16string_view kShortcutProhibitUsersRegistering =
    u"shortcut_prohibitusersregistering";
inline constexpr std::u16string_view kShortcutProhibitDisplayOrderChanging =
    u"shortcut_prohibitdisplayorderchanging";
// kUserAuthentication, kWithEncryption and kDriverEncryptionKey are run-together words with no
// "_"; the last two both contain "encryption".
inline constexpr std::u16string_view kUserAuthentication = u"userauthentication";
inline constexpr std::u16string_view kWithEncryption = u"withencryption";
inline constexpr std::u16string_view kDriverEncryptionKey = u"driverencryptionkey";
inline constexpr std::u16string_view kIncreaseAutoKeepSettings = u"increaseautokeepsettings";
inline constexpr std::u16string_view kDisablePsPassthrough = u"disablepspassthrough";
// kEnablePaperCount has "_" after "enable", unlike kEnableCollate, kEnableDuplex and the other
// enable keys below.
inline constexpr std::u16string_view kEnablePaperCount = u"enable_papercount";

// Chapter pages and page kinds.
inline constexpr std::u16string_view kChapterPagesSetting = u"chapterpages_setting";
// Every chapterpages key of this group is kChapterPages, then "_", then a sub-name.
inline constexpr std::u16string_view kChapterPagesMaxEntries = u"chapterpages_maxentries";
inline constexpr std::u16string_view kChapterPagesMaxPage = u"chapterpages_maxpage";
inline constexpr std::u16string_view kChapterPagesPageNumber = u"chapterpages_pagenumber";
inline constexpr std::u16string_view kChapterPagesPrintMode = u"chapterpages_printmode";
inline constexpr std::u16string_view kChapterPagesInputTray = u"chapterpages_inputtray";
inline constexpr std::u16string_view kChapterPagesCombination = u"chapterpages_combination";
// kChapterPagesCombinationNumber is kChapterPagesCombination followed by "number", with no "_"
// between them.
inline constexpr std::u16string_view kChapterPagesCombinationNumber =
    u"chapterpages_combinationnumber";
// kLeadChapterPage contains "chapterpage" but not the head "chapterpages_", so a search for that
// head does not find it.
inline constexpr std::u16string_view kLeadChapterPage = u"leadchapterpage";
inline constexpr std::u16string_view kLeaveBlank = u"leaveblank";
// kOneSide begins with kOn, so a prefix match on kOn finds it; only a whole-text comparison keeps
// them apart.
inline constexpr std::u16string_view kOneSide = u"oneside";
inline constexpr std::u16string_view kBothSides = u"bothsides";
inline constexpr std::u16string_view kMultiPages = u"multipages";
inline constexpr std::u16string_view kChapterPages = u"chapterpages";
// kFrontCover and kBackCover share the tail "cover", so a tail match on it finds both.
inline constexpr std::u16string_view kFrontCover = u"frontcover";
inline constexpr std::u16string_view kBackCover = u"backcover";
inline constexpr std::u16string_view kSlipSheet = u"slipsheet";

// Controller and model support.
inline constexpr std::u16string_view kControllerPlatformType = u"controllerplatformtype";
// kSupportDuplex is "support" followed by kDuplex, and kSupportStaple is the same with kStaple.
inline constexpr std::u16string_view kDuplex = u"duplex";
inline constexpr std::u16string_view kSupportDuplex = u"supportduplex";
// kEnableCollate and kSupportCollate share the tail "collate" and differ only in their heads.
inline constexpr std::u16string_view kEnableCollate = u"enablecollate";
inline constexpr std::u16string_view kSupportCollate = u"supportcollate";
inline constexpr std::u16string_view kStaple = u"staple";
inline constexpr std::u16string_view kSupportStaple = u"supportstaple";
// kPrinter is the head of kPrinterColorSpec, kPrinterCopyControlPrint and kPrinterSecurityPrint,
// each of which goes on with "_".
inline constexpr std::u16string_view kPrinter = u"printer";

// Printer address and device web page.
inline constexpr std::u16string_view kWdpPortName = u"wdpportname";
// kBtnWebDevicePage has the head "btn_", which no other key here shares.
inline constexpr std::u16string_view kBtnWebDevicePage = u"btn_webdevicepage";

// Popups before printing.
inline constexpr std::u16string_view kUserId = u"userid";
// kPassword is the tail of kDocumentServerPassword, kLoginPassword and
// kDocumentServerFolderPassword, so a tail match on it finds all four.
inline constexpr std::u16string_view kPassword = u"password";
inline constexpr std::u16string_view kDocumentServerPassword = u"documentserver_password";
// kDocumentServerFileName is "documentserver_" followed by kFileName, as kDocumentServerPassword
// is with kPassword.
inline constexpr std::u16string_view kFileName = u"filename";
inline constexpr std::u16string_view kDocumentServerFileName = u"documentserver_filename";
inline constexpr std::u16string_view kUserName = u"username";
inline constexpr std::u16string_view kUserCode = u"usercode";
// kLoginUserName and kLoginPassword are "login" joined straight to kUserName and to kPassword.
inline constexpr std::u16string_view kLoginUserName = u"loginusername";
inline constexpr std::u16string_view kLoginPassword = u"loginpassword";
inline constexpr std::u16string_view kDocumentServerFolderPassword =
    u"documentserver_folderpassword";
inline constexpr std::u16string_view kBillingCode = u"billingcode";
inline constexpr std::u16string_view kUserDomainName = u"userdomainname";
inline constexpr std::u16string_view kCustomerId = u"customerid";
// Every popup key starts with "popup_"; kPopupUserCode and kPopupBillingCode go on with kUserCode
// and kBillingCode.
inline constexpr std::u16string_view kPopupJobType = u"popup_jobtype";
inline constexpr std::u16string_view kPopupUserCode = u"popup_usercode";
inline constexpr std::u16string_view kPopupAuthentications = u"popup_authentications";
inline constexpr std::u16string_view kPopupSingleSignOn = u"popup_singlesignon";
inline constexpr std::u16string_view kPopupBillingCode = u"popup_billingcode";
// The "_display" and "_store" keys come in pairs, one of each for userid, password,
// documentserver_password, username, loginusername, loginpassword and userdomainname.
inline constexpr std::u16string_view kPopupUserIdDisplay = u"popup_userid_display";
inline constexpr std::u16string_view kPopupPasswordDisplay = u"popup_password_display";
inline constexpr std::u16string_view kPopupDocumentServerPasswordDisplay =
    u"popup_documentserver_password_display";
inline constexpr std::u16string_view kPopupUserNameDisplay = u"popup_username_display";
inline constexpr std::u16string_view kPopupUserIdStore = u"popup_userid_store";
inline constexpr std::u16string_view kPopupPasswordStore = u"popup_password_store";
inline constexpr std::u16string_view kPopupDocumentServerPasswordStore =
    u"popup_documentserver_password_store";
inline constexpr std::u16string_view kPopupUserNameStore = u"popup_username_store";
inline constexpr std::u16string_view kPopupLoginUserNameDisplay = u"popup_loginusername_display";
inline constexpr std::u16string_view kPopupLoginUserNameStore = u"popup_loginusername_store";
inline constexpr std::u16string_view kPopupLoginPasswordDisplay = u"popup_loginpassword_display";
inline constexpr std::u16string_view kPopupLoginPasswordStore = u"popup_loginpassword_store";
inline constexpr std::u16string_view kPopupUserDomainNameDisplay = u"popup_userdomainname_display";
inline constexpr std::u16string_view kPopupUserDomainNameStore = u"popup_userdomainname_store";
// kPopupJobTypeOneTime is kPopupJobType followed by "_onetime", and kPopupAuthenticationsOneTime
// is kPopupAuthentications with the same tail.
inline constexpr std::u16string_view kPopupJobTypeOneTime = u"popup_jobtype_onetime";
inline constexpr std::u16string_view kPopupAuthenticationsOneTime =
    u"popup_authentications_onetime";

// Built-in attributes and their values.
inline constexpr std::u16string_view kCustomizeEnable = u"customize_enable";
// kUserDomainNameType is kUserDomainName followed by "_type".
inline constexpr std::u16string_view kUserDomainNameType = u"userdomainname_type";
inline constexpr std::u16string_view kAuto = u"auto";
inline constexpr std::u16string_view kUserDefined = u"userdefined";
// kProcessNameSupport and kHeaderFooterSupport both end in "support", the first with "_" before it
// and the second without.
inline constexpr std::u16string_view kProcessNameSupport = u"processname_support";
inline constexpr std::u16string_view kHeaderFooterSupport = u"headerfootersupport";
inline constexpr std::u16string_view kUnregisteredPresetHidden = u"unregisteredpreset_hidden";
// kOsSpoolFormat, kOsDirectPrinting and kOsArchitecture share the head "os_".
inline constexpr std::u16string_view kOsSpoolFormat = u"os_spoolformat";
inline constexpr std::u16string_view kRaw = u"raw";
inline constexpr std::u16string_view kEmf = u"emf";
inline constexpr std::u16string_view kOsDirectPrinting = u"os_directprinting";
inline constexpr std::u16string_view kPreview = u"preview";
inline constexpr std::u16string_view kPrvPrint = u"prvprint";
inline constexpr std::u16string_view kPort = u"port";
// kFilePort is "file" followed by kPort.
inline constexpr std::u16string_view kFilePort = u"fileport";
inline constexpr std::u16string_view kOther = u"other";
inline constexpr std::u16string_view kOsArchitecture = u"os_architecture";
// kX86 and kX64 are lower-case with a digit tail, so "X64" is another text.
inline constexpr std::u16string_view kX86 = u"x86";
inline constexpr std::u16string_view kX64 = u"x64";
inline constexpr std::u16string_view kUserSettingRepository = u"usersetting_repository";
inline constexpr std::u16string_view kLocalFile = u"localfile";
inline constexpr std::u16string_view kCurrentUser = u"currentuser";
// kCurrentUser and kCurrentModel share the head "current".
inline constexpr std::u16string_view kCurrentModel = u"currentmodel";
inline constexpr std::u16string_view kModelSelection = u"modelselection";
// kCoreModelSelection and kExtModelSelection are "core_" and "ext_" joined to kModelSelection, so
// kModelSelection is the tail of all three.
inline constexpr std::u16string_view kCoreModelSelection = u"core_modelselection";
inline constexpr std::u16string_view kExtModelSelection = u"ext_modelselection";
inline constexpr std::u16string_view kDisplayLanguage = u"displaylanguage";
inline constexpr std::u16string_view kSystem = u"system";
inline constexpr std::u16string_view kPrinterCopyControlPrint = u"printer_copycontrolprint";
// kPrinterCopyControlPrintMode and kPrinterCopyControlPrintType are kPrinterCopyControlPrint
// followed by "_mode" and by "_type".
inline constexpr std::u16string_view kPrinterCopyControlPrintMode =
    u"printer_copycontrolprint_mode";
inline constexpr std::u16string_view kPrinterCopyControlPrintType =
    u"printer_copycontrolprint_type";
// kPdccCopyControlPrintType has the head "pdcc_" where kPrinterCopyControlPrintType has
// "printer_"; the rest of the two texts is the same.
inline constexpr std::u16string_view kPdccCopyControlPrintType = u"pdcc_copycontrolprint_type";

// Custom paper sizes and paper names.
inline constexpr std::u16string_view kCustomPaperSize = u"custompapersize";
// kCustomPaperSizeSetting, kCustomPaperSizeMaxEntries and kCustomPaperSizeUnit are
// kCustomPaperSize followed by "_" and a sub-name, the same way the chapterpages keys are built.
inline constexpr std::u16string_view kCustomPaperSizeSetting = u"custompapersize_setting";
inline constexpr std::u16string_view kCustomPaperSizeMaxEntries = u"custompapersize_maxentries";
inline constexpr std::u16string_view kCustomPaperSizeUnit = u"custompapersize_unit";
// The six width and length keys are "custompapersize_", then "width" or "length", then "_" and one
// of kInch, kMm or kPoint.
inline constexpr std::u16string_view kCustomPaperSizeWidthInch = u"custompapersize_width_inch";
inline constexpr std::u16string_view kCustomPaperSizeLengthInch = u"custompapersize_length_inch";
inline constexpr std::u16string_view kCustomPaperSizeWidthMm = u"custompapersize_width_mm";
inline constexpr std::u16string_view kCustomPaperSizeLengthMm = u"custompapersize_length_mm";
inline constexpr std::u16string_view kCustomPaperSizeWidthPoint = u"custompapersize_width_point";
inline constexpr std::u16string_view kCustomPaperSizeLengthPoint = u"custompapersize_length_point";
// kCustomPaperSizeNameRegister has no key without the tail; each of the seven others is
// kCustomPaperSizeUnit or a width or length key followed by "_register".
inline constexpr std::u16string_view kCustomPaperSizeNameRegister =
    u"custompapersize_name_register";
inline constexpr std::u16string_view kCustomPaperSizeUnitRegister =
    u"custompapersize_unit_register";
inline constexpr std::u16string_view kCustomPaperSizeWidthInchRegister =
    u"custompapersize_width_inch_register";
inline constexpr std::u16string_view kCustomPaperSizeLengthInchRegister =
    u"custompapersize_length_inch_register";
inline constexpr std::u16string_view kCustomPaperSizeWidthMmRegister =
    u"custompapersize_width_mm_register";
inline constexpr std::u16string_view kCustomPaperSizeLengthMmRegister =
    u"custompapersize_length_mm_register";
inline constexpr std::u16string_view kCustomPaperSizeWidthPointRegister =
    u"custompapersize_width_point_register";
inline constexpr std::u16string_view kCustomPaperSizeLengthPointRegister =
    u"custompapersize_length_point_register";
// kInch, kMm and kPoint are the unit tails of the width and length keys above.
inline constexpr std::u16string_view kInch = u"inch";
inline constexpr std::u16string_view kMm = u"mm";
inline constexpr std::u16string_view kPoint = u"point";
// kZero is the digit text "0", beside kOne, kTwo and kThree; "00" does not equal it.
inline constexpr std::u16string_view kZero = u"0";
// kPerfectBindingPrintSize and kPerfectBindingCutPosFinishingSize share the head
// "perfectbinding_".
inline constexpr std::u16string_view kPerfectBindingPrintSize = u"perfectbinding_printsize";
inline constexpr std::u16string_view kPerfectBindingCutPosFinishingSize =
    u"perfectbinding_cutpos_finishing_size";
// kDocumentSize and kPrintSize also appear inside kMacroDocumentSizeCustomPaperSize and
// kMacroPrintSizeCustomPaperSize.
inline constexpr std::u16string_view kDocumentSize = u"documentsize";
inline constexpr std::u16string_view kPrintSize = u"printsize";
inline constexpr std::u16string_view kSameAsOriginalSize = u"sameasoriginalsize";
inline constexpr std::u16string_view kReduceEnlarge = u"reduceenlarge";
inline constexpr std::u16string_view kFitToPrintSize = u"fittoprintsize";
// kPaper11x17, kPaper8k and kPaper16k are texts that begin with a digit; kPaper11x17 is also the
// tail of kAvailableDocumentSize11x17.
inline constexpr std::u16string_view kPaper11x17 = u"11x17";
inline constexpr std::u16string_view kLetter = u"letter";
// kB4Jis and kB5Jis end in "jis" with no "_" before it.
inline constexpr std::u16string_view kB4Jis = u"b4jis";
inline constexpr std::u16string_view kB5Jis = u"b5jis";
inline constexpr std::u16string_view kPaper8k = u"8k";
inline constexpr std::u16string_view kPaper16k = u"16k";

// Punching.
inline constexpr std::u16string_view kPunchUnit = u"punchunit";
// Every punch type below begins with its hole count as a digit, so none of them begins with a
// letter as kNone does.
inline constexpr std::u16string_view kNone = u"none";
inline constexpr std::u16string_view kPunch1HoleTypeJp = u"1holetypejp";
inline constexpr std::u16string_view kPunch2HolesTypeJp = u"2holestypejp";
inline constexpr std::u16string_view kPunch2HolesTypeEu = u"2holestypeeu";
inline constexpr std::u16string_view kPunch2HolesTypeUs2 = u"2holestypeus2";
// The "2and3" and "2and4" types begin with "2", as the 2holes types do, so a prefix match on "2"
// finds all six.
inline constexpr std::u16string_view kPunch2And3HolesTypeJp = u"2and3holestypejp";
inline constexpr std::u16string_view kPunch2And3HolesTypeUs = u"2and3holestypeus";
inline constexpr std::u16string_view kPunch2And4HolesTypeEu = u"2and4holestypeeu";
inline constexpr std::u16string_view kPunch3HolesTypeUs3 = u"3holestypeus3";
// kPunch4HolesTypeNe and kPunch4HolesTypeEu differ only in their last two units.
inline constexpr std::u16string_view kPunch4HolesTypeNe = u"4holestypene";
inline constexpr std::u16string_view kPunch4HolesTypeEu = u"4holestypeeu";

// Regions.
inline constexpr std::u16string_view kEurope = u"europe";
// kNorthEurope has kEurope as its tail, and kNorthAmerica and kNorthEurope share the head "north".
inline constexpr std::u16string_view kNorthAmerica = u"northamerica";
inline constexpr std::u16string_view kNorthEurope = u"northeurope";
inline constexpr std::u16string_view kJapan = u"japan";

// Condition words.
inline constexpr std::u16string_view kIs = u"is";
// kIs is two units and also occurs inside other keys, such as kDisablePsPassthrough, so only a
// whole-text comparison separates them.
inline constexpr std::u16string_view kNothing = u"nothing";
// kEqualOperator and kNotEqualOperator are two units each and share the second unit "=", so a scan
// for "=" alone finds both.
inline constexpr std::u16string_view kEqualOperator = u"==";
inline constexpr std::u16string_view kNotEqualOperator = u"!=";
// kChar is the head of kCharset and kCharsetGeneration.
inline constexpr std::u16string_view kChar = u"char";

// Macro names.
inline constexpr std::u16string_view kMacroLoginName = u"@loginname";
// kMacroBasePickOneElement contains "pickoneelement", which begins with the text of kTypePickOne.
inline constexpr std::u16string_view kMacroBasePickOneElement = u"@base_pickoneelement";
// kMacroChapterPagesInputTray is "@" followed by kChapterPagesInputTray.
inline constexpr std::u16string_view kMacroChapterPagesInputTray = u"@chapterpages_inputtray";
// kMacroAllInputTray and kMacroAllMediaType share the head "@all_".
inline constexpr std::u16string_view kMacroAllInputTray = u"@all_inputtray";
inline constexpr std::u16string_view kMacroAllMediaType = u"@all_mediatype";
// kMacroDocumentBodyInputTray and kMacroDocumentBodyMediaType share the head "@documentbody_" and
// end in "inputtray" and "mediatype", as the two "@all_" macros do.
inline constexpr std::u16string_view kMacroDocumentBodyInputTray = u"@documentbody_inputtray";
inline constexpr std::u16string_view kMacroDocumentBodyMediaType = u"@documentbody_mediatype";
inline constexpr std::u16string_view kMacroMeasure = u"@measure";
inline constexpr std::u16string_view kMacroRefItem = u"@refitem";
inline constexpr std::u16string_view kMacroDomainName = u"@domainname";
// kMacroPaperLocale and kMacroPunchLocale share the tail "locale".
inline constexpr std::u16string_view kMacroPaperLocale = u"@paperlocale";
inline constexpr std::u16string_view kMacroPunchLocale = u"@punchlocale";
// kMacroDocumentSizeCustomPaperSize is "@", kDocumentSize, "_" and kCustomPaperSize;
// kMacroPrintSizeCustomPaperSize is the same with kPrintSize.
inline constexpr std::u16string_view kMacroDocumentSizeCustomPaperSize =
    u"@documentsize_custompapersize";
inline constexpr std::u16string_view kMacroPrintSizeCustomPaperSize = u"@printsize_custompapersize";
// kMacroPrefix, the single unit "@", is the first unit of every macro name above.
inline constexpr std::u16string_view kMacroPrefix = u"@";

// Other print features.
inline constexpr std::u16string_view kJobPasswordGeneration = u"jobpasswordgeneration";
inline constexpr std::u16string_view kBopType = u"boptype";
inline constexpr std::u16string_view kPclXlProtocolLevel = u"pclxlprotocollevel";
// kPclOther and kPclXlProtocolLevel share only the head "pcl".
inline constexpr std::u16string_view kPclOther = u"pclother";
inline constexpr std::u16string_view kImageShrink = u"imageshrink";
// kStandardPagesTabStockPrinting and kStandardPagesShiftPrintPosition share the head
// "standardpages_".
inline constexpr std::u16string_view kStandardPagesTabStockPrinting =
    u"standardpages_tabstockprinting";
inline constexpr std::u16string_view kStandardPagesShiftPrintPosition =
    u"standardpages_shiftprintposition";
inline constexpr std::u16string_view kRad = u"rad";
inline constexpr std::u16string_view kUserCodeMaintenance = u"usercodemaintenance";
inline constexpr std::u16string_view kCharset = u"charset";
// kCharsetGeneration is kCharset followed by "generation", and kJobPasswordGeneration ends in the
// same word.
inline constexpr std::u16string_view kCharsetGeneration = u"charsetgeneration";
inline constexpr std::u16string_view kPrinterSecurityPrint = u"printer_securityprint";
// The four density keys are "adjustcolordensity_" followed by one colour word: black, cyan,
// magenta or yellow.
inline constexpr std::u16string_view kAdjustColorDensityBlack = u"adjustcolordensity_black";
inline constexpr std::u16string_view kAdjustColorDensityCyan = u"adjustcolordensity_cyan";
inline constexpr std::u16string_view kAdjustColorDensityMagenta = u"adjustcolordensity_magenta";
inline constexpr std::u16string_view kAdjustColorDensityYellow = u"adjustcolordensity_yellow";

// Fax and transmission.
inline constexpr std::u16string_view kEnableDocumentBox = u"enabledocumentbox";
inline constexpr std::u16string_view kEnableEmail = u"enableemail";
inline constexpr std::u16string_view kEnableIpFax = u"enableipfax";
inline constexpr std::u16string_view kValidProtocol = u"validprotocol";
inline constexpr std::u16string_view kH323 = u"h323";
inline constexpr std::u16string_view kSip = u"sip";
// kH323AndSip is kH323, "and" and kSip joined with no "_".
inline constexpr std::u16string_view kH323AndSip = u"h323andsip";
// kEnableLineTypeG3_2Ex and kEnableLineTypeG3_3Ex are kEnableLineTypeG3_2 and kEnableLineTypeG3_3
// followed by "ex"; kEnableLineTypeG3_1Ex has no plain counterpart here.
inline constexpr std::u16string_view kEnableLineTypeG3_1Ex = u"enablelinetype_g3_1ex";
inline constexpr std::u16string_view kEnableLineTypeG3_2 = u"enablelinetype_g3_2";
inline constexpr std::u16string_view kEnableLineTypeG3_2Ex = u"enablelinetype_g3_2ex";
inline constexpr std::u16string_view kEnableLineTypeG3_3 = u"enablelinetype_g3_3";
inline constexpr std::u16string_view kEnableLineTypeG3_3Ex = u"enablelinetype_g3_3ex";
inline constexpr std::u16string_view kEnableLineTypeG4 = u"enablelinetype_g4";
inline constexpr std::u16string_view kEnableLineTypeCloudFax = u"enablelinetype_cloudfax";
// kEnableDuplex is "enable" joined to kDuplex, as kSupportDuplex is "support" joined to it.
inline constexpr std::u16string_view kEnableDuplex = u"enableduplex";
inline constexpr std::u16string_view kMaxAddress = u"maxaddress";
inline constexpr std::u16string_view kDisableDirectAddress = u"disabledirectaddress";
// The resolution keys are "availableresolution_" and a resolution text; the key ending in "200" is
// the head of the "200x100" and "200x400" keys, so only a whole-text comparison separates them.
inline constexpr std::u16string_view kAvailableResolution200x100 = u"availableresolution_200x100";
inline constexpr std::u16string_view kAvailableResolution200 = u"availableresolution_200";
inline constexpr std::u16string_view kAvailableResolution200x400 = u"availableresolution_200x400";
inline constexpr std::u16string_view kAvailableResolution400 = u"availableresolution_400";
inline constexpr std::u16string_view kAvailableResolution600 = u"availableresolution_600";
// Each document-size key is "availabledocumentsize_" followed by a size word; the 11x17, letter,
// a3 and a4 keys end in kPaper11x17, kLetter, kA3 and kA4.
inline constexpr std::u16string_view kAvailableDocumentSize11x17 = u"availabledocumentsize_11x17";
inline constexpr std::u16string_view kAvailableDocumentSizeLetter = u"availabledocumentsize_letter";
inline constexpr std::u16string_view kAvailableDocumentSizeLegal = u"availabledocumentsize_legal";
inline constexpr std::u16string_view kAvailableDocumentSizeA2 = u"availabledocumentsize_a2";
inline constexpr std::u16string_view kAvailableDocumentSizeA3 = u"availabledocumentsize_a3";
inline constexpr std::u16string_view kAvailableDocumentSizeA4 = u"availabledocumentsize_a4";
inline constexpr std::u16string_view kAvailableDocumentSizeA5 = u"availabledocumentsize_a5";
inline constexpr std::u16string_view kAvailableDocumentSizeB3 = u"availabledocumentsize_b3";
inline constexpr std::u16string_view kAvailableDocumentSizeB4 = u"availabledocumentsize_b4";
inline constexpr std::u16string_view kAvailableDocumentSizeB5 = u"availabledocumentsize_b5";
inline constexpr std::u16string_view kRetypeDestination = u"retypedestination";
// kRetypeDestinationTimes is kRetypeDestination followed by "_times"; kConfirmDestination shares
// only the tail "destination".
inline constexpr std::u16string_view kRetypeDestinationTimes = u"retypedestination_times";
inline constexpr std::u16string_view kConfirmDestination = u"confirmdestination";

// Wide format and synchro cut.
inline constexpr std::u16string_view kSynchroCutCustomWidth = u"synchrocut_customwidth";
// kSynchroCutCustomWidth and kSynchroCutPrintSize are kSynchroCut followed by "_" and a sub-name;
// the second ends in kPrintSize.
inline constexpr std::u16string_view kSynchroCut = u"synchrocut";
inline constexpr std::u16string_view kSynchroCutPrintSize = u"synchrocut_printsize";
// kWideFormatSupport ends in "support" with no "_" before it, as kHeaderFooterSupport does.
inline constexpr std::u16string_view kWideFormatSupport = u"wideformatsupport";
// kCustomPaperSwap has the head "custompaper_", so it shares only "custompaper" with
// kCustomPaperSize and the keys built on it.
inline constexpr std::u16string_view kCustomPaperSwap = u"custompaper_swap";

}  // namespace capsdb::keys
