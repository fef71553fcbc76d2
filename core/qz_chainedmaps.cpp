// CQZ_PointerMap and CQZ_TextMap: chained hash tables over a node pool.
#include <cstring>
#include <new>

#include "qz_container_alloc.h"
#include "qz_containers.h"

using qz_containers::Alloc;
using qz_containers::Free;

namespace qz_map {

namespace {
// A table starts with this many buckets and doubles from there, so its size stays a power of two
// unless ResetTable sets another one.
constexpr uint32_t kInitialBuckets = 16;
constexpr uint32_t kLastGrowingSize = 10000;  // from 16 the table stops at 16384
}  // namespace

// Nothing is allocated here: m_tableSize is only the size that EnsureTable will use later. A block
// size below 1 becomes 1, so a new block in TakeNode yields at least one node.
ChainedTable::ChainedTable(int32_t blockSize, QZ_Allocator* allocator)
    : m_allocator(allocator),
      m_table(nullptr),
      m_tableSize(kInitialBuckets),
      m_count(0),
      m_freeNodes(nullptr),
      m_blocks(nullptr),
      m_blockSize(blockSize < 1 ? 1 : blockSize) {}

// This returns raw memory and runs no key destructors, so a map whose nodes hold objects must
// destroy them in its own destructor, which runs before this one.
ChainedTable::~ChainedTable() { FreeAll(); }

bool ChainedTable::EnsureTable() {
  if (m_table) return true;
  const size_t bytes = sizeof(ChainNode*) * size_t(m_tableSize);
  void* table = Alloc(m_allocator, bytes);
  if (!table) return false;
  // Null heads mark empty chains; every lookup and walk relies on them to stop.
  std::memset(table, 0, bytes);
  m_table = static_cast<ChainNode**>(table);
  return true;
}

// Each block starts with a pointer to the previously taken block, followed by m_blockSize nodes.
// Nodes are reused without a size check, so one map must pass the same nodeSize each time. The
// node comes back as raw memory and is not counted until LinkNew.
ChainNode* ChainedTable::TakeNode(size_t nodeSize) {
  if (!m_freeNodes) {
    void* block = Alloc(m_allocator, sizeof(void*) + nodeSize * size_t(m_blockSize));
    if (!block) return nullptr;
    *static_cast<void**>(block) = m_blocks;
    m_blocks = block;
    uint8_t* first = static_cast<uint8_t*>(block) + sizeof(void*);
    // Pushing from the last node to the first leaves the lowest address at the head, so a fresh
    // block is handed out in address order.
    for (int32_t i = m_blockSize - 1; i >= 0; --i)
      PushFree(reinterpret_cast<ChainNode*>(first + nodeSize * size_t(i)));
  }
  ChainNode* node = m_freeNodes;
  m_freeNodes = node->next;
  return node;
}

// The link is overwritten, so the node must already be out of its chain. m_count is left alone,
// which lets Slot return a node that was never linked.
void ChainedTable::PushFree(ChainNode* node) {
  node->next = m_freeNodes;
  m_freeNodes = node;
}

// The table must exist, and whatever the hash function reads must already be set in the node,
// because growing hashes the new node along with the others.
void ChainedTable::LinkNew(ChainNode* node, uint32_t bucket, NodeHash hash, NodePlaced placed) {
  node->next = m_table[bucket];
  m_table[bucket] = node;
  ++m_count;
  // With 16 buckets, the 16th node triggers growth to 32.
  if (uint32_t(m_count) >= m_tableSize && m_tableSize <= kLastGrowingSize) Grow(hash, placed);
}

// Nodes are relinked, not moved, so value addresses given out by Slot survive. The order of the
// chains changes, though, so an insertion during a walk may make it skip or repeat entries.
void ChainedTable::Grow(NodeHash hash, NodePlaced placed) {
  const uint32_t newSize = m_tableSize * 2;
  const size_t bytes = sizeof(ChainNode*) * size_t(newSize);
  ChainNode** table = static_cast<ChainNode**>(Alloc(m_allocator, bytes));
  if (!table) return;  // the map goes on with its table
  std::memset(table, 0, bytes);
  for (uint32_t b = 0; b < m_tableSize; ++b) {
    for (ChainNode* node = m_table[b]; node;) {
      // The successor is read first because relinking overwrites node->next.
      ChainNode* next = node->next;
      const uint32_t nb = hash(node) % newSize;
      node->next = table[nb];
      table[nb] = node;
      // Nodes that store their bucket number must learn the new one, or Step would continue from
      // the wrong bucket.
      if (placed) placed(node, nb);
      node = next;
    }
  }
  Free(m_allocator, m_table);
  m_table = table;
  m_tableSize = newSize;
}

// The node must be unlinked and its key already destroyed. When the last node goes, its block is
// freed too, so callers must not touch the node or the table afterwards.
void ChainedTable::GiveBack(ChainNode* node) {
  PushFree(node);
  if (--m_count == 0) FreeAll();
}

// m_tableSize is kept, so a map that had grown to 64 buckets allocates 64 again on its next
// insertion.
void ChainedTable::FreeAll() {
  Free(m_allocator, m_table);
  m_table = nullptr;
  while (m_blocks) {
    // The link lies inside the block, so it is read before the block is freed.
    void* next = *static_cast<void**>(m_blocks);
    Free(m_allocator, m_blocks);
    m_blocks = next;
  }
  m_freeNodes = nullptr;
  m_count = 0;
}

// Works only on an empty map, since linked nodes would be lost with the old table. If the
// immediate allocation fails, the old size returns but the old table is gone; a later EnsureTable
// tries again.
bool ChainedTable::ResetTable(uint32_t size, bool allocateNow) {
  if (m_count != 0 || size == 0) return false;
  Free(m_allocator, m_table);
  m_table = nullptr;
  const uint32_t oldSize = m_tableSize;
  m_tableSize = size;
  if (allocateNow && !EnsureTable()) {
    m_tableSize = oldSize;
    return false;
  }
  return true;
}

ChainNode* ChainedTable::FirstNode() const {
  if (!m_table) return nullptr;
  for (uint32_t b = 0; b < m_tableSize; ++b)
    if (m_table[b]) return m_table[b];
  return nullptr;
}

// Returns the node at position and moves position on to its successor, or to null after the last.
// The returned node may therefore be removed before the next call, but the one position now points
// to must stay.
ChainNode* ChainedTable::Step(QZ_MapPosition& position, NodeBucket bucketOf) const {
  ChainNode* node =
      position == QZ_MAP_BEFORE_START ? FirstNode() : static_cast<ChainNode*>(position);
  if (!node) {
    position = nullptr;
    return nullptr;
  }
  ChainNode* next = node->next;
  // The node's own chain is finished, so the search starts one bucket later and ends at the first
  // non-empty one.
  for (uint32_t b = bucketOf(node, m_tableSize) + 1; !next && b < m_tableSize; ++b)
    next = m_table[b];
  position = next;
  return node;
}

}  // namespace qz_map

// ---------------------------------------------------------------------------
// CQZ_PointerMap

struct CQZ_PointerMap::Node {
  // The link must stay the first member, because nodes are cast between ChainNode and Node.
  qz_map::ChainNode link;
  void* key;
  void* value;
};

namespace {

// An empty span may carry any pointer; a negative length counts as empty.
CQZ_ByteSpan Normalized(CQZ_ByteSpan key) {
  if (!key.data || key.length < 0) key.length = 0;
  return key;
}

bool SameBytes(const CQZ_ByteText& stored, CQZ_ByteSpan key) {
  // Lengths are compared first, and memcmp is skipped for empty keys, whose pointer may be null.
  return stored.GetLength() == key.length &&
         (key.length == 0 || std::memcmp(stored.GetString(), key.data, key.length) == 0);
}

}  // namespace

CQZ_PointerMap::CQZ_PointerMap(int32_t blockSize, QZ_Allocator* allocator)
    : ChainedTable(blockSize, allocator) {}

uint32_t CQZ_PointerMap::NodeHash(const qz_map::ChainNode* node) {
  return HashKey(reinterpret_cast<const Node*>(node)->key);
}

CQZ_PointerMap::~CQZ_PointerMap() { Clear(); }

// Mixes the four 16-bit parts, lowest first, modulo 2^32. The 64-bit copy keeps the shifts by 32
// and 48 valid where pointers are narrower. For 0x10002, h is 2, then 2 * 1313 + 1 = 2627, and so
// on.
uint32_t CQZ_PointerMap::HashKey(const void* key) {
  const uint64_t k = reinterpret_cast<uintptr_t>(key);
  uint32_t h = uint32_t(k & 0xFFFF);
  h = h * 1313 + uint32_t((k >> 16) & 0xFFFF);
  h = h * 1313 + uint32_t((k >> 32) & 0xFFFF);
  return h * 1313 + uint32_t(k >> 48);
}

CQZ_PointerMap::Node* CQZ_PointerMap::FindNode(const void* key) const {
  if (!m_table) return nullptr;
  for (qz_map::ChainNode* n = m_table[BucketOf(HashKey(key))]; n; n = n->next) {
    Node* node = reinterpret_cast<Node*>(n);
    if (node->key == key) return node;
  }
  return nullptr;
}

// Finds the key or adds it with a null value. The address stays valid until the key is removed or
// the map cleared; a null result means that memory ran out.
void** CQZ_PointerMap::Slot(void* key) {
  if (Node* found = FindNode(key)) return &found->value;
  if (!EnsureTable()) return nullptr;
  Node* node = reinterpret_cast<Node*>(TakeNode(sizeof(Node)));
  if (!node) {
    if (m_count == 0) FreeAll();  // an empty map holds no memory
    return nullptr;
  }
  node->key = key;
  node->value = nullptr;
  LinkNew(&node->link, BucketOf(HashKey(key)), NodeHash, nullptr);
  return &node->value;
}

bool CQZ_PointerMap::Find(void* key, void*& value) const {
  const Node* node = FindNode(key);
  if (!node) return false;
  value = node->value;
  return true;
}

// An absent key and a stored null look the same here; Find tells them apart.
void* CQZ_PointerMap::ValueOf(void* key) const {
  const Node* node = FindNode(key);
  return node ? node->value : nullptr;
}

bool CQZ_PointerMap::Remove(void* key) {
  if (!m_table) return false;
  // link addresses the pointer that leads to the node, either the bucket head or a next field, so
  // removing the first node needs no special case.
  for (qz_map::ChainNode** link = &m_table[BucketOf(HashKey(key))]; *link;
       link = &(*link)->next) {
    qz_map::ChainNode* n = *link;
    if (reinterpret_cast<Node*>(n)->key == key) {
      *link = n->next;
      // The search must end here, as this call may have freed the table.
      GiveBack(n);
      return true;
    }
  }
  return false;
}

void CQZ_PointerMap::Clear() { FreeAll(); }

uint32_t CQZ_PointerMap::NodeBucket(const qz_map::ChainNode* node, uint32_t tableSize) {
  return NodeHash(node) % tableSize;
}

bool CQZ_PointerMap::Next(QZ_MapPosition& position, void*& key, void*& value) const {
  const Node* node = reinterpret_cast<const Node*>(Step(position, NodeBucket));
  if (!node) return false;
  key = node->key;
  value = node->value;
  return true;
}

// ---------------------------------------------------------------------------
// CQZ_TextMap

struct CQZ_TextMap::Node {
  qz_map::ChainNode link;
  // Lets a walk go on from this node without a division; Slot sets it and NodePlaced renews it on
  // growth.
  uint32_t bucket;
  // The key's full hash, in what would be padding before the key: a probe
  // compares it before it reads the key's block.
  uint32_t hash;
  // Node memory is raw, so the key is built with placement new and destroyed by hand.
  CQZ_ByteText key;
  void* value;
};

CQZ_TextMap::CQZ_TextMap(int32_t blockSize, QZ_Allocator* allocator)
    : ChainedTable(blockSize, allocator) {
  static_assert(sizeof(Node) == 32, "the hash fits in the node's padding");
}

// Growing uses the stored hash and never rereads the key's bytes.
uint32_t CQZ_TextMap::NodeHash(const qz_map::ChainNode* node) {
  return reinterpret_cast<const Node*>(node)->hash;
}

void CQZ_TextMap::NodePlaced(qz_map::ChainNode* node, uint32_t bucket) {
  reinterpret_cast<Node*>(node)->bucket = bucket;
}

CQZ_TextMap::~CQZ_TextMap() { Clear(); }

// The cast keeps bytes above 0x7F from being sign-extended. "ab" gives 97 * 31 + 98 = 3105, which
// is bucket 1 of 16.
uint32_t CQZ_TextMap::HashKey(CQZ_ByteSpan key) {
  key = Normalized(key);
  uint32_t h = 0;
  for (int32_t i = 0; i < key.length; ++i) h = h * 31 + static_cast<uint8_t>(key.data[i]);
  return h;
}

// The key must be normalized already, since its length is compared as it stands.
CQZ_TextMap::Node* CQZ_TextMap::FindNode(CQZ_ByteSpan key, uint32_t hash) const {
  if (!m_table) return nullptr;
  for (qz_map::ChainNode* n = m_table[BucketOf(hash)]; n; n = n->next) {
    Node* node = reinterpret_cast<Node*>(n);
    if (node->hash == hash && SameBytes(node->key, key)) return node;
  }
  return nullptr;
}

void** CQZ_TextMap::Slot(CQZ_ByteSpan key) {
  key = Normalized(key);
  const uint32_t hash = HashKey(key);
  if (Node* found = FindNode(key, hash)) return &found->value;
  if (!EnsureTable()) return nullptr;
  Node* node = reinterpret_cast<Node*>(TakeNode(sizeof(Node)));
  if (node) {
    new (&node->key) CQZ_ByteText(key);
    if (node->key.GetLength() != key.length) {  // the copy of the key failed
      node->key.~CQZ_ByteText();
      // The node was never counted, so it goes back through PushFree; GiveBack would lower m_count
      // wrongly.
      PushFree(&node->link);
      node = nullptr;
    }
  }
  if (!node) {
    if (m_count == 0) FreeAll();
    return nullptr;
  }
  node->value = nullptr;
  // Set before LinkNew, which may grow the table and read it.
  node->hash = hash;
  node->bucket = BucketOf(hash);
  LinkNew(&node->link, node->bucket, NodeHash, NodePlaced);
  return &node->value;
}

bool CQZ_TextMap::Find(CQZ_ByteSpan key, void*& value) const {
  key = Normalized(key);
  const Node* node = FindNode(key, HashKey(key));
  if (!node) return false;
  value = node->value;
  return true;
}

bool CQZ_TextMap::Remove(CQZ_ByteSpan key) {
  key = Normalized(key);
  if (!m_table) return false;
  const uint32_t hash = HashKey(key);
  for (qz_map::ChainNode** link = &m_table[BucketOf(hash)]; *link; link = &(*link)->next) {
    Node* node = reinterpret_cast<Node*>(*link);
    if (node->hash == hash && SameBytes(node->key, key)) {
      *link = node->link.next;
      // The key is destroyed before GiveBack, which may free the block that holds it.
      node->key.~CQZ_ByteText();
      GiveBack(&node->link);
      return true;
    }
  }
  return false;
}

void CQZ_TextMap::Clear() {
  if (m_table) {
    // Only linked nodes hold live keys, so the chains are walked rather than the blocks, which
    // also contain free nodes.
    for (uint32_t b = 0; b < m_tableSize; ++b)
      for (qz_map::ChainNode* n = m_table[b]; n; n = n->next)
        reinterpret_cast<Node*>(n)->key.~CQZ_ByteText();
  }
  FreeAll();
}

uint32_t CQZ_TextMap::NodeBucket(const qz_map::ChainNode* node, uint32_t) {
  return reinterpret_cast<const Node*>(node)->bucket;
}

bool CQZ_TextMap::Next(QZ_MapPosition& position, CQZ_ByteText& key, void*& value) const {
  const Node* node = reinterpret_cast<const Node*>(Step(position, NodeBucket));
  if (!node) return false;
  key = node->key;
  value = node->value;
  return true;
}

// A null result can be a stored null as well as the end.
void* CQZ_TextMap::NextValue(QZ_MapPosition& position) const {
  const Node* node = reinterpret_cast<const Node*>(Step(position, NodeBucket));
  return node ? node->value : nullptr;
}
