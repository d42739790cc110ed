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
// first and Prefetch their slots, so that the look-ups of a run of new names overlap.
//
// Ownership: the groups own copies of their spellings (Name's views stay valid for the groups'
// life). Threads: one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace creel::logbook {

// The text without spaces and tabs at either end.
[[nodiscard]] std::string_view TrimName(std::string_view name) noexcept;

// A text held for a batch of names: Fill puts the string a function returns straight into the
// slot (no copy or move of its bytes), so that a batch of values read from a store costs what
// reading them costs.
class TextSlot {
 public:
  template <class Make>
  std::string_view Fill(Make&& make) {
    held_.reset();
    held_.emplace(std::forward<Make>(make));
    return held_->text;
  }

 private:
  struct Held {
    template <class Make>
    explicit Held(Make&& make) : text(make()) {}
    std::string text;
  };
  std::optional<Held> held_;
};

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

  // The groups of a run of at most kBatch names, `nameOf(k)` giving the k-th (trimmed here), in
  // order: every name is hashed and its slot fetched before any is looked up, so that the look-ups
  // of many new names overlap instead of waiting one after the other.
  static constexpr std::size_t kBatch = 32;
  template <class NameOf>
  std::array<std::uint32_t, kBatch> AddBatch(std::size_t count, NameOf&& nameOf) {
    std::array<std::uint64_t, kBatch> hashes{};
    std::array<std::string_view, kBatch> names{};
    for (std::size_t k = 0; k < count; ++k) {
      names[k] = TrimName(nameOf(k));
      hashes[k] = Hash(names[k]);
      Prefetch(hashes[k]);
    }
    std::array<std::uint32_t, kBatch> groups{};
    for (std::size_t k = 0; k < count; ++k) groups[k] = Add(names[k], hashes[k]);
    return groups;
  }

  [[nodiscard]] std::size_t Size() const noexcept { return spans_.size(); }
  // The spelling of group `group` (< Size()): the first name added to it, trimmed.
  [[nodiscard]] std::string_view Name(std::uint32_t group) const noexcept;

 private:
  struct Span {
    const char* text;  // in one of blocks_
    std::size_t length;
  };

  void Grow();
  // A copy of the name that stays where it is.
  const char* Keep(std::string_view name);
  [[nodiscard]] bool Same(std::uint32_t group, std::string_view trimmed) const noexcept;

  struct Free {
    void operator()(std::uint64_t* slots) const noexcept;
  };
  using Slots = std::unique_ptr<std::uint64_t[], Free>;
  [[nodiscard]] static Slots ZeroedSlots(std::size_t count);

  Slots slots_;                        // 0: empty; else the hash's top 32 bits and group + 1
  std::size_t slotCount_ = 0;          // a power of two
  std::uint64_t mask_ = 0;             // slotCount_ - 1
  std::vector<std::uint64_t> hashes_;  // each group's hash, for growing the table
  std::vector<Span> spans_;            // each group's spelling in blocks_
  // The spellings, in blocks that never move (a full block is followed by a new one).
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
};

}  // namespace creel::logbook
