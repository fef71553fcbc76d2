// The command bridge (CommandBridge.cpp), in process: the sending procedure
// with an object that records or throws, the server's requests on crafted
// SAFEARRAYs and through the stand-in server, and the system-version test.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"

namespace {

using namespace frametest;

// --- the sending procedure ------------------------------------------------------------

TEST_F(FrameTest, SendingProcedureTakesAndGivesBackTheCommandTargetOnEveryPath) {
  // The item needs an object first: with none attached, nothing could be sent and the recorder
  // would stay empty.
  AttachObject();
  // Window handles carry 32 significant bits even in a 64-bit process, so cutting the handle down
  // to a LONG loses nothing and it fits a VT_I4.
  const std::string frameValue =
      "VT_I4:" + std::to_string(static_cast<LONG>(reinterpret_cast<LONG_PTR>(frame_->m_hWnd)));
  // One run of the sending procedure. prepare changes the object's behaviour, send issues the
  // command, and calls is the complete, ordered list the object must have recorded. An empty list
  // means that neither QueryStatus nor Exec was reached.
  struct Case {
    const char* name;
    std::function<void(RecordingObject&)> prepare;
    std::function<BOOL(CInstanceFactory&)> send;
    BOOL result;
    std::vector<std::string> calls;
  };
  auto standard = [](RecordingObject&) {};
  // Plain VARIANTs suffice here, since neither value owns anything that would have to be cleared.
  // The lambdas below capture them by reference, so they must outlive the table.
  VARIANT number;
  V_VT(&number) = VT_I4;
  V_I4(&number) = 5;
  VARIANT uncopyable;  // a type no VARIANT may hold: the copy fails
  V_VT(&uncopyable) = 0x7FFF;
  V_I4(&uncopyable) = 0;
  // In each row that reaches the object, the status query comes first, and a refused status ends
  // the exchange there. The result does not say whether the command ran: "print not enabled"
  // expects TRUE after the status query alone, while "command 70" expects FALSE although its Exec
  // was recorded.
  const Case cases[] = {
      {"visibility", standard, [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}},
      {"visibility 0", standard, [](CInstanceFactory& f) { return f.SendVisibility(0); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:0")}},
      {"frame window", standard, [&](CInstanceFactory& f) { return f.SendFrameWindow(frame_); },
       TRUE, {RecordedStatus(51), RecordedExec(51, frameValue)}},
      {"no frame window", standard, [](CInstanceFactory& f) { return f.SendFrameWindow(nullptr); },
       TRUE, {RecordedStatus(51), RecordedExec(51, "VT_I4:0")}},
      {"parameters", standard,
       [](CInstanceFactory& f) { return f.SendParams(L"a=1&b=\u00e9", L"application/pdf"); }, TRUE,
       {RecordedStatus(50),
        RecordedExec(50, "VT_BSTR:\"a=1&b=\u00e9\"", "VT_BSTR:\"application/pdf\"")}},
      {"empty parameters", standard, [](CInstanceFactory& f) { return f.SendParams(L"", L""); },
       TRUE, {RecordedStatus(50), RecordedExec(50, "VT_BSTR:\"\"", "VT_BSTR:\"\"")}},
      {"document URL", standard,
       [](CInstanceFactory& f) { return f.SendDocumentURL(L"http://example.test/a.pdf"); }, TRUE,
       {RecordedStatus(49), RecordedExec(49, "VT_BSTR:\"http://example.test/a.pdf\"")}},
      {"empty document URL", standard, [](CInstanceFactory& f) { return f.SendDocumentURL(L""); },
       FALSE, {}},
      {"print", standard, [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE,
       {RecordedStatus(6), RecordedExec(6, "VT_EMPTY")}},
      {"print not enabled", [](RecordingObject& o) { o.statusFlags = OLECMDF_SUPPORTED; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE, {RecordedStatus(6)}},
      {"print status refused", [](RecordingObject& o) { o.statusResult = OLECMDERR_E_NOTSUPPORTED; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE, {RecordedStatus(6)}},
      {"command 4", standard, [](CInstanceFactory& f) { return f.SendCommand4(); }, TRUE,
       {RecordedStatus(4), RecordedExec(4, "VT_EMPTY")}},
      {"command 4 not enabled", [](RecordingObject& o) { o.statusFlags = OLECMDF_SUPPORTED; },
       [](CInstanceFactory& f) { return f.SendCommand4(); }, TRUE, {RecordedStatus(4)}},
      // Visibility needs no enabled flag, only a successful status.
      {"visibility not enabled", [](RecordingObject& o) { o.statusFlags = 0; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}},
      {"visibility status refused", [](RecordingObject& o) { o.statusResult = E_FAIL; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE, {RecordedStatus(52)}},
      {"command 70", standard, [&](CInstanceFactory& f) { return f.SendCommand70(number); }, FALSE,
       {RecordedStatus(70), RecordedExec(70, "VT_I4:5")}},
      {"no command target", [](RecordingObject& o) { o.offersCommandTarget = false; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, FALSE, {}},
      // Exceptions lose the command and keep the document.
      {"status throws", [](RecordingObject& o) { o.throwAt = RecordingObject::Throw::kInQueryStatus; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, FALSE, {RecordedStatus(52)}},
      {"exec throws", [](RecordingObject& o) { o.throwAt = RecordingObject::Throw::kInExec; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, FALSE,
       {RecordedStatus(6), RecordedExec(6, "VT_EMPTY")}},
      {"input cannot be copied", standard,
       [&](CInstanceFactory& f) { return f.SendCommand70(uncopyable); }, FALSE,
       {RecordedStatus(70)}},
  };
  // All cases share one factory, item and object, so a reference or a record left over from one
  // case would spoil the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to an obliging object before each case. prepare changes a single setting, and without
    // this reset the flags of "print not enabled", for example, would still hold in "command 4".
    object_.offersCommandTarget = true;
    object_.statusResult = S_OK;
    object_.statusFlags = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    object_.throwAt = RecordingObject::Throw::kNever;
    c.prepare(object_);
    // Taken after prepare and compared after the send: every reference acquired for the command
    // target has to be returned, also when QueryStatus or Exec throws or the input cannot be
    // copied.
    const LONG refsBefore = object_.refs;
    EXPECT_EQ(c.send(*factory_), c.result);
    // The whole list is compared, so this relies on TakeCalls emptying the record for the next
    // case.
    std::vector<std::string> calls = object_.TakeCalls();
    EXPECT_EQ(calls, c.calls) << Join(calls);
    EXPECT_EQ(object_.refs, refsBefore);
    // A failed or throwing command must not cost the document its item: the item stays listed, the
    // factory still points at it, and it keeps its object.
    EXPECT_TRUE(ItemInDocument(item_));
    EXPECT_EQ(factory_->m_pItem, item_);
    EXPECT_EQ(item_->m_lpObject, &object_);
  }
}

// With two items in the document the later one gets the command, and the earlier one must not see
// even a status query.
TEST_F(FrameTest, CommandsGoToTheItemAddedLast) {
  AttachObject();
  RecordingObject second;
  // Created with new and never deleted directly: the item joins the document, and Delete(TRUE)
  // below both removes and destroys it.
  auto* last = new CAXDocConCntrItem(doc_, factory_);
  // The pointer is stored by hand on the next line, so the reference that the item holds is
  // counted by hand too. It is given back by the Release below: the count goes from 1 to 2 and
  // back to 1.
  second.AddRef();
  last->m_lpObject = &second;
  EXPECT_TRUE(factory_->SendVisibility(1));
  EXPECT_TRUE(object_.TakeCalls().empty());
  EXPECT_EQ(second.TakeCalls(), (std::vector<std::string>{RecordedStatus(52),
                                                          RecordedExec(52, "VT_I4:1")}));
  // An item without an object yet, added last: nothing can be sent.
  auto* empty = new CAXDocConCntrItem(doc_, nullptr);
  // The last item decides alone. There is no falling back to the one before it, although that one
  // has an object and could take the command.
  EXPECT_FALSE(factory_->SendVisibility(1));
  EXPECT_TRUE(second.TakeCalls().empty());
  empty->Delete(TRUE);
  // Detached before Delete, which would otherwise close and release an object living on this
  // test's stack. The reference is returned explicitly instead.
  last->m_lpObject = nullptr;
  second.Release();
  last->Delete(TRUE);
  EXPECT_EQ(second.refs, 1);
}

TEST_F(FrameTest, CommandsWithoutADocumentAreNotSent) {
  // A factory built directly, with no document opened and no plug-in window given, in contrast to
  // the fixture's factory_.
  CInstanceFactory bare(CInstanceFactory::kResourceId, RUNTIME_CLASS(CAXDocConDoc),
                        RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CAXDocConView), nullptr);
  EXPECT_FALSE(bare.SendVisibility(1));
  EXPECT_FALSE(bare.PrintDocument());
  EXPECT_FALSE(bare.SendDocumentURL(L"http://example.test/"));
  // The requests need the plug-in window.
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"x");
  Var form;
  // Well formed for a submit, so the E_FAIL expected below stems from the missing window and not
  // from the input, which would give E_INVALIDARG.
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  VARIANT* noOut = nullptr;
  EXPECT_EQ(bare.PostMessageToHtml(&text), E_FAIL);
  EXPECT_EQ(bare.PostMessageToHtmlSubmit(&form, &noOut), E_FAIL);
  EXPECT_EQ(bare.PostMessageToHtmlOpenUrl(&form), E_FAIL);
  EXPECT_TRUE(page_.messages.empty());
}

// --- the request handlers on crafted input -----------------------------------------------

// A one-dimensional BSTR array whose descriptor points at our own slots, so
// that a write past its end would show in the guard slots behind it.
class GuardedArray {
 public:
  // elements may be at most kSlots, and must be smaller for any guard to remain. With 3 elements
  // slots 0 to 2 belong to the array and slot 3 is the guard; with 0 all four are guards.
  explicit GuardedArray(ULONG elements, LONG lowerBound = 0) {
    SafeArrayAllocDescriptorEx(VT_BSTR, 1, &array_);
    // FADF_BSTR makes the element functions copy and free the slots as texts. FADF_STATIC marks
    // the data as not allocated by the array, so that they do not try to free the slots' memory.
    array_->fFeatures |= FADF_BSTR | FADF_STATIC;
    array_->rgsabound[0].cElements = elements;
    array_->rgsabound[0].lLbound = lowerBound;
    // The descriptor points into this object, which therefore must not be copied or moved while
    // the array is in use.
    array_->pvData = slots_;
    for (ULONG i = elements; i < kSlots; ++i) slots_[i] = kGuard;
  }
  ~GuardedArray() {
    // Frees just the slots that count as elements, since a guard is no BSTR. A slot never filled
    // is null, which SysFreeString accepts.
    for (ULONG i = 0; i < array_->rgsabound[0].cElements; ++i) SysFreeString(slots_[i]);
    // The descriptor alone is destroyed: the data is a member of this object and goes with it.
    SafeArrayDestroyDescriptor(array_);
  }
  SAFEARRAY* array() const { return array_; }
  BSTR slot(ULONG i) const { return slots_[i]; }
  bool GuardsIntact() const {
    for (ULONG i = array_->rgsabound[0].cElements; i < kSlots; ++i)
      if (slots_[i] != kGuard) return false;
    return true;
  }

 private:
  static constexpr ULONG kSlots = 4;
  // A non-null marker that is compared as a pointer and never dereferenced or freed.
  BSTR const kGuard = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5A5A5A5A));
  BSTR slots_[kSlots] = {};
  SAFEARRAY* array_ = nullptr;
};

// The bytes of a VARIANT and, for an array, of its descriptor and elements:
// what a write of any kind would change.
std::string RawVariant(const VARIANT* v) {
  // Includes the array pointer itself, so an output whose array was exchanged for another one is
  // noticed as well.
  std::string raw(reinterpret_cast<const char*>(v), sizeof(VARIANT));
  if (!(V_VT(v) & VT_ARRAY) || V_ARRAY(v) == nullptr) return raw;
  const SAFEARRAY* array = V_ARRAY(v);
  // The product over all dimensions: the array of 3 by 2 used below has 6 elements.
  ULONG elements = 1;
  for (USHORT d = 0; d < array->cDims; ++d) elements *= array->rgsabound[d].cElements;
  // The descriptor holds the lock count, so a lock taken during a refused request and not given
  // back would show as a difference.
  raw.append(reinterpret_cast<const char*>(array), sizeof(SAFEARRAY));
  // For texts these bytes are the BSTR pointers, so a replaced element shows up without its text
  // being read. That also works for arrays whose label and real type disagree.
  raw.append(static_cast<const char*>(array->pvData), elements * array->cbElements);
  return raw;
}

// Keeps a null BSTR apart from an empty one, and takes the stored length, so embedded null
// characters survive.
std::wstring Text(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : L"(null)"; }

TEST_F(FrameTest, SubmitWritesOnlyTheSlotsTheOutputHas) {
  // after lists the expected slots: the first gets "", the second "2", and later ones keep "old".
  // An output too short for both values is still a success, and the message goes out regardless.
  const struct {
    ULONG elements;
    LONG lowerBound;
    std::vector<std::wstring> after;
  } cases[] = {
      {0, 0, {}},
      {1, 0, {L""}},
      {2, 0, {L"", L"2"}},
      {3, 7, {L"", L"2", L"old"}},
  };
  Var form;
  MakeBstrArray(&form, 0, {L"http://example.test/form", L"x", L"a=1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    page_.messages.clear();
    GuardedArray out(c.elements, c.lowerBound);
    for (ULONG i = 0; i < c.elements; ++i) {
      // SafeArrayPutElement counts from the lower bound, while slot() counts from 0: with lower
      // bound 7, indices 7, 8 and 9 fill slots 0, 1 and 2.
      LONG index = c.lowerBound + static_cast<LONG>(i);
      BSTR text = SysAllocString(L"old");
      ASSERT_EQ(SafeArrayPutElement(out.array(), &index, text), S_OK);
      // The array stored its own copy of the text, so this one is still ours to free.
      SysFreeString(text);
    }
    // Not a Var, because the array belongs to out, whose destructor disposes of it. Clearing the
    // VARIANT too would destroy the descriptor twice.
    VARIANT outVariant;
    V_VT(&outVariant) = VT_ARRAY | VT_BSTR;
    V_ARRAY(&outVariant) = out.array();
    VARIANT* outPointer = &outVariant;
    EXPECT_EQ(factory_->PostMessageToHtmlSubmit(&form, &outPointer), S_OK);
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_EQ(page_.messages[0].first, L"http://example.test/form");
    EXPECT_EQ(page_.messages[0].second, L"a=1");
    EXPECT_TRUE(out.GuardsIntact()) << "nothing written past the array's end";
    for (ULONG i = 0; i < c.elements; ++i) EXPECT_EQ(Text(out.slot(i)), c.after[i]) << i;
  }
}

// An output that cannot be written (here an array that can take no more
// locks, so SafeArrayPutElement fails) fails the request with that result.
TEST_F(FrameTest, SubmitFailsWhenItsOutputCannotBeWritten) {
  Var form;
  MakeBstrArray(&form, 0, {L"http://example.test/form", L"x", L"a=1"});
  Var out;
  MakeBstrArray(&out, 0, {L"old", L"older"});
  SAFEARRAY* array = V_ARRAY(&out);
  // Restored after the request. SafeArrayAccessData below needs to take a lock itself, and an
  // array that still counts as locked cannot be destroyed.
  const ULONG locks = array->cLocks;
  array->cLocks = 0xFFFF;  // the most locks an array takes
  VARIANT* outPointer = &out;
  EXPECT_EQ(factory_->PostMessageToHtmlSubmit(&form, &outPointer), E_UNEXPECTED);
  array->cLocks = locks;
  BSTR* slots = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&slots)), S_OK);
  EXPECT_EQ(Text(slots[0]), L"old");
  EXPECT_EQ(Text(slots[1]), L"older");
  SafeArrayUnaccessData(array);
}

TEST_F(FrameTest, RequestsRefuseWhatIsNotAOneDimensionalBstrArray) {
  // The builders capture nothing, so they convert to the plain function pointers of the table.
  auto twoDimensions = [](VARIANT* v) {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreate(VT_BSTR, 2, bounds);
  };
  // Three elements, enough for a submit, so the refusal must come from the element type. The
  // VARIANT claims texts while the array itself was created for VARIANTs: the label alone proves
  // nothing.
  auto variantsLabelledBstr = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  };
  auto numbersLabelledBstr = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_I4, 0, 3);
  };
  auto byReference = [](VARIANT* v) {
    // Static, because the VARIANT keeps the address of this variable after the lambda has
    // returned.
    static BSTR text = SysAllocString(L"x");
    V_VT(v) = VT_BSTR | VT_BYREF;
    V_BSTRREF(v) = &text;
  };
  auto shortArray = [](VARIANT* v) { MakeBstrArray(v, 0, {L"u", L"t"}); };
  // The elements have indices -2, -1 and 0. A reader that assumed a lower bound of 0 would take
  // the last text for the URL.
  auto form = [](VARIANT* v) { MakeBstrArray(v, -2, {L"u", nullptr, L"f"}); };
  auto twoSlots = [](VARIANT* v) { MakeBstrArray(v, 0, {nullptr, nullptr}); };
  auto nothing = [](VARIANT*) {};
  // Texts by their type, but without the flag that makes the array's own
  // element functions treat them as texts.
  auto unflaggedTexts = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_BSTR, 0, 3);
    V_ARRAY(v)->fFeatures &= ~FADF_BSTR;
  };
  const struct {
    const char* name;
    DWORD request;
    void (*in)(VARIANT*);
    void (*out)(VARIANT*);
    HRESULT result;
    std::vector<std::wstring> sent;  // URL and second text of the message, or nothing
  } cases[] = {
      {"submit: two dimensions", 72, twoDimensions, twoSlots, E_INVALIDARG, {}},
      {"submit: variants labelled as texts", 72, variantsLabelledBstr, twoSlots, E_INVALIDARG, {}},
      {"submit: numbers labelled as texts", 72, numbersLabelledBstr, twoSlots, E_INVALIDARG, {}},
      {"submit: a text by reference", 72, byReference, twoSlots, E_INVALIDARG, {}},
      {"submit: two elements", 72, shortArray, twoSlots, E_INVALIDARG, {}},
      {"submit: output of two dimensions", 72, form, twoDimensions, E_INVALIDARG, {}},
      {"submit: output of numbers", 72, form, numbersLabelledBstr, E_INVALIDARG, {}},
      {"submit: unflagged texts", 72, unflaggedTexts, twoSlots, E_INVALIDARG, {}},
      {"submit: output of unflagged texts", 72, form, unflaggedTexts, E_INVALIDARG, {}},
      {"submit: from lower bound -2, a null text", 72, form, twoSlots, S_OK, {L"u", L"f"}},
      {"submit: no output", 72, form, nothing, S_OK, {L"u", L"f"}},
      {"open: two dimensions", 73, twoDimensions, nothing, E_INVALIDARG, {}},
      {"open: variants labelled as texts", 73, variantsLabelledBstr, nothing, E_INVALIDARG, {}},
      {"open: one element", 73, [](VARIANT* v) { MakeBstrArray(v, 0, {L"u"}); }, nothing,
       E_INVALIDARG, {}},
      {"open: URL and null target", 73, [](VARIANT* v) { MakeBstrArray(v, 3, {L"u", nullptr}); },
       nothing, S_OK, {L"u", L""}},
      {"open: no input", 73, nothing, nothing, S_OK, {}},
  };
  // The open-URL rows depend on this: with forwarding off the request gives E_FAIL, as
  // OpenUrlFollowsTheLastErrorOfTheSendOnly shows, and the shape of the input would go untested.
  ASSERT_EQ(factory_->m_bAllowOpenURL, 1) << "forwarding is on until the plug-in turns it off";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    Var in, out;
    c.in(&in);
    c.out(&out);
    // Only a real array of texts can be read back as text.
    const std::string outBefore = RawVariant(&out);
    VARIANT* outPointer = &out;
    HRESULT hr = c.request == 72 ? factory_->PostMessageToHtmlSubmit(&in, &outPointer)
                                 : factory_->PostMessageToHtmlOpenUrl(&in);
    EXPECT_EQ(Hex(hr), Hex(c.result));
    // Sending nothing is not the same as failing: "open: no input" expects S_OK without a message.
    if (c.sent.empty()) {
      EXPECT_TRUE(page_.messages.empty());
      EXPECT_EQ(RawVariant(&out), outBefore) << "the output is left as it was";
    } else {
      ASSERT_EQ(page_.messages.size(), 1u);
      EXPECT_EQ(page_.messages[0].first, c.sent[0]);
      EXPECT_EQ(page_.messages[0].second, c.sent[1]);
    }
    if (V_VT(&in) == (VT_BSTR | VT_BYREF)) V_VT(&in) = VT_EMPTY;  // the text is not ours to free
  }
}

TEST_F(FrameTest, OpenUrlFollowsTheLastErrorOfTheSendOnly) {
  // The result hangs on the last error after the send. "Delivered after an earlier error" passes
  // only if the old error is cleared beforehand, and "not delivered" expects E_FAIL although the
  // page did record the message.
  const struct {
    const char* name;
    int allow;
    DWORD errorBefore;  // set by an unrelated earlier call
    DWORD errorInSend;  // set while the message is handled
    HRESULT result;
    bool sent;
  } cases[] = {
      {"delivered", 1, 0, 0, S_OK, true},
      {"delivered after an earlier error", 1, ERROR_ACCESS_DENIED, 0, S_OK, true},
      {"not delivered", 1, 0, ERROR_INVALID_WINDOW_HANDLE, E_FAIL, true},
      {"forwarding off", 0, 0, 0, E_FAIL, false},
  };
  Var in;
  MakeBstrArray(&in, 0, {L"http://example.test/next", L"_blank"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    factory_->m_bAllowOpenURL = c.allow;
    page_.errorToSet = c.errorInSend;
    // Set directly before the request, since other calls in between could change the thread's last
    // error.
    SetLastError(c.errorBefore);
    EXPECT_EQ(Hex(factory_->PostMessageToHtmlOpenUrl(&in)), Hex(c.result));
    page_.errorToSet = 0;
    ASSERT_EQ(page_.messages.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML Open URL!");
      EXPECT_EQ(page_.messages[0].first, L"http://example.test/next");
      EXPECT_EQ(page_.messages[0].second, L"_blank");
    }
  }
}

TEST_F(ServerFrameTest, OpenUrlReachesThePageWhileForwardingIsOn) {
  std::string line = ServerRequest(73, kOpenInput, "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(S_OK)) << line;
  ASSERT_EQ(page_.messages.size(), 1u);
  EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML Open URL!");
  EXPECT_EQ(page_.messages[0].first, L"http://example.test/next");
  EXPECT_EQ(page_.messages[0].second, L"_self");

  factory_->m_bAllowOpenURL = 0;
  line = ServerRequest(73, kOpenInput, "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(E_FAIL)) << line;
  // The list was not cleared after the first request, so a count still at 1 means that the second
  // one sent nothing.
  EXPECT_EQ(page_.messages.size(), 1u);
}

// The three requests, with forwarding of open-URL requests left on, reach
// the stand-in browser's plug-in window under their registered names.
TEST(ServerRequests, AllThreeReachTheBrowserWhileForwardingIsOn) {
  ASSERT_TRUE(docserver::Reset());
  StandinBrowser browser;
  ASSERT_TRUE(browser.CreateWindows(480, 360));
  const std::wstring path = WriteTempDocument(L"container_frame_requests.pdf");
  ASSERT_FALSE(path.empty());

  CInstanceFactory* factory = CInstanceFactory::CreateFactory(browser.PluginWindow());
  ASSERT_NE(factory, nullptr);
  // The hand-over text: the path of the file, the separator, then the document's URL.
  ASSERT_TRUE(factory->OpenItemFile(CString(path.c_str()) + L"|||http://example.test/r.pdf"));
  docserver::LogCursor log;
  const struct {
    DWORD id;
    const char* in;
    const wchar_t* name;
    const wchar_t* first;
    const wchar_t* second;
  } requests[] = {
      {71, "VT_BSTR:\"note\"", L"Post Message to HTML!", L"note", L""},
      {72, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"http://example.test/f\",\"x\",\"q=1\"}",
       L"Post Message to HTML Submit!", L"http://example.test/f", L"q=1"},
      {73, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/o\",\"_blank\"}",
       L"Post Message to HTML Open URL!", L"http://example.test/o", L"_blank"},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.id);
    ASSERT_TRUE(docserver::RequestCallback(r.id, r.in, "VT_EMPTY"));
    std::string line;
    // Waits for the line that carries the result, so each request has been answered before the
    // next is made and the messages arrive in table order.
    ASSERT_TRUE(log.WaitFor("* >IOleCommandTarget::Exec id=" + std::to_string(r.id) + " *", 5000,
                            &line));
    EXPECT_EQ(LineField(line, "result"), Hex(S_OK));
  }
  ASSERT_EQ(browser.Messages().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(browser.Messages()[i].name, requests[i].name);
    EXPECT_EQ(browser.Messages()[i].first, requests[i].first);
    EXPECT_EQ(browser.Messages()[i].second, requests[i].second);
  }
  EXPECT_EQ(browser.Messages()[0].variantType, VT_BSTR);

  // The container goes first, because the document it shows was opened from the file deleted next.
  EndContainer(factory);
  DeleteFileW(path.c_str());
}

// ------------------------------------------------------------ the system test

bool UnderWine() {
  // Wine's ntdll exports this function and the one in Windows does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SystemVersion, OnlyVersion52CountsAsServer2003) {
  if (!UnderWine()) GTEST_SKIP() << "the version is chosen through Wine's per-program setting";
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, n);
  // Keeps the trailing backslash, so the probe's file name can be appended directly: "C:\t\a.exe"
  // becomes "C:\t\".
  folder.resize(folder.find_last_of(L'\\') + 1);
  const std::wstring probe = folder + L"container_osver_probe.exe";
  // Wine matches this key by program name, so the chosen version applies to the probe and leaves
  // the running test program alone.
  const wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\container_osver_probe.exe";
  // The setting goes with the test, however it ends.
  struct KeyRemoval {
    const wchar_t* key;
    ~KeyRemoval() { RegDeleteTreeW(HKEY_CURRENT_USER, key); }
  } removal{kKey};
  // The 64-bit Windows XP shares version 5.2 with Server 2003, so it counts as a match too. The
  // neighbours 5.1 and 6.0 must not.
  const struct {
    const wchar_t* version;
    DWORD major, minor;
    bool server2003;
  } cases[] = {
      {L"winxp", 5, 1, false}, {L"winxp64", 5, 2, true}, {L"win2003", 5, 2, true},
      {L"vista", 6, 0, false}, {L"win7", 6, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)));
    // Written before the probe starts, as a process keeps the version it started with. The size is
    // in bytes and includes the terminator: "winxp" takes (5 + 1) * 2 = 12.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Version", REG_SZ, c.version,
                              static_cast<DWORD>((wcslen(c.version) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    // Quoted because the folder may contain spaces, and held in a string of its own because
    // CreateProcessW may write to the command line buffer.
    std::wstring command = L"\"" + probe + L"\"";
    ASSERT_TRUE(CreateProcessW(probe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The probe packs its answer into the exit code: the major version from bit 16 up, the minor
    // in bits 8 to 15, the verdict in bit 0. Version 5.2 with a positive verdict can read
    // 0x00050201.
    EXPECT_EQ(code >> 16, c.major);
    EXPECT_EQ((code >> 8) & 0xFF, c.minor);
    EXPECT_EQ((code & 1) != 0, c.server2003);
  }
}


}  // namespace
