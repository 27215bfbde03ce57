#include "capsdb/model/condition_text_pool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"

namespace capsdb {
namespace {

constexpr std::size_t kFirstSlotCount = 256;
constexpr std::size_t kKeyChunkBytes = 4096;
static_assert(kKeyChunkBytes >= ConditionTextPool::kMaxCountedBytes);

std::uint8_t FactsOf(const std::u16string& text) {
    std::uint8_t facts = 0;
    if (!text.empty() && text.front() == u'@') facts |= ConditionText::kMacro;
    if (text == keys::kEqualOperator) facts |= ConditionText::kEqual;
    if (text == keys::kNotEqualOperator) facts |= ConditionText::kNotEqual;
    if (text == keys::kIs) facts |= ConditionText::kIs;
    if (text == keys::kNothing) facts |= ConditionText::kNothing;
    return facts;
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

// Released when the thread ends. The C library keeps the module loaded until
// then, even past an unload, so the thread's reference is never left behind.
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

const ConditionText* ConditionTextPool::InternAnew(const StoredString& stored) {
    const std::uint8_t* key = nullptr;
    const ConditionText* text = Find(stored, key);
    if (text && key) {
        repeated_ = text;
        repeatedKey_ = StoredString{key, stored.count};
    }
    return text;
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
