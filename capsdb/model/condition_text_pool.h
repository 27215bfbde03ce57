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
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/caps_model.h"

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
    bool SameBytes(const StoredString& other) const;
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
    const ConditionText* Intern(const StoredString& stored);

    // The same for a text that mostly repeats the one this call gave before
    // (the operators): that one is compared first.
    const ConditionText* InternRepeated(const StoredString& stored);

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
    const ConditionText* Find(const StoredString& stored, const std::uint8_t*& key);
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
