/*
 * Parses a query expression into a tree of nodes and tests files against it, either a single path
 * or the entries found below given folders. The parser works by recursive descent, and each
 * comparison becomes one leaf node. Each tested entry is an Item that reads its stat data, type
 * and names on demand and keeps them, so several comparisons on one entry share the reads. The
 * tree is not changed by evaluation, and the query hands it the time taken at construction, so
 * relative dates mean the same for all entries of a walk. Queries share a locked cache of facts
 * about extensions.
 */
#include <Metadata/MDQuery.h>

#include <Foundation/NSFileManager.h>
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/TypeTable.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace mdquery {

// ---- Items ----------------------------------------------------------------------------------------------

namespace {

// What the expression asks of one entry, read when first asked.
struct Item {
  std::string path;
  std::string name;
  // Two flags tell "not asked yet" from "asked and failed", so a failed statx is not repeated for
  // the same entry.
  bool haveStat = false, statFailed = false;
  struct statx info {};
  // An unset value means not worked out yet; an empty string is a kept answer, for an item whose
  // facts could not be read.
  std::optional<std::string> type;
  std::optional<std::vector<std::string>> tree;
  std::optional<std::string> displayName;

  explicit Item(std::string p) : path(std::move(p)) { name = path.substr(path.find_last_of('/') + 1); }

  const struct statx *Stat() {
    if (!haveStat) {
      haveStat = true;
      // A symbolic link is described itself, not its target, so size and dates in a query are the
      // link's own.
      statFailed = statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                         STATX_BASIC_STATS | STATX_BTIME, &info) != 0;
    }
    return statFailed ? nullptr : &info;
  }
};

// The types of extensions and the answer to "a package?" are asked of the
// type table once per extension.
struct ExtensionFacts {
  std::string type;
  bool package = false;
};

const ExtensionFacts &FactsForExtension(const std::string &extension) {
  static std::mutex lock;
  static std::unordered_map<std::string, ExtensionFacts> cache;
  // The key is lowercased so that "JPG" and "jpg" share one entry.
  std::string key = extension;
  for (char &c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The lock is held during the table lookup too, so two threads cannot both work out the same
  // extension.
  std::lock_guard guard(lock);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  ExtensionFacts facts;
  facts.type = launchservices::PreferredTypeForExtension(key);
  facts.package = launchservices::TypeConformsTo(facts.type, "com.apple.package");
  // The reference stays good after the lock is released: an unordered_map does not move its
  // elements when it grows, and entries are neither changed nor erased here.
  return cache.emplace(key, facts).first->second;
}

const std::string &TypeOf(Item &item) {
  if (item.type) return *item.type;
  const std::string extension = launchservices::NameExtension(item.name);
  const struct statx *info = item.Stat();
  const bool regular = info && S_ISREG(info->stx_mode);
  // Plain files named by an extension are the common case: the table alone
  // answers. Folders, launchers, programs and the rest take the full look.
  if (regular && !extension.empty() && extension != "desktop" && !(info->stx_mode & 0111)) {
    item.type = FactsForExtension(extension).type;
  } else {
    launchservices::ItemFacts facts;
    item.type = launchservices::ReadItemFacts(item.path, facts) ? facts.type : std::string();
  }
  return *item.type;
}

const std::vector<std::string> &TreeOf(Item &item) {
  if (!item.tree) item.tree = launchservices::TypeConformances(TypeOf(item));
  return *item.tree;
}

const std::string &DisplayNameOf(Item &item) {
  if (item.displayName) return *item.displayName;
  // Only launchers show another name than their file's.
  if (launchservices::NameExtension(item.name) == "desktop")
    item.displayName = launchservices::ItemDisplayName(item.path);
  else
    item.displayName = item.name;
  return *item.displayName;
}

// ---- Matching strings -----------------------------------------------------------------------------------

std::string Folded(const std::string &text) {
  // Pure ASCII text is lowercased directly and skips the GLib call and its allocation. Other text
  // gets full Unicode folding, which may change its length: "Straße" becomes "strasse" and so
  // equals a folded "STRASSE".
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string lower = text;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }
  gchar *folded = g_utf8_casefold(text.c_str(), gssize(text.size()));
  std::string result = folded ? folded : text;
  g_free(folded);
  return result;
}

// A pattern of literal pieces between "*"; a star escaped in the query is a
// literal piece of its own.
struct Pattern {
  std::vector<std::string> pieces;  // between the stars
  bool leadingStar = false, trailingStar = false;
  bool hasStar = false;
};

// Pieces are matched from left to right, with at marking the end of the text used so far. Taking
// the earliest place for each middle piece is enough, since it leaves the most text for the pieces
// after it.
bool MatchPattern(const Pattern &pattern, const std::string &text) {
  if (!pattern.hasStar) return pattern.pieces.size() == 1 && pattern.pieces[0] == text;
  size_t at = 0;
  const size_t count = pattern.pieces.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string &piece = pattern.pieces[i];
    const bool first = i == 0, last = i == count - 1;
    if (first && !pattern.leadingStar) {
      // Without a leading star the first piece is anchored at the start. Text shorter than the
      // piece compares unequal, so at never passes the end.
      if (text.compare(0, piece.size(), piece) != 0) return false;
      at = piece.size();
      if (last && !pattern.trailingStar) return at == text.size();
      continue;
    }
    if (last && !pattern.trailingStar) {
      // The last piece is anchored at the end, and the size test keeps it from overlapping text
      // already used: "a*a" does not match "a", because at is 1 and two characters are needed.
      return text.size() >= at + piece.size() && text.compare(text.size() - piece.size(), piece.size(), piece) == 0;
    }
    // For the lone pattern "*" the single piece is empty and is found at once, so any text
    // matches, even an empty one.
    const size_t found = text.find(piece, at);
    if (found == std::string::npos) return false;
    at = found + piece.size();
  }
  return true;
}

}  // namespace

// ---- The expression tree ----------------------------------------------------------------------------------

class Node {
 public:
  virtual ~Node() = default;
  // The item is not const because evaluation fills in its kept values.
  virtual bool Evaluate(Item &item, time_t now) const = 0;
};

namespace {

enum class Op { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual };

bool Compare(Op op, double a, double b) {
  switch (op) {
    case Op::kEqual: return a == b;
    case Op::kNotEqual: return a != b;
    case Op::kLess: return a < b;
    case Op::kGreater: return a > b;
    case Op::kLessEqual: return a <= b;
    case Op::kGreaterEqual: return a >= b;
  }
  return false;
}

class Logical : public Node {
 public:
  Logical(bool conjunction, std::unique_ptr<Node> left, std::unique_ptr<Node> right)
      : conjunction_(conjunction), left_(std::move(left)), right_(std::move(right)) {}
  bool Evaluate(Item &item, time_t now) const override {
    const bool first = left_->Evaluate(item, now);
    // The right side is skipped when the left one decides: false for "and", true for "or". This
    // can save reading an item's type, so a cheap test on the left spares work.
    if (conjunction_ ? !first : first) return first;
    return right_->Evaluate(item, now);
  }

 private:
  bool conjunction_;
  std::unique_ptr<Node> left_, right_;
};

enum class Attribute {
  kDisplayName, kFSName, kPath, kContentType, kContentTypeTree, kSize,
  kDateAdded, kModificationDate, kLastUsedDate, kCreationDate, kUnknown
};

Attribute AttributeNamed(const std::string &name) {
  static const std::map<std::string, Attribute> kNames = {
      {"kMDItemDisplayName", Attribute::kDisplayName},
      {"kMDItemFSName", Attribute::kFSName},
      {"kMDItemPath", Attribute::kPath},
      {"kMDItemContentType", Attribute::kContentType},
      {"kMDItemContentTypeTree", Attribute::kContentTypeTree},
      {"kMDItemFSSize", Attribute::kSize},
      {"kMDItemDateAdded", Attribute::kDateAdded},
      {"kMDItemContentModificationDate", Attribute::kModificationDate},
      {"kMDItemFSContentChangeDate", Attribute::kModificationDate},
      {"kMDItemLastUsedDate", Attribute::kLastUsedDate},
      {"kMDItemContentCreationDate", Attribute::kCreationDate},
      {"kMDItemFSCreationDate", Attribute::kCreationDate},
  };
  auto found = kNames.find(name);
  // An unknown name is not a parse error. It becomes a Nothing node later, so the rest of the
  // expression still counts.
  return found == kNames.end() ? Attribute::kUnknown : found->second;
}

bool IsTextAttribute(Attribute a) {
  return a == Attribute::kDisplayName || a == Attribute::kFSName || a == Attribute::kPath ||
         a == Attribute::kContentType || a == Attribute::kContentTypeTree;
}

// Fractions of a second are kept, so a file changed half a second after midnight is greater than,
// not equal to, the time of midnight.
double Seconds(const struct statx_timestamp &t) { return double(t.tv_sec) + t.tv_nsec / 1e9; }

class TextComparison : public Node {
 public:
  TextComparison(Attribute attribute, Op op, const std::string &value, bool hasStar, bool caseless,
                 std::vector<std::string> pieces, bool leading, bool trailing)
      : attribute_(attribute), op_(op), value_(value), caseless_(caseless) {
    pattern_.hasStar = hasStar;
    pattern_.leadingStar = leading;
    pattern_.trailingStar = trailing;
    // The pattern is folded once here and the item's text at each match. Both sides must go
    // through the same folding, or a caseless comparison would miss.
    for (std::string &piece : pieces) pattern_.pieces.push_back(caseless ? Folded(piece) : piece);
  }
  bool Evaluate(Item &item, time_t) const override {
    bool matched = false;
    switch (attribute_) {
      case Attribute::kDisplayName: matched = Matches(DisplayNameOf(item)); break;
      case Attribute::kFSName: matched = Matches(item.name); break;
      case Attribute::kPath: matched = Matches(item.path); break;
      case Attribute::kContentType: matched = Matches(TypeOf(item)); break;
      case Attribute::kContentTypeTree:
        // A plain type matches by conformance in the type table.
        if (!pattern_.hasStar) {
          // With "public.image" a PNG file matches although its own type is "public.png". The
          // unfolded text without wildcards is what the table is asked.
          matched = launchservices::TypeConformsTo(TypeOf(item), value_);
        } else {
          // A pattern such as "public.*" has to be tried on each name in the chain, and one match
          // is enough.
          for (const std::string &type : TreeOf(item)) matched = matched || Matches(type);
        }
        break;
      default: break;
    }
    // Negation applies to the whole result, so != on the type tree holds only when no type in it
    // matched.
    return op_ == Op::kNotEqual ? !matched : matched;
  }

 private:
  bool Matches(const std::string &text) const { return MatchPattern(pattern_, caseless_ ? Folded(text) : text); }
  Attribute attribute_;
  Op op_;
  std::string value_;
  bool caseless_;
  Pattern pattern_;
};

class NumberComparison : public Node {
 public:
  // A time value is kept as its unit and count and worked out per walk.
  NumberComparison(Attribute attribute, Op op, double number, std::string unit, long count)
      : attribute_(attribute), op_(op), number_(number), unit_(std::move(unit)), count_(count) {}
  bool Evaluate(Item &item, time_t now) const override {
    const struct statx *info = item.Stat();
    // An entry that cannot be read fails under any operator, != included.
    if (!info) return false;
    double value = 0;
    switch (attribute_) {
      case Attribute::kSize: value = double(info->stx_size); break;
      // The inode change time serves as the date added. A chmod or a write to the file moves it as
      // well.
      case Attribute::kDateAdded: value = Seconds(info->stx_ctime); break;
      case Attribute::kModificationDate: value = Seconds(info->stx_mtime); break;
      case Attribute::kLastUsedDate: value = Seconds(info->stx_atime); break;
      case Attribute::kCreationDate:
        // Where the file system reports no birth time, the modification time is used, as
        // MDItemCreate does.
        value = Seconds((info->stx_mask & STATX_BTIME) ? info->stx_btime : info->stx_mtime);
        break;
      default: return false;
    }
    double target = number_;
    // An empty unit marks a plain number. Otherwise the target is worked out from the query's
    // time, in Unix seconds like the statx values.
    if (!unit_.empty()) {
      time_t at = 0;
      if (!TimeForUnit(unit_, count_, now, at)) return false;
      target = double(at);
    }
    return Compare(op_, value, target);
  }

 private:
  Attribute attribute_;
  Op op_;
  double number_;
  std::string unit_;
  long count_;
};

// An attribute no item has: matches nothing (its negation everything).
class Nothing : public Node {
 public:
  explicit Nothing(bool negated) : negated_(negated) {}
  bool Evaluate(Item &, time_t) const override { return negated_; }

 private:
  bool negated_;
};

// ---- Parsing ----------------------------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(const std::string &text) : text_(text) {}

  std::unique_ptr<Node> Parse(std::string &error) {
    std::unique_ptr<Node> root = Or();
    SkipBlanks();
    // Or() stops at the first text it cannot use, so leftovers must be reported here.
    // "kMDItemFSSize > 10 )" parses up to the parenthesis and gives "unexpected text at 19".
    if (root && at_ != text_.size()) Fail("unexpected text at " + std::to_string(at_));
    if (!error_.empty()) {
      error = error_;
      return nullptr;
    }
    return root;
  }

 private:
  void Fail(const std::string &reason) {
    // The first reason is kept, since it is the one closest to the actual mistake; later ones
    // would only follow from it.
    if (error_.empty()) error_ = reason;
  }
  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Leading blanks are skipped even when the token is not there, but the token itself is consumed
  // only on a full match, so callers can try one token after another.
  bool Take(const char *token) {
    SkipBlanks();
    const size_t length = std::strlen(token);
    if (text_.compare(at_, length, token) != 0) return false;
    at_ += length;
    return true;
  }
  // Or() calls And(), which calls Primary(), so && binds tighter than ||: "a || b && c" groups as
  // a || (b && c). The loops make both operators group from the left. A null result means that a
  // reason has already been recorded.
  std::unique_ptr<Node> Or() {
    std::unique_ptr<Node> left = And();
    while (left && Take("||")) {
      std::unique_ptr<Node> right = And();
      if (!right) return nullptr;
      left = std::make_unique<Logical>(false, std::move(left), std::move(right));
    }
    return left;
  }
  std::unique_ptr<Node> And() {
    std::unique_ptr<Node> left = Primary();
    while (left && Take("&&")) {
      std::unique_ptr<Node> right = Primary();
      if (!right) return nullptr;
      left = std::make_unique<Logical>(true, std::move(left), std::move(right));
    }
    return left;
  }
  std::unique_ptr<Node> Primary() {
    if (Take("(")) {
      // Parentheses start again at the lowest precedence, so any expression may stand inside them.
      std::unique_ptr<Node> inner = Or();
      if (!inner) return nullptr;
      if (!Take(")")) {
        Fail("a parenthesis is not closed");
        return nullptr;
      }
      return inner;
    }
    return Comparison();
  }
  std::unique_ptr<Node> Comparison() {
    SkipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    const std::string name = text_.substr(start, at_ - start);
    if (name.empty()) {
      Fail("an attribute is missing at " + std::to_string(start));
      return nullptr;
    }
    Op op;
    // The two-character operators are tried before "<" and ">". In the other order "<=" would be
    // taken as "<", and the "=" would be left where a value is expected.
    if (Take("==")) op = Op::kEqual;
    else if (Take("!=")) op = Op::kNotEqual;
    else if (Take("<=")) op = Op::kLessEqual;
    else if (Take(">=")) op = Op::kGreaterEqual;
    else if (Take("<")) op = Op::kLess;
    else if (Take(">")) op = Op::kGreater;
    else {
      Fail("an operator is missing after " + name);
      return nullptr;
    }
    const Attribute attribute = AttributeNamed(name);
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == '"') return Text(attribute, op);
    if (Take("$time.")) return Time(attribute, op);
    return Number(attribute, op);
  }
  std::unique_ptr<Node> Text(Attribute attribute, Op op) {
    ++at_;  // the opening quote
    // There is always at least one piece, so pieces.back() is valid from the first character on.
    std::vector<std::string> pieces(1);
    bool hasStar = false, leading = false, trailing = false, closed = false;
    std::string plain;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && at_ < text_.size()) {
        // A backslash makes the next character literal, be it a quote, a star or another
        // backslash. The string "a\*b*" gives the single piece a*b with a trailing star and so
        // matches "a*bc".
        pieces.back() += text_[at_];
        plain += text_[at_++];
        trailing = false;
        continue;
      }
      if (c == '*') {
        // Only a star before any other character counts as leading; the size test rules out a
        // later one that follows an empty piece.
        if (!hasStar && pieces.back().empty() && pieces.size() == 1) leading = true;
        hasStar = trailing = true;
        // A new piece starts only after a non-empty one, so a run of stars acts as one: "a**b"
        // gives the pieces a and b.
        if (!pieces.back().empty()) pieces.emplace_back();
        continue;
      }
      pieces.back() += c;
      plain += c;
      trailing = false;
    }
    if (!closed) {
      Fail("a string is not closed");
      return nullptr;
    }
    // The letters c, d and w may follow the closing quote in any order. Only c has an effect: it
    // makes the comparison ignore case.
    bool caseless = false;
    while (at_ < text_.size() && std::strchr("cdw", text_[at_])) caseless = caseless || text_[at_++] == 'c';
    // A trailing star leaves an empty last piece behind, which is dropped since trailingStar
    // already records it. The lone "*" keeps its one empty piece.
    if (hasStar && pieces.back().empty() && pieces.size() > 1) pieces.pop_back();
    if (op != Op::kEqual && op != Op::kNotEqual) {
      Fail("strings compare only with == and !=");
      return nullptr;
    }
    // A string compared with a size, a date or an unknown attribute cannot match, so == is never
    // true and != is true for each item.
    if (!IsTextAttribute(attribute)) return std::make_unique<Nothing>(op == Op::kNotEqual);
    return std::make_unique<TextComparison>(attribute, op, plain, hasStar, caseless, std::move(pieces), leading,
                                            trailing);
  }
  std::unique_ptr<Node> Time(Attribute attribute, Op op) {
    const size_t start = at_;
    while (at_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    const std::string unit = text_.substr(start, at_ - start);
    time_t probe;
    // A trial call with dummy values checks the unit's name, so a misspelt unit fails at parsing
    // and not silently during a walk.
    if (!TimeForUnit(unit, 0, 0, probe)) {
      Fail("unknown time unit " + unit);
      return nullptr;
    }
    // Without parentheses the count is 0, so $time.today means the same as $time.today(0). A
    // negative count goes back in time.
    long count = 0;
    if (Take("(")) {
      SkipBlanks();
      char *end = nullptr;
      count = std::strtol(text_.c_str() + at_, &end, 10);
      // strtol leaves end at the start when it finds no digits, which tells a missing number from
      // a real 0.
      if (end == text_.c_str() + at_) {
        Fail("a time needs a number");
        return nullptr;
      }
      at_ = size_t(end - text_.c_str());
      if (!Take(")")) {
        Fail("a time's parenthesis is not closed");
        return nullptr;
      }
    }
    if (IsTextAttribute(attribute) || attribute == Attribute::kUnknown) return std::make_unique<Nothing>(false);
    return std::make_unique<NumberComparison>(attribute, op, 0, unit, count);
  }
  std::unique_ptr<Node> Number(Attribute attribute, Op op) {
    SkipBlanks();
    char *end = nullptr;
    const double value = std::strtod(text_.c_str() + at_, &end);
    if (end == text_.c_str() + at_) {
      Fail("a value is missing at " + std::to_string(at_));
      return nullptr;
    }
    at_ = size_t(end - text_.c_str());
    if (IsTextAttribute(attribute) || attribute == Attribute::kUnknown) return std::make_unique<Nothing>(false);
    return std::make_unique<NumberComparison>(attribute, op, value, std::string(), 0);
  }

  // This is a reference, so the expression must outlive the parser. Query::Parse uses the parser
  // within one statement, and the finished nodes hold copies of what they need.
  const std::string &text_;
  size_t at_ = 0;
  std::string error_;
};

// ---- The walk ------------------------------------------------------------------------------------------

// File systems with nothing of the user's on them, and those over a network.
bool IsSkippedFileSystem(int fd) {
  struct statfs info;
  // When the file system cannot be determined, the folder is searched, not skipped.
  if (fstatfs(fd, &info) != 0) return false;
  // The cast lets constants above 0x7FFFFFFF, such as 0xFF534D42, match even where f_type is a
  // signed 32-bit field.
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC: case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC: case BPF_FS_MAGIC: case 0x62656570 /* configfs */: case 0x65735543 /* fusectl */:
    case 0x19800202 /* mqueue */: case HUGETLBFS_MAGIC: case AUTOFS_SUPER_MAGIC: case BINFMTFS_MAGIC:
    case NFS_SUPER_MAGIC: case SMB_SUPER_MAGIC: case 0xFF534D42 /* cifs */: case 0xFE534D42 /* smb2 */:
    case AFS_SUPER_MAGIC: case CODA_SUPER_MAGIC: case NCP_SUPER_MAGIC: case V9FS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Query --------------------------------------------------------------------------------------------------

Query::Query(std::unique_ptr<Node> root) : root_(std::move(root)), now_(time(nullptr)) {}
// The destructor stands here because unique_ptr needs the complete Node type to delete the tree,
// and Node is defined in this file.
Query::~Query() = default;

std::unique_ptr<Query> Query::Parse(const std::string &expression, std::string *error) {
  std::string reason;
  std::unique_ptr<Node> root = Parser(expression).Parse(reason);
  if (!root) {
    if (error) *error = reason.empty() ? "an empty query" : reason;
    return nullptr;
  }
  return std::unique_ptr<Query>(new Query(std::move(root)));
}

bool Query::Matches(const std::string &path) const {
  Item item(path);
  // The stat test comes first so that a missing path never matches, not even a query made only of
  // !=. Walk's rules on hidden names and packages do not apply to a path given directly.
  return item.Stat() && root_->Evaluate(item, now_);
}

bool Query::Walk(const std::vector<std::string> &folders,
                 const std::function<bool(const std::string &)> &found) const {
  for (const std::string &top : folders) {
    // One trailing slash is dropped before names are joined to the folder, but "/" itself is kept.
    std::vector<std::string> pending{top.size() > 1 && top.back() == '/' ? top.substr(0, top.size() - 1) : top};
    // The folder searched may be a link (a home or a Documents folder kept
    // on another disk): it is followed. Links below it are not, so that the
    // walk stays inside the tree and never loops.
    bool isTop = true;
    while (!pending.empty()) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isTop ? 0 : O_NOFOLLOW));
      isTop = false;
      // A folder that is gone, unreadable or turned into a link is passed over, and the walk goes
      // on with the rest.
      if (fd < 0) continue;
      // The check is made for each folder opened, since another file system may be mounted
      // anywhere below the top.
      if (IsSkippedFileSystem(fd)) {
        close(fd);
        continue;
      }
      // On success the stream owns the descriptor and closedir closes both. Only when fdopendir
      // fails must fd be closed by hand.
      DIR *dir = fdopendir(fd);
      if (!dir) {
        close(fd);
        continue;
      }
      const std::vector<std::string> listed = launchservices::ListedHiddenNames(folder);
      const std::unordered_set<std::string> hidden(listed.begin(), listed.end());
      // Subfolders wait until the folder is closed, so only one directory is open at a time. They
      // are stacked in reverse: if a and b were read in that order, b is pushed first and a is
      // popped first.
      std::vector<std::string> subfolders;
      while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // A skipped name is neither tested nor entered, so everything below a hidden folder is
        // left out as well.
        if (name[0] == '.' || hidden.count(name)) continue;
        Item item(NSFileSystemPathByJoining(folder, name));
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not give the entry's type, so it is taken from statx. The item
        // keeps that answer for the evaluation below.
        if (entry->d_type == DT_UNKNOWN) {
          const struct statx *info = item.Stat();
          isFolder = info && S_ISDIR(info->stx_mode);
        }
        // When found returns false, the whole walk ends, including the folders not yet started,
        // and Walk returns false.
        if (root_->Evaluate(item, now_) && !found(item.path)) {
          closedir(dir);
          return false;
        }
        if (!isFolder) continue;
        const std::string extension = launchservices::NameExtension(name);
        // The package itself was already tested above and may have been reported; only its
        // contents are left out.
        if (!extension.empty() && FactsForExtension(extension).package) continue;  // a package's insides
        subfolders.push_back(std::move(item.path));
      }
      closedir(dir);
      // Depth first, each folder's entries in the order they were read.
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
  }
  return true;
}

// ---- Times and values -----------------------------------------------------------------------------------------

bool TimeForUnit(const std::string &unit, long count, time_t now, time_t &result) {
  if (unit == "now") {
    // For "now" the count is in seconds, so now(-3600) is an hour ago. The other units count days,
    // weeks, months or years from a local midnight.
    result = now + count;
    return true;
  }
  struct tm local;
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // With -1 mktime works out for itself whether daylight saving time applies on the resulting
  // date, which may differ from today.
  local.tm_isdst = -1;
  if (unit == "today") {
    local.tm_mday += int(count);
  } else if (unit == "this_week") {
    // tm_wday counts from Sunday as 0, so this gives 0 for Monday, 2 for Wednesday and 6 for
    // Sunday. On Wednesday the 14th, this_week(-1) takes off 2 and 7 days and gives Monday the
    // 5th.
    const int sinceMonday = (local.tm_wday + 6) % 7;
    local.tm_mday += -sinceMonday + int(count) * 7;
  } else if (unit == "this_month") {
    // The day is set to 1 before the month is shifted. Otherwise, going back one month from 31
    // March would ask for 31 February, which mktime turns into a day in March.
    local.tm_mday = 1;
    local.tm_mon += int(count);
  } else if (unit == "this_year") {
    local.tm_mday = 1;
    local.tm_mon = 0;
    local.tm_year += int(count);
  } else {
    return false;
  }
  // mktime brings fields outside their range back into the calendar: month -1, from this_month(-1)
  // in January, becomes December of the year before.
  result = mktime(&local);
  return true;
}

std::string QuotedValue(const std::string &text) {
  std::string quoted = "\"";
  for (char c : text) {
    // The backslashes added here are the ones the parser's Text() removes, so a quote or backslash
    // comes back unchanged. A star is not escaped and keeps its meaning as a wildcard.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace mdquery
