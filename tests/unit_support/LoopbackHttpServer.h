#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the transfer tests: a fixed set of addresses, one thread per
// connection, every answer closes its connection. It records each request's head, and the largest number of
// requests it was serving at one time.
//
//   /text      200 "hello, world\n" as text/plain; charset=utf-8
//   /binary    200 the 256 byte values in order, application/octet-stream
//   /hundred   200 the bytes 0..99
//   /empty     200 with no body
//   /slow      200 "slow" after 150 ms
//   /created   201 Created (a 2xx that is not 200)
//   /missing   404 Not Found, with an error page
//   /broken    500 Internal Server Error, with an error page
//   /r1        302 to /r2, which answers 301 to /text
//   /stall     reads the request and answers nothing until the server stops
//   /big/N     200 with N bytes, generated as they are sent
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Lanternfold::Testing {

class TLoopbackHttpServer {
public:
  TLoopbackHttpServer() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::listen(FListener, 64) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
      throw std::runtime_error("loopback server: cannot listen");
    FPort = ntohs(Address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
  }
  ~TLoopbackHttpServer() {
    {
      std::lock_guard Guard(FLock);
      FStopping = true;
      for (const int Connection : FConnections) ::shutdown(Connection, SHUT_RDWR);
    }
    FStopped.notify_all();
    ::shutdown(FListener, SHUT_RDWR);
    FAcceptor.join();
    ::close(FListener);
    for (std::thread& Thread : FThreads) Thread.join();
  }

  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }
  // The heads of the requests served so far, in the order they arrived (request line first).
  std::vector<std::string> Requests() const {
    std::lock_guard Guard(FLock);
    return FRequests;
  }
  int MostAtOnce() const { return FMostAtOnce; }

private:
  void Accept() {
    while (true) {
      const int Connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return; // the listener was shut down
      }
      std::lock_guard Guard(FLock);
      if (FStopping) {
        ::close(Connection);
        return;
      }
      FConnections.push_back(Connection);
      FThreads.emplace_back([this, Connection] { Serve(Connection); });
    }
  }

  void Serve(int Connection) {
    std::string Head;
    char Buffer[4096];
    while (Head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t Count = ::recv(Connection, Buffer, sizeof Buffer, 0);
      if (Count <= 0) break;
      Head.append(Buffer, static_cast<size_t>(Count));
    }
    const int Now = ++FAtOnce;
    for (int Most = FMostAtOnce; Now > Most && !FMostAtOnce.compare_exchange_weak(Most, Now);) {
    }
    if (Head.find("\r\n\r\n") != std::string::npos) {
      {
        std::lock_guard Guard(FLock);
        FRequests.push_back(Head.substr(0, Head.find("\r\n\r\n")));
      }
      const size_t PathStart = Head.find(' ') + 1;
      Answer(Connection, Head.substr(PathStart, Head.find(' ', PathStart) - PathStart));
    }
    --FAtOnce;
    std::lock_guard Guard(FLock);
    ::close(Connection);
    FConnections.erase(std::find(FConnections.begin(), FConnections.end(), Connection));
  }

  static bool SendAll(int Connection, std::string_view Data) {
    while (!Data.empty()) {
      const ssize_t Sent = ::send(Connection, Data.data(), Data.size(), MSG_NOSIGNAL);
      if (Sent <= 0) return false;
      Data.remove_prefix(static_cast<size_t>(Sent));
    }
    return true;
  }

  static void Respond(int Connection, const std::string& Status, const std::string& Extra, const std::string& Body) {
    SendAll(Connection, "HTTP/1.1 " + Status + "\r\nContent-Length: " + std::to_string(Body.size()) +
                            "\r\nConnection: close\r\n" + Extra + "\r\n" + Body);
  }

  void Answer(int Connection, const std::string& Path) {
    if (Path == "/text") return Respond(Connection, "200 OK", "Content-Type: text/plain; charset=utf-8\r\n", "hello, world\n");
    if (Path == "/binary" || Path == "/hundred") {
      std::string Body;
      for (int Byte = 0; Byte < (Path == "/binary" ? 256 : 100); ++Byte) Body.push_back(static_cast<char>(Byte));
      return Respond(Connection, "200 OK", "Content-Type: application/octet-stream\r\n", Body);
    }
    if (Path == "/empty") return Respond(Connection, "200 OK", "Content-Type: text/plain\r\n", "");
    if (Path == "/slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return Respond(Connection, "200 OK", "Content-Type: text/plain\r\n", "slow");
    }
    if (Path == "/created") return Respond(Connection, "201 Created", "", "made");
    if (Path == "/broken")
      return Respond(Connection, "500 Internal Server Error", "Content-Type: text/html\r\n", "<h1>broken</h1>");
    if (Path == "/r1") return Respond(Connection, "302 Found", "Location: /r2\r\n", "");
    if (Path == "/r2") return Respond(Connection, "301 Moved Permanently", "Location: " + Url("/text") + "\r\n", "");
    if (Path == "/stall") {
      std::unique_lock Guard(FLock);
      FStopped.wait(Guard, [this] { return FStopping; });
      return;
    }
    if (Path.starts_with("/big/")) {
      const unsigned long long Size = std::stoull(Path.substr(5));
      if (!SendAll(Connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Size) +
                                   "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
        return;
      std::string Block(1 << 20, 'x');
      for (unsigned long long Left = Size; Left > 0;) {
        const size_t Count = static_cast<size_t>(std::min<unsigned long long>(Left, Block.size()));
        if (!SendAll(Connection, std::string_view(Block).substr(0, Count))) return;
        Left -= Count;
      }
      return;
    }
    Respond(Connection, "404 Not Found", "Content-Type: text/html\r\n", "<h1>not here</h1>");
  }

  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FAcceptor;
  mutable std::mutex FLock;
  std::condition_variable FStopped;
  bool FStopping = false;
  std::vector<int> FConnections;
  std::vector<std::thread> FThreads;
  std::vector<std::string> FRequests;
  std::atomic<int> FAtOnce = 0, FMostAtOnce = 0;
};

} // namespace Lanternfold::Testing
