// The unique-identifier generator: random identifiers (RFC 4122 version 4
// manner) and time-based ones (version 1 manner) whose clock state survives
// in a state file protected by a SHA-1 digest, each of 42 bytes of material
// written as 90 characters of upper-case hexadecimal behind an optional
// prefix.
//
// Classes in this file:
//   IQZ_IdSources          what the generator asks of the system: drive list,
//                          volume serials, disk identify requests, the clock
//                          and random bytes (tests put synthetic ones in)
//   CQZ_UniqueIdGenerator  the generator; every operation holds its lock
//
// The module-wide generator: QZ_CreateIdGenerator / QZ_DestroyIdGenerator /
// QZ_GetIdGenerator / QZ_SetIdGenerator. Replacing it (create or set)
// destroys the previous one; destroying waits until no thread is inside one
// of its operations.
#ifndef QZ_UNIQUEID_H
#define QZ_UNIQUEID_H

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>

#include "qz_buffers.h"
#include "qz_memory.h"
#include "qz_texts.h"

// Digits of the identifier texts and of the GUID formatter.
extern const char* const QZ_HexDigits;

class IQZ_IdSources {
 public:
  virtual ~IQZ_IdSources() = default;
  // GetLogicalDriveStringsA.
  virtual DWORD LogicalDriveStrings(DWORD size, char* buffer) = 0;
  // GetVolumeInformationA(root) for its serial number.
  virtual bool VolumeSerial(const char* root, DWORD* serial) = 0;
  // CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING);
  // INVALID_HANDLE_VALUE on failure.
  virtual HANDLE OpenDevice(const char* path, DWORD share) = 0;
  virtual bool DeviceControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                             DWORD outSize, DWORD* returned) = 0;
  virtual void CloseDevice(HANDLE device) = 0;
  // GetSystemTimeAsFileTime as one number.
  virtual uint64_t FileTimeNow() = 0;
  // A random-number provider (CRYPT_VERIFYCONTEXT), its draws and release.
  virtual bool AcquireRandom(HCRYPTPROV* provider) = 0;
  virtual bool Random(HCRYPTPROV provider, uint8_t* out, DWORD length) = 0;
  virtual void ReleaseRandom(HCRYPTPROV provider) = 0;
};

// The system's own sources (one shared object).
IQZ_IdSources* QZ_SystemIdSources();

class CQZ_UniqueIdGenerator : public CQZ_Object {
 public:
  enum : int32_t {
    kTypeRandom = 0x82,
    kTypeTimeSaved = 0x86,
    kTypeTimeUnsaved = 0x8E,
    kMaterialSize = 42,
    kTextSize = 90,
    kStateSize = 36,
  };

  // Null sources: the system's.
  explicit CQZ_UniqueIdGenerator(IQZ_IdSources* sources = nullptr);
  ~CQZ_UniqueIdGenerator();
  CQZ_UniqueIdGenerator(const CQZ_UniqueIdGenerator&) = delete;
  CQZ_UniqueIdGenerator& operator=(const CQZ_UniqueIdGenerator&) = delete;

  // UseRandomIds: GenerateRandomId, 0x80 on success; else GenerateTimeId
  // with the prefix, its type. -1 and an empty out state on failure.
  int32_t Generate(int32_t code, CQZ_ByteText& id, CQZ_ByteText& state);
  // 0x82 and id = prefix + text; -1 without random bytes.
  int32_t GenerateRandomId(int32_t code, CQZ_ByteText& id);
  // 0x86 (state saved) or 0x8E (state not saved; out state = the 36-byte
  // record); id = text (bare) or prefix + text. -1 and an empty out state on
  // failure.
  int32_t GenerateTimeId(int32_t code, CQZ_ByteText& id, CQZ_ByteText& state, bool bare);
  bool UseRandomIds() const { return true; }
  // Writes the record at the start of the existing state file; 0 when the
  // file could be opened, -1 when not.
  int32_t SaveState(const CQZ_ByteText& record);
  int32_t SetStatePath(const CQZ_ByteText& path);
  int32_t SetPrefix(const CQZ_ByteText& text);
  // Reads the drive list and, only with one, acquires the random provider.
  bool Setup();
  // count draws of unitLength bytes; 1, or -1 without a provider or when a
  // draw fails.
  int32_t FillRandom(uint8_t* destination, int32_t unitLength, int32_t count);
  // UTC since 1970-01-01.
  void GetTime(int64_t* seconds, int32_t* micros);
  // The clock state machine: 1 (state file rewritten), -1 (state in memory
  // only: saved comes back false), -2 (failure).
  int32_t StepClock(uint32_t* timeHigh, uint32_t* timeLow, uint16_t* clockSequence, bool* saved);
  int32_t InitMachineNode();
  int32_t GetMachineIdentity();
  // Append 20-byte SHA-1 digests of disk identify data; -1 always.
  int32_t HashPhysicalDrives(CQZ_ByteBuffer& out);
  int32_t HashScsiDisks(CQZ_ByteBuffer& out);
  // SHA-1 of the system's state, folded into 8 bytes; 0 always.
  int32_t HashSystemState(uint8_t* destination);

  CRITICAL_SECTION* Lock() { return &lock; }

  CQZ_ByteText prefix;
  CQZ_ByteText statePath;
  uint8_t state[kStateSize];  // the last state record made
  int32_t stateSize;
  uint8_t node[32];
  bool nodeReady;
  int32_t nodeType;  // 134 with a node, -1 when none can be made
  int32_t tickCount;
  bool generatedOnce;
  uint16_t clockSeq;
  // 64-bit seconds since 1970: the state file keeps their low 32 bits, read
  // back as unsigned (good until 2106).
  int64_t lastSeconds;
  int32_t lastMicros;
  char* driveList;
  HCRYPTPROV cryptProvider;
  CRITICAL_SECTION lock;
  IQZ_IdSources* sources;
};

bool QZ_CreateIdGenerator();
void QZ_DestroyIdGenerator();
CQZ_UniqueIdGenerator* QZ_GetIdGenerator();
void QZ_SetIdGenerator(CQZ_UniqueIdGenerator* generator);

// hA = hA * a + byte over the 20 bytes (wrapping 32-bit), hB the same with b;
// destination = hA then hB, each little-endian.
void QZ_FoldDigest(const uint8_t* digest, uint8_t* destination, uint32_t a, uint32_t b);
// The 90 characters of an identifier from its 42 bytes of material.
void QZ_FormatIdText(const uint8_t* material, int32_t type, int32_t code, char* destination);
// Material of a time-based identifier: the time fields big-endian, then the
// 32 node bytes.
void QZ_IdMaterialToBytes(uint32_t timeLow, uint16_t timeMid, uint16_t timeHiAndVersion,
                          uint16_t clockSeqAndVariant, const uint8_t* node, uint8_t* material);
// QZ_HashByteText of the user's logon name and its terminating zero, or the
// tag value "VELT".
uint32_t QZ_HashUserName();
uint32_t QZ_IdTagValue();

#endif  // QZ_UNIQUEID_H
