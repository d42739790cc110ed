#include "logbook/name_suggestions.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "logbook/catch_search.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

std::uint64_t RankOf(std::uint32_t uses, std::int32_t last) noexcept {
  // The record number shifted into 0..2^32-1 so that it orders as a signed number.
  const auto recent = static_cast<std::uint32_t>(static_cast<std::int64_t>(last) + 0x80000000LL);
  return (std::uint64_t{uses} << 32) | recent;
}

// Whether suggestion a goes before b: a higher rank (more uses, then used more recently), then
// by the name's bytes.
struct Ranked {
  std::uint64_t rank;
  std::uint32_t at;
};
bool Before(const Ranked& a, const Ranked& b, const std::vector<std::string>& names) {
  if (a.rank != b.rank) return a.rank > b.rank;
  return names[a.at] < names[b.at];
}

}  // namespace

NameSuggestions::NameSuggestions(const CatchLog& log) {
  // Every name with its record number, sorted by name: equal names stand together.
  std::vector<std::pair<std::string_view, std::int32_t>> all;
  all.reserve(log.size());
  for (const Catch& record : log) {
    const std::string_view name = ini_detail::Trim(record.name);
    if (!name.empty()) all.emplace_back(name, record.number);
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  struct Distinct {
    std::string_view name;
    std::string folded;
    std::uint32_t uses = 0;
    std::int32_t last = std::numeric_limits<std::int32_t>::min();
  };
  std::vector<Distinct> distinct;
  for (const auto& [name, number] : all) {
    if (distinct.empty() || distinct.back().name != name) distinct.push_back({name, {}, 0});
    Distinct& d = distinct.back();
    ++d.uses;
    d.last = std::max(d.last, number);
  }
  for (Distinct& d : distinct) d.folded = FoldCase(d.name);
  // By (folded, name): the same order already unless a name holds a capital letter.
  const auto byFolded = [](const Distinct& a, const Distinct& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  };
  if (!std::is_sorted(distinct.begin(), distinct.end(), byFolded)) {
    std::sort(distinct.begin(), distinct.end(), byFolded);
  }
  folded_.reserve(distinct.size());
  names_.reserve(distinct.size());
  uses_.reserve(distinct.size());
  last_.reserve(distinct.size());
  rank_.reserve(distinct.size());
  for (Distinct& d : distinct) {
    folded_.push_back(std::move(d.folded));
    names_.emplace_back(d.name);
    uses_.push_back(d.uses);
    last_.push_back(d.last);
    rank_.push_back(RankOf(d.uses, d.last));
  }
  RebuildBlocks();
}

void NameSuggestions::RebuildBlock(std::size_t block) {
  std::uint32_t* const top = &blockTop_[block * kBlockKept];
  std::fill(top, top + kBlockKept, kNone);
  const std::size_t from = block * kBlock;
  const std::size_t to = std::min(from + kBlock, rank_.size());
  std::size_t kept = 0;
  for (std::size_t i = from; i < to; ++i) {
    const Ranked candidate{rank_[i], static_cast<std::uint32_t>(i)};
    std::size_t at = kept;
    while (at > 0 && Before(candidate, Ranked{rank_[top[at - 1]], top[at - 1]}, names_)) --at;
    if (at >= kBlockKept) continue;
    for (std::size_t k = std::min(kept, kBlockKept - 1); k > at; --k) top[k] = top[k - 1];
    top[at] = candidate.at;
    kept = std::min(kept + 1, kBlockKept);
  }
}

void NameSuggestions::RebuildBlocks() {
  const std::size_t blocks = (rank_.size() + kBlock - 1) / kBlock;
  blockTop_.assign(blocks * kBlockKept, kNone);
  for (std::size_t b = 0; b < blocks; ++b) RebuildBlock(b);
}

std::vector<std::string> NameSuggestions::Suggest(std::string_view typed, std::size_t most) const {
  std::vector<std::string> out;
  if (most == 0) return out;
  const std::string prefix = FoldCase(ini_detail::Trim(typed));
  // The names that begin with the prefix are one run of the sorted folded names.
  const auto begin = std::lower_bound(folded_.begin(), folded_.end(), prefix);
  auto end = folded_.end();
  if (!prefix.empty()) {
    end = std::partition_point(begin, folded_.end(), [&](const std::string& folded) {
      return folded.compare(0, prefix.size(), prefix) == 0;
    });
  }
  const auto from = static_cast<std::uint32_t>(begin - folded_.begin());
  const auto to = static_cast<std::uint32_t>(end - folded_.begin());
  // The best `most` of the run, kept sorted in a small array. Whole blocks inside the run give
  // only their own best few, best first.
  std::vector<Ranked> best;
  best.reserve(most + 1);
  const std::uint64_t* const rank = rank_.data();
  const auto consider = [&](std::uint32_t i) {
    // Once `most` are kept, only a rank at least the last one's can take a place.
    if (best.size() == most && rank[i] < best.back().rank) return false;
    const Ranked candidate{rank[i], i};
    if (best.size() == most && !Before(candidate, best.back(), names_)) return false;
    const auto at =
        std::upper_bound(best.begin(), best.end(), candidate,
                         [&](const Ranked& a, const Ranked& b) { return Before(a, b, names_); });
    best.insert(at, candidate);
    if (best.size() > most) best.pop_back();
    return true;
  };
  const bool blocks = most <= kBlockKept;
  for (std::uint32_t i = from; i < to;) {
    if (blocks && i % kBlock == 0 && to - i >= kBlock) {
      const std::uint32_t* const top = &blockTop_[(i / kBlock) * kBlockKept];
      for (std::size_t k = 0; k < kBlockKept && top[k] != kNone; ++k) {
        if (!consider(top[k])) break;  // the rest of the block ranks lower still
      }
      i += kBlock;
    } else {
      (void)consider(i++);
    }
  }
  out.reserve(best.size());
  for (const Ranked& r : best) out.push_back(names_[r.at]);
  return out;
}

void NameSuggestions::Add(std::string_view name, std::int32_t number) {
  name = ini_detail::Trim(name);
  if (name.empty()) return;
  std::string folded = FoldCase(name);
  // The place of (folded, name) in the order.
  std::size_t at = static_cast<std::size_t>(
      std::lower_bound(folded_.begin(), folded_.end(), folded) - folded_.begin());
  while (at < folded_.size() && folded_[at] == folded && names_[at] < name) ++at;
  if (at < folded_.size() && folded_[at] == folded && names_[at] == name) {
    ++uses_[at];
    last_[at] = std::max(last_[at], number);
    rank_[at] = RankOf(uses_[at], last_[at]);
    RebuildBlock(at / kBlock);
    return;
  }
  folded_.insert(folded_.begin() + static_cast<std::ptrdiff_t>(at), std::move(folded));
  names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(at), std::string(name));
  uses_.insert(uses_.begin() + static_cast<std::ptrdiff_t>(at), 1);
  last_.insert(last_.begin() + static_cast<std::ptrdiff_t>(at), number);
  rank_.insert(rank_.begin() + static_cast<std::ptrdiff_t>(at), RankOf(1, number));
  RebuildBlocks();  // every later name moved one place
}

void NameSuggestions::Take(std::string_view name) {
  name = ini_detail::Trim(name);
  const std::string folded = FoldCase(name);
  std::size_t at = static_cast<std::size_t>(
      std::lower_bound(folded_.begin(), folded_.end(), folded) - folded_.begin());
  while (at < folded_.size() && folded_[at] == folded && names_[at] != name) ++at;
  if (at >= folded_.size() || folded_[at] != folded) return;
  if (--uses_[at] > 0) {
    rank_[at] = RankOf(uses_[at], last_[at]);
    RebuildBlock(at / kBlock);
    return;
  }
  const auto gap = static_cast<std::ptrdiff_t>(at);
  folded_.erase(folded_.begin() + gap);
  names_.erase(names_.begin() + gap);
  uses_.erase(uses_.begin() + gap);
  last_.erase(last_.begin() + gap);
  rank_.erase(rank_.begin() + gap);
  RebuildBlocks();
}

}  // namespace creel::logbook
