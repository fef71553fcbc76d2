// The code-page manager and the code-page objects over the built-in tables.
#include <windows.h>

#include "qz_codepages.h"
#include "qz_cplookup.h"

// There is no reference count: the first call destroys the object, which must have come from new,
// as in QZ_CreateCodePage.
void CQZ_CodePage::Release() { delete this; }
uint16_t CQZ_CodePage::GetCodePage() { return m_table->header->codePage; }
uint32_t CQZ_CodePage::GetTableType() { return m_table->header->tableType; }
uint8_t CQZ_CodePage::GetLeadByteFlag() { return m_table->header->leadByteFlag; }
uint8_t CQZ_CodePage::GetMinCharBytes() { return m_table->header->minCharBytes; }
uint8_t CQZ_CodePage::GetMaxCharBytes() { return m_table->header->maxCharBytes; }
uint16_t CQZ_CodePage::GetMinCode() { return m_table->header->minCode; }
uint16_t CQZ_CodePage::GetMaxCode() { return m_table->header->maxCode; }
uint16_t CQZ_CodePage::GetDefaultCode() { return m_table->header->defaultCode; }
uint16_t CQZ_CodePage::GetMinUnicode() { return m_table->header->minUnicode; }
uint16_t CQZ_CodePage::GetMaxUnicode() { return m_table->header->maxUnicode; }
uint16_t CQZ_CodePage::GetDefaultUnicode() { return m_table->header->defaultUnicode; }

bool CQZ_CodePage::IsLeadByte(uint8_t byte) {
  // The low half of an entry counts trail ranges; zero marks a byte that is complete by itself.
  return (m_table->decode->firstLevel[byte] & 0xFFFF) != 0;
}

uint16_t CQZ_CodePage::CodeToUnicode(uint16_t code) {
  // Through the virtual getters, as a derived page may narrow the range.
  if (code < GetMinCode() || code > GetMaxCode()) return QZ_CP_UNMAPPABLE;
  const QZ_CodePageDecodeTable* decode = m_table->decode;
  if (code <= 0xFF) {
    const uint32_t entry = decode->firstLevel[code];
    // A lead byte alone is only half a character.
    if (entry & 0xFFFF) return QZ_CP_UNMAPPABLE;
    return static_cast<uint16_t>(entry >> 16);
  }
  const uint32_t entry = decode->firstLevel[code >> 8];
  // When the high byte is no lead byte, its own unit is returned and the low byte plays no part.
  if (!(entry & 0xFFFF)) return static_cast<uint16_t>(entry >> 16);
  // The cast keeps the trail byte: 0x8140 takes the entry of 0x81 and the trail 0x40.
  return qz_cp::DecodeTrail(decode, entry, static_cast<uint8_t>(code));
}

// Unlike CodeToUnicode, this applies no minimum or maximum first.
uint16_t CQZ_CodePage::UnicodeToCode(uint16_t unit) {
  return qz_cp::EncodeUnit(m_table->encode, unit);
}

// Validity is a full lookup, so a derived page's narrower range counts here too.
bool CQZ_CodePage::IsValidCode(uint16_t code) { return CodeToUnicode(code) != QZ_CP_UNMAPPABLE; }
bool CQZ_CodePage::IsValidUnicode(uint16_t unit) {
  return UnicodeToCode(unit) != QZ_CP_UNMAPPABLE;
}

void CQZ_CodePageMgr::Release() { delete this; }
int CQZ_CodePageMgr::GetDefaultCodePage() { return static_cast<int>(GetACP()); }
// The lookup keeps the low 16 bits, so 66468 is sought as 932.
bool CQZ_CodePageMgr::IsCodePageSupported(int codePage) {
  return QZ_FindCodePageTable(codePage) != nullptr;
}
IQZ_CodePage* CQZ_CodePageMgr::GetCodePage(int codePage) { return QZ_CreateCodePage(codePage); }

IQZ_CodePageMgr* QZ_CreateCodePageMgr() { return new CQZ_CodePageMgr; }

// Each successful call makes a new object, which the caller ends with Release; an unknown page
// gives null.
IQZ_CodePage* QZ_CreateCodePage(int codePage) {
  const QZ_CodePageTable* table = QZ_FindCodePageTable(codePage);
  if (!table) return nullptr;
  return new CQZ_CodePage(table);
}
