#pragma once

// A small HTTP server on 127.0.0.1 for tests of what the programs fetch: it
// listens on a port the kernel picks, answers each request from a table of
// paths, closes every connection after its answer, and counts what was
// asked. A path can also hang (it answers nothing until the server stops).
// The server stops and joins its threads when it goes.

#include <arpa/inet.h>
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
  };

  LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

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
      while (!stop_) {
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 20) > 0 && read(client, buffer, sizeof buffer) <= 0) break;
      }
      close(client);
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Type: " +
                       response.contentType + "\r\nContent-Length: " + std::to_string(response.body.size()) +
                       "\r\nConnection: close\r\n";
    if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
    head += "\r\n";
    const std::string all = head + response.body;
    size_t sent = 0;
    while (!stop_ && sent < all.size()) {
      const ssize_t n = send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    shutdown(client, SHUT_WR);
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Response> routes_;
  std::map<std::string, int> counts_;
};

}  // namespace testsupport
