// HTML from outside made into what the layer shows: a page's title and icon
// links as a browser reads them, and the page reduced to shallow, bounded
// HTML that names nothing; the text view shows a page and takes pasted HTML
// that way, loading nothing that is named, local or remote.

#include <AppKit/NSAlert.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Private/OutsideHTML.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <string>
#include <vector>

#include "CanaryFiles.h"
#include "TestFolder.h"

namespace outside_html_test {

// Holds the string functions Title, IconLinks and Reduced to exact results on small pages, and to
// fixed bounds on pages of up to a few million bytes. Repeat builds those oversized pages; Depth
// and Count then measure what Reduced returns against the defaults of outsidehtml::Limits. The
// PageView tests go on to real widgets: a page that names canary files is set or pasted into a
// text view, or its markup is given to an alert. Each of those checks both that the text shows and
// that no canary was touched, since a widget that showed nothing would leave the canaries alone
// too.
std::string Repeat(const std::string &piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// The deepest nesting of elements in HTML that is well formed, as Reduced
// makes it.
int Depth(const std::string &html) {
  // Works only where each "<" opens a tag, so text must have its own escaped as &lt;.
  // "<ul><li>a<br></li></ul>" gives 2: ul and li raise the depth, and br is passed over because no
  // closing tag would lower it again. Any other element without a closing tag would have to be
  // added beside br and hr, or every later depth would read too high.
  int depth = 0, deepest = 0;
  for (size_t i = 0; (i = html.find('<', i)) != std::string::npos; ++i) {
    if (html.compare(i, 2, "</") == 0) {
      --depth;
    } else if (html.compare(i, 3, "<br") != 0 && html.compare(i, 3, "<hr") != 0) {
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

// Counts matches that do not overlap, as each search resumes after the whole of the last match.
// The text sought must not be empty: the position would never advance and the loop would not end.
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t i = 0; (i = text.find(what, i)) != std::string::npos; i += what.size()) ++n;
  return n;
}

TEST(OutsideHTML, TitlesReadAsABrowserShowsThem) {
  // The limit of 256 counts characters, not bytes: 300 two-byte letters are cut to 256 of them,
  // 512 bytes. In the page of unclosed titles the first tag opens the title and the rest are its
  // text: 36 times the 7 characters of "<title>" make 252, and "<tit" fills the last 4.
  const struct {
    const char *what;
    std::string html;
    std::string title;
  } cases[] = {
      {"references", "<TITLE>Caf&eacute; &amp; Co &#8212; &#x263A;&nbsp;x</TITLE>",
       "Caf\xC3\xA9 & Co \xE2\x80\x94 \xE2\x98\xBA\xC2\xA0x"},
      {"white space", "<title>\n  Two\t\twords  \n</title>", "Two words"},
      {"markup is text", "<title><link rel=stylesheet href=/dev/zero><b>x</b></title>",
       "<link rel=stylesheet href=/dev/zero><b>x</b>"},
      {"the first title", "<title>One</title><title>Two</title>", "One"},
      {"unclosed, to the end", "<head><title>Open ended", "Open ended"},
      {"none", "<p>no title</p>", ""},
      {"inside a script it is none", "<script>var t = '<title>No</title>'</script><title>Yes</title>", "Yes"},
      {"inside a comment it is none", "<!-- <title>No</title> --><title>Yes</title>", "Yes"},
      {"unknown and bare references", "<title>&bogus; &amp &lt3 &#0; &#xD800;</title>",
       "&bogus; & <3 \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"cut at a character", "<title>" + Repeat("\xC3\xA9", 300) + "</title>", Repeat("\xC3\xA9", 256)},
      {"thousands of unclosed titles", Repeat("<title>", 290000), Repeat("<title>", 36) + "<tit"},
  };
  for (const auto &c : cases) EXPECT_EQ(outsidehtml::Title(c.html, 256), c.title) << c.what;
  // Plain ASCII, so size() in bytes is also the count of characters. The cut falls after 51 times
  // "word " (255) and one "w", so no space at the end is there to be trimmed and the size is
  // exactly 256.
  EXPECT_EQ(outsidehtml::Title("<title>" + Repeat("word ", 400000) + "</title>", 256).size(), 256u)
      << "a title of many words is cut as well";
}

TEST(OutsideHTML, IconLinksAreTheLinksWhoseRelNamesIcon) {
  // Each link tries one rule: text inside a script is no link, names match in any case, rel is a
  // list of words of which one must be icon (so iconic is not), white space around href is dropped
  // and its references decoded, and a ">" inside quotes does not end the tag. A link without href,
  // or one the page ends in the middle of, gives nothing.
  const std::string page =
      "<html><head><script>x = '<link rel=icon href=/script.png>'</script>"
      "<link rel=stylesheet href=/style.css>"
      "<LINK REL='Shortcut Icon' HREF=' /a&amp;b.ico '>"
      "<link href=\"/quoted>bracket.png\" rel=\"apple-touch-icon icon\">"
      "<link rel=iconic href=/not.png><link rel=icon>"
      "<link rel=icon href=/cut-by-the-end";
  // The second argument caps how many links are returned, in page order: with 1, only the first of
  // the two comes back.
  EXPECT_EQ(outsidehtml::IconLinks(page, 8), (std::vector<std::string>{"/a&b.ico", "/quoted>bracket.png"}));
  EXPECT_EQ(outsidehtml::IconLinks(page, 1), (std::vector<std::string>{"/a&b.ico"}));
  EXPECT_EQ(outsidehtml::IconLinks(Repeat("<link rel=icon href=x ", 100000), 8), std::vector<std::string>{})
      << "links never closed name nothing";
}

TEST(OutsideHTML, APageIsReducedToWhatNamesNothing) {
  // The input mixes three fates: elements dropped with their content (script, iframe, object),
  // elements dropped or renamed while their text stays (unknown-tag, a), and elements kept with
  // only some of their attributes (h1, font).
  const std::string reduced = outsidehtml::Reduced(
      "<html><head><title>T</title><link rel=stylesheet href=/dev/zero><meta http-equiv=refresh content=0>"
      "<style>@import url(/a.css); p { background: URL(/b.png); color: red }</style>"
      "<script>document.write('SCRIPTED')</script></head>"
      "<body onload=x() background=/c.png><h1 style=\"background:url('/d.png')\" class=big>Heading</h1>"
      "<p>One <a href=file:///etc/passwd>link</a> <img src=/e.png> <iframe src=/f.html>frame</iframe>"
      "<object data=/g.swf><p>fallback</p></object><font color=red face=Serif onclick=y()>Red</font>"
      "<unknown-tag>kept text</unknown-tag> 1 &lt; 2 &amp; &quot;q&quot;</p>"
      "<ul><li>one<li>two<li>three</ul><table><tr><td>a<td>b<tr><td>c</table></body></html>");
  // Style sheets keep their names, but none is a URL any more.
  for (const char *gone : {"/dev/zero", "/c.png", "/e.png", "/f.html", "/g.swf", "passwd", "SCRIPTED", "onload",
                           "onclick", "href", "src=", "<img", "<iframe", "<object", "<link", "<meta", "<title",
                           "<script", "frame", "fallback", "@import", "url(", "URL("})
    EXPECT_EQ(reduced.find(gone), std::string::npos) << gone << " in " << reduced;
  // These also pin the repairs: the link becomes a span, the unclosed li, td and tr get their
  // closing tags, and attribute values come out in double quotes. In style text url( becomes xrl(,
  // which no longer names a resource but leaves the rest of the declaration as it was.
  for (const char *kept : {"<h1 style=\"background:xrl('/d.png')\" class=\"big\">Heading</h1>", "<span>link</span>",
                           "<font color=\"red\" face=\"Serif\">Red</font>", "kept text", "1 &lt; 2 &amp; \"q\"",
                           "color: red", "<li>one</li><li>two</li><li>three</li>",
                           "<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>"})
    EXPECT_NE(reduced.find(kept), std::string::npos) << kept << " not in " << reduced;
}

TEST(OutsideHTML, WhatIsTakenOfAPageIsBounded) {
  // Default limits, which the calls of Reduced below must be using too, as they pass none of their
  // own.
  const outsidehtml::Limits limits;
  const struct {
    const char *what;
    std::string html;
    // Counted in elements, not levels: one level of list is ul and li, so twice listDepth, and one
    // level of table is table, tr and td, so three times tableDepth.
    int deepest;
  } cases[] = {
      {"nested divisions", Repeat("<div>", 400000) + "deep" + Repeat("</div>", 400000), limits.depth},
      {"nested lists", Repeat("<ul><li>", 200000) + "deep", 2 * limits.listDepth},
      {"nested tables", Repeat("<table><tr><td>", 10000) + "deep", 3 * limits.tableDepth},
      {"nested quotations", Repeat("<blockquote>", 10000) + "deep", limits.quoteDepth},
      {"nested emphasis", Repeat("<b><i>", 100000) + "deep", limits.depth},
  };
  for (const auto &c : cases) {
    const std::string reduced = outsidehtml::Reduced(c.html);
    EXPECT_LE(Depth(reduced), c.deepest + 3) << c.what;  // with html, head and body
    EXPECT_NE(reduced.find("deep"), std::string::npos) << c.what << ": the text stays";
  }
  // Text past the limit is left out; so are elements past theirs.
  const std::string text = outsidehtml::Reduced("<p>" + Repeat("\xC3\xA9", 300000));
  // Equality, not an upper bound: the text is filled right up to the limit. Each letter is two
  // bytes but counts once, so the limit is in characters.
  EXPECT_EQ(Count(text, "\xC3\xA9"), limits.textCharacters);
  const std::string many = outsidehtml::Reduced(Repeat("<b>x</b>", 100000));
  // "<b>" does not match "<body>", so only the repeated elements are counted. That they reach the
  // limit exactly shows that the html, head and body around them do not use it up.
  EXPECT_EQ(Count(many, "<b>"), limits.elements);
  // The 64 leaves room for the tags around the style text.
  EXPECT_LE(outsidehtml::Reduced("<style>" + Repeat("p{}", 100000) + "</style>").size(), limits.styleCharacters + 64);
}

// A view in which to show pages.
class PageView : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("outside html");
    canaries = std::make_unique<testsupport::CanaryFiles>(folder);
    view = new NSTextView(NSMakeRect(0, 0, 400, 300));
    view->setRichText(true);
  }
  void TearDown() override { view->release(); }
  // The cast is unchecked: it relies on the text view being backed by a QTextEdit.
  QTextDocument *document() const { return static_cast<QTextEdit *>(view->platformWidget())->document(); }
  std::string shown() const { return view->string()->UTF8String(); }

  // Every way a page can name a file, naming the canaries.
  std::string NamingPage() const {
    std::string page;
    for (const std::string &name : {canaries->file(), canaries->fifo()}) {
      page += "<link rel=stylesheet type=text/css href=\"" + name + "\"><link rel=stylesheet href=\"file://" + name +
              "\"><style>@import url(" + name + "); body { background-image: url(" + name +
              ") }</style><img src=\"" + name + "\"><table background=\"" + name + "\"><tr><td background=\"" +
              name + "\">cell</td></tr></table><p style=\"background-image:url(" + name + ")\">styled</p>";
    }
    // Comes last, so finding "after" in the view proves the page was read past everything that
    // names a file.
    return page + "<p>after</p>";
  }

  // Declared first and so destroyed last, after TearDown and after the canaries: autoreleased
  // strings stay valid for the whole test.
  NSAutoreleasePool pool;
  std::string folder;
  std::unique_ptr<testsupport::CanaryFiles> canaries;
  NSTextView *view = nullptr;
};

TEST_F(PageView, APageShowsAsRichTextWithoutLoadingAnyFileItNames) {
  view->setHTMLString(NSString::stringWithUTF8String(NamingPage().c_str()));
  EXPECT_NE(shown().find("after"), std::string::npos) << shown();
  EXPECT_FALSE(canaries->touched());

  // Pasted or dropped HTML goes the same way.
  view->setString(NSString::string());
  auto *pasted = new QMimeData;
  pasted->setHtml(QString::fromStdString(NamingPage() + "<b>pasted</b>"));
  // The clipboard takes ownership of the data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(pasted);
  // QTextEdit handles a paste and a drop through the same insertFromMimeData, so pasting stands
  // for both.
  static_cast<QTextEdit *>(view->platformWidget())->paste();
  EXPECT_NE(shown().find("pasted"), std::string::npos) << shown();
  EXPECT_FALSE(canaries->touched());
}

TEST_F(PageView, APageOfBombsShowsShallowAndCut) {
  // Nothing is closed, so the tables lie inside the innermost list and the divisions inside the
  // innermost table; the words alone come to a million characters.
  view->setHTMLString(NSString::stringWithUTF8String(
      (Repeat("<ul><li>", 20000) + "deep list" + Repeat("<table><tr><td>", 5000) + "deep table" +
       Repeat("<div>", 50000) + Repeat("word ", 200000))
          .c_str()));
  int deepestList = 0, tables = 0;
  // Qt gives a list nested in another a larger indent, so the largest indent stands for the depth
  // of nesting.
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    if (QTextList *list = block.textList()) deepestList = std::max(deepestList, list->format().indent());
  // Follows only the first child frame at each level, which is enough here because each table
  // holds at most one other. Frames that are not tables add 0.
  for (QTextFrame *frame : document()->rootFrame()->childFrames())
    for (QTextFrame *inner = frame; inner; inner = inner->childFrames().isEmpty() ? nullptr : inner->childFrames()[0])
      tables += qobject_cast<QTextTable *>(inner) != nullptr;
  EXPECT_LE(deepestList, outsidehtml::Limits().listDepth);
  EXPECT_LE(tables, outsidehtml::Limits().tableDepth);
  const std::string text = shown();
  EXPECT_NE(text.find("deep list"), std::string::npos);
  EXPECT_NE(text.find("deep table"), std::string::npos);
  EXPECT_LE(text.size(), outsidehtml::Limits().textCharacters + 1000);
}

// An alert says what it is given as it is: a name that looks like markup
// is not read as HTML, which could name a file to load.
TEST_F(PageView, AnAlertShowsTextThatLooksLikeHTMLAsItIs) {
  const std::string message = "<b>Note</b><link rel=stylesheet type=text/css href=\"file://" + canaries->fifo() + "\">";
  const std::string informative = "<img src=\"file://" + canaries->file() + "\"><link rel=stylesheet href=\"" +
                                  canaries->file() + "\">";
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
  NSAlert *alert = new NSAlert();
  alert->setMessageText(NSString::stringWithUTF8String(message.c_str()));
  alert->setInformativeText(NSString::stringWithUTF8String(informative.c_str()));
  bool answered = false;
  alert->beginSheetModalForWindow(window, [&](NSModalResponse) { answered = true; });
  // Gathered while the sheet is still up, and only from labels set to plain text: a QLabel left at
  // its default format guesses, and would render text like this as HTML. Finding the exact string
  // below therefore proves both the wording and the format.
  std::vector<std::string> shown;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(top))
      for (QLabel *label : box->findChildren<QLabel *>())
        if (!label->text().isEmpty() && label->textFormat() == Qt::PlainText) shown.push_back(label->text().toStdString());
  // Answers in place of a user. The handler holds a reference to the local flag and has to run
  // before this call returns, as the next line checks.
  alert->dismissWithResponse(NSAlertFirstButtonReturn);
  EXPECT_TRUE(answered);
  EXPECT_NE(std::find(shown.begin(), shown.end(), message), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), informative), shown.end());
  EXPECT_FALSE(canaries->touched());
  alert->release();
  window->release();
}

}  // namespace outside_html_test
