/*
 * Copies the catch log and the trash file into named sets of files, and later lists, checks,
 * previews, restores or merges those sets. MakeBackup is the core: it reads both documents into
 * memory, picks a free id, writes the set, clears old leftovers, rotates, then repeats the writing
 * for the mirror folder. Restoring and merging first do their checks, then call MakeBackup, and
 * touch the log last. Sets are found purely by file name, so CopyName, TimeText, ParseId and
 * SetsIn must agree on the layout. The one state shared between calls is the map of days already
 * backed up, guarded by dailyMutex.
 */
#include "logbook/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "logbook/catch_log.h"
#include "logbook/sha256.h"
#include "storage/ini/ini_lock.h"
#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

// Both the stem of the live file and the prefix by which SetsIn and RemoveUnfinished recognise
// copies; with another value, existing sets would no longer be listed.
constexpr std::string_view kLogName = "FishRecord";
constexpr std::string_view kTrashName = "FishTrash";
// The trailing space belongs to the prefix: Verify takes everything after it on the line as the
// format number.
constexpr std::string_view kFormatLine = "# creel backup ";
constexpr int kFormat = 1;
constexpr std::size_t kMaxSidecarBytes = 4096;
constexpr std::int64_t kUnfinishedAge = 60;  // seconds before pieces of an unfinished set go

// Owns one descriptor and closes it on every way out, including the throws in ReadBytes. Copying
// is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

std::string Quoted(const std::string& path) { return "「" + path + "」"; }

}  // namespace

// Some kinds leave out an argument: kNotRegular shows no detail, while kRestore and kImport show
// no path, which is why their callers pass an empty one. The return after the switch serves a
// value outside the enum.
std::string BackupError::Message(Kind kind, const std::string& path, const std::string& detail) {
  const std::string p = Quoted(path);
  switch (kind) {
    case Kind::kOpen:
      return "无法打开" + p + "：" + detail;
    case Kind::kRead:
      return "无法读取" + p + "：" + detail;
    case Kind::kNotRegular:
      return p + "不是普通文件";
    case Kind::kTooLarge:
      return p + "太大，无法读取";
    case Kind::kWrite:
      return "无法写入" + p + "：" + detail;
    case Kind::kNotFolder:
      return p + "不是文件夹";
    case Kind::kCreateFolder:
      return "无法创建文件夹" + p + "：" + detail;
    case Kind::kReadFolder:
      return "无法读取文件夹" + p + "：" + detail;
    case Kind::kNoChecksum:
      return "备份" + p + "缺少校验文件";
    case Kind::kBadChecksum:
      return "备份" + p + "的校验文件已损坏";
    case Kind::kNewer:
      return "备份" + p + "来自更新版本的 Creel，无法读取";
    case Kind::kDamaged:
      return "备份" + p + "已损坏（校验和不符）";
    case Kind::kGone:
      return "备份" + p + "已不存在";
    case Kind::kMissing:
      return p + "不存在";
    case Kind::kFolderUnusable:
      return "备份文件夹" + p + "无法使用：" + detail;
    case Kind::kFolderNotFolder:
      return "备份文件夹" + p + "不是文件夹";
    case Kind::kRestore:
      return "无法恢复：" + detail;
    case Kind::kScratchLost:
      return "无法恢复：临时文件丢失";
    case Kind::kImport:
      return "无法导入备份：" + detail;
  }
  return detail;
}

// The base class is initialised first, so Message still sees path and detail whole before they are
// moved into the members.
BackupError::BackupError(Kind kind, std::string path, std::string detail)
    : std::runtime_error(Message(kind, path, detail)),
      kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

namespace {

// The bytes of a regular file of at most `limit` bytes, exactly as stored; none when it does not
// exist. A FIFO, folder or device is refused without waiting; so is a file over the limit, also
// one that grows past it while it is read.
std::optional<std::string> ReadBytes(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO for reading would hang until a writer came. The type and
  // size are then checked on the open descriptor, so they describe the very file that is read even
  // if the path is replaced meanwhile.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) {
    // ENOENT alone counts as absence. Other failures, such as denied permission, must throw, or
    // callers would take an unreadable log for one that does not exist.
    if (errno == ENOENT) return std::nullopt;
    throw BackupError(BackupError::Kind::kOpen, path, std::strerror(errno));
  }
  const Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw BackupError(BackupError::Kind::kRead, path, std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw BackupError(BackupError::Kind::kNotRegular, path);
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    throw BackupError(BackupError::Kind::kTooLarge, path);
  }
  // One spare byte lets an unchanged file reach its end without growing the buffer: 100 bytes get
  // a buffer of 101, the first read can fill 100, and the next has room for 1 and returns 0.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // The buffer stops growing at limit + 1 bytes, so a full buffer of that size proves the file
      // is over the limit. With a limit of 4096 and a buffer of 11, the next size is min(22 +
      // 4096, 4097) = 4097.
      if (bytes.size() > limit) throw BackupError(BackupError::Kind::kTooLarge, path);
      bytes.resize(std::min(bytes.size() * 2 + 4096, limit + 1));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw BackupError(BackupError::Kind::kRead, path, std::strerror(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) throw BackupError(BackupError::Kind::kTooLarge, path);
  bytes.resize(used);
  return bytes;
}

// Turns the system_error of the replace into a BackupError that names the path, so that callers
// meet one error type for failed writes.
void WriteFile(const std::string& path, std::string_view bytes) {
  try {
    ini_detail::ReplaceFile(path, bytes);
  } catch (const std::system_error& e) {
    throw BackupError(BackupError::Kind::kWrite, path, e.code().message());
  }
}

void EnsureFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  // Saved at once, because the stat below may overwrite errno before the message is built.
  const int error = errno;
  struct stat st {};
  // mkdir reports EEXIST for whatever has that name, so the type must be looked up. stat follows
  // links, which makes a link to a folder acceptable.
  if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  if (error == EEXIST) throw BackupError(BackupError::Kind::kNotFolder, folder);
  throw BackupError(BackupError::Kind::kCreateFolder, folder, std::strerror(error));
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// CopyName("FishRecord", "20270103-190512-2.event") gives
// "FishRecord.20270103-190512-2.event.ini". SetsIn and RemoveUnfinished cut the id back out of
// such names.
std::string CopyName(std::string_view document, const std::string& id) {
  return std::string(document) + "." + id + ".ini";
}

// The two spaces are part of the layout: Verify looks for them at offsets 64 and 65 and for the
// name from 66 on.
std::string SidecarText(const std::string& digest, const std::string& name) {
  return std::string(kFormatLine) + std::to_string(kFormat) + "\n" + digest + "  " + name + "\n";
}

std::string_view KindWord(BackupKind kind) { return kind == BackupKind::Daily ? "daily" : "event"; }

// "20270103-190512[-N].kind" -> its time, kind and sequence; none for any other text.
struct ParsedId {
  std::int64_t time = 0;
  // An id without "-N" is the first of its second, hence 1; NewId starts counting there too.
  int sequence = 1;
  BackupKind kind = BackupKind::Daily;
};

std::optional<ParsedId> ParseId(std::string_view id) {
  // Checked before each std::stoi, which would throw on text without digits and would accept signs
  // and leading blanks.
  auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // 15 is the length of "20270103-190512" and 6 that of ".daily" or ".event", the shortest
  // possible ending. The size test comes first so that the index and substr calls after it stay in
  // range.
  if (id.size() < 15 + 6 || id[8] != '-' || !digits(id.substr(0, 8)) || !digits(id.substr(9, 6))) {
    return std::nullopt;
  }
  ParsedId parsed;
  std::string_view rest = id.substr(15);
  if (!rest.empty() && rest.front() == '-') {
    const std::size_t dot = rest.find('.');
    // In "-2.daily" the dot is at 2 and the digits are the one character before it. A dot at 10 at
    // most leaves up to nine digits, which fit an int, so stoi cannot overflow.
    if (dot == std::string_view::npos || dot > 10 || !digits(rest.substr(1, dot - 1))) {
      return std::nullopt;
    }
    parsed.sequence = std::stoi(std::string(rest.substr(1, dot - 1)));
    rest = rest.substr(dot);
  }
  if (rest == ".daily") {
    parsed.kind = BackupKind::Daily;
  } else if (rest == ".event") {
    parsed.kind = BackupKind::Event;
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  const std::string text(id.substr(0, 15));
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(6, 2));
  tm.tm_hour = std::stoi(text.substr(9, 2));
  tm.tm_min = std::stoi(text.substr(11, 2));
  tm.tm_sec = std::stoi(text.substr(13, 2));
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60) {
    return std::nullopt;
  }
  // timegm reads the fields as UTC, the counterpart of gmtime_r in TimeText. mktime would shift
  // each listed time by the local offset.
  parsed.time = static_cast<std::int64_t>(::timegm(&tm));
  return parsed;
}

std::string TimeText(std::int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// The local calendar day of a time, as one number.
std::int64_t LocalDay(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The day depends on the time zone while ids are in UTC: a set stamped 20270103-190512 was made
  // at 03:05 on the 4th in UTC+8, and gives 20270104 there.
  return (tm.tm_year + 1900) * 10000LL + (tm.tm_mon + 1) * 100LL + tm.tm_mday;
}

// Names come in no particular order and include "." and "..", which the callers' name patterns
// pass over. A folder that does not exist yet reads as empty, so listing works before the first
// backup.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return names;
    throw BackupError(BackupError::Kind::kReadFolder, folder, std::strerror(errno));
  }
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The size comparison must come first, since the subtraction would wrap for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Gives 0 when the file cannot be examined, so a copy that vanishes during a listing does not make
// the listing fail.
std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Gives 0, too young to be removed, when the file is gone; a modification time in the future gives
// a negative age with the same effect. lstat takes the age of a link itself, not of its target.
std::int64_t FileAge(const std::string& path, std::int64_t now) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? now - static_cast<std::int64_t>(st.st_mtime) : 0;
}

// Every whole set in `folder`, newest first.
std::vector<BackupSet> SetsIn(const std::string& folder) {
  const std::vector<std::string> names = FolderEntries(folder);
  const std::set<std::string> present(names.begin(), names.end());
  std::vector<std::pair<ParsedId, BackupSet>> sets;
  const std::string logStart = std::string(kLogName) + ".";
  for (const std::string& name : names) {
    // The search goes by the log's sidecar because that file is written last; a copy without one
    // belongs to a set that is not whole.
    if (!StartsWith(name, logStart) || !EndsWith(name, ".ini.sha256")) continue;
    // "FishRecord.20270103-190512.daily.ini.sha256" yields "20270103-190512.daily". In
    // "FishRecord.ini.sha256" prefix and ending share a dot, so the length wraps, substr runs to
    // the end, and ParseId refuses the resulting "ini.sha256".
    const std::string id =
        name.substr(logStart.size(), name.size() - logStart.size() - std::strlen(".ini.sha256"));
    const std::optional<ParsedId> parsed = ParseId(id);
    if (!parsed) continue;
    const std::string logName = CopyName(kLogName, id);
    if (present.count(logName) == 0) continue;
    BackupSet set;
    set.id = id;
    set.time = parsed->time;
    set.kind = parsed->kind;
    set.logFile = Join(folder, logName);
    set.bytes = FileSize(set.logFile);
    const std::string trashName = CopyName(kTrashName, id);
    // A trash copy counts when its own sidecar is there as well; otherwise the set is listed as
    // one without trash, and ReadBackup does not look for it.
    if (present.count(trashName) != 0 && present.count(trashName + ".sha256") != 0) {
      set.trashFile = Join(folder, trashName);
      set.bytes += FileSize(*set.trashFile);
    }
    sets.emplace_back(*parsed, std::move(set));
  }
  // The sequence is compared as a number, so "-10" ranks as newer than "-2", which comparing the
  // texts would reverse. The id settles remaining ties and keeps the order fixed.
  std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.time, a.first.sequence, a.second.id) >
           std::tie(b.first.time, b.first.sequence, b.second.id);
  });
  std::vector<BackupSet> result;
  result.reserve(sets.size());
  for (auto& entry : sets) result.push_back(std::move(entry.second));
  return result;
}

void RemoveSet(const BackupSet& set) {
  ::unlink((set.logFile + ".sha256").c_str());  // first: the set stops being whole
  ::unlink(set.logFile.c_str());
  // The trash goes after the log's pair: if the process dies in between, what is left has no log
  // sidecar and RemoveUnfinished later takes it for an orphan.
  if (set.trashFile) {
    ::unlink((*set.trashFile + ".sha256").c_str());
    ::unlink(set.trashFile->c_str());
  }
}

// Removes the pieces of sets that never became whole (a crash while backing up) and the
// temporary files of killed writes, once they are old enough not to belong to a backup that
// another process is making right now.
void RemoveUnfinished(const std::string& folder, std::int64_t now) {
  const std::vector<std::string> names = FolderEntries(folder);
  const std::set<std::string> present(names.begin(), names.end());
  for (const std::string& name : names) {
    // Position 1 is right after the leading dot, so a hidden file matches when a document name
    // follows directly and ".tmp" comes somewhere in the name. Other hidden files in the folder
    // are left alone.
    const bool temporary = StartsWith(name, ".") && name.find(".tmp") != std::string::npos &&
                           (name.find(kLogName) == 1 || name.find(kTrashName) == 1);
    bool orphan = false;
    for (const std::string_view document : {kLogName, kTrashName}) {
      const std::string start = std::string(document) + ".";
      if (!StartsWith(name, start)) continue;
      std::string id = name.substr(start.size());
      // A copy and its sidecar are cut down to the same id, so both are judged alike. Names that
      // do not parse as an id are not touched.
      if (EndsWith(id, ".sha256")) id.resize(id.size() - std::strlen(".sha256"));
      if (!EndsWith(id, ".ini")) continue;
      id.resize(id.size() - std::strlen(".ini"));
      if (!ParseId(id)) continue;
      // The log's sidecar decides for the trash pieces as well, since it alone marks the set as
      // whole. A log sidecar finds itself in the listing and so is not an orphan.
      orphan = present.count(CopyName(kLogName, id) + ".sha256") == 0;
    }
    if ((temporary || orphan) && FileAge(Join(folder, name), now) >= kUnfinishedAge) {
      ::unlink(Join(folder, name).c_str());
    }
  }
}

// Works in two passes: first a limit on the number of each kind, then a limit on the bytes of all
// that remain. `keep` is the set just written, spared in both even if a clock set back makes it
// sort behind older ones.
void Rotate(const std::string& folder, const std::string& keep, std::uint64_t logBytes,
            const BackupPolicy& policy) {
  std::vector<BackupSet> sets = SetsIn(folder);  // newest first
  std::size_t daily = 0;
  std::size_t event = 0;
  std::vector<BackupSet> kept;
  for (BackupSet& set : sets) {
    std::size_t& count = set.kind == BackupKind::Daily ? daily : event;
    const std::size_t limit = set.kind == BackupKind::Daily ? policy.dailyKept : policy.eventKept;
    // Going from newest to oldest, the first `limit` sets of a kind stay and later ones go: with
    // 14 daily sets allowed, the fifteenth is removed. Even a limit of 0 spares `keep`.
    if (set.id != keep && count >= limit) {
      RemoveSet(set);
      continue;
    }
    // `keep` counts too, so as the newest daily set it leaves room for 13 others.
    ++count;
    kept.push_back(std::move(set));
  }
  // With the default policy a 1 MiB log gives max(4 MiB, 64 MiB) = 64 MiB and a 20 MiB log gives
  // 80 MiB. The trash does not raise the budget, though its copies count towards the total.
  const std::uint64_t budget = std::max(policy.budgetFactor * logBytes, policy.minimumBudget);
  std::uint64_t total = 0;
  for (const BackupSet& set : kept) total += set.bytes;
  // Reverse order takes the oldest first, whichever its kind, and stops once the total fits. The
  // size of `keep` stays in the total, so a large new set can push out all the others.
  for (auto it = kept.rbegin(); it != kept.rend() && total > budget; ++it) {
    if (it->id == keep) continue;
    total -= it->bytes;
    RemoveSet(*it);
  }
}

// A new id for a set made at `now`, free in `folder`. The time and sequence are free for either
// kind, so that of two sets made in one second the later one always has the higher sequence (and
// lists first).
std::string NewId(const std::string& folder, BackupKind kind, std::int64_t now) {
  const std::string stamp = TimeText(now);
  for (int sequence = 1;; ++sequence) {
    // The first set of a second has no number, the next ones get "-2", "-3" and so on, as ParseId
    // reads them.
    const std::string start = stamp + (sequence == 1 ? "" : "-" + std::to_string(sequence)) + ".";
    bool free = true;
    for (const BackupKind either : {BackupKind::Daily, BackupKind::Event}) {
      const std::string id = start + std::string(KindWord(either));
      const std::string log = Join(folder, CopyName(kLogName, id));
      const std::string trash = Join(folder, CopyName(kTrashName, id));
      struct stat st {};
      // Leftover pieces of an unfinished set also make an id taken, so new copies do not mix with
      // old ones. lstat counts a dangling link as present, where stat would not.
      if (::lstat(log.c_str(), &st) == 0 || ::lstat((log + ".sha256").c_str(), &st) == 0 ||
          ::lstat(trash.c_str(), &st) == 0) {
        free = false;
      }
    }
    if (free) return start + std::string(KindWord(kind));
  }
}

// Writes one set's copies into `folder` (trash first, the log's sidecar last).
BackupSet WriteSet(const std::string& folder, const std::string& id, std::int64_t time,
                   BackupKind kind, const std::string& log,
                   const std::optional<std::string>& trash) {
  BackupSet set;
  set.id = id;
  set.time = time;
  set.kind = kind;
  set.logFile = Join(folder, CopyName(kLogName, id));
  // Counts the copies without their sidecars, as SetsIn does, so the set returned here agrees with
  // the one listed later.
  set.bytes = log.size();
  // Tests whether there was a trash file, not whether it held anything: an empty one is still
  // copied and given a sidecar.
  if (trash) {
    const std::string name = CopyName(kTrashName, id);
    set.trashFile = Join(folder, name);
    WriteFile(*set.trashFile, *trash);
    WriteFile(*set.trashFile + ".sha256", SidecarText(Sha256Hex(*trash), name));
    set.bytes += trash->size();
  }
  WriteFile(set.logFile, log);
  WriteFile(set.logFile + ".sha256", SidecarText(Sha256Hex(log), CopyName(kLogName, id)));
  return set;
}

std::string LogPath(const std::string& saveDir) {
  return Join(saveDir, std::string(kLogName) + ".ini");
}
std::string TrashPath(const std::string& saveDir) {
  return Join(saveDir, std::string(kTrashName) + ".ini");
}

// Verifies `bytes` against the sidecar `sidecarPath` (which must name `name`).
void Verify(const std::string& bytes, const std::string& sidecarPath, std::string_view name,
            const std::string& copyPath) {
  const std::optional<std::string> sidecar = ReadBytes(sidecarPath, kMaxSidecarBytes);
  if (!sidecar) throw BackupError(BackupError::Kind::kNoChecksum, copyPath);
  const std::size_t end = sidecar->find('\n');
  // Without a newline `end` is npos, and substr then gives the whole text as the first line.
  const std::string_view first = std::string_view(*sidecar).substr(0, end);
  if (!StartsWith(first, kFormatLine)) throw BackupError(BackupError::Kind::kBadChecksum, copyPath);
  const std::string_view number = first.substr(kFormatLine.size());
  // At most nine digits, so that the stoi below cannot overflow.
  if (number.empty() || number.size() > 9 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw BackupError(BackupError::Kind::kBadChecksum, copyPath);
  }
  // Decided before the checksum line is looked at, because a newer format may lay that line out
  // differently and would otherwise be reported as damage.
  if (std::stoi(std::string(number)) > kFormat) {
    throw BackupError(BackupError::Kind::kNewer, copyPath);
  }
  const std::string_view line =
      end == std::string::npos ? std::string_view() : std::string_view(*sidecar).substr(end + 1);
  const std::string expected = Sha256Hex(bytes);
  // 66 is 64 hex digits plus two spaces. The length test comes first because substr throws when it
  // starts past the end. The name runs to the next newline or to the end of the text, and a
  // different name is reported as damage too.
  if (line.size() < 66 || line.substr(0, 64) != expected || line.substr(64, 2) != "  " ||
      (line.substr(66).substr(0, line.substr(66).find('\n')) != name)) {
    throw BackupError(BackupError::Kind::kDamaged, copyPath);
  }
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The records of a catch log document, by number.
std::map<std::int32_t, Catch> CatchesOf(const std::string& text) {
  INIParser ini;
  ini.OpenFromString(ini_detail::DecodeText(text));
  std::map<std::int32_t, Catch> catches;
  for (const std::string& section : ini.SectionNames()) {
    const std::int32_t number = RecordNumberOf(section);
    // Number 0 marks a section that is not a catch record; the "rawdata" section that holds the
    // counter is no catch, for example.
    if (number == 0) continue;
    Catch entry;
    entry.number = number;
    entry.name = ini.ReadValue(section, "Name", std::string());
    entry.date = ini.ReadValue(section, "Date", std::string());
    entry.weight = ini.ReadValue(section, "Weight", std::string());
    entry.note = ini.ReadValue(section, "Note", std::string());
    // emplace keeps the first entry when a number comes up twice.
    catches.emplace(number, std::move(entry));
  }
  return catches;
}

using Contents = std::tuple<std::string, std::string, std::string, std::string>;

// What makes two catches the same one: their texts (a number may differ after a merge).
Contents Content(const Catch& entry) { return {entry.name, entry.date, entry.weight, entry.note}; }

// An absent document gives 0, so it cannot raise the maximum in RestoreBackup.
std::int64_t HighestNumberIn(const std::optional<std::string>& text) {
  if (!text) return 0;
  INIParser ini;
  ini.OpenFromString(ini_detail::DecodeText(*text));
  return HighestRecordNumber(ini);
}

// Runs after the local set is complete and returns failures instead of throwing them, so the
// caller still gets its backup. The mirror gets the same id, bytes and policy as the local folder,
// and is cleaned and rotated on its own.
std::optional<BackupError> MirrorSet(const std::optional<std::string>& mirror, const BackupSet& set,
                                     const std::string& log,
                                     const std::optional<std::string>& trash, std::int64_t now,
                                     const BackupPolicy& policy) {
  // An empty path means no mirror, the same as none.
  if (!mirror || mirror->empty()) return std::nullopt;
  try {
    struct stat st {};
    // Unlike the local folder, the mirror is not created: a missing one, such as an unmounted
    // drive, is reported.
    if (::stat(mirror->c_str(), &st) != 0) {
      throw BackupError(BackupError::Kind::kFolderUnusable, *mirror, std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw BackupError(BackupError::Kind::kFolderNotFolder, *mirror);
    (void)WriteSet(*mirror, set.id, set.time, set.kind, log, trash);
    RemoveUnfinished(*mirror, now);
    Rotate(*mirror, set.id, log.size(), policy);
    return std::nullopt;
  } catch (const BackupError& e) {
    return e;
  } catch (const std::exception& e) {
    return BackupError(BackupError::Kind::kFolderUnusable, *mirror, e.what());
  }
}

// `text` with its counter "[rawdata] count" set to `count`, every other byte as it was: the
// store's own merge, done on a private scratch file in the backup folder.
std::string WithCounter(const std::string& saveDir, const std::string& text, std::int64_t count) {
  // The process id keeps two processes that restore at the same time from sharing a scratch file.
  // The backup folder must exist by now.
  const std::string scratch =
      Join(BackupFolder(saveDir), ".restore-" + std::to_string(::getpid()) + ".ini");
  // Deletes the scratch file and its lock file on every exit. It is set up before the first write,
  // so a write or merge that throws is cleaned up as well.
  struct Remover {
    std::string path;
    ~Remover() {
      ::unlink(path.c_str());
      ::unlink(ini_detail::LockFilePath(path).c_str());
    }
  } remover{scratch};
  WriteFile(scratch, text);
  try {
    INIParser ini;
    ini.Open(scratch);
    ini.WriteValue("rawdata", "count", count);
    ini.Close();
  } catch (const std::exception& e) {
    throw BackupError(BackupError::Kind::kRestore, {}, e.what());
  }
  // Reads the result back from disk, so it has to come after Close. The text is moved out before
  // `remover` deletes the file.
  std::optional<std::string> merged = ReadBytes(scratch, ini_detail::kMaxDocumentBytes);
  if (!merged) throw BackupError(BackupError::Kind::kScratchLost, {});
  return std::move(*merged);
}

// Guards the map of DailyDone and is held just for the lookup or the store, not during file work.
std::mutex dailyMutex;
std::map<std::string, std::int64_t>& DailyDone() {
  static std::map<std::string, std::int64_t> done;  // save directory -> local day backed up
  return done;
}

}  // namespace

std::string BackupFolder(const std::string& saveDir) { return Join(saveDir, "backups"); }

BackupResult MakeBackup(const std::string& saveDir, BackupKind kind, std::int64_t now,
                        const std::optional<std::string>& mirror, const BackupPolicy& policy) {
  BackupResult result;
  // Log and trash are held in memory from here on, so the local set and the mirror's get the same
  // bytes even if the files change meanwhile.
  const std::optional<std::string> log = ReadBytes(LogPath(saveDir), ini_detail::kMaxDocumentBytes);
  if (!log) return result;
  const std::optional<std::string> trash =
      ReadBytes(TrashPath(saveDir), ini_detail::kMaxDocumentBytes);
  const std::string folder = BackupFolder(saveDir);
  EnsureFolder(folder);
  const std::string id = NewId(folder, kind, now);
  result.set = WriteSet(folder, id, now, kind, *log, trash);
  // Tidying and rotating wait until the new set is whole: if writing it throws, no older set has
  // been removed.
  RemoveUnfinished(folder, now);
  Rotate(folder, id, log->size(), policy);
  result.mirrorError = MirrorSet(mirror, *result.set, *log, trash, now, policy);
  // An event backup does not count as the day's backup. A failed mirror does not undo the mark, so
  // the daily backup is not repeated that day because of it.
  if (kind == BackupKind::Daily) {
    const std::lock_guard<std::mutex> lock(dailyMutex);
    DailyDone()[saveDir] = LocalDay(now);
  }
  return result;
}

std::optional<BackupResult> EnsureDailyBackup(const std::string& saveDir, std::int64_t now,
                                              const std::optional<std::string>& mirror,
                                              const BackupPolicy& policy) {
  const std::int64_t today = LocalDay(now);
  {
    // The lock ends with this block. MakeBackup locks the same mutex, which is not recursive, so
    // holding it through the call below would deadlock.
    const std::lock_guard<std::mutex> lock(dailyMutex);
    const auto it = DailyDone().find(saveDir);
    if (it != DailyDone().end() && it->second == today) return std::nullopt;
  }
  // The map starts empty in each process, so after a restart the folder itself tells whether
  // today's set exists. What is found is remembered, which spares later calls the listing.
  for (const BackupSet& set : SetsIn(BackupFolder(saveDir))) {
    if (set.kind == BackupKind::Daily && LocalDay(set.time) == today) {
      const std::lock_guard<std::mutex> lock(dailyMutex);
      DailyDone()[saveDir] = today;
      return std::nullopt;
    }
  }
  return MakeBackup(saveDir, BackupKind::Daily, now, mirror, policy);
}

std::vector<BackupSet> ListBackups(const std::string& saveDir) {
  return SetsIn(BackupFolder(saveDir));
}

BackupContents ReadBackup(const BackupSet& set) {
  BackupContents contents;
  std::optional<std::string> log = ReadBytes(set.logFile, ini_detail::kMaxDocumentBytes);
  if (!log) throw BackupError(BackupError::Kind::kGone, set.logFile);
  // Checks the bytes already in memory, and those same bytes are returned; reading the file again
  // afterwards could give something unchecked.
  Verify(*log, set.logFile + ".sha256", BaseName(set.logFile), set.logFile);
  if (set.trashFile) {
    std::optional<std::string> trash = ReadBytes(*set.trashFile, ini_detail::kMaxDocumentBytes);
    if (!trash) throw BackupError(BackupError::Kind::kGone, *set.trashFile);
    Verify(*trash, *set.trashFile + ".sha256", BaseName(*set.trashFile), *set.trashFile);
    contents.trash = std::move(trash);
  }
  // Must be counted before the next line moves the text away.
  contents.catches = CatchesOf(*log).size();
  contents.log = std::move(*log);
  return contents;
}

RestorePreview PreviewRestore(const std::string& saveDir, const BackupSet& set) {
  const BackupContents contents = ReadBackup(set);
  const std::map<std::int32_t, Catch> restored = CatchesOf(contents.log);
  const std::optional<std::string> now = ReadBytes(LogPath(saveDir), ini_detail::kMaxDocumentBytes);
  // A missing log counts as empty, so each restored catch is then one more.
  const std::map<std::int32_t, Catch> current =
      now ? CatchesOf(*now) : std::map<std::int32_t, Catch>{};
  RestorePreview preview;
  preview.after = restored.size();
  for (const auto& [number, entry] : restored) {
    const auto it = current.find(number);
    // A catch that kept its number but changed its text counts once as more and once as fewer.
    // With 1, 2 and 3 in the log and 1 and an older 2 in the set, the result is after 2, more 1,
    // fewer 2.
    if (it == current.end() || Content(it->second) != Content(entry)) ++preview.more;
  }
  for (const auto& [number, entry] : current) {
    const auto it = restored.find(number);
    if (it == restored.end() || Content(it->second) != Content(entry)) ++preview.fewer;
  }
  return preview;
}

BackupResult RestoreBackup(const std::string& saveDir, const BackupSet& set, std::int64_t now,
                           const std::optional<std::string>& mirror, const BackupPolicy& policy) {
  // Read and verified before the backup below, whose rotation may remove this very set. A damaged
  // set also stops the restore before anything is written.
  const BackupContents contents = ReadBackup(set);
  // The log as it is now, kept first: the restore can be undone.
  BackupResult before = MakeBackup(saveDir, BackupKind::Event, now, mirror, policy);

  const std::string path = LogPath(saveDir);
  // Declared outside the try so that it stays held to the end of the function, over both the
  // reading of the current numbers and the replace.
  ini_detail::DocumentLock lock;
  try {
    lock = ini_detail::DocumentLock::Acquire(ini_detail::DocumentTarget(path), path);
  } catch (const std::system_error& e) {
    throw BackupError(BackupError::Kind::kRestore, {}, e.what());
  }
  // Read again under the lock, since another process may have added records after the backup above
  // was taken.
  const std::optional<std::string> current = ReadBytes(path, ini_detail::kMaxDocumentBytes);
  const std::optional<std::string> trash =
      ReadBytes(TrashPath(saveDir), ini_detail::kMaxDocumentBytes);
  // If the log has used numbers up to 12, the trash up to 15 and the set up to 9, the counter
  // becomes 15. When the set already reaches that number, its bytes go in unchanged.
  const std::int64_t used = std::max(HighestNumberIn(current), HighestNumberIn(trash));
  std::string text = contents.log;
  if (HighestNumberIn(text) < used) text = WithCounter(saveDir, text, used);
  WriteFile(path, text);
  return before;
}

std::size_t MergeBackupFile(const std::string& saveDir, const std::string& file, std::int64_t now,
                            const std::optional<std::string>& mirror, const BackupPolicy& policy,
                            std::optional<BackupError>* mirrorError) {
  // Cleared first, so that an early return or a throw does not leave an error from an earlier call
  // behind.
  if (mirrorError != nullptr) mirrorError->reset();
  const std::optional<std::string> bytes = ReadBytes(file, ini_detail::kMaxDocumentBytes);
  if (!bytes) throw BackupError(BackupError::Kind::kMissing, file);
  struct stat st {};
  // The sidecar is optional here: without one, the file is taken as it stands. With one, the file
  // must still have the name that the sidecar gives.
  if (::stat((file + ".sha256").c_str(), &st) == 0) {
    Verify(*bytes, file + ".sha256", BaseName(file), file);
  }
  const std::map<std::int32_t, Catch> incoming = CatchesOf(*bytes);
  const std::optional<std::string> now_text =
      ReadBytes(LogPath(saveDir), ini_detail::kMaxDocumentBytes);
  // Compared by texts alone, since a catch may have another number in the other file.
  std::set<Contents> present;
  if (now_text) {
    for (const auto& [number, entry] : CatchesOf(*now_text)) {
      present.insert(Content(entry));
    }
  }
  std::vector<NewCatch> added;
  for (const auto& [number, entry] : incoming) {
    // insert both tests and records, so a catch that occurs twice in the file under different
    // numbers is added once.
    if (present.insert(Content(entry)).second) {
      added.push_back(NewCatch{entry.name, entry.date, entry.weight, entry.note});
    }
  }
  // Returns before the backup, so merging the same file again makes no event set and pushes no
  // older one out.
  if (added.empty()) return 0;
  BackupResult before = MakeBackup(saveDir, BackupKind::Event, now, mirror, policy);
  // Handed over before the append, so the caller learns of a failed mirror even when the append
  // throws.
  if (mirrorError != nullptr) *mirrorError = std::move(before.mirrorError);
  try {
    (void)AppendCatches(LogPath(saveDir), added);
  } catch (const std::exception& e) {
    throw BackupError(BackupError::Kind::kImport, {}, e.what());
  }
  return added.size();
}

}  // namespace creel::logbook
