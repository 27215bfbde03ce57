#include "capsdb/psd/precompiled_export.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/zip/zip_archive_writer.h"
#include "capsdb/zip/zip_entry.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/parsed_documents.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/psd/inner_data_filter.h"

namespace capsdb {
namespace {

ZipEntryTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ZipEntryTime time;
    if (localtime_r(&now, &local) == nullptr) return time;
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(local.tm_sec);
    return time;
}

// What one export writes and whether every member it meant to write went in.
struct ExportState {
    PsdStore& store;
    PsdPackage which;
    ZipArchiveReader& package;
    ZipArchiveWriter& writer;
    // The documents the models are built from, each parsed once for the
    // whole export.
    PsdStore::ParsedDocuments parsed;
    std::vector<ModelListEntry> rows;
    bool complete = true;
    // The refusals of the call's budget before the export: once it has
    // refused anything, the package is incomplete and nothing more is built.
    std::size_t refusalsBefore = 0;

    bool Refused() const { return CreationBudget::RefusalsCurrent() != refusalsBefore; }

    // Adds a member; a refusal of contents that are there leaves the
    // package incomplete.
    bool Add(std::u16string name, std::vector<std::uint8_t> contents, ZipEntryTime time) {
        if (contents.empty()) return false;
        if (writer.AddEntry(std::move(name), std::move(contents), time)) return true;
        complete = false;
        return false;
    }
};

// Builds one model of a PSD member; null when it cannot be built. The build
// has what the model's creation would have for its selections
// (CreationBudgetOwnSelection): the patches and replace rules it applies
// are applied as that creation applies them, each document within its own
// allowance over this model's document.
std::unique_ptr<CapsModel> BuildForExport(ExportState& state, const std::u16string& modelId,
                                          ModelIdentity& identity, std::int32_t& checksum) {
    std::optional<CreationBudgetOwnSelection> own;
    if (CreationBudget* call = CreationBudget::Current()) own.emplace(*call);
    try {
        return state.store.ParseModel(modelId, state.parsed, identity, checksum);
    } catch (...) {
        return nullptr;
    }
}

// Compiles every model that the PSD member defines into its own member.
void ExportMember(ExportState& state, const std::u16string& psdMember) {
    const PsdDocument* document = state.parsed.Member(state.which, psdMember);
    const PsdModelElements* models = state.parsed.MemberModels(state.which, psdMember);
    if (document == nullptr || models == nullptr) return;
    const std::u16string releaseVersion = PsdStore::GetReleaseVersion(document);
    const ZipEntryTime memberTime = state.package.GetEntryTime(psdMember);
    // The builds may parse the member again (see ParsedDocuments), so the
    // ids are taken now.
    const std::vector<std::u16string> ids = models->Ids();

    for (std::size_t position = 0; position < ids.size(); ++position) {
        // A list keeps its first kMaxModelListRows rows: the models past
        // them could never be found, so the export stops once it has them.
        if (state.rows.size() >= kMaxModelListRows) break;
        // A package that the budget has cut short is not written: the
        // models after a refusal are not built.
        if (state.Refused()) break;
        const std::u16string& modelId = ids[position];
        ModelIdentity identity;
        std::int32_t checksum = 0;
        std::unique_ptr<CapsModel> model = BuildForExport(state, modelId, identity, checksum);
        if (!model) continue;

        BinaryArchive archive;
        if (!WriteSerializedModel(state.store, modelId, *model, identity, &archive)) continue;
        const std::u16string member = PrecompiledMemberName(psdMember, position);
        if (!state.Add(member, archive.GetPacked(), memberTime)) continue;
        state.rows.push_back({identity.modelId, psdMember, member, releaseVersion, checksum});
        for (const std::u16string& clone : identity.cloneIds)
            state.rows.push_back({clone, psdMember, member, releaseVersion, checksum});
    }
    state.parsed.Release(state.which, psdMember);
}

// Copies the package's other members. Compiled members are dropped (the
// export has written their successors) and so are the members that the
// export writes anew, so that no name occurs twice in the output. What the
// copies inflate is paid first from the share of their own stored bytes,
// which pays for nothing else: a member that no step parses, however large,
// buys the call no other work, and its copy leaves the rest of the budget
// as it was, while a member that inflates far beyond real text meets the
// call's budget.
void CopyOtherMembers(ExportState& state, const std::vector<std::u16string>& names,
                      bool fromExtension) {
    const auto copied = [fromExtension](std::u16string_view name) {
        return name.find(u".ssd") == std::u16string_view::npos && name != kModelListMember &&
               (fromExtension || name != kSpecFilterMember);
    };
    std::optional<CreationBudgetShare> share;
    if (CreationBudget* call = CreationBudget::Current())
        share.emplace(*call, CreationBudget::PackageShare(state.package.StoredBytes(copied)));
    for (const std::u16string& name : names) {
        if (!copied(name)) continue;
        // A member that this call has read already (a model document, the
        // inner data) is copied as the package stores it when its stored
        // bytes are the member whole. Any other member is written deflated
        // anew from what the reader gets of it, so that every member of the
        // output is whole; one that cannot be read is left out.
        ZipArchiveReader::StoredEntry stored;
        if (state.package.ReadCheckedStoredEntry(name, stored)) {
            if (!state.writer.AddStoredEntry(name, stored.data, stored.crc, stored.size,
                                             state.package.GetEntryTime(name)))
                state.complete = false;
            continue;
        }
        std::vector<std::uint8_t> contents;
        if (!state.package.ReadEntry(name, contents)) continue;
        state.Add(name, std::move(contents), state.package.GetEntryTime(name));
    }
}

void WriteModelListMember(ExportState& state) {
    BinaryArchive archive;
    PsdStore::WriteModelList(state.rows, archive);
    state.Add(kModelListMember, archive.GetPacked(), LocalTimeNow());
}

bool WriteSpecFilterMember(ExportState& state) {
    SpecFilterMap* filter = state.store.GetSpecFilter();
    if (filter == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    if (!filter->Serialize(bytes) || bytes.empty()) return false;
    return state.Add(kSpecFilterMember, std::move(bytes), LocalTimeNow());
}

}  // namespace

std::u16string PrecompiledMemberName(std::u16string_view psdMember, std::size_t position) {
    const std::size_t dot = psdMember.rfind(u'.');
    std::u16string name(dot == std::u16string_view::npos ? psdMember : psdMember.substr(0, dot));
    name += u'_';
    for (char c : std::to_string(position)) name += static_cast<char16_t>(c);
    name += u".ssd";
    return name;
}

bool ExportPrecompiled(PsdStore& store, std::u16string_view outputPath, bool fromExtension) {
    const ModelListRow* innerRow = store.FindModel(kInnerDataMember);
    if (innerRow == nullptr) return false;
    const PsdPackage which = fromExtension ? PsdPackage::Extension : PsdPackage::Main;
    ZipArchiveReader* package = store.Package(which);
    if (package == nullptr) return false;
    std::unique_ptr<ZipArchiveWriter> writer = ZipArchiveWriter::Create(outputPath);
    if (!writer) return false;

    const std::vector<std::u16string> names = package->ListEntryNames();
    // Whatever the budget of the call refuses while the export runs (a
    // selection cut short by what was left counts too) leaves the package
    // incomplete: nothing cut short is written.
    const std::size_t refusalsBefore = CreationBudget::RefusalsCurrent();
    ExportState state{store, which, *package, *writer, PsdStore::ParsedDocuments(store), {}, true};
    state.refusalsBefore = refusalsBefore;
    if (!fromExtension) state.rows.push_back(innerRow->entry);

    std::set<std::u16string> psdMembers;
    for (const auto& [id, row] : store.ModelList()) {
        if (row.package == which) psdMembers.insert(row.entry.psdMember);
    }
    for (const std::u16string& member : psdMembers) {
        if (state.Refused()) break;
        ExportMember(state, member);
    }

    CopyOtherMembers(state, names, fromExtension);
    WriteModelListMember(state);
    const bool result = fromExtension ? true : WriteSpecFilterMember(state);
    if (CreationBudget::RefusalsCurrent() != refusalsBefore) state.complete = false;
    if (!writer->Close()) state.complete = false;
    return result && state.complete;
}

}  // namespace capsdb
