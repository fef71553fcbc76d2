/*
 * Routes commands and messages through static maps, gives objects their COM identity and reference
 * count, and bridges OLE commands to ordinary command ids. Map searches start at the most derived
 * class and follow pfnGetBaseMap until it is null, so derived entries are found first. An OLE
 * command is translated to a command id, its state is asked for through CCmdUI::DoUpdate, and it
 * is then sent to the route's OnCmdMsg. Reference counting goes to the outer object when there is
 * one, and otherwise ends in OnFinalRelease.
 */
#include "cl_cmdtarget.h"

#include "cl_app.h"
#include "cl_wnd.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget() : m_dwRef(1), m_pOuterUnknown(nullptr), m_pModuleState(AfxGetModuleState()) {}

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The root map holds just the terminator, an entry with a null pfnInvoke, and has no base map,
  // which ends each walk up the class chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_INTERFACEMAP* CCmdTarget::GetThisInterfaceMap() {
  // A null piid ends an interface map.
  static const AFX_INTERFACEMAP_ENTRY entries[] = {{nullptr, 0}};
  static const AFX_INTERFACEMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const { return GetThisInterfaceMap(); }

const AFX_OLECMDMAP* CCmdTarget::GetThisCommandMap() {
  // An nID of 0 ends a command map, so no OLE command can be mapped to command id 0.
  static const AFX_OLECMDMAP_ENTRY entries[] = {{nullptr, 0, 0}};
  static const AFX_OLECMDMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_OLECMDMAP* CCmdTarget::GetCommandMap() const { return GetThisCommandMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* pMap, UINT message,
                                                     UINT nCode, UINT nID) {
  for (; pMap != nullptr; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->pfnInvoke != nullptr; ++e) {
      UINT entryMessage = e->pnRegisteredMessage ? *e->pnRegisteredMessage : e->nMessage;
      // A registered message whose number is still 0 is skipped, otherwise it would match message
      // 0.
      if (entryMessage != message || (e->pnRegisteredMessage && entryMessage == 0)) continue;
      // WM_COMMAND entries must also match the notification code and the inclusive id range: 100
      // to 110 accepts 105 and rejects 111. For other messages nCode and nID are ignored.
      if (message == WM_COMMAND && e->pnRegisteredMessage == nullptr &&
          (e->nCode != nCode || nID < e->nID || nID > e->nLastID))
        continue;
      return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
       pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->pfnInvoke != nullptr; ++e) {
      if (e->nMessage != WM_COMMAND || e->pnRegisteredMessage != nullptr ||
          e->nCode != static_cast<UINT>(nCode) || nID < e->nID || nID > e->nLastID)
        continue;
      // With pHandlerInfo the call is only a question: the target is reported and the handler is
      // not run. DoUpdate uses this to learn whether a command has a handler.
      if (pHandlerInfo != nullptr) {
        pHandlerInfo->pTarget = this;
        return TRUE;
      }
      AFX_DISPATCH call = {WM_COMMAND, 0, 0, 0, nID, pExtra};
      // For this code pExtra must point to a CCmdUI. The handler counts as having handled the
      // update unless it sets m_bContinueRouting, and the first matching entry decides: base maps
      // are not tried after it.
      if (static_cast<UINT>(nCode) == CN_UPDATE_COMMAND_UI) {
        CCmdUI* pCmdUI = static_cast<CCmdUI*>(pExtra);
        pCmdUI->m_bContinueRouting = FALSE;
        e->pfnInvoke(this, call);
        return !pCmdUI->m_bContinueRouting;
      }
      // Unlike an update handler, a command handler that returns FALSE lets the search go on to
      // later entries and base maps.
      if (e->pfnInvoke(this, call)) return TRUE;
    }
  }
  return FALSE;
}

// ------------------------------------------------------------ COM identity

LPUNKNOWN CCmdTarget::GetInterface(const void* iid) {
  // The result carries no added reference; InternalQueryInterface adds one for its callers.
  const IID& wanted = *static_cast<const IID*>(iid);
  // Map offsets are counted in bytes from the CCmdTarget part of the object, so entries have to be
  // computed from that base.
  char* base = reinterpret_cast<char*>(this);
  for (const AFX_INTERFACEMAP* pMap = GetInterfaceMap(); pMap != nullptr;
       pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    const AFX_INTERFACEMAP_ENTRY* e = pMap->pEntry;
    // IUnknown is the first interface of the most derived map that has one.
    if (IsEqualIID(wanted, IID_IUnknown)) {
      // Answering from the first non-empty map gives the same pointer for each IUnknown query,
      // which COM requires for comparing identities.
      if (e->piid != nullptr) return reinterpret_cast<LPUNKNOWN>(base + e->nOffset);
      continue;
    }
    for (; e->piid != nullptr; ++e)
      if (IsEqualIID(wanted, *e->piid)) return reinterpret_cast<LPUNKNOWN>(base + e->nOffset);
  }
  return nullptr;
}

// For an aggregated object the outer unknown is the identity; otherwise it is the object's own
// IUnknown, or null when no map has an interface.
LPUNKNOWN CCmdTarget::GetControllingUnknown() {
  if (m_pOuterUnknown != nullptr) return m_pOuterUnknown;
  return GetInterface(&IID_IUnknown);
}

// Looks only at this object's own maps, even when aggregated, but counts the new reference through
// ExternalAddRef, so it lands on the outer object if there is one. On an unknown interface *ppvObj
// is null and no reference is added. The DWORD result carries an HRESULT.
DWORD CCmdTarget::InternalQueryInterface(const void* iid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return static_cast<DWORD>(E_POINTER);
  LPUNKNOWN p = GetInterface(iid);
  *ppvObj = p;
  if (p == nullptr) return static_cast<DWORD>(E_NOINTERFACE);
  ExternalAddRef();
  return S_OK;
}

DWORD CCmdTarget::InternalAddRef() { return static_cast<DWORD>(InterlockedIncrement(&m_dwRef)); }

DWORD CCmdTarget::InternalRelease() {
  if (m_dwRef == 0) return 0;  // already released: never run the final release twice
  // The count starts at 1 in the constructor, so the creator's own release is the one that
  // balances it. The result is kept in a local because OnFinalRelease deletes the object by
  // default, and no member may be read after it.
  LONG count = InterlockedDecrement(&m_dwRef);
  if (count == 0) OnFinalRelease();
  return static_cast<DWORD>(count);
}

// The External methods are the ones for interface pointers given to clients: they forward to the
// outer object when aggregated, while the Internal ones act on this object alone.
DWORD CCmdTarget::ExternalQueryInterface(const void* iid, LPVOID* ppvObj) {
  if (m_pOuterUnknown != nullptr)
    return static_cast<DWORD>(m_pOuterUnknown->QueryInterface(*static_cast<const IID*>(iid), ppvObj));
  return InternalQueryInterface(iid, ppvObj);
}

DWORD CCmdTarget::ExternalAddRef() {
  if (m_pOuterUnknown != nullptr) return m_pOuterUnknown->AddRef();
  return InternalAddRef();
}

DWORD CCmdTarget::ExternalRelease() {
  if (m_pOuterUnknown != nullptr) return m_pOuterUnknown->Release();
  return InternalRelease();
}

// Requires an object made with new; a class whose objects live elsewhere has to override this.
void CCmdTarget::OnFinalRelease() { delete this; }

// ------------------------------------------------------ OLE command routing

namespace {

// The entry for (group, id); *pbGroupKnown tells whether any entry has the group.
const AFX_OLECMDMAP_ENTRY* FindOleCommand(const AFX_OLECMDMAP* pMap, const GUID* pguid, ULONG cmdID,
                                          bool* pbGroupKnown) {
  *pbGroupKnown = (pguid == nullptr);
  for (; pMap != nullptr; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_OLECMDMAP_ENTRY* e = pMap->lpEntries; e->nID != 0; ++e) {
      // A null group matches only entries that have a null group; it is not a wildcard.
      bool sameGroup = (pguid == nullptr && e->pguid == nullptr) ||
                       (pguid != nullptr && e->pguid != nullptr && IsEqualGUID(*pguid, *e->pguid));
      if (!sameGroup) continue;
      *pbGroupKnown = true;
      // The search goes on after a group match with another id, so a null result with the group
      // known means the id is missing, and the caller can tell that from an unknown group.
      if (e->cmdID == cmdID) return e;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CCmdTarget::QueryOleCommandStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD* prgCmds,
                                          OLECMDTEXT* pCmdText) {
  if (prgCmds == nullptr && cCmds > 0) return E_POINTER;
  // No command text is supplied, so a caller's text buffer is answered as empty. The terminator is
  // written only if the buffer has room for it.
  if (pCmdText != nullptr) {
    pCmdText->cwActual = 0;
    if (pCmdText->cwBuf > 0) pCmdText->rgwz[0] = 0;
  }
  bool anyGroupKnown = pguidCmdGroup == nullptr;
  CCmdTarget* route = GetOleCommandRoute();
  for (ULONG i = 0; i < cCmds; ++i) {
    bool groupKnown = false;
    const AFX_OLECMDMAP_ENTRY* e = FindOleCommand(GetCommandMap(), pguidCmdGroup, prgCmds[i].cmdID, &groupKnown);
    anyGroupKnown = anyGroupKnown || groupKnown;
    prgCmds[i].cmdf = 0;
    // A command that is not in the map, or that has no route, keeps flags of 0, meaning not
    // supported, and the loop goes on to the next one.
    if (e == nullptr || route == nullptr) continue;
    CTestCmdUI ui;
    ui.m_nID = e->nID;
    ui.m_bEnabled = TRUE;
    ui.DoUpdate(route, TRUE);
    // A mapped command is reported as supported even when disabled. Enabled with check state 1
    // gives supported, enabled and latched; check state 2 gives ninched in place of latched.
    prgCmds[i].cmdf = OLECMDF_SUPPORTED;
    if (ui.m_bEnabled) prgCmds[i].cmdf |= OLECMDF_ENABLED;
    if (ui.m_nCheck == 1) prgCmds[i].cmdf |= OLECMDF_LATCHED;
    if (ui.m_nCheck == 2) prgCmds[i].cmdf |= OLECMDF_NINCHED;
  }
  return anyGroupKnown ? S_OK : OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT CCmdTarget::ExecOleCommand(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD, VARIANT*, VARIANT*) {
  bool groupKnown = false;
  const AFX_OLECMDMAP_ENTRY* e = FindOleCommand(GetCommandMap(), pguidCmdGroup, nCmdID, &groupKnown);
  if (e == nullptr) return groupKnown ? OLECMDERR_E_NOTSUPPORTED : OLECMDERR_E_UNKNOWNGROUP;
  CCmdTarget* route = GetOleCommandRoute();
  if (route == nullptr) return OLECMDERR_E_DISABLED;
  // The update state is asked for again before running, because a client may execute a command
  // without querying it first. A command without a handler ends up disabled here too.
  CTestCmdUI ui;
  ui.m_nID = e->nID;
  ui.m_bEnabled = TRUE;
  ui.DoUpdate(route, TRUE);
  if (!ui.m_bEnabled) return OLECMDERR_E_DISABLED;
  // A handler that declines the command is reported as disabled, the same answer as for a missing
  // route.
  return route->OnCmdMsg(e->nID, CN_COMMAND, nullptr, nullptr) ? S_OK : OLECMDERR_E_DISABLED;
}

// -------------------------------------------------------------- wait cursor

void CCmdTarget::BeginWaitCursor() { AfxDoWaitCursor(1); }
void CCmdTarget::EndWaitCursor() { AfxDoWaitCursor(-1); }
void CCmdTarget::RestoreWaitCursor() { AfxDoWaitCursor(0); }

// -------------------------------------------------------------------- CCmdUI

void CCmdUI::Enable(BOOL bOn) {
  if (m_pOther != nullptr && m_pOther->m_hWnd != nullptr) ::EnableWindow(m_pOther->m_hWnd, bOn);
  // Set even without a window, and for either value of bOn: it tells DoUpdate that the handler
  // made a decision.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
  if (m_pOther != nullptr && m_pOther->m_hWnd != nullptr)
    ::SendMessageW(m_pOther->m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
}

void CCmdUI::SetText(LPCWSTR lpszText) {
  if (m_pOther != nullptr && m_pOther->m_hWnd != nullptr) ::SetWindowTextW(m_pOther->m_hWnd, lpszText ? lpszText : L"");
}

// Runs the update handler, then disables the item if no handler called Enable and no command
// handler exists. For example, a handler that only sets a check mark leaves the flag FALSE, so the
// command handler is looked up; if one is found, the item keeps its enabled state. The result
// tells only whether an update handler took the call.
BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler) {
  if (pTarget == nullptr) return FALSE;
  // Reset for each run, so that a decision from an earlier update of the same object does not
  // count.
  m_bEnableChanged = FALSE;
  BOOL handled = pTarget->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (bDisableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info = {nullptr};
    // The non-null info makes this a lookup, so the command itself is not carried out.
    if (!pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info)) Enable(FALSE);
  }
  return handled;
}
