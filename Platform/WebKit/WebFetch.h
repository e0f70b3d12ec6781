// One GET over http or https, for the web view.
//
// The network library (and its own: Kerberos, the proxy look-up) lives in a
// module of its own that the first fetch loads, so that a program that seldom
// fetches a page does not map and relocate it at every start. The module is
// looked for in the bundle's Frameworks folder, then where the build made it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class WebFetch {
 public:
  // Called on the thread that started the fetch, each at most as often as the
  // answer says so; a fetch may be deleted from inside any of them.
  struct Events {
    std::function<void()> redirected;          // the answer starts afresh
    std::function<void(long long)> announced;  // the length the server announced
    std::function<void()> readable;            // more of the answer can be read
    std::function<void()> finished;            // the answer is complete or failed
  };

  virtual ~WebFetch() = default;  // abandons a fetch under way
  virtual QByteArray read(long long most) = 0;
  virtual int status() const = 0;  // the HTTP status, 0 when there was no answer
  virtual bool failed() const = 0;
  virtual QString errorString() const = 0;
  virtual QUrl url() const = 0;  // after redirects

  // The fetch under way, or null when the network module cannot be loaded
  // (warned about once). Follows at most `maxRedirects` redirects to http and
  // https, never from https down to http; nothing is cached or kept.
  static WebFetch *start(const QUrl &url, const QByteArray &accept, int maxRedirects, Events events);
  // Whether the network module is there (loads it).
  static bool available();
};

// The module's one entry point.
using WebFetchStarter = WebFetch *(*)(const QUrl &url, const QByteArray &accept, int maxRedirects,
                                      WebFetch::Events events);
#define VARNEL_WEB_FETCH_ENTRY "VarnelWebFetchStart"
