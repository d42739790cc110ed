// NameSuggestions: the names already in the catch log, for quick entry: as a name is typed, the
// names that begin with what was typed, most used first.
//
// Matching: the typed text is trimmed of white space at both ends; a name matches when it begins
// with it, Latin letters A-Z compared without regard to case, every other character (Chinese
// included) as it is. Names are the stored names as they read (trimmed); the empty name is never
// suggested. Order: the most records first, then the name used most recently (the highest record
// number), then the name's bytes. The empty typed text matches every name (the most used).
//
// Cost: built once from the log (a sort of the distinct names); one look-up is a binary search
// for the names with that beginning, then the best few of each block of 256 names inside that
// run and the names at its two ends; Add and Take that bring or drop a name redo the blocks.
//
// Ownership: owns copies of the names. Threads: one thread at a time; const members may be called
// from several threads at once while no one changes the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

class NameSuggestions {
 public:
  static constexpr std::size_t kMostShown = 8;

  NameSuggestions() = default;
  // Every record's name (ReadCatchLog's log, in any order).
  explicit NameSuggestions(const CatchLog& log);

  // At most `most` names (at most kMostShown by default) that begin with the trimmed `typed`.
  [[nodiscard]] std::vector<std::string> Suggest(std::string_view typed,
                                                 std::size_t most = kMostShown) const;

  // Keeps the suggestions in step with the log without reading it again: a record `number` named
  // `name` was saved (or restored) / removed (or its name corrected away from `name`).
  void Add(std::string_view name, std::int32_t number);
  void Take(std::string_view name);

  // How many distinct names there are.
  [[nodiscard]] std::size_t size() const noexcept { return names_.size(); }

 private:
  // One entry per distinct name, in the order of (folded, text); the counts apart, so that a
  // look-up's pass over them touches little memory.
  std::vector<std::string> folded_;  // FoldCase of each name: the sort key
  std::vector<std::string> names_;
  std::vector<std::uint32_t> uses_;
  std::vector<std::int32_t> last_;  // the highest record number with that name
  // uses_ and last_ packed into one number per name that orders as the suggestions do (more
  // uses, then more recent, higher first): a look-up compares one word per name.
  std::vector<std::uint64_t> rank_;
  // For each block of kBlock names in that order, the positions of its best kBlockKept, best
  // first (kNone past the end): a look-up of at most kBlockKept names over a long run reads these
  // instead of every name (a longer one reads every name).
  static constexpr std::uint32_t kBlock = 256;
  static constexpr std::size_t kBlockKept = 16;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> blockTop_;
  void RebuildBlock(std::size_t block);
  void RebuildBlocks();
};

}  // namespace creel::logbook
