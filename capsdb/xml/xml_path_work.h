#pragma once
// The price list of the path evaluator (xml_path_evaluator.h) and of the
// indexes it keeps (xml_tree_index.h): every kind of work they do, each
// weighed in units so that a unit of every kind takes about the same time.
// An evaluation, or one change's upkeep, counts its work on one XPathWork as
// it does it.
#include <cstddef>
#include <cstdint>

namespace capsdb {

// The work of one evaluation (or one change's upkeep). Take() passes the
// cap by throwing XPathWorkExceeded; what was being made is then dropped by
// whoever made it.
class XPathWork {
public:
    enum class Kind {
        Node,           // a node visited along an axis (a link followed)
        Entry,          // an index entry read, filed or dropped; a node-set entry copied
        OrderStep,      // a step of a document-order comparison (a parent climbed, an ordinal read)
        Text,           // a byte of text read or compared
        Value,          // a value hashed and filed or looked up (a hash set or map member)
        Test,           // a node tested against a step's name or kind test
        Expression,     // an expression node evaluated (an operator, a call, a literal, a number)
        TextSearch,     // a byte searched (contains(), substring-before(), substring-after())
        TextCopy,       // a byte copied into a value that is made
        TextTranslate,  // a byte translated (translate())
        TextNormalize,  // a byte normalised (normalize-space())
        NumberFormat,   // a number formatted as text
        NumberRead,     // a byte of text read as a number
        TextSubstring,  // a character walked over (substring())
        TranslateLookup,  // a character beyond ASCII looked up in translate()'s table
        Attribute,       // an attribute of an element visited (the attribute axis), or its text node
        AttributeAgain,  // the same, one that was just visited: again for another term
        kCount
    };
    // Weights are kept in sixteenths of a unit, so that a kind cheaper
    // than a unit (a byte copied) is weighed as it costs; the cap and
    // Units() are whole units.
    static constexpr std::size_t kSubUnits = 16;

    explicit XPathWork(std::size_t cap);
    // With a second cap, `ownCap`, on the work done outside an UpkeepScope:
    // what the evaluation does for itself, as against the upkeep of the
    // indexes that earlier changes left owing. Each cap stops the work when
    // passed; OwnCapPassed() tells which did.
    XPathWork(std::size_t cap, std::size_t ownCap);

    // While one lives, the work taken is upkeep of the indexes on behalf of
    // the tree's earlier changes (lists tidied, the index made again, sibling
    // lists numbered): it counts towards the cap, not the own cap. Scopes
    // nest; the outermost counts.
    class UpkeepScope {
    public:
        explicit UpkeepScope(XPathWork& work)
            : work_(work), start_(work.subUnits_), apart_(!work.upkeepOwn_) {
            if (apart_ && work_.upkeepDepth_++ == 0) work_.threshold_ = work_.subCap_;
        }
        ~UpkeepScope() {
            if (!apart_ || --work_.upkeepDepth_ != 0) return;
            work_.upkeepSub_ = SaturatingAdd(work_.upkeepSub_, work_.subUnits_ - start_);
            work_.SetThreshold();
        }
        UpkeepScope(const UpkeepScope&) = delete;
        UpkeepScope& operator=(const UpkeepScope&) = delete;

    private:
        XPathWork& work_;
        std::size_t start_;
        bool apart_;
    };
    // From now on the upkeep is counted as the evaluation's own work,
    // towards both caps: no UpkeepScope sets it apart.
    void CountUpkeepAsOwn() { upkeepOwn_ = true; }

    // Takes `count` of `kind`, weighed (kXPathWorkWeights); throws
    // XPathWorkExceeded when the units would pass the cap (the units then
    // stand past the cap by at most that charge: what was done is charged).
    // Only the count decides: the same work stops at the same point on any
    // machine at any load.
    // (Inline: every node visited takes it.)
    void Take(Kind kind, std::size_t count = 1) {
        const std::size_t k = static_cast<std::size_t>(kind);
        taken_[k] = SaturatingAdd(taken_[k], count);
        subUnits_ = SaturatingAdd(subUnits_, SaturatingMultiply(count, kSubWeightOf[k]));
        if (subUnits_ > threshold_) Check();
    }
    // The units taken, a started unit counted whole.
    std::size_t Units() const;
    // The sixteenths of a unit taken.
    std::size_t SubUnits() const { return subUnits_; }
    std::size_t Cap() const { return cap_; }
    // The units taken inside UpkeepScopes, a started unit counted whole.
    std::size_t UpkeepUnits() const;
    // Whether the own cap, not the cap, stopped the work.
    bool OwnCapPassed() const { return ownCapPassed_; }
    // How much of `kind` was taken, unweighed (what the weights are
    // measured against).
    std::size_t Taken(Kind kind) const { return taken_[static_cast<std::size_t>(kind)]; }

private:
    static std::size_t SaturatingAdd(std::size_t a, std::size_t b) {
        std::size_t sum;
        return __builtin_add_overflow(a, b, &sum) ? static_cast<std::size_t>(-1) : sum;
    }
    static std::size_t SaturatingMultiply(std::size_t a, std::size_t b) {
        std::size_t product;
        return __builtin_mul_overflow(a, b, &product) ? static_cast<std::size_t>(-1) : product;
    }
    // Past the threshold: throws when past a cap.
    void Check();
    // The least count of sixteenths past which Check() is called: the cap,
    // and outside an upkeep scope the own cap beyond the upkeep taken.
    void SetThreshold();

    // Each kind's weight in sixteenths.
    static const std::size_t kSubWeightOf[];
    std::size_t cap_;
    std::size_t subCap_;
    std::size_t ownSubCap_;
    std::size_t threshold_;
    std::size_t subUnits_ = 0;
    std::size_t upkeepSub_ = 0;
    std::size_t upkeepDepth_ = 0;
    bool upkeepOwn_ = false;
    bool ownCapPassed_ = false;
    std::size_t taken_[static_cast<std::size_t>(Kind::kCount)] = {};
};

struct XPathWorkExceeded {};

// Each kind's weight in units, a whole number of sixteenths
// (xml_path_work.cpp).
extern const double kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::kCount)];

}  // namespace capsdb
