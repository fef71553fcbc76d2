// The bit reader and the bit packer (qz_archive.h). Bit 0 of a byte is its
// most significant bit; fields are moved a byte-sized piece at a time.
#include "qz_archive.h"

uint32_t CQZ_BitReader::Attach(const void* bytes, uint32_t byteCount) {
  data = static_cast<const uint8_t*>(bytes);
  // A count whose bits a uint32 cannot number is cut to the bits it can.
  const uint32_t maxBytes = UINT32_MAX / 8;
  bitSize = data ? (byteCount > maxBytes ? maxBytes : byteCount) * 8 : 0;
  bitPosition = 0;
  return bitSize;
}

uint32_t CQZ_BitReader::ReadBits(int n) {
  if (n <= 0 || n > 32) return 0;
  const uint32_t count = static_cast<uint32_t>(n);
  if (bitPosition > bitSize || count > bitSize - bitPosition) return 0;
  uint32_t result = 0;
  uint32_t position = bitPosition;
  uint32_t remaining = count;
  while (remaining > 0) {
    const uint32_t offset = position % 8;
    uint32_t take = 8 - offset;
    if (take > remaining) take = remaining;
    const uint32_t byte = data[position / 8];
    const uint32_t piece = (byte >> (8 - offset - take)) & ((1u << take) - 1);
    result = (result << take) | piece;
    position += take;
    remaining -= take;
  }
  bitPosition = position;
  return result;
}

void CQZ_BitReader::AlignToByte() {
  const uint64_t aligned = (static_cast<uint64_t>(bitPosition) + 7) & ~static_cast<uint64_t>(7);
  bitPosition = aligned > UINT32_MAX ? (UINT32_MAX & ~7u) : static_cast<uint32_t>(aligned);
}

bool CQZ_BitPacker::AppendBits(uint64_t value, int n) {
  if (!buffer || n < 0 || n > 64) return false;
  if (n == 0) return true;
  // Room for the bytes the field touches; the buffer's new bytes are zero,
  // which the ORs below rely on.
  const int64_t needed = static_cast<int64_t>(bytePosition) + (bitOffset + n + 7) / 8;
  if ((n + 7) / 8 + static_cast<int64_t>(bytePosition) >= buffer->size || needed > buffer->size) {
    int64_t grow = needed - buffer->size;
    if (grow < 20) grow = 20;
    if (grow > INT32_MAX || !buffer->AppendBytes(nullptr, static_cast<int>(grow))) return false;
  }
  if (n < 64) value &= (static_cast<uint64_t>(1) << n) - 1;
  int remaining = n;
  while (remaining > 0) {
    int take = 8 - bitOffset;
    if (take > remaining) take = remaining;
    const uint32_t piece = static_cast<uint32_t>(value >> (remaining - take)) & ((1u << take) - 1);
    buffer->data[bytePosition] |= static_cast<uint8_t>(piece << (8 - bitOffset - take));
    bitOffset += take;
    remaining -= take;
    if (bitOffset == 8) {
      bitOffset = 0;
      ++bytePosition;
    }
  }
  return true;
}

void CQZ_BitPacker::AlignToByte() {
  if (bitOffset != 0) {
    ++bytePosition;
    bitOffset = 0;
  }
}
