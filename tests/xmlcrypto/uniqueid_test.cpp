// The unique-identifier generator over synthetic sources (drives, volume
// serials, identify replies, clock, random bytes) and over the system's own
// under Wine. The cross-check case writes uniqueid_check.txt for
// check_uniqueid.py, which recomputes the identifier independently.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qz_crypt.h"
#include "qz_system.h"
#include "qz_uniqueid.h"
#include "temp_folder.h"

namespace {

// Feeds invented inputs to an identifier generator and decodes the text it returns. FakeSources
// answers for drives, devices, clock and random bytes, and the Generator fixture points a
// CQZ_UniqueIdGenerator at it and at a state file in a temporary folder. Tests load the fake and
// the file, call TimeId, split the text with Material, Timestamp and ClockSeq, and compare the
// parts with ExpectedStamp and Record. Reading the fake clock uses up its list, so a test that
// loads new times after earlier reads also sets nextTime back to 0. The closing tests use the
// system's own sources and the module-wide generator.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;

uint64_t FileTimeAt(int64_t unixSeconds, int32_t micros) {
  // File times count 100 ns units from 1601, so seconds scale by 10000000 and microseconds by 10.
  // FileTimeAt(1700000000, 250000) gives 133444736002500000.
  return kUnixEpochFileTime + uint64_t(unixSeconds) * 10000000u + uint64_t(micros) * 10u;
}

// The reported count is kept apart from the bytes written, so a device can fill 545 bytes and
// still claim only 300. A reply with ok false uses up one request and fails it.
struct Reply {
  bool ok = true;
  std::vector<uint8_t> out;  // what the device writes
  DWORD returned = 0;
};

class FakeSources : public IQZ_IdSources {
 public:
  // The explicit length keeps the embedded zeros: three roots of three characters, each with its
  // zero, make 12 bytes. LogicalDriveStrings adds the zero that ends the list.
  std::string drives = std::string("C:\\\0D:\\\0E:\\\0", 12);
  bool drivesFail = false;
  std::map<std::string, DWORD> serials;
  // Device path -> SMART_GET_VERSION ok; identify replies per request in order.
  std::map<std::string, std::vector<Reply>> devices;
  std::vector<uint64_t> times{FileTimeAt(1700000000, 250000)};
  size_t nextTime = 0;
  bool acquireOk = true;
  // Zero makes the very first draw fail; the default is far more than the tests use.
  int randomDrawsLeft = 1 << 30;
  uint8_t randomByte = 1;
  // Holds the handles not yet closed, so an empty map at the end of a test shows that nothing
  // leaked.
  std::map<HANDLE, std::string> open;
  std::vector<std::string> opened;
  int closes = 0;
  uint64_t handles = 0x100;

  DWORD LogicalDriveStrings(DWORD size, char* buffer) override {
    if (drivesFail) return 0;
    // Follows the Windows convention: a buffer that is too small gets the needed size with the
    // final zero (13 for the default drives), a successful call the length without it (12).
    const DWORD total = static_cast<DWORD>(drives.size()) + 1;
    if (size < total) return total;
    memcpy(buffer, drives.data(), drives.size());
    buffer[drives.size()] = 0;
    return total - 1;
  }
  bool VolumeSerial(const char* root, DWORD* serial) override {
    auto it = serials.find(root);
    if (it == serials.end()) return false;
    *serial = it->second;
    return true;
  }
  HANDLE OpenDevice(const char* path, DWORD) override {
    // Recorded before the lookup, so attempts on devices that do not exist are counted as well.
    opened.push_back(path);
    if (!devices.count(path)) return INVALID_HANDLE_VALUE;
    HANDLE h = reinterpret_cast<HANDLE>(handles += 4);
    open[h] = path;
    return h;
  }
  bool DeviceControl(HANDLE device, DWORD code, void*, DWORD, void* out, DWORD outSize,
                     DWORD* returned) override {
    auto& replies = devices[open[device]];
    // This query succeeds while replies remain, but takes none of them and leaves the returned
    // count alone. Any other code consumes the next reply.
    if (code == 0x74080) return !replies.empty();
    if (replies.empty()) return false;
    Reply r = replies.front();
    // Removed before ok is checked, so a failing reply is spent too and the next request sees the
    // one after it.
    replies.erase(replies.begin());
    if (!r.ok) return false;
    // The copy is bounded by both the caller's buffer and the reply; the count reported afterwards
    // is the reply's own and may disagree with it.
    memcpy(out, r.out.data(), std::min<size_t>(outSize, r.out.size()));
    *returned = r.returned;
    return true;
  }
  void CloseDevice(HANDLE device) override {
    open.erase(device);
    ++closes;
  }
  // The listed times in turn; past the end, one microsecond further per read.
  uint64_t FileTimeNow() override {
    if (nextTime < times.size()) return times[nextTime++];
    // The first read past the end gives the last time plus 10 units, the second plus 20. The list
    // must not be empty, because back() is taken from it.
    return times.back() + 10 * (++nextTime - times.size());
  }
  bool AcquireRandom(HCRYPTPROV* provider) override {
    if (!acquireOk) return false;
    *provider = 0x5150;
    return true;
  }
  bool Random(HCRYPTPROV provider, uint8_t* out, DWORD length) override {
    EXPECT_EQ(provider, 0x5150u);
    if (randomDrawsLeft-- <= 0) return false;
    // Consecutive values make the draws repeatable; the uint8_t counter wraps from 255 to 0.
    for (DWORD i = 0; i < length; ++i) out[i] = randomByte++;
    return true;
  }
  void ReleaseRandom(HCRYPTPROV) override {}
};

// The material of an identifier text (without prefix), or empty when the
// text is malformed.
std::vector<uint8_t> Material(const std::string& text) {
  std::vector<uint8_t> m;
  // The text is 48, 16 and 24 hex digits joined by two dashes, 90 characters in all. The last four
  // digits, type and code, are left out below, so 84 digits give 42 bytes.
  if (text.size() != 90 || text[48] != '-' || text[65] != '-') return m;
  std::string hex = text.substr(0, 48) + text.substr(49, 16) + text.substr(66, 20);
  for (size_t i = 0; i < hex.size(); i += 2) m.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return m;
}

uint64_t Timestamp(const std::vector<uint8_t>& m) {
  // The time is stored as low 32 bits, middle 16 and high 12, each big-endian. The mask on the
  // high part drops the version digit that shares its top four bits.
  const uint64_t low = uint64_t(m[0]) << 24 | m[1] << 16 | m[2] << 8 | m[3];
  const uint64_t mid = uint64_t(m[4]) << 8 | m[5];
  const uint64_t hi = (uint64_t(m[6]) << 8 | m[7]) & 0x0FFF;
  return hi << 48 | mid << 32 | low;
}

// The top two bits hold the variant, which leaves a 14-bit sequence from 0 to 16383.
uint16_t ClockSeq(const std::vector<uint8_t>& m) { return static_cast<uint16_t>((m[8] << 8 | m[9]) & 0x3FFF); }

uint64_t ExpectedStamp(int64_t unixSeconds, int32_t micros, int tick) {
  // Identifier time counts 100 ns units from 15 October 1582, which is 12219292800 seconds before
  // 1970. A tick is one such unit.
  return uint64_t(unixSeconds + 12219292800LL) * 10000000u + uint64_t(micros) * 10u + tick;
}

// Goes by the stored length, since state records are binary and contain zero bytes.
std::string Text(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }

// A state record with a valid digest.
std::string Record(uint32_t clock, uint32_t seconds, uint32_t micros, uint32_t tick) {
  // Four little-endian 32-bit fields fill bytes 0 to 15, and the 20-byte SHA-1 digest fills 16 to
  // 35.
  uint8_t r[36];
  const uint32_t f[4] = {clock, seconds, micros, tick};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) r[4 * i + b] = static_cast<uint8_t>(f[i] >> (8 * b));
  uint8_t masked[16];
  memcpy(masked, r, 16);
  // The digest covers only the low 14 bits of the clock field, while the record keeps the field as
  // given. For sequences up to 0x3FFF the masked copy equals the original.
  masked[1] &= 0x3F;
  masked[2] = masked[3] = 0;
  QZCrypt_SHA1Generate(masked, 16, r + 16);
  return std::string(reinterpret_cast<char*>(r), 36);
}

class Generator : public testing::Test {
 protected:
  void SetUp() override { statePath = folder.NarrowPath(L"state.bin"); }
  // A generator over the fake sources with the state file path set.
  CQZ_UniqueIdGenerator* Make() {
    // Replaces only the generator; the fake and the state file carry over, which lets a test act
    // out a program restart.
    gen.reset(new CQZ_UniqueIdGenerator(&fake));
    gen->Setup();
    gen->SetStatePath(CQZ_ByteText(statePath.c_str()));
    return gen.get();
  }
  void WriteState(const std::string& bytes) {
    // Opening truncates the old content, and the temporary stream closes at the end of the
    // statement, so the generator finds a complete file.
    std::ofstream(statePath, std::ios::binary) << bytes;
  }
  std::string ReadState() {
    std::ifstream in(statePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string TimeId(int32_t expectType, CQZ_ByteText* outState = nullptr) {
    CQZ_ByteText id, st;
    // The tests expect 0x86 when the record reached the state file and 0x8E when it could not be
    // saved and was handed back in st instead.
    EXPECT_EQ(gen->GenerateTimeId(0x11, id, st, true), expectType);
    if (outState) *outState = st;
    return Text(id);
  }

  TempFolder folder;
  std::string statePath;
  FakeSources fake;
  // Declared after fake, and therefore destroyed before it, because the generator holds a pointer
  // to the fake.
  std::unique_ptr<CQZ_UniqueIdGenerator> gen;
};

TEST_F(Generator, RandomIdentifierTextLayout) {
  Make();
  for (const char* prefix : {"", "ID:"}) {
    SCOPED_TRACE(prefix);
    gen->SetPrefix(CQZ_ByteText(prefix));
    // Starts non-empty so that the check below proves Generate clears it.
    CQZ_ByteText id, st("left over");
    EXPECT_EQ(gen->Generate(0x25, id, st), 0x80);
    EXPECT_TRUE(st.IsEmpty());
    const std::string p(prefix), s = Text(id);
    ASSERT_EQ(s.size(), 90 + p.size());
    ASSERT_EQ(s.substr(0, p.size()), p);
    const std::string t = s.substr(p.size());
    EXPECT_EQ(t[12], '4');  // version digit (character 13)
    // The variant bits 10 lead this digit, so only 8, 9, A and B are possible.
    EXPECT_NE(std::string("89AB").find(t[16]), std::string::npos) << t;
    EXPECT_EQ(t[48], '-');
    EXPECT_EQ(t[65], '-');
    // The two type digits, then the code passed in, 0x25. The type digits here are 82 although the
    // call returned 0x80.
    EXPECT_EQ(t.substr(86), "8225");
    EXPECT_EQ(t.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_EQ(Material(t).size(), 42u);
  }
}

TEST_F(Generator, WithoutRandomBytesEveryIdentifierFails) {
  struct Case {
    const char* what;
    void (*spoil)(FakeSources&);
  } cases[] = {
      {"no provider", [](FakeSources& f) { f.acquireOk = false; }},
      {"no drive list", [](FakeSources& f) { f.drivesFail = true; }},
      {"failing draws", [](FakeSources& f) { f.randomDrawsLeft = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigning in place keeps the address that the generator was given.
    fake = FakeSources();
    // Has to come before Make, because Setup already fetches the drive list and the random
    // provider.
    c.spoil(fake);
    Make();
    // The state file exists, so a missing one cannot be the reason for the failures below.
    WriteState("");
    CQZ_ByteText id("keep"), st("x");
    EXPECT_EQ(gen->Generate(1, id, st), -1);
    EXPECT_TRUE(st.IsEmpty());
    st = "x";
    EXPECT_EQ(gen->GenerateTimeId(1, id, st, false), -1);
    EXPECT_TRUE(st.IsEmpty());
    EXPECT_EQ(gen->GenerateRandomId(1, id), -1);
  }
}

TEST_F(Generator, StateFileMissingValidBadDigestAndShort) {
  Make();
  // A fresh object needs the file.
  CQZ_ByteText st("x");
  CQZ_ByteText id;
  EXPECT_EQ(gen->GenerateTimeId(1, id, st, true), -1);
  EXPECT_TRUE(st.IsEmpty());

  // The file exists but holds no record: the state starts anew (one clock
  // read for the start, one for the identifier).
  WriteState("");
  fake.times = {FileTimeAt(1700000000, 250000), FileTimeAt(1700000000, 250000)};
  fake.nextTime = 0;
  const auto m = Material(TimeId(0x86));
  // Material returns an empty vector for malformed text, so the size must hold before bytes are
  // indexed.
  ASSERT_EQ(m.size(), 42u);
  EXPECT_EQ(Timestamp(m), ExpectedStamp(1700000000, 250000, 0));
  EXPECT_EQ(m[6] >> 4, 1);           // version 1
  EXPECT_EQ(m[8] & 0xC0, 0x80);      // variant
  const std::string saved = ReadState();
  ASSERT_EQ(saved.size(), 36u);
  // The starting sequence is not known beforehand, so it is taken from the identifier itself; the
  // other fields follow from the clock.
  EXPECT_EQ(saved, Record(ClockSeq(m), 1700000000, 250000, 0));

  // A valid record from elsewhere is taken over.
  WriteState(Record(0x1234, 1700000100, 5, 3));
  // Later than the record's 1700000100, so the sequence stays as loaded and the tick falls from 3
  // back to 0.
  fake.times = {FileTimeAt(1700000200, 7)};
  fake.nextTime = 0;
  auto m2 = Material(TimeId(0x86));
  EXPECT_EQ(ClockSeq(m2), 0x1234);
  EXPECT_EQ(Timestamp(m2), ExpectedStamp(1700000200, 7, 0));

  // A wrong digest and a short record are ignored and overwritten.
  int32_t micros = 9;
  for (std::string bad : {Record(0x0777, 1800000000, 1, 1), std::string("short record")}) {
    // Byte 30 lies in the digest, so the fields stay plausible and only the digest check can
    // reject the record. If it were accepted, sequence 0x0777 would show.
    if (bad.size() == 36) bad[30] ^= 1;
    WriteState(bad);
    fake.times = {FileTimeAt(1700000300, ++micros)};
    fake.nextTime = 0;
    const auto m3 = Material(TimeId(0x86));
    EXPECT_EQ(ClockSeq(m3), 0x1234);  // the state in memory went on
    EXPECT_EQ(ReadState(), Record(0x1234, 1700000300, micros, 0));
  }

  // The file goes away after a first success: 8E and the record handed out,
  // which SaveState can write once the file is back.
  DeleteFileA(statePath.c_str());
  fake.times = {FileTimeAt(1700000400, 1)};
  fake.nextTime = 0;
  CQZ_ByteText record;
  const std::string text = TimeId(0x8E, &record);
  EXPECT_EQ(text.substr(86, 2), "8E");
  ASSERT_EQ(record.GetLength(), 36);
  EXPECT_EQ(Text(record), Record(0x1234, 1700000400, 1, 0));
  // SaveState does not create the file: it fails while the file is missing and succeeds once an
  // empty one exists.
  EXPECT_EQ(gen->SaveState(record), -1);
  WriteState("");
  EXPECT_EQ(gen->SaveState(record), 0);
  EXPECT_EQ(ReadState(), Text(record));
}

TEST_F(Generator, SameMicrosecondTicksUpToTenThenWaitsForTheClock) {
  Make();
  WriteState("");
  // Every read in one microsecond for a while, then the clock moves on.
  fake.times.assign(40, FileTimeAt(1700000000, 42));
  uint64_t first = 0;
  for (int tick = 0; tick <= 10; ++tick) {
    const auto m = Material(TimeId(0x86));
    if (tick == 0) first = Timestamp(m);
    EXPECT_EQ(Timestamp(m), first + tick);
  }
  EXPECT_EQ(first, ExpectedStamp(1700000000, 42, 0));
  const auto next = Material(TimeId(0x86));
  EXPECT_EQ(Timestamp(next), ExpectedStamp(1700000000, 43, 0));
}

TEST_F(Generator, ClockRunningBackwardsStepsTheSequenceModulo16384) {
  Make();
  WriteState(Record(0x3FFF, 1700000000, 500, 0));
  // The first time is 100 microseconds before the stored one, so 0x3FFF steps to 16384, which
  // wraps to 0. The second is earlier again and gives 1; the third moves forwards and changes
  // nothing.
  fake.times = {FileTimeAt(1700000000, 400), FileTimeAt(1699999999, 0), FileTimeAt(1700000001, 0)};
  const auto m1 = Material(TimeId(0x86));
  EXPECT_EQ(ClockSeq(m1), 0);
  const auto m2 = Material(TimeId(0x86));
  EXPECT_EQ(ClockSeq(m2), 1);
  const auto m3 = Material(TimeId(0x86));
  EXPECT_EQ(ClockSeq(m3), 1);  // forwards again: unchanged
  EXPECT_EQ(Timestamp(m3), ExpectedStamp(1700000001, 0, 0));
}

TEST_F(Generator, TimesPast2038KeepTheirOrderThroughTheStateFile) {
  // Above the signed 32-bit limit of 2147483647 but within the unsigned range, so the record's
  // 32-bit seconds field can still hold it.
  const int64_t y2040 = 2208988800LL;  // 2040-01-01
  Make();
  WriteState("");
  fake.times = {FileTimeAt(y2040, 10), FileTimeAt(y2040, 10)};
  const auto m1 = Material(TimeId(0x86));
  EXPECT_EQ(Timestamp(m1), ExpectedStamp(y2040, 10, 0));
  // A new object reads the record back: a later time, so the sequence stays.
  const uint16_t seq = ClockSeq(m1);
  fake.times = {FileTimeAt(y2040, 20)};
  fake.nextTime = 0;
  Make();
  const auto m2 = Material(TimeId(0x86));
  EXPECT_EQ(ClockSeq(m2), seq);
  EXPECT_EQ(Timestamp(m2), ExpectedStamp(y2040, 20, 0));
}

// Identify replies: SMART output (cBufferSize, 12 status bytes, data) and
// SCSI miniport output (28-byte header, then the same).
Reply SmartReply(uint32_t declared, int dataBytes, DWORD returned, uint8_t seed) {
  Reply r;
  // The data starts at 16, after the 4-byte count and 12 status bytes, which leaves room for 529
  // bytes.
  r.out.assign(545, 0);
  for (int b = 0; b < 4; ++b) r.out[b] = static_cast<uint8_t>(declared >> (8 * b));
  for (int i = 0; i < dataBytes && 16 + i < 545; ++i) r.out[16 + i] = static_cast<uint8_t>(seed + i * 3);
  r.returned = returned;
  return r;
}

Reply ScsiReply(uint32_t declared, DWORD returned, uint8_t seed) {
  Reply r;
  // With the 28-byte header the data starts at 44, which leaves 513 bytes of the 557.
  r.out.assign(557, 0);
  for (int b = 0; b < 4; ++b) r.out[28 + b] = static_cast<uint8_t>(declared >> (8 * b));
  for (int i = 0; 44 + i < 557; ++i) r.out[44 + i] = static_cast<uint8_t>(seed ^ i);
  r.returned = returned;
  return r;
}

std::string Hex(const std::vector<uint8_t>& v) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// The synthetic machine of the cross-check: three volumes (one serial with the
// top bit set, one volume without), a SMART disk, a second SMART disk whose
// count says more than it returned, and a SCSI port with an oversized count.
void SyntheticMachine(FakeSources& f) {
  f.serials = {{"C:\\", 0x1A2B3C4Du}, {"E:\\", 0xF0E1D2C3u}};
  f.devices["\\\\.\\PhysicalDrive0"] = {SmartReply(512, 512, 545, 7)};
  f.devices["\\\\.\\PhysicalDrive3"] = {SmartReply(0xFFFFFFFFu, 529, 300, 9)};
  // The first request on this port succeeds and the second fails.
  f.devices["\\\\.\\Scsi1:"] = {ScsiReply(0x7FFFFFFFu, 557, 0x55), Reply{false, {}, 0}};
}

TEST_F(Generator, NodeFromSyntheticIdentifyDataForTheCrossCheck) {
  SyntheticMachine(fake);
  Make();
  WriteState("");
  const int64_t seconds = 2240611200LL;  // 2041-01-01, past 2038
  fake.times = {FileTimeAt(seconds, 123456), FileTimeAt(seconds, 123456)};
  const std::string text = TimeId(0x86);
  ASSERT_EQ(Material(text).size(), 42u);
  // Together with the count of three closes, this shows that each device that opened was closed
  // once.
  EXPECT_EQ(fake.open.size(), 0u) << "every device is closed";
  EXPECT_EQ(fake.closes, 3);
  // Every drive number tried on both device kinds.
  int physical = 0, scsi = 0;
  for (const auto& p : fake.opened) (p.find("Physical") != std::string::npos ? physical : scsi)++;
  // Only three devices exist, but failed attempts are recorded too, so this covers the whole range
  // of numbers.
  EXPECT_EQ(physical, 16);
  EXPECT_EQ(scsi, 16);

  std::ofstream out("uniqueid_check.txt");
  out << "filetime " << FileTimeAt(seconds, 123456) << "\n";
  out << "serial " << fake.serials["C:\\"] << "\nserial " << fake.serials["E:\\"] << "\n";
  // The replies in the fake were consumed by the run; SmartReply is deterministic, so calling it
  // again yields the same bytes.
  out << "smart " << 545 << " " << Hex(SmartReply(512, 512, 545, 7).out) << "\n";
  // Writes the reported 300 next to the full 545-byte buffer, so the script has to apply the limit
  // itself.
  out << "smart " << 300 << " " << Hex(SmartReply(0xFFFFFFFFu, 529, 300, 9).out) << "\n";
  out << "scsi " << 557 << " " << Hex(ScsiReply(0x7FFFFFFFu, 557, 0x55).out) << "\n";
  out << "code 11\ntype 86\n";
  out << "id " << text << "\n";
  const std::string st = ReadState();
  out << "state " << Hex(std::vector<uint8_t>(st.begin(), st.end())) << "\n";
}

TEST(FoldDigest, PublishedEdgeCases) {
  uint8_t zero[20] = {}, one[20] = {}, out[8];
  one[19] = 1;
  QZ_FoldDigest(zero, out, 31, 131);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
  QZ_FoldDigest(one, out, 31, 131);
  // A lone 1 in the last digest byte appears as the first byte of both four-byte halves, with 31
  // and 131 alike.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(SystemSources, IdentifiersUnderWineFromVolumeSerials) {
  TempFolder folder;
  const std::string path = folder.NarrowPath(L"state.bin");
  // Time identifiers need an existing state file, and an empty one is enough.
  std::ofstream(path, std::ios::binary).close();
  CQZ_UniqueIdGenerator gen;
  gen.Setup();
  ASSERT_NE(gen.driveList, nullptr);
  ASSERT_NE(gen.cryptProvider, 0u);
  EXPECT_EQ(gen.GetMachineIdentity(), 0);  // the volume serials alone
  gen.SetStatePath(CQZ_ByteText(path.c_str()));
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    CQZ_ByteText id, st;
    ASSERT_EQ(gen.Generate(i, id, st), 0x80);
    ASSERT_EQ(gen.GenerateTimeId(i, id, st, true), 0x86);
    ASSERT_TRUE(st.IsEmpty());
    // The second call has overwritten id, so the set collects the 200 time identifiers.
    ASSERT_TRUE(seen.insert(Text(id)).second);
  }
  EXPECT_EQ(gen.nodeType, 134);
}

TEST(ModuleGenerator, CreateReplaceDestroyAndConcurrentUse) {
  // Holds only if nothing earlier in the process left a module generator behind.
  EXPECT_EQ(QZ_GetIdGenerator(), nullptr);
  ASSERT_TRUE(QZ_CreateIdGenerator());
  CQZ_UniqueIdGenerator* first = QZ_GetIdGenerator();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QZ_CreateIdGenerator());  // the first one is destroyed
  CQZ_UniqueIdGenerator* gen = QZ_GetIdGenerator();
  ASSERT_NE(gen, nullptr);
  QZ_SetIdGenerator(gen);  // the same object: kept
  EXPECT_EQ(QZ_GetIdGenerator(), gen);

  std::vector<std::set<std::string>> ids(4);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while threads run. Each thread
  // fills its own set, so the test needs no lock; only the generator is shared.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        CQZ_ByteText id, st;
        if (gen->Generate(t, id, st) == 0x80) ids[t].insert(Text(id));
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& s : ids) all.insert(s.begin(), s.end());
  // Four threads with 250 identifiers each; a failed call or a duplicate would lower the total.
  EXPECT_EQ(all.size(), 1000u);

  // The module takes ownership, so the test does not delete the object; QZ_DestroyIdGenerator
  // does, and calling it again with none left is allowed.
  QZ_SetIdGenerator(new CQZ_UniqueIdGenerator());
  EXPECT_NE(QZ_GetIdGenerator(), nullptr);
  QZ_DestroyIdGenerator();
  EXPECT_EQ(QZ_GetIdGenerator(), nullptr);
  QZ_DestroyIdGenerator();
}

TEST(UserName, HashOfTheLogonNameWithItsZero) {
  char name[256];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetUserNameA(name, &size));
  // On success GetUserNameA sets size to the length including the final zero, so a three-letter
  // name is hashed as four bytes.
  EXPECT_EQ(QZ_HashUserName(), QZ_HashByteText(name, static_cast<int>(size), false));
  // The four letters are packed with the first in the top byte, which gives 0x56454C54.
  EXPECT_EQ(QZ_IdTagValue(), uint32_t('V') << 24 | uint32_t('E') << 16 | uint32_t('L') << 8 | 'T');
}

}  // namespace
