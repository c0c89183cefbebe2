// A tiny HTTP/1.1 server on 127.0.0.1 for tests: each request is handed to
// a handler that answers, stalls or resets the connection. Test-only code;
// POSIX sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Case-insensitive name match; the first match wins, and a missing header gives the same empty
  // string as an empty value.
  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return v;
    }
    return "";
  }
};

// What a handler does with a request.
struct Reply {
  // kAnswer sends a response, kReset closes with a reset, and kStall reads without answering until
  // the peer closes or the server stops.
  enum class Action { kAnswer, kReset, kStall };
  Action action = Action::kAnswer;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  static Reply Reset() { return Reply{Action::kReset}; }
  static Reply Stall() { return Reply{Action::kStall}; }
  static Reply Ok(std::string body, std::vector<std::pair<std::string, std::string>> h = {}) {
    Reply r;
    r.body = std::move(body);
    r.headers = std::move(h);
    return r;
  }
  static Reply Status(int status, std::string body = {},
                      std::vector<std::pair<std::string, std::string>> h = {}) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(h);
    return r;
  }
};

// Accepts on a background thread and runs each connection on its own thread, serving requests one
// after another until the peer closes, a reset or stall ends it, or the server stops.
class LoopbackServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  // With `record` false the requests are counted but not kept (long
  // benchmark runs).
  explicit LoopbackServer(Handler handler, bool record = true)
      : handler_(std::move(handler)), record_(record) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackServer() {
    // Set first so the accept loop and the connection threads, which poll in 100 ms steps, see it
    // and exit.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    // Connection threads are joined after the accept thread, so conns_ can no longer grow while
    // they are joined.
    for (auto& t : conns_) t.join();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }
  int connections() const { return connections_.load(); }
  std::vector<ReceivedRequest> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms timeout bounds how long a stop takes to be noticed; after shutdown poll or
      // accept fails and the loop rechecks stop_.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      std::lock_guard lock(mu_);
      conns_.emplace_back([this, c] { Connection(c); });
    }
  }

  // Reads one request; false when the peer closed or the server stops.
  bool ReadRequest(int c, std::string& buf, ReceivedRequest& req) {
    size_t end;
    // The head ends at the first blank line; bytes read past it stay in buf for the body or the
    // next request.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(c, buf)) return false;
    }
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // The target lies between the first and last spaces, e.g. "GET /a b HTTP/1.1" gives "/a b".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    size_t content_length = 0;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string k = line.substr(0, colon), v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        if (strcasecmp(k.c_str(), "content-length") == 0) content_length = std::stoul(v);
        req.headers.emplace_back(k, v);
      }
      pos = e + 2;
    }
    // Only Content-Length sizes the body; without it the body is empty.
    while (buf.size() < content_length) {
      if (!ReadMore(c, buf)) return false;
    }
    req.body = buf.substr(0, content_length);
    buf.erase(0, content_length);
    return true;
  }

  bool ReadMore(int c, std::string& buf) {
    for (;;) {
      if (stop_) return false;
      pollfd p{c, POLLIN, 0};
      int rc = ::poll(&p, 1, 100);
      // A timeout just rechecks stop_; poll errors and a closed or failed recv end the connection.
      if (rc == 0) continue;
      if (rc < 0) return false;
      char tmp[4096];
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
      return true;
    }
  }

  void Connection(int c) {
    std::string buf;
    for (;;) {
      ReceivedRequest req;
      if (!ReadRequest(c, buf, req)) break;
      ++requests_;
      if (record_) {
        std::lock_guard lock(mu_);
        received_.push_back(req);
      }
      Reply r = handler_(req);
      if (r.action == Reply::Action::kReset) {
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
      }
      if (r.action == Reply::Action::kStall) {
        while (!stop_) {
          char tmp[256];
          pollfd p{c, POLLIN, 0};
          if (::poll(&p, 1, 100) > 0 && ::recv(c, tmp, sizeof tmp, 0) <= 0) break;
        }
        break;
      }
      // The reason phrase is always X; a GET answered with "hi" gets status 200, Content-Length:
      // 2, a blank line, then hi.
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
      for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
      // HEAD gets no body; its Content-Length appears only when the handler gave a body, with that
      // body's size.
      if (req.method != "HEAD" || r.body.size()) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      out += "\r\n";
      // Head and body go out in one send, with MSG_NOSIGNAL so a closed peer raises no SIGPIPE.
      if (req.method != "HEAD") out += r.body;
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
    ::close(c);
  }

  Handler handler_;
  // When false, requests still count in requests_ but received_ stays empty.
  bool record_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace testsupport
