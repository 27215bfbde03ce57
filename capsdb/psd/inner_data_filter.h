#pragma once
// SpecFilterMap: for each pick-one item of the main package's inner data, the
// entry names that the inner data declares for it. Models of the extension
// package keep only those entries of an item that its list names.
//
// Stored in a package as "specfilter.dat", the packed form of:
//   i32 item count n, then n items in ascending name order, each
//   string item name, i32 entry-name count m, m strings (the entry names).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

class SpecFilterMap {
public:
    // Item name to its allowed entry names, in document order (a name may
    // occur more than once). Ordered by UTF-16 code units.
    using ItemMap = std::map<std::u16string, std::vector<std::u16string>, std::less<>>;

    SpecFilterMap() = default;
    SpecFilterMap(const SpecFilterMap&) = default;
    SpecFilterMap& operator=(const SpecFilterMap&) = default;
    virtual ~SpecFilterMap();

    // A copy of the item's list; empty when the item is not in the map.
    std::vector<std::u16string> Lookup(std::u16string_view itemName) const;

    // The whole map, read-only.
    const ItemMap& Items() const { return items_; }

    // Writes the "specfilter.dat" form, packed, into `out`; true when the
    // packed bytes are not empty (an empty map included).
    bool Serialize(std::vector<std::uint8_t>& out) const;

    // The largest raw length of a packed "specfilter.dat": it holds the
    // entry names of one inner-data document (well under 1 MB), which take
    // at most about twice their document's size here.
    static constexpr std::uint32_t kMaxRawLength = 4u * 1024 * 1024;

    // Replaces the content with that of a packed "specfilter.dat". False
    // when the bytes do not unpack (a raw length above kMaxRawLength
    // included); the content is then unchanged. Items
    // with no names are not entered; a repeated item keeps its first list.
    // Reading stops where the data runs out, whatever the counts say.
    bool LoadPacked(const std::vector<std::uint8_t>& packed);

    // Replaces the content with the lists of an "innerdata.psd": for every
    // item without an "inneritem" attribute, the names of the "pickone"
    // children of all items of its name, read in one walk over the
    // document. False for empty bytes, bytes that are no PSD document, or
    // lists whose stored form would pass kMaxRawLength (same-named items
    // each take the names of all of them, so the lists can grow far beyond
    // the document); the content is then unchanged.
    bool LoadFromInnerData(const std::vector<std::uint8_t>& bytes);

private:
    ItemMap items_;
};

}  // namespace capsdb
