// Private-data lists, thread contexts and the process's thread registry.
#include "qz_platform.h"

namespace {

// Keeps a map from thread ids to contexts, each with a jump stack, a thread value and a
// private-data list, next to one process-wide list. QZ_CreateThreadRegistry must come first;
// without a registry the accessors answer null, 0 or false. A call goes from the memory manager to
// the registry, then to the calling thread's context where one is needed, and works on the list or
// field found there. The registry owns its contexts: Unregister deletes one, ClearAll the rest.
// The lock guards the id map.
void* ThreadKey(uint32_t threadId) { return reinterpret_cast<void*>(uintptr_t(threadId)); }

// An object entry is deleted as CQZ_PrivateObject and its destructor pointer is not looked at;
// other values go to their destructor, and without one they are left as they are.
void ReleaseValue(const QZ_PrivateData& entry) {
  if (!entry.value) return;
  if (entry.isObject)
    delete static_cast<CQZ_PrivateObject*>(entry.value);
  else if (entry.destructor)
    entry.destructor(entry.value);
}

}  // namespace

// --- QZ_PrivateDataList ----------------------------------------------------------

QZ_PrivateDataList::~QZ_PrivateDataList() { ReleaseAll(); }

// A linear search that returns the first match; Set calls it before adding, so a key occurs at
// most once as long as entries come in through Set.
int32_t QZ_PrivateDataList::IndexOf(void* key) const {
  const QZ_PrivateData* entries = GetElements();
  for (int32_t i = 0; i < GetSize(); ++i)
    if (entries[i].key == key) return i;
  return -1;
}

bool QZ_PrivateDataList::Set(void* key, void* value, QZ_PrivateDataDestructor destructor,
                             bool isObject) {
  if (!key) return false;
  const QZ_PrivateData entry{key, value, destructor, isObject};
  const int32_t index = IndexOf(key);
  if (index < 0) return Add(entry);
  // The old entry is copied out and overwritten before its release, so a destructor that reads or
  // changes this list meets the new value, and no index is used after it has run.
  const QZ_PrivateData old = (*this)[index];
  (*this)[index] = entry;
  // Storing the value the entry already holds must not release it.
  if (old.value != value) ReleaseValue(old);
  return true;
}

void* QZ_PrivateDataList::Get(void* key) const {
  const int32_t index = key ? IndexOf(key) : -1;
  return index < 0 ? nullptr : GetElements()[index].value;
}

// Takes the entry out without calling ReleaseValue, so the value passes back to the caller, who
// must release it.
bool QZ_PrivateDataList::Remove(void* key) {
  const int32_t index = key ? IndexOf(key) : -1;
  return index >= 0 && RemoveAt(index, 1);
}

void QZ_PrivateDataList::ReleaseAll() {
  // Each entry leaves the list before its release: a release may change the
  // list (remove entries, which are then no longer this list's to release,
  // or add entries, which are released in turn).
  while (GetSize() > 0) {
    const QZ_PrivateData entry = (*this)[0];
    RemoveAt(0, 1);
    ReleaseValue(entry);
  }
}

// --- QZ_ThreadContext ----------------------------------------------------------

QZ_ThreadContext::~QZ_ThreadContext() { Clear(); }

// Private data goes first, so destructors run while this context's jump stack still exists.
void QZ_ThreadContext::Clear() {
  privateData.ReleaseAll();
  QZ_DestroyJumpStack(&jumpStack);
}

// --- QZ_ThreadRegistry ----------------------------------------------------------

QZ_ThreadRegistry::QZ_ThreadRegistry() : threads(10, nullptr), userData(nullptr) {
  QZ_InitCriticalSection(&lock);
}

QZ_ThreadRegistry::~QZ_ThreadRegistry() { QZ_DeleteCriticalSection(&lock); }

void QZ_ThreadRegistry::RegisterCurrentThread() {
  CQZ_CSLock guard(&lock);
  const uint32_t threadId = GetCurrentThreadId();
  // A second registration would lose the first context with its data.
  if (threads.ValueOf(ThreadKey(threadId))) return;
  QZ_ThreadContext* context = new QZ_ThreadContext;
  if (!context) return;
  QZ_CreateJumpStack(&context->jumpStack);
  // SetContext enters the same lock again while guard holds it, so the lock must allow nested
  // entry by its owner. Only a stored context belongs to the registry; on failure it is deleted
  // here.
  if (!SetContext(threadId, context)) delete context;
}

// Overwrites the slot without deleting the context it held, so a caller must know that the id has
// none yet, as RegisterCurrentThread checks.
bool QZ_ThreadRegistry::SetContext(uint32_t threadId, QZ_ThreadContext* context) {
  CQZ_CSLock guard(&lock);
  void** slot = threads.Slot(ThreadKey(threadId));
  if (!slot) return false;
  *slot = context;
  return true;
}

// The pointer stays the registry's: it is valid until Unregister for that id or ClearAll deletes
// the context.
QZ_ThreadContext* QZ_ThreadRegistry::Lookup(uint32_t threadId) {
  CQZ_CSLock guard(&lock);
  return static_cast<QZ_ThreadContext*>(threads.ValueOf(ThreadKey(threadId)));
}

void QZ_ThreadRegistry::Unregister(uint32_t threadId) {
  CQZ_CSLock guard(&lock);
  void* context = nullptr;
  if (!threads.Find(ThreadKey(threadId), context)) return;
  delete static_cast<QZ_ThreadContext*>(context);
  threads.Remove(ThreadKey(threadId));
}

void QZ_ThreadRegistry::ClearAll() {
  CQZ_CSLock guard(&lock);
  // Process-wide values are released while the thread contexts still exist, so their destructors
  // can still reach thread data.
  privateData.ReleaseAll();
  QZ_MapPosition position = threads.First();
  void* key = nullptr;
  void* context = nullptr;
  while (threads.Next(position, key, context))
    delete static_cast<QZ_ThreadContext*>(context);
  threads.Clear();
}

// --- The registry's functions ------------------------------------------------

void QZ_CreateThreadRegistry() {
  QZ_MemoryMgr* mgr = QZMem_GetMgr();
  if (!mgr || mgr->threadRegistry) return;
  QZ_ThreadRegistry* registry = new QZ_ThreadRegistry;
  if (!registry) return;
  mgr->threadRegistry = registry;
  registry->RegisterCurrentThread();
}

void QZ_DestroyThreadRegistry() {
  QZ_MemoryMgr* mgr = QZMem_GetMgr();
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  if (!registry) return;
  // The body of the registry's destructor deletes only the lock, so the contexts must go first.
  // mgr cannot be null here, since QZ_GetThreadRegistry found a registry through it.
  registry->ClearAll();
  delete registry;
  mgr->threadRegistry = nullptr;
}

QZ_ThreadRegistry* QZ_GetThreadRegistry() {
  QZ_MemoryMgr* mgr = QZMem_GetMgr();
  return mgr ? static_cast<QZ_ThreadRegistry*>(mgr->threadRegistry) : nullptr;
}

QZ_ThreadContext* QZ_GetThreadContext(uint32_t threadId) {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  return registry ? registry->Lookup(threadId) : nullptr;
}

QZ_ThreadContext* QZ_GetCurrentThreadContext() { return QZ_GetThreadContext(GetCurrentThreadId()); }

QZ_JumpStack** QZ_GetJumpStackSlot() {
  QZ_ThreadContext* context = QZ_GetCurrentThreadContext();
  return context ? &context->jumpStack : nullptr;
}

void* QZ_GetRegistryUserData() {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  return registry ? registry->userData : nullptr;
}

QZ_ThreadRegistry* QZ_SetRegistryUserData(void* userData) {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  if (registry) registry->userData = userData;
  return registry;
}

// A thread without a context also gives 0, which cannot be told from a stored 0.
int32_t QZ_GetThreadValue() {
  QZ_ThreadContext* context = QZ_GetCurrentThreadContext();
  return context ? context->threadValue : 0;
}

QZ_ThreadContext* QZ_SetThreadValue(int32_t value) {
  QZ_ThreadContext* context = QZ_GetCurrentThreadContext();
  if (context) context->threadValue = value;
  return context;
}

// --- Private data --------------------------------------------------------------

namespace {

QZ_PrivateDataList* ProcessList() {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  return registry ? &registry->privateData : nullptr;
}

QZ_PrivateDataList* ThreadList() {
  QZ_ThreadContext* context = QZ_GetCurrentThreadContext();
  return context ? &context->privateData : nullptr;
}

// The same rules for both lists; a null list (no registry or context)
// answers null or false.
void* GetFrom(QZ_PrivateDataList* list, void* key) { return list ? list->Get(key) : nullptr; }

bool SetIn(QZ_PrivateDataList* list, void* key, void* value, QZ_PrivateDataDestructor destructor) {
  return list && list->SetData(key, value, destructor);
}

bool RemoveFrom(QZ_PrivateDataList* list, void* key) { return list && list->Remove(key); }

}  // namespace

void* QZ_GetPrivateData(void* key) { return GetFrom(ProcessList(), key); }

bool QZ_SetPrivateData(void* key, void* value, QZ_PrivateDataDestructor destructor) {
  return SetIn(ProcessList(), key, value, destructor);
}

bool QZ_RemovePrivateData(void* key) { return RemoveFrom(ProcessList(), key); }

void* QZ_GetThreadPrivateData(void* key) { return GetFrom(ThreadList(), key); }

bool QZ_SetThreadPrivateData(void* key, void* value, QZ_PrivateDataDestructor destructor) {
  return SetIn(ThreadList(), key, value, destructor);
}

bool QZ_RemoveThreadPrivateData(void* key) { return RemoveFrom(ThreadList(), key); }
