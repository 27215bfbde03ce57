#include "capsdb/model/condition_text_pool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/linear_probing.h"

namespace capsdb {
namespace {

constexpr std::size_t kFirstSlotCount = 256;
constexpr std::size_t kKeyChunkBytes = 4096;
static_assert(kKeyChunkBytes >= ConditionTextPool::kMaxCountedBytes);
constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15;

std::uint8_t FactsOf(const std::u16string& text) {
    std::uint8_t facts = 0;
    if (!text.empty() && text.front() == u'@') facts |= ConditionText::kMacro;
    if (text == keys::kEqualOperator) facts |= ConditionText::kEqual;
    if (text == keys::kNotEqualOperator) facts |= ConditionText::kNotEqual;
    if (text == keys::kIs) facts |= ConditionText::kIs;
    if (text == keys::kNothing) facts |= ConditionText::kNothing;
    return facts;
}

template <class Word>
Word Load(const std::uint8_t* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * kMix;
    return hash ^ (hash >> 29);
}

// Fixed-size loads only (the last one may overlap the one before): stored
// condition texts are short, and a load of a variable size costs more than
// the whole hash.
[[gnu::always_inline]] inline std::uint64_t HashBytes(const std::uint8_t* bytes,
                                                      std::uint32_t count) {
    std::uint64_t hash = count * kMix;
    if (count >= 8) {
        for (std::uint32_t at = 0; at + 8 < count; at += 8)
            hash = Mix(hash, Load<std::uint64_t>(bytes + at));
        hash = Mix(hash, Load<std::uint64_t>(bytes + count - 8));
    } else if (count >= 4) {
        hash = Mix(hash, Load<std::uint32_t>(bytes) |
                             std::uint64_t{Load<std::uint32_t>(bytes + count - 4)} << 32);
    } else if (count >= 2) {
        hash = Mix(hash, Load<std::uint16_t>(bytes) |
                             std::uint64_t{Load<std::uint16_t>(bytes + count - 2)} << 16);
    } else if (count == 1) {
        hash = Mix(hash, bytes[0]);
    }
    return hash ^ (hash >> 32);
}

[[gnu::always_inline]] inline bool SameCountedBytes(const std::uint8_t* a, const std::uint8_t* b,
                                                    std::uint32_t count) {
    if (count >= 8) {
        for (std::uint32_t at = 0; at + 8 < count; at += 8)
            if (Load<std::uint64_t>(a + at) != Load<std::uint64_t>(b + at)) return false;
        return Load<std::uint64_t>(a + count - 8) == Load<std::uint64_t>(b + count - 8);
    }
    if (count >= 4) {
        return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) &&
               Load<std::uint32_t>(a + count - 4) == Load<std::uint32_t>(b + count - 4);
    }
    if (count >= 2) {
        return Load<std::uint16_t>(a) == Load<std::uint16_t>(b) &&
               Load<std::uint16_t>(a + count - 2) == Load<std::uint16_t>(b + count - 2);
    }
    return count == 0 || a[0] == b[0];
}

char16_t UnitAt(const std::uint8_t* bytes, std::uint32_t index) {
    return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// The pool that this thread's archive reads use, and the storage it serves.
struct ReadingPool {
    ReadingPool() = default;
    ReadingPool(const ReadingPool&) = delete;
    ReadingPool& operator=(const ReadingPool&) = delete;
    ~ReadingPool() {
        if (pool) pool->Release();
    }
    const ModelStorage* storage = nullptr;
    ConditionTextPool* pool = nullptr;
};

thread_local ReadingPool readingPool;

}  // namespace

// ---- StoredString --------------------------------------------------------------

std::u16string StoredString::Text() const {
    const std::uint32_t length = BinaryArchive::StringTextLength(bytes, count);
    std::u16string text(length, u'\0');
    if (length == 0) return text;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), bytes, std::size_t{length} * 2);
    } else {
        for (std::uint32_t i = 0; i < length; ++i) text[i] = UnitAt(bytes, i);
    }
    return text;
}

bool StoredString::HoldsText(const std::u16string& text) const {
    const std::uint32_t length = BinaryArchive::StringTextLength(bytes, count);
    if (text.size() != length) return false;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (text[i] != UnitAt(bytes, i)) return false;
    }
    return true;
}

bool StoredString::SameBytes(const StoredString& other) const {
    return count == other.count && SameCountedBytes(bytes, other.bytes, count);
}

// ---- ConditionText, ConditionTextPool ------------------------------------------

ConditionText::ConditionText(std::u16string value) : text(std::move(value)), facts(FactsOf(text)) {}

ConditionTextPool::ConditionTextPool() : empty_(std::u16string()), slots_(kFirstSlotCount) {}

ConditionTextPool::~ConditionTextPool() = default;

ConditionTextPool* ConditionTextPool::ForNextReading(CapsModel* model) {
    const ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    if (storage == nullptr) return nullptr;
    ReadingPool& reading = readingPool;
    // A storage belongs to one model, so while the storage is the same the
    // reads are those of one model (or of a later model that took the
    // memory of one that went; its texts are as good). A pool that no model
    // holds any more (the thread's is the only reference) serves the next
    // model as well: its lookups are filled per model generation, and no
    // other thread can reach it. A pool that a living model holds is not
    // shared with another model, whose conditions would fill its lookups
    // while the first one's evaluate.
    if (reading.pool == nullptr ||
        (reading.storage != storage && !reading.pool->HeldOnlyByReadingThread()) ||
        reading.pool->TextCount() >= kMaxTexts) {
        ConditionTextPool* fresh = new ConditionTextPool();
        if (reading.pool) reading.pool->Release();
        reading.pool = fresh;
    }
    reading.storage = storage;
    model->HoldConditionTexts(reading.pool);
    return reading.pool;
}

void ConditionTextPool::Release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

const ConditionText* ConditionTextPool::Intern(const StoredString& stored) {
    const std::uint8_t* key;
    return Find(stored, key);
}

const ConditionText* ConditionTextPool::InternRepeated(const StoredString& stored) {
    if (repeated_ && repeatedKey_.SameBytes(stored)) return repeated_;
    const std::uint8_t* key = nullptr;
    const ConditionText* text = Find(stored, key);
    if (text && key) {
        repeated_ = text;
        repeatedKey_ = StoredString{key, stored.count};
    }
    return text;
}

const ConditionText* ConditionTextPool::Find(const StoredString& stored, const std::uint8_t*& key) {
    key = nullptr;
    if (stored.IsEmptyText()) return &empty_;
    if (stored.count > kMaxCountedBytes) return nullptr;
    const std::uint64_t hash = HashBytes(stored.bytes, stored.count);
    const Slot& slot = slots_[ProbeSlots(slots_, hash, [&](const Slot& candidate) {
        return candidate.text == nullptr ||
               (candidate.hash == hash && candidate.count == stored.count &&
                SameCountedBytes(candidate.key, stored.bytes, stored.count));
    })];
    if (slot.text == nullptr) return Add(stored, hash, key);
    key = slot.key;
    return slot.text;
}

const ConditionText* ConditionTextPool::Add(const StoredString& stored, std::uint64_t hash,
                                            const std::uint8_t*& key) {
    if (texts_.size() >= kMaxTexts) return nullptr;
    // Kept at most half full.
    if (2 * (texts_.size() + 1) > slots_.size()) Grow();
    if (keyRoom_ < stored.count) {
        keys_.reserve(keys_.size() + 1);
        keys_.push_back(std::make_unique<std::uint8_t[]>(kKeyChunkBytes));
        keyNext_ = keys_.back().get();
        keyRoom_ = kKeyChunkBytes;
    }
    const ConditionText* added = &texts_.emplace_back(stored.Text());
    std::uint8_t* copy = keyNext_;
    std::memcpy(copy, stored.bytes, stored.count);
    keyNext_ += stored.count;
    keyRoom_ -= stored.count;
    slots_[ProbeSlots(slots_, hash, IsFree)] = Slot{hash, copy, stored.count, added};
    key = copy;
    return added;
}

void ConditionTextPool::Grow() {
    std::vector<Slot> grown(slots_.size() * 2);
    ReinsertSlots(slots_, grown, [](const Slot& slot) { return !IsFree(slot); });
    slots_ = std::move(grown);
}

}  // namespace capsdb
