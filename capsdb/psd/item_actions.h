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

// The most bytes of attribute text (of the entries' own attributes and the
// conditions' expressions) that the passes may read beyond one reading of
// each: a few same-named elements with long conditions read as much text
// again as many elements with short ones, and the filters keep all of it.
// Real documents read nothing again; a few names given twice, with
// conditions of a few dozen bytes, read a few KB again.
inline constexpr std::size_t kMaxActionDocumentRereadBytes = std::size_t{4} << 20;

// The most filters of one kind that the passes may put around one item:
// each element of a name wraps the item again when any element of the name
// has entries of the kind, and every later operation on the item goes
// through all its filters (putting the next one in place among them). Real
// documents give each name to one element: one filter of each kind.
inline constexpr std::size_t kMaxActionFiltersPerItem = 256;

// The cached filters are read with the same bounds: a value holds no more
// than a document within the bounds above could give, or it is refused whole
// (nothing of it is placed) and the document is read instead.
// - At most kMaxActionFiltersPerItem filters of one kind around one item. By
//   either route an item thus lies under at most 3 * kMaxActionFiltersPerItem
//   filters: the model is given filters once, from one route, and nothing
//   else wraps items (plug-ins add items of their own).
// - Beyond the first filter of its kind around its item, each filter's
//   records and conditions, counting at least one, add up to at most
//   kMaxActionDocumentRereads. In a document, the k elements of one name each
//   make a filter of a kind that holds the entries and conditions of all k,
//   so the k - 1 filters beyond the first hold what the passes read again
//   (ActionDocument::Rereads), and every filter holds at least one entry. So
//   a value has at most 3 * (items) + kMaxActionDocumentRereads filters.
// - The records of the first filters are bounded by the value's raw length:
//   at 11 bytes or more a record there (a correction), kMaxActionCacheRawLength
//   holds fewer than the 8-byte entry elements ("<chain/>") of a document of
//   kMaxXmlInputBytes.

// The most UTF-16 units of the paths that name the three passes' reads
// (PathUnits). Each entry's path holds its item's name, so a long name on an
// item with many entries names far more path text than the document holds;
// real documents, of short names, stay far below.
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

// A parsed action document; only alive while the document is read
// (OpenActionDocument loads it read-only: the passes read elements and
// attributes only). One walk over the document, when it is made, gathers
// its item elements with their entry elements and conditions, read in
// place, and groups them by name, so that the passes read each item's
// entries without an evaluation per item and without a copy of the
// elements.
class ActionDocument : public XmlDocumentHolder {
public:
    explicit ActionDocument(std::unique_ptr<XmlDocument> document);
    ~ActionDocument() override;

    // The item elements (/actionpsd/item), in document order, and the name
    // each one reads: its first "name" in any namespace, empty when absent.
    std::size_t ItemCount() const { return items_.size(); }
    const std::u16string& ItemName(std::size_t item) const { return items_[item].name; }

    // Called for each entry element of a kind that an item path selects,
    // with the "condition" elements that its entry path selects.
    using EntryVisitor = std::function<void(const XmlElementView& entry,
                                            const std::vector<XmlElementView>& conditions)>;
    // Visits, in document order, the entry elements of the kind under the
    // item elements whose "name" in no namespace is `name` (what the item
    // path + "/" + the kind's element name selects). The n-th of them comes
    // with the conditions of the n-th entry element of the kind under each
    // of those item elements, in document order (what the n-th entry path +
    // "/condition" selects). In time proportional to what it visits.
    void VisitEntries(std::u16string_view name, ActionEntryKind kind,
                      const EntryVisitor& visit) const;

    // The answer of the index, with the same elements in the same order as
    // libxml2's, for the paths the passes read, as the path reader reads
    // them (XmlPathShape), the positions written as decimal numbers without
    // leading zeros:
    //   the items path, an entries path, an entry path + "/condition".
    // Nullopt for any other path. In time proportional to the path and the
    // answer.
    std::optional<std::vector<XmlElement>> SelectIndexed(std::u16string_view xpath) const override;

    // The entries and conditions that the three passes read (for each item
    // element, those of every item element of its name) beyond one reading
    // of each; and the bytes of their attribute text read again.
    std::size_t Rereads() const;
    std::size_t RereadBytes() const;
    // The most filters of one kind that the passes make for one name: the
    // item elements of that name whose entries of the kind (those of every
    // element of the name) are not none.
    std::size_t FiltersPerItem() const;
    // The UTF-16 units of the paths that name the passes' reads: for each
    // item element and kind, its entries path and an entry path with
    // "/condition" for each entry element of that kind of its name.
    std::size_t PathUnits() const;

private:
    static constexpr std::size_t kKinds = 3;
    // An entry element and its "condition" children, a range of conditions_.
    struct Entry {
        XmlElementView element;
        std::uint32_t firstCondition;
        std::uint32_t conditions;
    };
    struct Item {
        XmlElementView element;
        std::u16string name;
        // Its entries of each kind, a range of entries_ of that kind.
        std::array<std::uint32_t, kKinds> firstEntry{};
        std::array<std::uint32_t, kKinds> entries{};
        std::size_t reads = 0;      // its entries and their conditions
        std::size_t readBytes = 0;  // their attribute text
    };
    // The item elements of one "name" in no namespace, as [@name=L]
    // compares it; elements without it are in no group.
    struct Group {
        std::size_t reads = 0;
        std::size_t readBytes = 0;
        std::array<std::size_t, kKinds> entries{};  // of each kind, under all its items
        // Per kind: its items with entries of the kind, in document order;
        // and their entries by position (the n-th under each item), as
        // indexes into entries_: those of position n are
        // byPosition[positionStart[n - 1]] up to byPosition[positionStart[n]].
        std::array<std::vector<std::uint32_t>, kKinds> withEntries;
        std::array<std::vector<std::uint32_t>, kKinds> positionStart;
        std::array<std::vector<std::uint32_t>, kKinds> byPosition;
    };
    const Group* FindGroup(std::u16string_view name) const;
    // What the item elements read again of their groups, by `amount` of a
    // group.
    template <class Amount>
    std::size_t ReadAgain(Amount amount) const;
    // Appends the conditions of the position-th entries of the kind in the
    // group to `out`.
    void ConditionsAt(const Group& group, std::size_t kind, std::size_t position,
                      std::vector<XmlElementView>& out) const;

    std::vector<Item> items_;
    std::array<std::vector<Entry>, kKinds> entries_;
    std::vector<XmlElementView> conditions_;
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
// match and the value stays within the bounds above. True when at least one
// filter was placed. The filters are read first and placed after, so that a
// value past the bounds places nothing; an exception while they are read
// ends the reading, and the filters read before it are placed.
bool ReadCachedActions(const HostServices* hostServices, CapsModel* model,
                       std::u16string& packageStamp, const HostStorage& storage,
                       const std::u16string& modelName);

// Reads the action document of the main package, puts its filters in place
// (first every chain filter, then every correction filter, then every
// conversion chain filter, each pass in document order) and writes the
// cache. False when the package or the document cannot be opened; other
// exceptions pass to the caller. What outlives the creation is kept only
// when its budget refused nothing: the cache, only when no charge of the
// creation was refused (a cut model or package would make filters that a
// whole creation would not); the note that the package holds no usable
// document, only when no charge was refused while it was read.
bool ParseActions(CapsModel* model, const std::u16string& packageStamp, const HostStorage& storage,
                  const std::u16string& modelName);

// The main package's path, beside this module.
std::u16string PackagePathOfModule();

// The package's action document, or null when the member is missing, empty
// or not well-formed XML, or when its passes would read more than
// kMaxActionDocumentRereads entries and conditions or
// kMaxActionDocumentRereadBytes bytes of their text again, would put more
// than kMaxActionFiltersPerItem filters of a kind around one item, or name
// their reads with more than kMaxActionDocumentPathUnits of path text.
std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package);

}  // namespace capsdb
