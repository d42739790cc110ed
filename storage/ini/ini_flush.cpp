// The flush: the pending changes merged into the previous text and the result written (see
// "Flush" in ini_parser.h). A FlushPlan lists the new document as pieces, each a span of the
// old text or a range of the text the plan merged itself; the span path copies the untouched
// text between the changed sections as spans, the line-merge path merges every line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_scan.h"
#include "storage/ini/ini_text.h"

namespace creel {

using ini_detail::IsFlushedForm;
using ini_detail::SectionMap;

namespace {

void AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);  // "no text" appends nothing
  out.push_back('\n');
}

}  // namespace

class INIParser::FlushPlan {
 public:
  FlushPlan(INIParser& store, std::string_view old);

  // Whether the span path applies: the text is the one the maps were parsed from, every section
  // of it is still there once, and no key was deleted, so a section without pending keys comes
  // out as its old lines trimmed.
  [[nodiscard]] bool SpansApply() const noexcept {
    return m_ParsedText && m_Store.m_SectionsOnce && !m_Store.m_KeysRemoved && !m_Old.empty();
  }
  // The span path: each changed section of the old text merged line by line, the text between
  // them copied (CopyUntouched).
  void MergeChangedSections();
  // The line-merge path: every line of the old text merged.
  void MergeAllLines();
  // Sections the old text did not have, in the order they were first written; no change is
  // pending after it.
  void AppendNewSections();

  // The new document, piece by piece (views into the old text and into the plan).
  [[nodiscard]] std::vector<std::string_view> Pieces() const;
  // The line-merge path's whole text.
  [[nodiscard]] std::string TakeMerged() && { return std::move(m_Out); }
  // The bytes of the old text the plan takes as they are.
  [[nodiscard]] std::size_t CopiedBytes() const noexcept { return m_CopiedBytes; }

 private:
  // A piece of the new document: a span of the old text (data() inside it), or the range
  // [from, to) of m_Out (kept as offsets while m_Out grows).
  struct Piece {
    std::string_view oldText;
    std::size_t from = 0;
    std::size_t to = 0;
  };

  // The bytes the pending changes add at most, header lines and key lines.
  [[nodiscard]] std::size_t PendingBytes() const;
  // The start of the header line of the text's section `slot`.
  [[nodiscard]] const char* LineStart(std::uint32_t slot) const noexcept;
  // What m_Out gained since `from` becomes the next piece.
  void EndOutPiece(std::size_t from);
  // Untouched old text: one span when its lines need no trimming, else its lines trimmed.
  void CopyUntouched(const char* from, const char* to);
  // The line merge: each kept line trimmed, a pending key's line replaced by its new value,
  // keys the table no longer holds dropped, pending keys the section did not have added at its
  // end (FinishSection).
  void MergeLines(std::string_view text);
  void EnterSection(std::string_view line, std::string_view name, ini_detail::LineReader& lines);
  void MergeKeyLine(std::string_view line, std::string_view key);
  void FinishSection();

  INIParser& m_Store;
  SectionMap& m_Sections;
  SectionMap& m_Modified;
  const std::string_view m_Old;
  // While the text is the one the maps were parsed from, the first header of each section is
  // the one its name points to, met in the order of m_Sections: a cursor finds its table
  // without a look-up, and its key lines are all held unless a key was deleted since.
  const bool m_ParsedText;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_PendingBySlot;  // (table, changes)
  std::string m_Out;  // the merged text: changed sections and new ones
  std::vector<Piece> m_Pieces;
  std::size_t m_CopiedBytes = 0;
  // The line merge's place: the section's table and its pending changes (npos: none), whether
  // its lines are dropped (a section deleted since) or all held, and the cursors.
  std::uint32_t m_Current = SectionMap::npos;
  std::uint32_t m_Pending = SectionMap::npos;
  bool m_Drop = false;
  bool m_AllKeysHeld = false;
  std::uint32_t m_Cursor = 0;
  std::size_t m_PendingCursor = 0;
};

INIParser::FlushPlan::FlushPlan(INIParser& store, std::string_view old)
    : m_Store(store),
      m_Sections(store.m_Sections),
      m_Modified(store.m_Modified),
      m_Old(old),
      m_ParsedText(store.m_ParsedText != nullptr) {
  if (!m_ParsedText) return;
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s)) continue;
    const std::uint32_t slot = m_Sections.FindSection(m_Modified.SectionName(s));
    if (slot != SectionMap::npos) m_PendingBySlot.emplace_back(slot, s);
  }
  std::sort(m_PendingBySlot.begin(), m_PendingBySlot.end());
}

std::size_t INIParser::FlushPlan::PendingBytes() const {
  std::size_t bytes = 16;
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s)) continue;
    bytes += m_Modified.SectionName(s).size() + 4;
    for (auto e = m_Modified.FirstEntry(s); e != SectionMap::npos; e = m_Modified.NextEntry(e)) {
      bytes += m_Modified.Key(e).size() + m_Modified.Value(e).size() + 2;
    }
  }
  return bytes;
}

const char* INIParser::FlushPlan::LineStart(std::uint32_t slot) const noexcept {
  const char* p = m_Sections.SectionName(slot).data();
  while (p > m_Old.data() && p[-1] != '\n') --p;
  return p;
}

void INIParser::FlushPlan::EndOutPiece(std::size_t from) {
  if (m_Out.size() > from) m_Pieces.push_back({{}, from, m_Out.size()});
}

void INIParser::FlushPlan::CopyUntouched(const char* from, const char* to) {
  if (from == to) return;
  const std::string_view text(from, static_cast<std::size_t>(to - from));
  const std::size_t at = m_Out.size();
  if (IsFlushedForm(text)) {
    m_Pieces.push_back({text});
    m_CopiedBytes += text.size();
    if (to == m_Old.data() + m_Old.size() && text.back() != '\n') {
      m_Out.push_back('\n');
      EndOutPiece(at);
    }
    return;
  }
  ini_detail::LineReader lines(text);
  std::string_view raw;
  while (lines.Next(raw)) {
    m_Out.append(ini_detail::Trim(raw));
    m_Out.push_back('\n');
  }
  EndOutPiece(at);
}

void INIParser::FlushPlan::MergeChangedSections() {
  m_Out.reserve(PendingBytes() + 64 * m_PendingBySlot.size());
  const std::uint32_t textSlots = m_Store.m_TextSlots;
  const char* const oldEnd = m_Old.data() + m_Old.size();
  const char* copied = m_Old.data();
  for (const auto& [slot, changes] : m_PendingBySlot) {
    (void)changes;
    if (slot >= textSlots) break;  // sections added since the parse: after the old text
    const char* const regionStart = LineStart(slot);
    const char* const regionEnd = slot + 1 < textSlots ? LineStart(slot + 1) : oldEnd;
    CopyUntouched(copied, regionStart);
    const std::size_t at = m_Out.size();
    m_Cursor = slot;
    MergeLines(std::string_view(regionStart, static_cast<std::size_t>(regionEnd - regionStart)));
    FinishSection();
    m_Pending = SectionMap::npos;
    EndOutPiece(at);
    copied = regionEnd;
  }
  CopyUntouched(copied, oldEnd);
}

void INIParser::FlushPlan::MergeAllLines() {
  m_Out.reserve(m_Old.size() + PendingBytes());
  MergeLines(m_Old);
  FinishSection();
}

void INIParser::FlushPlan::MergeLines(std::string_view text) {
  ini_detail::LineReader lines(text);
  std::string_view raw;
  while (lines.Next(raw)) {
    const std::string_view line = ini_detail::Trim(raw);
    if (const auto name = ini_detail::ParseSectionName(line)) {
      EnterSection(line, *name, lines);
      continue;
    }
    std::string_view key;
    std::string_view value;
    if (ini_detail::ParseKeyValuePair(line, key, value)) {
      MergeKeyLine(line, key);
      continue;
    }
    m_Out.append(line);  // a comment, blank or unknown line stays
    m_Out.push_back('\n');
  }
}

void INIParser::FlushPlan::EnterSection(std::string_view line, std::string_view name,
                                        ini_detail::LineReader& lines) {
  FinishSection();
  bool found = false;  // the cursor's section: this header is the one its name points to
  if (m_ParsedText && m_Cursor < m_Sections.SectionSlots() &&
      m_Sections.SectionName(m_Cursor).data() == name.data()) {
    const std::uint32_t slot = m_Cursor++;
    if (m_Sections.SectionAlive(slot)) {
      found = true;
      m_Current = slot;
      while (m_PendingCursor < m_PendingBySlot.size() &&
             m_PendingBySlot[m_PendingCursor].first < slot) {
        ++m_PendingCursor;
      }
      const bool changed = m_PendingCursor < m_PendingBySlot.size() &&
                           m_PendingBySlot[m_PendingCursor].first == slot;
      m_Pending = changed ? m_PendingBySlot[m_PendingCursor].second : SectionMap::npos;
    }
  }
  // A lazy section lost no key (deleting one parses it first).
  m_AllKeysHeld = found && (!m_Store.m_KeysRemoved || m_Sections.Lazy(m_Current));
  if (!found) {
    m_Pending = m_Modified.FindSection(name);
    m_Current = m_Sections.FindSection(name);
  }
  m_Drop = m_Current == SectionMap::npos;
  if (!m_Drop) {
    m_Out.append(line);
    m_Out.push_back('\n');
  }
  // A section never used since the parse, whose lines are already as a flush writes them, goes
  // over as one span.
  if (found && m_Sections.Lazy(m_Current) && m_Pending == SectionMap::npos) {
    const std::string_view body = m_Sections.Body(m_Current);
    const std::string_view rest = lines.Rest();
    if (rest.data() == body.data() && body.size() <= rest.size() && IsFlushedForm(body)) {
      m_Out.append(body);
      m_CopiedBytes += body.size();
      if (!body.empty() && body.back() != '\n') m_Out.push_back('\n');
      lines = ini_detail::LineReader(rest.substr(body.size()));
    }
  }
}

void INIParser::FlushPlan::MergeKeyLine(std::string_view line, std::string_view key) {
  if (m_Pending != SectionMap::npos) {
    const std::uint32_t e = m_Modified.FindKey(m_Pending, key);
    if (e != SectionMap::npos) {
      AppendKeyLine(m_Out, key, m_Modified.Value(e));  // the old line takes the pending value
      m_Modified.RemoveEntry(e);
      return;
    }
  }
  if (m_Current != SectionMap::npos && !m_AllKeysHeld) {
    m_Store.Materialize(m_Current);
    m_Drop = m_Sections.FindKey(m_Current, key) == SectionMap::npos;
  }
  if (m_Drop) return;
  m_Out.append(line);
  m_Out.push_back('\n');
}

void INIParser::FlushPlan::FinishSection() {
  if (m_Pending == SectionMap::npos || m_Modified.EntryCount(m_Pending) == 0) return;
  while (!m_Out.empty() && (m_Out.back() == '\n' || m_Out.back() == '\r')) m_Out.pop_back();
  m_Out.push_back('\n');
  for (auto e = m_Modified.FirstEntry(m_Pending); e != SectionMap::npos;
       e = m_Modified.NextEntry(e)) {
    AppendKeyLine(m_Out, m_Modified.Key(e), m_Modified.Value(e));
  }
  m_Out.push_back('\n');
  m_Modified.ClearSection(m_Pending);
}

void INIParser::FlushPlan::AppendNewSections() {
  const std::size_t at = m_Out.size();
  for (std::uint32_t s = 0; s < m_Modified.SectionSlots(); ++s) {
    if (!m_Modified.SectionAlive(s) || m_Modified.EntryCount(s) == 0) continue;
    m_Out.append("\n[");
    m_Out.append(m_Modified.SectionName(s));
    m_Out.append("]\n");
    for (auto e = m_Modified.FirstEntry(s); e != SectionMap::npos; e = m_Modified.NextEntry(e)) {
      AppendKeyLine(m_Out, m_Modified.Key(e), m_Modified.Value(e));
    }
  }
  EndOutPiece(at);
  m_Modified.Clear();
}

std::vector<std::string_view> INIParser::FlushPlan::Pieces() const {
  std::vector<std::string_view> views;
  views.reserve(m_Pieces.size());
  for (const Piece& piece : m_Pieces) {
    views.push_back(piece.oldText.data() != nullptr
                        ? piece.oldText
                        : std::string_view(m_Out).substr(piece.from, piece.to - piece.from));
  }
  return views;
}

namespace {

std::size_t TotalSize(const std::vector<std::string_view>& pieces) noexcept {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

std::string Joined(const std::vector<std::string_view>& pieces) {
  std::string text;
  text.reserve(TotalSize(pieces));
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace

void INIParser::PerformFlush(bool closing) {
  if (!m_CacheModified) return;
  // Before anything is merged: a save that cannot have the lock leaves the store as it was.
  if (m_LockDeferred && m_FileName) TakeDeferredLock();
  ini_detail::WriteTurn turn;
  if (m_FileName) turn = TakeWriteTurn();
  m_CacheModified = false;
  Detach();
  // The file changes (or a failed write may have left it as it was): its cache entry goes,
  // the next Open reads it afresh.
  if (m_FileName && !m_CacheKey.empty()) ini_detail::DocumentCache::Instance().Erase(m_CacheKey);
  const std::string_view old = *m_iniString ? std::string_view(**m_iniString) : std::string_view();
  FlushPlan plan(*this, old);
  m_LastFlush = {plan.SpansApply(), 0};
  if (m_LastFlush.bySpans) {
    FlushBySpans(plan, closing);
  } else {
    FlushByLines(plan);
  }
}

void INIParser::FlushByLines(FlushPlan& plan) {
  plan.MergeAllLines();
  plan.AppendNewSections();
  m_LastFlush.copiedBytes = plan.CopiedBytes();
  // The merged text stands even when writing the file fails.
  SetText(std::move(plan).TakeMerged());
  if (!m_FileName) return;
  const std::string& text = **m_iniString;
  // No file is written that the store could not read back.
  if (text.size() > ini_detail::kMaxDocumentBytes) {
    ini_detail::ThrowTooLargeToSave(*m_FileName, text.size());
  }
  ini_detail::ReplaceFile(*m_FileName, text);
  NoteWritten();
}

void INIParser::FlushBySpans(FlushPlan& plan, bool closing) {
  plan.MergeChangedSections();
  plan.AppendNewSections();
  m_LastFlush.copiedBytes = plan.CopiedBytes();
  const std::vector<std::string_view> pieces = plan.Pieces();
  if (!m_FileName) {
    SetText(Joined(pieces));
    return;
  }
  const std::size_t size = TotalSize(pieces);
  if (size > ini_detail::kMaxDocumentBytes) {
    SetText(Joined(pieces));  // as after a failed write
    ini_detail::ThrowTooLargeToSave(*m_FileName, size);
  }
  try {
    ini_detail::ReplaceFile(*m_FileName, pieces);
    NoteWritten();
  } catch (...) {
    SetText(Joined(pieces));  // the merged text stands even when writing the file fails
    throw;
  }
  // Closing forgets the text next: the new one is not built in memory at all.
  if (!closing) SetText(Joined(pieces));
}

}  // namespace creel
