// Command targets: message maps, command routing, interface maps, OLE command maps.
//
// Classes in this file:
//   CCmdTarget  object with a message map, a COM identity (interface map and
//               reference count) and an OLE command map
//   CCmdUI      the state of one command while its update handlers run
//   CTestCmdUI  a CCmdUI that only records what the handlers say
//
// Message maps. A class declares DECLARE_MESSAGE_MAP() and lists its
// handlers between BEGIN_MESSAGE_MAP(theClass, baseClass) and
// END_MESSAGE_MAP(). Every entry carries a small invoker that calls the
// handler with its typed arguments, so a wrong handler signature does not
// compile. Window-message entries (ON_WM_CREATE ...) call handlers of fixed
// names; command entries take a pointer to member: ON_COMMAND(id, &C::OnX).
// Lookup walks the class's map, then each base map; the first matching entry wins.
//
// Interface maps. A class declares nested interface parts with
// BEGIN_INTERFACE_PART(name, IFoo) ... END_INTERFACE_PART(name) (a nested
// class XName and a member m_xName) and maps IIDs to them between
// BEGIN_INTERFACE_MAP(theClass, baseClass) and END_INTERFACE_MAP(). A
// derived map is searched before its base map, so a derived class replaces
// one interface of its base by mapping the same IID to its own part.
// METHOD_PROLOGUE(theClass, name) gives pThis, the owning object, inside a
// part's method and switches to the object's module state.
//
// Invariants:
//   - m_dwRef starts at 1 (the creator's reference); when InternalRelease
//     brings it to 0, OnFinalRelease runs, which deletes the object.
//   - Interface pointers handed out stay valid while the object lives; they
//     all lead to the same IUnknown (the first entry of the most derived map).
//   - m_pModuleState is the module state current when the object was made.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>

#include "cl_object.h"

class CCmdTarget;
class CCmdUI;
class CWnd;
class AFX_MODULE_STATE;

#ifndef CN_COMMAND
#define CN_COMMAND 0
#endif
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))

// One message or command while it is dispatched to an entry.
struct AFX_DISPATCH {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
  UINT nID;     // command id for WM_COMMAND entries
  void* pExtra; // CCmdUI* for update entries
};

// Calls the handler; FALSE means "not handled, go on looking".
typedef BOOL (*AFX_PMSGINVOKE)(CCmdTarget* pTarget, AFX_DISPATCH& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;                   // WM_COMMAND for command and update entries
  UINT nCode;                      // CN_COMMAND or CN_UPDATE_COMMAND_UI
  UINT nID;                        // command id range
  UINT nLastID;
  const UINT* pnRegisteredMessage; // non-null: the message id is read from here
  AFX_PMSGINVOKE pfnInvoke;        // null ends a table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled by OnCmdMsg when it is asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
};

struct AFX_INTERFACEMAP_ENTRY {
  const IID* piid;  // null ends a table
  size_t nOffset;   // from the CCmdTarget part of the object to the interface part
};

struct AFX_INTERFACEMAP {
  const AFX_INTERFACEMAP* (*pfnGetBaseMap)();
  const AFX_INTERFACEMAP_ENTRY* pEntry;
};

// Maps an OLE command (group, id) to a command id routed through OnCmdMsg.
struct AFX_OLECMDMAP_ENTRY {
  const GUID* pguid;  // null: the standard group
  ULONG cmdID;
  UINT nID;           // 0 ends a table
};

struct AFX_OLECMDMAP {
  const AFX_OLECMDMAP* (*pfnGetBaseMap)();
  const AFX_OLECMDMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget();
  ~CCmdTarget() override;

  // Routes a command (CN_COMMAND) or its update (CN_UPDATE_COMMAND_UI, pExtra
  // a CCmdUI*) to this object's message map. With pHandlerInfo, only reports
  // whether a handler exists. TRUE when handled.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // COM identity.
  LPUNKNOWN GetInterface(const void* iid);
  LPUNKNOWN GetControllingUnknown();
  DWORD InternalQueryInterface(const void* iid, LPVOID* ppvObj);
  DWORD InternalAddRef();
  DWORD InternalRelease();
  DWORD ExternalQueryInterface(const void* iid, LPVOID* ppvObj);
  DWORD ExternalAddRef();
  DWORD ExternalRelease();
  virtual void OnFinalRelease();

  // OLE command routing through this object's OLE command map: a mapped
  // command is routed by its command id through GetOleCommandRoute().
  // Unknown group: OLECMDERR_E_UNKNOWNGROUP; unmapped id: OLECMDERR_E_NOTSUPPORTED;
  // a mapped command whose route has no enabled handler: OLECMDERR_E_DISABLED.
  HRESULT QueryOleCommandStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD* prgCmds,
                                OLECMDTEXT* pCmdText);
  HRESULT ExecOleCommand(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdExecOpt,
                         VARIANT* pvarargIn, VARIANT* pvarargOut);
  virtual CCmdTarget* GetOleCommandRoute() { return this; }

  // The application's wait cursor (counted; ending more than was begun does nothing).
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

  volatile LONG m_dwRef;
  LPUNKNOWN m_pOuterUnknown;  // set only for an aggregated object
  AFX_MODULE_STATE* m_pModuleState;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();
  virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;
  static const AFX_OLECMDMAP* GetThisCommandMap();
  virtual const AFX_OLECMDMAP* GetCommandMap() const;

 public:
  // The entry of the map chain that handles message (and, for WM_COMMAND,
  // nCode and nID); null when none does.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* pMap, UINT message,
                                                  UINT nCode, UINT nID);
  const AFX_MSGMAP* GetMessageMapForDispatch() const { return GetMessageMap(); }
};

class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL bOn = TRUE);
  virtual void SetCheck(int nCheck = 1);
  virtual void SetRadio(BOOL bOn = TRUE) { SetCheck(bOn ? 1 : 0); }
  virtual void SetText(LPCWSTR lpszText);
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Runs the update handler of m_nID on pTarget; without one, and with
  // bDisableIfNoHandler, disables the command when it has no command handler either.
  BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  CWnd* m_pOther = nullptr;  // the control the command belongs to, or null
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
};

// Records what the update handlers of one command say (enabled, check state)
// without any user interface: used to test a command before running it.
class CTestCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn = TRUE) override {
    m_bEnabled = bOn;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int nCheck = 1) override { m_nCheck = nCheck; }
  void SetText(LPCWSTR) override {}
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
};

// ------------------------------------------------------------ message maps

#define DECLARE_MESSAGE_MAP()                              \
 protected:                                                \
  static const AFX_MSGMAP* GetThisMessageMap();            \
  const AFX_MSGMAP* GetMessageMap() const override;        \
                                                           \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
    typedef theClass ThisClass;                                                    \
    typedef baseClass TheBaseClass;                                                \
    static_assert(sizeof(ThisClass) > 0, "complete class");                        \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                      \
  {0, 0, 0, 0, nullptr, nullptr}};                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                          \
  }

#define AFX_MSG_ENTRY(message, body)                                                    \
  {message, 0, 0, 0, nullptr, [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {           \
     ThisClass* _p = static_cast<ThisClass*>(_t); (void)_p; (void)_c; body; return TRUE; }},

#define ON_MESSAGE(message, memberFxn) \
  AFX_MSG_ENTRY(message, _c.result = (_p->*(memberFxn))(_c.wParam, _c.lParam))
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                             \
  {0, 0, 0, 0, &(nMessageVariable), [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {     \
     _c.result = (static_cast<ThisClass*>(_t)->*(memberFxn))(_c.wParam, _c.lParam);    \
     return TRUE; }},

#define ON_COMMAND(id, memberFxn)                                                      \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,      \
   [](CCmdTarget* _t, AFX_DISPATCH&) -> BOOL {                                         \
     (static_cast<ThisClass*>(_t)->*(memberFxn))(); return TRUE; }},
// The handler returns FALSE to let the command go on to the next target.
#define ON_COMMAND_EX(id, memberFxn)                                                   \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,      \
   [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {                                      \
     return (static_cast<ThisClass*>(_t)->*(memberFxn))(_c.nID); }},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                        \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr,  \
   [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {                                      \
     (static_cast<ThisClass*>(_t)->*(memberFxn))(_c.nID); return TRUE; }},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                            \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, \
   [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {                                      \
     (static_cast<ThisClass*>(_t)->*(memberFxn))(static_cast<CCmdUI*>(_c.pExtra)); return TRUE; }},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                              \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, \
   [](CCmdTarget* _t, AFX_DISPATCH& _c) -> BOOL {                                      \
     (static_cast<ThisClass*>(_t)->*(memberFxn))(static_cast<CCmdUI*>(_c.pExtra)); return TRUE; }},

// ---------------------------------------------------------- interface maps

#define DECLARE_INTERFACE_MAP()                                 \
 protected:                                                     \
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();         \
  const AFX_INTERFACEMAP* GetInterfaceMap() const override;     \
                                                                \
 public:

// Offset of an interface part from the CCmdTarget part of its owner, and the
// owner of an interface part. The probe address is never dereferenced.
template <class C, class M>
size_t AfxInterfacePartOffset(M C::*member) {
  C* probe = reinterpret_cast<C*>(static_cast<uintptr_t>(0x10000));
  return static_cast<size_t>(reinterpret_cast<char*>(&(probe->*member)) -
                             reinterpret_cast<char*>(static_cast<CCmdTarget*>(probe)));
}
template <class C, class M>
C* AfxInterfacePartOwner(const void* part, M C::*member) {
  C* probe = reinterpret_cast<C*>(static_cast<uintptr_t>(0x10000));
  ptrdiff_t offset = reinterpret_cast<char*>(&(probe->*member)) - reinterpret_cast<char*>(probe);
  return reinterpret_cast<C*>(const_cast<char*>(static_cast<const char*>(part)) - offset);
}

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                                \
  const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); }    \
  const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap() {                                     \
    typedef theClass ThisClass;                                                                 \
    typedef baseClass TheBaseClass;                                                             \
    static_assert(sizeof(ThisClass) > 0, "complete class");                                     \
    static const AFX_INTERFACEMAP_ENTRY _interfaceEntries[] = {

#define INTERFACE_PART(theClass, iid, localClass) \
  {&(iid), AfxInterfacePartOffset(&ThisClass::m_x##localClass)},

#define END_INTERFACE_MAP()                                                                    \
  {nullptr, 0}};                                                                               \
  static const AFX_INTERFACEMAP interfaceMap = {&TheBaseClass::GetThisInterfaceMap, &_interfaceEntries[0]}; \
  return &interfaceMap;                                                                        \
  }

#define BEGIN_INTERFACE_PART(localClass, baseInterface)                         \
  class X##localClass : public baseInterface {                                  \
   public:                                                                      \
    STDMETHOD_(ULONG, AddRef)() override;                                       \
    STDMETHOD_(ULONG, Release)() override;                                      \
    STDMETHOD(QueryInterface)(REFIID iid, LPVOID * ppvObj) override;

#define INIT_INTERFACE_PART(theClass, localClass)

#define END_INTERFACE_PART(localClass) \
  } m_x##localClass;                   \
  friend class X##localClass;

// pThis without switching the module state.
#define METHOD_PROLOGUE_EX_(theClass, localClass) \
  theClass* pThis = AfxInterfacePartOwner(this, &theClass::m_x##localClass); (void)pThis;
// pThis, and the owner's module state for the rest of the method.
#define METHOD_PROLOGUE(theClass, localClass)    \
  METHOD_PROLOGUE_EX_(theClass, localClass)      \
  AFX_MANAGE_STATE(pThis->m_pModuleState)
#define METHOD_PROLOGUE_EX(theClass, localClass) METHOD_PROLOGUE(theClass, localClass)

// QueryInterface, AddRef and Release of an interface part, forwarded to the
// owner's external (controlling) IUnknown.
#define IMPLEMENT_INTERFACE_PART_IUNKNOWN(theClass, localClass)                          \
  STDMETHODIMP_(ULONG) theClass::X##localClass::AddRef() {                               \
    METHOD_PROLOGUE_EX_(theClass, localClass) return pThis->ExternalAddRef(); }          \
  STDMETHODIMP_(ULONG) theClass::X##localClass::Release() {                              \
    METHOD_PROLOGUE_EX_(theClass, localClass) return pThis->ExternalRelease(); }         \
  STDMETHODIMP theClass::X##localClass::QueryInterface(REFIID iid, LPVOID* ppvObj) {     \
    METHOD_PROLOGUE_EX_(theClass, localClass)                                            \
    return static_cast<HRESULT>(pThis->ExternalQueryInterface(&iid, ppvObj)); }

// -------------------------------------------------------- OLE command maps

#define DECLARE_OLECMD_MAP()                                 \
 protected:                                                  \
  static const AFX_OLECMDMAP* GetThisCommandMap();           \
  const AFX_OLECMDMAP* GetCommandMap() const override;       \
                                                             \
 public:

#define BEGIN_OLECMD_MAP(theClass, baseClass)                                          \
  const AFX_OLECMDMAP* theClass::GetCommandMap() const { return GetThisCommandMap(); } \
  const AFX_OLECMDMAP* theClass::GetThisCommandMap() {                                 \
    typedef baseClass TheBaseClass;                                                    \
    static const AFX_OLECMDMAP_ENTRY _commandEntries[] = {

#define ON_OLECMD(pguid, olecmdid, id) {pguid, static_cast<ULONG>(olecmdid), static_cast<UINT>(id)},

#define END_OLECMD_MAP()                                                                   \
  {nullptr, 0, 0}};                                                                        \
  static const AFX_OLECMDMAP commandMap = {&TheBaseClass::GetThisCommandMap, &_commandEntries[0]}; \
  return &commandMap;                                                                      \
  }

// AFX_MANAGE_STATE, used by METHOD_PROLOGUE.
#include "cl_app.h"
