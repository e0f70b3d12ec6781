#pragma once

// A small HTTP server on 127.0.0.1 (or another address of this machine) for
// tests of what the programs fetch: it listens on a port the kernel picks,
// answers each request from a table of paths, closes every connection after
// its answer, and counts what was asked. A path can also hang (it answers
// nothing until the server stops), answer with a body of many generated
// bytes (with its length announced, or chunked without one) or an endless
// one; the server counts the body bytes it got sent of each path and tells
// whether the client closed the connection before the end. The server stops
// and joins its threads when it goes.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class LoopbackHttpServer {
 public:
  struct Response {
    Response() = default;
    Response(int status, std::string contentType, std::string body, std::string location = {}, bool hang = false)
        : status(status), contentType(std::move(contentType)), body(std::move(body)), location(std::move(location)),
          hang(hang) {}
    int status = 200;
    std::string contentType = "text/html";
    std::string body;
    std::string location;  // a Location header when not empty
    bool hang = false;     // never answers
    // A body of this many bytes of 'x' after `body` (-1: endless), sent
    // with its length or, when `chunked`, in chunks without one.
    long long generated = 0;
    bool chunked = false;
    // Holds the connection open and silent after the head and body (a
    // chunked body then never ends).
    bool stall = false;
  };
  // What went out for a path: body bytes, and the connections the client
  // closed while more was to come.
  struct Sent {
    long long bytes = 0;
    int closedEarly = 0;
    int connections = 0;
    int ended = 0;  // connections over, either way
  };

  // An address of this machine on its network (not loopback), "" for none.
  static std::string NetworkAddress() {
    ifaddrs *all = nullptr;
    std::string found;
    if (getifaddrs(&all) != 0) return found;
    for (ifaddrs *a = all; a && found.empty(); a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
        continue;
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text)) found = text;
    }
    freeifaddrs(all);
    return found;
  }

  explicit LoopbackHttpServer(const std::string &host = "127.0.0.1") : host_(host) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return;
    address.sin_port = 0;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0)
      return;
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread &worker : workers) worker.join();
    if (listener_ >= 0) close(listener_);
  }

  LoopbackHttpServer(const LoopbackHttpServer &) = delete;
  LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

  bool listening() const { return port_ != 0; }
  int port() const { return port_; }
  // "http://<address>:<port><path>"
  std::string url(const std::string &path) const { return "http://" + host_ + ":" + std::to_string(port_) + path; }

  void route(const std::string &path, Response response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(response);
  }
  // How often the path was asked for; every path with "*".
  int requests(const std::string &path = "*") const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path == "*") {
      int all = 0;
      for (const auto &[p, n] : counts_) all += n;
      return all;
    }
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  Sent sent(const std::string &path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sent_.find(path);
    return it == sent_.end() ? Sent() : it->second;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string request;
    char buffer[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd fd{client, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    const size_t first = request.find(' '), second = request.find(' ', first + 1);
    const std::string path = first == std::string::npos || second == std::string::npos
                                 ? std::string()
                                 : request.substr(first + 1, second - first - 1);
    Response response;
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[path];
      if (auto it = routes_.find(path); it != routes_.end()) response = it->second, known = true;
    }
    if (!known) response = Response{404, "text/plain", "not found", "", false};
    if (response.hang) {
      bool closed = false;
      while (!stop_ && !closed) {
        pollfd fd{client, POLLIN, 0};
        closed = poll(&fd, 1, 20) > 0 && read(client, buffer, sizeof buffer) <= 0;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_[path].closedEarly += closed;
        ++sent_[path].ended;
      }
      close(client);
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Type: " +
                       response.contentType + "\r\nConnection: close\r\n";
    const long long length = response.generated < 0 ? -1 : (long long)response.body.size() + response.generated;
    if (response.chunked || length < 0)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
    head += "\r\n";
    const bool chunked = response.chunked || length < 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++sent_[path].connections;
    }
    bool whole = send(client, head);
    // The body: what the route holds, then what is generated, piece by piece.
    auto piece = [&](const std::string &bytes) {
      if (bytes.empty() || !whole) return;
      std::string framed = bytes;
      if (chunked) {
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        framed = size + bytes + "\r\n";
      }
      whole = send(client, framed);
      if (whole) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_[path].bytes += (long long)bytes.size();
      }
    };
    piece(response.body);
    const std::string block(65536, 'x');
    for (long long left = response.generated; whole && !stop_ && left != 0;) {
      const size_t n = left < 0 ? block.size() : size_t(std::min<long long>(left, (long long)block.size()));
      piece(block.substr(0, n));
      if (left > 0) left -= (long long)n;
    }
    if (whole && chunked && !response.stall) whole = send(client, "0\r\n\r\n");
    while (whole && response.stall && !stop_) {
      pollfd fd{client, POLLIN, 0};
      if (poll(&fd, 1, 20) > 0 && read(client, buffer, sizeof buffer) <= 0) whole = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!whole && !stop_) ++sent_[path].closedEarly;
      ++sent_[path].ended;
    }
    shutdown(client, SHUT_WR);
    close(client);
  }

  // Sends all of it; false when the client went (or the server stops).
  bool send(int client, const std::string &all) {
    size_t sent = 0;
    while (!stop_ && sent < all.size()) {
      pollfd fd{client, POLLOUT, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = ::send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return sent == all.size();
  }

  std::string host_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Response> routes_;
  std::map<std::string, int> counts_;
  std::map<std::string, Sent> sent_;
};

}  // namespace testsupport
