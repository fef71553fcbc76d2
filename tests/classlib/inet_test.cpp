// URL splitting and an HTTP POST through the WinINet wrappers to a small
// server of the test on the loopback address.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <classlib.h>
#include <cl_inet.h>

#include <string>
#include <thread>

namespace {

TEST(ParseUrl, SplitsEveryPart) {
  struct Case {
    const wchar_t* url;
    BOOL ok;
    DWORD service;
    const wchar_t* server;
    const wchar_t* object;
    INTERNET_PORT port;
    const wchar_t* user;
    const wchar_t* password;
  };
  const Case cases[] = {
      {L"http://example.test/a/b.fdf?x=1#FDF", TRUE, AFX_INET_SERVICE_HTTP, L"example.test", L"/a/b.fdf?x=1#FDF", 80, L"", L""},
      {L"https://u:p@secure.test:8443/submit", TRUE, AFX_INET_SERVICE_HTTPS, L"secure.test", L"/submit", 8443, L"u", L"p"},
      {L"https://host.test", TRUE, AFX_INET_SERVICE_HTTPS, L"host.test", L"/", 443, L"", L""},
      {L"not a url", FALSE, AFX_INET_SERVICE_UNK, L"", L"", 0, L"", L""},
      {L"", FALSE, AFX_INET_SERVICE_UNK, L"", L"", 0, L"", L""},
  };
  for (const Case& c : cases) {
    DWORD service = 0;
    CString server, object, user, password;
    // No row expects port 1, so a matching port proves that the call wrote it.
    INTERNET_PORT port = 1;
    EXPECT_EQ(AfxParseURLEx(c.url, service, server, object, port, user, password, ICU_NO_META), c.ok)
        << testing::PrintToString(std::wstring(c.url));
    // For a rejected URL only the return value is checked, not the output parameters.
    if (!c.ok) continue;
    EXPECT_EQ(service, c.service);
    EXPECT_STREQ(server, c.server);
    EXPECT_STREQ(object, c.object);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(user, c.user);
    EXPECT_STREQ(password, c.password);
  }
}

// Accepts one connection, reads the request up to its body and answers.
class OneShotServer {
 public:
  // The socket already listens when the constructor returns, so a client may connect at once. The
  // connection waits in the backlog until the thread accepts it.
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one it
    // was.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  // The join must come before WSACleanup, because Serve may still be using its sockets.
  ~OneShotServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  INTERNET_PORT port() const { return port_; }
  // Serve finishes filling this before it sends the answer, so the test reads it only after the
  // answer has arrived.
  std::string request;

 private:
  void Serve() {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener_, &set);
    // After ten seconds without a connection the thread gives up, so the join in the destructor
    // cannot hang when a test fails early.
    timeval wait = {10, 0};
    if (select(0, &set, nullptr, nullptr, &wait) != 1) return;
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    DWORD timeout = 10000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    char buffer[4096];
    // npos means that the total size is not known yet. The loop reads on until the headers are
    // complete and then until the whole body is in.
    size_t expectedTotal = std::string::npos;
    while (expectedTotal == std::string::npos || request.size() < expectedTotal) {
      int n = recv(client, buffer, sizeof(buffer), 0);
      // This covers a closed connection, an error and the receive timeout alike.
      if (n <= 0) break;
      request.append(buffer, n);
      size_t end = request.find("\r\n\r\n");
      size_t lengthAt = request.find("Content-Length: ");
      // The length field counts only when it stands before the blank line, since the body could
      // hold the same text. The 4 skips the blank line's CR LF pairs and 16 is the length of
      // "Content-Length: ". A body of three bytes gives end + 4 + 3.
      if (end != std::string::npos && lengthAt != std::string::npos && lengthAt < end)
        expectedTotal = end + 4 + std::stoul(request.substr(lengthAt + 16));
    }
    send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
    shutdown(client, SD_SEND);
    closesocket(client);
  }
  std::string answer_;
  SOCKET listener_;
  INTERNET_PORT port_ = 0;
  std::thread thread_;
};

TEST(HttpRequest, PostsABodyAndReadsTheAnswer) {
  OneShotServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.fdf; charset=x\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nhello");
  // Direct access bypasses any configured proxy, which could not reach this loopback server.
  CInternetSession session(L"classlib test", 1, INTERNET_OPEN_TYPE_DIRECT);
  CHttpConnection* connection = session.GetHttpConnection(L"127.0.0.1", server.port());
  ASSERT_NE(connection, nullptr);
  CHttpFile* request = connection->OpenRequest(L"POST", L"/submit", nullptr, 1, nullptr, nullptr,
                                               INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_RELOAD);
  ASSERT_NE(request, nullptr);
  CString headers;
  // The announced length has to agree with the total given to SendRequestEx and with the bytes
  // written.
  headers.Format(L"Content-Type: application/%s\r\nContent-Length: %llu\r\n", L"x-www-form-urlencoded", 3ULL);
  EXPECT_TRUE(request->AddRequestHeaders(headers));
  EXPECT_TRUE(request->SendRequestEx(3));
  request->Write("abc", 3);
  // The answer can be queried only after EndRequest has completed the request.
  EXPECT_TRUE(request->EndRequest());

  DWORD status = 0;
  EXPECT_TRUE(request->QueryInfoStatusCode(status));
  EXPECT_EQ(status, 200u);
  CString contentType;
  EXPECT_TRUE(request->QueryInfo(HTTP_QUERY_CONTENT_TYPE, contentType));
  // A search is used instead of equality because the header also carries a charset.
  EXPECT_NE(contentType.Find(L"application/vnd.fdf"), -1);
  CString length;
  EXPECT_TRUE(request->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length));
  EXPECT_STREQ(length, L"5");
  char body[16] = {};
  EXPECT_EQ(request->Read(body, 5), 5u);
  EXPECT_EQ(std::string(body, 5), "hello");
  CString missing;
  DWORD index = 0;
  // The answer has no such header, so the query has to report failure.
  EXPECT_FALSE(request->QueryInfo(HTTP_QUERY_WWW_AUTHENTICATE, missing, &index));

  // Handles are closed from the inside out: request, connection, session. Close ends the handle,
  // and delete then frees the wrapper.
  request->Close();
  delete request;
  connection->Close();
  delete connection;
  session.Close();
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(server.request.rfind("POST /submit", 0), 0u) << server.request;
  EXPECT_NE(server.request.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_EQ(server.request.substr(server.request.size() - 3), "abc");
}

TEST(HttpRequest, ReadingAClosedRequestThrowsAnInternetException) {
  CInternetSession session(L"classlib test", 1, INTERNET_OPEN_TYPE_DIRECT);
  // The file has no handle, so Read must fail. The 7 is the context value that the exception has
  // to carry.
  CHttpFile file(nullptr, 7);
  // It stays 0 if nothing is thrown, and the final comparison then fails.
  DWORD_PTR context = 0;
  TRY
    char buffer[4];
    file.Read(buffer, 4);
  CATCH(CInternetException, e)
    context = e->m_dwContext;
  END_CATCH
  EXPECT_EQ(context, 7u);
}

}  // namespace
