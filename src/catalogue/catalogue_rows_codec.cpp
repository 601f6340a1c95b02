/*
 * Turns catalogue rows, or the reason they could not be read, into one byte string and back.
 * Writer and Reader mirror each other: numbers go low byte first, texts carry their length in
 * front, and nothing in the bytes names a field. Encoder and decoder must therefore handle the
 * fields in the same order and widths. The decoder checks lengths and counts against the bytes
 * left, and throws JetError on input that is cut short, unknown or too long.
 */
#include "catalogue/catalogue_rows_codec.h"

#include <cstring>

#include "platform/base/text.h"

namespace dab::catalogue {
namespace {

constexpr std::string_view kMagic = "DJR1";
constexpr std::uint8_t kRows = 0;
constexpr std::uint8_t kFailure = 1;
// These numbers are written into the bytes, so both sides must agree on them.
enum ValueTag : std::uint8_t { kNull = 0, kWhole = 1, kReal = 2, kText = 3 };

class Writer {
 public:
  void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I64(std::int64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  void Real(double v) {
    // The bit pattern is carried over unchanged, so the double comes back exactly.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    I64(static_cast<std::int64_t>(bits));
  }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    out_.append(text);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Holds a view, so the bytes must outlive the reader. Reads go through Take, which checks the
// length and then advances, so in_ is what is still unread.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32() {
    const std::string_view b = Take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
  }
  std::int64_t I64() {
    const std::string_view b = Take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return static_cast<std::int64_t>(v);
  }
  // -1 is written as four FF bytes; the 32-bit signed cast brings the sign back.
  LONG Long() { return static_cast<LONG>(static_cast<std::int32_t>(U32())); }
  double Real() {
    const auto bits = static_cast<std::uint64_t>(I64());
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Text() { return std::string(Take(U32())); }
  // A count of items of at least `itemBytes` each: never more than the bytes left can hold.
  std::size_t Count(std::size_t itemBytes) {
    const std::size_t count = U32();
    // Dividing avoids the overflow that multiplying the count could bring. With 90 bytes left and
    // 9 per item, 10 passes and 11 throws, before the caller reserves memory for them.
    if (count > in_.size() / itemBytes) throw JetError("the reader's answer is cut short");
    return count;
  }
  bool AtEnd() const { return in_.empty(); }

 private:
  std::string_view Take(std::size_t n) {
    if (n > in_.size()) throw JetError("the reader's answer is cut short");
    const std::string_view part = in_.substr(0, n);
    in_.remove_prefix(n);
    return part;
  }
  std::string_view in_;
};

void EncodeValue(Writer& w, const JetValue& value) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) {
    w.U8(kWhole);
    w.I64(*whole);
  } else if (const auto* real = std::get_if<double>(&value)) {
    w.U8(kReal);
    w.Real(*real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    w.U8(kText);
    w.Text(*text);
  } else {
    w.U8(kNull);
  }
}

JetValue DecodeValue(Reader& r) {
  switch (r.U8()) {
    case kNull: return std::monostate{};
    case kWhole: return r.I64();
    case kReal: return r.Real();
    case kText: return r.Text();
    default: throw JetError("the reader's answer holds an unknown value");
  }
}

}  // namespace

std::string EncodeCatalogueRows(const CatalogueRows& rows) {
  Writer w;
  for (char c : kMagic) w.U8(static_cast<std::uint8_t>(c));
  w.U8(kRows);
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    w.U32(static_cast<std::uint32_t>(rows.lookups[i].size()));
    for (const LookupRow& row : rows.lookups[i]) {
      w.U32(static_cast<std::uint32_t>(row.id));
      // The flag keeps a row with no text apart from one with an empty text.
      w.U8(row.text ? 1 : 0);
      if (row.text) w.Text(text::ToUtf8Lossy(*row.text));
      w.U32(static_cast<std::uint32_t>(row.refCount));
    }
    w.U32(static_cast<std::uint32_t>(rows.lastLookupIds[i]));
  }
  w.U32(static_cast<std::uint32_t>(rows.details.size()));
  for (const auto& [id, values] : rows.details) {
    w.U32(static_cast<std::uint32_t>(id));
    w.U32(static_cast<std::uint32_t>(values.size()));
    for (const JetValue& value : values) EncodeValue(w, value);
  }
  w.U32(static_cast<std::uint32_t>(rows.lastDetailsId));
  return w.Take();
}

std::string EncodeReadFailure(std::string_view why) {
  Writer w;
  for (char c : kMagic) w.U8(static_cast<std::uint8_t>(c));
  w.U8(kFailure);
  w.Text(why);
  return w.Take();
}

std::variant<CatalogueRows, std::string> DecodeCatalogueRows(std::string_view bytes) {
  Reader r(bytes);
  for (char c : kMagic)
    if (r.U8() != static_cast<std::uint8_t>(c)) throw JetError("the reader's answer is not one");
  const std::uint8_t kind = r.U8();
  // A failure in good form is returned as its text; JetError is kept for bytes that do not decode.
  if (kind == kFailure) {
    std::string why = r.Text();
    if (!r.AtEnd()) throw JetError("the reader's answer runs on");
    return why;
  }
  if (kind != kRows) throw JetError("the reader's answer is not one");
  CatalogueRows rows;
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    // The least a lookup row takes: 4 bytes of ID, 1 of flag and 4 of reference count.
    const std::size_t count = r.Count(9);
    rows.lookups[i].reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
      LookupRow row;
      row.id = r.Long();
      if (r.U8() != 0) row.text = text::FromUtf8(r.Text());
      row.refCount = r.Long();
      rows.lookups[i].push_back(std::move(row));
    }
    rows.lastLookupIds[i] = r.Long();
  }
  // A details row without values still takes 8 bytes: its ID and its value count.
  const std::size_t details = r.Count(8);
  rows.details.reserve(details);
  for (std::size_t n = 0; n < details; ++n) {
    const LONG id = r.Long();
    // A value takes at least its tag byte. The number is not held to kDetailsValueCount here; the
    // import and the listing check it.
    const std::size_t values = r.Count(1);
    JetRow row;
    row.reserve(values);
    for (std::size_t v = 0; v < values; ++v) row.push_back(DecodeValue(r));
    rows.details.emplace_back(id, std::move(row));
  }
  rows.lastDetailsId = r.Long();
  // Bytes left over mean that the two sides differ on the layout, so the rows are not handed on.
  if (!r.AtEnd()) throw JetError("the reader's answer runs on");
  return rows;
}

}  // namespace dab::catalogue
