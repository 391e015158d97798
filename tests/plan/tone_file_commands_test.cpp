// The File menu's two commands on the simulated desktop, with its scripted file dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "app/tone_file_commands.h"
#include "plan_window_fixture.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

// Runs the open and save commands against real files in a scratch folder, while the toolkit
// answers the dialogs from a queue. A test writes its files, queues the answers, calls the command
// and then looks at the recorded dialogs, the plan, the text boxes and the folder. Answers must be
// queued before the call, because the command asks for them while it runs. The current directory
// belongs to the whole process, so it is moved to the scratch folder for each test and put back
// afterwards.
class ToneFileCommandsTest : public PlanWindowTest {
 protected:
  ToneFileCommandsTest() {
    // A dot that the starting plan does not have: a successful open must remove it, a failed one
    // must keep it.
    plan.placeDot(5, 2, 8);
    // The dialogs start in the current directory of the moment: make it the scratch folder.
    EXPECT_EQ(::chdir(dir.path().c_str()), 0);
  }
  // The body runs before the members are destroyed, so the process has left the scratch folder by
  // the time dir goes away.
  ~ToneFileCommandsTest() override { std::filesystem::current_path(startDirectory); }

  std::string box(int id) { return ui().text(window, id); }
  const plat::FileDialogSpec& lastDialog() { return ui().fileDialogs().back().spec; }
  // The scratch folder as the current directory spells it (its path may hold a link).
  std::string here() { return std::filesystem::canonical(dir.path()).string(); }

  // Initialised before the constructor's body runs, and so before the chdir there; it still names
  // the directory the process started in.
  const std::filesystem::path startDirectory = std::filesystem::current_path();
  TempDir dir;
  ToneFileCommands commands{ui(), window, plan, views, desk.desktop().files};
};

TEST_F(ToneFileCommandsTest, OpenLoadsRedrawsAndFillsTheBoxes) {
  // The first line holds dot length, dot count, spacing, centre frequency and repeat; each further
  // line holds the tone and level of one dot, starting with dot 1. The length 2.5 and the count
  // 700 are chosen to be changed on loading, to 2 and 600.
  writeFile(dir / "beacon.txt", "2.5 700 12.5 1500 40\r\n8 2\r\n");
  ui().setTimer(window, ids::kDotTimer, 250);  // a transmission in progress keeps its timing
  ui().answerNextFileDialog(dir / "beacon.txt");

  commands.onOpen();

  ASSERT_EQ(ui().fileDialogs().size(), 1u);
  const auto& shown = ui().fileDialogs().back();
  EXPECT_FALSE(shown.save);
  EXPECT_EQ(shown.owner, window);
  EXPECT_EQ(shown.spec.title, "Choose tone file");
  EXPECT_EQ(shown.spec.filterDescription, "text-Files (*.txt)");
  EXPECT_EQ(shown.spec.filterPattern, "*.txt");
  EXPECT_EQ(shown.spec.defaultExtension, "txt");
  EXPECT_TRUE(shown.spec.mustExist);
  EXPECT_FALSE(shown.spec.overwritePrompt);
  EXPECT_EQ(shown.spec.initialDirectory, here());

  EXPECT_EQ(plan.params.dotLengthMs, 2);
  EXPECT_EQ(plan.params.dotCount, 600);
  EXPECT_EQ(plan.tones[1], 8);
  EXPECT_EQ(plan.levels[1], 2);
  // The file says nothing about dot 5, so loading must clear the old pattern and not just write
  // over the dots it names.
  EXPECT_EQ(plan.levels[5], 0);
  EXPECT_EQ(synthGain, 1.0f) << "the views were fully redrawn";
  // The boxes show the values as loaded, not as written in the file, each with a leading space.
  EXPECT_EQ(box(ids::kDotLength), " 2");
  EXPECT_EQ(box(ids::kDotCount), " 600");
  EXPECT_EQ(box(ids::kFreqSpacing), " 12.5");
  EXPECT_EQ(box(ids::kCentreFreq), " 1500");
  EXPECT_EQ(box(ids::kRepeat), " 40");
  // The dot length is now 2, but the running timer keeps the 250 it was started with.
  EXPECT_EQ(ui().timerPeriodMs(window, ids::kDotTimer), 250);
}

TEST_F(ToneFileCommandsTest, OpenThatGetsNoFileChangesNothing) {
  // A folder passes a test for mere existence, so the command must also cope with a name that
  // exists but cannot be read as a tone file.
  std::filesystem::create_directory(dir / "folder.txt");
  for (const std::string& answer : {std::string(), dir / "missing.txt", dir / "folder.txt"}) {
    SCOPED_TRACE(answer);
    ui().answerNextFileDialog(answer);
    commands.onOpen();
    EXPECT_EQ(plan.params.dotCount, 600);
    EXPECT_EQ(plan.levels[5], 8);
    EXPECT_EQ(plan.levels[6], 1);
    // 0.5 is the fixture's starting value, and a full redraw would have set it to 1.
    EXPECT_EQ(synthGain, 0.5f) << "no redraw";
    EXPECT_EQ(box(ids::kDotCount), "");
  }
}

TEST_F(ToneFileCommandsTest, SaveWritesUnderTheCutName) {
  plan.params.dotCount = 5;
  // Kept to compare both the file and the plan after the save.
  const TonePlan before = plan;
  ui().answerNextFileDialog(dir / "beacon.old.txt");

  commands.onSave();

  ASSERT_EQ(ui().fileDialogs().size(), 1u);
  const auto& shown = ui().fileDialogs().back();
  EXPECT_TRUE(shown.save);
  EXPECT_EQ(shown.owner, window);
  EXPECT_EQ(shown.spec.title, "Save file as:");
  EXPECT_EQ(shown.spec.filterDescription, "Text file(.txt)");
  EXPECT_EQ(shown.spec.filterPattern, "*.txt");
  EXPECT_EQ(shown.spec.defaultExtension, "");
  EXPECT_FALSE(shown.spec.mustExist);
  EXPECT_TRUE(shown.spec.overwritePrompt);
  EXPECT_EQ(shown.spec.initialDirectory, here());

  // The name is cut at its first dot and .txt is added, so beacon.old.txt becomes beacon.txt. The
  // exact set also shows that no file is left under the chosen name or a temporary one.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon.txt"}));
  EXPECT_EQ(visible(readFile(dir / "beacon.txt")), visible(formatToneFile(before)));
  EXPECT_EQ(plan.tones, before.tones);
  EXPECT_EQ(plan.levels, before.levels);
  EXPECT_EQ(box(ids::kDotCount), "") << "saving changes nothing in the window";
  EXPECT_TRUE(ui().messageBoxes().empty()) << "a successful save shows nothing";
}

// The dialog confirmed only the name it was given: another existing file that the name rules
// lead to is replaced only when the operator says Yes.
TEST_F(ToneFileCommandsTest, OtherExistingTargetIsReplacedOnlyAfterYes) {
  const std::string old = "old pattern\r\n";
  const struct {
    const char* name;
    std::string chosen;
    std::optional<plat::MessageAnswer> answer;  // none: the box is closed with its default
    bool replaced;
  } cases[] = {
      {"two dots, No", "beacon.old.txt", plat::MessageAnswer::No, false},
      {"two dots, default", "My.Beacon v2.txt", std::nullopt, false},
      {"two dots, Yes", "beacon.old.txt", plat::MessageAnswer::Yes, true},
      {"no dot, No", "beacon", plat::MessageAnswer::No, false},
  };
  // Each chosen name leads to a different file: beacon.old.txt and beacon to beacon.txt, My.Beacon
  // v2.txt to My.txt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.chosen.starts_with("My") ? dir / "My.txt" : dir / "beacon.txt";
    writeFile(target, old);
    // In the last case this is the very file that was chosen in the dialog. It must survive too,
    // although the save goes to beacon.txt.
    writeFile(dir / "beacon", old);
    // The toolkit keeps its boxes across the cases, so only the growth of the list counts.
    const size_t boxesBefore = ui().messageBoxes().size();
    // With nothing queued the box closes with its default, which the button set makes No: an
    // operator who just dismisses it loses nothing.
    if (c.answer) ui().answerNextMessageBox(*c.answer);
    ui().answerNextFileDialog(dir / c.chosen);

    commands.onSave();

    // After a Yes this also shows that the save worked, as a failure would have added a second
    // box.
    ASSERT_EQ(ui().messageBoxes().size(), boxesBefore + 1) << "one question, no failure box";
    const plat::MessageBoxSpec& shown = ui().messageBoxes().back().spec;
    EXPECT_EQ(shown.text, target + " already exists. Replace it?");
    EXPECT_EQ(shown.caption, "Save to file");
    EXPECT_EQ(shown.buttons, plat::MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(shown.icon, plat::MessageIcon::Exclamation);
    EXPECT_EQ(readFile(target) == old, !c.replaced);
    EXPECT_EQ(readFile(dir / "beacon"), old) << "a No deletes nothing either";
    // The next case must start from files it wrote itself.
    std::filesystem::remove(target);
    std::filesystem::remove(dir / "beacon");
  }
  // The chosen name itself, or a target that does not exist yet, asks nothing more.
  writeFile(dir / "beacon.txt", old);
  // For beacon.txt the file dialog's own overwrite prompt has already covered the name.
  // other.old.txt leads to other.txt, which is not there yet, so there is nothing to ask about.
  for (const char* chosen : {"beacon.txt", "other.old.txt"}) {
    const size_t boxesBefore = ui().messageBoxes().size();
    ui().answerNextFileDialog(dir / chosen);
    commands.onSave();
    EXPECT_EQ(ui().messageBoxes().size(), boxesBefore) << chosen;
  }
  EXPECT_EQ(visible(readFile(dir / "beacon.txt")), visible(formatToneFile(plan)));
  EXPECT_EQ(visible(readFile(dir / "other.txt")), visible(formatToneFile(plan)));
}

TEST_F(ToneFileCommandsTest, FailedSaveSaysWhereAndWhy) {
  writeFile(dir / "locked.txt", "old\r\n");
  // Takes away write permission for everyone, so the save has to refuse the file and leave the
  // content and the mode as they are.
  ASSERT_EQ(::chmod((dir / "locked.txt").c_str(), 0444), 0);
  const struct {
    std::string chosen;
    std::string text;
  } cases[] = {
      {dir / "missing/beacon.txt",
       "Could not save " + dir / "missing/beacon.txt" + ": No such file or directory"},
      {dir / "locked.txt", "Could not save " + dir / "locked.txt" + ": File is read-only"},
  };
  // The first name points into a folder that does not exist: the save must report this and not
  // create the folder. Both messages give the full path, then the reason.
  for (const auto& c : cases) {
    const size_t boxesBefore = ui().messageBoxes().size();
    ui().answerNextFileDialog(c.chosen);
    commands.onSave();
    // One box only: for the locked file, whose name is the chosen one, no question about replacing
    // may come before the failure.
    ASSERT_EQ(ui().messageBoxes().size(), boxesBefore + 1) << c.chosen;
    const plat::MessageBoxSpec& shown = ui().messageBoxes().back().spec;
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.caption, "Save to file");
    EXPECT_EQ(shown.icon, plat::MessageIcon::Stop);
    EXPECT_EQ(shown.buttons, plat::MessageButtons::Ok);
  }
  // A save that emptied or deleted the file before it noticed the failure would lose the old
  // pattern here.
  EXPECT_EQ(readFile(dir / "locked.txt"), "old\r\n");
  EXPECT_EQ(std::filesystem::status(dir / "locked.txt").permissions(),
            std::filesystem::perms(0444));
}

TEST_F(ToneFileCommandsTest, CancelledSaveWritesNothing) {
  commands.onSave();  // no answer queued: the dialog is cancelled
  EXPECT_EQ(ui().fileDialogs().size(), 1u);
  // The scratch folder starts out empty, so even a leftover temporary file would be seen.
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace vt::testing
