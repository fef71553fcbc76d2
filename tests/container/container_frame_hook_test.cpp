// The frame hook (FrameHook.cpp), in process: its answers by what its item
// is, and a hook the stand-in server still holds after its item went.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"

namespace {

using namespace frametest;

// --- the frame hook on items of every kind -------------------------------------------------

// An item whose OLE command map takes request 72 itself.
class MappedItem : public CAXDocConCntrItem {
 public:
  MappedItem() : CAXDocConCntrItem(nullptr, nullptr) {}
  DECLARE_OLECMD_MAP()
};
BEGIN_OLECMD_MAP(MappedItem, CAXDocConCntrItem)
  ON_OLECMD(nullptr, 72, 0xE150)
END_OLECMD_MAP()

TEST_F(FrameTest, HookAnswersByWhatItsItemIs) {
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"x");
  Var form;
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  struct Case {
    const char* name;
    std::function<COleClientItem*()> make;
    HRESULT post, submit, open, other;
  };
  const Case cases[] = {
      {"not a document-object item", [] { return new COleClientItem(nullptr); },
       OLECMDERR_E_UNKNOWNGROUP, OLECMDERR_E_UNKNOWNGROUP, OLECMDERR_E_UNKNOWNGROUP,
       OLECMDERR_E_UNKNOWNGROUP},
      {"another container's item", [] { return new COleDocObjectItem(nullptr); }, S_OK, E_FAIL,
       E_FAIL, OLECMDERR_E_NOTSUPPORTED},
      {"our item without a factory", [] { return new CAXDocConCntrItem(nullptr, nullptr); }, S_OK,
       E_FAIL, E_FAIL, OLECMDERR_E_NOTSUPPORTED},
      // The item's own command map takes 72 first; with no view to route it
      // to, it is disabled, and the request handler is never reached.
      {"an item that maps 72", [] { return new MappedItem(); }, S_OK, OLECMDERR_E_DISABLED, E_FAIL,
       OLECMDERR_E_NOTSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    COleClientItem* item = c.make();
    auto* hook = new CAXDocContFrameHook(nullptr, item);
    auto* target = reinterpret_cast<IOleCommandTarget*>(hook->GetInterface(&IID_IOleCommandTarget));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Hex(target->Exec(nullptr, 71, 0, &text, nullptr)), Hex(c.post));
    EXPECT_EQ(Hex(target->Exec(nullptr, 72, 0, &form, nullptr)), Hex(c.submit));
    EXPECT_EQ(Hex(target->Exec(nullptr, 73, 0, &form, nullptr)), Hex(c.open));
    EXPECT_EQ(Hex(target->Exec(nullptr, 74, 0, &text, nullptr)), Hex(c.other));
    EXPECT_TRUE(page_.messages.empty());
    OLECMD command = {71, 0};
    HRESULT status = target->QueryStatus(nullptr, 1, &command, nullptr);
    EXPECT_EQ(Hex(status), Hex(c.other == OLECMDERR_E_UNKNOWNGROUP ? OLECMDERR_E_UNKNOWNGROUP : S_OK));
    EXPECT_EQ(command.cmdf, 0u);
    target->Release();  // the hook's own reference: the hook goes
    item->InternalRelease();
  }
}


TEST_F(ServerFrameTest, HookPassesTheServersOwnVariantAndKeepsTheLastErrorRule) {
  IOleCommandTarget* target = HeldHookTarget();
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"to the page");
  EXPECT_EQ(target->Exec(nullptr, 71, 0, &text, nullptr), S_OK);
  ASSERT_EQ(page_.messages.size(), 1u);
  EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML!");
  EXPECT_EQ(page_.messages[0].wParam, reinterpret_cast<WPARAM>(&text.v)) << "not a copy";

  Var open;
  MakeBstrArray(&open, 0, {L"http://example.test/next", L"_top"});
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(target->Exec(nullptr, 73, 0, &open, nullptr), S_OK);
  ASSERT_EQ(page_.messages.size(), 2u);
  EXPECT_EQ(page_.messages[1].second, L"_top");
}

TEST_F(ServerFrameTest, HookAnswersUnexpectedOnceItsItemIsNoLongerShown) {
  IOleCommandTarget* target = HeldHookTarget();
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"late");
  Var form;
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  auto requestsAreRefused = [&] {
    for (DWORD id : {71u, 72u, 73u}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Hex(target->Exec(nullptr, id, 0, id == 71 ? &text : &form, nullptr)),
                Hex(E_UNEXPECTED));
    }
    EXPECT_TRUE(page_.messages.empty());
  };

  // The item is not the container's current one.
  factory_->m_pItem = nullptr;
  requestsAreRefused();
  factory_->m_pItem = item_;
  EXPECT_EQ(target->Exec(nullptr, 71, 0, &text, nullptr), S_OK);
  page_.messages.clear();

  // Deactivated in place while the server keeps its frame.
  ASSERT_TRUE(docserver::SetKeepFrameAfterDeactivate(true));
  item_->Deactivate();
  ASSERT_TRUE(log_.WaitFor("* Server::FrameKept frame=nonnull*", 5000));
  EXPECT_FALSE(item_->IsInPlaceActive());
  std::string line = ServerRequest(71, "VT_BSTR:\"late\"", "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(E_UNEXPECTED)) << line;
  line = ServerRequest(72, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"u\",\"x\",\"f\"}",
                       "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}");
  EXPECT_EQ(LineField(line, "result"), Hex(E_UNEXPECTED)) << line;
  EXPECT_EQ(LineField(line, "out_after"), "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}");
  requestsAreRefused();

  // The item gone: the hook we hold outlives it.
  factory_->DeleteItem();
  EXPECT_EQ(factory_->m_pItem, nullptr);
  requestsAreRefused();
  OLECMD command = {71, 0};
  EXPECT_EQ(Hex(target->QueryStatus(nullptr, 1, &command, nullptr)), Hex(OLECMDERR_E_UNKNOWNGROUP));
  target_->Release();
  target_ = nullptr;
  // The container goes on: a new document opens in it.
  ASSERT_TRUE(factory_->OpenItemFile(CString(path_.c_str()) + L"|||http://example.test/doc.pdf"));
  item_ = factory_->m_pItem;
  pid_ = LatestServer();
  line = ServerRequest(71, "VT_BSTR:\"again\"", "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(S_OK)) << line;
  EXPECT_EQ(page_.messages.size(), 1u);
}

}  // namespace
