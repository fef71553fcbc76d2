// The container's commands to the document server and the server's requests
// to the page, end to end: the stand-in browser loads the real module, the
// container opens a document in the stand-in server, and every command is
// read back from the server's log, every request at the browser's window.
#include <gtest/gtest.h>
#include <windows.h>
#include <docobj.h>

#include <string>
#include <vector>

#include "BrowserPage.h"
#include "docserver_control.h"

namespace {

using docserver::LineEvent;
using docserver::LineField;

// {3B6E4A10-7E2C-4C59-9D52-11A0E5B3C002}: a command group nobody knows.
const GUID kOtherGroup = {0x3B6E4A10, 0x7E2C, 0x4C59, {0x9D, 0x52, 0x11, 0xA0, 0xE5, 0xB3, 0xC0, 0x02}};

const char kDocumentUrl[] = "http://example.test/docs/sample.pdf";

std::string Hex(HRESULT hr) { return docserver::HexText(static_cast<unsigned long>(hr)); }

// A command the server received, as the fields that matter to the protocol.
std::string Received(const std::string& line) {
  std::string event = LineEvent(line);
  if (event == "IOleCommandTarget::QueryStatus")
    return "QueryStatus id=" + LineField(line, "id") + " group=" + LineField(line, "group") +
           " count=" + LineField(line, "count") + " text=" + LineField(line, "text");
  if (event == "IOleCommandTarget::Exec")
    return "Exec id=" + LineField(line, "id") + " group=" + LineField(line, "group") +
           " opt=" + LineField(line, "opt") + " in=" + LineField(line, "in") +
           " out=" + LineField(line, "out");
  if (event == "IPersistFile::Load") return "Load";
  if (event == "IOleObject::DoVerb") return "DoVerb verb=" + LineField(line, "verb");
  return event;
}

std::string QueryStatus(int id) {
  return "QueryStatus id=" + std::to_string(id) + " group=null count=1 text=null";
}
std::string Exec(int id, const std::string& in, const std::string& out = "VT_EMPTY") {
  return "Exec id=" + std::to_string(id) + " group=null opt=0 in=" + in + " out=" + out;
}

template <class T>
std::string Join(const std::vector<T>& items) {
  std::string text;
  for (const T& item : items) text += std::string(text.empty() ? "" : "\n  ") + item;
  return text;
}

class ContainerCommands : public ::testing::Test {
 protected:
  // A page whose document the server shows, with the first visibility
  // reports (frame shown, browser window enabled) already in.
  void SetUp() override {
    ASSERT_TRUE(page_.Open());
    StandinBrowser::StreamOptions options;
    options.url = kDocumentUrl;
    ASSERT_EQ(browser_.StreamDocument({'%', 'P', 'D', 'F', '-', '1', '.', '4'}, options),
              NPERR_NO_ERROR);
    ASSERT_TRUE(page_.WaitForServer("* >IOleInPlaceSite::OnUIActivate *"));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(page_.WaitForServer(kVisibilityExec, 5000));
  }

  void TearDown() override { EXPECT_TRUE(page_.EndServers()); }

  // The input of every visibility report the server received so far.
  std::vector<std::string> VisibilityReports() const {
    std::vector<std::string> values;
    for (const std::string& line : page_.ServerLines(kVisibilityExec))
      values.push_back(LineField(line, "in"));
    return values;
  }

  // Waits for the next visibility report and gives its input.
  std::string NextVisibilityReport() {
    std::string line;
    if (!page_.WaitForServer(kVisibilityExec, 5000, &line)) return "none";
    return LineField(line, "in");
  }

  static constexpr const char* kVisibilityExec = "* IOleCommandTarget::Exec * id=52 *";

  BrowserPage page_;
  StandinBrowser& browser_ = page_.Browser();
};

TEST_F(ContainerCommands, OpeningSendsFrameWindowParametersAndDocumentUrl) {
  HWND frame = page_.Frame();
  ASSERT_NE(frame, nullptr);
  const std::string frameValue =
      "VT_I4:" + std::to_string(static_cast<LONG>(reinterpret_cast<LONG_PTR>(frame)));
  const std::string url = std::string("VT_BSTR:\"") + kDocumentUrl + "\"";

  // Visibility reports come from the frame's timer, which may tick during
  // any call to the server: they are checked on their own below.
  std::vector<std::string> seen;
  for (const std::string& line : docserver::ReadLog()) {
    std::string event = LineEvent(line);
    if ((event == "IOleCommandTarget::QueryStatus" || event == "IOleCommandTarget::Exec") &&
        LineField(line, "id") == "52")
      continue;
    if (event == "IOleCommandTarget::QueryStatus" || event == "IOleCommandTarget::Exec" ||
        event == "IPersistFile::Load" || event == "IOleObject::DoVerb")
      seen.push_back(Received(line));
  }
  const std::vector<std::string> expected = {
      QueryStatus(51), Exec(51, frameValue),
      // The parameter text is what follows the path in the hand-over text;
      // the MIME type travels in the output VARIANT.
      QueryStatus(50), Exec(50, url, "VT_BSTR:\"application/pdf\""),
      "Load",          "DoVerb verb=SHOW",
      QueryStatus(49), Exec(49, url),
  };
  EXPECT_EQ(seen, expected) << "seen:\n  " << Join(seen);

  std::vector<std::string> frameExec = page_.ServerLines("* IOleCommandTarget::Exec * id=51 *");
  ASSERT_EQ(frameExec.size(), 1u);
  EXPECT_EQ(LineField(frameExec[0], "is_window"), "1");

  // The first tick with a document: frame shown, then browser window enabled.
  std::vector<std::string> visibility;
  for (const std::string& line : page_.ServerLines("* IOleCommandTarget::* id=52 *"))
    visibility.push_back(Received(line));
  const std::vector<std::string> twice = {QueryStatus(52), Exec(52, "VT_I4:1"), QueryStatus(52),
                                          Exec(52, "VT_I4:1")};
  EXPECT_EQ(visibility, twice) << "seen:\n  " << Join(visibility);
}

TEST_F(ContainerCommands, FrameWindowIsAGlobalClassWithoutClientEdge) {
  HWND frame = page_.Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(GetClassLongPtrW(frame, GCL_STYLE) & CS_GLOBALCLASS);
  EXPECT_FALSE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetMenu(frame), nullptr);
}

TEST_F(ContainerCommands, VisibilityAndEnabledStateChangesAreReportedOnce) {
  HWND plugin = browser_.PluginWindow();
  HWND top = browser_.TopWindow();
  ASSERT_EQ(GetParent(plugin), top) << "the browser window holding the plug-in window";
  const struct {
    const char* change;
    void (*apply)(HWND plugin, HWND top);
    const char* report;
  } steps[] = {
      {"hide the plug-in window", [](HWND p, HWND) { ShowWindow(p, SW_HIDE); }, "VT_I4:0"},
      {"show the plug-in window", [](HWND p, HWND) { ShowWindow(p, SW_SHOW); }, "VT_I4:1"},
      {"disable the browser window", [](HWND, HWND t) { EnableWindow(t, FALSE); }, "VT_I4:0"},
      {"enable the browser window", [](HWND, HWND t) { EnableWindow(t, TRUE); }, "VT_I4:1"},
      {"hide the frame itself", [](HWND p, HWND) {
         ShowWindow(FindWindowExW(p, nullptr, nullptr, L"VROLEContaner"), SW_HIDE); }, "VT_I4:0"},
      {"show the frame itself", [](HWND p, HWND) {
         ShowWindow(FindWindowExW(p, nullptr, nullptr, L"VROLEContaner"), SW_SHOW); }, "VT_I4:1"},
      // Last, a change the other watch reports: a repeated report of the
      // step before would show up ahead of it.
      {"disable the browser window again", [](HWND, HWND t) { EnableWindow(t, FALSE); }, "VT_I4:0"},
      {"enable the browser window again", [](HWND, HWND t) { EnableWindow(t, TRUE); }, "VT_I4:1"},
  };
  std::vector<std::string> expected = VisibilityReports();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply(plugin, top);
    EXPECT_EQ(NextVisibilityReport(), step.report);
    expected.push_back(step.report);
  }
  EXPECT_EQ(VisibilityReports(), expected);
}

TEST_F(ContainerCommands, RestoringTheMinimisedBrowserChecksTheHiddenFrameOnce) {
  HWND plugin = browser_.PluginWindow();
  HWND top = browser_.TopWindow();
  // A disable and enable of the browser window: both reports come from
  // ticks after everything before, so the ticks in between are over.
  auto settle = [&] {
    EnableWindow(top, FALSE);
    EXPECT_EQ(NextVisibilityReport(), "VT_I4:0");
    EnableWindow(top, TRUE);
    EXPECT_EQ(NextVisibilityReport(), "VT_I4:1");
  };
  const struct {
    const char* name;
    bool frameHidden;
    std::vector<std::string> afterRestore;
  } cases[] = {
      {"frame shown: nothing to tell", false, {}},
      {"frame hidden: told once more", true, {"VT_I4:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.frameHidden) {
      ShowWindow(plugin, SW_HIDE);
      EXPECT_EQ(NextVisibilityReport(), "VT_I4:0");
    }
    ShowWindow(top, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(top));
    settle();  // a tick has seen the window minimised
    size_t before = VisibilityReports().size();
    ShowWindow(top, SW_RESTORE);
    ASSERT_FALSE(IsIconic(top));
    for (const std::string& report : c.afterRestore) EXPECT_EQ(NextVisibilityReport(), report);
    settle();  // a check repeated after the first would come before these
    std::vector<std::string> reports = VisibilityReports();
    std::vector<std::string> expected = c.afterRestore;
    expected.insert(expected.end(), {"VT_I4:0", "VT_I4:1"});
    EXPECT_EQ(std::vector<std::string>(reports.begin() + before, reports.end()), expected)
        << Join(reports);
    if (c.frameHidden) {
      ShowWindow(plugin, SW_SHOW);
      EXPECT_EQ(NextVisibilityReport(), "VT_I4:1");
    }
  }
}

TEST_F(ContainerCommands, PrintIsSentOnlyWhenTheServerReportsItEnabled) {
  const struct {
    const char* name;
    DWORD flags;
    HRESULT status;
    bool executed;
  } cases[] = {
      {"enabled", OLECMDF_SUPPORTED | OLECMDF_ENABLED, S_OK, true},
      {"supported, not enabled", OLECMDF_SUPPORTED, S_OK, false},
      {"not supported", 0, S_OK, false},
      {"status refused", OLECMDF_SUPPORTED | OLECMDF_ENABLED, OLECMDERR_E_NOTSUPPORTED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(docserver::SetQueryStatus(6, c.flags, c.status));
    docserver::LogCursor cursor;
    cursor.SkipToEnd();
    browser_.Print();  // the sending procedure has returned: its lines are in
    std::vector<std::string> seen;
    for (const std::string& line : cursor.Matching("* IOleCommandTarget::* id=6 *"))
      seen.push_back(Received(line));
    std::vector<std::string> expected = {QueryStatus(6)};
    if (c.executed) expected.push_back(Exec(6, "VT_EMPTY"));
    EXPECT_EQ(seen, expected) << Join(seen);
    std::vector<std::string> status = cursor.Matching("* IOleCommandTarget::QueryStatus * id=6 *");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(LineField(status[0], "flags"), docserver::HexText(c.flags));
  }
}

// --- the server's requests -------------------------------------------------------

struct Request {
  const char* name;
  DWORD id;
  const GUID* group;
  std::string in, out;
  HRESULT result;
  std::string outAfter;
  // The message the browser's window gets: none, or its name and texts.
  const wchar_t* message;
  std::wstring first, second;
  VARTYPE variantType;  // request 71
  bool variantGiven;    // request 71
};

const wchar_t kPost[] = L"Post Message to HTML!";
const wchar_t kSubmit[] = L"Post Message to HTML Submit!";

const std::string kForm =
    "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"http://example.test/form\",\"unused\",\"a=1&b=2\"}";
const std::string kEmptySlots = "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}";

const Request kRequests[] = {
    // 71: any VARIANT, passed on by address.
    {"post a text", 71, nullptr, "VT_BSTR:\"hello page\"", "VT_EMPTY", S_OK, "VT_EMPTY", kPost,
     L"hello page", L"", VT_BSTR, true},
    {"post a number", 71, nullptr, "VT_I4:7", "VT_EMPTY", S_OK, "VT_EMPTY", kPost, L"", L"", VT_I4,
     true},
    {"post an array", 71, nullptr, kForm, "null", S_OK, "null", kPost, L"", L"",
     VT_ARRAY | VT_BSTR, true},
    {"post nothing", 71, nullptr, "null", "null", S_OK, "null", kPost, L"", L"", VT_EMPTY, false},
    // 72: URL and form data go to the page; the output gets "" and "2".
    {"submit", 72, nullptr, kForm, kEmptySlots, S_OK, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}",
     kSubmit, L"http://example.test/form", L"a=1&b=2"},
    {"submit over old texts", 72, nullptr, kForm, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"old\",\"older\"}",
     S_OK, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}", kSubmit, L"http://example.test/form",
     L"a=1&b=2"},
    {"submit, longer output", 72, nullptr, kForm,
     "VT_ARRAY|VT_BSTR:{lb=0,n=3,null,null,\"kept\"}", S_OK,
     "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"\",\"2\",\"kept\"}", kSubmit, L"http://example.test/form",
     L"a=1&b=2"},
    {"submit, one output slot", 72, nullptr, kForm, "VT_ARRAY|VT_BSTR:{lb=0,n=1,\"old\"}", S_OK,
     "VT_ARRAY|VT_BSTR:{lb=0,n=1,\"\"}", kSubmit, L"http://example.test/form", L"a=1&b=2"},
    {"submit, no output slots", 72, nullptr, kForm, "VT_ARRAY|VT_BSTR:{lb=0,n=0}", S_OK,
     "VT_ARRAY|VT_BSTR:{lb=0,n=0}", kSubmit, L"http://example.test/form", L"a=1&b=2"},
    {"submit, output from lower bound 3", 72, nullptr, kForm,
     "VT_ARRAY|VT_BSTR:{lb=3,n=2,null,null}", S_OK, "VT_ARRAY|VT_BSTR:{lb=3,n=2,\"\",\"2\"}",
     kSubmit, L"http://example.test/form", L"a=1&b=2"},
    {"submit, no output", 72, nullptr, kForm, "null", S_OK, "null", kSubmit,
     L"http://example.test/form", L"a=1&b=2"},
    {"submit, empty output", 72, nullptr, kForm, "VT_EMPTY", S_OK, "VT_EMPTY", kSubmit,
     L"http://example.test/form", L"a=1&b=2"},
    {"submit, input from lower bound 5", 72, nullptr,
     "VT_ARRAY|VT_BSTR:{lb=5,n=3,\"u5\",\"x\",\"f7\"}", kEmptySlots, S_OK,
     "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}", kSubmit, L"u5", L"f7"},
    {"submit null texts", 72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=3,null,null,null}", kEmptySlots,
     S_OK, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}", kSubmit, L"", L""},
    {"submit, longer input", 72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=4,\"u\",\"x\",\"f\",\"y\"}",
     kEmptySlots, S_OK, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"\",\"2\"}", kSubmit, L"u", L"f"},
    // 72 without input: nothing to send.
    {"submit no input", 72, nullptr, "null", kEmptySlots, S_OK, kEmptySlots, nullptr},
    {"submit empty input", 72, nullptr, "VT_EMPTY", kEmptySlots, S_OK, kEmptySlots, nullptr},
    {"submit null array", 72, nullptr, "VT_ARRAY|VT_BSTR:null", kEmptySlots, S_OK, kEmptySlots,
     nullptr},
    // 72 malformed: refused, nothing sent, the output untouched.
    {"submit short input", 72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"u\",\"x\"}", kEmptySlots,
     E_INVALIDARG, kEmptySlots, nullptr},
    {"submit empty array", 72, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=0}", kEmptySlots, E_INVALIDARG,
     kEmptySlots, nullptr},
    {"submit a text", 72, nullptr, "VT_BSTR:\"u\"", kEmptySlots, E_INVALIDARG, kEmptySlots,
     nullptr},
    {"submit a number", 72, nullptr, "VT_I4:3", kEmptySlots, E_INVALIDARG, kEmptySlots, nullptr},
    {"submit variants", 72, nullptr,
     "VT_ARRAY|VT_VARIANT:{lb=0,n=3,VT_BSTR:\"u\",VT_BSTR:\"x\",VT_BSTR:\"f\"}", kEmptySlots,
     E_INVALIDARG, kEmptySlots, nullptr},
    {"submit into variants", 72, nullptr, kForm,
     "VT_ARRAY|VT_VARIANT:{lb=0,n=2,VT_EMPTY,VT_EMPTY}", E_INVALIDARG,
     "VT_ARRAY|VT_VARIANT:{lb=0,n=2,VT_EMPTY,VT_EMPTY}", nullptr},
    {"submit into a text", 72, nullptr, kForm, "VT_BSTR:\"keep\"", E_INVALIDARG,
     "VT_BSTR:\"keep\"", nullptr},
    // 73: the plug-in switched open-URL forwarding off.
    {"open a URL", 73, nullptr, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/\",\"_blank\"}",
     "VT_EMPTY", E_FAIL, "VT_EMPTY", nullptr},
    {"open a URL, malformed", 73, nullptr, "VT_I4:1", "VT_EMPTY", E_FAIL, "VT_EMPTY", nullptr},
    {"open a URL, no input", 73, nullptr, "null", "null", E_FAIL, "null", nullptr},
    // Commands the container does not take.
    {"unknown command", 74, nullptr, "VT_BSTR:\"x\"", "VT_EMPTY", OLECMDERR_E_NOTSUPPORTED,
     "VT_EMPTY", nullptr},
    {"print is not a request", 6, nullptr, "VT_EMPTY", "VT_EMPTY", OLECMDERR_E_NOTSUPPORTED,
     "VT_EMPTY", nullptr},
    {"visibility is not a request", 52, nullptr, "VT_I4:1", "VT_EMPTY", OLECMDERR_E_NOTSUPPORTED,
     "VT_EMPTY", nullptr},
    {"post in another group", 71, &kOtherGroup, "VT_BSTR:\"x\"", "VT_EMPTY",
     OLECMDERR_E_UNKNOWNGROUP, "VT_EMPTY", nullptr},
    {"submit in another group", 72, &kOtherGroup, kForm, kEmptySlots, OLECMDERR_E_UNKNOWNGROUP,
     kEmptySlots, nullptr},
};

TEST_F(ContainerCommands, ServerRequestsReachThePageAsRegisteredMessages) {
  for (const Request& r : kRequests) {
    SCOPED_TRACE(r.name);
    browser_.ClearMessages();
    ASSERT_TRUE(docserver::RequestCallback(r.id, r.in, r.out, r.group));
    std::string line;
    ASSERT_TRUE(page_.WaitForServer("* >IOleCommandTarget::Exec id=" + std::to_string(r.id) + " *",
                                    5000, &line));
    EXPECT_EQ(LineField(line, "result"), Hex(r.result));
    EXPECT_EQ(LineField(line, "out_after"), r.outAfter);

    const std::vector<ReceivedMessage>& messages = browser_.Messages();
    if (r.message == nullptr) {
      EXPECT_TRUE(messages.empty()) << "sent: " << messages.size();
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    const ReceivedMessage& m = messages[0];
    EXPECT_EQ(m.name, r.message);
    EXPECT_EQ(m.first, r.first);
    EXPECT_EQ(m.second, r.second);
    // Sent on the browser's own thread, not from another one.
    EXPECT_EQ(m.sendKind & (ISMEX_SEND | ISMEX_REPLIED), 0u);
    if (r.id == 71) {
      EXPECT_EQ(m.variantAddressGiven, r.variantGiven);
      EXPECT_EQ(m.variantType, r.variantType);
    }
  }
  // The document is still shown and the server goes on answering.
  EXPECT_NE(page_.ServerWindow(), nullptr);
  browser_.Print();
  EXPECT_EQ(page_.ServerLines("* IOleCommandTarget::Exec * id=6 *").size(), 1u);
}

}  // namespace
