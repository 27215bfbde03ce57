#pragma once
// The model list of a PSD package: which printer models the package offers,
// the member that defines each, and the values against which compiled forms
// of a model are checked. Stored in a package as "modelssdlist.msl", the
// packed form of:
//   u32 row count n, then n rows of
//   string model id, string PSD member, string precompiled member (empty
//   when none), string release version, i32 checksum.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capsdb {

class BinaryArchive;

// One row of a model list.
struct ModelListEntry {
    std::u16string modelId;    // a model or clone-model id; "innerdata.psd" for the inner-data row
    std::u16string psdMember;  // the member that defines the model
    std::u16string precompiledMember;  // the member holding the compiled model; empty when none
    std::u16string releaseVersion;     // dotted decimal such as "1.0"
    std::int32_t checksum = 0;         // see ByteChecksum

    friend bool operator==(const ModelListEntry&, const ModelListEntry&) = default;
};

// Member and id texts of the package layout.
inline constexpr char16_t kModelListMember[] = u"modelssdlist.msl";
inline constexpr char16_t kInnerDataMember[] = u"innerdata.psd";
inline constexpr char16_t kExtCapsDataMember[] = u"extcapsdata.psd";
inline constexpr char16_t kSpecFilterMember[] = u"specfilter.dat";
inline constexpr char16_t kDefaultReleaseVersion[] = u"1.0";

// Ceilings of a model list. A row takes about 200 bytes and a package offers
// a few hundred models and clones; every row read is kept in memory, so the
// stored row count is bounded as well as the raw length.
inline constexpr std::uint32_t kMaxModelListRawLength = 1024 * 1024;
inline constexpr std::uint32_t kMaxModelListRows = 4096;

// The sum of the bytes, each taken as 0 to 255, in 32-bit arithmetic that
// wraps around, reinterpreted as a signed 32-bit value.
std::int32_t ByteChecksum(const std::vector<std::uint8_t>& bytes);

// The rows of a packed model list, in stored order, at most
// kMaxModelListRows of them; nullopt when the bytes do not unpack (a raw
// length above kMaxModelListRawLength included) or the row count is 0. Fields that do not fit in what
// remains read as empty texts and 0. Reading stops after the first row that
// consumed no bytes: every further row would read the same, so a count far
// beyond the data yields at most one such row and is never looped over.
std::optional<std::vector<ModelListEntry>> ReadModelListRows(
    const std::vector<std::uint8_t>& packed);

}  // namespace capsdb
