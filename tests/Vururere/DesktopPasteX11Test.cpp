// Control-V on the desktop end to end: the program started from the bundle
// as the dock starts it (disk operations off), on a private X server with a
// window manager, real keys through XTest, and another X client of the
// test's own owning the clipboard as a browser, an editor or a file manager
// does (in increments for large data). Web addresses become web locations;
// anything else is not pasted and the help tag says why; a clipboard too
// large to take is read while the program keeps answering, and nothing of
// it is written.

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XClipboard.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktoppastex11test {

using namespace desktopprogram;
using testsupport::ClipboardOwner;
using testsupport::ClipboardOwnerBehaviour;

class DesktopPasteX11 : public DesktopProgramX11 {
 protected:
  DesktopPasteX11() : DesktopProgramX11("x11paste") {}

  // The white pixels of text beside the pointer, where the help tag shows.
  int TextBesidePointer(const QImage &shot) const {
    int white = 0;
    for (int y = std::max(0, pointer_.second - 25); y < std::min(shot.height(), pointer_.second + 25); ++y)
      for (int x = std::max(0, pointer_.first); x < std::min(shot.width(), pointer_.first + 360); ++x)
        white += qRed(shot.pixel(x, y)) > 220 && qGreen(shot.pixel(x, y)) > 220 && qBlue(shot.pixel(x, y)) > 220;
    return white;
  }
  // The program shows the folder, with the pointer on its background and
  // the keyboard on its popover.
  void Show(Program &program, DesktopScene &scene) {
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    pointer_ = {scene.popover.x + 40, scene.popover.y + scene.popover.height - 60};
    scene.input.Click(pointer_.first, pointer_.second);
    ASSERT_TRUE(scene.input.WaitForPointerAt(pointer_.first, pointer_.second));
  }
  // Control-V, with the clipboard owned first.
  void Paste(DesktopScene &scene, ClipboardOwner &owner) {
    ASSERT_TRUE(WaitUntil([&] { return owner.Owns(); }));
    scene.input.MoveTo(pointer_.first, pointer_.second);
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
  }

  std::pair<int, int> pointer_;
};

// A clipboard of each kind, pasted in turn into the same desktop: only a
// well-formed http or https address makes a web location (with its
// sidecar); addresses of other kinds, text larger than a clipping holds and
// a file manager's copy (disk operations are off) write nothing, and the
// help tag beside the pointer says why.
TEST_F(DesktopPasteX11, ControlVMakesWebLocationsOfWebAddressesOnlyAndSaysWhyTheRestIsNotPasted) {
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  testsupport::WriteFile(elsewhere + "/copied.txt", "copied");
  const std::string copied =
      QUrl::fromLocalFile(QString::fromStdString(elsewhere + "/copied.txt")).toEncoded().toStdString();
  struct Case {
    const char *name;
    std::map<std::string, std::string> offered;
    ClipboardOwnerBehaviour behaviour;
    std::set<std::string> made;  // new entries of the folder
    const char *told;            // the reason shown, or nothing
  } cases[] = {
      {"a web address", {{"text/uri-list", "http://127.0.0.1:9/canary\r\n"}}, {},
       {"canary 1.webloc", "._canary 1.webloc"}, nullptr},
      {"a script address", {{"text/uri-list", "javascript:alert(1)\r\n"}}, {}, {},
       "Not a web address: \"javascript:alert(1)\""},
      {"addresses of every other kind beside a web address",
       {{"text/uri-list",
         "https://example.com/page\r\njavascript:alert(1)\r\ndata:text/plain,hello\r\nsmb://host/share/x\r\n"
         "ftp://host/y\r\ntrash:///z\r\nrelative/x\r\n"}},
       {},
       {"page 1.webloc", "._page 1.webloc"},
       "Not pasted: 6 are not web addresses"},
      {"20 MB of text", {{"UTF8_STRING", std::string(20 << 20, 'x')}}, {.piece = 1 << 20}, {},
       "Not pasted: too large for a clipping"},
      {"a file manager's copy",
       {{"text/uri-list", copied + "\r\n"}, {"x-special/gnome-copied-files", "copy\n" + copied}}, {}, {},
       "Not copied: only moves are made here"},
  };
  DesktopScene scene(desktop);
  Program program = Start();
  Show(program, scene);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = Names();
    // The tag of the case before has gone.
    ASSERT_TRUE(WaitUntil([&] { return TextBesidePointer(xscreenshot::Capture(desktop.Display())) == 0; }, 20000));
    auto owner = std::make_unique<ClipboardOwner>(desktop.Display(), c.offered, c.behaviour);
    Paste(scene, *owner);
    std::set<std::string> expected = before;
    expected.insert(c.made.begin(), c.made.end());
    if (c.told) {
      EXPECT_TRUE(program.Child().WaitForOutput(c.told, 30000)) << program.Child().Output();
      // The tag beside the pointer, for a few seconds.
      QImage shown;
      EXPECT_TRUE(WaitUntil([&] { return TextBesidePointer(shown = xscreenshot::Capture(desktop.Display())) > 30; }, 4000))
          << "no help tag";
      Shot(shown, std::string("paste-refused-") + std::to_string(&c - cases) + ".png");
    }
    EXPECT_TRUE(WaitUntil([&] { return Names() == expected; }, 20000)) << program.Child().Output();
    // Nothing more comes later: nothing to wait on but a moment in which it
    // would.
    Pause(500);
    EXPECT_EQ(Names(), expected);
    if (c.made.empty()) {
      EXPECT_TRUE(fs::exists(elsewhere + "/copied.txt"));
    }
  }
  const std::string location = testsupport::ReadFile(folder + "/canary 1.webloc");
  EXPECT_NE(location.find("<string>http://127.0.0.1:9/canary</string>"), std::string::npos) << location;
  program.End();
}

// A clipboard of 100,000 addresses (330 MB, handed in increments by an
// owner that takes its time and announces far less): while it is read the program answers the
// window manager's ping, and Control-V pressed again starts no second read;
// past its byte limit the paste is refused, saying so, and writes nothing.
TEST_F(DesktopPasteX11, AHugeClipboardIsReadWhileTheDesktopAnswersAndNothingOfItIsWritten) {
  std::string addresses;
  const std::string path(3300, 'p');
  for (int i = 0; i < 100000; ++i) addresses += "http://example.com/" + std::to_string(i) + "/" + path + "\r\n";
  DesktopScene scene(desktop);
  Program program = Start();
  Show(program, scene);
  const std::set<std::string> before = Names();
  ClipboardOwner owner(desktop.Display(), {{"text/uri-list", std::move(addresses)}},
                       {.piece = 1 << 20, .holdAfterPieces = 4, .announced = 1 << 20});
  Paste(scene, owner);
  ASSERT_TRUE(WaitUntil([&] { return owner.Holding(); }, 30000)) << program.Child().Output();
  const int requests = owner.Requests();
  // The paste is being read: the program answers, and a second Control-V
  // asks the owner for nothing.
  EXPECT_TRUE(AnswersPing(desktop.Display(), program.Child().Pid(), 3000)) << "the desktop is stuck";
  ASSERT_TRUE(scene.input.TypeWithControl("v"));
  EXPECT_TRUE(AnswersPing(desktop.Display(), program.Child().Pid(), 3000)) << "the desktop is stuck";
  EXPECT_EQ(owner.Requests(), requests);
  owner.Release();
  EXPECT_TRUE(program.Child().WaitForOutput("Not pasted: the clipboard holds over 64 MB", 60000))
      << program.Child().Output();
  EXPECT_TRUE(AnswersPing(desktop.Display(), program.Child().Pid(), 3000));
  Shot(scene.Still(), "paste-refused-huge.png");
  EXPECT_EQ(Names(), before);
  program.End();
}

}  // namespace desktoppastex11test
