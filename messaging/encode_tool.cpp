/*
 * Turns messages and values into bytes and back, with both directions sharing one set of record
 * codes and one table of primitive classes. Encoding appends to a Writer, which hands its buffer
 * over at the end; decoding moves a Reader forward through the input and throws at the first field
 * that does not fit. EncodeMsg and DecodeMsg handle the two leading codes and leave the rest to
 * the value stream, which WriteValueStream writes and DecodeObj reads in the same field order. A
 * change to that order has to be made on both sides at once.
 */
#include "messaging/encode_tool.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "messaging/utf8.h"

namespace creel {
namespace {

// Record types of the object-graph stream.
enum RecordType : std::uint8_t {
  kHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
  kMethodCall = 21,
  kMethodReturn = 22,
};

constexpr std::uint8_t kBinaryTypePrimitive = 0;

// Primitive type codes of the member type information.
enum PrimitiveType : std::uint8_t {
  kPrimBoolean = 1,
  kPrimDouble = 6,
  kPrimInt32 = 8,
  kPrimInt64 = 9,
};

// Serves as the header's root id and as the object id of the single root; DecodeObj compares the
// two, so they have to match.
constexpr std::int32_t kRootId = 1;
constexpr std::int32_t kHeaderId = -1;
constexpr std::int32_t kMajorVersion = 1;
constexpr std::int32_t kMinorVersion = 0;
constexpr std::string_view kMemberName = "m_value";

struct PrimitiveClass {
  Value::Kind kind;
  std::string_view name;
  PrimitiveType type;
  std::size_t size;
};

// WriteValueStream looks a row up by kind and ReadPrimitiveClass by name. A new row also needs a
// case in the switch of both, where the value's own bytes are written or read.
constexpr PrimitiveClass kPrimitiveClasses[] = {
    {Value::Kind::Boolean, "System.Boolean", kPrimBoolean, 1},
    {Value::Kind::Int32, "System.Int32", kPrimInt32, 4},
    {Value::Kind::Int64, "System.Int64", kPrimInt64, 8},
    {Value::Kind::Double, "System.Double", kPrimDouble, 8},
};

// Used for error messages alone. An empty result marks a code without a record here, such as 18 to
// 20, and the callers test for it to word the error.
std::string_view RecordName(std::uint8_t type) {
  switch (type) {
    case kHeader:
      return "SerializationHeader";
    case kClassWithId:
      return "ClassWithId";
    case kSystemClassWithMembers:
      return "SystemClassWithMembers";
    case kClassWithMembers:
      return "ClassWithMembers";
    case kSystemClassWithMembersAndTypes:
      return "SystemClassWithMembersAndTypes";
    case kClassWithMembersAndTypes:
      return "ClassWithMembersAndTypes";
    case kBinaryObjectString:
      return "BinaryObjectString";
    case kBinaryArray:
      return "BinaryArray";
    case kMemberPrimitiveTyped:
      return "MemberPrimitiveTyped";
    case kMemberReference:
      return "MemberReference";
    case kObjectNull:
      return "ObjectNull";
    case kMessageEnd:
      return "MessageEnd";
    case kBinaryLibrary:
      return "BinaryLibrary";
    case kObjectNullMultiple256:
      return "ObjectNullMultiple256";
    case kObjectNullMultiple:
      return "ObjectNullMultiple";
    case kArraySinglePrimitive:
      return "ArraySinglePrimitive";
    case kArraySingleObject:
      return "ArraySingleObject";
    case kArraySingleString:
      return "ArraySingleString";
    case kMethodCall:
      return "MethodCall";
    case kMethodReturn:
      return "MethodReturn";
    default:
      return {};
  }
}

// ---- writing ----

class Writer {
 public:
  explicit Writer(std::size_t reserve) { bytes_.reserve(reserve); }

  void Byte(std::uint8_t b) { bytes_.push_back(b); }
  // The unsigned casts keep the two's complement bits, so that the shifts in Fixed are plain: -2
  // goes out as FE FF FF FF.
  void Int32(std::int32_t v) { Fixed(static_cast<std::uint32_t>(v)); }
  void Int64(std::int64_t v) { Fixed(static_cast<std::uint64_t>(v)); }
  void Double(double v) { Fixed(std::bit_cast<std::uint64_t>(v)); }
  void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void Bytes(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    bytes_.insert(bytes_.end(), p, p + s.size());
  }
  // A length-prefixed string: the byte count in 7-bit groups, then the bytes (already UTF-8).
  void String(std::string_view utf8) {
    // Keeps the prefix within the range that StringBytes accepts, and makes the cast to 32 bits
    // below lossless.
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw std::length_error("a text of more than 2147483647 UTF-8 bytes cannot be encoded");
    }
    auto n = static_cast<std::uint32_t>(utf8.size());
    // For 300 (binary 10 0101100) the first byte is AC, the low seven bits 0101100 with the high
    // bit set, and n becomes 2, which ends the loop and goes out as 02.
    while (n >= 0x80) {
      Byte(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    Byte(static_cast<std::uint8_t>(n));
    Bytes(utf8);
  }

  // Moves the buffer out without a copy, so it has to be the last call on a writer.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  template <class U>
  void Fixed(U v) {
    // Shifting instead of copying memory gives little-endian output whatever the byte order of the
    // machine.
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }

  std::vector<std::uint8_t> bytes_;
};

// Counts the bytes String spends on its length prefix: 127 takes one, 128 two and 16384 three.
std::size_t PrefixSize(std::size_t n) {
  std::size_t size = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++size;
  }
  return size;
}

// Writes the stream of a non-empty value after whatever w already holds.
void WriteValueStream(Writer& w, const Value& value) {
  w.Byte(kHeader);
  w.Int32(kRootId);
  w.Int32(kHeaderId);
  w.Int32(kMajorVersion);
  w.Int32(kMinorVersion);
  if (value.IsText()) {
    w.Byte(kBinaryObjectString);
    w.Int32(kRootId);
    const std::string& text = value.AsText();
    // Valid text goes out as it is; otherwise the length prefix counts the repaired bytes, not the
    // original ones.
    if (IsValidUtf8(text)) {
      w.String(text);
    } else {
      w.String(ToValidUtf8(text));
    }
  } else {
    const PrimitiveClass* cls = nullptr;
    for (const auto& c : kPrimitiveClasses) {
      if (c.kind == value.GetKind()) cls = &c;
    }
    // The header is already in w by now, but the exception takes the writer of EncodeObj or
    // EncodeMsg with it, so no partial stream gets out.
    if (cls == nullptr) throw std::invalid_argument("a value of this kind cannot be encoded");
    w.Byte(kSystemClassWithMembersAndTypes);
    w.Int32(kRootId);
    w.String(cls->name);
    w.Int32(1);  // member count
    w.String(kMemberName);
    w.Byte(kBinaryTypePrimitive);
    w.Byte(cls->type);
    switch (value.GetKind()) {
      case Value::Kind::Boolean:
        w.Byte(value.AsBoolean() ? 1 : 0);
        break;
      case Value::Kind::Int32:
        w.Int32(value.AsInt32());
        break;
      case Value::Kind::Int64:
        w.Int64(value.AsInt64());
        break;
      case Value::Kind::Double:
        w.Double(value.AsDouble());
        break;
      default:
        break;
    }
  }
  w.Byte(kMessageEnd);
}

// Exact size of the stream for a text, a fair guess for the rest (only used to reserve).
std::size_t StreamSizeHint(const Value& value) {
  if (value.IsText()) {
    const std::size_t n = value.AsText().size();
    // Header, then record code and object id, prefix, text and end record. Ill-formed text can
    // grow while it is repaired; the buffer then grows past this.
    return 17 + 5 + PrefixSize(n) + n + 1;
  }
  // Covers each of the four primitives: the longest, a double, takes 17 + 5 + 14 + 4 + 8 + 2 + 8 +
  // 1 = 59 bytes.
  return 64;
}

// ---- reading ----

class Reader {
 public:
  // Keeps a view only, so the input has to outlive the reader and the views StringBytes returns.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::size_t Offset() const noexcept { return pos_; }
  // Cannot wrap around, because every read checks its length before it moves pos_, which thus
  // stays within the input.
  [[nodiscard]] std::size_t Remaining() const noexcept { return bytes_.size() - pos_; }

  // Offsets count from the start of this reader's span: through DecodeMsg, byte 0 of the value
  // stream is byte 8 of the message.
  [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
    throw DecodeError("value stream: " + what + " (at byte " + std::to_string(at) + " of " +
                      std::to_string(bytes_.size()) + ")");
  }

  void Need(std::size_t n, std::string_view what) const {
    if (Remaining() < n) {
      Fail("the data ends inside " + std::string(what) + ": " + std::to_string(n) +
               " bytes needed, " + std::to_string(Remaining()) + " left",
           pos_);
    }
  }

  std::uint8_t Byte(std::string_view what) {
    Need(1, what);
    return bytes_[pos_++];
  }
  std::int32_t Int32(std::string_view what) {
    return static_cast<std::int32_t>(Fixed<std::uint32_t>(what));
  }
  std::int64_t Int64(std::string_view what) {
    return static_cast<std::int64_t>(Fixed<std::uint64_t>(what));
  }
  double Double(std::string_view what) { return std::bit_cast<double>(Fixed<std::uint64_t>(what)); }

  // A length-prefixed string, returned as raw bytes (a view into the input).
  std::string_view StringBytes(std::string_view what) {
    const std::size_t start = pos_;
    std::uint32_t length = 0;
    for (int i = 0; i < 5; ++i) {
      if (Remaining() == 0) {
        Fail("the data ends inside the length prefix of " + std::string(what), pos_);
      }
      const std::uint8_t b = bytes_[pos_++];
      if (i == 4 && (b & 0x80) != 0) {
        Fail("the length prefix of " + std::string(what) + " is longer than 5 bytes", start);
      }
      // The first four bytes fill bits 0 to 27, so the fifth may add only bits 28 to 30: 07 there,
      // after four FF bytes, gives exactly 2147483647.
      if (i == 4 && b > 0x07) {
        Fail("the length prefix of " + std::string(what) + " is larger than 2147483647", start);
      }
      length |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    // Checked before the view is made, so a claimed length beyond the input costs no allocation.
    if (length > Remaining()) {
      Fail("the length of " + std::string(what) + " (" + std::to_string(length) +
               " bytes) reaches past the end of the data (" + std::to_string(Remaining()) +
               " bytes left)",
           start);
    }
    const auto* p = reinterpret_cast<const char*>(bytes_.data() + pos_);
    pos_ += length;
    return {p, length};
  }

 private:
  template <class U>
  U Fixed(std::string_view what) {
    Need(sizeof(U), what);
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      // Each byte is widened to U before the shift; left as a promoted int, shifts of 32 and more
      // would be undefined.
      v |= static_cast<U>(bytes_[pos_ + i]) << (8 * i);
    }
    pos_ += sizeof(U);
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Reads what follows the root's object id, in the order WriteValueStream wrote it: class name,
// member count, member name, two type bytes, value. Each offset is taken before its field is read,
// so that an error points at the field's start.
Value ReadPrimitiveClass(Reader& r) {
  const std::size_t nameAt = r.Offset();
  const std::string_view name = r.StringBytes("the class name");
  const PrimitiveClass* cls = nullptr;
  for (const auto& c : kPrimitiveClasses) {
    if (c.name == name) cls = &c;
  }
  if (cls == nullptr) {
    // The name comes from the input, so at most 64 bytes of it are quoted, repaired to valid UTF-8
    // in case the cut splits a character.
    r.Fail("unsupported class \"" + ToValidUtf8(name.substr(0, 64)) +
               "\" (only System.Boolean, System.Int32, System.Int64 and System.Double)",
           nameAt);
  }
  const std::size_t countAt = r.Offset();
  const std::int32_t count = r.Int32("the member count");
  if (count != 1) {
    r.Fail(std::string(cls->name) + " has " + std::to_string(count) + " members, expected 1",
           countAt);
  }
  const std::size_t memberAt = r.Offset();
  if (r.StringBytes("the member name") != kMemberName) {
    r.Fail("the member of " + std::string(cls->name) + " is not m_value", memberAt);
  }
  const std::size_t typeAt = r.Offset();
  if (r.Byte("the member's binary type") != kBinaryTypePrimitive) {
    r.Fail("the member of " + std::string(cls->name) + " is not a primitive", typeAt);
  }
  const std::size_t primAt = r.Offset();
  if (r.Byte("the member's primitive type") != cls->type) {
    r.Fail("the member of " + std::string(cls->name) + " has the wrong primitive type", primAt);
  }
  switch (cls->kind) {
    case Value::Kind::Boolean: {
      const std::size_t at = r.Offset();
      const std::uint8_t b = r.Byte("a boolean");
      if (b > 1) r.Fail("a boolean byte is " + std::to_string(b) + ", not 0 or 1", at);
      return Value::Boolean(b == 1);
    }
    case Value::Kind::Int32:
      return Value::Int32(r.Int32("an int32"));
    case Value::Kind::Int64:
      return Value::Int64(r.Int64("an int64"));
    case Value::Kind::Double:
      return Value::Double(r.Double("a double"));
    default:
      break;
  }
  r.Fail("unsupported primitive", primAt);
}

}  // namespace

std::vector<std::uint8_t> EncodeTool::EncodeObj(const Value& value) {
  if (value.IsEmpty()) throw std::invalid_argument("EncodeObj: the value to encode is empty");
  Writer w(StreamSizeHint(value));
  WriteValueStream(w, value);
  return w.Take();
}

std::vector<std::uint8_t> EncodeTool::EncodeMsg(const SocketMsg& msg) {
  // With an empty value the payload is just the two codes, and DecodeMsg takes exactly 8 bytes as
  // that case.
  Writer w(8 + (msg.Value.IsEmpty() ? 0 : StreamSizeHint(msg.Value)));
  w.Int32(msg.OpCode);
  w.Int32(msg.SubCode);
  if (!msg.Value.IsEmpty()) WriteValueStream(w, msg.Value);
  std::vector<std::uint8_t> bytes = w.Take();
  // The guess of 64 for a primitive leaves spare room; an exactly reserved text skips the
  // reallocation.
  if (bytes.capacity() != bytes.size()) bytes.shrink_to_fit();
  return bytes;
}

SocketMsg EncodeTool::DecodeMsg(std::span<const std::uint8_t> data) {
  if (data.size() < 8) {
    throw DecodeError("message: the data ends after " + std::to_string(data.size()) +
                      " bytes; OpCode and SubCode need 8");
  }
  Reader r(data.first(8));
  SocketMsg msg;
  msg.OpCode = r.Int32("OpCode");
  msg.SubCode = r.Int32("SubCode");
  // Stays default when nothing follows the codes; DecodeObj would refuse an empty stream.
  if (data.size() > 8) msg.Value = DecodeObj(data.subspan(8));
  return msg;
}

Value EncodeTool::DecodeObj(std::span<const std::uint8_t> valueBytes) {
  Reader r(valueBytes);
  if (r.Remaining() == 0) r.Fail("the stream is empty", 0);
  const std::uint8_t first = r.Byte("the header");
  if (first != kHeader) {
    r.Fail("the stream does not start with a header record (record type " + std::to_string(first) +
               ")",
           0);
  }
  // Any positive root id is accepted, not only the 1 that the writer uses, as long as the root
  // record below carries the same one.
  const std::int32_t rootId = r.Int32("the header's root id");
  (void)r.Int32("the header's header id");
  const std::size_t versionAt = r.Offset();
  const std::int32_t major = r.Int32("the header's major version");
  const std::int32_t minor = r.Int32("the header's minor version");
  if (major != kMajorVersion || minor != kMinorVersion) {
    r.Fail("unsupported stream version " + std::to_string(major) + "." + std::to_string(minor) +
               " (expected 1.0)",
           versionAt);
  }
  if (rootId <= 0) r.Fail("the root id " + std::to_string(rootId) + " is not positive", 1);

  const std::size_t recordAt = r.Offset();
  const std::uint8_t type = r.Byte("the root record");
  Value value;
  if (type == kBinaryObjectString || type == kSystemClassWithMembersAndTypes) {
    const std::size_t idAt = r.Offset();
    const std::int32_t id = r.Int32("the root's object id");
    if (id != rootId) {
      r.Fail("the first object has id " + std::to_string(id) + " but the root id is " +
                 std::to_string(rootId),
             idAt);
    }
    if (type == kBinaryObjectString) {
      value = Value::Text(ToValidUtf8(r.StringBytes("the string")));
    } else {
      value = ReadPrimitiveClass(r);
    }
  } else {
    const std::string_view name = RecordName(type);
    // An unknown code has no name to print, and an end record here means a stream without a value;
    // both are told apart before the general message.
    if (name.empty()) r.Fail("unknown record type " + std::to_string(type), recordAt);
    if (type == kMessageEnd) r.Fail("the stream holds no root object", recordAt);
    r.Fail("unsupported root record " + std::string(name) + " (type " + std::to_string(type) +
               "); only a string or a boxed primitive",
           recordAt);
  }

  const std::size_t endAt = r.Offset();
  const std::uint8_t end = r.Byte("the end record");
  if (end != kMessageEnd) {
    const std::string_view name = RecordName(end);
    r.Fail("expected the end record after the root, found " +
               (name.empty() ? "unknown record type " + std::to_string(end)
                             : std::string(name) + " (type " + std::to_string(end) + ")"),
           endAt);
  }
  if (r.Remaining() != 0) {
    r.Fail(std::to_string(r.Remaining()) + " bytes follow the end record", r.Offset());
  }
  return value;
}

}  // namespace creel
