// One GET over http or https, for the web view. Internal to the WebKit
// library and its network module.
//
// The network library (and its own: Kerberos, the proxy look-up) lives in a
// module of its own that the first fetch loads, so that a program that seldom
// fetches a page does not map and relocate it at every start. The module is
// looked for in the bundle's Frameworks folder, then where the build made it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

// Where an address leads: into this machine, into the network it stands in
// (private, link-local and shared address space, multicast), or out to the
// internet.
enum class WebReach { Machine, Network, Internet };

// The reach of an address of 4 (IPv4) or 16 (IPv6) bytes in network order;
// an IPv6 address that carries an IPv4 one has that one's reach.
WebReach WebReachOfAddress(const unsigned char *bytes, size_t length);

class WebFetch {
 public:
  // Called on the thread that started the fetch, each at most as often as the
  // answer says so; a fetch may be deleted from inside any of them.
  struct Events {
    std::function<void(long long)> announced;  // the length the server announced
    std::function<void()> readable;            // more of the answer can be read
    std::function<void()> finished;            // the answer is complete or failed
  };

  struct Request {
    QUrl url;
    QByteArray accept;
    int maxRedirects = 5;
    // The network is read no further ahead than a little past this many
    // bytes: what is not read is not received.
    long long maxBytes = 0;
    // The page that named the URL, if any.
    QUrl namedBy;
  };

  virtual ~WebFetch() = default;  // abandons a fetch under way and closes its connection
  virtual QByteArray read(long long most) = 0;
  virtual int status() const = 0;  // the HTTP status, 0 when there was no answer
  virtual bool failed() const = 0;
  virtual QString errorString() const = 0;
  virtual QUrl url() const = 0;  // after redirects

  // The fetch under way, or null when the network module cannot be loaded
  // (warned about once). Follows at most maxRedirects redirects to http and
  // https, never from https down to http, and never inward: a redirect, or
  // the page that named the URL, may not lead from an address on the
  // internet into the machine's network or the machine, nor from the
  // network into the machine, whatever address a name stands for. Nothing
  // is cached or kept.
  static WebFetch *start(const Request &request, Events events);
  // Whether the network module is there (loads it).
  static bool available();
};

// The module's one entry point.
using WebFetchStarter = WebFetch *(*)(const WebFetch::Request &request, WebFetch::Events events);
#define VARNEL_WEB_FETCH_ENTRY "VarnelWebFetchStart"
