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

// The kinds of entries under an item element, in the order of the passes.
enum class ActionEntryKind { Chain, Correction, Conversion };

// An entry element ("chain", "correction" or "conversionchain") as an item's
// pass reads it: the element, and the "condition" elements whose conditions
// it takes. Both are read in place and stay valid while their document lives.
struct ActionEntryElement {
    XmlElementView element;
    std::vector<XmlElementView> conditions;
};

// A parsed action document; only alive while the document is read. One walk
// over the document, when it is made, gathers its item elements with their
// entry elements and conditions and groups them by name, so that the passes
// read what the paths of the action document select without an evaluation
// per item.
class ActionDocument : public XmlDocumentHolder {
public:
    explicit ActionDocument(std::unique_ptr<XmlDocument> document);
    ~ActionDocument() override;

    // The "name" of each element that /actionpsd/item selects, in document
    // order (the first "name" in any namespace; empty when it has none).
    const std::vector<std::u16string>& ItemNames() const { return itemNames_; }
    // With P = /actionpsd/item[@name=L] + "/" + the kind's element name, L
    // the XPath literal of `name`: the elements that P selects, in document
    // order, the n-th with the elements that P[n]/condition selects (those
    // under the n-th entry element of that kind of every item element of the
    // name), in document order.
    std::vector<ActionEntryElement> Entries(std::u16string_view name, ActionEntryKind kind) const;
    // The entries and conditions that the three passes read (for each item
    // element, those of every item element of its name) beyond one reading
    // of each.
    std::size_t Rereads() const;

private:
    struct Item {
        std::array<std::vector<ActionEntryElement>, 3> entries;
        std::size_t reads = 0;  // its entries and their conditions
    };
    struct Group {
        std::vector<std::size_t> items;  // positions in items_
        std::size_t reads = 0;
    };
    const Group* FindGroup(std::u16string_view name) const;

    std::vector<std::u16string> itemNames_;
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
// kMaxActionDocumentRereads entries and conditions again.
std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package);

}  // namespace capsdb
