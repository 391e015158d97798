// The File menu's two commands on the simulated desktop, with its scripted file dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "plan/tone_file.h"
#include "plan_window_fixture.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

class ToneFileCommandsTest : public PlanWindowTest {
 protected:
  ToneFileCommandsTest() {
    plan.placeDot(5, 2, 8);
    // The dialogs start in the current directory of the moment: make it the scratch folder.
    EXPECT_EQ(::chdir(dir.path().c_str()), 0);
  }
  ~ToneFileCommandsTest() override { std::filesystem::current_path(startDirectory); }

  std::string box(int id) { return ui().text(window, id); }
  const plat::FileDialogSpec& lastDialog() { return ui().fileDialogs().back().spec; }
  // The scratch folder as the current directory spells it (its path may hold a link).
  std::string here() { return std::filesystem::canonical(dir.path()).string(); }

  const std::filesystem::path startDirectory = std::filesystem::current_path();
  TempDir dir;
  ToneFileCommands commands{ui(), window, plan, views, desk.desktop().files};
};

TEST_F(ToneFileCommandsTest, OpenLoadsRedrawsAndFillsTheBoxes) {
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
  EXPECT_EQ(plan.levels[5], 0);
  EXPECT_EQ(synthGain, 1.0f) << "the views were fully redrawn";
  EXPECT_EQ(box(ids::kDotLength), " 2");
  EXPECT_EQ(box(ids::kDotCount), " 600");
  EXPECT_EQ(box(ids::kFreqSpacing), " 12.5");
  EXPECT_EQ(box(ids::kCentreFreq), " 1500");
  EXPECT_EQ(box(ids::kRepeat), " 40");
  EXPECT_EQ(ui().timerPeriodMs(window, ids::kDotTimer), 250);
}

TEST_F(ToneFileCommandsTest, OpenThatGetsNoFileChangesNothing) {
  std::filesystem::create_directory(dir / "folder.txt");
  for (const std::string& answer : {std::string(), dir / "missing.txt", dir / "folder.txt"}) {
    SCOPED_TRACE(answer);
    ui().answerNextFileDialog(answer);
    commands.onOpen();
    EXPECT_EQ(plan.params.dotCount, 600);
    EXPECT_EQ(plan.levels[5], 8);
    EXPECT_EQ(plan.levels[6], 1);
    EXPECT_EQ(synthGain, 0.5f) << "no redraw";
    EXPECT_EQ(box(ids::kDotCount), "");
  }
}

TEST_F(ToneFileCommandsTest, SaveWritesUnderTheCutName) {
  plan.params.dotCount = 5;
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

  EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon.txt"}));
  EXPECT_EQ(visible(readFile(dir / "beacon.txt")), visible(formatToneFile(before)));
  EXPECT_EQ(plan.tones, before.tones);
  EXPECT_EQ(plan.levels, before.levels);
  EXPECT_EQ(box(ids::kDotCount), "") << "saving changes nothing in the window";
}

TEST_F(ToneFileCommandsTest, CancelledSaveWritesNothing) {
  commands.onSave();  // no answer queued: the dialog is cancelled
  EXPECT_EQ(ui().fileDialogs().size(), 1u);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace vt::testing
