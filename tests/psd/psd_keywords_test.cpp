/*
 * Checks all the psd keyword constants together. Each must be 2 to 17 UTF-16 units of lower-case
 * ASCII letters or underscores, with a NUL after its view, and the texts must be distinct except
 * for exactly three pairs. kAllKeywords lists the constants by hand, so a constant missing from it
 * escapes every check. The single test counts each text's uses in a map, compares the texts used
 * more than once against the known three, and then pins which constants share each one.
 */
#include "capsdb/psd/psd_keywords.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace capsdb::psd {
namespace {

// Every keyword, in the order of the header.
constexpr std::u16string_view kAllKeywords[] = {kCondition,
                                                kConstraint,
                                                kDataInfo,
                                                kDataValue,
                                                kExtend,
                                                kInnerPsd,
                                                kActionPsd,
                                                kItem,
                                                kModel,
                                                kOption,
                                                kLocalOption,
                                                kPlgFunc,
                                                kOptionAttribute,
                                                kPickOne,
                                                kPsd,
                                                kRange,
                                                kString,
                                                kStringLimit,
                                                kTable,
                                                kChain,
                                                kCorrection,
                                                kConversionChain,
                                                kExtensionPsd,
                                                kPluginPsd,
                                                kMerge,
                                                kCloneModel,
                                                kExtCapsPsd,
                                                kReplace,
                                                kModification,
                                                kQmt,
                                                kFeatureLock,
                                                kModifyItem,
                                                kDeviceSettings,
                                                kPopupBeforePrint,
                                                kExcept,
                                                kApplication,
                                                kPsdHash,
                                                kKey,
                                                kCategory,
                                                kCharType,
                                                kDefault,
                                                kDll,
                                                kDisplayString,
                                                kExpression,
                                                kFixValue,
                                                kId,
                                                kMagnification,
                                                kMax,
                                                kMin,
                                                kName,
                                                kOffset,
                                                kPriority,
                                                kRequired,
                                                kAsPossible,
                                                kSize,
                                                kStep,
                                                kType,
                                                kFeatureLockAttribute,
                                                kValue,
                                                kReleaseVersion,
                                                kVersion,
                                                kHidden,
                                                kInnerItem,
                                                kDriverName,
                                                kIndependent,
                                                kDefaultString,
                                                kStore,
                                                kTrigger,
                                                kTarget,
                                                kTxPath,
                                                kTiming,
                                                kOneTime,
                                                kStorage,
                                                kAttribute,
                                                kYes,
                                                kNo,
                                                kEnable,
                                                kDisable,
                                                kOptionCategory,
                                                kPlugin,
                                                kFeature,
                                                kMmToInchRound,
                                                kInchToMmRound,
                                                kMmToPointRound,
                                                kInchToPointRound,
                                                kPointToMmRound,
                                                kPointToInchRound,
                                                kNoCheck,
                                                kValidPjl,
                                                kAlphaNumeric,
                                                kJobType,
                                                kUserCode,
                                                kUserId,
                                                kPassword,
                                                kFileName,
                                                kUserName,
                                                kAuthentications,
                                                kSingleSignOn,
                                                kLoginUserName,
                                                kLoginPassword,
                                                kBillingCode,
                                                kOn,
                                                kOff,
                                                kDefaultPopupValue,
                                                kLoginName,
                                                kBlank};

TEST(PsdKeywordsTest, WordsAreShortLowerCaseAsciiAndDistinctButForThreeUses) {
    // The map compares string_views by content, so two constants built from separate literals with
    // equal text land on one key, whose count rises to 2.
    std::map<std::u16string_view, int> uses;
    for (std::u16string_view word : kAllKeywords) {
        // The trace converts each char16_t unit to a char one by one; this prints the word
        // readably only because the expected words are ASCII.
        SCOPED_TRACE(std::string(word.begin(), word.end()));
        // The length bounds hold for every listed word, so a one-letter or longer keyword fails
        // here until the bound is changed.
        EXPECT_GE(word.size(), 2u);
        EXPECT_LE(word.size(), 17u);
        for (char16_t unit : word) {
            // Capitals, digits, hyphens and blanks each fail this check, with one failure reported
            // per offending unit.
            EXPECT_TRUE((unit >= u'a' && unit <= u'z') || unit == u'_');
        }
        // data() is a NUL-terminated literal, usable as a C string.
        EXPECT_EQ(word.data()[word.size()], u'\0');
        // Counting comes after the checks but does not depend on them: EXPECT records a failure
        // and carries on, so every word is still counted.
        ++uses[word];
    }
    // A copied constant with a forgotten edit would show up as another shared
    // text here.
    std::set<std::u16string_view> shared;
    // The map iterates in sorted order and the result is a set, so the comparison does not depend
    // on the order of kAllKeywords.
    for (const auto& [word, count] : uses) {
        // A count above one marks a text reached through more than one constant; a text used once
        // stays out of the set.
        if (count > 1) shared.insert(word);
    }
    // Only whether a text repeats matters here, not how often: a third use of "option" leaves this
    // set as it is, while any other repeated text adds a member and fails.
    EXPECT_EQ(shared, (std::set<std::u16string_view>{u"option", u"featurelock", u"default"}));
    // The set shows which texts repeat, and these equalities show which constants hold them, so
    // the three pairs cannot pass merely because some other two constants share those texts.
    EXPECT_EQ(kOption, kOptionCategory);
    EXPECT_EQ(kFeatureLock, kFeatureLockAttribute);
    EXPECT_EQ(kDefault, kDefaultPopupValue);
}

}  // namespace
}  // namespace capsdb::psd
