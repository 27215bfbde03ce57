#pragma once
// ExportedCall: the state of the calling thread that belongs to one call of
// the module's interface, set up afresh for each call.
//
// A host may call the interface from within a call: from a storage or
// service callback, or from a plug-in that a creation or an update runs
// (another creation, a set on another object, a package update). Such a
// call is a call of its own, as if the host had made it alone: while it
// runs, nothing that the call around it set up on the thread is seen, and
// when it returns, all of it is put back as it was, untouched by what the
// inner call spent, refused or left. What is set aside:
//   - the creation budget (CreationBudget::OwnCall): the inner call opens
//     its own; the outer budget's allowance, refusals and exhaustion are
//     the outer call's alone;
//   - the share that the members parsed earn (ParsedMemberShare::OwnCall),
//     and the thread's count of text parsed, which that share measures
//     (XmlParserContext::OwnCall);
//   - the package directories the readers of a creation share
//     (ZipArchiveReader::OwnCall), which the outer budget owns;
//   - the chain run, its work and steps (ChainRunScope::OwnCall);
//   - the corrections running and the chain steps nested on the thread
//     (ItemFilter::OwnCall).
// The stack mark stays where the outermost call set it
// (platform::StackMark): the thread's stack is one, and an inner call has
// what the outer one left of it.
//
// The steps of one call share its state: a rebuild inside an update, an
// export inside a package update, and the callbacks that the module hands
// to plug-ins and to the host's value access (plugin_host.h), which are
// not calls of the interface.
#include "capsdb/common/creation_budget.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/xml/xml_parser_context.h"
#include "capsdb/zip/zip_archive_reader.h"

namespace capsdb {

class ExportedCall {
public:
    ExportedCall() = default;
    ExportedCall(const ExportedCall&) = delete;
    ExportedCall& operator=(const ExportedCall&) = delete;

private:
    CreationBudget::OwnCall budget_;
    ParsedMemberShare::OwnCall share_;
    XmlParserContext::OwnCall textRead_;
    ZipArchiveReader::OwnCall directories_;
    ChainRunScope::OwnCall chainRun_;
    ItemFilter::OwnCall filters_;
};

}  // namespace capsdb
