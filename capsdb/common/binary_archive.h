#pragma once
// BinaryArchive: the byte buffer of the module's compiled forms, and its
// packed form (4-byte little-endian raw length, then one zlib stream).
//
// Encodings, little-endian and unaligned:
//   byte     1 byte
//   integer  4 bytes, two's complement
//   string   4-byte count = 2 * units + 2, the UTF-16 units, a 0x0000 unit
//
// Writing appends to the data. Reading moves a read position towards the read
// limit, which a successful load sets to the data's size; every read that
// does not fit answers false and never looks past the read limit.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace capsdb {

// The host storage adapter (capsdb/host/host_storage.h). The archive's two
// storage operations are defined beside it, in
// capsdb/host/binary_archive_storage.cpp, because they call into the host
// folder, which comes after this one.
class HostStorage;

class BinaryArchive {
public:
    // Room reserved by every new archive and every packing scratch vector.
    static constexpr std::size_t kReservedBytes = 100000;
    // The largest raw length that a packed value may state, unless its reader
    // names a smaller ceiling for its kind. A packed value's raw length is
    // checked against the ceiling before anything is inflated: a few KB of
    // stream can state (and really hold) hundreds of MB.
    static constexpr std::uint32_t kMaxRawLength = 16u * 1024 * 1024;

    static std::unique_ptr<BinaryArchive> Create();
    BinaryArchive();

    void WriteByte(std::uint8_t value);
    void WriteInt32(std::int32_t value);
    void WriteString(std::u16string_view value);

    // Take the value and advance when it fits before the read limit;
    // otherwise answer false and change nothing.
    // (Inline: archive readers call these for every field.)
    bool ReadByte(std::uint8_t& value) {
        if (Remaining() < 1) return false;
        value = data_[readPosition_];
        readPosition_ += 1;
        return true;
    }
    bool ReadInt32(std::int32_t& value) {
        if (Remaining() < 4) return false;
        const std::uint8_t* bytes = data_.data() + readPosition_;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                          (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                          (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                          (static_cast<std::uint32_t>(bytes[3]) << 24));
        readPosition_ += 4;
        return true;
    }

    // Reads a counted string. False, with nothing changed, when fewer than 4
    // bytes remain. Otherwise the count is consumed; when the counted bytes
    // do not fit the answer is false and `value` is unchanged. A count of 0
    // leaves `value` unchanged; other counts give the units up to the first
    // 0x0000 unit, and the read position moves past all counted bytes.
    // (Inline for the short texts that make up most of an archive: up to 7
    // units, a count of at most 16 and at least 16 bytes before the read
    // limit; every other string goes to ReadAnyString.)
    [[gnu::always_inline]] bool ReadString(std::u16string& value) {
#if defined(__SSE2__)
        if constexpr (std::endian::native == std::endian::little) {
            if (Remaining() >= 4 + kShortStringBytes) {
                const std::uint8_t* field = data_.data() + readPosition_;
                std::uint32_t count;
                std::memcpy(&count, field, 4);
                if (count - 1 < kShortStringBytes) {  // 1 to 16
                    // The length and the text from one 16-byte load: the
                    // first 0x0000 unit, or the end of the whole units.
                    const __m128i units =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 4));
                    const unsigned zeroBytes = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
                    const unsigned ends = zeroBytes | (~0u << (count & ~1u));
                    const unsigned length = static_cast<unsigned>(std::countr_zero(ends)) / 2;
                    if (length < 8) {
                        value.clear();
                        if (length != 0) {
                            // A fixed 7-unit append (it fits any string's own
                            // buffer), cut to the length: no copy of varying size.
                            char16_t text[8];
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(text), units);
                            value.append(text, 7);
                            value.resize(length);
                        }
                        readPosition_ += 4 + count;
                        return true;
                    }
                }
            }
        }
#endif
        return ReadAnyString(value);
    }
    // Moves past the next string as ReadString would, without taking its
    // text: the same answer and the same read position as ReadString.
    bool SkipString();
    // When the next string's counted bytes fit and ReadString would give
    // exactly `text` (a count of 0 never matches), moves past the string and
    // answers true; otherwise answers false and changes nothing. Lets a
    // reader recognise a text it already holds without making a copy.
    bool SkipStringEqualTo(std::u16string_view text);
    // Moves past the next string as ReadString would, with the same answer
    // and read position, and tells where its counted bytes lie in the data:
    // `bytes` and `count` (the stored count). Both are left unchanged when
    // the answer is false. The pointer stays valid while the data is not
    // changed. Lets a reader recognise or compare a stored string without
    // making a copy; StringTextLength gives the length of the text that
    // ReadString would give for the same bytes.
    bool ReadStringBytes(const std::uint8_t*& bytes, std::uint32_t& count) {
        const std::uint32_t remaining = Remaining();
        if (remaining < 4) return false;
        const std::uint8_t* field = data_.data() + readPosition_;
        const std::uint32_t stored = static_cast<std::uint32_t>(field[0]) |
                                     (static_cast<std::uint32_t>(field[1]) << 8) |
                                     (static_cast<std::uint32_t>(field[2]) << 16) |
                                     (static_cast<std::uint32_t>(field[3]) << 24);
        readPosition_ += 4;
        if (stored > remaining - 4) return false;
        bytes = field + 4;
        count = stored;
        readPosition_ += stored;
        return true;
    }
    // The number of UTF-16 units (little-endian, not aligned) that ReadString
    // takes from a string of `count` counted bytes at `bytes`: those before
    // the first 0x0000 unit among the count / 2 whole units.
    static std::uint32_t StringTextLength(const std::uint8_t* bytes, std::uint32_t count);

    // Bytes between the read position and the read limit (never counting
    // past the end of the data).
    std::uint32_t Remaining() const {
        // The data bounds every read as well, whatever the limit says.
        const std::size_t limit = readLimit_ < data_.size() ? readLimit_ : data_.size();
        return limit > readPosition_ ? static_cast<std::uint32_t>(limit - readPosition_) : 0;
    }
    // True when more than `bytes` bytes remain. String fields are read only
    // when HasMoreThan(4).
    bool HasMoreThan(std::uint32_t bytes) const { return Remaining() > bytes; }

    // The packed form of the data, or an empty vector when the data is empty
    // or packing fails.
    std::vector<std::uint8_t> GetPacked() const;

    // Load a packed value; on success the read limit becomes the size of the
    // unpacked data. False, with nothing changed, as for UnpackBuffer (a
    // stated raw length above maxRawLength included).
    bool LoadPacked(const std::vector<std::uint8_t>& packed,
                    std::uint32_t maxRawLength = kMaxRawLength);

    // Stores the packed form in the host's storage under `name`
    // (HostStorage::SetBinary, whose answer is not looked at). Nothing is
    // stored for an empty archive or a failed packing.
    void SaveToStorage(const HostStorage& storage, const std::string& name) const;

    // Reads the packed value `name` from the host's storage
    // (HostStorage::GetBinary) and loads it as LoadPacked does: on success
    // the read limit becomes the size of the unpacked data. False, with
    // nothing changed, when the host delivers nothing, the value has 4 bytes
    // or fewer, or it does not unpack (a stated raw length above
    // maxRawLength included).
    bool LoadFromStorage(const HostStorage& storage, const std::string& name,
                         std::uint32_t maxRawLength = kMaxRawLength);

    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::uint32_t ReadPosition() const { return readPosition_; }
    std::uint32_t ReadLimit() const { return readLimit_; }

    // When the next `count` integers fit before the read limit and are all
    // 0, moves past them and answers true; otherwise answers false and
    // changes nothing. Lets a reader pass a run of empty lists (each a count
    // of 0) in one step.
    bool SkipZeroInt32s(std::uint32_t count) {
        if (Remaining() / 4 < count) return false;
        const std::uint8_t* at = data_.data() + readPosition_;
        std::uint32_t any = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, at + 4 * std::size_t{i}, 4);
            any |= word;
        }
        if (any != 0) return false;
        readPosition_ += 4 * count;
        return true;
    }
    // When the next bytes before the read limit are exactly `stored` (for
    // example the stored form of a text that a reader expects), moves past
    // them and answers true; otherwise answers false and changes nothing.
    bool SkipBytesEqualTo(std::span<const std::uint8_t> stored) {
        if (Remaining() < stored.size()) return false;
        if (std::memcmp(data_.data() + readPosition_, stored.data(), stored.size()) != 0)
            return false;
        readPosition_ += static_cast<std::uint32_t>(stored.size());
        return true;
    }

private:
    // The bytes of the short strings that ReadString reads inline.
    static constexpr std::uint32_t kShortStringBytes = 16;

    // ReadString for a string of any length and at any place.
    bool ReadAnyString(std::u16string& value);

    friend bool UnpackBuffer(const std::uint8_t* packed, std::uint32_t length,
                             BinaryArchive* archive, std::uint32_t maxRawLength);

    std::vector<std::uint8_t> data_;
    std::uint32_t readPosition_ = 0;
    std::uint32_t readLimit_ = 0;
};

// The packed form of `length` bytes at `data` into `out`. False for null data
// or out, a length of 0, or a compressor failure (out is then of no use).
bool PackBuffer(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>* out);

// Replaces the archive's data with the unpacked form of `length` packed
// bytes. False for a null archive or input, 4 bytes or fewer, a stated raw
// length above maxRawLength (refused before inflating), a damaged stream or
// one that does not inflate to exactly the stated raw length; the archive is
// then unchanged. The read position and read limit are never changed here.
bool UnpackBuffer(const std::uint8_t* packed, std::uint32_t length, BinaryArchive* archive,
                  std::uint32_t maxRawLength = BinaryArchive::kMaxRawLength);

// The bytes that WriteString appends for a text literal (its count, its
// units and the closing 0x0000 unit, little-endian), made at compile time
// for BinaryArchive::SkipBytesEqualTo.
template <std::size_t N>
constexpr std::array<std::uint8_t, 4 + 2 * N> StoredStringForm(const char16_t (&text)[N]) {
    std::array<std::uint8_t, 4 + 2 * N> bytes{};
    const std::uint32_t count = 2 * N;  // the units and the closing unit
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
    for (std::size_t i = 0; i + 1 < N; ++i) {
        bytes[4 + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[5 + 2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

}  // namespace capsdb
