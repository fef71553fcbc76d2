// The thread registry, thread contexts and private data: the answers without
// a registry, registration, the release rules of private data (replacing,
// the same pointer again, removal, objects, order) and that clearing and
// destroying the registry release everything and free every block.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qz_platform.h"

namespace {

// Tracks the blocks of the installed manager that are alive, from any thread.
class LiveBlocks {
 public:
  // The table is installed last, because from then on a callback may arrive from another thread
  // and needs both the lock and Current(). The saved extender is read through m_mgr, which works
  // because m_mgr is declared before m_previous.
  LiveBlocks() : m_mgr(QZMem_GetMgr()), m_previous(m_mgr->extender) {
    InitializeCriticalSection(&m_lock);
    Current() = this;
    m_mgr->SetExtender(&kTable);
  }
  ~LiveBlocks() {
    // The previous extender goes back first: the callbacks use Current() without a null check and
    // enter the lock, so both must outlast the installed table.
    m_mgr->SetExtender(m_previous);
    Current() = nullptr;
    DeleteCriticalSection(&m_lock);
  }
  LiveBlocks(const LiveBlocks&) = delete;
  LiveBlocks& operator=(const LiveBlocks&) = delete;

  // The count is taken under the lock, since allocations on other threads change the set at the
  // same time.
  size_t Count() {
    EnterCriticalSection(&m_lock);
    size_t n = m_live.size();
    LeaveCriticalSection(&m_lock);
    return n;
  }

 private:
  // The callbacks are static and receive no pointer to this object, so they find it here. That
  // allows one LiveBlocks at a time; a second one would take over the pointer and set it to null
  // when it ends.
  static LiveBlocks*& Current() {
    static LiveBlocks* current = nullptr;
    return current;
  }
  // Erasing comes before inserting, so a block that was resized in place, with gone equal to
  // added, stays in the set. Freeing a block allocated before the tracking began erases nothing
  // and does no harm. Null means there is nothing to remove or to add, which also covers a failed
  // allocation.
  void Change(void* gone, void* added) {
    EnterCriticalSection(&m_lock);
    if (gone) m_live.erase(gone);
    if (added) m_live.insert(added);
    LeaveCriticalSection(&m_lock);
  }
  static void OnAlloc(QZ_MemoryMgr*, void* r, size_t, int) { Current()->Change(nullptr, r); }
  static void OnAllocDebug(QZ_MemoryMgr*, void* r, size_t, int, const char*, int) {
    Current()->Change(nullptr, r);
  }
  // A null result is taken as a failed reallocation, which leaves the old block alive, so the set
  // stays as it is.
  static void OnRealloc(QZ_MemoryMgr*, void* old, void* r, size_t, int) {
    if (r) Current()->Change(old, r);
  }
  static void OnReallocDebug(QZ_MemoryMgr*, void* old, void* r, size_t, int, const char*, int) {
    if (r) Current()->Change(old, r);
  }
  static void OnFree(QZ_MemoryMgr*, void* p, int) { Current()->Change(p, nullptr); }

  // The entries are matched by position, so their order must follow the members of QZ_MgrExtender.
  static inline QZ_MgrExtender kTable = {OnAlloc, OnAllocDebug, OnRealloc,
                                         OnReallocDebug, OnFree, nullptr};
  QZ_MemoryMgr* m_mgr;
  QZ_MgrExtender* m_previous;
  CRITICAL_SECTION m_lock;
  std::set<void*> m_live;
};

// Every release appends the value's name to one log.
std::string g_released;

// The values are locals of the tests and a release merely logs them. A fixture's TearDown runs
// after those locals are gone, so a test has to empty its lists before it returns.
struct Value {
  const char* name;
};
void ReleaseValue(void* v) { g_released += std::string(static_cast<Value*>(v)->name) + ";"; }

// A library object whose destructor logs its name.
class LoggedObject : public CQZ_PrivateObject {
 public:
  explicit LoggedObject(const char* name) : m_name(name) {}
  // The suffix tells a deletion through the destructor from a call of ReleaseValue, which logs the
  // bare name.
  ~LoggedObject() override { g_released += std::string(m_name) + "(deleted);"; }

 private:
  const char* m_name;
};

// The same address may be used in the process-wide and in a thread's list at once, because the two
// lists are separate.
int g_keys[8];  // their addresses serve as keys

TEST(NoThreadRegistry, EveryFunctionAnswersNullFalseOrNothing) {
  // A registry left behind by an earlier test would make the rest meaningless, so each test that
  // creates one also destroys it.
  ASSERT_EQ(QZ_GetThreadRegistry(), nullptr);
  g_released.clear();
  Value v{"v"};
  EXPECT_EQ(QZ_GetThreadContext(QZ_GetCurrentThreadId()), nullptr);
  EXPECT_EQ(QZ_GetCurrentThreadContext(), nullptr);
  EXPECT_EQ(QZ_GetJumpStackSlot(), nullptr);
  EXPECT_EQ(QZ_GetThreadValue(), 0);
  EXPECT_EQ(QZ_SetThreadValue(5), nullptr);
  EXPECT_EQ(QZ_GetThreadValue(), 0);
  EXPECT_EQ(QZ_GetRegistryUserData(), nullptr);
  EXPECT_EQ(QZ_SetRegistryUserData(&v), nullptr);
  EXPECT_EQ(QZ_GetRegistryUserData(), nullptr);
  // A refused value stays with the caller: the destructor passed along is not called, which the
  // empty log at the end confirms.
  EXPECT_FALSE(QZ_SetPrivateData(&g_keys[0], &v, ReleaseValue));
  EXPECT_EQ(QZ_GetPrivateData(&g_keys[0]), nullptr);
  EXPECT_FALSE(QZ_RemovePrivateData(&g_keys[0]));
  EXPECT_FALSE(QZ_SetThreadPrivateData(&g_keys[0], &v, ReleaseValue));
  EXPECT_EQ(QZ_GetThreadPrivateData(&g_keys[0]), nullptr);
  EXPECT_FALSE(QZ_RemoveThreadPrivateData(&g_keys[0]));
  // Destroying without a registry does nothing. Tests may therefore destroy it themselves and
  // leave the second call to TearDown.
  QZ_DestroyThreadRegistry();
  EXPECT_EQ(g_released, "");
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    QZ_CreateThreadRegistry();
    // A fatal failure in SetUp skips the test body, so the tests may use the registry without
    // checking it again.
    ASSERT_NE(QZ_GetThreadRegistry(), nullptr);
  }
  void TearDown() override { QZ_DestroyThreadRegistry(); }
};

TEST_F(RegistryTest, TheCreatingThreadIsRegisteredOnce) {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  QZ_ThreadContext* context = QZ_GetCurrentThreadContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(registry->threads.GetCount(), 1);
  EXPECT_EQ(context->threadValue, 0);
  ASSERT_NE(context->jumpStack, nullptr);
  EXPECT_EQ(context->jumpStack->index, -1);
  // The slot is the address of the context's own field, not a copy, so a write through it changes
  // the context.
  EXPECT_EQ(QZ_GetJumpStackSlot(), &context->jumpStack);
  EXPECT_EQ(registry->userData, nullptr);
  EXPECT_EQ(context->privateData.GetSize(), 0);

  QZ_CreateThreadRegistry();  // there is one already
  EXPECT_EQ(QZ_GetThreadRegistry(), registry);
  registry->RegisterCurrentThread();  // the thread has a context already
  EXPECT_EQ(QZ_GetCurrentThreadContext(), context);
  EXPECT_EQ(registry->threads.GetCount(), 1);
}

TEST_F(RegistryTest, ValuesAreStoredAndReturnedUnchanged) {
  int anything = 0;
  // The setters return the object that holds the value, here the registry and below the thread's
  // context. Without a registry they return null.
  EXPECT_EQ(QZ_SetRegistryUserData(&anything), QZ_GetThreadRegistry());
  EXPECT_EQ(QZ_GetRegistryUserData(), &anything);
  EXPECT_EQ(QZ_SetThreadValue(-77), QZ_GetCurrentThreadContext());
  EXPECT_EQ(QZ_GetThreadValue(), -77);
}

// The process-wide and the per-thread forms follow the same rules.
struct PrivateDataForms {
  const char* name;
  bool (*set)(void* key, void* value, QZ_PrivateDataDestructor destructor);
  void* (*get)(void* key);
  bool (*remove)(void* key);
  // This is a function and not a stored pointer, because the table outlives the registries: SetUp
  // creates a new one for each test, and the list must be looked up in the current one.
  QZ_PrivateDataList* (*list)();
};

const PrivateDataForms kForms[] = {
    {"process", QZ_SetPrivateData, QZ_GetPrivateData, QZ_RemovePrivateData,
     [] { return &QZ_GetThreadRegistry()->privateData; }},
    {"thread", QZ_SetThreadPrivateData, QZ_GetThreadPrivateData, QZ_RemoveThreadPrivateData,
     [] { return &QZ_GetCurrentThreadContext()->privateData; }},
};

TEST_F(RegistryTest, SettingAKeyAgainReleasesOnlyAReplacedValue) {
  for (const PrivateDataForms& form : kForms) {
    g_released.clear();
    Value first{"first"}, second{"second"};
    EXPECT_TRUE(form.set(&g_keys[0], &first, ReleaseValue)) << form.name;
    // The new value takes over the existing entry, so the first value is released at once and the
    // size stays 1.
    EXPECT_TRUE(form.set(&g_keys[0], &second, ReleaseValue)) << form.name;
    EXPECT_EQ(g_released, "first;") << form.name;
    EXPECT_EQ(form.get(&g_keys[0]), &second) << form.name;
    EXPECT_EQ(form.list()->GetSize(), 1) << form.name;

    // The same pointer again must not release what the entry still holds.
    EXPECT_TRUE(form.set(&g_keys[0], &second, ReleaseValue)) << form.name;
    EXPECT_EQ(g_released, "first;") << form.name;
    EXPECT_EQ(form.get(&g_keys[0]), &second) << form.name;

    // Removal gives the value back without releasing it.
    EXPECT_TRUE(form.remove(&g_keys[0])) << form.name;
    // The second removal finds no entry and says so, without touching the log.
    EXPECT_FALSE(form.remove(&g_keys[0])) << form.name;
    EXPECT_EQ(form.get(&g_keys[0]), nullptr) << form.name;
    EXPECT_EQ(g_released, "first;") << form.name;

    // A null key stores nothing.
    EXPECT_FALSE(form.set(nullptr, &first, ReleaseValue)) << form.name;
    EXPECT_EQ(form.get(nullptr), nullptr) << form.name;
    EXPECT_FALSE(form.remove(nullptr)) << form.name;
    EXPECT_EQ(form.list()->GetSize(), 0) << form.name;
  }
}

TEST_F(RegistryTest, ReleaseAllGoesInInsertionOrder) {
  for (const PrivateDataForms& form : kForms) {
    g_released.clear();
    Value a{"a"}, b{"b"}, b2{"b2"}, c{"c"}, quiet{"quiet"};
    QZ_PrivateDataList* list = form.list();
    ASSERT_TRUE(form.set(&g_keys[0], &a, ReleaseValue));
    ASSERT_TRUE(form.set(&g_keys[1], &b, ReleaseValue));
    // The list takes ownership of the object and deletes it when the entry is released.
    ASSERT_TRUE(list->SetObject(&g_keys[2], new LoggedObject("object")));
    ASSERT_TRUE(form.set(&g_keys[3], &c, ReleaseValue));
    ASSERT_TRUE(form.set(&g_keys[4], &quiet, nullptr));   // no destructor: not released
    // The entry is stored, but ReleaseAll must not call its destructor: ReleaseValue would read a
    // name through the null pointer.
    ASSERT_TRUE(form.set(&g_keys[5], nullptr, ReleaseValue));  // null value: nothing
    ASSERT_TRUE(form.set(&g_keys[1], &b2, ReleaseValue));  // keeps the entry's place
    EXPECT_EQ(g_released, "b;") << form.name;
    // The log is emptied so that the next comparison shows what ReleaseAll itself released.
    g_released.clear();
    list->ReleaseAll();
    // Six entries give four names: b2 stands in the second place, which it took from b, while the
    // entry without a destructor and the one with a null value add nothing.
    EXPECT_EQ(g_released, "a;b2;object(deleted);c;") << form.name;
    EXPECT_EQ(list->GetSize(), 0) << form.name;
    EXPECT_EQ(form.get(&g_keys[0]), nullptr) << form.name;
  }
}

// A release that changes the list: the releasing entry removes itself (as a
// value that unregisters itself does), removes a later entry (which is then
// its remover's) or adds one (released in turn). Every entry still in the
// list is released once.
QZ_PrivateDataList* g_changedList = nullptr;
void ReleaseAndChangeTheList(void* v) {
  // The value is static because it is released later in the same ReleaseAll, after this function
  // has returned.
  static Value late{"late"};
  ReleaseValue(v);
  const std::string name = static_cast<Value*>(v)->name;
  // Keys 0 and 3 are the places of the releasing entry and of "c" in the test below, so the names
  // and the keys must be kept in step.
  if (name == "removes itself") g_changedList->Remove(&g_keys[0]);
  if (name == "removes c") g_changedList->Remove(&g_keys[3]);
  if (name == "adds late") g_changedList->SetData(&g_keys[6], &late, ReleaseValue);
}

TEST_F(RegistryTest, ReleaseAllReleasesEveryEntryWhileReleasesChangeTheList) {
  for (const PrivateDataForms& form : kForms) {
    g_released.clear();
    Value self{"removes itself"}, b{"b"}, other{"removes c"}, c{"c"}, adds{"adds late"}, d{"d"};
    QZ_PrivateDataList* list = form.list();
    // A destructor receives just the value, so the list it has to change is handed over in this
    // global.
    g_changedList = list;
    ASSERT_TRUE(form.set(&g_keys[0], &self, ReleaseAndChangeTheList));
    ASSERT_TRUE(form.set(&g_keys[1], &b, ReleaseValue));
    ASSERT_TRUE(form.set(&g_keys[2], &other, ReleaseAndChangeTheList));
    ASSERT_TRUE(form.set(&g_keys[3], &c, ReleaseValue));
    ASSERT_TRUE(form.set(&g_keys[4], &adds, ReleaseAndChangeTheList));
    ASSERT_TRUE(form.set(&g_keys[5], &d, ReleaseValue));
    list->ReleaseAll();
    // The first entry is gone after its own release, and the walk still reaches b. "c" is missing
    // because it was removed before its turn. "late" was appended during the walk and therefore
    // comes after d.
    EXPECT_EQ(g_released, "removes itself;b;removes c;adds late;d;late;") << form.name;
    EXPECT_EQ(list->GetSize(), 0) << form.name;
  }
  g_changedList = nullptr;
}

TEST_F(RegistryTest, ObjectsAreDeletedThroughTheirVirtualDestructor) {
  QZ_PrivateDataList* list = &QZ_GetCurrentThreadContext()->privateData;
  LoggedObject* one = new LoggedObject("one");
  ASSERT_TRUE(list->SetObject(&g_keys[0], one));
  // Releasing here would delete the object while the entry still points to it.
  ASSERT_TRUE(list->SetObject(&g_keys[0], one));  // the same object: kept
  EXPECT_EQ(g_released, "");
  Value plain{"plain"};
  ASSERT_TRUE(list->SetData(&g_keys[0], &plain, ReleaseValue));  // replaces the object
  EXPECT_EQ(g_released, "one(deleted);");
  EXPECT_EQ(QZ_GetThreadPrivateData(&g_keys[0]), &plain);
  // An object replacing a value takes over the entry's release rule.
  ASSERT_TRUE(list->SetObject(&g_keys[0], new LoggedObject("two")));
  EXPECT_EQ(g_released, "one(deleted);plain;");
  list->ReleaseAll();
  // The second object is deleted through its destructor. Had the entry kept ReleaseValue from
  // "plain", that function would have read the object as a Value.
  EXPECT_EQ(g_released, "one(deleted);plain;two(deleted);");
}

TEST_F(RegistryTest, ContextsAreReplacedLookedUpAndUnregistered) {
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  const uint32_t otherId = 0x7FFFFFF0;  // no real thread has it
  QZ_ThreadContext* first = new QZ_ThreadContext;
  QZ_ThreadContext* second = new QZ_ThreadContext;
  ASSERT_TRUE(first && second);
  Value v1{"first's"}, v2{"second's"};
  ASSERT_TRUE(first->privateData.SetData(&g_keys[0], &v1, ReleaseValue));
  ASSERT_TRUE(second->privateData.SetData(&g_keys[0], &v2, ReleaseValue));
  QZ_CreateJumpStack(&second->jumpStack);

  ASSERT_TRUE(registry->SetContext(otherId, first));
  EXPECT_EQ(QZ_GetThreadContext(otherId), first);
  // Overwriting hands the first context back to the test, which must clear and delete it below.
  // The second now belongs to the registry, so the test doesn't delete it.
  ASSERT_TRUE(registry->SetContext(otherId, second));  // overwritten, not released
  EXPECT_EQ(QZ_GetThreadContext(otherId), second);
  EXPECT_EQ(g_released, "");
  first->Clear();
  delete first;
  EXPECT_EQ(g_released, "first's;");

  registry->Unregister(otherId);
  EXPECT_EQ(g_released, "first's;second's;");
  EXPECT_EQ(QZ_GetThreadContext(otherId), nullptr);
  registry->Unregister(otherId);  // nothing left to do
  // The remaining context is that of the thread which created the registry.
  EXPECT_EQ(registry->threads.GetCount(), 1);
}

TEST(RegistryLife, DestroyReleasesEverythingAndFreesEveryBlock) {
  // The tracking starts before the registry exists, so that the registry's own blocks are counted
  // too. The fixture would create the registry too early for this.
  LiveBlocks live;
  g_released.clear();
  QZ_CreateThreadRegistry();
  ASSERT_NE(QZ_GetThreadRegistry(), nullptr);
  Value process{"process"}, mine{"mine"}, parked{"parked"};
  ASSERT_TRUE(QZ_SetPrivateData(&g_keys[0], &process, ReleaseValue));
  ASSERT_TRUE(QZ_GetThreadRegistry()->privateData.SetObject(&g_keys[1], new LoggedObject("obj")));
  ASSERT_TRUE(QZ_SetThreadPrivateData(&g_keys[0], &mine, ReleaseValue));
  // A context of another thread, left behind as QZ_ExitThread leaves one.
  QZ_ThreadContext* other = new QZ_ThreadContext;
  ASSERT_NE(other, nullptr);
  QZ_CreateJumpStack(&other->jumpStack);
  ASSERT_TRUE(other->privateData.SetData(&g_keys[0], &parked, ReleaseValue));
  ASSERT_TRUE(QZ_GetThreadRegistry()->SetContext(0x7FFFFFF1, other));
  // This shows that the tracking sees the blocks; otherwise a count of 0 at the end would prove
  // nothing.
  EXPECT_GT(live.Count(), 0u);

  QZ_DestroyThreadRegistry();
  EXPECT_EQ(QZ_GetThreadRegistry(), nullptr);
  EXPECT_EQ(QZ_GetCurrentThreadContext(), nullptr);
  // The process-wide data go first; the contexts follow in the map's order.
  ASSERT_EQ(g_released.rfind("process;obj(deleted);", 0), 0u) << g_released;
  EXPECT_NE(g_released.find("mine;"), std::string::npos) << g_released;
  EXPECT_NE(g_released.find("parked;"), std::string::npos) << g_released;
  // The order of "mine" and "parked" is left open, so the length completes the check: 8 + 13 + 5 +
  // 7 = 33 characters leave no room for a second release.
  EXPECT_EQ(g_released.size(), std::string("process;obj(deleted);mine;parked;").size());
  EXPECT_EQ(live.Count(), 0u) << "blocks of the registry were not freed";
}

TEST(RegistryLife, ClearAllEmptiesTheRegistryButKeepsIt) {
  g_released.clear();
  QZ_CreateThreadRegistry();
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  ASSERT_NE(registry, nullptr);
  Value process{"process"}, mine{"mine"};
  ASSERT_TRUE(QZ_SetPrivateData(&g_keys[0], &process, ReleaseValue));
  ASSERT_TRUE(QZ_SetThreadPrivateData(&g_keys[0], &mine, ReleaseValue));
  registry->ClearAll();
  // The order is fixed here, since there is a single context and the process-wide data go first.
  EXPECT_EQ(g_released, "process;mine;");
  EXPECT_EQ(QZ_GetThreadRegistry(), registry);
  EXPECT_EQ(registry->threads.GetCount(), 0);
  EXPECT_EQ(QZ_GetCurrentThreadContext(), nullptr);  // this thread's context went too
  EXPECT_EQ(QZ_GetPrivateData(&g_keys[0]), nullptr);
  // The registry stays usable after ClearAll, but the thread needs a new context before its thread
  // values and private data work again.
  registry->RegisterCurrentThread();
  EXPECT_NE(QZ_GetCurrentThreadContext(), nullptr);
  QZ_DestroyThreadRegistry();
  // Destroying adds nothing to the log, so what ClearAll released isn't released again.
  EXPECT_EQ(g_released, "process;mine;");
}

// A thread started through the registry leaves no block behind.
void SetSomeData(void* p) {
  // The threads share one value. Each stores it in its own list, so it is released once per
  // thread.
  QZ_SetThreadPrivateData(&g_keys[6], p, ReleaseValue);
  QZ_SetThreadValue(3);
}

TEST(RegistryLife, ThreadsStartedThroughTheRegistryLeaveNoBlockBehind) {
  LiveBlocks live;
  g_released.clear();
  QZ_CreateThreadRegistry();
  ASSERT_NE(QZ_GetThreadRegistry(), nullptr);
  Value v{"thread's"};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) {
    HANDLE h = QZ_CreateThread(0, 0, SetSomeData, &v);
    ASSERT_NE(h, nullptr);
    threads.push_back(h);
  }
  // The wait ends after 30 s at the latest. It is an EXPECT, so that the handles are closed even
  // when it fails.
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000),
            WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(g_released, "thread's;thread's;thread's;thread's;");
  // The ended threads have taken their contexts with them; the one left belongs to this thread.
  EXPECT_EQ(QZ_GetThreadRegistry()->threads.GetCount(), 1);
  QZ_DestroyThreadRegistry();
  EXPECT_EQ(live.Count(), 0u);
}

}  // namespace
