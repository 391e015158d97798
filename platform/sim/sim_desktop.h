// An in-memory desktop on a virtual clock, for tests. Nothing sleeps: a test says advance(ms) and
// timers fire, the wave device plays 44100 samples per virtual second and hands its buffers back,
// and posted messages are delivered, all in time order as on a real desktop. Controls keep their
// state, graphic controls keep their bitmaps, message boxes and file dialogs are answered by the
// test's script, and the serial ports record every line change with its time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace vt::sim {

class SimDesktop;

// ---------------------------------------------------------------------------------------------
class SimToolkit final : public plat::Toolkit {
 public:
  struct Control {
    plat::ControlSpec spec;
    std::string text;
    bool checked = false;
    bool enabled = true;
    plat::Rect rect;
    plat::Colour textColour = plat::kSystemColour;
    plat::Colour backgroundColour = plat::kSystemColour;
    int minimum = 0, maximum = 100, position = 0;  // sliders and scroll bars
    std::vector<std::string> items;                // comboboxes
    std::map<int, std::string> itemHints;          // comboboxes: index -> note in the list
    int currentItem = -1;
    bool listDropped = false;    // comboboxes: the list is open
    int highlighted = -1;        // comboboxes: the item under the mouse or the arrow keys
    plat::PixelSurface surface;  // graphic controls: the program's pixels
    // What the screen shows of a graphic control (the surface's size) or of an owner-drawn
    // button (the control's size, painted by the program on kMsgDrawItem).
    std::vector<uint32_t> shown;
    int shownWidth = 0, shownHeight = 0;
    int repaints = 0;  // repaintGraphic calls by the program
  };
  struct Window {
    plat::WindowId id = plat::kNoWindow;
    plat::DialogSpec spec;
    std::vector<Control> controls;  // creation order
    std::vector<plat::MenuPopup> menu;
    std::map<int, bool> menuEnabled;
    std::vector<plat::Accelerator> accelerators;
    bool hasIcon = false;
    bool visible = false;
    bool enabled = true;  // false while an owned modal dialog runs
    bool ended = false;
    int endCode = 0;
    int focusId = -1;
    int64_t shownAtUs = -1;  // virtual time it became visible
  };
  struct ShownMessageBox {
    plat::MessageBoxSpec spec;
    plat::MessageAnswer answer = plat::MessageAnswer::Ok;
    int64_t timeUs = 0;
    bool anyWindowVisible = false;  // was any window visible when it was shown
    int64_t endedUs = -1;           // when the end of a window it ran inside ended it; -1: answered
  };
  struct ShownFileDialog {
    bool save = false;
    plat::FileDialogSpec spec;
    plat::WindowId owner = plat::kNoWindow;
  };

  explicit SimToolkit(SimDesktop& desktop);

  // --- what the screen holds
  const Window* window(plat::WindowId id) const;
  // The newest window with that caption that has not ended, or nullptr.
  const Window* findWindow(const std::string& caption) const;
  const Control* control(plat::WindowId window, int id) const;
  // A pixel of a graphic control as the screen shows it (after its last repaint).
  uint32_t shownPixel(plat::WindowId window, int id, int x, int y) const;
  const std::vector<ShownMessageBox>& messageBoxes() const { return messageBoxes_; }
  const std::vector<ShownFileDialog>& fileDialogs() const { return fileDialogs_; }
  const std::vector<plat::MessageIcon>& beeps() const { return beeps_; }
  // The client area left below the menu bar, if any (which takes kMenuBarHeightPx).
  static constexpr int kMenuBarHeightPx = 20;
  plat::Size clientSize(plat::WindowId window) const;
  bool timerRunning(plat::WindowId window, int timerId) const;
  int timerPeriodMs(plat::WindowId window, int timerId) const;  // 0 when not running

  // --- acting as the user (each delivers its messages at once, then the posted ones)
  // Actions reach only a window that exists, is shown and is not disabled by a modal dialog it
  // owns, and only an enabled control; acting on a control gives it the focus first, as on the
  // real desktops (Enter after clicking a push button gives that button's command).
  void click(plat::WindowId window, int id);  // buttons; options also check themselves first
  void typeText(plat::WindowId window, int id, const std::string& text);  // edit / combo edit
  void chooseItem(plat::WindowId window, int id, int index);              // combo list choice
  // Opens a combobox's list (the current item highlighted), or moves the highlight in the open
  // list without choosing, as the mouse over an item or an arrow key does. Keys then go to the
  // list first (pressKey).
  void dropList(plat::WindowId window, int id);
  void highlightItem(plat::WindowId window, int id, int index);
  // Drags a slider's thumb to `position` (kept in range): thumb-track notifications, then
  // thumb-position and end.
  void dragThumb(plat::WindowId window, int id, int position);
  // A scroll notification as a click in the channel, an arrow or a key would give it (the thumb
  // moves first, as the real controls do): a line is 1, a page max(1, range / 5) (the
  // trackbar's default page), Left and Right go to the ends; one notification, no end code.
  void scroll(plat::WindowId window, int id, uint32_t code);
  // The mouse reaches the window's callback over graphic controls, labels and bare client area
  // (clientSize); any other control under the point takes it, enabled or not (a closed
  // combobox covers only the top 21 pixels of its rect).
  void mouseMove(plat::WindowId window, int x, int y);
  void leftClick(plat::WindowId window, int x, int y);   // down, then up
  void rightClick(plat::WindowId window, int x, int y);  // down, then up
  // Through the window's accelerators, then the dialog keys; Tab and Shift+Tab move the focus
  // among the enabled tab stops in creation order, wrapping; arrow keys on an option button
  // move the focus within its group and click the option they reach (arrowOnOption). A window
  // shown with no focus set gives it to its first enabled tab stop. While the focused
  // combobox's list is dropped, keys follow keyOnDroppedList; without an accelerator Enter
  // takes the highlighted item and Escape closes the list, and nothing more happens.
  void pressKey(plat::WindowId window, plat::Key key);
  void chooseMenu(plat::WindowId window, int commandId);  // does nothing when greyed
  // The close box; a window without one (systemMenu false) gets nothing. Alt+F4 is pressKey.
  void closeBox(plat::WindowId window);

  // --- scripts for modal windows
  // Each modal dialog run through runModalLoop takes the next script and runs it while the
  // dialog is live; the script acts on the dialog (and may advance the clock). A dialog still
  // open when its script returns, or one with no script, is ended with code -1 and counted in
  // unscriptedModals(). The loop first delivers what is already posted; a dialog that ended
  // during its kMsgInitDialog (or before its script) was never live and takes no script.
  // An ended window no longer exists (endDialog destroys it at once) but window() still shows
  // its last state.
  using ModalScript = std::function<void(plat::WindowId dialog)>;
  void onNextModal(ModalScript script);
  int unscriptedModals() const { return unscriptedModals_; }
  // Runs while the next message box is shown (for example to advance the clock). Message boxes
  // and file dialogs deliver what is already posted when they appear, as their real loops do.
  void onNextMessageBox(std::function<void()> script);
  // The operator reads the next message box for `ms` of virtual time before answering OK; the
  // messages of every window keep arriving meanwhile.
  void answerNextMessageBoxAfter(double ms);
  // The button that answers the next message box. A box with no answer queued gets the answer
  // of Enter on its default button: Ok, or No for a Yes/No box.
  void answerNextMessageBox(plat::MessageAnswer answer);
  // The answer of the next file dialog: a path, or empty text for cancel. Dialogs with no answer
  // queued are cancelled.
  void answerNextFileDialog(std::string path);

  // --- plat::Toolkit
  plat::Colour systemColour(plat::SystemColour which) const override;
  plat::WindowId createDialog(const plat::DialogSpec& spec) override;
  void addControl(plat::WindowId window, const plat::ControlSpec& spec) override;
  void setMenuBar(plat::WindowId window, const std::vector<plat::MenuPopup>& popups) override;
  void setIcon(plat::WindowId window, const plat::IconImage& icon) override;
  void setAccelerators(plat::WindowId window, const std::vector<plat::Accelerator>& t) override;
  void bringToForeground(plat::WindowId window) override;
  bool isVisible(plat::WindowId window) const override;
  bool exists(plat::WindowId window) const override;
  int runModal(plat::WindowId window, plat::WindowCallback callback) override;
  void beginModal(plat::WindowId window, plat::WindowCallback callback) override;
  int runModalLoop(plat::WindowId window) override;
  void endDialog(plat::WindowId window, int code) override;
  bool sendMessage(plat::WindowId window, const plat::Message& message) override;
  void postMessage(plat::WindowId window, const plat::Message& message) override;
  void setText(plat::WindowId window, int id, const std::string& text) override;
  std::string text(plat::WindowId window, int id) const override;
  void setChecked(plat::WindowId window, int id, bool checked) override;
  bool isChecked(plat::WindowId window, int id) const override;
  void setEnabled(plat::WindowId window, int id, bool enabled) override;
  bool isEnabled(plat::WindowId window, int id) const override;
  void setColours(plat::WindowId window, int id, plat::Colour text,
                  plat::Colour background) override;
  void moveControl(plat::WindowId window, int id, plat::Point topLeft) override;
  plat::Rect controlRect(plat::WindowId window, int id) const override;
  void setFocus(plat::WindowId window, int id) override;
  void setRange(plat::WindowId window, int id, int minimum, int maximum) override;
  void setPosition(plat::WindowId window, int id, int position) override;
  int position(plat::WindowId window, int id) const override;
  void addItem(plat::WindowId window, int id, const std::string& item) override;
  void setItemHint(plat::WindowId window, int id, int index, const std::string& hint) override;
  int itemCount(plat::WindowId window, int id) const override;
  std::string itemText(plat::WindowId window, int id, int index) const override;
  void setCurrentItem(plat::WindowId window, int id, int index) override;
  int currentItem(plat::WindowId window, int id) const override;
  void setMenuItemEnabled(plat::WindowId window, int commandId, bool enabled) override;
  bool isMenuItemEnabled(plat::WindowId window, int commandId) const override;
  void bindGraphic(plat::WindowId window, int id, plat::PixelSurface surface) override;
  void repaintGraphic(plat::WindowId window, int id, const plat::Rect& area) override;
  int pixelsPerInchY() const override { return 96; }
  plat::FontSpec dialogFont() const override;
  plat::FontMetrics fontMetrics(const plat::FontSpec& font) const override;
  void drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                const plat::FontSpec& font, plat::Colour foreground,
                plat::Colour background) override;
  void setTimer(plat::WindowId window, int timerId, int periodMs) override;
  void killTimer(plat::WindowId window, int timerId) override;
  plat::MessageAnswer messageBox(const plat::MessageBoxSpec& spec) override;
  void beep(plat::MessageIcon kind) override;
  std::string openFileDialog(plat::WindowId owner, const plat::FileDialogSpec& spec) override;
  std::string saveFileDialog(plat::WindowId owner, const plat::FileDialogSpec& spec) override;
  std::unique_ptr<plat::WakeChannel> createWakeChannel(std::function<void()> onUiThread) override;

 private:
  friend class SimDesktop;
  struct Impl;
  Control* findControl(plat::WindowId window, int id);
  // A window the user can act on: live, shown and not disabled by a modal dialog it owns.
  Window* reachableWindow(plat::WindowId window);
  // An enabled control of a reachable window, which takes the focus; nullptr when none.
  Control* reachControl(plat::WindowId window, int id);
  // A dropped list closes; with `take` its highlighted item becomes the choice and notifies.
  void closeList(plat::WindowId window, Control& combo, bool take);
  void mouse(plat::WindowId window, int x, int y, std::initializer_list<uint32_t> messages);
  // Delivers through the dialog manager's rules; a window that has ended gets nothing.
  bool deliver(plat::WindowId window, const plat::Message& message);
  // A user action's message: delivered at once, then the posted messages settle.
  void act(plat::WindowId window, const plat::Message& message);
  void showWindow(plat::WindowId window);
  void paintOwnerDrawn(plat::WindowId window, int id);
  void repaintAll(Control& control);
  std::string answerFileDialog(bool save, plat::WindowId owner, const plat::FileDialogSpec& spec);
  SimDesktop& desktop_;
  std::vector<ShownMessageBox> messageBoxes_;
  std::vector<ShownFileDialog> fileDialogs_;
  std::vector<plat::MessageIcon> beeps_;
  int unscriptedModals_ = 0;
  std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// The device clock starts with the first write after an open, a reset or a silence: sample k of
// that run starts at the run's start + floor(k * 1e6 / 44100) us, and a buffer is handed back
// (kMsgWaveDone posted) at the start time of the sample after its last. Opened with a refill,
// the device instead refills the buffer right then, within the event loop and also while the
// user-interface thread is busy (busy()), and queues it again unless the refill declines it.
// With nothing queued it plays silence and counts one underrun per 64-sample period begun; a
// write then starts a new run at once. Only 1 channel, 44100 samples per second, 16 bits opens.
// Its clock (clockUs()) is the desktop's virtual one.
class SimWave final : public plat::WaveOutput {
 public:
  // Calls on a closed device are not events (write, reset and close then do nothing); a close
  // refused while buffers are queued is CloseFailed. Refill is a buffer the device refilled and
  // queued again.
  struct Event {
    enum Kind { Open, OpenFailed, Write, Refill, Reset, Close, CloseFailed } kind;
    int64_t timeUs;
    int detail;  // device number for Open/OpenFailed, buffer index for Write and Refill
  };

  explicit SimWave(SimDesktop& desktop);

  // Configuration.
  void setOutputDevices(std::vector<std::string> names);  // default: {"Sim Output 0"}
  void setDefaultDevice(int index);                       // device opened for -1; default 0
  void setOpenFails(bool fails);
  void setReturnsBuffers(bool returns);  // false: the device stops playing and returning buffers
  // The open device fails now for `cause`: it posts kMsgWaveFailed and plays nothing more until
  // it is closed; reset() and close() still work. Nothing happens while closed or after reset.
  void failDevice(plat::WaveFailure cause);

  // What happened.
  const std::vector<Event>& events() const { return events_; }
  int openedDevice() const { return openedDevice_; }  // device of the last successful open
  // Every sample played since the desktop was made, with the virtual time it started playing,
  // in microseconds; silence of an underrun is not recorded.
  struct Played {
    int64_t timeUs;
    int16_t value;
  };
  const std::vector<Played>& played() const { return played_; }
  // Hands over the samples recorded so far and forgets them, and forgets the events: a run of
  // hours would otherwise keep every sample and every buffer write it made.
  std::vector<Played> takePlayed();
  // Off: the samples are played without being recorded (nor looked at), for runs of virtual
  // days; played() stays empty. On by default.
  void setRecordsSamples(bool records);
  void forgetEvents() { events_.clear(); }
  int queuedBuffers() const;

  // plat::WaveOutput
  std::vector<std::string> outputDeviceNames() override;
  bool open(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify) override;
  bool openRefilling(int deviceIndex, const plat::WaveFormat& format, plat::WindowId notify,
                     plat::WaveRefill& refill) override;
  void write(plat::WaveBuffer* buffer) override;
  void reset() override;
  bool close() override;
  bool isOpen() const override;
  uint64_t underrunCount() const override;
  int64_t clockUs() const override;

 private:
  friend class SimDesktop;
  // Queues a buffer as a write does (without its event).
  void enqueue(plat::WaveBuffer* buffer);
  struct Impl;
  // The virtual time of the device's next buffer hand-back, if one is coming.
  std::optional<int64_t> nextDoneUs() const;
  // The virtual time at which a stall with buffers queued counts as a failure, if one is coming.
  std::optional<int64_t> nextStallFailureUs() const;
  // Posts the failure of a stall (at nextStallFailureUs()).
  void reportStall();
  void postFailure(plat::WaveFailure cause);
  // Refills or hands back the buffer that has just finished playing.
  void finishHead();
  // Records the samples that have started playing before `timeUs`.
  void playUntil(int64_t timeUs);
  void startClock();
  void endSilence();
  SimDesktop& desktop_;
  std::vector<Event> events_;
  std::vector<Played> played_;
  int openedDevice_ = -2;
  std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// A port opens with both lines low and records no line change for the open; every setDtr /
// setRts call is recorded (also one that changes nothing) and succeeds; destroying the port
// records Close and leaves its lines low, with no line change recorded.
class SimSerial final : public plat::SerialPorts {
 public:
  struct LineChange {
    int64_t timeUs;
    int port;
    char line;  // 'D' (DTR) or 'R' (RTS)
    bool raised;
  };
  struct Event {
    enum Kind { Open, OpenFailed, Close } kind;
    int64_t timeUs;
    int port;
  };

  explicit SimSerial(SimDesktop& desktop);
  // Which of COM1..COM9 exist; none by default. Making an open port absent is pulling it out:
  // its raised lines fall (recorded as line changes), and that open port fails from then on,
  // even once the port is present again.
  void setPresent(int port, bool present);
  const std::vector<LineChange>& lineChanges() const { return lineChanges_; }
  // Hands over the line changes recorded so far and forgets them (a run of months makes many).
  std::vector<LineChange> takeLineChanges() { return std::exchange(lineChanges_, {}); }
  const std::vector<Event>& events() const { return events_; }
  bool isOpen(int port) const;
  bool dtr(int port) const;
  bool rts(int port) const;

  std::unique_ptr<plat::SerialPort> open(int portNumber) override;
  std::string describe(int portNumber) override;

 private:
  friend class SimPort;
  SimDesktop& desktop_;
  std::vector<LineChange> lineChanges_;
  std::vector<Event> events_;
  bool present_[10] = {};
  int removals_[10] = {};
  bool open_[10] = {};
  bool dtr_[10] = {};
  bool rts_[10] = {};
};

// ---------------------------------------------------------------------------------------------
class SimProcess final : public plat::ProcessLauncher {
 public:
  void setInstalled(plat::SystemTool tool, bool installed);  // all installed by default
  const std::vector<plat::SystemTool>& started() const { return started_; }
  bool start(plat::SystemTool tool) override;

 private:
  std::vector<plat::SystemTool> started_;
  bool missing_[2] = {};
};

// ---------------------------------------------------------------------------------------------
class SimDesktop {
 public:
  SimDesktop();
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  plat::Desktop& desktop() { return desktop_; }
  SimToolkit& toolkit() { return toolkit_; }
  SimWave& wave() { return wave_; }
  SimSerial& serial() { return serial_; }
  SimProcess& process() { return process_; }

  int64_t nowUs() const { return nowUs_; }
  // At one virtual time the loop delivers woken channels' functions, then posted messages, then
  // paints of owner-drawn buttons (kMsgDrawItem), then the wave device's refills and hand-backs
  // (so a buffer heard at a tick's time is refilled, or its kMsgWaveDone comes, before the
  // tick), then timer ticks.
  // Moves the virtual clock on, delivering every timer tick, wave event and posted message
  // that falls due, in time order (at equal times: posted messages first, then the wave device,
  // then timers).
  void advance(double ms);
  // Delivers the messages already due at the current time.
  void settle();
  // The user-interface thread is busy for `ms` (a handler that takes that long): the clock moves
  // on and the wave device goes on playing and posting its hand-backs at their times, but
  // nothing is delivered; ticks that fall due meanwhile merge into one, delivered after the
  // messages posted meanwhile, and the next tick comes a whole period after it. Call it from
  // within a handler or a modal script.
  void busy(double ms);

 private:
  friend class SimToolkit;
  friend class SimWave;
  friend class SimSerial;
  // Delivers the earliest pending thing due at or before `limitUs`; false when none is.
  bool step(int64_t limitUs);
  // Runs the function of the first woken wake channel, or with `all` the function of every
  // channel, woken or not; false when none ran.
  bool runWakeChannels(bool all);
  // Runs the wave device's own next event (a hand-back or a stall's failure) if it falls due at
  // or before `limitUs`; false when none does.
  bool stepDevice(int64_t limitUs);
  int64_t nowUs_ = 0;
  SimToolkit toolkit_;
  SimWave wave_;
  SimSerial serial_;
  SimProcess process_;
  // The machine's own: tests work in scratch folders.
  std::unique_ptr<plat::FileSystem> files_ = plat::machineFileSystem();
  plat::Desktop desktop_;
};

}  // namespace vt::sim
