#include "capsdb/psd/psd_assembly.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <optional>
#include <span>
#include <unordered_set>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/parsed_documents.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/psd/psd_loader.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/xml/xml_element_store.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/xml/xml_path_evaluator.h"

namespace capsdb {

namespace {

constexpr std::u16string_view kPatchVersion = u"1.0";
constexpr std::u16string_view kPluginFolder = u"plugin";
constexpr std::u16string_view kPluginInnerData = u"plugininnerdata";
constexpr std::u16string_view kCheckSuffix = u".chk";
constexpr char16_t kExtCapsCheckMember[] = u"extcapsdata.chk";

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// "/{root}/{element}" and "/{root}/{element}[{n}]".
std::u16string RootChildPath(std::u16string_view root, std::u16string_view element) {
    std::u16string path = u"/";
    path += root;
    path += u"/";
    path += element;
    return path;
}

std::u16string Positioned(std::u16string path, std::u16string_view position) {
    path += u"[";
    path += position;
    path += u"]";
    return path;
}

// /psd/model[@id= '{model name}'], the name quoted as a literal.
std::u16string ModelPath(std::u16string_view modelName) {
    std::u16string path = RootChildPath(psd::kPsd, psd::kModel);
    path += u"[@";
    path += psd::kId;
    path += u"= ";
    path += XPathLiteral(modelName);
    path += u"]";
    return path;
}

// Whether a member is a plug-in patch: "plugin/<folder>/<file>" (a trailing
// empty piece not counted) whose name holds ".psd", and which holds
// "plugininnerdata" exactly when `innerData` is set.
bool IsPluginPatch(std::u16string_view member, bool innerData) {
    const TextList pieces = SplitText(member, u"/", true);
    if (pieces.size() != 3 || pieces[0] != kPluginFolder) return false;
    if (!Contains(member, u".psd") && !Contains(member, u".PSD")) return false;
    return Contains(member, kPluginInnerData) == innerData;
}

void ApplyPatches(PsdDocument& target, ZipArchiveReader& package,
                  const std::vector<std::u16string>& memberNames, bool innerData) {
    for (const std::u16string& member : memberNames) {
        if (!IsPluginPatch(member, innerData)) continue;
        const std::vector<std::uint8_t>* bytes =
            package.ReadEntryBuffered(member, kMaxXmlInputBytes);
        if (bytes == nullptr) continue;
        std::unique_ptr<PsdPatchDocument> patch;
        {
            const ParsedMemberShare::Parse parse(package, member);
            patch = PsdPatchDocument::Create(*bytes);
        }
        if (patch) patch->ApplyMerges(target);
    }
}

// The first "key" value of a ".chk" member, or nothing: the first "key"
// child of a "psdhash" root of version "1.0" (what PsdHashReader finds). The
// member is read as an element store, and only up to that key.
std::optional<std::int32_t> ReadCheckMember(ZipArchiveReader& package, std::u16string_view member) {
    const std::vector<std::uint8_t>* read = package.ReadEntryKept(member, kMaxXmlInputBytes);
    if (read == nullptr || read->empty()) return std::nullopt;
    const std::vector<std::uint8_t>& bytes = *read;
    const auto isKey = [](const XmlElementStore& store, const XmlElementStore::Element& element) {
        return element.depth == 1 && store.Name(element) == "key";
    };
    XmlElementStore store;
    ParsedMemberShare::Parse parse(package, member);
    const auto parsed = store.Parse(std::span<const std::uint8_t>(bytes),
                                    [&isKey](const XmlElementStore& read) {
                                        return isKey(read, read.Elements().back());
                                    });
    parse.Finish();
    if (parsed != XmlElementStore::ParseResult::Stored) return std::nullopt;
    const std::vector<XmlElementStore::Element>& elements = store.Elements();
    // The first attribute of the name, in any namespace, as the cursor reads it.
    const auto attribute = [&store](const XmlElementStore::Element& element,
                                    std::string_view name) -> const XmlElementStore::Attribute* {
        for (const XmlElementStore::Attribute& candidate : store.Attributes(element))
            if (store.Name(candidate) == name) return &candidate;
        return nullptr;
    };
    const XmlElementStore::Attribute* version = attribute(elements.front(), "version");
    if (store.Name(elements.front()) != "psdhash" || version == nullptr ||
        store.Value(*version) != "1.0")
        return std::nullopt;
    for (const XmlElementStore::Element& element : elements) {
        if (!isKey(store, element)) continue;
        const XmlElementStore::Attribute* value = attribute(element, "value");
        if (value == nullptr) return std::nullopt;
        return ParseCheckValue(Utf8ToWide(store.Value(*value)));
    }
    return std::nullopt;
}

}  // namespace

// ---- Patch documents --------------------------------------------------------

PsdPatchDocument::~PsdPatchDocument() = default;
ExtCapsDocument::~ExtCapsDocument() = default;

template <class Document>
std::unique_ptr<Document> PsdPatchDocument::CreateChecked(const std::vector<std::uint8_t>& bytes) {
    auto document = std::make_unique<Document>();
    if (!document->Load(bytes) || !document->CheckRoot()) return nullptr;
    return document;
}

std::unique_ptr<PsdPatchDocument> PsdPatchDocument::Create(const std::vector<std::uint8_t>& bytes) {
    return CreateChecked<PsdPatchDocument>(bytes);
}

std::unique_ptr<ExtCapsDocument> ExtCapsDocument::Create(const std::vector<std::uint8_t>& bytes) {
    return CreateChecked<ExtCapsDocument>(bytes);
}

bool PsdPatchDocument::Load(const std::vector<std::uint8_t>& bytes) {
    auto loaded = XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(bytes));
    if (!loaded) return false;
    document_ = std::move(loaded);
    bytes_ = bytes.size();
    index_.reset();
    document_->MoveToRoot();
    rootName_ = document_->GetName();
    return true;
}

bool PsdPatchDocument::CheckRoot() {
    if (!document_) return false;
    document_->MoveToRoot();
    if (document_->IsNotElement() || !IsAcceptedRoot(rootName_) || !CheckVersion(*document_))
        return false;
    const bool hasChild = document_->MoveToFirstChild();
    document_->MoveToRoot();
    return hasChild;
}

bool PsdPatchDocument::CheckVersion(const XmlDocument& document) const {
    const XmlAttributeValue version = document.GetAttribute(psd::kVersion);
    return version.HasValue() && version.GetValue() == kPatchVersion;
}

bool PsdPatchDocument::IsAcceptedRoot(std::u16string_view name) const {
    return name == psd::kPluginPsd || name == psd::kExtensionPsd;
}

bool ExtCapsDocument::IsAcceptedRoot(std::u16string_view name) const {
    return name == psd::kExtCapsPsd;
}

PsdPatchDocument::Section::Section(XmlElementView e) : element(e) {
    std::string text;
    element.GetAttributeText(psd::kTxPath, XmlAttributeScope::AnyNamespace, text);
    // A UTF-16 unit takes at most three bytes of UTF-8, and a byte that is
    // not UTF-8 decodes to one unit: text of more bytes than three times
    // the ceiling decodes to more units than the ceiling.
    if (text.size() > 3 * kMaxXPathTextUnits)
        txpath.assign(kMaxXPathTextUnits + 1, u' ');
    else
        txpath = Utf8ToWide(text);
}

const PsdPatchDocument::Index& PsdPatchDocument::GetIndex() const {
    if (index_) return *index_;
    index_.emplace();
    Index& index = *index_;
    index.elements = 0;
    if (!document_) return index;
    // Which list the open section at depth 1 went to, if any.
    std::vector<Section>* open = nullptr;
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        ++index.elements;
        if (depth == 0) return true;  // the root: its name is checked by the paths
        if (depth == 1) {
            open = view.Is(psd::kMerge)     ? &index.merges
                   : view.Is(psd::kReplace) ? &index.replaces
                                            : nullptr;
            if (open != nullptr) open->emplace_back(view);
        } else if (depth == 2 && open != nullptr) {
            open->back().children.push_back(view);
        }
        return true;  // every element counts
    });
    return index;
}

std::size_t PsdPatchDocument::ElementCount() const { return GetIndex().elements; }

namespace {

// Steps over `text` when `rest` starts with it.
bool Skip(std::u16string_view& rest, std::u16string_view text) {
    if (!rest.starts_with(text)) return false;
    rest.remove_prefix(text.size());
    return true;
}

// Steps over "[" + a position + "]", the position written in decimal from 1
// without leading zeros, as the steps write it; false for any other form.
bool SkipPosition(std::u16string_view& rest, std::size_t& position) {
    std::u16string_view text = rest;
    if (!Skip(text, u"[") || text.empty() || text.front() < u'1' || text.front() > u'9')
        return false;
    position = 0;
    while (!text.empty() && text.front() >= u'0' && text.front() <= u'9') {
        const std::size_t digit = text.front() - u'0';
        if (position > (static_cast<std::size_t>(-1) - digit) / 10) return false;
        position = position * 10 + digit;
        text.remove_prefix(1);
    }
    if (!Skip(text, u"]")) return false;
    rest = text;
    return true;
}

}  // namespace

std::optional<std::vector<XmlElementView>> PsdPatchDocument::SelectFromIndex(
    std::u16string_view xpath) const {
    std::u16string_view rest = xpath;
    if (!Skip(rest, u"/") || !Skip(rest, rootName_) || !Skip(rest, u"/")) return std::nullopt;
    // The root name must be what the path's first step tests: an element
    // name of plain letters (the accepted roots are).
    const Index& index = GetIndex();
    const std::vector<Section>* sections = nullptr;
    if (Skip(rest, psd::kMerge)) {
        sections = &index.merges;
    } else if (Skip(rest, psd::kReplace)) {
        sections = &index.replaces;
    } else {
        return std::nullopt;
    }
    std::vector<XmlElementView> selected;
    if (rest.empty()) {
        // /R/S: every section, when the root is the one the walk entered.
        if (!document_ || document_->IsNotElement()) return selected;
        for (const Section& section : *sections) selected.push_back(section.element);
        return selected;
    }
    std::size_t n = 0;
    if (!SkipPosition(rest, n) || !Skip(rest, u"/*")) return std::nullopt;
    const bool one = !rest.empty();
    std::size_t m = 0;
    if (one && (!SkipPosition(rest, m) || !rest.empty())) return std::nullopt;
    if (n > sections->size()) return selected;
    const std::vector<XmlElementView>& children = (*sections)[n - 1].children;
    if (!one) return children;
    if (m <= children.size()) selected.push_back(children[m - 1]);
    return selected;
}

namespace {

// Lets a document answer paths through a resolver for as long as it lives.
class PathResolverScope {
public:
    PathResolverScope(XmlDocument& document, XmlPathResolver resolver) : document_(document) {
        document_.SetPathResolver(std::move(resolver));
    }
    ~PathResolverScope() { document_.SetPathResolver(nullptr); }
    PathResolverScope(const PathResolverScope&) = delete;
    PathResolverScope& operator=(const PathResolverScope&) = delete;

private:
    XmlDocument& document_;
};

}  // namespace

template <class Apply>
void PsdPatchDocument::ApplySections(std::u16string_view sectionName, PsdDocument& target,
                                     const Apply& apply) const {
    if (!document_) return;
    // The patch's own elements fit once whatever its copies into several
    // destinations spend: before each element of a section is applied, the
    // document's growth budget and the creation's (for this patch only:
    // what the patch leaves is taken back) grow by what one copy of it
    // adds. Copying an element into more destinations, or elements that no
    // section holds, buys nothing. The patch document was charged its nodes
    // when it was parsed, so that one copy of every patch's elements stays
    // within what a creation parses.
    CreationBudget* const budget = CreationBudget::Current();
    std::optional<CreationBudgetShare> own;
    if (budget != nullptr) own.emplace(*budget, CreationBudget::Allowance{});
    // Each element of a section is one change, which selects its
    // destination (and its parent where it appends) with the section's
    // path: the patch's selection allowance is sized on them and on the
    // paths' text (PsdDocument::BeginPatch). A path past the ceiling counts
    // as one unit past it, as it is read.
    const Index& index = GetIndex();
    std::size_t changes = 0;
    std::size_t pathUnits = 0;
    for (const Section& section : sectionName == psd::kMerge ? index.merges : index.replaces) {
        const std::size_t units = std::min(section.txpath.size(), kMaxXPathTextUnits + 1);
        changes += section.children.size();
        pathUnits += section.children.size() * units;
    }
    target.BeginPatch(ElementCount(), ByteCount(), changes, pathUnits);
    {
        const PathResolverScope resolver(
            *document_, [this](std::u16string_view path) { return SelectFromIndex(path); });
        const std::u16string sectionsPath = RootChildPath(rootName_, sectionName);
        const auto select = [this](const std::u16string& path) {
            std::optional<std::vector<XmlElementView>> found = SelectFromIndex(path);
            return found ? std::move(*found) : std::vector<XmlElementView>();
        };
        const std::vector<Section>& sections =
            sectionName == psd::kMerge ? index.merges : index.replaces;
        // Every section, in order, unless the document's root is no element.
        const std::size_t sectionCount = select(sectionsPath).size();
        std::u16string n = u"1";
        for (std::size_t at = 0; at < sectionCount; ++at) {
            const std::u16string& destination = sections[at].txpath;
            const std::u16string childrenPath = Positioned(sectionsPath, n) + u"/*";
            n = IncrementDecimalString(n);
            const std::vector<XmlElementView> children = select(childrenPath);
            std::u16string m = u"1";
            for (std::size_t child = 0; child < children.size() && !target.IsPatchOverBudget();
                 ++child) {
                const XmlCopySize size = CopySizeOf(children[child]);
                target.AllowOwnCopy(size.counted);
                if (budget != nullptr) {
                    CreationBudget::Allowance share;
                    share.growth = size.nodes;
                    share.growthText = size.text;
                    budget->Extend(share);
                }
                apply(destination, Positioned(childrenPath, m));
                m = IncrementDecimalString(m);
            }
            if (target.IsPatchOverBudget()) break;
        }
    }
    target.EndPatch();
}

// The merges and replacements fall back to appending only after a path that
// selected nothing. A refused path (over the budget, or one whose operators
// the budget cannot count) selects nothing too, but it ends the patch, which
// is then refused whole: it never falls back, so that no second element of
// a name is added where the first would have been merged or replaced.

void PsdPatchDocument::ApplyMerges(PsdDocument& target) const {
    ApplySections(psd::kMerge, target,
                  [&](const std::u16string& destination, const std::u16string& source) {
                      if (target.Merge(destination, source, *document_, psd::kName) ||
                          target.IsPatchOverBudget())
                          return;
                      // Under the parent of the path's last step: a "/" in a
                      // predicate or a literal separates no steps.
                      const std::size_t slash = LastStepSeparator(destination);
                      if (slash != std::u16string::npos) {
                          target.Append(std::u16string_view(destination).substr(0, slash), source,
                                        *document_);
                      }
                  });
}

const XmlPath& ExtCapsDocument::RuleStep(std::u16string_view text) const {
    const std::lock_guard<std::mutex> lock(ruleStepsMutex_);
    const std::u16string key(text);
    auto found = ruleSteps_.find(key);
    if (found == ruleSteps_.end())
        found = ruleSteps_.emplace(key, std::make_unique<const XmlPath>(XmlPath::Read(text))).first;
    return *found->second;
}

void ExtCapsDocument::ApplyReplacements(std::u16string_view modelName, PsdDocument& target) const {
    const std::u16string modelPath = ModelPath(modelName);
    // The model's path is read once for its rules; each rule's step once
    // for all the models it is applied to, then joined to the model's path.
    std::optional<XmlPath> modelPathRead;
    // Only the last step of the path counts, under the requested model; a
    // path without a "/" between steps is skipped.
    ApplySections(psd::kReplace, target,
                  [&](const std::u16string& txpath, const std::u16string& source) {
                      const std::size_t slash = LastStepSeparator(txpath);
                      if (slash == std::u16string::npos) return;
                      const std::u16string_view step = std::u16string_view(txpath).substr(slash + 1);
                      const std::u16string destination = modelPath + u"/" + std::u16string(step);
                      if (!modelPathRead) modelPathRead = XmlPath::Read(modelPath);
                      // A destination that cannot be joined so is read whole.
                      const std::optional<XmlPath> joined = XmlPath::Join(*modelPathRead, RuleStep(step));
                      const bool replaced = joined ? target.Replace(*joined, destination, source, *document_)
                                                   : target.Replace(destination, source, *document_);
                      if (!replaced && !target.IsPatchOverBudget())
                          target.Append(modelPath, source, *document_);
                  });
}

// ---- Assembly ------------------------------------------------------------------

std::int32_t ParseCheckValue(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t magnitude = 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char16_t unit = text[i];
        int digit;
        if (unit >= u'0' && unit <= u'9') {
            digit = unit - u'0';
        } else if (unit >= u'a' && unit <= u'f') {
            digit = unit - u'a' + 10;
        } else if (unit >= u'A' && unit <= u'F') {
            digit = unit - u'A' + 10;
        } else {
            break;
        }
        digits = true;
        magnitude = magnitude * 16 + digit;
        if (magnitude > std::int64_t{1} << 31) return 0;  // does not fit, whatever follows
    }
    if (!digits) return 0;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<std::int32_t>(value);
}

bool IsPsdModified(std::u16string_view psdMember, std::int32_t checksum,
                   ZipArchiveReader* package) {
    if (package == nullptr) return true;
    const std::size_t dot = psdMember.rfind(u'.');
    std::u16string checkMember(dot == std::u16string_view::npos ? psdMember
                                                                : psdMember.substr(0, dot));
    checkMember += kCheckSuffix;
    const std::optional<std::int32_t> own = ReadCheckMember(*package, checkMember);
    if (!own) return true;
    const std::int32_t extCaps = ReadCheckMember(*package, kExtCapsCheckMember).value_or(0);
    const std::uint32_t expected =
        static_cast<std::uint32_t>(*own) + static_cast<std::uint32_t>(extCaps);
    return static_cast<std::uint32_t>(checksum) != expected;
}

bool ResolveModelId(const PsdDocument& document, std::u16string_view modelName,
                    ModelIdentity& identity) {
    if (document.GetXmlDocument() == nullptr) return false;
    // One walk over the root's "model" children and their "clonemodel"
    // children, the clone ids grouped by model id as a selection by id would
    // find them.
    return ResolveModelId(PsdModelElements(document), modelName, identity);
}

bool ResolveModelId(const PsdModelElements& models, std::u16string_view modelName,
                    ModelIdentity& identity) {
    const std::u16string* carrier = models.CarrierOf(modelName);
    if (carrier == nullptr) return false;
    identity.modelId = *carrier;
    identity.cloneIds = models.CloneIdsOf(*carrier);
    return true;
}

std::unique_ptr<PsdDocument> LoadInnerDocument(ZipArchiveReader& package, bool readOnly) {
    const std::vector<std::uint8_t>* bytes =
        package.ReadEntryKept(kInnerDataMember, kMaxXmlInputBytes);
    if (bytes == nullptr || bytes->empty()) return nullptr;
    return readOnly ? PsdDocument::CreateReadOnly(*bytes) : PsdDocument::Create(*bytes);
}

std::uint64_t ParsedMemberBytes(ZipArchiveReader& package) {
    // The documents are read up to the XML input ceiling: the model
    // documents of the package's folder (ListPsdMembers), the inner data,
    // the extension capabilities and the action document among them, the
    // plug-in patches and the check members beside them. The model list and
    // the spec filter are read up to the member ceiling. A member of any
    // other name or folder, or one recorded as larger than its ceiling, is
    // never read.
    return package.StoredBytesWithin([](std::u16string_view name) -> std::uint64_t {
        if (name == kModelListMember || name == kSpecFilterMember)
            return ZipArchiveReader::kMaxEntrySize;
        const bool topLevel = name.find(u'/') == std::u16string_view::npos;
        if ((topLevel && (Contains(name, u".psd") || name.ends_with(kCheckSuffix))) ||
            IsPluginPatch(name, true) || IsPluginPatch(name, false))
            return kMaxXmlInputBytes;
        return 0;
    });
}

bool HasPluginPatches(const std::vector<std::u16string>& memberNames, bool innerData) {
    for (const std::u16string& member : memberNames) {
        if (IsPluginPatch(member, innerData)) return true;
    }
    return false;
}

void ApplyPluginPatches(PsdDocument& modelDocument, ZipArchiveReader& package,
                        const std::vector<std::u16string>& memberNames) {
    ApplyPatches(modelDocument, package, memberNames, false);
}

void ApplyPluginInnerPatches(PsdDocument& innerDocument, ZipArchiveReader& package,
                             const std::vector<std::u16string>& memberNames) {
    ApplyPatches(innerDocument, package, memberNames, true);
}

std::unique_ptr<ExtCapsDocument> LoadExtCaps(ZipArchiveReader& package) {
    const std::vector<std::uint8_t>* bytes =
        package.ReadEntryKept(kExtCapsDataMember, kMaxXmlInputBytes);
    if (bytes == nullptr) return nullptr;
    return ExtCapsDocument::Create(*bytes);
}

void ApplyExtCaps(std::u16string_view modelName, PsdDocument& modelDocument,
                  ZipArchiveReader& package) {
    if (auto rules = LoadExtCaps(package)) rules->ApplyReplacements(modelName, modelDocument);
}

std::unique_ptr<CapsModel> PsdStore::ParseModel(std::u16string_view modelName,
                                                ModelIdentity& identity, std::int32_t& checksum) {
    ParsedDocuments parsed(*this);
    return ParseModel(modelName, parsed, identity, checksum);
}

}  // namespace capsdb
