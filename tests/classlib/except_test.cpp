// Exceptions with the TRY/CATCH forms, runtime classes and dynamic
// creation, the pointer list, and CFile's failures.
#include <gtest/gtest.h>

#include <classlib.h>

#include <functional>
#include <string>

namespace {

// Tracked exceptions that currently exist. It has to be back at 0 after each handler, which shows
// that the object was deleted.
int g_alive = 0;

class CTrackedFileException : public CFileException {
 public:
  // Uses the same cause and error code as the AfxThrowFileException rows, so the two differ only
  // in the counting.
  CTrackedFileException() : CFileException(CFileException::badPath, -1) { ++g_alive; }
  ~CTrackedFileException() override { --g_alive; }
};

class CTrackedOleException : public COleException {
 public:
  CTrackedOleException() : COleException(E_NOINTERFACE) { ++g_alive; }
  ~CTrackedOleException() override { --g_alive; }
};

// None means that the body returned without throwing; Any, that neither of the two named classes
// matched.
enum class Caught { None, File, Ole, Any };

// Which handler of CATCH(CFileException) AND_CATCH(COleException)
// AND_CATCH_ALL took the exception.
Caught Classify(const std::function<void()>& body) {
  // Stays None if no handler runs. Handlers are tried from top to bottom, so the catch-all gets
  // only what the first two leave.
  Caught caught = Caught::None;
  TRY
    body();
  CATCH(CFileException, e)
    caught = Caught::File;
  AND_CATCH(COleException, e)
    caught = Caught::Ole;
  AND_CATCH_ALL(e)
    caught = Caught::Any;
  END_CATCH_ALL
  return caught;
}

// Each row throws one kind of exception and checks which handler took it. The memory and dispatch
// exceptions land in Any, so a dispatch exception does not count as a COleException here.
TEST(Exceptions, HandlersMatchByClassAndDeleteTheObject) {
  struct Case {
    const char* name;
    std::function<void()> body;
    Caught expected;
  };
  const Case cases[] = {
      {"nothing thrown", [] {}, Caught::None},
      {"file exception", [] { throw new CTrackedFileException; }, Caught::File},
      {"ole exception", [] { throw new CTrackedOleException; }, Caught::Ole},
      {"memory exception", [] { AfxThrowMemoryException(); }, Caught::Any},
      {"dispatch exception", [] { AfxThrowOleDispatchException(1001, L"Item doesn't support IPersisFile interface."); }, Caught::Any},
      {"AfxThrowFileException", [] { AfxThrowFileException(CFileException::badPath, -1); }, Caught::File},
      {"AfxThrowOleException", [] { AfxThrowOleException(E_FAIL); }, Caught::Ole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Classify(c.body), c.expected) << c.name;
    // Checked for each row, so a leaked object is reported under the case that caused it.
    EXPECT_EQ(g_alive, 0) << c.name << ": the CATCH block deletes its exception";
  }
}

TEST(Exceptions, ThrowLastPassesTheSameObjectOn) {
  CException* seenInner = nullptr;
  CException* seenOuter = nullptr;
  TRY
    TRY
      throw new CTrackedOleException;
    CATCH(COleException, e)
      seenInner = e;
      // Passes the current object on without deleting it, although control leaves the inner
      // handler. Only the outer handler deletes it, so it is deleted once.
      THROW_LAST();
    END_CATCH
  CATCH(CException, e)
    seenOuter = e;
    EXPECT_EQ(g_alive, 1) << "still alive while passed on";
  END_CATCH
  EXPECT_NE(seenInner, nullptr);
  // By now the object is deleted, so the pointers are only compared and never followed.
  EXPECT_EQ(seenInner, seenOuter);
  EXPECT_EQ(g_alive, 0);
}

TEST(Exceptions, DetailsOfTheLibraryExceptions) {
  TRY
    AfxThrowOleDispatchException(1001, L"Item doesn't support IPersisFile interface.");
  CATCH(COleDispatchException, e)
    EXPECT_EQ(e->m_wCode, 1001);
    EXPECT_STREQ(e->m_strDescription, L"Item doesn't support IPersisFile interface.");
  END_CATCH

  TRY
    AfxThrowFileException(CFileException::badPath, -1);
  CATCH(CFileException, e)
    EXPECT_EQ(e->m_cause, CFileException::badPath);
    EXPECT_EQ(e->m_lOsError, -1);
  END_CATCH

  struct ScCase {
    std::function<void()> thrower;
    SCODE expected;
  };
  // Ole, memory and not-supported exceptions each map to a code of their own; a file exception has
  // none and comes out as E_UNEXPECTED.
  const ScCase codes[] = {
      {[] { AfxThrowOleException(E_NOINTERFACE); }, E_NOINTERFACE},
      {[] { AfxThrowMemoryException(); }, E_OUTOFMEMORY},
      {[] { AfxThrowNotSupportedException(); }, E_NOTIMPL},
      {[] { AfxThrowFileException(CFileException::fileNotFound); }, E_UNEXPECTED},
  };
  for (const ScCase& c : codes) {
    // Starts as success, so a thrower that throws nothing fails the check below.
    SCODE sc = S_OK;
    TRY
      c.thrower();
    CATCH_ALL(e)
      sc = COleException::Process(e);
    END_CATCH_ALL
    EXPECT_EQ(sc, c.expected);
  }
}

TEST(Exceptions, PlainCatchDeletesThroughDelete) {
  try {
    throw new CTrackedOleException;
  } catch (CException* e) {
    EXPECT_EQ(g_alive, 1);
    // Without the CATCH macros nobody deletes the object for the handler, so it has to do so
    // itself. Delete is used because it also copes with objects that must not be freed.
    e->Delete();
  }
  EXPECT_EQ(g_alive, 0);
  // The memory exception is one static object: Delete leaves it alone.
  CException* first = nullptr;
  CException* second = nullptr;
  try { AfxThrowMemoryException(); } catch (CException* e) { first = e; e->Delete(); }
  try { AfxThrowMemoryException(); } catch (CException* e) { second = e; e->Delete(); }
  EXPECT_EQ(first, second);
  // Following the pointer after Delete is valid only because this exception is never freed.
  EXPECT_TRUE(first->IsKindOf(RUNTIME_CLASS(CMemoryException)));
}

// The guard lets no exception out of a COM method: 0 runs through to S_OK, 1 gives the code held
// by the exception, and 2 throws a plain int, which becomes E_UNEXPECTED.
TEST(Exceptions, ComGuardTurnsExceptionsIntoResults) {
  auto method = [](int what) -> HRESULT {
    HRESULT hr = E_UNEXPECTED;
    AFX_COM_BEGIN
      if (what == 1) AfxThrowOleException(E_ACCESSDENIED);
      if (what == 2) throw 42;
      hr = S_OK;
    AFX_COM_END_RETURN(hr)
    return hr;
  };
  EXPECT_EQ(method(0), S_OK);
  EXPECT_EQ(method(1), E_ACCESSDENIED);
  EXPECT_EQ(method(2), E_UNEXPECTED);
}

// ------------------------------------------------------------ runtime classes

class CShape : public CObject {
  // The three macros build on each other: this one gives name and kind, DYNCREATE adds creation by
  // class, and SERIAL adds creation and serialisation.
  DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CCircle : public CShape {
  DECLARE_DYNCREATE(CCircle)
 public:
  int radius = 5;
};
IMPLEMENT_DYNCREATE(CCircle, CShape)

class CSquare : public CShape {
  DECLARE_SERIAL(CSquare)
};
IMPLEMENT_SERIAL(CSquare, CShape, 0)

TEST(RuntimeClasses, DynamicCreationAndKinds) {
  struct Case {
    CRuntimeClass* cls;
    const char* name;
    bool creatable;
    bool serializable;
  };
  const Case cases[] = {
      {RUNTIME_CLASS(CShape), "CShape", false, false},
      {RUNTIME_CLASS(CCircle), "CCircle", true, false},
      {RUNTIME_CLASS(CSquare), "CSquare", true, true},
      {RUNTIME_CLASS(CWnd), "CWnd", true, false},
      {RUNTIME_CLASS(CFrameWnd), "CFrameWnd", true, false},
      {RUNTIME_CLASS(CView), "CView", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.cls->m_lpszClassName, c.name);
    // Returns null, without throwing, for a class that cannot be created, such as CShape or CView.
    CObject* made = c.cls->CreateObject();
    EXPECT_EQ(made != nullptr, c.creatable) << c.name;
    if (made != nullptr) {
      EXPECT_EQ(made->GetRuntimeClass(), c.cls);
      EXPECT_EQ(made->IsSerializable() != 0, c.serializable) << c.name;
      delete made;
    }
  }
  CObject* circle = RUNTIME_CLASS(CCircle)->CreateObject();
  EXPECT_TRUE(circle->IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(circle->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(circle->IsKindOf(RUNTIME_CLASS(CSquare)));
  // The 5 comes from the member's initialiser, so the object was really constructed as a CCircle.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CCircle, circle)->radius, 5);
  EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, circle), nullptr);
  // A null pointer is accepted and gives null, just like an object of the wrong kind.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, static_cast<CObject*>(nullptr)), nullptr);
  EXPECT_TRUE(RUNTIME_CLASS(CSingleDocTemplate)->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_TRUE(RUNTIME_CLASS(COleDocObjectItem)->IsDerivedFrom(RUNTIME_CLASS(CDocItem)));
  delete circle;
}

TEST(PtrList, PositionsSurviveRemovingTheReturnedElement) {
  // Holds only the addresses of the three locals; removing an element does not touch the int
  // itself.
  CPtrList list;
  int a = 1, b = 2, c = 3;
  list.AddTail(&a);
  list.AddTail(&b);
  list.AddTail(&c);
  // Remove every element while walking, as documents delete their items.
  int seen = 0;
  POSITION pos = list.GetHeadPosition();
  while (pos != nullptr) {
    // GetNext moves pos on, so the position of the returned element is saved first. Removing it
    // afterwards leaves pos valid, and the walk sees 1 + 2 + 3 = 6.
    POSITION current = pos;
    int* value = static_cast<int*>(list.GetNext(pos));
    seen += *value;
    list.RemoveAt(current);
  }
  EXPECT_EQ(seen, 6);
  EXPECT_TRUE(list.IsEmpty());
  list.AddHead(&b);
  list.AddHead(&a);
  EXPECT_EQ(list.GetHead(), &a);
  EXPECT_EQ(list.GetTail(), &b);
  // Searches by address. The element for c was removed in the walk and not added again.
  EXPECT_EQ(list.Find(&c), nullptr);
  EXPECT_NE(list.Find(&b), nullptr);
}

TEST(Files, OpenFailuresAndReadsThrowOrReport) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString path;
  // The process id in the name keeps test runs at the same time from sharing a file.
  path.Format(L"%sclfile%lu.bin", temp, GetCurrentProcessId());
  {
    // The block closes the writer before the file is opened again; an open that denies writing
    // would fail while it is still there.
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    file.Write("0123456789", 10);
  }
  CFile file;
  CFileException error;
  ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error));
  EXPECT_EQ(file.GetLength(), 10u);
  char buffer[4] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  // The buffer has no room for a terminator, so the length is given explicitly.
  EXPECT_EQ(std::string(buffer, 4), "0123");
  file.SeekToBegin();
  EXPECT_EQ(file.GetPosition(), 0u);
  file.Close();

  CFile missing;
  // Open reports failure through its return value and the exception object passed in; nothing is
  // thrown.
  EXPECT_FALSE(missing.Open(path + L".missing", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);

  // A constructor has no return value, so the same failure is thrown. The flag becomes true only
  // when the cause matches too.
  bool thrown = false;
  TRY
    CFile opened(path + L".missing", CFile::modeRead);
  CATCH(CFileException, e)
    thrown = e->m_cause == CFileException::fileNotFound;
  END_CATCH
  EXPECT_TRUE(thrown);
  DeleteFileW(path);
}

}  // namespace
