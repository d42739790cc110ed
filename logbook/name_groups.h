// NameGroups: the fish names of a log grouped the way the history's search compares them: without
// spaces or tabs at either end, Latin letters A-Z without regard to case, every other byte as it
// is ("Bass", "bass " and "BASS" are one name; "鲫鱼" and "鲫鱼 " too). Each group keeps the
// spelling of the first name that made it and a number: groups are numbered 0, 1, 2, ... in the
// order their first name was added.
//
// The groups are a flat open-addressing table of 8-byte slots (a part of the hash and the group's
// number), at most half full, and one buffer holding every group's spelling, so that adding a
// name costs the same whether the log holds ten names or a million: no allocation per name, and
// one look at a slot in the common case. A caller that knows the next names ahead may hash them
// first and Prefetch their slots, so that the look-ups of a run of new names overlap (NameBatch).
//
// Ownership: the groups own copies of their spellings (Name's views stay valid for the groups'
// life); a NameBatch owns copies of the names it holds and refers to its groups, which must
// outlive it. Threads: one thread at a time (a batch and its groups together).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace creel::logbook {

// The text without spaces and tabs at either end.
[[nodiscard]] std::string_view TrimName(std::string_view name) noexcept;

class NameGroups {
 public:
  // `expected`: how many names are likely to come at most (a log's record count). The table is
  // made big enough for that many groups at once, in memory the system hands out zeroed and only
  // when touched, so that a log of few names pays for little of it and one of many distinct names
  // never copies the table to grow it.
  explicit NameGroups(std::size_t expected = 0);

  // The hash of a trimmed name, the same for every spelling of one group.
  [[nodiscard]] static std::uint64_t Hash(std::string_view trimmed) noexcept;

  // The group of `name` (trimmed here), made when it is new.
  std::uint32_t Add(std::string_view name) { return Add(TrimName(name), Hash(TrimName(name))); }
  // The same for a trimmed name and its Hash.
  std::uint32_t Add(std::string_view trimmed, std::uint64_t hash);
  // Asks the processor to fetch the slot that a name of this hash is looked up in.
  void Prefetch(std::uint64_t hash) const noexcept;

  // The most names a NameBatch gathers before they are looked up.
  static constexpr std::size_t kBatch = 32;

  [[nodiscard]] std::size_t Size() const noexcept { return spans_.size(); }
  // The spelling of group `group` (< Size()): the first name added to it, trimmed.
  [[nodiscard]] std::string_view Name(std::uint32_t group) const noexcept;

 private:
  // A spelling's place: block `at >> kBlockBits` of blocks_, byte `at` & (kBlockBytes - 1).
  struct Span {
    std::uint32_t at;
    std::uint32_t length;
  };
  static constexpr unsigned kBlockBits = 16;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockBits;

  void Grow();
  // A copy of the name that stays where it is: its place.
  std::uint32_t Keep(std::string_view name);
  [[nodiscard]] const char* Text(Span span) const noexcept {
    return span.length == 0 ? ""
                            : blocks_[span.at >> kBlockBits].get() + (span.at & (kBlockBytes - 1));
  }
  [[nodiscard]] bool Same(std::uint32_t group, std::string_view trimmed) const noexcept;

  struct Free {
    void operator()(std::uint64_t* slots) const noexcept;
  };
  using Slots = std::unique_ptr<std::uint64_t[], Free>;
  [[nodiscard]] static Slots ZeroedSlots(std::size_t count);

  Slots slots_;                // 0: empty; else the hash's top 32 bits and group + 1
  std::size_t slotCount_ = 0;  // a power of two
  std::uint64_t mask_ = 0;     // slotCount_ - 1
  std::vector<Span> spans_;    // each group's spelling in blocks_
  // The spellings, in blocks of kBlockBytes that never move (a full block is followed by a new
  // one). A longer spelling has a block of its own, followed by empty entries for the rest of
  // the places it covers.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = kBlockBytes;  // in the last block
};

// Names gathered for NameGroups a run at a time: each is trimmed, copied (so the text it was read
// from may go at once), hashed and its slot fetched as it comes, and the run is looked up only
// when it is full (or when asked), so that the look-ups of many new names overlap instead of
// waiting one after the other. The batch refers to its groups, which must outlive it.
class NameBatch {
 public:
  static constexpr std::size_t kBatch = NameGroups::kBatch;

  explicit NameBatch(NameGroups& groups) : groups_(groups) { text_.reserve(kBatch * 32); }

  // Adds a name; gives whether the batch is full (Resolve it before the next Push).
  bool Push(std::string_view name) {
    const std::string_view trimmed = TrimName(name);
    text_.append(trimmed);
    ends_[count_] = text_.size();
    hashes_[count_] = NameGroups::Hash(trimmed);
    groups_.Prefetch(hashes_[count_]);
    return ++count_ == kBatch;
  }
  [[nodiscard]] std::size_t Size() const noexcept { return count_; }
  // The groups of the names pushed since the last Resolve, in order (new ones made); the batch
  // is empty again. The span is valid until the next Resolve.
  std::span<const std::uint32_t> Resolve() {
    std::size_t from = 0;
    for (std::size_t k = 0; k < count_; ++k) {
      found_[k] = groups_.Add(std::string_view(text_.data() + from, ends_[k] - from), hashes_[k]);
      from = ends_[k];
    }
    const std::span<const std::uint32_t> found(found_.data(), count_);
    count_ = 0;
    text_.clear();
    return found;
  }

 private:
  NameGroups& groups_;
  std::string text_;  // the names one after the other
  std::array<std::size_t, kBatch> ends_{};
  std::array<std::uint64_t, kBatch> hashes_{};
  std::array<std::uint32_t, kBatch> found_{};
  std::size_t count_ = 0;
};

}  // namespace creel::logbook
