// Binary archives and bit streams: record bytes against the table that
// archive_oracle.py makes with Python's struct at test time (the
// archive_oracle fixture writes archive_oracle.txt beside this program), the
// staging archive over recording and failing streams and a real file, random
// round trips, truncated and corrupted archives, the bit reader and packer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "flaky_allocator.h"
#include "qz_archive.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes two lower-case digits per byte, the high half first, so 0x2A becomes "2a". Records are
// compared in this form, which is also that of the table's hex column and keeps a mismatch
// readable.
std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
std::string Hex(const CQZ_ByteBuffer& b) { return Hex(b.data, static_cast<size_t>(b.size)); }

// A lone "-" means no bytes. Digits are taken in pairs and an odd last digit is dropped; a pair
// that does not start with a hex digit makes std::stoul throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Reads four digits per unit with the highest first, so "0061" is the letter a. The archive itself
// stores that unit low byte first, as 61 00.
std::wstring UnitsFromHex(const std::string& hex) {
  std::wstring out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 3 < hex.size(); i += 4)
    out += static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
  return out;
}

// Copies by length and not up to a terminator, so zero bytes inside a text survive into the
// comparison.
std::string Str(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }
std::wstring Units(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }

// ---- the struct table

struct OracleRecord {
  // How value is read depends on kind: decimal for the numbers, hex digits for the texts and runs.
  // The hex field is the whole record the writer must produce, including any length in front.
  std::string kind, value, hex;
};

// Expects one record per line with its three fields separated by tabs. The path is relative to the
// current directory, and a file that cannot be opened gives an empty table instead of an error, so
// the caller has to check the size.
std::vector<OracleRecord> LoadOracle() {
  std::vector<OracleRecord> records;
  std::ifstream in("archive_oracle.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    OracleRecord r;
    std::getline(fields, r.kind, '\t');
    std::getline(fields, r.value, '\t');
    std::getline(fields, r.hex, '\t');
    records.push_back(r);
  }
  return records;
}

// Writes one table record; the texts are kept alive by the caller's holder.
void WriteRecord(CQZ_ArchiveWriter& w, const OracleRecord& r) {
  // The casts below matter: they choose the operator<< overload and with it the width of the
  // record. A kind that is not listed fails the test instead of being skipped.
  const std::string& k = r.kind;
  if (k == "u8") {
    w << static_cast<uint8_t>(std::stoul(r.value));
  } else if (k == "bool") {
    w << (r.value == "1");
  } else if (k == "i32") {
    w << static_cast<int32_t>(std::stoll(r.value));
  } else if (k == "u32") {
    w << static_cast<uint32_t>(std::stoull(r.value));
  } else if (k == "i64") {
    w << static_cast<int64_t>(std::stoll(r.value));
  } else if (k == "u64") {
    w << static_cast<uint64_t>(std::stoull(r.value));
  } else if (k == "f32") {
    w << static_cast<float>(std::strtod(r.value.c_str(), nullptr));
  } else if (k == "text") {
    const Bytes b = FromHex(r.value);
    w << CQZ_ByteText(b.data(), static_cast<int>(b.size()));
  } else if (k == "span") {
    const Bytes b = FromHex(r.value);
    w << CQZ_ByteSpan{reinterpret_cast<const char*>(b.data()), static_cast<int32_t>(b.size())};
  } else if (k == "cstr") {
    // For the two C string kinds "-" stands for a null pointer, not for an empty string. Other
    // values go through c_str(), so the writer has to find the end by the terminator.
    const Bytes b = FromHex(r.value);
    const std::string s(b.begin(), b.end());
    if (r.value == "-")
      w << static_cast<const char*>(nullptr);
    else
      w << s.c_str();
  } else if (k == "wide") {
    const std::wstring u = UnitsFromHex(r.value);
    w << CQZ_WideText(u.data(), static_cast<int>(u.size()));
  } else if (k == "wcstr") {
    const std::wstring u = UnitsFromHex(r.value);
    if (r.value == "-")
      w << static_cast<const wchar_t*>(nullptr);
    else
      w << u.c_str();
  } else if (k == "run") {
    const Bytes b = FromHex(r.value);
    // A run is written without a length in front, so whoever reads it must know its size;
    // CheckRecord takes that from the table's value.
    EXPECT_TRUE(w.WriteBytes(b.data(), b.size()));
  } else {
    ADD_FAILURE() << "unknown kind " << k;
  }
}

// Reads one table record back and compares it with the table's value.
void CheckRecord(CQZ_ArchiveReader& rd, const OracleRecord& r) {
  const std::string& k = r.kind;
  const std::string what = k + " " + r.value;
  if (k == "u8") {
    uint8_t v = 0;
    rd >> v;
    EXPECT_EQ(v, std::stoul(r.value)) << what;
  } else if (k == "bool") {
    // Starts as the opposite of the expected value, so a read that does nothing cannot pass.
    bool v = r.value != "1";
    rd >> v;
    EXPECT_EQ(v, r.value == "1") << what;
  } else if (k == "i32") {
    int32_t v = 0;
    rd >> v;
    EXPECT_EQ(v, std::stoll(r.value)) << what;
  } else if (k == "u32") {
    uint32_t v = 0;
    rd >> v;
    EXPECT_EQ(v, std::stoull(r.value)) << what;
  } else if (k == "i64") {
    int64_t v = 0;
    rd >> v;
    EXPECT_EQ(v, std::stoll(r.value)) << what;
  } else if (k == "u64") {
    uint64_t v = 0;
    rd >> v;
    EXPECT_EQ(v, std::stoull(r.value)) << what;
  } else if (k == "f32") {
    float v = 1;
    rd >> v;
    const float expected = static_cast<float>(std::strtod(r.value.c_str(), nullptr));
    // Compares the bits, because == would take -0 for 0 and would reject a NaN that came back
    // unchanged.
    EXPECT_EQ(std::memcmp(&v, &expected, 4), 0) << what;
  } else if (k == "text" || k == "span" || k == "cstr") {
    // The old content must be replaced even when the record holds an empty text.
    CQZ_ByteText t("stale");
    rd >> t;
    const Bytes b = FromHex(r.value);
    EXPECT_EQ(Str(t), std::string(b.begin(), b.end())) << what;
  } else if (k == "wide" || k == "wcstr") {
    CQZ_WideText t(L"stale");
    rd >> t;
    std::wstring u = UnitsFromHex(r.value);
    u = u.substr(0, u.find(L'\0'));  // a zero unit ends the text read back
    EXPECT_EQ(Units(t), u) << what;
  } else if (k == "run") {
    Bytes b(FromHex(r.value).size());
    EXPECT_TRUE(rd.ReadBytes(b.data(), b.size())) << what;
    EXPECT_EQ(Hex(b), r.hex) << what;
  }
}

// Each record goes to three writers: a fresh one, checked alone against the table, one that
// collects the whole table in its buffer, and one that writes to a memory stream. The last two
// must equal the joined hex of all records, which shows that nothing is put between records and
// that both modes write the same bytes. Reading back must then end exactly at the end of the data.
TEST(ArchiveRecords, BytesMatchPythonStructForEveryTableRecord) {
  const std::vector<OracleRecord> table = LoadOracle();
  // An empty table would pass the comparisons below without testing anything.
  ASSERT_GE(table.size(), 30u) << "archive_oracle.txt missing: the fixture has not run";
  std::string all;
  CQZ_ArchiveWriter whole;
  IQZ_MemoryStream* memory = QZ_CreateMemoryStream(true, nullptr);
  ASSERT_NE(memory, nullptr);
  CQZ_ArchiveWriter streamed(nullptr, memory);
  for (const OracleRecord& r : table) {
    CQZ_ArchiveWriter one;
    WriteRecord(one, r);
    EXPECT_EQ(Hex(one.buffer), r.hex) << r.kind << " " << r.value;
    EXPECT_FALSE(one.HasFailed());
    WriteRecord(whole, r);
    WriteRecord(streamed, r);
    all += r.hex;
  }
  EXPECT_EQ(Hex(whole.buffer), all);
  ASSERT_EQ(memory->GetSize(), whole.buffer.size);
  EXPECT_EQ(Hex(static_cast<const uint8_t*>(memory->GetBuffer()), whole.buffer.size), all);
  // The pointer from GetBuffer is used before this release. The streamed writer still refers to
  // the stream, so nothing may be written through it from here on.
  memory->Release();

  CQZ_ArchiveReader reader(whole.buffer.data, static_cast<uint32_t>(whole.buffer.size));
  for (const OracleRecord& r : table) CheckRecord(reader, r);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.HasFailed());
}

// A wide record counts bytes and includes the terminator: "ab" is 3 units, so the length is 6,
// followed by 61 00 62 00 00 00. A byte record counts its 3 characters and has no terminator.
TEST(ArchiveRecords, TextRecordsOfThePartExamples) {
  CQZ_ArchiveWriter w;
  w << CQZ_WideText(L"ab");
  EXPECT_EQ(Hex(w.buffer), "06000000610062000000");
  CQZ_WideText back;
  CQZ_ArchiveReader(w.buffer.data, w.buffer.size) >> back;
  EXPECT_EQ(Units(back), L"ab");
  CQZ_ArchiveWriter b;
  b << CQZ_ByteText("abc") << "abc" << CQZ_ByteSpan{"abc", 3};
  EXPECT_EQ(Hex(b.buffer), "03000000616263" "03000000616263" "03000000616263");
  // The same units as a C string or a text give the same record.
  CQZ_ArchiveWriter c;
  c << L"ab";
  EXPECT_EQ(Hex(c.buffer), "06000000610062000000");
}

// ---- the reader on short and broken input

TEST(ArchiveReader, ReadsThatDoNotFitLeaveTargetAndPosition) {
  // Three bytes are too few for any number of 4 or 8 bytes and for the length in front of a text.
  // Such a read must change nothing, not even take the bytes that are there.
  const uint8_t three[] = {1, 2, 3};
  CQZ_ArchiveReader r(three, 3);
  int32_t v = 77;
  r >> v;
  EXPECT_EQ(v, 77);
  EXPECT_EQ(r.position, 0u);
  EXPECT_TRUE(r.HasFailed());
  // Clears the flag so that the reads below have to raise it again.
  r.ClearFailure();
  int64_t w = 5;
  float f = 2;
  r >> w >> f;
  EXPECT_EQ(w, 5);
  EXPECT_EQ(f, 2);
  CQZ_ByteText t("kept");
  r >> t;  // fewer than 4 bytes: nothing happens
  EXPECT_EQ(Str(t), "kept");
  CQZ_WideText wt(L"kept");
  r >> wt;
  EXPECT_EQ(Units(wt), L"kept");
  EXPECT_EQ(r.position, 0u);
  uint8_t b = 0;
  bool flag = false;
  // A failure does not block the reader: smaller reads that fit still work, while the flag stays
  // set. The second byte is 2 and reads as true.
  r >> b >> flag;
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(flag);
  EXPECT_EQ(r.position, 2u);
  EXPECT_TRUE(r.HasFailed());
  EXPECT_TRUE(r.ReadBytes(nullptr, 1));  // skipped
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.ReadBytes(nullptr, 1));
  // Skipping nothing succeeds even at the end, where skipping one byte fails.
  EXPECT_TRUE(r.ReadBytes(nullptr, 0));
  // Null data counts as no data, whatever size is passed with it.
  CQZ_ArchiveReader none(nullptr, 100);
  EXPECT_TRUE(none.AtEnd());
  EXPECT_FALSE(none.ReadBytes(nullptr, 1));
}

TEST(ArchiveReader, BadLengthsReadAsEmptyAndReportFailure) {
  // A length that can be read is consumed even when it is bad, so the position is then 4 and the
  // text bytes remain unread. A length of zero is valid and no failure. An odd wide length of 3
  // takes all three bytes, which gives position 7, but keeps just the one whole unit. A missing
  // wide terminator is accepted.
  struct Case {
    const char* what;
    Bytes bytes;
    bool wide;
    uint32_t positionAfter;
    bool fails;
    std::wstring expected;
  } cases[] = {
      {"too long", {5, 0, 0, 0, 'a', 'b'}, false, 4, true, L""},
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, 4, true, L""},
      {"INT32_MIN", {0, 0, 0, 0x80, 'a'}, false, 4, true, L""},
      {"INT32_MAX", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false, 4, true, L""},
      {"zero", {0, 0, 0, 0, 'a'}, false, 4, false, L""},
      {"exact", {2, 0, 0, 0, 'a', 'b'}, false, 6, false, L"ab"},
      {"wide too long", {8, 0, 0, 0, 'a', 0, 0, 0}, true, 4, true, L""},
      {"wide negative", {0xFE, 0xFF, 0xFF, 0xFF, 'a', 0}, true, 4, true, L""},
      {"wide odd length", {3, 0, 0, 0, 'a', 0, 'b'}, true, 7, false, L"a"},
      {"wide without terminator", {4, 0, 0, 0, 'a', 0, 'b', 0}, true, 8, false, L"ab"},
      {"wide zero length", {0, 0, 0, 0}, true, 4, false, L""},
  };
  for (const Case& c : cases) {
    CQZ_ArchiveReader r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    std::wstring got;
    if (c.wide) {
      // A bad length empties the target. This differs from input too short for the length itself,
      // which leaves the target as it was.
      CQZ_WideText t(L"stale");
      r >> t;
      got = Units(t);
    } else {
      CQZ_ByteText t("stale");
      r >> t;
      const std::string s = Str(t);
      got.assign(s.begin(), s.end());
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(r.position, c.positionAfter) << c.what;
    EXPECT_EQ(r.HasFailed(), c.fails) << c.what;
  }
}

// One random record: its kind and value, written and checked.
struct RandomRecord {
  // Runs from 0 to 8, and WriteRandom and ReadRandom must give each value the same meaning. Kinds
  // 0 to 6 use number, 7 uses bytes and 8 uses units.
  int kind;
  uint64_t number;
  std::string bytes;
  std::wstring units;
};

RandomRecord MakeRandomRecord(std::mt19937_64& random) {
  RandomRecord r;
  r.kind = static_cast<int>(random() % 9);
  r.number = random();
  const int n = static_cast<int>(random() % 20);
  for (int i = 0; i < n; ++i) r.bytes += static_cast<char>(random());
  // Units lie between 1 and 0xFFFF, because a zero unit would end the wide text when it is read
  // back. The bytes above may be zero, since a byte text is restored by its length.
  for (int i = 0; i < n; ++i) r.units += static_cast<wchar_t>(1 + random() % 0xFFFF);
  return r;
}

void WriteRandom(CQZ_ArchiveWriter& w, const RandomRecord& r) {
  switch (r.kind) {
    case 0: w << static_cast<uint8_t>(r.number); break;
    case 1: w << ((r.number & 1) != 0); break;
    case 2: w << static_cast<int32_t>(r.number); break;
    case 3: w << static_cast<uint32_t>(r.number); break;
    case 4: {
      float f;
      // The float is built from random bits, so NaNs, infinities and denormals occur too.
      // ReadRandom therefore compares bits, as a NaN never equals itself.
      const uint32_t bits = static_cast<uint32_t>(r.number);
      std::memcpy(&f, &bits, 4);
      w << f;
      break;
    }
    case 5: w << static_cast<int64_t>(r.number); break;
    case 6: w << r.number; break;
    case 7: w << CQZ_ByteText(r.bytes.data(), static_cast<int>(r.bytes.size())); break;
    default: w << CQZ_WideText(r.units.data(), static_cast<int>(r.units.size()));
  }
}

// Reads one record; true when it came back as written.
bool ReadRandom(CQZ_ArchiveReader& rd, const RandomRecord& r) {
  switch (r.kind) {
    case 0: { uint8_t v = 0; rd >> v; return v == static_cast<uint8_t>(r.number); }
    case 1: { bool v = false; rd >> v; return v == ((r.number & 1) != 0); }
    case 2: { int32_t v = 0; rd >> v; return v == static_cast<int32_t>(r.number); }
    case 3: { uint32_t v = 0; rd >> v; return v == static_cast<uint32_t>(r.number); }
    case 4: {
      float v = 0;
      rd >> v;
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits == static_cast<uint32_t>(r.number);
    }
    case 5: { int64_t v = 0; rd >> v; return v == static_cast<int64_t>(r.number); }
    case 6: { uint64_t v = 0; rd >> v; return v == r.number; }
    case 7: { CQZ_ByteText t; rd >> t; return Str(t) == r.bytes; }
    default: { CQZ_WideText t; rd >> t; return Units(t) == r.units; }
  }
}

TEST(ArchiveRecords, RandomRecordsSurviveTheRoundTripInBothWriterModes) {
  // The seed is fixed and the C++ standard defines this generator's sequence, so a failing round
  // can be repeated.
  std::mt19937_64 random(18);
  for (int round = 0; round < 50; ++round) {
    std::vector<RandomRecord> records;
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) records.push_back(MakeRandomRecord(random));
    CQZ_ArchiveWriter buffered;
    // Rounds alternate between the two values of the stream's first argument; the bytes written
    // must not depend on it.
    IQZ_MemoryStream* memory = QZ_CreateMemoryStream(round % 2 == 0, nullptr);
    ASSERT_NE(memory, nullptr);
    CQZ_ArchiveWriter streamed(nullptr, memory);
    for (const RandomRecord& r : records) {
      WriteRandom(buffered, r);
      WriteRandom(streamed, r);
    }
    ASSERT_EQ(memory->GetSize(), buffered.buffer.size);
    Bytes fromStream(static_cast<size_t>(memory->GetSize()));
    // A round can have no records at all, and then there is nothing to read and no target buffer.
    if (!fromStream.empty()) ASSERT_TRUE(memory->ReadAt(fromStream.data(), 0, fromStream.size()));
    memory->Release();
    EXPECT_EQ(Hex(fromStream), Hex(buffered.buffer));
    CQZ_ArchiveReader reader(buffered.buffer.data, static_cast<uint32_t>(buffered.buffer.size));
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_TRUE(ReadRandom(reader, records[i])) << "round " << round << " record " << i;
    // Matching values alone would not show leftover bytes, so the reader must also have used up
    // its input.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.HasFailed());
  }
}

TEST(ArchiveRecords, TruncatedAndCorruptedArchivesFailWithoutHarm) {
  std::mt19937_64 random(1810);
  std::vector<RandomRecord> records;
  for (int i = 0; i < 30; ++i) records.push_back(MakeRandomRecord(random));
  CQZ_ArchiveWriter w;
  for (const RandomRecord& r : records) WriteRandom(w, r);
  const Bytes full(w.buffer.data, w.buffer.data + w.buffer.size);

  // Every prefix: the records before the cut come back, the reader reports
  // the cut, and it never reads past what it was given (the copy ends there).
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // Each cut gets a copy of its own, so the rest of the archive does not lie behind the prefix,
    // where a read that goes too far could find plausible data.
    std::vector<uint8_t>* prefix = new std::vector<uint8_t>(full.begin(), full.begin() + cut);
    CQZ_ArchiveReader reader(prefix->data(), static_cast<uint32_t>(cut));
    size_t intact = 0;
    // Both conditions are needed: a failed read leaves the default value, which can match by
    // chance, as for a bool record that holds false.
    while (intact < records.size() && !reader.HasFailed() && ReadRandom(reader, records[intact]))
      ++intact;
    // Reading goes on after the failure, to check that a reader that has already failed still
    // stays within its input.
    for (size_t i = intact + 1; i < records.size(); ++i) ReadRandom(reader, records[i]);
    EXPECT_TRUE(reader.HasFailed()) << "cut at " << cut;
    EXPECT_LE(reader.position, cut);
    delete prefix;
  }

  // Random damage: whatever is read stays within the input.
  for (int round = 0; round < 300; ++round) {
    Bytes broken = full;
    // Changes at most four bytes, as a position can be drawn twice or get its old value back. The
    // results are ignored and no failure is demanded below, because damage to a plain number still
    // reads as a valid record.
    for (int k = 0; k < 4; ++k) broken[random() % broken.size()] = static_cast<uint8_t>(random());
    CQZ_ArchiveReader reader(broken.data(), static_cast<uint32_t>(broken.size()));
    for (const RandomRecord& r : records) ReadRandom(reader, r);
    EXPECT_LE(reader.position, broken.size());
  }
}

// ---- the staging archive

// A sink that records what it is given and fails the writes it is told to.
class RecordingStream : public IQZ_StreamWrite {
 public:
  // Only counts and frees nothing, since the sinks are local variables of the tests. The count
  // shows whether the archive took the stream over.
  void Release() override { ++releases; }
  bool Write(const void* data, size_t size) override {
    // A refused call is counted but not recorded. The number matches a single call, so writes
    // after it succeed again.
    if (++writeCalls == failWrite) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Copies the data, because the caller can fill the same buffer again after the call.
    writes.emplace_back(p, p + size);
    return true;
  }
  bool Flush() override {
    ++flushes;
    return !failFlush;
  }

  std::vector<Bytes> writes;
  int writeCalls = 0;
  int failWrite = 0;  // 1-based; 0 never
  bool failFlush = false;
  int flushes = 0;
  int releases = 0;
};

TEST(BufferArchive, StagesFullBuffersAndFlushesTheRest) {
  RecordingStream sink;
  size_t writesBeforeTheEnd = 0;
  {
    // With a staging size of 4, ten bytes leave as two full blocks and the last two stay staged
    // until Flush.
    CQZ_FileBufferArchive archive(4, nullptr);
    ASSERT_TRUE(archive.AttachStream(&sink, false));
    const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(archive.AppendBytes(ten, 10), 10);
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(Hex(sink.writes[0]), "00010203");
    EXPECT_EQ(Hex(sink.writes[1]), "04050607");
    EXPECT_EQ(archive.used, 2);
    EXPECT_TRUE(archive.Flush());
    ASSERT_EQ(sink.writes.size(), 3u);
    EXPECT_EQ(Hex(sink.writes[2]), "0809");
    EXPECT_EQ(sink.flushes, 1);
    EXPECT_EQ(archive.used, 0);
    // A flush with nothing staged succeeds and hands the sink no empty block.
    EXPECT_TRUE(archive.Flush()) << "nothing staged";
    EXPECT_EQ(sink.writes.size(), 3u);

    EXPECT_EQ(archive.AppendDecimal(-5), 2);
    // The longest decimal has a sign and 19 digits. Its 20 characters do not fit the 4-byte
    // buffer, so it has to be passed on in pieces.
    EXPECT_EQ(archive.AppendDecimal64(INT64_MIN), 20);
    EXPECT_EQ(archive.AppendSpan(CQZ_ByteSpan{"xyz", 3}), 3);
    EXPECT_EQ(archive.AppendByte('!'), 1);
    EXPECT_TRUE(archive.Flush());
    std::string text;
    // The first three writes were the ten bytes above. The rest are joined before comparing, so
    // the places where the blocks were cut do not matter.
    for (size_t i = 3; i < sink.writes.size(); ++i)
      text.append(sink.writes[i].begin(), sink.writes[i].end());
    EXPECT_EQ(text, "-5-9223372036854775808xyz!");

    EXPECT_EQ(archive.AppendBytes(nullptr, 5), 0);
    EXPECT_EQ(archive.AppendBytes(ten, 0), 0);
    EXPECT_EQ(archive.AppendSpan(CQZ_ByteSpan{nullptr, 0}), 0);
    // A size beyond INT32_MAX is refused before any byte is read; otherwise the ten-byte array
    // would be overrun. The refusal returns -1 but does not set the failure flag, as the check
    // below shows.
    EXPECT_EQ(archive.AppendBytes(ten, static_cast<size_t>(INT32_MAX) + 1), -1);
    EXPECT_EQ(archive.AppendBytes(ten, 3), 3);
    EXPECT_EQ(archive.used, 3);
    EXPECT_FALSE(archive.HasFailed());
    // Kept outside the block so that the count can be compared after the archive is gone.
    writesBeforeTheEnd = sink.writes.size();
  }
  // Destroyed without a flush: the 3 staged bytes are dropped; a stream not
  // taken over is not released.
  EXPECT_EQ(sink.writes.size(), writesBeforeTheEnd);
  EXPECT_EQ(sink.releases, 0);
}

TEST(BufferArchive, FailedWriteOutsAreReportedAndSticky) {
  // Declared before the archive and so destroyed after it, because the archive uses the sink until
  // its own end.
  RecordingStream sink;
  sink.failWrite = 2;
  CQZ_FileBufferArchive archive(4, nullptr);
  archive.AttachStream(&sink, true);
  const uint8_t twelve[12] = {};
  // -1 does not mean that nothing was written: the first four bytes are already in the sink when
  // the second block fails.
  EXPECT_EQ(archive.AppendBytes(twelve, 12), -1);  // the second block fails
  EXPECT_TRUE(archive.HasFailed());
  EXPECT_EQ(archive.used, 0) << "the failed block is dropped";
  EXPECT_EQ(archive.AppendBytes(twelve, 4), 4);  // later writes go through
  EXPECT_TRUE(archive.HasFailed()) << "sticky";
  archive.ClearFailure();
  EXPECT_FALSE(archive.HasFailed());

  // Now the writes succeed and the sink's own Flush fails, which must be reported in the same way.
  sink.failFlush = true;
  EXPECT_EQ(archive.AppendBytes(twelve, 2), 2);
  EXPECT_FALSE(archive.Flush());
  EXPECT_TRUE(archive.HasFailed());

  // Reset releases a stream taken over; without a stream every write-out fails.
  archive.Reset();
  EXPECT_EQ(sink.releases, 1);
  EXPECT_EQ(archive.stream, nullptr);
  archive.ClearFailure();
  // Three bytes fit into the staging buffer, so appending succeeds even without a stream. The
  // error appears when they are to be written out.
  EXPECT_EQ(archive.AppendBytes(twelve, 3), 3);
  EXPECT_FALSE(archive.Flush());
  EXPECT_TRUE(archive.HasFailed());
  EXPECT_FALSE(archive.AttachStream(nullptr, true));
}

TEST(BufferArchive, StagingBufferComesFromTheAllocator) {
  FlakyAllocator allocator;
  RecordingStream sink;
  {
    CQZ_FileBufferArchive archive(16, allocator.get());
    archive.AttachStream(&sink, false);
    // Set after the archive was built and attached, yet it still hits the staging buffer, because
    // that is requested by the first append. A failed request is not final: the next append asks
    // again.
    allocator.FailNext();
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(archive.AppendBytes(bytes, 3), -1);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(archive.AppendBytes(bytes, 3), 3);
    EXPECT_EQ(allocator.live, 1);
    // Reset gives the buffer back, and the append after it allocates a new one.
    archive.Reset();
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(archive.AppendBytes(bytes, 3), 3);
  }
  EXPECT_EQ(allocator.live, 0) << "the destructor resets";
}

TEST(BufferArchive, WritesAFileItOpens) {
  TempFolder folder;
  const std::wstring path = folder.Path(L"archive.bin");
  {
    CQZ_FileBufferArchive archive(5, nullptr);
    ASSERT_TRUE(archive.OpenFile(path.c_str()));
    EXPECT_TRUE(archive.takeOver);
    EXPECT_EQ(archive.AppendSpan(CQZ_ByteSpan{"hello, archive", 14}), 14);
    // Needed before the archive goes away: the 14 bytes fill two blocks of 5, and the 4 left over
    // would be dropped with it.
    EXPECT_TRUE(archive.Flush());
    EXPECT_FALSE(archive.HasFailed());
    // Opening another file lets the first go; the byte form works too.
    ASSERT_TRUE(archive.OpenFile(folder.NarrowPath(L"second.bin").c_str()));
    EXPECT_EQ(archive.AppendDecimal(42), 2);
    EXPECT_TRUE(archive.Flush());
    // A failed open has already let the earlier file go, so the archive is left without a stream.
    // The 42 had to be flushed before this.
    EXPECT_FALSE(archive.OpenFile(folder.Path(L"missing\\x.bin").c_str()));
    EXPECT_EQ(archive.stream, nullptr);
    // The cast picks the byte path overload; a bare nullptr would fit both.
    EXPECT_FALSE(archive.OpenFile(static_cast<const char*>(nullptr)));
  }
  // Read after the block has ended, when the archive no longer holds either file.
  const Bytes content = ReadWholeFile(path);
  EXPECT_EQ(std::string(content.begin(), content.end()), "hello, archive");
  const Bytes second = ReadWholeFile(folder.Path(L"second.bin"));
  EXPECT_EQ(std::string(second.begin(), second.end()), "42");
  EXPECT_FALSE(IsOpenElsewhere(path));
}

TEST(ArchiveWriter, FailuresOfTheStreamOrTheBufferAreRemembered) {
  FlakyAllocator allocator;
  CQZ_ArchiveWriter w(allocator.get());
  // Makes the buffer's first growth fail. The record must be dropped whole, and once the flag is
  // cleared the same writer works again.
  allocator.FailNext();
  w << static_cast<uint8_t>(1);
  EXPECT_TRUE(w.HasFailed());
  EXPECT_EQ(w.buffer.size, 0);
  w.ClearFailure();
  w << static_cast<uint8_t>(1) << static_cast<int32_t>(2);
  EXPECT_FALSE(w.HasFailed());
  EXPECT_EQ(Hex(w.buffer), "0102000000");
  // Many single bytes grow the buffer as they go.
  for (int i = 0; i < 1000; ++i) w << static_cast<uint8_t>(i);
  // 5 bytes from the two records above plus 1000 single ones. The last value, 999, is cut to its
  // low byte, 231.
  EXPECT_EQ(w.buffer.size, 1005);
  EXPECT_EQ(w.buffer.data[1004], static_cast<uint8_t>(999));
  EXPECT_FALSE(w.HasFailed());
}

// ---- bit streams

TEST(BitReader, ReadsAcrossByteBoundaries) {
  // The bits are 1 011 0101 0000 1111, taken from the highest bit down. The fields of 1, 3, 8 and
  // 4 bits are therefore 1, 3, 0x50 and 15, and the third one crosses the byte boundary.
  const uint8_t bytes[] = {0xB5, 0x0F};
  CQZ_BitReader r;
  EXPECT_EQ(r.Attach(bytes, 2), 16u);
  EXPECT_EQ(r.ReadBits(1), 1u);
  EXPECT_EQ(r.ReadBits(3), 3u);
  EXPECT_EQ(r.ReadBits(8), 0x50u);
  EXPECT_EQ(r.ReadBits(4), 0xFu);
  EXPECT_EQ(r.bitPosition, 16u);
  // A read beyond the end gives 0 without moving. Since 0 is also a valid value, the position is
  // what tells the two apart.
  EXPECT_EQ(r.ReadBits(1), 0u);
  EXPECT_EQ(r.bitPosition, 16u);

  const uint8_t five[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // The data has 40 bits. From bit 9 only 31 are left, so a read of 32 takes nothing. Counts
  // outside 1 to 32 give 0 and do not move either. The last two cases look alike, but the first
  // reads the final bit, a real 0, and the second is already at the end.
  struct Case {
    uint32_t start;
    int n;
    uint32_t value;
    uint32_t after;
  } cases[] = {
      {0, 32, 0x12345678u, 32}, {4, 32, 0x23456789u, 36}, {8, 32, 0x3456789Au, 40},
      {9, 32, 0, 9},  // one bit short
      {3, 0, 0, 3},   {3, 33, 0, 3}, {3, -1, 0, 3},
      {7, 2, 0, 9},  // 0 from 0x12, 0 from 0x34
      {6, 3, 4, 9},  // 1 0 | 0
      {39, 1, 0, 40}, {40, 1, 0, 40},
  };
  for (const Case& c : cases) {
    r.Attach(five, 5);
    r.bitPosition = c.start;
    EXPECT_EQ(r.ReadBits(c.n), c.value) << c.start << " " << c.n;
    EXPECT_EQ(r.bitPosition, c.after) << c.start << " " << c.n;
  }
  // Aligning moves up to the next whole byte, from 9 to 16, and leaves a position that is already
  // aligned alone.
  r.bitPosition = 9;
  r.AlignToByte();
  EXPECT_EQ(r.bitPosition, 16u);
  r.AlignToByte();
  EXPECT_EQ(r.bitPosition, 16u);
  EXPECT_EQ(r.Attach(nullptr, 5), 0u);
  EXPECT_EQ(r.ReadBits(1), 0u);
}

TEST(BitPacker, PacksFieldsMostSignificantFirst) {
  CQZ_ByteBuffer buffer;
  CQZ_BitPacker p(&buffer);
  EXPECT_TRUE(p.AppendBits(1, 1));
  EXPECT_TRUE(p.AppendBits(3, 3));
  EXPECT_TRUE(p.AppendBits(0x50, 8));
  EXPECT_TRUE(p.AppendBits(0xF, 4));
  // 1 + 3 + 8 + 4 = 16 bits, the same fields and bytes that the reader test above takes apart.
  ASSERT_EQ(p.PackedSize(), 2);
  EXPECT_EQ(Hex(buffer.data, 2), "b50f");

  // 40-bit values, also at an odd offset, and bits above n are ignored.
  CQZ_ByteBuffer forty;
  CQZ_BitPacker q(&forty);
  EXPECT_TRUE(q.AppendBits(0x123456789AULL, 40));
  EXPECT_EQ(q.PackedSize(), 5);
  EXPECT_TRUE(q.AppendBits(1, 3));
  EXPECT_TRUE(q.AppendBits(0xFFFFFF123456789AULL, 40));
  // 40 + 3 + 40 = 83 bits, rounded up to 11 bytes with 5 zero bits at the end. The second value
  // starts behind the bits 001, so its first byte holds 001 00010, which is 0x22.
  EXPECT_EQ(q.PackedSize(), 11);
  EXPECT_EQ(Hex(forty.data, 11), "123456789a" "22468acf1340");
  // Widths outside 0 to 64 are refused. A width of 0 is accepted and adds nothing.
  EXPECT_FALSE(q.AppendBits(1, 65));
  EXPECT_FALSE(q.AppendBits(1, -1));
  EXPECT_TRUE(q.AppendBits(0xFF, 0));
  EXPECT_EQ(q.PackedSize(), 11);
  q.AlignToByte();
  EXPECT_EQ(q.bytePosition, 11);
  EXPECT_EQ(q.bitOffset, 0);
  q.AlignToByte();
  EXPECT_EQ(q.bytePosition, 11);
  EXPECT_TRUE(q.AppendBits(UINT64_MAX, 64));
  EXPECT_EQ(q.PackedSize(), 19);
  EXPECT_EQ(Hex(forty.data + 11, 8), "ffffffffffffffff");
}

TEST(BitPacker, RandomFieldsComeBackThroughTheReader) {
  std::mt19937_64 random(110);
  for (int round = 0; round < 100; ++round) {
    CQZ_ByteBuffer buffer;
    CQZ_BitPacker packer(&buffer);
    std::vector<std::pair<uint64_t, int>> fields;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      const int n = static_cast<int>(random() % 65);
      const uint64_t value = random();
      ASSERT_TRUE(packer.AppendBits(value, n));
      // Keeps the low n bits, since the packer ignores those above. A width of 64 is handled
      // apart, because shifting a 64-bit value by 64 is undefined.
      fields.push_back({n == 64 ? value : value & ((1ULL << n) - 1), n});
    }
    CQZ_BitReader reader;
    reader.Attach(buffer.data, static_cast<uint32_t>(packer.PackedSize()));
    for (const auto& field : fields) {
      uint64_t got;
      // ReadBits takes at most 32 bits at a time, so wider fields are read in two parts with the
      // high one first: 40 bits are read as 8 and then 32.
      if (field.second > 32) {
        const uint64_t high = reader.ReadBits(field.second - 32);
        got = (high << 32) | reader.ReadBits(32);
      } else {
        got = reader.ReadBits(field.second);
      }
      ASSERT_EQ(got, field.first) << "round " << round << " n " << field.second;
    }
    // What remains is the padding of the last byte, which is less than 8 bits.
    EXPECT_LT(reader.bitSize - reader.bitPosition, 8u);
  }
}

TEST(BitPacker, ABufferThatCannotGrowTakesNothing) {
  FlakyAllocator allocator;
  CQZ_ByteBuffer buffer(allocator.get());
  CQZ_BitPacker p(&buffer);
  // The packer's growth request fails here, and neither the buffer nor the packed size may change,
  // so the same field can be appended again afterwards.
  allocator.FailNext();
  EXPECT_FALSE(p.AppendBits(5, 3));
  EXPECT_EQ(p.PackedSize(), 0);
  EXPECT_EQ(buffer.size, 0);
  EXPECT_TRUE(p.AppendBits(5, 3));
  // The three bits 101 sit at the top of the byte: 1010 0000.
  EXPECT_EQ(buffer.data[0], 0xA0);
  // A buffer emptied behind the packer's back is grown again, not overrun.
  buffer.Clear();
  // The bit offset is still 3 from the append above, so the 16 ones start at bit 3 of byte 40. The
  // three bits before them and the five after them must be zero, which gives 1f ff e0.
  p.bytePosition = 40;
  EXPECT_TRUE(p.AppendBits(0xFFFF, 16));
  EXPECT_GE(buffer.size, 43);  // from bit 3 of byte 40 to bit 2 of byte 42
  EXPECT_EQ(Hex(buffer.data + 40, 3), "1fffe0");
  CQZ_BitPacker none(nullptr);
  EXPECT_FALSE(none.AppendBits(1, 1));
}

}  // namespace
