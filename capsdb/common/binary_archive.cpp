#include "capsdb/common/binary_archive.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace capsdb {

namespace {

// DEFLATE cannot expand more than about 1032:1; a stated raw length beyond
// this multiple of the stream's size (plus room for the smallest streams)
// cannot be what the stream holds.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateSlack = 1024;
// First output chunk of an unpack; the buffer doubles up to the raw length.
constexpr std::size_t kFirstUnpackChunk = 256 * 1024;
// Texts of up to this many units are read through a local buffer.
constexpr std::uint32_t kShortTextUnits = 32;

void StoreLittleEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreLittleEndian32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// The UTF-16 unit at `index` of little-endian units at `bytes`.
char16_t UnitAt(const std::uint8_t* bytes, std::uint32_t index) {
    if constexpr (std::endian::native == std::endian::little) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * std::size_t{index}, 2);
        return unit;
    } else {
        return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    }
}

// The number of units before the first 0x0000 unit among the `units` units at
// `bytes` (all of them when none is 0x0000).
std::uint32_t TextLength(const std::uint8_t* bytes, std::uint32_t units) {
    std::uint32_t length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four units at a time: a lane of `word` is 0x0000 exactly where the
        // lowest flagged lane is (a borrow can only flag lanes above a zero).
        constexpr std::uint64_t kLaneLow = 0x0001000100010001;
        constexpr std::uint64_t kLaneHigh = 0x8000800080008000;
        for (; units - length >= 4; length += 4) {
            std::uint64_t word;
            std::memcpy(&word, bytes + 2 * std::size_t{length}, sizeof word);
            const std::uint64_t zeroLanes = (word - kLaneLow) & ~word & kLaneHigh;
            if (zeroLanes != 0)
                return length + static_cast<std::uint32_t>(std::countr_zero(zeroLanes)) / 16;
        }
    }
    while (length < units && UnitAt(bytes, length) != 0) ++length;
    return length;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Inflates one zlib stream into `out`, which must come to exactly `rawLength`
// bytes. The output grows with what the stream produces, so a damaged stream
// never causes an allocation beyond twice its real output.
bool InflateExactly(const std::uint8_t* stream, std::uint32_t streamLength, std::uint32_t rawLength,
                    std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit2(&zs, MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(stream);
    zs.avail_in = streamLength;

    std::uint8_t noRoom = 0;  // zlib wants a non-null output pointer even for 0 bytes
    zs.next_out = &noRoom;
    zs.avail_out = 0;

    bool ok = false;
    for (;;) {
        if (zs.avail_out == 0 && out.size() < rawLength) {
            const std::size_t produced = out.size();
            const std::size_t grown = std::max(produced * 2, kFirstUnpackChunk);
            out.resize(std::min<std::size_t>(grown, rawLength));
            zs.next_out = out.data() + produced;
            zs.avail_out = static_cast<uInt>(out.size() - produced);
        }
        const int result = inflate(&zs, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ok = zs.total_out == rawLength;
            break;
        }
        if (result == Z_OK) continue;
        if (result == Z_BUF_ERROR && zs.avail_out == 0 && out.size() < rawLength)
            continue;  // more room is allowed: grow and go on
        // Damaged, out of input before its end, or needs more than rawLength.
        break;
    }
    inflateEnd(&zs);
    return ok;
}

}  // namespace

std::unique_ptr<BinaryArchive> BinaryArchive::Create() { return std::make_unique<BinaryArchive>(); }

BinaryArchive::BinaryArchive() { data_.reserve(kReservedBytes); }

void BinaryArchive::WriteByte(std::uint8_t value) { data_.push_back(value); }

void BinaryArchive::WriteInt32(std::int32_t value) {
    AppendLittleEndian32(data_, static_cast<std::uint32_t>(value));
}

void BinaryArchive::WriteString(std::u16string_view value) {
    const std::uint32_t count = static_cast<std::uint32_t>(2 * value.size() + 2);
    // One growth for the whole field, then the bytes in place.
    const std::size_t start = data_.size();
    data_.resize(start + 4 + count);
    std::uint8_t* out = data_.data() + start;
    StoreLittleEndian32(out, count);
    out += 4;
    for (char16_t unit : value) {
        *out++ = static_cast<std::uint8_t>(unit);
        *out++ = static_cast<std::uint8_t>(unit >> 8);
    }
    out[0] = 0;
    out[1] = 0;
}

bool BinaryArchive::ReadAnyString(std::u16string& value) {
    const std::uint32_t remaining = Remaining();
    if (remaining < 4) return false;
    const std::uint8_t* field = data_.data() + readPosition_;
    const std::uint32_t count = LittleEndian32(field);
    readPosition_ += 4;
    if (count > remaining - 4) return false;
    if (count != 0) {
        // The text's length first (up to the first 0x0000 unit, whole units
        // only; normally the last unit), then the text in one copy.
        const std::uint8_t* bytes = field + 4;
        const std::uint32_t length = TextLength(bytes, count / 2);
        if (length == 0) {
            value.clear();  // many stored texts are empty
        } else if constexpr (std::endian::native == std::endian::little) {
            // The stored units are the text's own bytes here. Short texts (most
            // of them) go through a local copy, which spares the string the
            // filling that a resize does before the copy.
            if (length <= kShortTextUnits) {
                char16_t units[kShortTextUnits];
                std::memcpy(units, bytes, std::size_t{length} * 2);
                value.clear();  // then an append: cheaper than an assign here
                value.append(units, length);
            } else {
                value.resize(length);
                std::memcpy(value.data(), bytes, std::size_t{length} * 2);
            }
        } else {
            value.resize(length);
            for (std::uint32_t i = 0; i < length; ++i) value[i] = UnitAt(bytes, i);
        }
    }
    readPosition_ += count;
    return true;
}

bool BinaryArchive::SkipString() {
    const std::uint32_t remaining = Remaining();
    if (remaining < 4) return false;
    const std::uint32_t count = LittleEndian32(data_.data() + readPosition_);
    readPosition_ += 4;
    if (count > remaining - 4) return false;
    readPosition_ += count;
    return true;
}

bool BinaryArchive::SkipStringEqualTo(std::u16string_view text) {
    const std::uint32_t remaining = Remaining();
    if (remaining < 4) return false;
    const std::uint8_t* field = data_.data() + readPosition_;
    const std::uint32_t count = LittleEndian32(field);
    if (count == 0 || count > remaining - 4) return false;
    // Compared unit by unit up to the first 0x0000 unit, as ReadString reads.
    const std::uint8_t* bytes = field + 4;
    const std::uint32_t units = count / 2;
    std::uint32_t length = 0;
    for (; length < units; ++length) {
        const char16_t unit = UnitAt(bytes, length);
        if (unit == 0) break;
        if (length >= text.size() || unit != text[length]) return false;
    }
    if (length != text.size()) return false;
    readPosition_ += 4 + count;
    return true;
}

std::uint32_t BinaryArchive::StringTextLength(const std::uint8_t* bytes, std::uint32_t count) {
    return TextLength(bytes, count / 2);
}

std::vector<std::uint8_t> BinaryArchive::GetPacked() const {
    std::vector<std::uint8_t> packed;
    if (data_.empty() || data_.size() > std::numeric_limits<std::uint32_t>::max()) return packed;
    if (!PackBuffer(data_.data(), static_cast<std::uint32_t>(data_.size()), &packed))
        packed.clear();
    return packed;
}

bool BinaryArchive::LoadPacked(const std::vector<std::uint8_t>& packed,
                               std::uint32_t maxRawLength) {
    if (packed.size() <= 4 || packed.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!UnpackBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), this, maxRawLength))
        return false;
    readLimit_ = static_cast<std::uint32_t>(data_.size());
    return true;
}

bool PackBuffer(const std::uint8_t* data, std::uint32_t length, std::vector<std::uint8_t>* out) {
    if (data == nullptr || out == nullptr || length == 0) return false;
    // zlib's own bound; never below the classic length + length/4096 +
    // length/16384 + 11.
    const uLong bound = compressBound(length);
    out->clear();
    out->reserve(std::max<std::size_t>(BinaryArchive::kReservedBytes, 4 + bound));
    AppendLittleEndian32(*out, length);
    out->resize(4 + bound);
    uLongf packedLength = bound;
    // The fastest level: a model written back to the host on its first build
    // would otherwise cost as much to pack as its documents cost to parse, and
    // every level inflates the same way.
    const int result = compress2(out->data() + 4, &packedLength, data, length, Z_BEST_SPEED);
    out->resize(4 + (result == Z_OK ? packedLength : 0));
    return result == Z_OK;
}

bool UnpackBuffer(const std::uint8_t* packed, std::uint32_t length, BinaryArchive* archive,
                  std::uint32_t maxRawLength) {
    if (archive == nullptr || packed == nullptr || length <= 4) return false;
    const std::uint32_t rawLength = LittleEndian32(packed);
    const std::uint32_t streamLength = length - 4;
    if (rawLength > maxRawLength) return false;
    if (rawLength > std::uint64_t{streamLength} * kMaxInflateRatio + kInflateSlack) return false;
    std::vector<std::uint8_t> raw;
    if (!InflateExactly(packed + 4, streamLength, rawLength, raw)) return false;
    archive->data_ = std::move(raw);
    return true;
}

}  // namespace capsdb
