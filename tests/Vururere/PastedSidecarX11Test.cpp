// A folder from elsewhere (an unpacked archive, a copied folder) may hold a
// hidden link named like the side file that a paste writes. Pasting a URL
// on the desktop, end to end on a private X server with a window manager,
// the URL offered on the real clipboard by another program and Control-V
// pressed with XTest: the file the link leads to keeps its bytes, and the
// side file is a file of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XClipboard.h"

namespace pastedsidecarx11test {

using namespace desktopprogram;

class PastedSidecarX11 : public DesktopProgramX11 {
 protected:
  PastedSidecarX11() : DesktopProgramX11("x11sidecar") {}
};

bool IsLink(const std::string &path) {
  std::error_code error;
  return fs::is_symlink(path, error);
}

TEST_F(PastedSidecarX11, APastedURLNeverWritesThroughAHiddenLinkBesideIt) {
  const std::string elsewhere = root + "/Elsewhere", canary = elsewhere + "/notes.txt";
  const std::string text = "the user's own text, kept byte for byte\n";
  fs::create_directories(elsewhere);
  testsupport::WriteFile(canary, text);
  testsupport::WriteFile(folder + "/readme.txt", "read me");
  const std::string location = folder + "/canary 1.webloc", sidecar = folder + "/._canary 1.webloc";
  ASSERT_EQ(symlink(canary.c_str(), sidecar.c_str()), 0);

  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; })) << found.size() << " objects";

  // Another program copied a web address.
  testsupport::ClipboardOwner owner(desktop.Display(), {{"text/uri-list", "http://127.0.0.1:9/canary\r\n"}});
  ASSERT_TRUE(WaitUntil([&] { return owner.Owns(); }));
  scene.input.Click(scene.popover.x + 40, scene.popover.y + scene.popover.height - 40);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  ASSERT_TRUE(scene.input.TypeWithControl("v"));

  // The web location is made with its side file: wait for both to be
  // written (or for the link's file to change, as it did).
  const bool made = WaitUntil([&] {
    return fs::exists(location) && (!IsLink(sidecar) || testsupport::ReadFile(canary) != text);
  });
  EXPECT_EQ(testsupport::ReadFile(canary), text) << "the file the hidden link leads to was written";
  if (made) {
    EXPECT_FALSE(IsLink(sidecar)) << "the side file still is the link";
    EXPECT_TRUE(WaitUntil([&] { return testsupport::ReadFile(sidecar).find("canary") != std::string::npos; }))
        << "the side file holds the address";
    EXPECT_TRUE(WaitUntil([&] { return scene.Objects().size() == 2; })) << "the web location shows";
  } else {
    // A paste that makes no web location writes no side file either.
    EXPECT_TRUE(IsLink(sidecar));
    std::printf("no web location was made: %s\n", program.Child().Output().c_str());
  }
  Shot(scene.Still(), "paste-beside-a-hidden-link.png");
  program.End();
}

}  // namespace pastedsidecarx11test
