// Root object and runtime classes of the class library.
//
// Classes in this file:
//   CRuntimeClass  static description of a class: name, size, base, creation function
//   CObject        root of the class hierarchy: runtime class, IsKindOf, Serialize
//   CPtrList       doubly linked list of void* whose positions stay valid while
//                  other elements are removed (documents, views and items use it)
//
// Macros: DECLARE_DYNAMIC / IMPLEMENT_DYNAMIC, DECLARE_DYNCREATE /
// IMPLEMENT_DYNCREATE, DECLARE_SERIAL / IMPLEMENT_SERIAL, RUNTIME_CLASS,
// DYNAMIC_DOWNCAST, STATIC_DOWNCAST.
//
// Invariants:
//   - Every CRuntimeClass is a constant-initialised static: it may be used
//     from any static constructor, whatever the initialisation order.
//   - m_pBaseClass is null only for CObject.
//   - CreateObject is null for classes without dynamic creation; CreateObject()
//     then returns null.
//   - A POSITION handed out by CPtrList points to a node; it stays valid until
//     that very node is removed.
#pragma once

#include <windows.h>
#include <new>


class CObject;
class CArchive;  // serialisation is declared for overriding; no archive is implemented

struct __POSITION {};
typedef __POSITION* POSITION;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                       // 0xFFFF for classes without serialisation
  CObject* (*m_pfnCreateObject)();      // null: not dynamically creatable
  CRuntimeClass* m_pBaseClass;

  // A new object of this class, or null when the class has no creation
  // function or the allocation failed.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

class CObject {
 public:
  static CRuntimeClass classCObject;
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar);

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                 \
 public:                                            \
  static CRuntimeClass class##class_name;           \
  virtual CRuntimeClass* GetRuntimeClass() const;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew) \
  CRuntimeClass class_name::class##class_name = {                               \
      #class_name, sizeof(class_name), wSchema, pfnNew,                         \
      RUNTIME_CLASS(base_class_name)};                                          \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                            \
  CObject* class_name::CreateObject() { return new (std::nothrow) class_name; }     \
  AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                     \
  CObject* class_name::CreateObject() { return new (std::nothrow) class_name; }     \
  AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)

// The object as a class_name*, or null when it is null or not of that class.
#define DYNAMIC_DOWNCAST(class_name, object) \
  (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, CObject* pObject);

// A new object of pClass as a T*, or null when the class is null, cannot be
// created or makes no T (the object made is then deleted).
template <class T>
T* AfxCreateObjectOf(const CRuntimeClass* pClass) {
  CObject* object = pClass ? pClass->CreateObject() : nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) delete object;
  return typed;
}

class CPtrList {
 public:
  CPtrList() = default;
  ~CPtrList();

  int GetCount() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  POSITION GetHeadPosition() const { return reinterpret_cast<POSITION>(m_pHead); }
  POSITION GetTailPosition() const { return reinterpret_cast<POSITION>(m_pTail); }
  void* GetHead() const { return m_pHead ? m_pHead->data : nullptr; }
  void* GetTail() const { return m_pTail ? m_pTail->data : nullptr; }
  // The element at pos; pos moves to the next one (null after the last).
  void*& GetNext(POSITION& pos) const;
  void*& GetPrev(POSITION& pos) const;
  void*& GetAt(POSITION pos) const;

  POSITION AddHead(void* p);
  POSITION AddTail(void* p);
  void RemoveAt(POSITION pos);
  void RemoveAll();
  // First position holding p at or after startAfter's successor; null when absent.
  POSITION Find(void* p, POSITION startAfter = nullptr) const;

 private:
  struct Node {
    Node* next;
    Node* prev;
    void* data;
  };
  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
  int m_nCount = 0;

  CPtrList(const CPtrList&) = delete;
  CPtrList& operator=(const CPtrList&) = delete;
};

