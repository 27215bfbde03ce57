/*
 * Keeps a thread-local chain of shares: each ParsedMemberShare installs itself as current and puts
 * back the previous one when destroyed, so nested shares must end in reverse order. A Parse notes
 * the thread's decoded text count when made; Finish grants the difference to the current share
 * once, then answers what the member has earned. Grant turns parsed bytes into stored bytes,
 * capped at the member's stored size, and extends the budget only by the rise over what was earned
 * before.
 */
#include "capsdb/psd/parsed_member_share.h"

#include <algorithm>

#include "capsdb/common/creation_budget.h"
#include "capsdb/xml/xml_parser_context.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/zip/zip_entry.h"

namespace capsdb {
namespace {

// The innermost installed share on this thread; while null, Finish and Earned answer 0 and nothing
// is granted.
thread_local ParsedMemberShare* currentShare = nullptr;

}  // namespace

ParsedMemberShare::ParsedMemberShare(CreationBudget& budget)
    : budget_(budget), previous_(currentShare) {
    currentShare = this;
}

ParsedMemberShare::~ParsedMemberShare() { currentShare = previous_; }

ParsedMemberShare::OwnCall::OwnCall() noexcept : current_(currentShare, nullptr) {}

ParsedMemberShare::Parse::Parse(ZipArchiveReader& package, std::u16string_view member)
    : package_(package),
      member_(NormaliseEntryName(member)),
      readBefore_(XmlParserContext::TextReadOnThread()) {}

std::uint64_t ParsedMemberShare::Parse::Finish() {
    if (currentShare == nullptr) return 0;
    if (!finished_) {
        finished_ = true;
        currentShare->Grant(package_, member_,
                            XmlParserContext::TextReadOnThread() - readBefore_);
    }
    return Earned(package_, member_);
}

std::uint64_t ParsedMemberShare::Earned(ZipArchiveReader& package, std::u16string_view member) {
    if (currentShare == nullptr) return 0;
    const auto found = currentShare->earned_.find({&package, NormaliseEntryName(member)});
    return found == currentShare->earned_.end() ? 0 : found->second;
}

void ParsedMemberShare::Grant(ZipArchiveReader& package, const std::u16string& member,
                              std::uint64_t parsed) {
    // For example, 8000 parsed bytes of a member stored in 500 bytes give min(1000, 500) = 500; a
    // later parse reading 4000 gives 500 again and grants nothing.
    const std::uint64_t share =
        std::min(parsed / kParsedBytesPerStoredByte, package.StoredSize(member));
    std::uint64_t& earned = earned_[{&package, member}];
    if (share <= earned) return;
    budget_.Extend(CreationBudget::PackageShare(share - earned));
    granted_ += share - earned;
    earned = share;
}

}  // namespace capsdb
