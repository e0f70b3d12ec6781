// For tests alone, no part of the platform's interface: the time a query
// counts from.
#pragma once

#include <Metadata/MDQuery.h>

namespace mdquery {

class QueryTestAccess {
 public:
  // The times of the expression are taken from now (the time it was parsed
  // unless set).
  static void SetNow(Query &query, time_t now) { query.now_ = now; }
};

}  // namespace mdquery
