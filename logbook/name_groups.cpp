#include "logbook/name_groups.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace creel::logbook {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::size_t kFirstSlots = 64;

// Eight bytes of a text with A-Z turned into a-z, all at once: a byte gets 0x20 added when it is
// at least 'A' and at most 'Z' (bytes of 0x80 and up are left alone).
std::uint64_t FoldChunk(std::uint64_t bytes) noexcept {
  const std::uint64_t low = bytes & ~kHigh;
  const std::uint64_t atLeastA = low + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = atLeastA & ~pastZ & ~bytes & kHigh;
  return bytes | (upper >> 2);
}

// Up to eight bytes from `at` (fewer at the end of the text: the rest are zero), byte i at bits
// 8i, without a call or a loop: a shorter text is read as overlapping pieces, whose shared
// bytes are the same.
std::uint64_t Load(const char* at, std::size_t size) noexcept {
  if (size >= 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, 8);
    return bytes;
  }
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < size; ++i) {
      bytes |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    }
    return bytes;
  }
  if (size >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + size - 4, 4);
    return std::uint64_t{low} | (std::uint64_t{high} << (8 * (size - 4)));
  }
  if (size == 0) return 0;
  const auto byte = [at](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(at[i])};
  };
  return byte(0) | (byte(size / 2) << (8 * (size / 2))) | (byte(size - 1) << (8 * (size - 1)));
}

std::uint64_t Mix(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view TrimName(std::string_view name) noexcept {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name;
}

void NameGroups::Free::operator()(std::uint64_t* slots) const noexcept { std::free(slots); }

NameGroups::Slots NameGroups::ZeroedSlots(std::size_t count) {
  auto* slots = static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t)));
  if (slots == nullptr) throw std::bad_alloc();
  return Slots(slots);
}

NameGroups::NameGroups(std::size_t expected) {
  // At most half full with every expected name; bounded, so that a wrong guess costs little.
  constexpr std::size_t kMostSlots = std::size_t{1} << 24;
  slotCount_ = kFirstSlots;
  while (slotCount_ < kMostSlots && slotCount_ < 2 * expected) slotCount_ *= 2;
  slots_ = ZeroedSlots(slotCount_);
  mask_ = slotCount_ - 1;
  spans_.reserve(std::min(expected, slotCount_ / 2));
}

std::uint64_t NameGroups::Hash(std::string_view trimmed) noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ trimmed.size();
  for (std::size_t at = 0; at < trimmed.size(); at += 8) {
    h = (h ^ FoldChunk(Load(trimmed.data() + at, trimmed.size() - at))) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 29;
  }
  return Mix(h);
}

void NameGroups::Prefetch(std::uint64_t hash) const noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(slots_.get() + (hash & mask_));
#else
  (void)hash;
#endif
}

bool NameGroups::Same(std::uint32_t group, std::string_view trimmed) const noexcept {
  const Span span = spans_[group];
  if (span.length != trimmed.size()) return false;
  const char* const stored = Text(span);
  for (std::size_t at = 0; at < trimmed.size(); at += 8) {
    const std::size_t left = trimmed.size() - at;
    if (FoldChunk(Load(stored + at, left)) != FoldChunk(Load(trimmed.data() + at, left)))
      return false;
  }
  return true;
}

std::uint32_t NameGroups::Add(std::string_view trimmed, std::uint64_t hash) {
  const std::uint64_t tag = hash >> 32;
  for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) break;
    if ((slot >> 32) == tag) {
      const auto group = static_cast<std::uint32_t>(slot) - 1;
      if (Same(group, trimmed)) return group;
    }
  }
  // A new group: at most half the slots in use.
  if (spans_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("more fish names than the name groups can number");
  }
  if ((spans_.size() + 1) * 2 > slotCount_) Grow();
  const auto group = static_cast<std::uint32_t>(spans_.size());
  const std::uint32_t place = Keep(trimmed);
  spans_.push_back(Span{place, static_cast<std::uint32_t>(trimmed.size())});
  std::uint64_t at = hash & mask_;
  while (slots_[at] != 0) at = (at + 1) & mask_;
  slots_[at] = (tag << 32) | (std::uint64_t{group} + 1);
  return group;
}

std::uint32_t NameGroups::Keep(std::string_view name) {
  if (name.empty()) return 0;  // Text gives "" for it
  // The places are 32-bit: at most 65,536 blocks' worth of them (4 GiB, more than any log file
  // holds).
  constexpr std::size_t kMostBlocks = std::size_t{1} << (32 - kBlockBits);
  const std::size_t blocks = (name.size() + kBlockBytes - 1) >> kBlockBits;
  if (blockUsed_ + name.size() > kBlockBytes) {
    if (blocks_.size() + blocks > kMostBlocks) {
      throw std::length_error("more name text than the name groups can hold");
    }
    auto fresh = std::make_unique_for_overwrite<char[]>(std::max(kBlockBytes, name.size()));
    if (blocks_.capacity() < blocks_.size() + blocks) {
      blocks_.reserve(std::max(2 * blocks_.capacity(), blocks_.size() + blocks));
    }
    // No failure from here on: the room is there.
    blocks_.push_back(std::move(fresh));
    for (std::size_t extra = 1; extra < blocks; ++extra) blocks_.emplace_back();
    blockUsed_ = 0;
  }
  const std::size_t block = blocks_.size() - blocks;  // blocks > 1: the name's own block
  const auto place = static_cast<std::uint32_t>((block << kBlockBits) | blockUsed_);
  std::memcpy(blocks_[block].get() + blockUsed_, name.data(), name.size());
  blockUsed_ = blocks > 1 ? kBlockBytes : blockUsed_ + name.size();
  return place;
}

void NameGroups::Grow() {
  const std::size_t count = slotCount_ * 2;
  Slots slots = ZeroedSlots(count);
  const std::uint64_t mask = count - 1;
  for (std::uint32_t group = 0; group < spans_.size(); ++group) {
    const std::uint64_t hash = Hash(Name(group));
    std::uint64_t at = hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = ((hash >> 32) << 32) | (std::uint64_t{group} + 1);
  }
  slots_ = std::move(slots);
  slotCount_ = count;
  mask_ = mask;
}

std::string_view NameGroups::Name(std::uint32_t group) const noexcept {
  const Span span = spans_[group];
  return {Text(span), span.length};
}

}  // namespace creel::logbook
