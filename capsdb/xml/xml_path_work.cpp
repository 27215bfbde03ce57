#include "capsdb/xml/xml_path_work.h"

#include <limits>


namespace capsdb {

namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(XPathWork::Kind::kCount);

// Each kind's weight in units: one unit of every kind takes about the same
// time, about 0.17 ns, the time of a byte of text hashed. A weight is a whole
// number of sixteenths of a unit. Each is measured by the row of
// bench/xml_path_work_bench.cpp named beside it (PathWork_...), in CPU time
// on a loaded 8-core machine, the range of several runs, on the model of
// 12,000 items (3.7 MB, 180,000 nodes) and on the operands that make the kind
// dearest; each weight is set near the middle of its range, so that a run's
// time per unit is within half and twice the unit.
constexpr double kWeights[kKinds] = {
    // Node: 76-109 ns a node walked, the model's tree in memory or as much of
    // it as stays in cache (NodeWalk; a model of 1,500 items, all in cache,
    // walks at 11-22 ns a node, and at 60 ns once).
    470,
    // Entry: 0.8-1.8 ns an entry taken of a list tidied after a change, its
    // records in memory (EntryTidied; an entry of a name's list read in
    // order takes 0.4-0.7 ns, IndexEntry).
    8,
    // OrderStep: 3.2-5.8 ns a step of the comparisons of a sort of every
    // element from a shuffle, a million elements (OrderStep/1; the 108,000
    // elements of the model of 12,000 items 3.4-6.6 ns, OrderStep/0).
    24,
    // Text: 0.16-0.18 ns a byte hashed, the dearest use of Text (TextHashed;
    // compared 0.04-0.19 ns, read from a node 0.02-0.03 ns).
    1,
    // Value: 207-286 ns a value hashed and filed in an attribute's index
    // (ValueFiled; a character filed in translate()'s table takes 52-154 ns,
    // TranslateTableValue).
    1070,
    // Test: 2.1-6.0 ns a node tested against a name that differs in its last
    // byte, beyond the cheapest test: names of 9 to 64 bytes, the most a
    // test compares before the bytes are taken as Text (NameTest).
    20,
    // Expression: 10-21 ns an expression node evaluated: or, =, name() and a
    // literal on each item, literals and names read in place (Expression).
    96,
    // TextSearch: 1.5-2.8 ns a byte of needle and haystack, a linear search
    // over the longest equal prefixes (TextSearch, once the evaluator's
    // search is linear; TextSearchFloor).
    12,
    // TextCopy: 0.047-0.096 ns a byte copied into a value made (TextCopy).
    0.375,
    // TextTranslate: 2.2-5.1 ns a byte of the three arguments, a table of a
    // 150 KB second argument made once and 256 KiB translated through it
    // (TextTranslate, with the table made once for each second argument).
    18,
    // TextNormalize: 0.60-1.65 ns a byte of blanks and words normalised
    // (TextNormalize).
    5.5,
    // NumberFormat: 242-662 ns a fraction formatted (NumberFormat).
    2000,
    // NumberRead: 1.92-2.13 ns a digit read (NumberRead).
    12,
    // TextSubstring: 1.47-2.16 ns a character of three or four bytes walked
    // over by substring() from past the end of the text (TextSubstring/1,
    // /2; ASCII, walked eight bytes at a time, takes less, TextSubstring/0).
    9.5,
    // TranslateLookup: 47-120 ns a four-byte character looked up in a table
    // of 250,000, the characters in shuffled order (TranslateLookup/1; in a
    // table of 50,000 three-byte ones, 7.6-20 ns, TranslateLookup/0).
    448,
    // Attribute: 51-58 ns an attribute visited (or its text node read), 16
    // on each of 40,000 elements, the tree in memory or as much of it as
    // stays in cache (AttributeWalk): each is a node of its own, reached
    // from the one before.
    320,
    // AttributeAgain: 9.1 ns an attribute visited again, each element's 16
    // walked once for each of 16 terms of a predicate, the terms' own
    // expressions included (AttributeAgain; the or-list of a real package,
    // 86 ns a term on an item, OrListTerm).
    56,
};

struct SubWeights {
    std::size_t of[kKinds] = {};
    constexpr SubWeights() {
        for (std::size_t k = 0; k < kKinds; ++k)
            of[k] = static_cast<std::size_t>(kWeights[k] * XPathWork::kSubUnits);
    }
};
constexpr SubWeights kSubWeights;

constexpr bool WholeSixteenths() {
    for (std::size_t k = 0; k < kKinds; ++k)
        if (kSubWeights.of[k] == 0 ||
            static_cast<double>(kSubWeights.of[k]) != kWeights[k] * XPathWork::kSubUnits)
            return false;
    return true;
}
static_assert(WholeSixteenths(), "every weight is a whole, nonzero number of sixteenths");

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

}  // namespace

const double kXPathWorkWeights[kKinds] = {
    kWeights[0],  kWeights[1],  kWeights[2],  kWeights[3],  kWeights[4],  kWeights[5],  kWeights[6],  kWeights[7],
    kWeights[8],  kWeights[9],  kWeights[10], kWeights[11], kWeights[12], kWeights[13], kWeights[14],
    kWeights[15], kWeights[16],
};
static_assert(kKinds == 17, "kXPathWorkWeights lists every kind");

const std::size_t XPathWork::kSubWeightOf[kKinds] = {
    kSubWeights.of[0],  kSubWeights.of[1],  kSubWeights.of[2],  kSubWeights.of[3],  kSubWeights.of[4],
    kSubWeights.of[5],  kSubWeights.of[6],  kSubWeights.of[7],  kSubWeights.of[8],  kSubWeights.of[9],
    kSubWeights.of[10], kSubWeights.of[11], kSubWeights.of[12], kSubWeights.of[13], kSubWeights.of[14],
    kSubWeights.of[15], kSubWeights.of[16],
};

// A cap too large to count in sixteenths stands just below the most that can
// be counted, so that a count that saturates still passes it.
namespace {

// A cap in sixteenths; one too large to count stands just below the most
// that can be counted.
std::size_t SubCap(std::size_t cap) {
    return cap > (kMax - 1) / XPathWork::kSubUnits ? kMax - 1 : cap * XPathWork::kSubUnits;
}

std::size_t WholeUnits(std::size_t subUnits) {
    return subUnits / XPathWork::kSubUnits + (subUnits % XPathWork::kSubUnits != 0 ? 1 : 0);
}

}  // namespace

XPathWork::XPathWork(std::size_t cap) : XPathWork(cap, cap) {}

XPathWork::XPathWork(std::size_t cap, std::size_t ownCap)
    : cap_(cap), subCap_(SubCap(cap)), ownSubCap_(SubCap(ownCap)), threshold_(0) {
    SetThreshold();
}

std::size_t XPathWork::Units() const { return WholeUnits(subUnits_); }

std::size_t XPathWork::UpkeepUnits() const { return WholeUnits(upkeepSub_); }

void XPathWork::SetThreshold() {
    const std::size_t own = SaturatingAdd(ownSubCap_, upkeepSub_);
    threshold_ = upkeepDepth_ == 0 && own < subCap_ ? own : subCap_;
}

void XPathWork::Check() {
    if (subUnits_ > subCap_) throw XPathWorkExceeded{};
    if (upkeepDepth_ == 0 && subUnits_ - upkeepSub_ > ownSubCap_) {
        ownCapPassed_ = true;
        throw XPathWorkExceeded{};
    }
    SetThreshold();
}

}  // namespace capsdb
