// The unique-identifier generator and the module-wide generator slot.
#include "qz_uniqueid.h"

#include <cstdio>
#include <cstring>

#include "qz_crypt.h"
#include "qz_platform.h"
#include "qz_system.h"

// Makes unique identifiers as upper-case hex text, built either from a clock stamp plus a machine
// node or from random bytes. Setup must run first: it fetches the drive roots that identify the
// machine and the random provider, without which generation fails. A time identifier builds the
// node once, refreshes its tail, then steps a clock whose last value lives in memory and in a
// small state file protected by a digest. Methods that touch the shared state take the generator's
// lock and call each other while holding it, relying on critical sections being re-enterable. One
// generator at a time sits in a module-wide slot, which owns it and has its own lock.
const char* const QZ_HexDigits = "0123456789ABCDEF";

namespace {

// Seconds from 1582-10-15 (the identifier epoch) to 1970-01-01.
constexpr int64_t kEpochToUnixSeconds = 12219292800LL;
// Microseconds from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr int64_t kFileTimeToUnixMicros = 11644473600000000LL;
// "VELT", most significant byte first.
constexpr uint32_t kTag = 0x56454C54u;

// Identify requests (SMART and SCSI miniport), as the drivers define them.
constexpr DWORD kSmartGetVersion = 0x74080;
constexpr DWORD kSmartRcvDriveData = 0x7C088;
constexpr DWORD kScsiMiniport = 0x4D008;
constexpr DWORD kScsiIdentifyCode = 0x1B0501;
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr int kSmartBufferSize = 545;     // SENDCMDINPARAMS (33) + 512 bytes
constexpr int kSmartDataOffset = 16;      // SENDCMDOUTPARAMS.bBuffer
constexpr int kSrbHeaderSize = 28;        // SRB_IO_CONTROL
constexpr int kScsiPayloadSize = 529;
// 28 + 529 = 557 bytes in all, with the identify data starting at 28 + 16 = 44, so at most 513
// bytes of it can be hashed.
constexpr int kScsiBufferSize = kSrbHeaderSize + kScsiPayloadSize;
constexpr int kScsiDataOffset = kSrbHeaderSize + 16;

inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Digest of a state record's first 16 bytes, the clock field cut to 14 bits.
void StateDigest(const uint8_t* record, uint8_t digest[20]) {
  // The work is done on a copy, so the record stays untouched and digest may point into the same
  // array, as StepClock does with state and state + 16. Cutting the clock field matches what
  // StepClock keeps of it: stray high bits neither fail the check nor reach clockSeq.
  uint8_t fields[16];
  QZ_MemCopy(fields, record, 16);
  PutLE32(fields, GetLE32(fields) & 0x3FFF);
  QZCrypt_SHA1Generate(fields, 16, digest);
}

// Appends the SHA-1 of the identify data in out: from dataOffset, as many
// bytes as the 32-bit count at countOffset says, never beyond what the
// device returned nor beyond the buffer.
void AppendIdentifyDigest(CQZ_ByteBuffer& to, const uint8_t* out, DWORD returned, int size,
                          int countOffset, int dataOffset) {
  const DWORD real = returned < DWORD(size) ? returned : DWORD(size);
  // Leaving here also keeps real - dataOffset from wrapping round below. For a SMART reply of 528
  // bytes with a count of 512, 528 - 16 = 512 bytes are hashed; had only 100 bytes come back, the
  // count would be cut to 84.
  if (real <= DWORD(dataOffset)) return;
  DWORD n = GetLE32(out + countOffset);
  if (n > real - dataOffset) n = real - dataOffset;
  uint8_t digest[20];
  QZCrypt_SHA1Generate(out + dataOffset, static_cast<int32_t>(n), digest);
  to.AppendBytes(digest, 20);
}

// Win32 implementation of the sources. The generator reaches drives, devices, clock and random
// numbers through this interface, so another implementation can replace them; HashSystemState and
// the state file still go straight to the system.
class SystemIdSources : public IQZ_IdSources {
 public:
  DWORD LogicalDriveStrings(DWORD size, char* buffer) override {
    return GetLogicalDriveStringsA(size, buffer);
  }
  bool VolumeSerial(const char* root, DWORD* serial) override {
    return GetVolumeInformationA(root, nullptr, 0, serial, nullptr, nullptr, nullptr, 0) != 0;
  }
  HANDLE OpenDevice(const char* path, DWORD share) override {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  bool DeviceControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned) override {
    return DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr) != 0;
  }
  void CloseDevice(HANDLE device) override { CloseHandle(device); }
  uint64_t FileTimeNow() override {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  }
  bool AcquireRandom(HCRYPTPROV* provider) override {
    // An ephemeral provider: random numbers need no key container.
    return CryptAcquireContextA(provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != 0;
  }
  bool Random(HCRYPTPROV provider, uint8_t* out, DWORD length) override {
    return CryptGenRandom(provider, length, out) != 0;
  }
  void ReleaseRandom(HCRYPTPROV provider) override { CryptReleaseContext(provider, 0); }
};

// The module-wide slot and the lock that guards it.
struct GeneratorSlot {
  CRITICAL_SECTION lock;
  CQZ_UniqueIdGenerator* current = nullptr;
  GeneratorSlot() { QZ_InitCriticalSection(&lock); }
};

// A function-local static is built on first use, so the lock is ready even when a static
// initialiser elsewhere asks for the slot.
GeneratorSlot& Slot() {
  static GeneratorSlot slot;
  return slot;
}

// Waits until no thread runs an operation of the generator, then frees it.
void DestroyGenerator(CQZ_UniqueIdGenerator* generator) {
  if (!generator) return;
  QZ_EnterCriticalSection(generator->Lock());
  QZ_LeaveCriticalSection(generator->Lock());
  delete generator;
}

// Takes the slot's generator out and puts replacement in; the old one, when
// another, is destroyed.
void ReplaceGenerator(CQZ_UniqueIdGenerator* replacement) {
  GeneratorSlot& slot = Slot();
  CQZ_UniqueIdGenerator* old;
  {
    CQZ_CSLock guard(&slot.lock);
    old = slot.current;
    slot.current = replacement;
  }
  // Destroying happens after the slot lock is released: waiting for a busy generator must not
  // block threads that only want to read the slot. Putting the current generator in again leaves
  // it alive.
  if (old != replacement) DestroyGenerator(old);
}

}  // namespace

IQZ_IdSources* QZ_SystemIdSources() {
  static SystemIdSources sources;
  return &sources;
}

// Acquires nothing but the lock; the drive list and the random provider come from Setup. A null
// src selects the shared system sources. The generator does not own its sources.
CQZ_UniqueIdGenerator::CQZ_UniqueIdGenerator(IQZ_IdSources* src)
    : state(),
      stateSize(kStateSize),
      node(),
      nodeReady(false),
      nodeType(-1),
      tickCount(0),
      generatedOnce(false),
      clockSeq(0),
      lastSeconds(0),
      lastMicros(0),
      driveList(nullptr),
      cryptProvider(0),
      sources(src ? src : QZ_SystemIdSources()) {
  QZ_InitCriticalSection(&lock);
}

CQZ_UniqueIdGenerator::~CQZ_UniqueIdGenerator() {
  if (driveList) QZMem_Free(driveList, 0);
  // The provider goes back through sources, so a caller's own sources must outlive the generator.
  if (cryptProvider) sources->ReleaseRandom(cryptProvider);
  QZ_MemSet(state, 0, sizeof(state));
  QZ_DeleteCriticalSection(&lock);
}

// Returns true on every path; what could not be obtained shows later as -1 from the methods that
// need it. The random provider is requested only once a drive list has been stored. A repeated
// call replaces the list but keeps a provider already held.
bool CQZ_UniqueIdGenerator::Setup() {
  CQZ_CSLock guard(&lock);
  const DWORD needed = sources->LogicalDriveStrings(0, nullptr);
  if (needed == 0) return true;
  if (driveList) QZMem_Free(driveList, 0);
  driveList = static_cast<char*>(QZMem_Alloc(needed, 1, 0));
  if (!driveList) return true;
  QZ_MemSet(driveList, 0, needed);
  // The list must fit with its closing empty root (two zeros at the end).
  const DWORD got = sources->LogicalDriveStrings(needed, driveList);
  // On success the count leaves out the final zero: two roots of four characters each, zeros
  // included, give got = 8 and needed = 9. A count of needed or more means the list grew between
  // the two calls.
  if (got == 0 || got >= needed) {
    QZMem_Free(driveList, 0);
    driveList = nullptr;
    return true;
  }
  if (!cryptProvider && !sources->AcquireRandom(&cryptProvider)) cryptProvider = 0;
  return true;
}

// Fills count units of unitLength bytes, one request per unit: 17 and 2 fill 34 bytes. Returns 1,
// or -1 without a provider, on bad arguments or when a request fails, in which case earlier units
// may already be written.
int32_t CQZ_UniqueIdGenerator::FillRandom(uint8_t* destination, int32_t unitLength, int32_t count) {
  CQZ_CSLock guard(&lock);
  if (!cryptProvider || !destination || unitLength < 0 || count < 0) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (!sources->Random(cryptProvider, destination + size_t(i) * unitLength, DWORD(unitLength)))
      return -1;
  return 1;
}

void CQZ_UniqueIdGenerator::GetTime(int64_t* seconds, int32_t* micros) {
  const uint64_t ft = sources->FileTimeNow();
  int64_t s = 0;
  int32_t u = 0;
  if (ft != 0) {
    // FILETIME counts 100-nanosecond steps, so ft / 10 is microseconds. For ft =
    // 116444736012345678 that is 11644473601234567, less the offset 1234567, giving 1 second and
    // 234567 microseconds.
    const int64_t us = static_cast<int64_t>(ft / 10) - kFileTimeToUnixMicros;
    s = us / 1000000;
    u = static_cast<int32_t>(us % 1000000);
  }
  *seconds = s;
  *micros = u;
}

// Advances the clock and yields the stamp parts. Returns 1 when the new record reached the file,
// -1 when the stamp is usable but unsaved, and -2 when there is no stamp: no random seed, or no
// state file before the first success. Once one call has succeeded, the values in memory carry on
// without the file.
int32_t CQZ_UniqueIdGenerator::StepClock(uint32_t* timeHigh, uint32_t* timeLow,
                                         uint16_t* clockSequence, bool* saved) {
  CQZ_CSLock guard(&lock);
  // Mode "rb+" opens an existing file only and does not create one. An empty file will do: it
  // fails the read below, and a fresh record is then written to it.
  FILE* f = statePath.IsEmpty() ? nullptr : std::fopen(statePath.GetString(), "rb+");
  if (!f && !generatedOnce) return -2;
  int32_t c = -1;
  if (f) {
    std::rewind(f);
    uint8_t record[kStateSize];
    if (std::fread(record, 1, kStateSize, f) == size_t(kStateSize)) {
      uint8_t digest[20];
      StateDigest(record, digest);
      // Only a full record with a matching digest replaces the values in memory; a short or
      // damaged one is ignored and overwritten further down.
      if (QZ_MemCompare(digest, record + 16, 20) == 0) {
        clockSeq = static_cast<uint16_t>(GetLE32(record) & 0x3FFF);
        lastSeconds = static_cast<int64_t>(GetLE32(record + 4));
        lastMicros = static_cast<int32_t>(GetLE32(record + 8));
        tickCount = static_cast<int32_t>(GetLE32(record + 12));
        c = 1;
      }
    }
  }
  // Both zero means no history, neither from the file nor from an earlier call. The sequence then
  // starts at a random 14-bit value, and the last time is set one second back so that the loop
  // below sees time moving forward and leaves the new sequence alone.
  if (lastSeconds == 0 && lastMicros == 0) {
    uint8_t r[2];
    if (FillRandom(r, 2, 1) != 1) {
      if (f) std::fclose(f);
      return -2;
    }
    clockSeq = static_cast<uint16_t>((r[0] | r[1] << 8) & 0x3FFF);
    GetTime(&lastSeconds, &lastMicros);
    lastSeconds -= 1;
  }
  for (;;) {
    int64_t s;
    int32_t u;
    GetTime(&s, &u);
    // Time went backwards, so stamps could repeat; a new sequence number tells them apart. It
    // wraps from 0x3FFF to 0. With the last time at 100 s and 5 µs, a reading of 100 s and 4 µs
    // raises the sequence and restarts the ticks at 0, while an equal reading only adds a tick.
    if (s < lastSeconds || (s == lastSeconds && u < lastMicros)) {
      clockSeq = static_cast<uint16_t>((clockSeq + 1) & 0x3FFF);
    } else if (s == lastSeconds && u == lastMicros) {
      // Spins, with the lock held, until the clock reads differently.
      if (tickCount >= 10) continue;  // at most eleven in one microsecond
      ++tickCount;
      break;
    }
    lastSeconds = s;
    lastMicros = u;
    tickCount = 0;
    break;
  }
  PutLE32(state, clockSeq);
  PutLE32(state + 4, static_cast<uint32_t>(lastSeconds));
  PutLE32(state + 8, static_cast<uint32_t>(lastMicros));
  PutLE32(state + 12, static_cast<uint32_t>(tickCount));
  StateDigest(state, state + 16);
  int32_t rc = c;
  if (f) {
    std::rewind(f);
    // A record that did not reach the file is not saved, whatever was read.
    rc = std::fwrite(state, 1, kStateSize, f) == size_t(kStateSize) && std::fflush(f) == 0 ? 1 : -1;
    std::fclose(f);
  }
  // All parts are in 100-nanosecond units. For 1970-01-01 with no ticks the stamp is 12219292800 *
  // 10000000 = 0x01B21DD213814000, split into high 0x01B21DD2 and low 0x13814000.
  const uint64_t stamp = uint64_t(lastSeconds + kEpochToUnixSeconds) * 10000000u +
                         uint64_t(lastMicros) * 10u + uint64_t(tickCount);
  *timeHigh = static_cast<uint32_t>(stamp >> 32);
  *timeLow = static_cast<uint32_t>(stamp);
  *clockSequence = clockSeq;
  // The caller then hands the record out, so that it can be stored later through SaveState.
  if (rc == -1) *saved = false;
  generatedOnce = true;
  return rc;
}

// Appends a 20-byte digest for each drive that answers. The return value is constant;
// GetMachineIdentity judges success by whether the buffer grew.
int32_t CQZ_UniqueIdGenerator::HashPhysicalDrives(CQZ_ByteBuffer& out) {
  uint8_t buffer[kSmartBufferSize];
  for (int n = 0; n < 16; ++n) {
    char path[32];
    std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", n);
    HANDLE device = sources->OpenDevice(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // Opening a raw drive for writing normally needs administrator rights, so skipping a drive is
    // an ordinary case and not an error.
    if (device == INVALID_HANDLE_VALUE || !device) continue;
    uint8_t version[24];
    DWORD returned = 0;
    if (sources->DeviceControl(device, kSmartGetVersion, nullptr, 0, version, sizeof(version), &returned)) {
      // The same buffer carries the 33-byte request in and the reply out, so it is cleared for
      // each drive.
      QZ_MemSet(buffer, 0, sizeof(buffer));
      buffer[10] = kIdentifyDevice;  // irDriveRegs.bCommandReg
      returned = 0;
      if (sources->DeviceControl(device, kSmartRcvDriveData, buffer, 33, buffer, sizeof(buffer), &returned))
        AppendIdentifyDigest(out, buffer, returned, kSmartBufferSize, 0, kSmartDataOffset);
    }
    sources->CloseDevice(device);
  }
  return -1;
}

int32_t CQZ_UniqueIdGenerator::HashScsiDisks(CQZ_ByteBuffer& out) {
  uint8_t header[kSrbHeaderSize] = {};
  PutLE32(header, kSrbHeaderSize);
  QZ_MemCopy(header + 4, "SCSIDISK", 8);
  PutLE32(header + 12, 10000);
  PutLE32(header + 16, kScsiIdentifyCode);
  PutLE32(header + 24, kScsiPayloadSize);
  uint8_t buffer[kScsiBufferSize];
  for (int n = 0; n < 16; ++n) {
    char path[32];
    std::snprintf(path, sizeof(path), "\\\\.\\Scsi%d:", n);
    HANDLE device = sources->OpenDevice(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (device == INVALID_HANDLE_VALUE || !device) continue;
    for (uint8_t drive = 0; drive < 2; ++drive) {
      // The reply overwrites the request, so header and payload are rebuilt for each drive.
      QZ_MemCopy(buffer, header, sizeof(header));
      QZ_MemSet(buffer + kSrbHeaderSize, 0, kScsiPayloadSize);
      // Offsets count from the start of the buffer: 28 + 10 is the command and 28 + 12 the drive
      // number. The input length below is 28 + 33 = 61.
      buffer[38] = kIdentifyDevice;  // irDriveRegs.bCommandReg
      buffer[40] = drive;            // bDriveNumber
      DWORD returned = 0;
      if (sources->DeviceControl(device, kScsiMiniport, buffer, 61, buffer, sizeof(buffer), &returned))
        AppendIdentifyDigest(out, buffer, returned, kScsiBufferSize, kSrbHeaderSize, kScsiDataOffset);
    }
    sources->CloseDevice(device);
  }
  return -1;
}

int32_t CQZ_UniqueIdGenerator::GetMachineIdentity() {
  CQZ_CSLock guard(&lock);
  if (!driveList) return -1;
  CQZ_ByteTextBuilder material;
  // The list is a run of zero-terminated roots closed by an empty one; for "C:\" the step is 3 + 1
  // characters.
  for (const char* root = driveList; *root; root += std::strlen(root) + 1) {
    DWORD serial = 0;
    if (sources->VolumeSerial(root, &serial)) material.AppendInt(static_cast<int32_t>(serial));
  }
  HashPhysicalDrives(material);
  HashScsiDisks(material);
  if (material.size == 0) return -1;
  uint8_t digest[20];
  QZCrypt_SHA1Generate(material.data, material.size, digest);
  // Sets node bytes 0 to 7 only; InitMachineNode fills 8 to 13 with random bytes.
  QZ_FoldDigest(digest, node, 31, 131);
  return 0;
}

int32_t CQZ_UniqueIdGenerator::InitMachineNode() {
  CQZ_CSLock guard(&lock);
  if (!cryptProvider) return -1;
  // With no drive or volume to identify the machine, all 14 bytes are random and the result is
  // still 134.
  if (GetMachineIdentity() < 0) return FillRandom(node, 14, 1) == 1 ? 134 : -1;
  return FillRandom(node + 8, 6, 1) == 1 ? 134 : -1;
}

int32_t CQZ_UniqueIdGenerator::HashSystemState(uint8_t* destination) {
  CQZ_CSLock guard(&lock);
  struct {
    MEMORYSTATUS memory;
    SYSTEM_INFO system;
    DWORD process;
    DWORD thread;
    char computer[16];
    uint8_t record[kStateSize];
  } block;
  // The whole block is hashed, padding included, so it must be zeroed first; otherwise leftover
  // stack bytes would enter the digest. A failed name lookup also leaves defined bytes.
  QZ_MemSet(&block, 0, sizeof(block));
  block.memory.dwLength = sizeof(block.memory);
  GlobalMemoryStatus(&block.memory);
  GetSystemInfo(&block.system);
  block.process = GetCurrentProcessId();
  block.thread = GetCurrentThreadId();
  DWORD size = sizeof(block.computer);
  GetComputerNameA(block.computer, &size);
  QZ_MemCopy(block.record, state, kStateSize);
  uint8_t digest[20];
  QZCrypt_SHA1Generate(reinterpret_cast<const uint8_t*>(&block), sizeof(block), digest);
  QZ_FoldDigest(digest, destination, 31, 131);
  return 0;
}

int32_t CQZ_UniqueIdGenerator::GenerateRandomId(int32_t code, CQZ_ByteText& id) {
  CQZ_CSLock guard(&lock);
  uint8_t material[kMaterialSize];
  if (FillRandom(material, 17, 2) != 1) return -1;
  // The 34 random bytes are followed by 8 bytes folded from the system state.
  HashSystemState(material + 34);
  // Sets the UUID version to 4 and the variant to binary 10: 0xAB becomes 0x4B in byte 6, and 0xFF
  // becomes 0xBF in byte 8.
  material[6] = static_cast<uint8_t>((material[6] & 0x0F) | 0x40);
  material[8] = static_cast<uint8_t>((material[8] & 0x3F) | 0x80);
  char text[kTextSize];
  QZ_FormatIdText(material, kTypeRandom, code, text);
  id = prefix;
  id += CQZ_ByteSpan{text, kTextSize};
  return kTypeRandom;
}

int32_t CQZ_UniqueIdGenerator::GenerateTimeId(int32_t code, CQZ_ByteText& id, CQZ_ByteText& out,
                                              bool bare) {
  CQZ_CSLock guard(&lock);
  out.Empty();
  // The first 14 node bytes are made once and shared by later time identifiers; the outcome is
  // remembered, failure included.
  if (!nodeReady) {
    nodeType = InitMachineNode();
    if (nodeType <= 0) nodeType = FillRandom(node, 14, 1) == 1 ? 134 : -1;
    nodeReady = true;
  }
  if (nodeType == -1) return -1;
  // Node bytes 14 to 21 and 22 to 31 are renewed for each identifier. This comes before StepClock,
  // so the digest covers the previous state record, and a random failure leaves the clock and its
  // file untouched.
  HashSystemState(node + 14);
  if (FillRandom(node + 22, 10, 1) != 1) return -1;
  uint32_t high = 0, low = 0;
  uint16_t sequence = 0;
  bool saved = true;
  const int32_t rc = StepClock(&high, &low, &sequence, &saved);
  if (rc == -2) return -1;
  // The version 1 and variant bits go in here. High 0x01B21DD2 gives the middle field 0x1DD2 and
  // the top field 0x11B2; sequence 0x0123 becomes 0x8123.
  uint8_t material[kMaterialSize];
  QZ_IdMaterialToBytes(low, static_cast<uint16_t>(high), static_cast<uint16_t>(((high >> 16) & 0x0FFF) | 0x1000),
                       static_cast<uint16_t>(sequence | 0x8000), node, material);
  const int32_t type = rc == -1 ? kTypeTimeUnsaved : nodeType;
  if (!saved) out = CQZ_ByteText(reinterpret_cast<const char*>(state), kStateSize);
  char text[kTextSize];
  QZ_FormatIdText(material, type, code, text);
  if (bare)
    id = CQZ_ByteText(text, kTextSize);
  else {
    id = prefix;
    id += CQZ_ByteSpan{text, kTextSize};
  }
  return type;
}

int32_t CQZ_UniqueIdGenerator::Generate(int32_t code, CQZ_ByteText& id, CQZ_ByteText& out) {
  CQZ_CSLock guard(&lock);
  if (UseRandomIds()) {
    out.Empty();
    return GenerateRandomId(code, id) == kTypeRandom ? 0x80 : -1;
  }
  return GenerateTimeId(code, id, out, false);
}

// Writes a record that Generate handed out in out over the start of the existing state file. Its
// digest is not checked here but when StepClock next reads it.
int32_t CQZ_UniqueIdGenerator::SaveState(const CQZ_ByteText& record) {
  CQZ_CSLock guard(&lock);
  FILE* f = statePath.IsEmpty() ? nullptr : std::fopen(statePath.GetString(), "rb+");
  if (!f) return -1;
  if (std::fwrite(record.GetString(), 1, size_t(record.GetLength()), f) == size_t(record.GetLength()))
    std::fflush(f);
  std::fclose(f);
  return 0;
}

int32_t CQZ_UniqueIdGenerator::SetStatePath(const CQZ_ByteText& path) {
  CQZ_CSLock guard(&lock);
  // The next time identifier reads this file, and a valid record in it replaces the clock values
  // in memory.
  statePath = path;
  return 0;
}

int32_t CQZ_UniqueIdGenerator::SetPrefix(const CQZ_ByteText& text) {
  CQZ_CSLock guard(&lock);
  prefix = text;
  return 0;
}

bool QZ_CreateIdGenerator() {
  CQZ_UniqueIdGenerator* generator = new CQZ_UniqueIdGenerator();
  if (!generator) return false;
  // Setup runs before the generator is published, so other threads do not find it half prepared.
  generator->Setup();
  ReplaceGenerator(generator);
  return true;
}

void QZ_DestroyIdGenerator() { ReplaceGenerator(nullptr); }

// The slot keeps ownership: the pointer may be null and stays valid only until the generator is
// replaced or destroyed.
CQZ_UniqueIdGenerator* QZ_GetIdGenerator() {
  GeneratorSlot& slot = Slot();
  CQZ_CSLock guard(&slot.lock);
  return slot.current;
}

// Takes ownership, so the generator must come from new; null empties the slot.
void QZ_SetIdGenerator(CQZ_UniqueIdGenerator* generator) { ReplaceGenerator(generator); }

// Folds 20 digest bytes into 8 through two polynomial hashes modulo 2^32, stored low byte first.
// With multipliers 31 and 131, leading bytes 1 and 2 give 33 and 133 after two steps.
void QZ_FoldDigest(const uint8_t* digest, uint8_t* destination, uint32_t a, uint32_t b) {
  uint32_t ha = 0, hb = 0;
  for (int i = 0; i < 20; ++i) {
    ha = ha * a + digest[i];
    hb = hb * b + digest[i];
  }
  PutLE32(destination, ha);
  PutLE32(destination + 4, hb);
}

void QZ_FormatIdText(const uint8_t* material, int32_t type, int32_t code, char* destination) {
  char* o = destination;
  auto put = [&o](uint8_t byte) {
    *o++ = QZ_HexDigits[byte >> 4];
    *o++ = QZ_HexDigits[byte & 15];
  };
  for (int i = 0; i < CQZ_UniqueIdGenerator::kMaterialSize; ++i) {
    put(material[i]);
    // Dashes follow bytes 24 and 32, which in a time identifier sets off the system-state digest,
    // node bytes 14 to 21.
    if (i == 23 || i == 31) *o++ = '-';
  }
  // Only the low byte of each is kept: type 134 prints as 86, and code 258 as 02. No terminating
  // zero is written, so callers pass the length along.
  put(static_cast<uint8_t>(type));
  put(static_cast<uint8_t>(code));
}

// Stores the fields high byte first, so the hex text reads in number order: timeLow 0x13814000
// prints as 13814000. The node must supply 32 bytes, and material must hold 42.
void QZ_IdMaterialToBytes(uint32_t timeLow, uint16_t timeMid, uint16_t timeHiAndVersion,
                          uint16_t clockSeqAndVariant, const uint8_t* node, uint8_t* material) {
  material[0] = static_cast<uint8_t>(timeLow >> 24);
  material[1] = static_cast<uint8_t>(timeLow >> 16);
  material[2] = static_cast<uint8_t>(timeLow >> 8);
  material[3] = static_cast<uint8_t>(timeLow);
  material[4] = static_cast<uint8_t>(timeMid >> 8);
  material[5] = static_cast<uint8_t>(timeMid);
  material[6] = static_cast<uint8_t>(timeHiAndVersion >> 8);
  material[7] = static_cast<uint8_t>(timeHiAndVersion);
  material[8] = static_cast<uint8_t>(clockSeqAndVariant >> 8);
  material[9] = static_cast<uint8_t>(clockSeqAndVariant);
  QZ_MemCopy(material + 10, node, 32);
}

uint32_t QZ_HashUserName() {
  DWORD size = 0;
  // Called without a buffer just to learn the size. That size, and the one the second call sets,
  // counts the terminating zero, which is therefore part of the length hashed. Each failure falls
  // back to the tag value.
  GetUserNameA(nullptr, &size);
  if (size == 0) return kTag;
  char* name = static_cast<char*>(QZMem_Alloc(size, 1, 0));
  if (!name) return kTag;
  uint32_t hash = kTag;
  if (GetUserNameA(name, &size)) hash = QZ_HashByteText(name, static_cast<int>(size), false);
  QZMem_Free(name, 0);
  return hash;
}

uint32_t QZ_IdTagValue() { return kTag; }
