// Built into the WebKit library and into its network module.
#include <WebKit/Private/WebFetch.h>

#include <cstring>

namespace {

WebReach ReachOfIPv4(const unsigned char *a) {
  // This host: the loopback block, and "this network" (0.0.0.0 reaches
  // the machine itself).
  if (a[0] == 127 || a[0] == 0) return WebReach::Machine;
  const bool network = a[0] == 10 ||                                 // private
                       (a[0] == 172 && (a[1] & 0xF0) == 16) ||       // private
                       (a[0] == 192 && a[1] == 168) ||               // private
                       (a[0] == 169 && a[1] == 254) ||               // link-local
                       (a[0] == 100 && (a[1] & 0xC0) == 64) ||       // shared address space
                       (a[0] == 198 && (a[1] & 0xFE) == 18) ||       // network benchmarks
                       (a[0] == 192 && a[1] == 0 && a[2] == 0) ||    // protocol assignments
                       a[0] >= 224;                                  // multicast, reserved, broadcast
  return network ? WebReach::Network : WebReach::Internet;
}

}  // namespace

WebReach WebReachOfAddress(const unsigned char *bytes, size_t length) {
  if (length == 4) return ReachOfIPv4(bytes);
  if (length != 16) return WebReach::Machine;  // nothing known: the strictest
  static const unsigned char kZero[16] = {};
  // :: and ::1
  if (std::memcmp(bytes, kZero, 15) == 0 && (bytes[15] == 0 || bytes[15] == 1)) return WebReach::Machine;
  // An IPv4 address carried: mapped (::ffff:0:0/96), compatible (::/96),
  // translated (64:ff9b::/96).
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const unsigned char kTranslated[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(bytes, kMapped, 12) == 0 || std::memcmp(bytes, kZero, 12) == 0 ||
      std::memcmp(bytes, kTranslated, 12) == 0)
    return ReachOfIPv4(bytes + 12);
  const bool network = (bytes[0] & 0xFE) == 0xFC ||                    // unique local
                       (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) ||  // link-local
                       (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) ||  // site-local
                       bytes[0] == 0xFF;                               // multicast
  return network ? WebReach::Network : WebReach::Internet;
}
