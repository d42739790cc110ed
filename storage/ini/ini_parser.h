// INIParser: one INI document (a state file of the app, or a text given in memory) held as an
// insertion-ordered two-level table of text values: section name, then key, then value.
// Callers open a document, read and write typed values, delete keys or sections, and close it;
// the rules of the format, the file and the other processes stand beside the operations below.
//
// Ownership: the store owns its maps, the loaded text and every stored value (a cached table and
// text are shared, immutable, with the process's DocumentCache and other stores); callers
// receive copies. A TextResource passed to Open is only read during the call.
//
// Threads: each store has its own re-entrant lock (a std::recursive_mutex) taken by reads,
// writes, deletes, parsing and Close, so a store may be shared between threads, although the
// app uses each store from one handler on the main thread. Reads take the lock too (even the
// const ones): the first look at a section's keys parses them.
//
// Failures are exceptions (file errors as std::system_error naming the file); reads never fail
// on bad text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/ini/ini_cache.h"
#include "storage/ini/ini_lock.h"
#include "storage/ini/ini_table.h"
#include "storage/ini/ini_text.h"

namespace creel {

// A document shipped with the application: its name (appended to the persistent data directory
// to form the file that shadows it) and its own text.
struct TextResource {
  std::string name;
  std::string text;
};

// A local date and time to the second, with no time zone.
using LocalDateTime = std::chrono::local_seconds;

// The number of a numbered section name: N when `name` is `prefix` + N, N written in decimal
// without leading zeros ("0" alone aside), in at most 19 digits and at most `most`; 0 when the
// name is not one.
[[nodiscard]] std::uint64_t SectionNumber(std::string_view name, std::string_view prefix,
                                          std::uint64_t most) noexcept;

class INIParser {
 public:
  // The largest file the store reads (256 MiB). A flush that would write a larger document to a
  // file is refused: std::system_error (EFBIG), the file unchanged.
  static constexpr std::size_t kMaxDocumentBytes = ini_detail::kMaxDocumentBytes;

  int error = 0;

  INIParser();
  INIParser(const INIParser&) = delete;
  INIParser& operator=(const INIParser&) = delete;
  virtual ~INIParser();

  // Opens the file at `path`; a missing file is created empty (its folder must exist).
  //
  // Parsing: text whose line breaks are all "\n" (as every flush writes them) is indexed by its
  // section headers, and a section's keys are parsed when they are first used, so a caller pays
  // for the sections it touches; other text is parsed whole. A line is a header ("[" name "]"),
  // a key line (key "=" value, "=" after its first character, both trimmed of white space) or
  // a comment. A repeated header with its keys, and a key's later lines, stay in the text but
  // are not read.
  //
  // Files: only regular files (or symbolic links to them) are read, at most kMaxDocumentBytes; a
  // FIFO, device, socket or folder is refused at once, without waiting on it or reading it
  // (EISDIR for a folder, else EINVAL, saying what it is), a larger file with EFBIG. A failed
  // Open leaves the store closed, its earlier file released and its pending changes dropped.
  //
  // Processes: two processes never interleave their read-merge-replace of one file and lose
  // each other's changes, and nothing waits for another process only to read. Open tries an
  // exclusive lock on the file between processes once, without waiting; when it gets it, the
  // store holds it until Close (or its destruction, or the next Open). When it does not (another
  // process holds it, or the lock file cannot be used), it reads the file all the same (every
  // flush replaces the whole file by a rename, so a plain read is consistent) and takes the lock
  // at its first flush (see Close). The lock is an advisory flock on the lock file
  // ".<name>.lock" beside the document (beside a symbolic link's target), created on first use
  // and never removed. Stores of one process share the process's lock: two stores (on one
  // thread or several) on one file never wait for each other, nor are they serialised against
  // each other. Under the lock, Open removes the temporary files ".<name>.tmp<pid>-<n>" that a
  // flush killed part-way left beside the document (any pid but this process's own). A process
  // made by fork while a store is open shares that store's lock.
  //
  // Reuse: a store that opened a file and closed it without changing anything leaves the text
  // and its section table in the process's DocumentCache (ini_cache.h). A later Open of that
  // path by any store reads the file again and, only when its bytes are exactly the cached text,
  // reads from the cached table instead of building one; the first change (or a read that needs
  // a section's keys parsed) copies the table into the store's own. A flush to the file drops
  // the entry.
  void Open(const std::string& path);
  // Opens a shipped text resource, shadowed by the file of the same name in the persistent data
  // directory when that exists. nullptr: error = 1, an empty document without a file.
  void Open(const TextResource* resource);
  // Opens a document held in memory; flushes rebuild the text only. Takes no lock (nor does a
  // null resource).
  void OpenFromString(std::string str);
  // Flushes, releases the lock, then forgets the file name and the text; the maps still answer
  // reads. A failed flush throws and keeps the file (and its lock) for another Close; after
  // IniFileBusy or a lock file's failure the changes are still pending for it. Writes to a
  // closed (or never opened) store change the maps only: no file is written until Open again.
  //
  // Flush: every change goes to an in-memory table at once; the document text (and the file
  // behind it) is rebuilt only on Close, or after every change when auto-flush is on. The
  // pending changes are merged into the previous text line by line, so that comments, blank
  // lines, unknown lines and the order of sections and keys stay as they were: each kept line
  // is trimmed, a changed key's line takes its new value, deleted keys and sections lose their
  // lines, keys new to a section go at its end and new sections at the end of the text, in the
  // order they were first written. While every section of the parsed text is still there once,
  // only the changed sections are merged and the text between them is written straight from the
  // old text when its lines need no trimming. The file is replaced atomically (a temporary file
  // in the same folder, synced, renamed over it, then the folder synced).
  //
  // A store that Open did not lock takes the lock at its first flush to the file, waiting at
  // most 100 ms: past that, or when the file is no longer the one it read (another process
  // saved meanwhile), the flush throws IniFileBusy (EBUSY, "another process holds it" or
  // "another process changed it") and changes nothing, the pending changes kept; a lock file
  // that cannot be used fails the flush saying why. A document that would be larger than
  // kMaxDocumentBytes is not written (EFBIG), the file unchanged.
  void Close();

  // Reads give the default for a missing section or key, and for a value that does not parse
  // as the default's type.
  //
  // Text. A string literal or std::string default picks the text form. A value written as
  // "no text" reads back as the empty text through these two forms.
  [[nodiscard]] std::string ReadValue(std::string_view section, std::string_view key,
                                      const char* defaultValue);
  [[nodiscard]] std::string ReadValue(std::string_view section, std::string_view key,
                                      const std::string& defaultValue);
  // Text or none: the stored value (none when it was written as none), or the default.
  [[nodiscard]] std::optional<std::string> ReadValue(
      std::string_view section, std::string_view key,
      const std::optional<std::string>& defaultValue);
  [[nodiscard]] bool ReadValue(std::string_view section, std::string_view key, bool defaultValue);
  [[nodiscard]] std::int32_t ReadValue(std::string_view section, std::string_view key,
                                       std::int32_t defaultValue);
  [[nodiscard]] std::int64_t ReadValue(std::string_view section, std::string_view key,
                                       std::int64_t defaultValue);
  [[nodiscard]] double ReadValue(std::string_view section, std::string_view key,
                                 double defaultValue);
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadValue(
      std::string_view section, std::string_view key,
      const std::optional<std::vector<std::uint8_t>>& defaultValue);
  [[nodiscard]] LocalDateTime ReadValue(std::string_view section, std::string_view key,
                                        LocalDateTime defaultValue);

  // Writes throw std::invalid_argument before anything changes when the section, key or value
  // would not read back as itself (an empty name or key, a line break, "=" in a key, white space
  // around a key, a "[" key whose value ends in "]"). nullptr writes "no text" (flushed as an
  // empty value).
  void WriteValue(std::string_view section, std::string_view key, const char* value);
  void WriteValue(std::string_view section, std::string_view key, const std::string& value);
  void WriteValue(std::string_view section, std::string_view key, std::string_view value);
  void WriteValue(std::string_view section, std::string_view key,
                  const std::optional<std::string>& value);
  void WriteValue(std::string_view section, std::string_view key, bool value);
  void WriteValue(std::string_view section, std::string_view key, std::int32_t value);
  void WriteValue(std::string_view section, std::string_view key, std::int64_t value);
  void WriteValue(std::string_view section, std::string_view key, double value);
  void WriteValue(std::string_view section, std::string_view key,
                  const std::optional<std::vector<std::uint8_t>>& value);
  // Throws std::invalid_argument for a year outside 1 to 9999.
  void WriteValue(std::string_view section, std::string_view key, LocalDateTime value);

  [[nodiscard]] bool IsSectionExists(std::string_view section) const;
  [[nodiscard]] bool IsKeyExists(std::string_view section, std::string_view key) const;
  // The current sections, in document order.
  [[nodiscard]] std::vector<std::string> SectionNames() const;
  // Calls f(name) for each current section, in document order, without copying the names; f
  // must not change the store.
  template <class F>
  void ForEachSectionName(F&& f) const {
    std::lock_guard lock(m_Lock);
    const ini_detail::SectionMap& sections = Sections();
    for (std::uint32_t s = 0; s < sections.SectionSlots(); ++s) {
      if (sections.SectionAlive(s)) f(sections.SectionName(s));
    }
  }
  // The most keys ForEachSectionValues reads at once.
  static constexpr std::size_t kMostWalkedKeys = 8;
  using SectionValues = std::span<const std::optional<std::string_view>>;
  // Calls f(section, values) for each current section, in document order, where values[i] is
  // what ReadValue(section, keys[i], ...) finds: the first line of a key that a section holds
  // twice, nullopt when the section has no such key (a value written as "no text" is an empty
  // view). One pass over each section's lines and no look-up by name: for callers that read a
  // few keys of every section. f returns whether to go on; the views are valid during its call
  // only, and f must not change the store. More than kMostWalkedKeys keys: std::invalid_argument.
  template <class F>
  void ForEachSectionValues(std::span<const std::string_view> keys, F&& f) const {
    WalkSections(keys, &CallWalker<F>, const_cast<void*>(static_cast<const void*>(&f)));
  }
  // The highest SectionNumber(name, prefix, most) of the current sections; 0 when there is
  // none. Without a walk over every name when the names are a run of `prefix` + growing numbers.
  [[nodiscard]] std::uint64_t HighestSectionNumber(std::string_view prefix,
                                                   std::uint64_t most) const;
  void SectionDelete(std::string_view section);
  void KeyDelete(std::string_view section, std::string_view key);

  // Whole-text edits, for callers that change a document's bytes themselves (ini_spans.cpp).
  // The offsets [first, second) in iniString() of the section's first header line up to the
  // start of the next header line (or the end of the text). Only while the store holds the text
  // as it was opened, read or last replaced, indexed by its headers ("\n" line breaks) with no
  // header name repeated; none otherwise, and when the section is missing.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> SectionSpan(
      std::string_view section) const;
  // Replaces the whole document with `pieces` written one after the other: the file is replaced
  // atomically (under the store's lock, taken first as a flush takes it when Open did not get
  // it: IniFileBusy then, nothing written) and the store then holds the new text,
  // parsed anew; pending changes are dropped. Only for a store opened on a file (else
  // std::logic_error); a text over the size limit throws std::system_error (EFBIG) and a failed
  // write the store's error, the file and the store as they were.
  void ReplaceText(std::span<const std::string_view> pieces);
  // The same, then Close without a flush; the new text is not kept in memory.
  void ReplaceTextAndClose(std::span<const std::string_view> pieces);

  [[nodiscard]] const std::optional<std::string>& FileName() const;
  [[nodiscard]] const std::optional<std::string>& iniString() const;
  [[nodiscard]] virtual std::optional<std::string> ToString() const;

 private:
  friend class INIParserTestAccess;

  // ForEachSectionValues without the template: `walker(context, section, values)`.
  using Walker = bool (*)(void* context, std::string_view section, SectionValues values);
  template <class F>
  static bool CallWalker(void* context, std::string_view section, SectionValues values) {
    return (*static_cast<std::remove_reference_t<F>*>(context))(section, values);
  }
  void WalkSections(std::span<const std::string_view> keys, Walker walker, void* context) const;
  void Initialize(std::string iniString, bool AutoFlush);
  // Parses the document text anew; whole: every section at once, line by line (the form used
  // for text with "\r"), else headers first and keys on demand.
  void Refresh(bool whole = false);
  // Refresh for text without "\r": finds the headers and keeps each section's key lines as its
  // lazy body.
  void IndexSections(std::string_view text);
  // Parses a lazy section's keys (any write or delete of its keys does first, and a read of a
  // large one).
  void Materialize(std::uint32_t section) const;
  // The value of `key` in the section (nullopt when missing): a small lazy section's text is
  // searched as it is, any other section's table is looked up.
  [[nodiscard]] std::optional<std::string_view> FindKeyIn(std::uint32_t section,
                                                          std::string_view key) const;
  // Takes the lock that Open did not get, waiting at most the save's bound; throws IniFileBusy
  // when another process holds it or replaced the file since it was read, and the lock file's
  // failure as it comes. Nothing changes then.
  void TakeDeferredLock();
  // This process's turn at writing the file (see ini_detail::WriteTurn), once the file is seen
  // to be still the one this store read or last wrote; IniFileBusy otherwise. NoteWritten
  // records the identity of the file just written.
  [[nodiscard]] ini_detail::WriteTurn TakeWriteTurn();
  void NoteWritten();
  // Merges the pending changes into the text and writes the file; closing: the caller forgets
  // the text next, so after a successful write through spans of the old text the merged text
  // need not be built. The plan (ini_flush.cpp) lists the new document; the span path writes
  // it as spans of the old text and merged pieces, the line-merge path as one merged text.
  void PerformFlush(bool closing = false);
  class FlushPlan;
  void FlushBySpans(FlushPlan& plan, bool closing);
  void FlushByLines(FlushPlan& plan);
  // Stores `value` (none when absent) under section and key: the one write path of every form.
  void WriteText(std::string_view section, std::string_view key,
                 std::optional<std::string_view> value);
  // The stored value; nullopt when the section or key is missing. A found value that is "no
  // text" comes back as a string_view with a null data pointer.
  [[nodiscard]] std::optional<std::string_view> Find(std::string_view section,
                                                     std::string_view key) const;
  // Replaces the document text, keeping the previous text alive while the maps refer to it.
  void SetText(std::optional<std::string> text);
  // The table reads go to: the shared one while the store uses a cached table, else its own.
  [[nodiscard]] const ini_detail::SectionMap& Sections() const {
    return m_Shared ? m_Shared->sections : m_Sections;
  }
  [[nodiscard]] std::uint32_t FindSectionId(std::string_view section) const {
    return m_Shared ? m_Shared->sections.FindSection(section, m_SharedLastFound)
                    : m_Sections.FindSection(section);
  }
  // Before any change to the table: a shared table is copied into the store's own.
  void Detach() const;
  // Takes a cached text and table as the document just opened.
  void Adopt(const ini_detail::CachedDocument& cached);
  // Empties the store's own table and its change marks (a new text is about to be indexed).
  void ClearOwnTable();
  // Close of a store that read its file and changed nothing: its table goes to the cache.
  void DonateToCache();

  mutable std::recursive_mutex m_Lock;
  std::optional<std::string> m_FileName;
  ini_detail::DocumentLock m_FileLock;  // held while m_FileName names a file opened by path
  // The document text. Held behind a pointer so that the maps' views into it stay valid; earlier
  // texts that the maps may still refer to are kept in m_Retired until the next parse.
  ini_detail::SharedText m_iniString;
  mutable std::vector<ini_detail::SharedText> m_Retired;  // mutable: Detach keeps a text
  // The cached table reads go to while the store has changed nothing (see Reuse at Open); its
  // own memory of the section found last.
  mutable std::shared_ptr<const ini_detail::IndexedText> m_Shared;
  mutable std::uint32_t m_SharedLastFound = ini_detail::SectionMap::npos;
  std::string m_CacheKey;    // the file's cache entry name while opened by path
  bool m_Donatable = false;  // the table is the file's text as read, unchanged
  bool m_AutoFlush = false;
  ini_detail::TextArena m_Arena;              // the written values and names the maps refer to
  mutable ini_detail::SectionMap m_Sections;  // mutable: reads parse lazy sections
  ini_detail::SectionMap m_Modified;
  bool m_CacheModified = false;
  // The text the maps were parsed from while it is still the document text (else nullptr), and
  // whether a key was deleted since: together they let a flush skip look-ups for lines that
  // the parse itself read.
  const char* m_ParsedText = nullptr;
  bool m_KeysRemoved = false;
  // What lets a flush copy everything but the changed sections straight from the parsed text:
  // every section of the text is in the table once, as its header index found it (the text was
  // indexed by its headers, no header repeats a name, and no section was deleted since).
  bool m_SectionsOnce = false;
  std::uint32_t m_TextSlots = 0;  // the section slots the header index made (the first ones)
  // What the last flush did, for the tests: whether it took the span path, and how many bytes
  // of the old text it wrote as they were (spans, untouched sections copied whole).
  struct FlushReport {
    bool bySpans = false;
    std::size_t copiedBytes = 0;
  };
  FlushReport m_LastFlush;
  // Opened without the lock (another process held it, or its lock file could not be used): a
  // flush takes it first (TakeDeferredLock), and writes only while the file is still the one
  // read, whose identity is m_ReadIdentity.
  bool m_LockDeferred = false;
  ini_detail::FileIdentity m_ReadIdentity;
};

}  // namespace creel
