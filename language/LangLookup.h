// Lookups in the loaded language file: texts by string id, dialog and menu
// texts, a control's text with its geometry (the "All Attrib" answer), and
// string resources as the fallback.
//
// Coordinates, from the outside in: owner (empty: none), section
// ("Strings", "Dialogs", "Menus"), id (the entry's "id"), sub-id (the "id" of
// an element anywhere below the entry; empty or "0": the entry itself) and
// attribute ("text", or "All Attrib"). Whatever attribute is asked for, the
// answer is the "text" attribute unless the combined answer is given:
// text "|||" left "|||" top "|||" width "|||" height "|||".
// Ids compare ignoring ASCII case, tags exactly. Nothing fails loudly: a
// miss gives the empty text.
#pragma once

#include <windows.h>
#include <cstdint>

#include "qz_texts.h"

class CXML_Node;

extern const char kLangAllAttrib[];  // "All Attrib"

// Decodes "\t", "\n" and "\r" from the start; any other character after a
// backslash ends the decoding there.
CQZ_WideText Lang_UnescapeText(CQZ_WideText text);
CQZ_WideText Lang_GetAttrText(const CXML_Node* element, CQZ_ByteText name);
const CXML_Node* Lang_FindChildById(const CXML_Node* element, CQZ_WideText id);
const CXML_Node* Lang_FindChildByTag(const CXML_Node* element, CQZ_ByteText tag);
CQZ_WideText Lang_FindAttrById(const CXML_Node* element, CQZ_WideText id, CQZ_ByteText attribute);
CQZ_WideText Lang_LookupText(const CXML_Node* root, CQZ_ByteText owner, CQZ_ByteText section,
                             CQZ_WideText id, CQZ_WideText subId, CQZ_ByteText attribute);
CQZ_WideText Lang_LookupTextNoSection(const CXML_Node* root, CQZ_ByteText owner, CQZ_WideText id,
                                      CQZ_WideText subId, CQZ_ByteText attribute);
// The caller passes its defaults in the numbers; see the answer's layout above.
void Lang_SplitAllAttrib(CQZ_WideText answer, CQZ_WideText& text, int32_t& left, int32_t& top,
                         int32_t& width, int32_t& height);

// The translated string id of the owner, else the string resource.
CQZ_WideText Lang_GetString(CQZ_ByteText owner, uint32_t id);
// The module whose string table backs Lang_GetString; null: the class
// library's current resource module.
void Lang_SetResourceModule(HINSTANCE module);
// A format by string id: the translation only when it takes the same
// arguments as the string resource (Lang_FormatArgsMatch), else the resource.
CQZ_WideText Lang_GetFormatString(CQZ_ByteText owner, uint32_t id);
