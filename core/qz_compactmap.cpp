// CQZ_CompactTextMap: byte-text keys in 24-byte entries of a segmented
// array, searched linearly.
//
// Entry layout: bytes 0-3 hash (-1 when free); byte 4 tag (0-11 inline key
// length, 255 long key, 254 free); bytes 5-15 the inline key, or for a long
// key its length high byte first in bytes 5-6 and the pointer to its bytes
// in bytes 8-15; bytes 16-23 the value.
#include <cstring>

#include "qz_container_alloc.h"
#include "qz_containers.h"
#include "qz_system.h"

using qz_containers::Alloc;
using qz_containers::Free;

namespace {
// Stores each pair in an entry that carries the key's hash, so a lookup is one pass over the
// entries that compares key bytes only where hash and length already agree. Keys are normalized
// and hashed on the way in, then Search finds the match and, for Set, the first reusable entry.
// Removal only marks an entry free, which keeps the indexes behind iteration positions stable
// until Clear. The map owns the blocks of long keys but never frees values.
constexpr int32_t kEntryBytes = 24;
constexpr int16_t kEntriesPerSegment = 16;
constexpr uint8_t kIndexSlots = 4;
constexpr int32_t kInlineMax = 11;
constexpr int32_t kLongMax = 65535;
constexpr uint8_t kTagLong = 255;
constexpr uint8_t kTagFree = 254;
// HashKey never returns a negative number, so no key's hash can equal this mark.
constexpr int32_t kFreeHash = -1;
}  // namespace

struct CQZ_CompactTextMap::Entry {
  int32_t hash;
  uint8_t tag;
  uint8_t key[11];
  void* value;

  bool IsFree() const { return tag == kTagFree; }
  int32_t KeyLength() const { return tag == kTagLong ? key[0] * 256 + key[1] : tag; }
  // Copied out bytewise because the pointer lies inside a byte array; key + 3 is byte 8 of the
  // entry.
  uint8_t* LongKey() const {
    uint8_t* p;
    std::memcpy(&p, key + 3, sizeof p);
    return p;
  }
  const uint8_t* KeyBytes() const { return tag == kTagLong ? LongKey() : key; }
  bool Matches(CQZ_ByteSpan k, int32_t h) const {
    if (hash != h || IsFree() || KeyLength() != k.length) return false;
    // An empty key may come with null data, so memcmp is skipped for it.
    return k.length == 0 || std::memcmp(KeyBytes(), k.data, k.length) == 0;
  }
};

// What one scan looks for: an entry holding key, and the first free entry.
struct CQZ_CompactTextMap::Search {
  CQZ_ByteSpan key;
  int32_t hash;
  int32_t index;  // of the entry being visited
  int32_t firstFree;

  static bool Visit(void* user, void* unit) {
    Search* s = static_cast<Search*>(user);
    const Entry* e = static_cast<const Entry*>(unit);
    if (e->Matches(s->key, s->hash)) return false;
    // Only the lowest free index is kept. After a match it covers just the entries before that
    // match.
    if (e->IsFree() && s->firstFree < 0) s->firstFree = s->index;
    ++s->index;
    return true;
  }
};

namespace {

// Null data or a negative length becomes the empty key, which is a valid key of its own.
CQZ_ByteSpan Normalized(CQZ_ByteSpan key) {
  if (!key.data || key.length < 0) key.length = 0;
  return key;
}

// A scan with this callback goes on over free entries and stops at the next
// entry in use.
bool SkipFree(void*, void* unit) { return static_cast<const uint8_t*>(unit)[4] == kTagFree; }

}  // namespace

CQZ_CompactTextMap::CQZ_CompactTextMap(QZ_Allocator* allocator)
    : m_entries(kEntryBytes, kEntriesPerSegment, kIndexSlots, allocator) {
  // LongKey and SkipFree rely on fixed byte offsets, so a changed field or pointer size must stop
  // the build.
  static_assert(sizeof(Entry) == kEntryBytes && offsetof(Entry, value) == 16, "entry layout");
}

CQZ_CompactTextMap::~CQZ_CompactTextMap() { Clear(); }

int32_t CQZ_CompactTextMap::HashKey(CQZ_ByteSpan key) {
  key = Normalized(key);
  if (key.length == 0) return 0;
  uint32_t r = 0;
  uint32_t m = 63689;
  for (int32_t i = 0; i < key.length; ++i) {
    // Bytes count as signed: the single byte 0x80 adds 0xFFFFFF80 and sets bits 16-30, while 0x41
    // leaves them 0. Unsigned arithmetic makes the overflow wrap.
    r = r * m + uint32_t(int32_t(static_cast<int8_t>(key.data[i])));
    m *= 378551;
  }
  const uint32_t low = QZ_HashByteText(key.data, key.length, false) & 0xFFFFu;
  return static_cast<int32_t>((r & 0x7FFF0000u) | low);
}

int32_t CQZ_CompactTextMap::FindIndex(CQZ_ByteSpan key, int32_t hash, int32_t* firstFree) const {
  Search search = {key, hash, 0, -1};
  const int32_t found = m_entries.Scan(0, Search::Visit, &search);
  if (firstFree) *firstFree = search.firstFree;
  return found;
}

// Null when memory cannot be had. The block has no terminator; its length is kept in the entry.
uint8_t* CQZ_CompactTextMap::CopyLongKey(CQZ_ByteSpan key) const {
  uint8_t* bytes = static_cast<uint8_t*>(Alloc(m_entries.GetAllocator(), key.length));
  if (bytes) std::memcpy(bytes, key.data, key.length);
  return bytes;
}

// Takes over longKey; when that is null, the key must fit inline. Any block the entry held before
// must already be released.
void CQZ_CompactTextMap::Store(Entry* entry, CQZ_ByteSpan key, int32_t hash, uint8_t* longKey,
                               void* value) {
  entry->hash = hash;
  // A reused entry still has its old key bytes, and a new one is not cleared by Add.
  std::memset(entry->key, 0, sizeof entry->key);
  if (longKey) {
    entry->tag = kTagLong;
    // A length of 300 is stored as 1 and 44, and KeyLength gives back 1 * 256 + 44.
    entry->key[0] = uint8_t(key.length / 256);
    entry->key[1] = uint8_t(key.length % 256);
    std::memcpy(entry->key + 3, &longKey, sizeof longKey);
  } else {
    entry->tag = uint8_t(key.length);
    if (key.length) std::memcpy(entry->key, key.data, key.length);
  }
  entry->value = value;
}

// The tag stays as it was, so the caller must retag or drop the entry before anything can release
// it again.
void CQZ_CompactTextMap::ReleaseKey(Entry* entry) const {
  if (entry->tag == kTagLong) Free(m_entries.GetAllocator(), entry->LongKey());
}

bool CQZ_CompactTextMap::Set(CQZ_ByteSpan key, void* value) {
  key = Normalized(key);
  if (key.length > kLongMax) return false;
  const int32_t hash = HashKey(key);
  int32_t firstFree = -1;
  const int32_t found = FindIndex(key, hash, &firstFree);
  if (found >= 0) {
    static_cast<Entry*>(m_entries.GetAt(found))->value = value;
    return true;
  }
  uint8_t* longKey = nullptr;
  // The copy comes before Add: a failure after Add would leave an unfilled entry in the array.
  if (key.length > kInlineMax && !(longKey = CopyLongKey(key))) return false;
  void* unit = firstFree >= 0 ? m_entries.GetAt(firstFree) : m_entries.Add();
  if (!unit) {
    // Free ignores null, so this serves inline keys too.
    Free(m_entries.GetAllocator(), longKey);
    return false;
  }
  Store(static_cast<Entry*>(unit), key, hash, longKey, value);
  return true;
}

// A key appended twice occupies two entries. Find, Set and Remove act on the lower one, and
// removing it brings the later one into view.
bool CQZ_CompactTextMap::Append(CQZ_ByteSpan key, void* value) {
  key = Normalized(key);
  if (key.length > kLongMax) return false;
  uint8_t* longKey = nullptr;
  if (key.length > kInlineMax && !(longKey = CopyLongKey(key))) return false;
  void* unit = m_entries.Add();
  if (!unit) {
    Free(m_entries.GetAllocator(), longKey);
    return false;
  }
  Store(static_cast<Entry*>(unit), key, HashKey(key), longKey, value);
  return true;
}

// value is left untouched when the key is absent.
bool CQZ_CompactTextMap::Find(CQZ_ByteSpan key, void*& value) const {
  key = Normalized(key);
  const int32_t found = FindIndex(key, HashKey(key), nullptr);
  if (found < 0) return false;
  value = static_cast<const Entry*>(m_entries.GetAt(found))->value;
  return true;
}

bool CQZ_CompactTextMap::Remove(CQZ_ByteSpan key) {
  key = Normalized(key);
  const int32_t found = FindIndex(key, HashKey(key), nullptr);
  if (found < 0) return false;
  Entry* entry = static_cast<Entry*>(m_entries.GetAt(found));
  // Must precede the retagging, since ReleaseKey recognizes a long key by its tag.
  ReleaseKey(entry);
  entry->tag = kTagFree;
  entry->hash = kFreeHash;
  return true;
}

// Walks the whole array, as no running count is kept.
int32_t CQZ_CompactTextMap::Count() const {
  int32_t taken = 0;
  m_entries.Iterate(
      [](void* user, void* unit) {
        if (!static_cast<const Entry*>(unit)->IsFree()) ++*static_cast<int32_t*>(user);
        return true;
      },
      &taken);
  return taken;
}

// Scan's -1 for no entry in use becomes position 0.
int32_t CQZ_CompactTextMap::First() const { return m_entries.Scan(0, SkipFree, nullptr) + 1; }

bool CQZ_CompactTextMap::Next(int32_t& position, CQZ_ByteText& key, void*& value) const {
  if (position <= 0) return false;
  // Scans again because the entry at position may have been removed since it was handed out.
  const int32_t index = m_entries.Scan(position - 1, SkipFree, nullptr);
  if (index < 0) {
    position = 0;
    return false;
  }
  const Entry* entry = static_cast<const Entry*>(m_entries.GetAt(index));
  key = CQZ_ByteText(reinterpret_cast<const char*>(entry->KeyBytes()), entry->KeyLength());
  value = entry->value;
  // With entries 0 and 2 in use and 1 free, the first call moves position from 1 to 3, the second
  // to 0.
  position = m_entries.Scan(index + 1, SkipFree, nullptr) + 1;
  return true;
}

// A stored null value also returns null, so position, not the result, tells whether entries
// remain.
void* CQZ_CompactTextMap::NextValue(int32_t& position) const {
  if (position <= 0) return nullptr;
  const int32_t index = m_entries.Scan(position - 1, SkipFree, nullptr);
  if (index < 0) {
    position = 0;
    return nullptr;
  }
  position = m_entries.Scan(index + 1, SkipFree, nullptr) + 1;
  return static_cast<const Entry*>(m_entries.GetAt(index))->value;
}

void CQZ_CompactTextMap::Clear() {
  struct Releaser {
    static bool Visit(void* user, void* unit) {
      static_cast<const CQZ_CompactTextMap*>(user)->ReleaseKey(static_cast<Entry*>(unit));
      return true;
    }
  };
  // Keys go first: RemoveAll frees the segments as raw bytes, and the pointers to the key blocks
  // vanish with them.
  m_entries.Iterate(Releaser::Visit, this);
  m_entries.RemoveAll();
}
