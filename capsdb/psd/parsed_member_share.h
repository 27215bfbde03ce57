#pragma once
// The share of a budget that work on a whole package (reading a package's
// list or scanning it, package maintenance) earns for what it parses of the
// package's members: the decoded text that the parser reads of each member
// before it stops, not the member's size. A member that does not parse, or
// that fails at its first bytes, buys next to nothing, whatever its size
// and wherever it lies; a member is paid for once it has been parsed, never
// before, so that what comes before a document is never paid from that
// document's share.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "capsdb/common/set_aside.h"

namespace capsdb {

class CreationBudget;
class ZipArchiveReader;

// A parsed byte buys an eighth of what a stored byte of the package buys
// (CreationBudget::PackageShare): real model documents deflate 10 to 30
// times, so that each stored byte of them holds more than eight parsed ones
// and they buy what their stored bytes bought. A member never buys more
// than its stored bytes would: text that deflates far beyond real text (a
// document of one repeated element) buys no more than it did.
inline constexpr std::uint64_t kParsedBytesPerStoredByte = 8;

class ParsedMemberShare {
public:
    // Grants `budget` the share of each member parsed on the calling thread
    // while this lives (the innermost one, when they nest).
    explicit ParsedMemberShare(CreationBudget& budget);
    ~ParsedMemberShare();
    ParsedMemberShare(const ParsedMemberShare&) = delete;
    ParsedMemberShare& operator=(const ParsedMemberShare&) = delete;

    // Measures the text that the parses read while it lives, and grants the
    // member their share when it ends (or at Finish).
    class Parse {
    public:
        Parse(ZipArchiveReader& package, std::u16string_view member);
        ~Parse() { Finish(); }
        Parse(const Parse&) = delete;
        Parse& operator=(const Parse&) = delete;
        // Grants the share now; answers what the member has earned in all
        // (Earned). Later calls grant nothing more.
        std::uint64_t Finish();

    private:
        ZipArchiveReader& package_;
        std::u16string member_;
        std::uint64_t readBefore_;
        bool finished_ = false;
    };

    // What `member` of `package` has earned in the innermost share, in
    // stored bytes (the argument of CreationBudget::PackageShare); 0 when no
    // share is installed.
    static std::uint64_t Earned(ZipArchiveReader& package, std::u16string_view member);
    // What this share granted in all, in stored bytes.
    std::uint64_t Granted() const { return granted_; }

    // While one lives, no share is installed on the calling thread, as at
    // the start of a call of its own: what that call parses earns nothing
    // for the share of the call around it, which is put back when it ends.
    class OwnCall {
    public:
        OwnCall() noexcept;

    private:
        SetAside<ParsedMemberShare*> current_;
    };

private:
    // Grants `member` the share for `parsed` bytes read by one parse: the
    // share of the most that any parse of it read, of which what it earned
    // before is not granted again, so that a member parsed again (for each
    // of its models, say) is paid once.
    void Grant(ZipArchiveReader& package, const std::u16string& member, std::uint64_t parsed);

    CreationBudget& budget_;
    ParsedMemberShare* previous_;
    // By package and lower-cased member name: what each has earned.
    std::map<std::pair<const ZipArchiveReader*, std::u16string>, std::uint64_t> earned_;
    std::uint64_t granted_ = 0;
};

}  // namespace capsdb
