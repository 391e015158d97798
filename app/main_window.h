// The main window: its layout, start-up, message dispatch and the window's own commands. All
// program state lives here, so a test can build a fresh program on a fresh desktop.
#pragma once

#include <cstdint>
#include <utility>

#include "app/tone_file_commands.h"
#include "plan/graphic_control.h"
#include "plan/grid_editor.h"
#include "plan/plan_views.h"
#include "plan/tone_file.h"
#include "plan/tone_plan.h"
#include "platform/desktop.h"
#include "tx/beacon_sequencer.h"
#include "tx/ptt_port.h"
#include "tx/tone_synth.h"
#include "tx/wave_streamer.h"

namespace vt {

class MainWindow {
 public:
  explicit MainWindow(plat::Desktop& desktop);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window with its controls and menu, hidden.
  void create();
  // create(), then the modal show's first half: start-up runs, the window becomes visible.
  void open();
  // The program's entry: open(), then the modal loop until the window has ended; returns 0.
  int buildMainWindow();

  bool mainCallback(plat::WindowId window, const plat::Message& message);

  plat::WindowId window() const { return window_; }
  TonePlan& plan() { return plan_; }
  Graphics& graphics() { return graphics_; }
  GridEditor& editor() { return editor_; }
  ToneSynth& synth() { return synth_; }
  WaveStreamer& streamer() { return streamer_; }
  BeaconSequencer& sequencer() { return sequencer_; }
  PttPort& ptt() { return ptt_; }
  // Keys through a PTT method (--ptt) instead of a COM port; before open().
  void setPttMethod(PttPort::OpenMethod open) { ptt_.setMethodOpener(std::move(open)); }

 private:
  void startUp();
  bool onCommand(const plat::Message& message);
  void readDotLength();
  void readDotCount();
  void readRepeat();
  void restartCycle();
  void applyDotLength();
  void applyDotCount();
  void applyRepeat();
  void applyFreqSpacing();
  void applyCentreFreq();
  void resetPlan();
  void scrollView(uint64_t wParam);
  bool requestClose(const plat::Message& message);
  void choosePttPort();
  int32_t readIntegerField(int id) const;

  plat::Desktop& desktop_;
  plat::Toolkit& toolkit_;
  plat::WindowId window_ = plat::kNoWindow;
  TonePlan plan_;
  Graphics graphics_;
  GridEditor editor_;
  ToneSynth synth_;
  PlanViews views_;
  ToneFileCommands files_;
  WaveStreamer streamer_;
  PttPort ptt_;
  BeaconSequencer sequencer_;
  bool closing_ = false;  // the close has been requested: the window is ending
};

}  // namespace vt
