/*
 * Reads INI text from disk, splits it into lines, and saves it back so that the old file stays in
 * place until the new one is complete. Reading opens the path, checks through the open descriptor
 * that it is a regular file within the size limit, loads the bytes, and turns UTF-8, UTF-16 or
 * UTF-32 with a byte order mark into plain UTF-8. The line and key parsers then hand out views
 * into the caller's text, so that text must outlive them. Saving writes a temporary file beside
 * the resolved target and renames it over the target. Failed system calls mostly surface as
 * std::system_error carrying the errno value.
 */
#include "storage/ini/ini_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace creel::ini_detail {

namespace {

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return.
bool IsAsciiWhite(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space code point starting at s[0], or 0.
std::size_t WhiteAtStart(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return IsAsciiWhite(b0) ? 1 : 0;
  // U+0085 and U+00A0 are the two-byte cases. The size test keeps s[1] in bounds when the text is
  // cut off after the lead byte.
  if (b0 == 0xC2 && s.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2) {
    if (b1 == 0x80) {
      // U+2000 to U+200A, then U+2028, U+2029 and U+202F.
      return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
    }
    return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
  }
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Length of the white-space code point ending at the end of s, or 0.
std::size_t WhiteAtEnd(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto last = static_cast<unsigned char>(s.back());
  if (last < 0x80) return IsAsciiWhite(last) ? 1 : 0;
  // UTF-8 cannot be read backwards directly, so tails of two and then three bytes are tried as
  // starts. The result must equal len, so that the code point ends exactly at the end of s. For E3
  // 80 80 the tail 80 80 gives 0, and the three-byte tail gives 3.
  for (std::size_t len = 2; len <= 3 && len <= s.size(); ++len) {
    if (WhiteAtStart(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

// Takes the error number by value, so cleanup that runs while the exception unwinds cannot change
// what is reported.
[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Picks the shortest UTF-8 form for cp: U+20AC, for example, becomes E2 82 AC. Surrogates and
// values above 0x10FFFF are not rejected here; the decoders replace them before calling.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Each 16-bit unit becomes at most three bytes, and a surrogate pair turns four bytes into four,
  // so whole units fit without reallocation.
  out.reserve(bytes.size() * 3 / 2);
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Both bytes of the following unit must exist before it is read as the low half.
      if (i + 3 < bytes.size()) {
        const std::uint32_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          // The extra step of i below skips the low half, which has been used up.
          AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // Only the unpaired high half is consumed. The unit after it is decoded on its own in the
      // next round, so D800 0041 gives U+FFFD and then "A".
      AppendUtf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);  // a lone last byte
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Bytes are taken most significant first in either order: for little-endian 41 00 00 00 the
      // index runs from 3 down to 0 and cp ends as 0x41.
      const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = cp << 8 | b;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    AppendUtf8(out, cp);
  }
  // One to three leftover bytes yield a single replacement character.
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) noexcept {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Strips whole code points from both ends, never part of one. Each round shortens the view, so the
// loops end; all-white text gives an empty view. The result points into the caller's bytes.
std::string_view Trim(std::string_view text) noexcept {
  while (const std::size_t n = WhiteAtStart(text)) text.remove_prefix(n);
  while (const std::size_t n = WhiteAtEnd(text)) text.remove_suffix(n);
  return text;
}

// Accepts LF, CR LF and a lone CR as line ends, even mixed in one text. A final line end produces
// no extra empty line, while "a\n\nb" yields "a", "" and "b". When it returns false, line is left
// as it was.
bool LineReader::Next(std::string_view& line) noexcept {
  if (m_Rest.empty()) return false;
  const char* begin = m_Rest.data();
  const std::size_t size = m_Rest.size();
  const void* lf = std::memchr(begin, '\n', size);
  const std::size_t lfPos =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
  // Searching for CR only before the first LF finds whichever line end comes first.
  const void* cr = std::memchr(begin, '\r', lfPos);
  if (cr) {
    const auto crPos = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
    line = m_Rest.substr(0, crPos);
    // In "a\r\nb" crPos is 1 and the next byte is LF, so 2 bytes are skipped and "b" remains.
    // Skipping only 1 would report a false empty line.
    const std::size_t skip = (crPos + 1 < size && begin[crPos + 1] == '\n') ? 2 : 1;
    m_Rest.remove_prefix(crPos + skip);
    return true;
  }
  line = m_Rest.substr(0, lfPos);
  m_Rest.remove_prefix(lfPos < size ? lfPos + 1 : size);
  return true;
}

// The brackets must be the first and last characters, so callers have to trim the line beforehand.
// "[]" is refused by the length test, and white space inside the brackets stays in the name.
std::optional<std::string_view> ParseSectionName(std::string_view line) noexcept {
  if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
    return line.substr(1, line.size() - 2);
  }
  return std::nullopt;
}

// Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". An empty value is
// accepted, an empty key is not. On false, key may already have been overwritten, so callers must
// not use the outputs.
bool ParseKeyValuePair(std::string_view line, std::string_view& key,
                       std::string_view& value) noexcept {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  key = Trim(line.substr(0, eq));
  if (key.empty()) return false;
  value = Trim(line.substr(eq + 1));
  return true;
}

// Chooses the decoder from the byte order mark alone and drops the mark. Bytes without one are
// returned as they are, with no check that they are valid UTF-8.
std::string DecodeText(std::string bytes) {
  const std::string_view b = bytes;
  if (StartsWith(b, "\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    return bytes;
  }
  // The UTF-32 little-endian mark begins with the UTF-16 one, FF FE, so it must be tested first.
  // The explicit length 4 is needed because a view built from a plain literal stops at the first
  // zero byte.
  if (StartsWith(b, std::string_view("\xFF\xFE\0\0", 4))) return DecodeUtf32(b.substr(4), false);
  if (StartsWith(b, std::string_view("\0\0\xFE\xFF", 4))) return DecodeUtf32(b.substr(4), true);
  if (StartsWith(b, "\xFF\xFE")) return DecodeUtf16(b.substr(2), false);
  if (StartsWith(b, "\xFE\xFF")) return DecodeUtf16(b.substr(2), true);
  return bytes;
}

namespace {

// What a file that is not a regular one is, for messages.
const char* KindOf(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void ThrowNotRegular(const std::string& path, mode_t mode) {
  ThrowErrno(S_ISDIR(mode) ? EISDIR : EINVAL,
             "the INI file \"" + path + "\" is " + KindOf(mode) + ", not a regular file");
}

[[noreturn]] void ThrowTooLarge(const std::string& path) {
  ThrowErrno(EFBIG, "the INI file \"" + path + "\" is larger than the " +
                        std::to_string(kMaxDocumentBytes >> 20) + " MiB an INI document may have");
}

FileIdentity IdentityFrom(const struct stat& st) noexcept {
  constexpr std::int64_t kNs = 1'000'000'000;
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::int64_t>(st.st_size);
  // The seconds are widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
  identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec;
  // The change time also moves when only metadata such as permissions is altered, which the
  // modification time does not show.
  identity.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec;
  return identity;
}

// Owns an open descriptor and closes it on each way out of the scope, exceptions included. Copying
// is deleted because two owners would close the same number twice.
class FdCloser {
 public:
  explicit FdCloser(int fd) noexcept : m_Fd(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { ::close(m_Fd); }

 private:
  int m_Fd;
};

// A read buffer that starts on a page boundary: the kernel copies file pages into it page for
// page (a buffer at an odd offset in its page made the copy several times slower). Owns its
// memory; one thread uses it.
class PageBuffer {
 public:
  static constexpr std::size_t kPage = 4096;
  explicit PageBuffer(std::size_t size)
      : m_Data(static_cast<char*>(::operator new (size, std::align_val_t{kPage}))), m_Size(size) {}
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  // Memory from the aligned operator new must go back through the aligned operator delete with the
  // same alignment.
  ~PageBuffer() { ::operator delete (m_Data, std::align_val_t{kPage}); }
  [[nodiscard]] char* Data() const noexcept { return m_Data; }
  [[nodiscard]] std::size_t Size() const noexcept { return m_Size; }

 private:
  char* m_Data;
  std::size_t m_Size;
};

}  // namespace

// Resolves the path only when its last component is a symbolic link. If realpath fails, as for a
// link to nothing, the path comes back unchanged.
std::string DocumentTarget(const std::string& path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string target = real;
      // realpath allocates the result with malloc when given a null buffer, so it is released with
      // free.
      std::free(real);
      return target;
    }
  }
  return path;
}

// For use before any write begins, since the message promises that the file is unchanged.
void ThrowTooLargeToSave(const std::string& path, std::size_t size) {
  ThrowErrno(EFBIG, "cannot save the INI file \"" + path + "\": it would be " +
                        std::to_string(size) + " bytes, more than the " +
                        std::to_string(kMaxDocumentBytes >> 20) +
                        " MiB an INI document may have (the file is unchanged)");
}

// A missing file, or a parent that is not a folder, gives a default-constructed identity instead
// of an error. Other failures throw.
FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return IdentityFrom(st);
  if (errno == ENOENT || errno == ENOTDIR) return {};
  ThrowErrno(errno, "cannot look at the INI file \"" + path + "\"");
}

// An early check by path. The file may change before it is opened, so ReadFileIfExists repeats
// both tests on the descriptor.
void CheckRegularOrMissing(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // missing, or the open that follows reports it
  if (!S_ISREG(st.st_mode)) ThrowNotRegular(path, st.st_mode);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxDocumentBytes) ThrowTooLarge(path);
}

// Tells whether DecodeText would return these bytes untouched. The UTF-32 little-endian mark needs
// no test of its own because it starts with FF FE.
bool DecodesAsItself(std::string_view bytes) noexcept {
  return !StartsWith(bytes, "\xEF\xBB\xBF") && !StartsWith(bytes, "\xFF\xFE") &&
         !StartsWith(bytes, "\xFE\xFF") && !StartsWith(bytes, std::string_view("\0\0\xFE\xFF", 4));
}

// An empty expected text turns the comparison off, so the file is read in full and same stays
// false.
std::optional<std::string> ReadFileIfExists(const std::string& path, FileIdentity* identity) {
  bool same = false;
  return ReadFileIfExists(path, std::string_view(), same, identity);
}

// Compares the raw bytes with expected before decoding, and sets same with an empty string as the
// result when they match. Callers must therefore look at same before using the text. An equal
// match stands for the decoded text only if DecodesAsItself holds for expected. A missing file
// gives nullopt.
std::optional<std::string> ReadFileIfExists(const std::string& path, std::string_view expected,
                                            bool& same, FileIdentity* identity) {
  same = false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno(errno, "cannot open the INI file \"" + path + "\"");
  }
  const FdCloser closer(fd);
  struct stat st {};
  // Asking the descriptor, not the path, ties the checks and the identity to the very file being
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, "cannot read the INI file \"" + path + "\"");
  if (!S_ISREG(st.st_mode)) ThrowNotRegular(path, st.st_mode);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxDocumentBytes) ThrowTooLarge(path);
  // Taken before the first read, so the identity describes the file as it was when reading
  // started.
  if (identity != nullptr) *identity = IdentityFrom(st);
  // + 1: the read that sees the end. The buffer never grows past the limit + 1, so a file that
  // grows while it is read is refused rather than read without bound.
  constexpr std::size_t kCap = kMaxDocumentBytes + 1;
  std::string bytes;
  std::size_t used = 0;
  // One byte more than the reported size leaves room for the read that returns 0: a 10000-byte
  // file gets 10001 bytes and needs no growth.
  auto sized = [&](std::size_t least) {
    return std::min(std::max<std::size_t>({static_cast<std::size_t>(st.st_size) + 1, 4096, least}),
                    kCap);
  };
  // With a different size the contents cannot match, so the comparison is skipped.
  if (!expected.empty() && static_cast<std::uintmax_t>(st.st_size) == expected.size()) {
    // Compared step by step in a buffer that stays in the processor's cache; at the first
    // difference the bytes read so far (the expected ones) go into a buffer of their own.
    thread_local const PageBuffer step(std::size_t{64} << 10);
    const std::size_t stepSize = step.Size();
    std::size_t matched = 0;
    bool differs = false;
    for (;;) {
      const ssize_t n = ::read(fd, step.Data(), stepSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno, "cannot read the INI file \"" + path + "\"");
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      // The length test comes first because the file may have grown since fstat, and memcmp would
      // then run past the end of expected.
      if (matched + got <= expected.size() &&
          std::memcmp(step.Data(), expected.data() + matched, got) == 0) {
        matched += got;
        continue;
      }
      used = matched + got;
      // Must precede the allocation: sized() stops at kCap, so a larger count would not fit the
      // copies below.
      if (used > kMaxDocumentBytes) ThrowTooLarge(path);
      bytes.assign(sized(used + 1), '\0');
      // The matched bytes equal the start of expected, so they are copied from there and not read
      // again. The loop further down continues from used.
      std::memcpy(bytes.data(), expected.data(), matched);
      std::memcpy(bytes.data() + matched, step.Data(), got);
      differs = true;
      break;
    }
    if (!differs) {
      if (matched == expected.size()) {
        same = true;
        return std::string();
      }
      // Shorter than it was: the bytes read are the whole file.
      bytes.assign(expected.data(), matched);
      return DecodeText(std::move(bytes));
    }
  } else {
    bytes.assign(sized(0), '\0');
  }
  for (;;) {
    // A full buffer doesn't prove the end of the file, so it is doubled up to kCap. Filling even
    // kCap means the file is over the limit.
    if (used == bytes.size()) {
      if (bytes.size() == kCap) ThrowTooLarge(path);
      bytes.resize(std::min(bytes.size() * 2, kCap));
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "cannot read the INI file \"" + path + "\"");
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxDocumentBytes) ThrowTooLarge(path);
  bytes.resize(used);
  return DecodeText(std::move(bytes));
}

// Without O_TRUNC an existing file keeps its contents, and the returned identity then describes
// that file.
FileIdentity CreateEmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) ThrowErrno(errno, "cannot create the INI file \"" + path + "\"");
  const FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, "cannot create the INI file \"" + path + "\"");
  return IdentityFrom(st);
}

// Removes files named the way ReplaceFile names its temporary ones. For "/x/a.ini" the prefix is
// ".a.ini.tmp", and ".a.ini.tmp123-4" splits into process id 123 and counter 4. Pass the path
// after DocumentTarget, because the temporary files lie beside the resolved file. A folder that
// cannot be opened counts as nothing removed.
std::size_t RemoveStaleTemporaryFiles(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
  const std::string self = std::to_string(::getpid());
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, &::closedir);
  auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    const std::string_view pid = rest.substr(0, dash);
    // Names with this process's own id are kept, since another thread may be in the middle of a
    // save.
    if (!digits(pid) || !digits(rest.substr(dash + 1)) || pid == self) continue;
    const std::string full = (dir == "/" ? std::string() : dir) + "/" + std::string(name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a matching name is left alone.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(full.c_str()) == 0) ++removed;
  }
  return removed;
}

void ReplaceFile(const std::string& path, std::string_view text) {
  ReplaceFile(path, std::span<const std::string_view>(&text, 1));
}

// Writes the pieces in order to a temporary file, flushes it and renames it over the target.
// Readers see either the old contents or the new, and an error before the rename leaves the target
// as it was.
void ReplaceFile(const std::string& path, std::span<const std::string_view> pieces) {
  // Replace the file a symbolic link points to, not the link.
  const std::string target = DocumentTarget(path);
  const std::size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  // Shared by all threads, so two saves in one process never pick the same number until it wraps.
  // O_EXCL below catches names left by an earlier process with the same id, and the next number is
  // tried.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + base +
           ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  const std::string what = "cannot write the INI file \"" + path + "\"";
  if (fd < 0) ThrowErrno(errno, what);

  // Receives the error by value, since close and unlink may overwrite errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    ThrowErrno(err, what);
  };
  struct stat st {};
  // The rename installs a new file, so the old permission bits are copied over first. For a new
  // target the mode stays 0666 less the umask.
  if (::stat(target.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
  // Up to kBatch pieces per call; a short write resumes inside the piece it stopped in.
  constexpr std::size_t kBatch = 64;
  std::size_t next = 0;     // the first piece not fully written
  std::size_t written = 0;  // bytes of that piece already written
  while (next < pieces.size()) {
    iovec vec[kBatch];
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(kBatch); ++i) {
      // Only the first piece of a batch can be partly written, so only it starts at an offset.
      const std::size_t skip = i == next ? written : 0;
      if (pieces[i].size() == skip) continue;
      vec[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
      vec[count].iov_len = pieces[i].size() - skip;
      ++count;
    }
    // Nothing but empty pieces remain.
    if (count == 0) break;
    const ssize_t n = ::writev(fd, vec, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    auto left = static_cast<std::size_t>(n);
    // With pieces of 5, 0 and 7 bytes and n = 8, the first two are passed, left is 3 and written
    // becomes 3, so the next call sends the last 4 bytes.
    while (next < pieces.size() && left >= pieces[next].size() - written) {
      left -= pieces[next].size() - written;
      written = 0;
      ++next;
    }
    written += left;
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (::fsync(fd) != 0) fail(errno);
  // Some file systems report write errors only at close. fail() is not used here because it would
  // close the descriptor a second time, and its number may already belong to another thread.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    ThrowErrno(err, what);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    ThrowErrno(err, what);
  }
  // Make the rename itself durable.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new contents are already in place by now, so a failure to open or flush the folder is not
  // reported.
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace creel::ini_detail
