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
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/psd_loader.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {

// A PSD member as the models are built from it: parsed once, its model
// elements read before any patch, whether the plug-in patches have been
// applied to it, the model names whose replace rules have been, and the
// modified flag of each checksum asked about.
struct PsdStore::ParsedDocuments::ParsedMember {
    std::unique_ptr<PsdDocument> document;
    std::optional<PsdModelElements> models;
    // Each id and clone id to the id of the first model element that carries
    // it (as ResolveModelId finds it).
    std::unordered_map<std::u16string_view, std::u16string_view> modelOf;
    bool patched = false;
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
    // build after the first from the same parsed documents reads them again:
    // it is charged the elements it reads (its model elements and the inner
    // data) as nodes, so that many models built from one member spend the
    // budget as their documents parsed again would, and none goes unpaid.
    std::size_t reread = 0;
    if (innerBuilt_) {
        if (!innerElements_) {
            innerElements_ = 0;
            if (const XmlDocument* tree = inner_ ? inner_->GetXmlDocument() : nullptr) {
                tree->WalkElements([this](std::size_t, const XmlElementView&) {
                    ++*innerElements_;
                    return true;
                });
            }
        }
        reread += *innerElements_;
    }
    innerBuilt_ = true;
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
    extCaps_ = LoadExtCaps(*main_);
    modelPatched_ = extCaps_ != nullptr || HasPluginPatches(memberNames_, false);
    innerPatched_ = HasPluginPatches(memberNames_, true);
    replacementsStayInModel_ = ReplacementsStayInModel();
    return true;
}

PsdStore::ParsedDocuments::ParsedMember* PsdStore::ParsedDocuments::LoadMember(
    PsdPackage package, const std::u16string& psdMember) {
    if (!LoadMain()) return nullptr;
    std::unique_ptr<ParsedMember>& parsed = members_[{package, psdMember}];
    if (parsed) return parsed->document ? parsed.get() : nullptr;
    parsed = std::make_unique<ParsedMember>();
    ZipArchiveReader* reader = store_.Package(package);
    if (reader == nullptr) return nullptr;
    {
        // The member's bytes are let go once parsed, before the build.
        std::vector<std::uint8_t> bytes;
        if (!reader->ReadEntry(psdMember, bytes, kMaxXmlInputBytes)) return nullptr;
        parsed->document =
            modelPatched_ ? PsdDocument::Create(bytes) : PsdDocument::CreateReadOnly(bytes);
    }
    if (!parsed->document) return nullptr;
    parsed->models.emplace(*parsed->document);
    // The ids in document order, each once; the first id that carries a
    // name, as its own or a clone's, keeps it.
    std::unordered_set<std::u16string_view> idsDone;
    for (const std::u16string& id : parsed->models->Ids()) {
        if (!idsDone.insert(id).second) continue;
        parsed->modelOf.emplace(id, id);
        for (const std::u16string& clone : parsed->models->CloneIdsOf(id))
            parsed->modelOf.emplace(clone, id);
    }
    return parsed.get();
}

PsdDocument* PsdStore::ParsedDocuments::LoadInner() {
    if (!innerTried_ && LoadMain()) {
        innerTried_ = true;
        inner_ = LoadInnerDocument(*main_, !innerPatched_);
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

namespace {

// Whether `step` is one child step: a name (or "*") and predicates in
// brackets, nothing else. Such a step under a model's path selects children
// of that model's elements only, whatever the predicates test.
bool IsChildStep(std::u16string_view step) {
    const auto isNameUnit = [](char16_t unit) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'-' || unit == u'.';
    };
    std::size_t i = 0;
    if (!step.empty() && step[0] == u'*') {
        i = 1;
    } else {
        if (step.empty() || !isNameUnit(step[0]) || step[0] == u'-' || step[0] == u'.' ||
            (step[0] >= u'0' && step[0] <= u'9'))
            return false;
        while (i < step.size() && isNameUnit(step[i])) ++i;
    }
    while (i < step.size()) {
        if (step[i] != u'[') return false;
        std::size_t depth = 0;
        char16_t quote = 0;
        for (; i < step.size(); ++i) {
            const char16_t unit = step[i];
            if (quote != 0) {
                if (unit == quote) quote = 0;
            } else if (unit == u'\'' || unit == u'"') {
                quote = unit;
            } else if (unit == u'[') {
                ++depth;
            } else if (unit == u']' && --depth == 0) {
                break;
            }
        }
        if (i == step.size()) return false;
        ++i;
    }
    return true;
}

}  // namespace

bool PsdStore::ParsedDocuments::ReplacementsStayInModel() const {
    const XmlDocument* rules = extCaps_ ? extCaps_->GetXmlDocument() : nullptr;
    if (rules == nullptr) return true;
    // A rule replaces what its path's last step selects under the model, or
    // appends to the model's elements (see ApplyReplacements).
    bool inModel = true;
    rules->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return true;
        std::string txpath;
        if (inModel && view.Is(psd::kReplace) &&
            view.GetAttributeText(psd::kTxPath, XmlAttributeScope::AnyNamespace, txpath)) {
            const std::u16string path = Utf8ToWide(txpath);
            const std::size_t slash = path.rfind(u'/');
            if (slash != std::u16string::npos &&
                !IsChildStep(std::u16string_view(path).substr(slash + 1)))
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

    ParsedDocuments::ParsedMember* member = parsed.LoadMember(row->package, row->entry.psdMember);
    PsdDocument* innerDocument = parsed.LoadInner();
    if (member == nullptr || innerDocument == nullptr) return nullptr;
    PsdDocument& modelDocument = *member->document;

    // The model elements were read before any patch, as a document parsed
    // for this model alone reads them.
    const auto carrier = member->modelOf.find(modelName);
    if (carrier == member->modelOf.end() || carrier->second.empty()) return nullptr;
    identity.modelId = carrier->second;
    identity.cloneIds = member->models->CloneIdsOf(carrier->second);
    checksum = row->entry.checksum;
    const auto known = member->modified.find(checksum);
    const bool modified =
        known != member->modified.end()
            ? known->second
            : member->modified
                  .emplace(checksum, IsPsdModified(row->entry.psdMember, checksum, package))
                  .first->second;

    if (parsed.modelPatched_) {
        // The replace rules change only the elements of the model they name:
        // the model built reads those of its own id, which the rules of other
        // names leave as they were. Its own id's rules must not have been
        // applied when it is asked for by a clone id, whose rules apply
        // instead.
        const bool shared = parsed.replacementsStayInModel_ &&
                            (identity.modelId == modelName ||
                             !member->replaced.contains(identity.modelId));
        if (!shared && !(member->replaced.empty() && !member->patched)) {
            ParsedDocuments alone(*this);
            return ParseModel(modelName, alone, identity, checksum);
        }
        if (!member->patched) {
            member->patched = true;
            ApplyPluginPatches(modelDocument, *parsed.main_, parsed.memberNames_);
        }
        if (parsed.extCaps_ && member->replaced.emplace(modelName).second)
            parsed.extCaps_->ApplyReplacements(modelName, modelDocument);
    }
    if (parsed.innerPatched_ && !parsed.innerPatchesApplied_) {
        parsed.innerPatchesApplied_ = true;
        ApplyPluginInnerPatches(*innerDocument, *parsed.main_, parsed.memberNames_);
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

    const SpecFilterMap* specFilter =
        row->package == PsdPackage::Extension ? GetSpecFilter() : nullptr;
    return BuildModelFromPsd(identity.modelId, modelDocument, &elements, *innerDocument,
                             Services(), modified, specFilter);
}

}  // namespace capsdb
