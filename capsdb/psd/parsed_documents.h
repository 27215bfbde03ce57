#pragma once
// PsdStore::ParsedDocuments: the documents that the models of one store are
// built from, each read and parsed once for many builds.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/psd/psd_store.h"

namespace capsdb {

class PsdItemIndex;

// What building many models of one store reads, each document read and
// parsed once: the main package's member names, its extension capabilities
// and its inner data (indexed once for the loader), and each PSD member with
// its model elements indexed by id. The plug-in patches are applied to a
// document once; the replace rules of the extension capabilities, which
// differ by model, are applied once per model name, each model's from the
// growth allowance its own build would have. A model whose member could not
// be shared so that it comes out as it would alone (replace rules whose
// last steps may select or read beyond their model's children, a clone id
// whose model's rules were applied already) is built from a parse of the
// member for it alone; a shared member that other models' rules have grown
// far is parsed again. Borrows the store.
class PsdStore::ParsedDocuments {
public:
    explicit ParsedDocuments(PsdStore& store);
    ~ParsedDocuments();
    ParsedDocuments(const ParsedDocuments&) = delete;
    ParsedDocuments& operator=(const ParsedDocuments&) = delete;

    // The PSD member `psdMember` of `package`, parsed as the models are
    // built from it; null when it cannot be read or parsed.
    const PsdDocument* Member(PsdPackage package, const std::u16string& psdMember);
    // The model elements of that member, read before any patch; null when
    // the member is null.
    const PsdModelElements* MemberModels(PsdPackage package, const std::u16string& psdMember);
    // Lets go of the member's documents once its models are built; a model
    // asked for later parses it again.
    void Release(PsdPackage package, const std::u16string& psdMember);

private:
    friend class PsdStore;
    struct ParsedMember;

    // Reads the main package's member names and extension capabilities;
    // false when there is no main package.
    bool LoadMain();
    ParsedMember* LoadMember(PsdPackage package, const std::u16string& psdMember);
    // The member parsed anew, kept by the caller; null when it cannot be
    // read or parsed.
    std::unique_ptr<ParsedMember> ParseMember(PsdPackage package, const std::u16string& psdMember);
    // The inner data, parsed (not yet patched); null when it does not load.
    PsdDocument* LoadInner();
    // Whether the replace rules' changes stay inside the elements of the
    // model they are applied to.
    bool ReplacementsStayInModel() const;
    // Parses a document that is held for several builds (parse()) within
    // what one creation may parse, less the nodes of the documents held
    // already, and adds the nodes it built to them and, when given, to
    // *nodes (a member, whose nodes are taken back when it is released).
    template <class Parse>
    auto ParseResident(Parse parse, std::size_t* nodes = nullptr);
    // Charges a build what it reads again of a member parsed for an earlier
    // one; false when the budget refuses it.
    bool ChargeRereading(ParsedMember& member, const std::u16string& modelId,
                         const std::vector<XmlElementView>& elements);

    PsdStore& store_;
    // The nodes of the documents held (the extension capabilities, the
    // inner data, the members parsed), as their parses were charged.
    std::size_t resident_ = 0;
    bool mainLoaded_ = false;
    ZipArchiveReader* main_ = nullptr;
    std::vector<std::u16string> memberNames_;
    std::unique_ptr<ExtCapsDocument> extCaps_;
    bool modelPatched_ = false;
    bool innerPatched_ = false;
    bool replacementsStayInModel_ = true;
    bool innerTried_ = false;
    bool innerBuilt_ = false;
    std::unique_ptr<PsdDocument> inner_;
    // The loader's index of the inner data, made once its patches are
    // applied.
    std::unique_ptr<PsdItemIndex> innerIndex_;
    std::map<std::pair<PsdPackage, std::u16string>, std::unique_ptr<ParsedMember>> members_;
};

}  // namespace capsdb
