#pragma once
// The action document "actiondata.psd" of the main package names capability
// items and gives them chain entries, corrections and unit conversions.
// LoadItemActions wraps each named item of a model in the matching item
// filters and caches the filters in the host's storage under
// "CDB_ACTIONPSD", together with the model name and the package's write
// stamp, so that the next initialisation for the same model and package
// takes them from there without reading the document.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_selection.h"

namespace capsdb {

class CapsModel;
class HostServices;
class HostStorage;
class ZipArchiveReader;

// The host value that holds the cached filters.
inline constexpr char kActionCacheValueName[] = "CDB_ACTIONPSD";
// The largest raw length of that value: the filters of one action document
// (well under 1 MB), which take about twice their document's size there.
inline constexpr std::uint32_t kMaxActionCacheRawLength = 8u * 1024 * 1024;
// The package member that holds the action document.
inline constexpr char16_t kActionDocumentMember[] = u"actiondata.psd";

// The most entries and conditions that the three passes over an action
// document may read beyond one reading of each. Each item element reads the
// entries of every item element of its name, so a name given to many
// elements makes the passes read far more than the document holds; a real
// document gives each name to one element and reads nothing twice.
inline constexpr std::size_t kMaxActionDocumentRereads = std::size_t{1} << 16;

// The most UTF-16 units of the paths that the three passes build and read
// back. Each entry's path holds its item's name, so a long name on an item
// with many entries makes the passes build far more path text than the
// document holds; real documents, of short names, stay far below.
inline constexpr std::size_t kMaxActionDocumentPathUnits = std::size_t{1} << 26;

// The kinds of entries under an item element, in the order of the passes.
enum class ActionEntryKind { Chain, Correction, Conversion };

// The paths of the passes over an action document:
// /actionpsd/item, the item elements;
inline constexpr char16_t kActionItemsPath[] = u"/actionpsd/item";
// /actionpsd/item[@name=L], L the XPath literal of the name: the item
// elements of that name;
std::u16string ActionItemPath(std::u16string_view name);
// the item path + "/" + the kind's element name: their entry elements of
// that kind;
std::u16string ActionEntriesPath(std::u16string_view itemPath, ActionEntryKind kind);
// the entries path + "[" + n + "]", n a 1-based decimal position: the n-th
// entry element of that kind under each of them, whose "condition" children
// give the n-th entry its conditions.
std::u16string ActionEntryPath(std::u16string_view entriesPath, std::u16string_view position);

// An entry element ("chain", "correction" or "conversionchain") and the
// "condition" elements under it, in document order. Both are read in place
// and stay valid while their document lives.
struct ActionEntryElement {
    XmlElementView element;
    std::vector<XmlElementView> conditions;
};

// A parsed action document; only alive while the document is read. One walk
// over the document, when it is made, gathers its item elements with their
// entry elements and conditions and groups them by name, so that the paths
// of the passes are answered without an evaluation per item.
class ActionDocument : public XmlDocumentHolder {
public:
    explicit ActionDocument(std::unique_ptr<XmlDocument> document);
    ~ActionDocument() override;

    // The answer of the index, with the same elements in the same order as
    // libxml2's, for the paths the passes build (written as the functions
    // above write them, the positions without leading zeros):
    //   the items path, an entries path, an entry path + "/condition".
    // Nullopt for any other path. In time proportional to the path and the
    // answer (and the named group's items).
    std::optional<std::vector<XmlElement>> SelectIndexed(std::u16string_view xpath) const override;

    // The entries and conditions that the three passes read (for each item
    // element, those of every item element of its name) beyond one reading
    // of each.
    std::size_t Rereads() const;
    // The UTF-16 units of the paths that the three passes build: for each
    // item element and kind, its entries path and an entry path with
    // "/condition" for each entry element of that kind of its name.
    std::size_t PathUnits() const;

private:
    struct Item {
        XmlElementView element;
        std::u16string name;  // the first "name" in any namespace, as the passes read it
        std::array<std::vector<ActionEntryElement>, 3> entries;
        std::size_t reads = 0;  // its entries and their conditions
    };
    struct Group {
        std::vector<std::size_t> items;  // positions in items_
        std::size_t reads = 0;
        std::array<std::size_t, 3> entries{};  // of each kind, under all its items
    };
    const Group* FindGroup(std::u16string_view name) const;

    std::vector<Item> items_;
    // The item elements by their "name" in no namespace, as [@name=L]
    // compares it; elements without it are in no group.
    std::map<std::u16string, Group, std::less<>> groups_;
};

// Puts the model's filters in place: from the cache when it matches the
// model and the package and at least one filter from it was placed, else
// from the action document (which rewrites the cache). True when the
// filters came from the cache or the document was read; false when
// neither was possible.
bool LoadItemActions(const HostServices* hostServices, CapsModel* model, const HostStorage& storage,
                     const std::u16string& modelName);

// Computes the package stamp (empty when the package's write stamp cannot be
// read) and places the cached filters when the cache's model name and stamp
// match. True when at least one filter was placed; an exception while the
// filters are read ends the reading, and the filters placed so far stay.
bool ReadCachedActions(const HostServices* hostServices, CapsModel* model,
                       std::u16string& packageStamp, const HostStorage& storage,
                       const std::u16string& modelName);

// Reads the action document of the main package, puts its filters in place
// (first every chain filter, then every correction filter, then every
// conversion chain filter, each pass in document order) and writes the
// cache. False when the package or the document cannot be opened; other
// exceptions pass to the caller.
bool ParseActions(CapsModel* model, const std::u16string& packageStamp, const HostStorage& storage,
                  const std::u16string& modelName);

// The main package's path, beside this module.
std::u16string PackagePathOfModule();

// The package's action document, or null when the member is missing, empty
// or not well-formed XML, or when its passes would read more than
// kMaxActionDocumentRereads entries and conditions again or build more than
// kMaxActionDocumentPathUnits of path text.
std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package);

}  // namespace capsdb
