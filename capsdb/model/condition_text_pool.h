#pragma once
// ConditionText: one text of a constraint condition (its item name, operator
// or right-hand side) with the facts that an evaluation asks of it, worked
// out once. ConditionTextPool: the texts that the conditions read from one
// model's archive share. A model's conditions repeat a few hundred item
// names, values and operators thousands of times; each distinct text is held
// once, and a condition refers to it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/caps_model.h"
#include "capsdb/model/linear_probing.h"

namespace capsdb {

class ModelStorage;

struct ConditionText {
    enum Fact : std::uint8_t {
        kMacro = 1,     // starts with '@'
        kEqual = 2,     // the "==" operator
        kNotEqual = 4,  // the "!=" operator
        kIs = 8,        // the "is" operator
        kNothing = 16,  // the "nothing" right-hand side
    };

    explicit ConditionText(std::u16string value);
    ConditionText(const ConditionText&) = delete;
    ConditionText& operator=(const ConditionText&) = delete;

    bool Has(Fact fact) const { return (facts & fact) != 0; }

    const std::u16string text;
    const std::uint8_t facts;
    // The lookup of the text as an item name. Every condition that refers to
    // this text has the same model (a pool serves the archive reads of one
    // model at a time), so they share it.
    mutable ItemLookupCache lookup;
};

namespace condition_text_bytes {

template <class Word>
Word Load(const std::uint8_t* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15;

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * kMix;
    return hash ^ (hash >> 29);
}

// Fixed-size loads only (the last one may overlap the one before): stored
// condition texts are short, and a load of a variable size costs more than
// the whole hash.
[[gnu::always_inline]] inline std::uint64_t Hash(const std::uint8_t* bytes, std::uint32_t count) {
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

[[gnu::always_inline]] inline bool Same(const std::uint8_t* a, const std::uint8_t* b,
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

}  // namespace condition_text_bytes

// A stored string as it lies in an archive (see BinaryArchive::ReadStringBytes):
// its counted bytes. A default field (not read) stands for the empty text.
struct StoredString {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t count = 0;

    // Whether ReadString would give an empty text.
    bool IsEmptyText() const { return count < 2 || (bytes[0] == 0 && bytes[1] == 0); }
    // The text that ReadString would give.
    std::u16string Text() const;
    // Whether ReadString would give exactly `text`.
    bool HoldsText(const std::u16string& text) const;
    // Whether both have the same counted bytes (and so the same text).
    bool SameBytes(const StoredString& other) const {
        return count == other.count && condition_text_bytes::Same(bytes, other.bytes, count);
    }
};

class ConditionTextPool {
public:
    // The longest stored string a pool holds (counted bytes) and the most
    // texts it holds; a condition with a longer string, or read when the
    // pool is full, keeps its own texts. Together they bound what a pool
    // keeps after its model went.
    static constexpr std::uint32_t kMaxCountedBytes = 130;
    static constexpr std::size_t kMaxTexts = 4096;

    // The pool for the conditions that the archive read running on this
    // thread puts into the model's read storage; null without a model or
    // outside its archive read. The thread keeps one reference to the pool it
    // gives, until it reads into another storage or ends, so the next read of
    // the same model finds it; the model holds another until its items are
    // gone (CapsModel::HoldConditionTexts), which covers every condition
    // read into its storage.
    static ConditionTextPool* ForReading(CapsModel* model) {
        // Within one read the pool that the model holds last is the one the
        // thread gave it (the storage is the same until the read ends).
        if (model != nullptr && model->GetReadStorage() != nullptr) {
            ConditionTextPool* held = model->GetLastConditionTexts();
            if (held != nullptr && held->TextCount() < kMaxTexts) return held;
        }
        return ForNextReading(model);
    }

    // The text of the stored string, held once (strings with the same counted
    // bytes give the same text); null when the string is longer than
    // kMaxCountedBytes or the pool is full.
    // Inline, as the lookup: a model's archive read asks for each of its
    // conditions' item names and right-hand sides.
    const ConditionText* Intern(const StoredString& stored) {
        const std::uint8_t* key;
        return Find(stored, key);
    }

    // The same for a text that mostly repeats the one this call gave before
    // (the operators): that one is compared first.
    const ConditionText* InternRepeated(const StoredString& stored) {
        if (repeated_ && repeatedKey_.SameBytes(stored)) return repeated_;
        return InternAnew(stored);
    }

    void AddReference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the pool with its last reference.
    void Release() noexcept;

    std::size_t TextCount() const { return texts_.size(); }

private:
    // No model holds the pool: the reference left is the reading thread's.
    // Acquire: what the models that released it wrote (their lookups) is
    // seen by the thread that gives it to the next model.
    bool HeldOnlyByReadingThread() const noexcept {
        return references_.load(std::memory_order_acquire) == 1;
    }

    static ConditionTextPool* ForNextReading(CapsModel* model);
    ConditionTextPool();
    ~ConditionTextPool();
    ConditionTextPool(const ConditionTextPool&) = delete;
    ConditionTextPool& operator=(const ConditionTextPool&) = delete;

    struct Slot {
        std::uint64_t hash = 0;
        const std::uint8_t* key = nullptr;  // the counted bytes, in keys_
        std::uint32_t count = 0;
        const ConditionText* text = nullptr;
    };
    static bool IsFree(const Slot& slot) { return slot.text == nullptr; }
    // Intern, and the pool's copy of the counted bytes in `key`.
    [[gnu::always_inline]] const ConditionText* Find(const StoredString& stored,
                                                     const std::uint8_t*& key) {
        key = nullptr;
        if (stored.IsEmptyText()) return &empty_;
        if (stored.count > kMaxCountedBytes) return nullptr;
        const std::uint64_t hash = condition_text_bytes::Hash(stored.bytes, stored.count);
        const Slot& slot = slots_[ProbeSlots(slots_, hash, [&](const Slot& candidate) {
            return candidate.text == nullptr ||
                   (candidate.hash == hash && candidate.count == stored.count &&
                    condition_text_bytes::Same(candidate.key, stored.bytes, stored.count));
        })];
        if (slot.text == nullptr) return Add(stored, hash, key);
        key = slot.key;
        return slot.text;
    }
    // InternRepeated for a text other than the one it gave last.
    const ConditionText* InternAnew(const StoredString& stored);
    const ConditionText* Add(const StoredString& stored, std::uint64_t hash,
                             const std::uint8_t*& key);
    void Grow();

    std::atomic<std::size_t> references_{1};
    const ConditionText empty_;
    std::deque<ConditionText> texts_;  // never moved once added
    std::vector<Slot> slots_;          // open addressing; a power of two
    std::vector<std::unique_ptr<std::uint8_t[]>> keys_;
    // What InternRepeated gave last, and its counted bytes.
    const ConditionText* repeated_ = nullptr;
    StoredString repeatedKey_;
    std::uint8_t* keyNext_ = nullptr;  // free bytes in the last of keys_
    std::size_t keyRoom_ = 0;
};

}  // namespace capsdb
