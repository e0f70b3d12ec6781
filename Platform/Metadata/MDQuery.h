// Metadata queries without an index: an expression in the query language of
// the search command, evaluated over a walk of a folder.
//
// The language: comparisons joined by "&&" and "||" ("&&" binds tighter),
// grouped in parentheses. A comparison is an attribute, an operator ("==",
// "!=", "<", ">", "<=", ">=") and a value: a string in double quotes (a
// backslash takes the next character as it is; "*" matches any run of
// characters; the modifier "c" after the closing quote ignores case, "d" and
// "w" are accepted and change nothing), a number, or a time "$time.now(n)"
// (n seconds from now), "$time.today(n)", "$time.this_week(n)",
// "$time.this_month(n)" or "$time.this_year(n)" (the start of the current
// day, week (Monday), month or year, moved by n of them; local time).
//
// Attributes: kMDItemDisplayName, kMDItemFSName, kMDItemPath,
// kMDItemContentType, kMDItemContentTypeTree (every type the item conforms
// to in the type table; a string without "*" matches by conformance),
// kMDItemFSSize, kMDItemDateAdded (the status-change time),
// kMDItemContentModificationDate and kMDItemFSContentChangeDate (the
// modification time), kMDItemLastUsedDate (the access time),
// kMDItemContentCreationDate and kMDItemFSCreationDate (the birth time where
// kept, else the modification time). An attribute the item lacks matches
// nothing.
//
// The walk follows no links, skips hidden entries (a leading "." or listed
// in the folder's ".hidden"), the contents of packages, and pseudo and
// network file systems; the folder itself is not a result.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mdquery {

class Node;

class Query {
 public:
  // The parsed expression; nullptr with the reason in error when malformed.
  static std::unique_ptr<Query> Parse(const std::string &expression, std::string *error);
  ~Query();

  // Whether the item at the path matches; times relative to now.
  bool Matches(const std::string &path) const;
  // Walks the folders in turn, calling found with each match as it is
  // found; found answers false to stop the walk. Answers false when found
  // stopped it. A folder given that is a symbolic link is searched where it
  // leads (the matches keep the path given); links further down are items,
  // never walked into.
  bool Walk(const std::vector<std::string> &folders, const std::function<bool(const std::string &)> &found) const;

 private:
  friend class QueryTestAccess;
  explicit Query(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
  time_t now_ = 0;
};

// The start of the unit's current period moved by count periods, in local
// time; units "now" (seconds), "today", "this_week", "this_month",
// "this_year". False for another unit.
bool TimeForUnit(const std::string &unit, long count, time_t now, time_t &result);

// The text as a string value between double quotes: quotes and backslashes
// are escaped, so that nothing in it ends the string.
std::string QuotedValue(const std::string &text);

}  // namespace mdquery
