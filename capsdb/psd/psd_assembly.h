#pragma once
// Assembly of the documents from which a model is built: the model's PSD
// member, the main package's "innerdata.psd", the plug-in patches of the main
// package ("plugin/<folder>/<file>.psd") and the replace rules of its
// "extcapsdata.psd"; and the check of the model's ".chk" member that tells
// whether the model's PSD was modified.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capsdb/xml/xml_selection.h"

namespace capsdb {

class CapsModel;
class PsdDocument;
class PsdModelElements;
class PsdStore;
class XmlPath;
class ZipArchiveReader;

// The id of the "model" element that defines a model, and the ids of its
// "clonemodel" elements in document order.
struct ModelIdentity {
    std::u16string modelId;
    std::vector<std::u16string> cloneIds;

    friend bool operator==(const ModelIdentity&, const ModelIdentity&) = default;
};

// A plug-in patch document: a "pluginpsd" or "extensionpsd" root of version
// "1.0" with at least one child node, holding "merge" elements whose
// "txpath" names where their element children are merged into a target.
class PsdPatchDocument : public XmlDocumentHolder {
public:
    // A loaded document that passes CheckRoot, or null.
    static std::unique_ptr<PsdPatchDocument> Create(const std::vector<std::uint8_t>& bytes);

    PsdPatchDocument() = default;
    ~PsdPatchDocument() override;

    // Loads the bytes and keeps the root element's name; false when they do
    // not load as XML.
    virtual bool Load(const std::vector<std::uint8_t>& bytes);
    // The root check of this kind of document; the cursor stays on the root.
    virtual bool CheckRoot();
    // True when the cursor element's "version" is exactly "1.0".
    virtual bool CheckVersion(const XmlDocument& document) const;

    // For the n-th "merge" and its m-th element child S: merges S into what
    // the merge's "txpath" P selects in `target`, children keyed by "name";
    // when P selected nothing and holds a "/" outside its predicates and
    // literals, appends S under P's parent path: P up to the last such "/"
    // (LastStepSeparator). A path that the patch's budget refuses refuses the
    // patch whole, and nothing is appended for it.
    void ApplyMerges(PsdDocument& target) const;

    const std::u16string& RootName() const { return rootName_; }

    // The elements that the paths the patch steps build select, answered
    // from one walk of the document (made at the first call), in document
    // order, as libxml2 answers them; R being the root name kept at load and
    // S "merge" or "replace":
    //   /R/S, /R/S[n]/* and /R/S[n]/*[m],
    // n and m written in decimal from 1 without leading zeros. Nullopt for
    // any other path.
    std::optional<std::vector<XmlElementView>> SelectFromIndex(std::u16string_view xpath) const;
    // The elements of the document, counted by the same walk.
    std::size_t ElementCount() const;
    // The size of the document as loaded.
    std::size_t ByteCount() const { return bytes_; }

protected:
    // The "merge" and "replace" children of the root and their element
    // children, as one walk finds them.
    struct Section {
        explicit Section(XmlElementView e);
        XmlElementView element;
        std::vector<XmlElementView> children;
        // The section's "txpath", decoded once for the document's life (the
        // models of one call all apply it). Text longer than any path that
        // is read (kMaxXPathTextUnits) is not decoded: it stands as text of
        // that ceiling and one unit more, which every step reads as it reads
        // any text over the ceiling (a refused path without a separator).
        std::u16string txpath;
    };
    struct Index {
        std::vector<Section> merges;
        std::vector<Section> replaces;
        std::size_t elements;  // set by the walk
    };
    const Index& GetIndex() const;
    // Merges or replaces: `apply` (the section's "txpath", the source path
    // of one of its children) for each child of each section, under
    // `target`'s growth budget; refused whole when it goes over. Meanwhile
    // the document answers the paths SelectFromIndex knows from the index,
    // also to `target`'s operations that take them as their source.
    template <class Apply>
    void ApplySections(std::u16string_view sectionName, PsdDocument& target,
                       const Apply& apply) const;

    // The accepted root names.
    virtual bool IsAcceptedRoot(std::u16string_view name) const;
    // Load and CheckRoot on a new document of the derived kind.
    template <class Document>
    static std::unique_ptr<Document> CreateChecked(const std::vector<std::uint8_t>& bytes);

    std::u16string rootName_;
    std::size_t bytes_ = 0;
    mutable std::optional<Index> index_;
};

// The replace-rule document "extcapsdata.psd": an "extcapspsd" root of
// version "1.0" with at least one child node, holding "replace" elements.
class ExtCapsDocument : public PsdPatchDocument {
public:
    static std::unique_ptr<ExtCapsDocument> Create(const std::vector<std::uint8_t>& bytes);

    ExtCapsDocument() = default;
    ~ExtCapsDocument() override;

    // For the n-th "replace" whose "txpath" P holds a "/" outside its
    // predicates and literals, and its m-th element child S: replaces the
    // children of the model elements whose id is `modelName` that the last
    // step of P (after the last such "/") selects by a copy of S, or appends
    // S to those model elements when that step selected nothing. A path that
    // the budget refuses refuses the rules whole, as ApplyMerges does.
    void ApplyReplacements(std::u16string_view modelName, PsdDocument& target) const;

protected:
    bool IsAcceptedRoot(std::u16string_view name) const override;

private:
    // The last step of a rule's path, read once for the document's life
    // (the models of one call all use it), by its text.
    const XmlPath& RuleStep(std::u16string_view text) const;

    mutable std::mutex ruleStepsMutex_;
    mutable std::unordered_map<std::u16string, std::unique_ptr<const XmlPath>> ruleSteps_;
};

// Whether the PSD member counts as modified: true unless its ".chk" member
// (the name up to its last "." followed by ".chk") holds a first "key" whose
// hexadecimal "value", plus that of "extcapsdata.chk" (0 when unusable),
// equals `checksum` in 32-bit arithmetic. A null package counts as modified.
bool IsPsdModified(std::u16string_view psdMember, std::int32_t checksum, ZipArchiveReader* package);

// The first model element (of /psd/model, in document order) whose id, or
// one of whose clone ids, equals `modelName`; false when there is none.
bool ResolveModelId(const PsdDocument& document, std::u16string_view modelName,
                    ModelIdentity& identity);
// The same over the model elements of a document read before (an id met
// again answers as it did the first time).
bool ResolveModelId(const PsdModelElements& models, std::u16string_view modelName,
                    ModelIdentity& identity);

// "innerdata.psd" of the package as a PSD document, read-only when
// `readOnly` (see PsdDocument::CreateReadOnly); null when it is missing,
// empty or fails the root check.
std::unique_ptr<PsdDocument> LoadInnerDocument(ZipArchiveReader& package, bool readOnly = false);

// Whether `memberNames` hold a plug-in patch (see ApplyPluginPatches) of the
// inner document (`innerData`) or of the model document.
bool HasPluginPatches(const std::vector<std::u16string>& memberNames, bool innerData);

// The bytes of the package file that the members of `package` which work on
// the whole package may parse take in (ZipArchiveReader::StoredBytesWithin):
// the members of its own folder whose name holds ".psd" (model documents,
// the inner data, the extension capabilities and their replace rules, the
// action document) and its check members (".chk"), and the plug-in patches,
// each when it is recorded within kMaxXmlInputBytes, which it is read up
// to; its model list and its spec filter within the member ceiling. The
// most that its members can earn (ParsedMemberShare, which never grants a
// member more than its stored bytes buy): a member of any other name or
// folder, or one recorded as larger than its ceiling, is never parsed and
// counts nothing.
std::uint64_t ParsedMemberBytes(ZipArchiveReader& package);

// Applies the plug-in patches among `memberNames` (lower-cased, in ascending
// order) of `package`: members "plugin/<folder>/<file>" whose name holds
// ".psd"; those that also hold "plugininnerdata" patch the inner document,
// the others the model document. Members that cannot be read or loaded are
// skipped.
void ApplyPluginPatches(PsdDocument& modelDocument, ZipArchiveReader& package,
                        const std::vector<std::u16string>& memberNames);
void ApplyPluginInnerPatches(PsdDocument& innerDocument, ZipArchiveReader& package,
                             const std::vector<std::u16string>& memberNames);

// The package's "extcapsdata.psd"; null when it is missing or rejected.
std::unique_ptr<ExtCapsDocument> LoadExtCaps(ZipArchiveReader& package);

// Applies the replace rules of the package's "extcapsdata.psd" to the model
// `modelName` in `modelDocument`; a missing or rejected member changes
// nothing.
void ApplyExtCaps(std::u16string_view modelName, PsdDocument& modelDocument,
                  ZipArchiveReader& package);

// A ".chk" value: leading blanks skipped, an optional sign, then hexadecimal
// digits up to the first other character; 0 when there are none or the
// value does not fit a signed 32-bit integer.
std::int32_t ParseCheckValue(std::u16string_view text);

}  // namespace capsdb
