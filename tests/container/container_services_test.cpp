// The container's unreferenced services: the HTTP upload against a server
// of the test's own on 127.0.0.1, the authentication dialog driven from a
// watcher thread, file version texts, registry texts, the log file and the
// open-without-asking test.
#include <winsock2.h>
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UnreferencedServices.h"
#include "LangRegister.h"
#include "reg_sandbox.h"

namespace {

// A TCP socket bound to a free port of 127.0.0.1; the port in *port.
SOCKET BindLoopback(int* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  // The zeroed address leaves the port at 0, which lets the system choose a free one; getsockname
  // then tells which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  int len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return s;
}

// An HTTP server on 127.0.0.1 that answers the n-th request with the n-th
// scripted answer and closes every connection after its answer; requests
// beyond the script are recorded and closed unanswered. A connection that starts with a TLS record is recorded and
// closed unanswered.
class ScriptedHttpServer {
 public:
  struct Request {
    std::string head;  // request line and headers, up to the blank line
    std::string body;
    std::string raw;
  };

  explicit ScriptedHttpServer(std::vector<std::string> answers) : m_answers(std::move(answers)) {
    // The socket already listens before the thread starts and the constructor returns, so a client
    // may connect at once.
    m_listener = BindLoopback(&m_port);
    listen(m_listener, 4);
    m_thread = std::thread([this] { Serve(); });
  }
  // The thread is joined before the listener closes, because Serve still uses it. The wait lasts
  // until the current select or connection is done.
  ~ScriptedHttpServer() {
    m_stop = true;
    m_thread.join();
    closesocket(m_listener);
  }
  int Port() const { return m_port; }
  // Returns a copy made under the lock, so it may be called while the server is still running.
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void Serve() {
    while (!m_stop) {
      fd_set set;
      // select rewrites the set, so it is filled again each round. The 50000 microseconds let the
      // loop notice m_stop within about 50 ms.
      FD_ZERO(&set);
      FD_SET(m_listener, &set);
      timeval wait = {0, 50000};
      if (select(0, &set, nullptr, nullptr, &wait) != 1) continue;
      SOCKET client = accept(m_listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      Handle(client);
      closesocket(client);
    }
  }
  void Handle(SOCKET client) {
    // A client that falls silent ends the read after ten seconds instead of blocking the
    // destructor's join forever.
    DWORD timeout = 10000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    Request request;
    std::string& raw = request.raw;
    size_t total = std::string::npos;
    char buffer[4096];
    // total stays npos until the blank line has arrived; from then on it is the size of the whole
    // request in bytes.
    while (total == std::string::npos || raw.size() < total) {
      int n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      raw.append(buffer, n);
      if (raw[0] == 0x16) break;  // a TLS handshake
      size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos || total != std::string::npos) continue;
      // The head keeps the line break of its last header, so a search for "\r\nName: value\r\n"
      // finds that one too. If the blank line's marker starts at byte 100, the head has 102 bytes
      // and the body begins at 104; a length of 4 makes total 108.
      request.head = raw.substr(0, end + 2);
      total = end + 4 + ContentLength(request.head);
    }
    // A request cut short leaves body empty; raw still has the bytes that came.
    if (total != std::string::npos && raw.size() >= total)
      request.body = raw.substr(request.head.size() + 2, total - request.head.size() - 2);
    size_t index;
    {
      // Recorded before the answer goes out, so a caller that has received its answer finds the
      // request in Requests(). Every accepted connection takes an index, even an empty one.
      std::lock_guard<std::mutex> lock(m_mutex);
      index = m_requests.size();
      m_requests.push_back(request);
    }
    if (raw.empty() || raw[0] == 0x16 || index >= m_answers.size()) return;
    const std::string& answer = m_answers[index];
    send(client, answer.data(), int(answer.size()), 0);
    // Ends the sending side, then reads until the client closes or the timeout strikes. Closing
    // with unread bytes could reset the connection and lose the answer.
    shutdown(client, SD_SEND);
    while (recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
  }
  // The lowered copy serves only the search; the number is read from the original at the same
  // offset, 17 characters on, past the line break and "content-length:". Without the header the
  // result is 0 and the request ends at its blank line.
  static size_t ContentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
  }

  std::vector<std::string> m_answers;
  SOCKET m_listener;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  // Started in the constructor's body, when the mutex and the list declared below it already
  // exist.
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Request> m_requests;
};

// Each line in headers must bring its own "\r\n", since the Connection line is appended directly.
std::string Answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}
// Announces the body's size in bytes, so a body with a zero byte inside is counted whole.
std::string WithLength(const std::string& statusLine, const std::string& type,
                       const std::string& body) {
  return Answer(statusLine,
                "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n",
                body);
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as the number, Windows picks an unused name and creates the file empty. Binary mode
    // below keeps the content byte for byte, and the file is closed before anyone uploads it.
    GetTempFileNameW(folder, L"qzs", 0, name);
    m_path = name;
    FILE* f = _wfopen(name, L"wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  ~TempFile() { DeleteFileW(m_path.c_str()); }
  const wchar_t* Path() const { return m_path.c_str(); }

 private:
  std::wstring m_path;
};

// object must start with its slash, as it follows the port directly.
std::wstring Url(int port, const std::wstring& object, const wchar_t* scheme = L"http") {
  return std::wstring(scheme) + L"://127.0.0.1:" + std::to_wstring(port) + object;
}

class ServicesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // The connection must not go through a proxy the environment names.
    for (const wchar_t* name : {L"http_proxy", L"HTTP_PROXY", L"https_proxy", L"HTTPS_PROXY"}) {
      // The C runtime keeps its own copy of the environment, so the name is removed from both;
      // "name=" deletes it there.
      SetEnvironmentVariableW(name, nullptr);
      _wputenv((std::wstring(name) + L"=").c_str());
    }
  }
  static void TearDownTestSuite() { WSACleanup(); }
};

struct UploadCase {
  const char* label;
  std::wstring object;         // URL path and query as given
  std::string expectedTarget;  // what the request line carries
  std::string file;
  std::string answer;
  BOOL ok;
  int fdf;
  std::string answerText;      // what answer holds afterwards ("keep": unchanged)
};

TEST_F(ServicesTest, UploadsTheFileAndHandlesTheAnswer) {
  // The length is given because the zero byte inside would otherwise end the text after 8 of its
  // 13 bytes.
  const std::string fdfBody("%FDF-1.2\0tail", 13);
  // The content type decides first: an FDF answer succeeds even with status 500, whereas for other
  // types 299 passes and 404 fails. The short answer announces 100 bytes but sends 10, and those
  // 10 are expected. Without an announced length fdf is still 1, but the text is left alone.
  const std::vector<UploadCase> cases = {
      {"plain answer 200", L"/submit/form?x=1", "/submit/form?x=1", "a=1&b=2",
       WithLength("200 OK", "text/html", "<p>thanks</p>"), TRUE, 0, "keep"},
      {"#FDF twice is removed", L"/submit/form.fdf?x=1#FDF#FDF", "/submit/form.fdf?x=1",
       "a=1", WithLength("200 OK", "text/plain", "ok"), TRUE, 0, "keep"},
      {"FDF answer with parameters", L"/fdf", "/fdf", "field=value",
       WithLength("200 OK", "application/vnd.fdf; charset=binary", fdfBody), TRUE, 1, fdfBody},
      {"FDF answer's status is not examined", L"/fdf", "/fdf", "x",
       WithLength("500 Server Error", "application/vnd.fdf", "%FDF"), TRUE, 1, "%FDF"},
      {"FDF answer without length keeps the text", L"/fdf", "/fdf", "x",
       Answer("200 OK", "Content-Type: application/vnd.fdf\r\n", "%FDF-unannounced"), TRUE, 1,
       "keep"},
      {"short FDF answer: the bytes that came", L"/fdf", "/fdf", "x",
       Answer("200 OK", "Content-Type: application/vnd.fdf\r\nContent-Length: 100\r\n",
              "%FDF-short"),
       TRUE, 1, "%FDF-short"},
      {"non-FDF 404", L"/missing", "/missing", "x",
       WithLength("404 Not Found", "text/html", "gone"), FALSE, 0, "keep"},
      {"non-FDF 299", L"/", "/", "x", WithLength("299 Odd", "text/html", ""), TRUE, 0, "keep"},
      {"non-FDF 500", L"/", "/", "x", WithLength("500 Server Error", "text/html", ""), FALSE, 0,
       "keep"},
      {"empty file", L"/empty", "/empty", "", WithLength("200 OK", "text/plain", ""), TRUE, 0,
       "keep"},
      {"file of several blocks", L"/big", "/big", std::string(1000, 'q') + "end",
       WithLength("200 OK", "text/plain", ""), TRUE, 0, "keep"},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh server for each case, so the request always meets the first scripted answer.
    ScriptedHttpServer server({c.answer});
    TempFile file(c.file);
    CStringA answer("keep");
    // -1 is neither of the results 0 and 1, so an fdf that was never written can be told apart.
    int fdf = -1;
    EXPECT_EQ(HttpPut(Url(server.Port(), c.object).c_str(), file.Path(), L"QzAgent/1.0", answer,
                      &fdf),
              c.ok);
    EXPECT_EQ(fdf, c.fdf);
    // Built with its length, so the part after the zero byte in the FDF body is compared as well.
    EXPECT_EQ(std::string(answer.GetString(), answer.GetLength()), c.answerText);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "POST " + c.expectedTarget + " HTTP/1.1");
    EXPECT_NE(r.head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos)
        << r.head;
    EXPECT_NE(r.head.find("\r\nContent-Length: " + std::to_string(c.file.size()) + "\r\n"),
              std::string::npos)
        << r.head;
    EXPECT_NE(r.head.find("\r\nUser-Agent: QzAgent/1.0\r\n"), std::string::npos) << r.head;
    EXPECT_EQ(r.body, c.file);
  }
}

TEST_F(ServicesTest, FailuresBeforeAnAnswer) {
  TempFile file("data");
  CStringA answer("keep");
  int fdf = -1;
  // A port where nothing listens.
  int freePort = 0;
  // The port was free a moment ago and its socket is closed again, so the connection finds no
  // listener.
  closesocket(BindLoopback(&freePort));
  EXPECT_FALSE(HttpPut(Url(freePort, L"/x").c_str(), file.Path(), nullptr, answer, &fdf));
  EXPECT_EQ(fdf, -1);
  EXPECT_STREQ(answer.GetString(), "keep");

  // This server would answer 200, so a failure below cannot come from its answer.
  ScriptedHttpServer server({WithLength("200 OK", "text/plain", "")});
  // A local file that does not exist: nothing is sent.
  EXPECT_FALSE(HttpPut(Url(server.Port(), L"/x").c_str(), L"C:\\no\\such\\file.fdf", nullptr,
                       answer, &fdf));
  EXPECT_EQ(fdf, -1);
  // Not a URL.
  EXPECT_FALSE(HttpPut(L"not a url", file.Path(), nullptr, answer, &fdf));
  // https: the request opens secure, so a TLS handshake reaches the server.
  EXPECT_FALSE(HttpPut(Url(server.Port(), L"/x", L"https").c_str(), file.Path(), nullptr, answer,
                       &fdf));
  const auto requests = server.Requests();
  // At least one, not exactly one, because a client may try a failed handshake again.
  ASSERT_GE(requests.size(), 1u);
  for (const auto& r : requests) {
    ASSERT_FALSE(r.raw.empty());
    EXPECT_EQ(r.raw[0], 0x16) << "only the https attempt reaches the server";
  }
  EXPECT_EQ(fdf, -1);
  EXPECT_STREQ(answer.GetString(), "keep");
}

TEST_F(ServicesTest, FileOverFourGigabytesIsNotSent) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"qzservices_large.bin";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD bytes = 0;
  // Sparse, so the huge size takes hardly any disk space.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr);
  LARGE_INTEGER size;
  // Four gigabytes plus one byte: cut to 32 bits the size would be 1, and a check on the low half
  // alone would let the file pass.
  size.QuadPart = 0x100000001LL;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  // The handle shares nothing, so it must be closed before the upload can open the file.
  CloseHandle(h);
  ScriptedHttpServer server({WithLength("200 OK", "text/plain", "")});
  CStringA answer("keep");
  int fdf = -1;
  EXPECT_FALSE(HttpPut(Url(server.Port(), L"/x").c_str(), path.c_str(), nullptr, answer, &fdf));
  EXPECT_EQ(fdf, -1);
  EXPECT_TRUE(server.Requests().empty());
  DeleteFileW(path.c_str());
}

// Answers the internet error dialog that the upload shows on this thread:
// fills the first two edit fields and presses OK, or presses Cancel.
class AuthDialogWatcher {
 public:
  // Must be constructed on the thread that will call HttpPut, as only that thread's windows are
  // searched. The texts are kept as pointers and have to outlive the watcher; when cancelling they
  // are not used and may be null.
  AuthDialogWatcher(bool retry, const wchar_t* user, const wchar_t* password)
      : m_thread(GetCurrentThreadId()), m_retry(retry), m_user(user), m_password(password) {
    m_watcher = std::thread([this] { Watch(); });
  }
  ~AuthDialogWatcher() {
    m_stop = true;
    m_watcher.join();
  }
  int DialogsSeen() const { return m_seen; }

 private:
  static BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    // "#32770" is the window class of Windows dialogs. Returning FALSE ends the search at the
    // first visible one.
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hwnd)) {
      *reinterpret_cast<HWND*>(param) = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  static BOOL CALLBACK CollectEdits(HWND hwnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    // Fields are gathered in enumeration order, which is what makes the first the user name and
    // the second the password.
    if (_wcsicmp(name, L"Edit") == 0) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
  }
  void Watch() {
    HWND last = nullptr;
    while (!m_stop) {
      HWND dialog = nullptr;
      EnumThreadWindows(m_thread, FindDialog, reinterpret_cast<LPARAM>(&dialog));
      // The last dialog's handle is remembered, so one that is still closing at the next 20 ms
      // poll is neither counted nor answered twice.
      if (dialog && dialog != last) {
        last = dialog;
        ++m_seen;
        if (m_retry) {
          std::vector<HWND> edits;
          EnumChildWindows(dialog, CollectEdits, reinterpret_cast<LPARAM>(&edits));
          // SendMessageW returns only after the dialog's thread has set the text, so both fields
          // are filled before the button press below arrives.
          if (edits.size() >= 1) SendMessageW(edits[0], WM_SETTEXT, 0, LPARAM(m_user));
          if (edits.size() >= 2) SendMessageW(edits[1], WM_SETTEXT, 0, LPARAM(m_password));
        }
        // Posted, not sent, so the watcher does not wait while the dialog handles the button.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(m_retry ? IDOK : IDCANCEL, BN_CLICKED), 0);
      }
      Sleep(20);
    }
  }

  DWORD m_thread;
  bool m_retry;
  const wchar_t* m_user;
  const wchar_t* m_password;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_seen{0};
  std::thread m_watcher;
};

// The Basic challenge is what leads to the dialog; the announced length of 0 tells the client that
// no body follows.
const std::string kDenied = Answer(
    "401 Unauthorized", "WWW-Authenticate: Basic realm=\"qz\"\r\nContent-Length: 0\r\n", "");

TEST_F(ServicesTest, AuthenticationRetrySendsTheWholeFileAgain) {
  // The first request meets the 401, the repeated one the FDF answer.
  ScriptedHttpServer server({kDenied, WithLength("200 OK", "application/vnd.fdf", "%FDF-ok")});
  TempFile file(std::string(700, 'r') + "!");
  CStringA answer("keep");
  int fdf = -1;
  BOOL ok;
  int dialogs;
  {
    // The watcher lives only for the upload, and its count is read before the scope ends and joins
    // its thread.
    AuthDialogWatcher watcher(true, L"qzuser", L"qzpass");
    ok = HttpPut(Url(server.Port(), L"/auth").c_str(), file.Path(), nullptr, answer, &fdf);
    dialogs = watcher.DialogsSeen();
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(fdf, 1);
  EXPECT_STREQ(answer.GetString(), "%FDF-ok");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, std::string(700, 'r') + "!");
  // The second body is complete again, 700 + 1 = 701 bytes, so the repeat starts from the
  // beginning of the file.
  EXPECT_EQ(requests[1].body, std::string(700, 'r') + "!");
  // Wine's WinINet keeps the dialog's credentials but adds no Authorization
  // header to a request sent with HttpSendRequestEx, so the header is not
  // checked here.
  EXPECT_EQ(requests[1].head.rfind("POST /auth HTTP/1.1\r\n", 0), 0u) << requests[1].head;
  EXPECT_NE(requests[1].head.find("\r\nContent-Length: 701\r\n"), std::string::npos);
}

TEST_F(ServicesTest, AuthenticationCancelledFails) {
  ScriptedHttpServer server({kDenied});
  TempFile file("secret=1");
  CStringA answer("keep");
  int fdf = -1;
  BOOL ok;
  int dialogs;
  {
    AuthDialogWatcher watcher(false, nullptr, nullptr);
    ok = HttpPut(Url(server.Port(), L"/auth").c_str(), file.Path(), nullptr, answer, &fdf);
    dialogs = watcher.DialogsSeen();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(dialogs, 1);
  // 0 rather than the initial -1: an answer did arrive, only not an FDF one. Failures before an
  // answer leave -1.
  EXPECT_EQ(fdf, 0);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(NeedsAuthentication(nullptr));
}

std::wstring BesideExe(const wchar_t* name) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  // The backslash is kept. Were there none, npos + 1 would be 0 and the bare name would remain.
  return path.substr(0, path.rfind(L'\\') + 1) + name;
}

TEST(FileVersionText, FromTheFixedVersion) {
  // All four parts of the version appear in the text. A file without version data, a missing file
  // and an empty path each give an empty text, not an error.
  EXPECT_STREQ(GetFileVersionText(BesideExe(L"services_versioned_dll.dll").c_str()),
               L"IE version: 11.0.9600.16384");
  EXPECT_STREQ(GetFileVersionText(BesideExe(L"services_plain_dll.dll").c_str()), L"");
  EXPECT_STREQ(GetFileVersionText(L"C:\\no\\such\\file.dll"), L"");
  EXPECT_STREQ(GetFileVersionText(L""), L"");
}

TEST(RegistryText, ValuesOfSeveralSizes) {
  const wchar_t key[] = L"Software\\Velto Software\\Velto PDF Editor\\QzServicesTest";
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> bytes;
    std::wstring expected;
  };
  // Turns text into the raw bytes the registry stores, two per character, with the two zero bytes
  // of the terminator only on request.
  auto units = [](const std::wstring& s, bool terminated) {
    std::vector<BYTE> b(reinterpret_cast<const BYTE*>(s.c_str()),
                        reinterpret_cast<const BYTE*>(s.c_str()) + s.size() * 2);
    if (terminated) b.insert(b.end(), {0, 0});
    return b;
  };
  // With terminator these take 602 and 10002 bytes, so reading has to cope with values of very
  // different sizes.
  const std::wstring big(5000, L'k'), mid(300, L'm');
  // Registry data need not end in a zero or hold whole characters. The three bytes 'a', 0, 'b' are
  // expected as "ab", the missing upper half of the last character counting as zero.
  const std::vector<Case> cases = {
      {"one character", REG_SZ, units(L"x", true), L"x"},
      {"empty", REG_SZ, units(L"", true), L""},
      {"300 characters", REG_SZ, units(mid, true), mid},
      {"5000 characters", REG_EXPAND_SZ, units(big, true), big},
      {"without terminator", REG_BINARY, units(L"abc", false), L"abc"},
      {"odd byte count", REG_BINARY, {'a', 0, 'b'}, L"ab"},
      {"up to the first zero", REG_SZ, units(std::wstring(L"ab\0cd", 5), true), L"ab"},
      {"no data", REG_BINARY, {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new sandbox for each case keeps one value from reaching the next.
    RegSandbox sandbox;
    sandbox.SetRaw(HKEY_CURRENT_USER, key, L"Text", c.type, c.bytes.data(), DWORD(c.bytes.size()));
    EXPECT_EQ(std::wstring(ReadRegistryText(HKEY_CURRENT_USER, key, L"Text").GetString()),
              c.expected);
  }
  // Outside the sandbox the value is absent; a missing value and a missing key both read as empty.
  EXPECT_STREQ(ReadRegistryText(HKEY_CURRENT_USER, key, L"Text"), L"");
  EXPECT_STREQ(ReadRegistryText(HKEY_CURRENT_USER, L"Software\\QzNoSuchKey", L"Text"), L"");
}

TEST(ContainerLog, WritesAnsiBytesWhenTheFileIsSet) {
  WriteLogLine(L"nothing happens without a file");
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"qzcontainer_log.txt";
  // The expected byte 0xE9 for the accented letter holds only in code page 1252, so another system
  // code page stops the test here.
  ASSERT_EQ(GetACP(), 1252u);
  // Denies writing but not reading, which lets the test open the file while the log still holds
  // it.
  g_pContainerLogFile = new CFile(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
  WriteLogLine(L"first \x00e9 line\r\n");
  WriteLogLine(L"");
  WriteLogLine(L"second");
  // Visible to a reader at once: every line is flushed.
  FILE* f = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  char buffer[64] = {};
  size_t n = fread(buffer, 1, sizeof(buffer), f);
  fclose(f);
  // Only the caller's own line break appears: WriteLogLine adds none, and the empty line leaves no
  // trace.
  EXPECT_EQ(std::string(buffer, n), "first \xe9 line\r\nsecond");
  // Deleting the object closes the file, which has to happen before it can be removed from disk.
  // The pointer is cleared so that later log calls do nothing.
  delete g_pContainerLogFile;
  g_pContainerLogFile = nullptr;
  DeleteFileW(path.c_str());
}

TEST(OpenInBrowser, WithoutAskingForEachStoredPreference) {
  struct Case {
    const wchar_t* openType;  // null: absent
    bool noShowPresent;
    DWORD noShow;
    BOOL expected;
  };
  // TRUE needs both values: the open type "OpenInBrowser" in any case, and a no-show value that is
  // present and not zero, so 2 counts like 1. Either one alone gives FALSE.
  const Case cases[] = {
      {nullptr, false, 0, FALSE},         {L"OpenInBrowser", true, 1, TRUE},
      {L"openinbrowser", true, 2, TRUE},  {L"OpenInBrowser", true, 0, FALSE},
      {L"OpenInBrowser", false, 0, FALSE}, {L"OpenInLocal", true, 1, FALSE},
      {nullptr, true, 1, FALSE},          {L"Other", true, 1, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.openType ? "set" : "absent") << " " << c.noShowPresent
                                    << " " << c.noShow);
    RegSandbox sandbox;
    // An absent value is removed explicitly, so a preference already stored for the user cannot
    // decide the case.
    if (c.openType)
      sandbox.SetString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue, c.openType);
    else
      sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue);
    if (c.noShowPresent)
      sandbox.SetDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue, c.noShow);
    else
      sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue);
    EXPECT_EQ(IsOpenInBrowserWithoutAsking(), c.expected);
  }
}

}  // namespace
