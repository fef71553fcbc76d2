// The container's commands to the stand-in server (QueryStatus, Exec with
// every VARIANT kind the bridge uses) and the server's requests back through
// the container's in-place frame, malformed ones included.
#include "server_session.h"

#include <gtest/gtest.h>
#include <oleauto.h>

namespace {

using docserver::LineField;

class Commands : public DocServerTest {};

// {3B6E4A10-7E2C-4C59-9D52-11A0E5B3C001}: a group no party knows.
const GUID kOtherGroup = {0x3B6E4A10, 0x7E2C, 0x4C59, {0x9D, 0x52, 0x11, 0xA0, 0xE5, 0xB3, 0xC0, 0x01}};

// Returns a pointer with a reference the caller must release. On failure it is null and the check
// here does not stop the test, so callers assert on it before use.
IOleCommandTarget* CommandTarget(IOleObject* object) {
  IOleCommandTarget* target = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
  return target;
}

TEST_F(Commands, QueryStatusAnswersAsSetAtEachCall) {
  ServerSession s;
  // A fatal failure inside a helper only leaves the helper, so the wrapper is needed to end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(s.Start());
  IOleCommandTarget* target = CommandTarget(s.object);
  ASSERT_NE(target, nullptr);
  // The row order matters, because what is set for an id lasts: id 6 is first asked with nothing
  // set, then with printing disabled, and last with it enabled again. The row for id 49 shows that
  // flags still come back when the call itself returns E_FAIL.
  const struct {
    DWORD id;
    bool set;
    DWORD flags;
    HRESULT result;
    DWORD expectedFlags;
  } cases[] = {
      {6, false, 0, S_OK, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
      {6, true, OLECMDF_SUPPORTED, S_OK, OLECMDF_SUPPORTED},  // print not enabled
      {4, true, 0, OLECMDERR_E_NOTSUPPORTED, 0},
      {49, true, OLECMDF_SUPPORTED | OLECMDF_ENABLED, E_FAIL, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
      {52, true, OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED, S_OK,
       OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED},
      {6, true, OLECMDF_SUPPORTED | OLECMDF_ENABLED, S_OK, OLECMDF_SUPPORTED | OLECMDF_ENABLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.set) {
      ASSERT_TRUE(docserver::SetQueryStatus(c.id, c.flags, c.result));
    }
    // The flags start at 0, so any bits found afterwards came from the server.
    OLECMD command = {c.id, 0};
    EXPECT_EQ(target->QueryStatus(nullptr, 1, &command, nullptr), c.result);
    EXPECT_EQ(command.cmdf, c.expectedFlags);
    std::string line;
    ASSERT_TRUE(s.log.WaitFor("* IOleCommandTarget::QueryStatus *", 2000, &line));
    EXPECT_EQ(LineField(line, "group"), "null");
    EXPECT_EQ(LineField(line, "count"), "1");
    EXPECT_EQ(LineField(line, "id"), std::to_string(c.id));
    EXPECT_EQ(LineField(line, "flags"), docserver::HexText(c.expectedFlags));
    EXPECT_EQ(LineField(line, "result"), HrText(c.result));
  }
  OLECMD command = {6, 0};
  // Id 6 is supported in the null group at this point, so the error must come from the group
  // alone.
  EXPECT_EQ(target->QueryStatus(&kOtherGroup, 1, &command, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  target->Release();
  // Answering a status query must not make the server call back into the container.
  EXPECT_TRUE(TakeCalls().empty());
  s.Finish();
}

TEST_F(Commands, ExecLogsEachVariantKindAsItArrived) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  IOleCommandTarget* target = CommandTarget(s.object);
  ASSERT_NE(target, nullptr);
  // The frame's window handle is narrowed to a LONG to fit a VT_I4. The server tests the value it
  // receives, so this row expects is_window=1 and the row with 0 expects is_window=0.
  const std::string frame =
      std::to_string(static_cast<LONG>(reinterpret_cast<LONG_PTR>(s.container.frameWindow())));
  // The rows keep similar values apart: an empty BSTR, a null BSTR, a null array and no VARIANT at
  // all must each be logged as what they are. Id 99 is refused, yet its arguments are still
  // logged.
  const struct {
    DWORD id;
    std::string in, out;
    HRESULT result;
    std::string extra;  // a field the server adds for this command
  } cases[] = {
      {6, "VT_EMPTY", "VT_EMPTY", S_OK, ""},
      {49, "VT_BSTR:\"http://example.test/a doc.pdf?x=1&y=\\\"2\\\"\"", "VT_EMPTY", S_OK, ""},
      {50, "VT_BSTR:\"page=3&zoom=80\"", "VT_BSTR:\"application/pdf\"", S_OK, ""},
      {50, "VT_BSTR:\"\"", "VT_BSTR:null", S_OK, ""},
      {51, "VT_I4:" + frame, "VT_EMPTY", S_OK, "is_window=1"},
      {51, "VT_I4:0", "VT_EMPTY", S_OK, "is_window=0"},
      {52, "VT_I4:1", "VT_EMPTY", S_OK, ""},
      {52, "VT_I4:0", "VT_EMPTY", S_OK, ""},
      {4, "VT_EMPTY", "VT_EMPTY", S_OK, ""},
      {70, "VT_INT:-7", "VT_EMPTY", S_OK, ""},
      {70, "VT_BOOL:-1", "VT_BOOL:0", S_OK, ""},
      {70, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"one\",null,\"caf\xC3\xA9\"}", "VT_EMPTY", S_OK, ""},
      {70, "VT_ARRAY|VT_BSTR:null", "VT_EMPTY", S_OK, ""},
      {70, "VT_BSTR:null", "null", S_OK, ""},
      {70, "null", "null", S_OK, ""},
      {99, "VT_I4:5", "VT_EMPTY", OLECMDERR_E_NOTSUPPORTED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.in + " " + c.out);
    VARIANT in, out;
    VariantInit(&in);
    VariantInit(&out);
    // The text null means that no VARIANT is passed, which differs from VT_BSTR:null, a VARIANT
    // holding a null string. The flags carry that difference to the pointers given to Exec.
    bool inNull = false, outNull = false;
    ASSERT_TRUE(docserver::VariantFromText(c.in, &in, &inNull));
    ASSERT_TRUE(docserver::VariantFromText(c.out, &out, &outNull));
    EXPECT_EQ(target->Exec(nullptr, c.id, OLECMDEXECOPT_DODEFAULT, inNull ? nullptr : &in,
                           outNull ? nullptr : &out),
              c.result);
    // The test still owns the strings and arrays in both VARIANTs after the call and must clear
    // them in each round.
    VariantClear(&in);
    VariantClear(&out);
    std::string line;
    ASSERT_TRUE(s.log.WaitFor("* IOleCommandTarget::Exec *", 2000, &line));
    EXPECT_EQ(LineField(line, "group"), "null");
    EXPECT_EQ(LineField(line, "id"), std::to_string(c.id));
    EXPECT_EQ(LineField(line, "opt"), "0");
    EXPECT_EQ(LineField(line, "in"), c.in);
    EXPECT_EQ(LineField(line, "out"), c.out);
    EXPECT_EQ(LineField(line, "result"), HrText(c.result));
    if (!c.extra.empty()) {
      EXPECT_NE(line.find(" " + c.extra), std::string::npos) << line;
    }
  }
  EXPECT_EQ(target->Exec(&kOtherGroup, 6, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr),
            OLECMDERR_E_UNKNOWNGROUP);
  target->Release();
  EXPECT_TRUE(TakeCalls().empty());
  s.Finish();
}

// A null group pointer means that no group is sent, while the text null in the input or output
// means that no VARIANT is sent.
struct Callback {
  DWORD id;
  const GUID* group;
  const char* in;
  const char* out;
  HRESULT answer;         // what the container's frame returns
  const char* outAfter;   // what the server sees in its output VARIANT afterwards
};

// Requests one callback and checks both ends of the call.
void CheckCallback(ServerSession& s, const Callback& c) {
  SCOPED_TRACE(std::to_string(c.id) + " " + c.in + " " + c.out);
  // The frame's answer has to be in place before the request goes out, since the server may call
  // at once.
  s.container.options.execResults[c.id] = c.answer;
  size_t before = s.container.execs.size();
  ASSERT_TRUE(docserver::RequestCallback(c.id, c.in, c.out, c.group, s.pid));
  std::string line;
  // The > marks a call made by the server. Its line holds the result and the output afterwards, so
  // once it appears the frame has returned and its record can be read.
  ASSERT_TRUE(s.log.WaitFor("* >IOleCommandTarget::Exec id=" + std::to_string(c.id) + " *", 5000, &line));
  // Comparing with the earlier count proves that this request caused exactly one call, so the last
  // record belongs to it.
  ASSERT_EQ(s.container.execs.size(), before + 1);
  const ExecRecord& got = s.container.execs.back();
  std::string group = "null";
  if (c.group) {
    wchar_t text[40];
    // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
    StringFromGUID2(*c.group, text, 40);
    group = docserver::Utf8FromWide(text);
  }
  EXPECT_EQ(got.group, group);
  EXPECT_EQ(got.id, c.id);
  EXPECT_EQ(got.option, 0u);
  EXPECT_EQ(got.in, c.in);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(LineField(line, "result"), HrText(c.answer));
  EXPECT_EQ(LineField(line, "out_after"), c.outAfter);
}

TEST_F(Commands, CallbacksArriveAtTheFrameCommandTarget) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  ASSERT_EQ(s.Load(), S_OK);
  ASSERT_NO_FATAL_FAILURE(s.Activate());
  // For id 72 the frame fills an output array of two elements with an empty text and 2, counting
  // from the array's own lower bound: in the one-based row, old at index 1 is replaced. An output
  // array with one element comes back untouched. The malformed rows still expect S_OK, the answer
  // configured for the frame.
  const Callback cases[] = {
      {71, nullptr, "VT_BSTR:\"message to the page\"", "VT_EMPTY", S_OK, "VT_EMPTY"},
      {72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"http://example.test/submit\",\"unused\",\"a=1&b=2\"}",
       "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}", S_OK, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}"},
      {73, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/\",\"_blank\"}", "VT_EMPTY",
       E_FAIL, "VT_EMPTY"},
      {12345, nullptr, "VT_I4:5", "VT_EMPTY", OLECMDERR_E_NOTSUPPORTED, "VT_EMPTY"},
      {71, &kOtherGroup, "VT_BSTR:\"grouped\"", "VT_EMPTY", S_OK, "VT_EMPTY"},
      // Malformed requests: a wrong type, short arrays, null texts and arrays,
      // no VARIANT at all, a one-based array.
      {72, nullptr, "VT_I4:72", "VT_EMPTY", S_OK, "VT_EMPTY"},
      {72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=1,\"short\"}", "VT_ARRAY|VT_BSTR:{lb=0,n=1,null}", S_OK,
       "VT_ARRAY|VT_BSTR:{lb=0,n=1,null}"},
      {72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=3,null,null,null}", "null", S_OK, "null"},
      {72, nullptr, "VT_ARRAY|VT_BSTR:{lb=1,n=3,\"u\",\"x\",\"f\"}", "VT_ARRAY|VT_BSTR:{lb=1,n=2,\"old\",null}",
       S_OK, "VT_ARRAY|VT_BSTR:{lb=1,n=2,\"\",\"2\"}"},
      {73, nullptr, "VT_ARRAY|VT_BSTR:null", "VT_EMPTY", S_OK, "VT_EMPTY"},
      {73, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=0}", "VT_EMPTY", S_OK, "VT_EMPTY"},
      {71, nullptr, "null", "null", S_OK, "null"},
      {71, nullptr, "VT_BSTR:null", "VT_EMPTY", S_OK, "VT_EMPTY"},
  };
  // Set once for the whole table, as the checks after the loop only ask whether each call came at
  // all; the number of calls per request is checked through the exec records.
  SET_EXPECT(Frame_QI_IOleCommandTarget);
  SET_EXPECT(Frame_Exec);
  for (const Callback& c : cases) CheckCallback(s, c);
  CHECK_CALLED(Frame_QI_IOleCommandTarget);
  CHECK_CALLED(Frame_Exec);
  TakeCalls();
  // A request the server cannot read is refused without a call.
  ASSERT_TRUE(docserver::RequestCallback(71, "VT_BSTR:unquoted", "VT_EMPTY", nullptr, s.pid));
  EXPECT_TRUE(s.log.WaitFor("* Server::Callback result=0x80070057 reason=request *", 5000));
  ASSERT_NO_FATAL_FAILURE(s.Deactivate());
  s.Finish();
}

TEST_F(Commands, CallbackAfterInPlaceDeactivation) {
  // Three outcomes of a late request: without a frame the server reports E_UNEXPECTED, with a kept
  // and still connected frame the call goes through, and with a disconnected one it stops at the
  // interface query.
  const struct {
    const char* name;
    bool keepFrame;
    bool disconnect;
    bool arrives;
    const char* logged;  // pattern of the server's line for the request
  } cases[] = {
      {"frame released", false, false, false, "* Server::Callback id=71 result=0x8000FFFF reason=noframe"},
      {"stale frame kept", true, false, true, "* >IOleCommandTarget::Exec id=71 * result=0x00000000 *"},
      {"stale frame disconnected", true, true, false, "* >IUnknown::QueryInterface object=frame *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from a reset server and opens its own session, so the setting of one row
    // does not reach the next.
    ASSERT_TRUE(docserver::Reset());
    ASSERT_TRUE(docserver::SetKeepFrameAfterDeactivate(c.keepFrame));
    ServerSession s;
    s.container.options.disconnectFrameOnInPlaceDeactivate = c.disconnect;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_EQ(s.Load(), S_OK);
    ASSERT_NO_FATAL_FAILURE(s.Activate());
    ASSERT_NO_FATAL_FAILURE(s.Deactivate());
    // The expectations are set only where the call should arrive; in the other rows a call to the
    // frame would count as unexpected and fail the test.
    if (c.arrives) {
      SET_EXPECT(Frame_QI_IOleCommandTarget);
      SET_EXPECT(Frame_Exec);
    }
    ASSERT_TRUE(docserver::RequestCallback(71, "VT_BSTR:\"late\"", "VT_EMPTY", nullptr, s.pid));
    std::string line;
    ASSERT_TRUE(s.log.WaitFor(c.logged, 5000, &line));
    if (c.arrives) {
      CHECK_CALLED(Frame_QI_IOleCommandTarget);
      CHECK_CALLED(Frame_Exec);
      ASSERT_EQ(s.container.execs.size(), 1u);
      EXPECT_EQ(s.container.execs[0].in, "VT_BSTR:\"late\"");
    } else {
      // The log line alone would not prove that nothing arrived, so the container's own record is
      // checked as well.
      EXPECT_TRUE(s.container.execs.empty());
    }
    if (c.disconnect) {
      // The proxy of a disconnected frame fails the query (Wine answers
      // E_NOINTERFACE), no Exec is made, and the server goes on.
      EXPECT_NE(LineField(line, "result"), HrText(S_OK));
      EXPECT_TRUE(s.log.Matching("* >IOleCommandTarget::Exec *").empty());
    }
    TakeCalls();
    s.Finish();
  }
}

}  // namespace
