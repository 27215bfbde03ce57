#include "capsdb/psd/parsed_documents.h"

#include <map>
#include <set>
#include <unordered_map>
#include <optional>
#include <unordered_set>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/psd_loader.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

// A PSD member as the models are built from it: parsed once, its model
// elements read before any patch, whether the plug-in patches have been
// applied to it, the model names whose replace rules have been, and the
// modified flag of each checksum asked about.
struct PsdStore::ParsedDocuments::ParsedMember {
    ~ParsedMember() {
        if (resident != nullptr) *resident -= nodes;
    }
    std::unique_ptr<PsdDocument> document;
    // The nodes its parse built, counted in `resident` while it lives.
    std::size_t nodes = 0;
    std::size_t* resident = nullptr;
    std::optional<PsdModelElements> models;
    bool patched = false;
    // The document's growth budget once the plug-in patches were applied:
    // each model's replace rules start from it, as in a document parsed for
    // that model alone.
    PsdDocument::GrowthState afterPatches;
    // The nodes that the replace rules of every model have added.
    std::size_t grownByReplacements = 0;
    // The model elements of each plain "id", in document order, read once
    // the plug-in patches have been applied (they may add model elements);
    // the replace rules change what lies below them only.
    std::optional<std::map<std::u16string, std::vector<XmlElementView>, std::less<>>> elementsById;
    std::set<std::u16string, std::less<>> replaced;
    std::map<std::int32_t, bool> modified;
    // Whether a model has been built from the member, and the elements each
    // id's model elements hold, themselves included (see ChargeRereading).
    bool built = false;
    std::map<std::u16string, std::size_t, std::less<>> elementsOfId;
};

namespace {

std::size_t CountElements(const XmlElementView& top) {
    std::size_t count = 0;
    top.WalkElements([&count](std::size_t, const XmlElementView&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace

bool PsdStore::ParsedDocuments::ChargeRereading(ParsedMember& member,
                                                const std::u16string& modelId,
                                                const std::vector<XmlElementView>& elements) {
    // A document is charged for its nodes once, when it is parsed. Every
    // build after the first from the same parsed member reads its model's
    // elements again: it is charged them as nodes, so that many models built
    // from one member spend the budget as their documents parsed again
    // would, and none goes unpaid. (What a build reads of the inner data,
    // indexed once, the loader charges itself; see PsdLoader::SetInnerIndex.)
    std::size_t reread = 0;
    if (member.built) {
        auto [count, added] = member.elementsOfId.emplace(modelId, 0);
        if (added) {
            for (const XmlElementView& element : elements) count->second += CountElements(element);
        }
        reread += count->second;
    }
    member.built = true;
    return reread == 0 || CreationBudget::ChargeCurrent(CreationBudget::Kind::Nodes, reread);
}

template <class Parse>
auto PsdStore::ParsedDocuments::ParseResident(Parse parse, std::size_t* nodes) {
    // The documents held at once are parsed within what one creation may
    // parse: a build from them holds no more than a creation's, whatever
    // the call's budget (a package's share pays for more documents, one
    // after another, never for more of them at once).
    CreationBudget* budget = CreationBudget::Current();
    if (budget == nullptr) return parse();
    const std::size_t most = CreationBudget::DefaultAllowance().nodes;
    CreationBudget::Allowance limit;
    limit.text = limit.inflated = limit.selection = limit.growth = limit.growthText =
        limit.merge = static_cast<std::size_t>(-1);
    limit.nodes = resident_ < most ? most - resident_ : 0;
    const std::size_t before = budget->Left(CreationBudget::Kind::Nodes);
    const CreationBudgetLimit limited(*budget, limit);
    auto parsed = parse();
    const std::size_t after = budget->Left(CreationBudget::Kind::Nodes);
    const std::size_t built = std::min(before, limit.nodes) - after;
    resident_ += built;
    if (nodes != nullptr) *nodes += built;
    return parsed;
}

PsdStore::ParsedDocuments::ParsedDocuments(PsdStore& store) : store_(store) {}

PsdStore::ParsedDocuments::~ParsedDocuments() = default;

bool PsdStore::ParsedDocuments::LoadMain() {
    if (mainLoaded_) return main_ != nullptr;
    mainLoaded_ = true;
    main_ = store_.MainPackage();
    if (main_ == nullptr) return false;
    // Patches always come from the main package, whichever package defines
    // the model. A document that no patch can change is loaded read-only,
    // without a tree, which is what the loader reads in the usual case.
    memberNames_ = main_->ListEntryNames();
    {
        // Granted its share once the parse is over, outside the limit.
        const ParsedMemberShare::Parse parse(*main_, kExtCapsDataMember);
        extCaps_ = ParseResident([this] { return LoadExtCaps(*main_); });
    }
    modelPatched_ = extCaps_ != nullptr || HasPluginPatches(memberNames_, false);
    innerPatched_ = HasPluginPatches(memberNames_, true);
    replacementsStayInModel_ = ReplacementsStayInModel();
    return true;
}

std::unique_ptr<PsdStore::ParsedDocuments::ParsedMember> PsdStore::ParsedDocuments::ParseMember(
    PsdPackage package, const std::u16string& psdMember) {
    ZipArchiveReader* reader = store_.Package(package);
    if (reader == nullptr) return nullptr;
    auto parsed = std::make_unique<ParsedMember>();
    {
        // The member's bytes are read into the reader's kept buffer and
        // parsed from there, before the build.
        const std::vector<std::uint8_t>* bytes =
            reader->ReadEntryBuffered(psdMember, kMaxXmlInputBytes);
        if (bytes == nullptr) return nullptr;
        // Granted its share once the parse is over, outside the limit.
        const ParsedMemberShare::Parse parse(*reader, psdMember);
        parsed->document = ParseResident(
            [&] {
                return modelPatched_ ? PsdDocument::Create(*bytes)
                                     : PsdDocument::CreateReadOnly(*bytes);
            },
            &parsed->nodes);
        parsed->resident = &resident_;
    }
    if (!parsed->document) return nullptr;
    parsed->models.emplace(*parsed->document);
    return parsed;
}

PsdStore::ParsedDocuments::ParsedMember* PsdStore::ParsedDocuments::LoadMember(
    PsdPackage package, const std::u16string& psdMember) {
    if (!LoadMain()) return nullptr;
    const auto [found, added] = members_.try_emplace({package, psdMember});
    if (added) found->second = ParseMember(package, psdMember);
    return found->second.get();
}

PsdDocument* PsdStore::ParsedDocuments::LoadInner() {
    if (!innerTried_ && LoadMain()) {
        innerTried_ = true;
        const ParsedMemberShare::Parse parse(*main_, kInnerDataMember);
        inner_ = ParseResident([this] { return LoadInnerDocument(*main_, !innerPatched_); });
    }
    return inner_.get();
}

const PsdDocument* PsdStore::ParsedDocuments::Member(PsdPackage package,
                                                     const std::u16string& psdMember) {
    const ParsedMember* parsed = LoadMember(package, psdMember);
    return parsed != nullptr ? parsed->document.get() : nullptr;
}

const PsdModelElements* PsdStore::ParsedDocuments::MemberModels(PsdPackage package,
                                                                const std::u16string& psdMember) {
    const ParsedMember* parsed = LoadMember(package, psdMember);
    return parsed != nullptr ? &*parsed->models : nullptr;
}

void PsdStore::ParsedDocuments::Release(PsdPackage package, const std::u16string& psdMember) {
    members_.erase({package, psdMember});
}

bool PsdStore::ParsedDocuments::ReplacementsStayInModel() const {
    const XmlDocument* rules = extCaps_ ? extCaps_->GetXmlDocument() : nullptr;
    if (rules == nullptr) return true;
    // A rule replaces what its path's last step selects under the model, or
    // appends to the model's elements (see ApplyReplacements); a path
    // without a "/" between steps is skipped.
    bool inModel = true;
    rules->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return true;
        std::string txpath;
        if (inModel && view.Is(psd::kReplace) &&
            view.GetAttributeText(psd::kTxPath, XmlAttributeScope::AnyNamespace, txpath)) {
            const std::u16string path = Utf8ToWide(txpath);
            const std::size_t slash = LastStepSeparator(path);
            if (slash != std::u16string::npos &&
                !ReadsOnlyItsOwnChildren(std::u16string_view(path).substr(slash + 1)))
                inModel = false;
        }
        return false;
    });
    return inModel;
}

std::unique_ptr<CapsModel> PsdStore::ParseModel(std::u16string_view modelName,
                                                ParsedDocuments& parsed, ModelIdentity& identity,
                                                std::int32_t& checksum) {
    const ModelListRow* row = FindModel(modelName);
    if (row == nullptr) return nullptr;
    ZipArchiveReader* package = Package(row->package);
    if (package == nullptr || MainPackage() == nullptr || !parsed.LoadMain()) return nullptr;

    const std::u16string& psdMember = row->entry.psdMember;
    ParsedDocuments::ParsedMember* member = parsed.LoadMember(row->package, psdMember);
    PsdDocument* innerDocument = parsed.LoadInner();
    if (member == nullptr || innerDocument == nullptr) return nullptr;

    // The model elements were read before any patch, as a document parsed
    // for this model alone reads them.
    if (!ResolveModelId(*member->models, modelName, identity) || identity.modelId.empty())
        return nullptr;
    checksum = row->entry.checksum;
    const auto known = member->modified.find(checksum);
    const bool modified =
        known != member->modified.end()
            ? known->second
            : member->modified.emplace(checksum, IsPsdModified(psdMember, checksum, package))
                  .first->second;

    if (parsed.modelPatched_) {
        // The replace rules change only the elements of the model they name,
        // reading nothing of other models: the model built reads those of
        // its own id, which the rules of other names leave as they were. Its
        // own id's rules must not have been applied when it is asked for by
        // a clone id, whose rules apply instead.
        const bool shared = parsed.replacementsStayInModel_ &&
                            (identity.modelId == modelName ||
                             !member->replaced.contains(identity.modelId));
        if (!shared && !(member->replaced.empty() && !member->patched)) {
            // The member is parsed anew for this build, in place of the
            // shared parse, which is let go first: the call holds one parse
            // of the member, as a creation does, and the models after this
            // one share the new parse as they would have shared the first.
            parsed.Release(row->package, psdMember);
            member = parsed.LoadMember(row->package, psdMember);
            if (member == nullptr || !ResolveModelId(*member->models, modelName, identity))
                return nullptr;
        }
        PsdDocument& document = *member->document;
        if (!member->patched) {
            member->patched = true;
            ApplyPluginPatches(document, *parsed.main_, parsed.memberNames_);
            member->afterPatches = document.Growth();
        }
        if (parsed.extCaps_ && member->replaced.emplace(modelName).second) {
            document.RestoreGrowth(member->afterPatches);
            parsed.extCaps_->ApplyReplacements(modelName, document);
            member->grownByReplacements += document.Growth().added - member->afterPatches.added;
        }
    }
    PsdDocument& modelDocument = *member->document;
    if (!parsed.innerIndex_) {
        if (parsed.innerPatched_)
            ApplyPluginInnerPatches(*innerDocument, *parsed.main_, parsed.memberNames_);
        // The inner data is read by every model from one index of it.
        parsed.innerIndex_ = std::make_unique<PsdItemIndex>();
        parsed.innerIndex_->Build(*innerDocument, InnerItemPath());
    }

    if (!member->elementsById) {
        // What /psd/model[@id=...] selects, for every id in one walk.
        auto& byId = member->elementsById.emplace();
        if (const XmlDocument* tree = modelDocument.GetXmlDocument()) {
            tree->WalkElements([&byId](std::size_t depth, const XmlElementView& view) {
                if (depth == 0) return view.Is(psd::kPsd);
                const XmlAttributeValue id = view.GetAttribute(psd::kId);
                if (view.Is(psd::kModel) && id.HasValue()) byId[id.GetValue()].push_back(view);
                return false;
            });
        }
    }
    static const std::vector<XmlElementView> kNoElements;
    const auto found = member->elementsById->find(identity.modelId);
    const std::vector<XmlElementView>& elements =
        found != member->elementsById->end() ? found->second : kNoElements;
    if (!parsed.ChargeRereading(*member, identity.modelId, elements)) return nullptr;
    // Every build after the first reads the inner data again.
    const bool innerReadBefore = parsed.innerBuilt_;
    parsed.innerBuilt_ = true;

    const SpecFilterMap* specFilter =
        row->package == PsdPackage::Extension ? GetSpecFilter() : nullptr;
    std::unique_ptr<CapsModel> model =
        BuildModelFromPsd(identity.modelId, modelDocument, &elements, *innerDocument, Services(),
                          modified, specFilter, parsed.innerIndex_.get(), innerReadBefore);
    // The nodes that other models' replace rules added stay in a shared
    // member: once they pass what one build's patches may add, the next
    // build parses the member again, so that they never hold more memory
    // than that.
    if (member->grownByReplacements > kPatchGrowthAllowance)
        parsed.Release(row->package, psdMember);
    return model;
}

}  // namespace capsdb
