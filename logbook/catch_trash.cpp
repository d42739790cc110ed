/*
 * Moves catch records between a log and the trash file beside it by editing the raw text of both
 * INI stores. Each operation opens the log before the trash, collects edits as offsets into the
 * text as it was read, and splices them in with one write per step. Removal writes the trash and
 * then the log. Restoring marks the trash entry, writes the log and then drops the entry. The
 * State value left in an entry lets the shared finishing pass complete an interrupted operation
 * when the trash is recovered or emptied.
 */
#include "logbook/catch_trash.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "logbook/catch_edit.h"
#include "logbook/record_text.h"
#include "storage/ini/ini_datetime.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

using detail::Block;
using detail::Edit;
using detail::RecordSection;

// These two words are stored in the State key and compared on later runs. Changing either would
// leave existing entries unmatched, and the finishing pass skips an entry whose state is neither.
constexpr std::string_view kRemoved = "removed";
constexpr std::string_view kRestoring = "restoring";

// Returns a reference to one function-local static, so the setter and Step share the same hook. It
// starts empty, and an empty hook makes Step do nothing.
std::function<void(const char*)>& StepHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

void Step(const char* name) {
  if (StepHook()) StepHook()(name);
}

// Uses symlink_status, which does not follow a link, so a dangling link counts as existing and
// goes on to the store's Open. A query that fails counts as absent.
bool Exists(const std::string& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// Builds the local wall-clock time to whole seconds. If the conversion fails, the result is the
// default LocalDateTime.
LocalDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return LocalDateTime{};
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, so tm_year 124 with tm_mon 0 becomes January 2024.
  const local_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       static_cast<unsigned>(local.tm_mday)};
  return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

// Compares the values as written, so weights "1.0" and "1.00" differ. The number is left out
// because callers compare two copies already looked up under the same number.
bool SameValues(const Catch& a, const Catch& b) {
  return a.name == b.name && a.date == b.date && a.weight == b.weight && a.note == b.note;
}

// The view borrows the parser's own string, so anything cut from it must be used before that
// store's text is replaced or closed. A parser without text gives an empty view.
std::string_view TextOf(const INIParser& ini) {
  const std::optional<std::string>& text = ini.iniString();
  return text ? std::string_view(*text) : std::string_view();
}

// A block is half-open: first 10 and second 25 give the 15 bytes from 10 to 24.
std::string_view Slice(std::string_view text, const Block& block) {
  return text.substr(block.first, block.second - block.first);
}

// The trash entry's section: the record's values, when and how it was removed, its bytes.
std::string EntryText(const Catch& record, std::string_view bytes, LocalDateTime removed,
                      std::string_view before) {
  // The leading line break puts a blank line before the header, and also ends a last line of the
  // trash that had no break of its own.
  std::string entry = "\n[" + RecordSection(record.number) + "]\n";
  const auto line = [&entry](std::string_view key, std::string_view value) {
    entry.append(key);
    entry.push_back('=');
    entry.append(value);
    entry.push_back('\n');
  };
  line("Name", record.name);
  line("Date", record.date);
  line("Weight", record.weight);
  if (!record.note.empty()) line("Note", record.note);
  // A time that cannot be formatted is written as an empty value, so the removal still goes ahead.
  line("Removed", ini_detail::FormatDateTime(removed).value_or(""));
  line("State", kRemoved);
  line("Before", before);
  // Escaping keeps the record on one line; a raw line break would end the value early and let the
  // record's own header open a second section in the trash.
  line("Text", detail::Escape(bytes));
  return entry;
}

// The record's bytes kept in its trash entry: one section, the record's own, with nothing but
// blank lines before its header.
std::string EntryBytes(INIParser& trash, const std::string& section, std::int32_t number) {
  // Reading into an optional keeps a missing key apart from an empty one. An empty value still
  // fails, further down, because it holds no header.
  const std::optional<std::string> escaped =
      trash.ReadValue(section, "Text", std::optional<std::string>());
  if (!escaped) throw TrashEntryDamaged(number);
  std::optional<std::string> bytes = detail::Unescape(*escaped);
  if (!bytes) throw TrashEntryDamaged(number);
  ini_detail::LineReader lines(*bytes);
  std::string_view raw;
  bool header = false;
  // Walks the decoded lines and accepts exactly one header, which must name this section. Lines
  // after the header are not checked. Without this test, a changed Text value could bring other
  // sections into the log.
  while (lines.Next(raw)) {
    const std::string_view line = ini_detail::Trim(raw);
    const auto name = ini_detail::ParseSectionName(line);
    if (name) {
      if (header || *name != section) throw TrashEntryDamaged(number);
      header = true;
    } else if (!header && !line.empty()) {
      throw TrashEntryDamaged(number);  // a line that would join the section before it
    }
  }
  // Reached without a header when the text was empty or held only blank lines.
  if (!header) throw TrashEntryDamaged(number);
  return std::move(*bytes);
}

// Where a record goes back into the log: before the section that followed it, when that is
// still there; else before the first record numbered above it; else at the end.
std::size_t InsertionPoint(const INIParser& log, const std::string& before, std::int32_t number) {
  // An empty name means the record was last in the log when it was removed, so the search goes on
  // by number.
  if (!before.empty()) {
    if (const auto block = detail::FindBlock(log, before)) return block->first;
  }
  std::optional<std::string> above;
  // The newest record comes back without a walk over every name: nothing lies above it.
  if (log.HighestSectionNumber(detail::kRecordPrefix, 0x7FFFFFFF) >
      static_cast<std::uint64_t>(number)) {
    log.ForEachSectionName([&](std::string_view name) {
      // Takes the first higher number in file order, not the nearest one: restoring 5 into a log
      // ordered 3, 9, 7 puts it before 9. Sections that are not records give 0 and so are not
      // chosen.
      if (!above && RecordNumberOf(name) > number) above = std::string(name);
    });
  }
  if (above) {
    if (const auto block = detail::FindBlock(log, *above)) return block->first;
  }
  return TextOf(log).size();
}

// The insertion of a record's bytes at `at`, with a line break added where the text around
// would otherwise run into them.
Edit InsertAt(std::string_view text, std::size_t at, std::string bytes) {
  const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
  // At the very end of the text no break is added, so a log whose last line had none gets the same
  // bytes back.
  if (at < text.size() && !bytes.empty() && !isBreak(bytes.back())) bytes.push_back('\n');
  Edit edit{at, at, std::string()};
  // Bytes that start with a blank line already bring their own break. Testing `at` first keeps
  // text[at - 1] within the text.
  if (at > 0 && !isBreak(text[at - 1]) && !bytes.empty() && !isBreak(bytes.front())) {
    edit.with.reserve(bytes.size() + 1);
    edit.with.push_back('\n');
    edit.with.append(bytes);
  } else {
    edit.with = std::move(bytes);
  }
  return edit;
}

// A removal must never let a later save take the removed number again: the counter is raised to
// it when it is below (a damaged or missing counter).
void KeepCounterPast(const INIParser& log, std::int32_t counter, std::int32_t number,
                     std::vector<Edit>& edits) {
  // A counter of 10 needs no edit when record 7 goes; a counter of 3 is raised to 7.
  if (counter >= number) return;
  const std::string value = std::to_string(number);
  const std::string_view text = TextOf(log);
  if (const auto block = detail::FindBlock(log, "rawdata")) {
    edits.push_back({block->first, block->second,
                     detail::RewriteKeys(Slice(text, *block), {{"count", value, true}})});
    return;
  }
  std::string added;
  // Ends an unfinished last line first, so that the break opening the added text still gives a
  // blank line before the header.
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') added.push_back('\n');
  added.append("\n[rawdata]\ncount=");
  added.append(value);
  added.push_back('\n');
  edits.push_back({text.size(), text.size(), std::move(added)});
}

// The pieces are views, so the store's text and the edits must stay alive and unchanged until the
// replace returns.
void ReplaceAndClose(INIParser& ini, std::vector<Edit>& edits) {
  const std::vector<std::string_view> pieces = detail::Splice(TextOf(ini), edits);
  ini.ReplaceTextAndClose(pieces);
}

// Finishes what the trash entries say, with both stores open (the log's lock taken first): the
// log is written (once) and closed; the entries to drop from the trash are given as edits of
// its text, for the caller to write.
TrashRecovery FinishEntries(INIParser& log, INIParser& trash, std::vector<Edit>& trashEdits) {
  TrashRecovery done;
  std::vector<Edit> logEdits;
  const std::string_view logText = TextOf(log);
  const std::string_view trashText = TextOf(trash);
  std::int32_t highestRemoved = 0;
  // Offsets for every entry are taken from the log and trash as they were opened. Nothing is
  // written inside the loop, so earlier edits do not shift later ones.
  for (const std::string& section : trash.SectionNames()) {
    const std::int32_t number = RecordNumberOf(section);
    if (number == 0) continue;
    const std::string state = trash.ReadValue(section, "State", "");
    const bool inLog = log.IsSectionExists(section);
    if (state == kRestoring) {
      if (!inLog) {
        std::string bytes;
        try {
          bytes = EntryBytes(trash, section, number);
        } catch (const TrashEntryDamaged&) {
          // Skipping to the next entry here leaves this one in the trash, since its drop edit is
          // added further down.
          ++done.damaged;
          continue;
        }
        const std::size_t at = InsertionPoint(log, trash.ReadValue(section, "Before", ""), number);
        logEdits.push_back(InsertAt(logText, at, std::move(bytes)));
      }
      // Also reached when the log already holds the record: the restore got past its log step, so
      // just the entry has to go, and its Text is not checked.
      if (const auto entry = detail::FindBlock(trash, section)) {
        trashEdits.push_back({entry->first, entry->second, std::string()});
      }
      ++done.restoresFinished;
    } else if (state == kRemoved && inLog) {
      std::string bytes;
      try {
        // Decoded before the log's copy is given up: the record leaves the log only if the trash
        // can bring it back.
        bytes = EntryBytes(trash, section, number);
      } catch (const TrashEntryDamaged&) {
        ++done.damaged;
        continue;
      }
      const auto block = detail::FindBlock(log, section);
      // A repeated section is treated like a changed one, because taking out one block would leave
      // another under the same number.
      if (!block || block->repeated ||
          !SameValues(detail::ReadRecord(log, number), detail::ReadBlock(bytes, number))) {
        ++done.leftInBoth;  // changed in the log since: both copies stay
        continue;
      }
      logEdits.push_back({block->first, block->second, std::string()});
      // One counter edit covers all finished removals: with 4 and 9 removed and a counter of 6, it
      // becomes 9.
      highestRemoved = std::max(highestRemoved, number);
      ++done.removalsFinished;
    }
  }
  if (highestRemoved > 0) {
    KeepCounterPast(log, log.ReadValue("rawdata", "count", std::int32_t{0}), highestRemoved,
                    logEdits);
  }
  (void)trashText;
  // The log is saved before the caller drops any trash entry. A stop in between leaves a restored
  // record in both files, and the next run then drops the entry.
  if (logEdits.empty()) {
    log.Close();
  } else {
    // Insertions keep the order of the trash at one place; the sort is stable.
    ReplaceAndClose(log, logEdits);
  }
  return done;
}

}  // namespace

TrashEntryDamaged::TrashEntryDamaged(std::int32_t number)
    : std::runtime_error("the trash entry of catch record " + std::to_string(number) +
                         " is damaged and cannot be put back"),
      number_(number) {}

NotInTrash::NotInTrash(std::int32_t number)
    : std::runtime_error("catch record " + std::to_string(number) + " is not in the trash"),
      number_(number) {}

void SetTrashStepHookForTesting(std::function<void(const char* step)> hook) {
  StepHook() = std::move(hook);
}

// Keeps everything up to the last slash: "data/FishRecord.ini" gives "data/FishTrash.ini". A bare
// file name gives a path relative to the working directory.
std::string TrashFileFor(const std::string& logFile) {
  const std::size_t slash = logFile.rfind('/');
  if (slash == std::string::npos) return "FishTrash.ini";
  return logFile.substr(0, slash) + "/FishTrash.ini";
}

TrashEntry RemoveCatch(const std::string& logFile, const Catch& seen) {
  return RemoveCatch(logFile, seen, LocalNow());
}

TrashEntry RemoveCatch(const std::string& logFile, const Catch& seen, LocalDateTime removedAt) {
  // A missing log is reported as a record that is gone, before any store is opened.
  if (seen.number <= 0 || !Exists(logFile)) {
    throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  }
  INIParser log;
  log.Open(logFile);
  const std::string section = RecordSection(seen.number);
  if (!log.IsSectionExists(section)) throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  const Catch stored = detail::ReadRecord(log, seen.number);
  if (!SameValues(stored, seen)) throw CatchConflict(CatchConflict::Kind::kChanged, seen.number);
  const std::optional<Block> block = detail::FindBlock(log, section);
  if (!block) throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  // The edit takes out a single block, so with duplicates the record would still be in the log
  // after a removal that seemed to succeed.
  if (block->repeated) {
    throw std::runtime_error("the catch log holds record " + std::to_string(seen.number) +
                             " more than once; it cannot be removed");
  }
  const std::string_view logText = TextOf(log);
  std::vector<Edit> logEdits{{block->first, block->second, std::string()}};
  // Worked out before either file is written, in the same edit list as the removal, so the counter
  // and the record change in one save.
  KeepCounterPast(log, log.ReadValue("rawdata", "count", std::int32_t{0}), seen.number, logEdits);

  INIParser trash;
  trash.Open(TrashFileFor(logFile));
  const std::string_view trashText = TextOf(trash);
  std::vector<Edit> trashEdits;
  // An entry of the same number left by a removal that did not finish gives way to this one.
  if (const auto old = detail::FindBlock(trash, section)) {
    if (old->repeated) throw TrashEntryDamaged(seen.number);
    trashEdits.push_back({old->first, old->second, std::string()});
  }
  // Both edits use offsets of the unedited trash: with 100 bytes and an old entry at 40 to 70, the
  // new one still goes in at 100. The record's bytes are cut from the log here, while its text is
  // still unchanged.
  trashEdits.push_back({trashText.size(), trashText.size(),
                        EntryText(stored, Slice(logText, *block), removedAt, block->next)});
  Step("trash");
  ReplaceAndClose(trash, trashEdits);
  Step("log");
  ReplaceAndClose(log, logEdits);
  return TrashEntry{stored, removedAt, false};
}

Catch RestoreCatch(const std::string& logFile, std::int32_t number) {
  const std::string trashFile = TrashFileFor(logFile);
  if (number <= 0 || !Exists(trashFile)) throw NotInTrash(number);
  INIParser log;
  log.Open(logFile);
  INIParser trash;
  trash.Open(trashFile);
  const std::string section = RecordSection(number);
  if (!trash.IsSectionExists(section)) throw NotInTrash(number);
  // Decoding comes before any write, so a damaged entry throws with both files as they were.
  std::string bytes = EntryBytes(trash, section, number);
  // Parsed now because the bytes are moved into the log edit below.
  const Catch restored = detail::ReadBlock(bytes, number);
  if (!log.IsSectionExists(section)) {
    const std::string before = trash.ReadValue(section, "Before", "");
    // An entry already marked by an interrupted restore is not written again.
    if (trash.ReadValue(section, "State", "") != kRestoring) {
      const auto entry = detail::FindBlock(trash, section);
      if (!entry) throw NotInTrash(number);
      std::vector<Edit> mark{
          {entry->first, entry->second,
           detail::RewriteKeys(Slice(TextOf(trash), *entry), {{"State", kRestoring, true}})}};
      const std::vector<std::string_view> pieces = detail::Splice(TextOf(trash), mark);
      Step("mark");
      // Replaces the text but keeps the trash open, since the entry is still to be dropped and the
      // lock has to last until then.
      trash.ReplaceText(pieces);
    }
    const std::string_view logText = TextOf(log);
    std::vector<Edit> put{InsertAt(logText, InsertionPoint(log, before, number), std::move(bytes))};
    // A log that lost its counter since (or a new one) lists the record again.
    KeepCounterPast(log, log.ReadValue("rawdata", "count", std::int32_t{0}), number, put);
    Step("log");
    ReplaceAndClose(log, put);
  } else {
    log.Close();  // already back (a restore that stopped after the log's step): the entry goes
  }
  // Looked up again because the mark changed the text: "restoring" is two bytes longer than
  // "removed", so the entry's earlier end no longer holds.
  const auto entry = detail::FindBlock(trash, section);
  if (!entry) throw NotInTrash(number);
  std::vector<Edit> drop{{entry->first, entry->second, std::string()}};
  Step("trash");
  ReplaceAndClose(trash, drop);
  return restored;
}

std::vector<TrashEntry> ReadTrash(const std::string& logFile) {
  std::vector<TrashEntry> entries;
  const std::string trashFile = TrashFileFor(logFile);
  if (!Exists(trashFile)) return entries;
  INIParser trash;
  trash.Open(trashFile);
  trash.ForEachSectionName([&](std::string_view name) {
    // The section name is parked in record.name for the second pass, which does the key reads
    // after the walk over the names has ended.
    if (RecordNumberOf(name) != 0) entries.emplace_back().record.name = std::string(name);
  });
  for (TrashEntry& entry : entries) {
    // Moved out first, because the next assignment overwrites the whole record, including the
    // parked name.
    const std::string section = std::move(entry.record.name);
    entry.record = detail::ReadRecord(trash, RecordNumberOf(section));
    entry.removed = trash.ReadValue(section, "Removed", LocalDateTime{});
    entry.restoring = trash.ReadValue(section, "State", "") == kRestoring;
  }
  trash.Close();
  std::reverse(entries.begin(), entries.end());
  return entries;
}

TrashRecovery RecoverTrash(const std::string& logFile) {
  const std::string trashFile = TrashFileFor(logFile);
  if (!Exists(trashFile)) return {};
  INIParser log;
  log.Open(logFile);
  INIParser trash;
  trash.Open(trashFile);
  std::vector<Edit> trashEdits;
  const TrashRecovery done = FinishEntries(log, trash, trashEdits);
  // Without entries to drop, the trash is closed unwritten; damaged entries and those left in both
  // files add no edit.
  if (trashEdits.empty()) {
    trash.Close();
  } else {
    ReplaceAndClose(trash, trashEdits);
  }
  return done;
}

std::size_t EmptyTrash(const std::string& logFile) {
  const std::string trashFile = TrashFileFor(logFile);
  if (!Exists(trashFile)) return 0;
  INIParser log;
  log.Open(logFile);
  INIParser trash;
  trash.Open(trashFile);
  // The drop edits are not needed, because the whole text is replaced below.
  std::vector<Edit> ignored;
  (void)FinishEntries(log, trash, ignored);
  std::size_t entries = 0;
  // Counted after the finishing pass but before the trash is written, so entries whose restore was
  // just finished are included.
  trash.ForEachSectionName([&](std::string_view name) {
    if (RecordNumberOf(name) != 0) ++entries;
  });
  // An empty list of pieces leaves an empty text, so sections that are not records go too, though
  // they are not counted. The log was saved before this, and an error there leaves the trash as it
  // was.
  trash.ReplaceTextAndClose({});
  return entries;
}

}  // namespace creel::logbook
