// The glyph cache of the text engine: one record per (slot, size, code point) key, found with one
// multiplicative hash and a short linear probe, because every measured or drawn character looks
// one up. Records live in fixed chunks, so a pointer handed out stays valid until Clear, however
// many records are added after it; Clear keeps the memory for the records that follow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <typename Record>
class GlyphCache {
 public:
  // Null when the key is not cached.
  const Record* Find(uint64_t key) const {
    if (keys_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return &At(slots_[i]);
      if (keys_[i] == kEmpty) return nullptr;
    }
  }

  // Adds a key that is not cached yet; returns its stored record.
  const Record* Insert(uint64_t key, const Record& record) {
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    if (count_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Record[]>(kChunk));
    const uint32_t slot = static_cast<uint32_t>(count_++);
    At(slot) = record;
    Place(key, slot);
    return &At(slot);
  }

  // Calls f(Record&) on every stored record.
  template <typename F>
  void ForEach(F&& f) {
    for (size_t i = 0; i < count_; ++i) f(At(static_cast<uint32_t>(i)));
  }

  void Clear() {
    std::fill(keys_.begin(), keys_.end(), kEmpty);
    count_ = 0;
  }

  size_t size() const { return count_; }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};  // slot 255 never occurs
  static constexpr size_t kChunk = 256;

  size_t Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  Record& At(uint32_t slot) const { return chunks_[slot / kChunk][slot % kChunk]; }

  void Place(uint64_t key, uint32_t slot) {
    size_t i = Home(key);
    while (keys_[i] != kEmpty) i = (i + 1) & mask_;
    keys_[i] = key;
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<uint64_t> old_keys = std::move(keys_);
    std::vector<uint32_t> old_slots = std::move(slots_);
    const size_t capacity = old_keys.empty() ? 1024 : old_keys.size() * 2;
    keys_.assign(capacity, kEmpty);
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] != kEmpty) Place(old_keys[i], old_slots[i]);
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<uint32_t> slots_;
  std::vector<std::unique_ptr<Record[]>> chunks_;
  size_t count_ = 0;
  size_t mask_ = 0;
  int shift_ = 64;
};
