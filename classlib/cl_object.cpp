/*
 * Gives objects a runtime type test and creation by class description, and implements a doubly
 * linked list of untyped pointers. IsKindOf asks the virtual GetRuntimeClass for the object's own
 * description and follows the base links from there; AfxDynamicDownCast builds on it. The list
 * hands out its node addresses as positions, and it frees nodes but never the data they point to.
 */
#include "cl_object.h"

#include "cl_except.h"

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

CObject* CRuntimeClass::CreateObject() const {
  if (m_pfnCreateObject == nullptr) return nullptr;
  return m_pfnCreateObject();
}

// Compares addresses, not names, and starts with the class itself, so a class counts as derived
// from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass)
    if (p == pBaseClass) return TRUE;
  return FALSE;
}

CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, CObject* pObject) {
  if (pObject != nullptr && pObject->IsKindOf(pClass)) return pObject;
  return nullptr;
}

// ---------------------------------------------------------------- CPtrList

CPtrList::~CPtrList() { RemoveAll(); }

// pos must not be null; the returned reference lets the caller replace the stored pointer in
// place.
void*& CPtrList::GetNext(POSITION& pos) const {
  Node* node = reinterpret_cast<Node*>(pos);
  pos = reinterpret_cast<POSITION>(node->next);
  return node->data;
}

void*& CPtrList::GetPrev(POSITION& pos) const {
  Node* node = reinterpret_cast<Node*>(pos);
  pos = reinterpret_cast<POSITION>(node->prev);
  return node->data;
}

void*& CPtrList::GetAt(POSITION pos) const { return reinterpret_cast<Node*>(pos)->data; }

POSITION CPtrList::AddHead(void* p) {
  Node* node = new (std::nothrow) Node{m_pHead, nullptr, p};
  // Thrown before any link changes, so a failed allocation leaves the list as it was.
  if (node == nullptr) AfxThrowMemoryException();
  if (m_pHead) m_pHead->prev = node; else m_pTail = node;
  m_pHead = node;
  ++m_nCount;
  return reinterpret_cast<POSITION>(node);
}

POSITION CPtrList::AddTail(void* p) {
  Node* node = new (std::nothrow) Node{nullptr, m_pTail, p};
  if (node == nullptr) AfxThrowMemoryException();
  if (m_pTail) m_pTail->next = node; else m_pHead = node;
  m_pTail = node;
  ++m_nCount;
  return reinterpret_cast<POSITION>(node);
}

// Frees the node, so a loop that removes elements must step past it with GetNext first.
void CPtrList::RemoveAt(POSITION pos) {
  Node* node = reinterpret_cast<Node*>(pos);
  if (node == nullptr) return;
  if (node->prev) node->prev->next = node->next; else m_pHead = node->next;
  if (node->next) node->next->prev = node->prev; else m_pTail = node->prev;
  delete node;
  --m_nCount;
}

void CPtrList::RemoveAll() {
  Node* node = m_pHead;
  while (node) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  m_pHead = m_pTail = nullptr;
  m_nCount = 0;
}

// To visit duplicates, pass each result back as startAfter: the search resumes at the node behind
// it.
POSITION CPtrList::Find(void* p, POSITION startAfter) const {
  Node* node = startAfter ? reinterpret_cast<Node*>(startAfter)->next : m_pHead;
  for (; node; node = node->next)
    if (node->data == p) return reinterpret_cast<POSITION>(node);
  return nullptr;
}
