// The Win32 backend on the system's own calls (run under Wine on a virtual display): the dialog
// manager's keys, the wave device's hand-back order and the file service.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/dialog_units.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_toolkit.h"
#include "platform/win32/win32_wave.h"

namespace vt::win32 {
namespace {

using plat::Message;

constexpr uint32_t kKick = 100;  // the test's own posted messages count up from here
constexpr uint32_t kMsgCloseLater = kKick + 2;

plat::WindowId smallDialog(Win32Toolkit& toolkit) {
  plat::DialogSpec spec;
  spec.caption = "test";
  spec.clientSize = {200, 100};
  return toolkit.createDialog(spec);
}

// A handler's repaints of a graphic control gather into one paint, which is on the screen when the
// handler has returned, also for areas far apart.
TEST(Win32Toolkit, WhatAHandlerDrewOnAGraphicControlShowsWhenItReturns) {
  Win32Toolkit toolkit;
  const plat::WindowId window = smallDialog(toolkit);
  constexpr int kGraphic = 20;
  toolkit.addControl(window, {plat::ControlKind::Graphic, kGraphic, "", {0, 0, 160, 40}});
  std::vector<uint32_t> pixels(160 * 40, 0xFFFFFF);
  toolkit.bindGraphic(window, kGraphic, {pixels.data(), 160, 40});
  const auto shown = [&](int x, int y) {
    HWND control = static_cast<HWND>(toolkit.nativeControl(window, kGraphic));
    HDC dc = GetDC(control);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return static_cast<uint32_t>(colour);
  };
  std::vector<uint32_t> seen;
  toolkit.runModal(window, [&](plat::WindowId w, const Message& m) {
    if (m.id == plat::kMsgInitDialog) toolkit.postMessage(w, {kKick, 0, 0});
    if (m.id == kKick) {
      for (int box = 0; box < 100; ++box) {
        const int x = box % 2 == 0 ? 2 : 150;  // two areas at the two ends, a hundred times
        pixels[static_cast<size_t>(5 * 160 + x)] = box % 2 == 0 ? 0x0000FF : 0xFF0000;
        toolkit.repaintGraphic(w, kGraphic, {x, 5, 1, 1});
      }
      toolkit.postMessage(w, {kKick + 1, 0, 0});
    }
    if (m.id == kKick + 1) {
      seen = {shown(2, 5), shown(150, 5), shown(80, 5)};
      toolkit.endDialog(w, 0);
    }
    return true;
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x0000FF, 0xFF0000, 0xFFFFFF}));
}

// Dialog units as the system's dialog manager maps them for a dialog in "MS Sans Serif" 8 pt
// (Wine's own font, from fonts-wine): its letters average 6 pixels though tmAveCharWidth says 5,
// so the input box is 300 pixels wide at 96 dpi. The dialog manager maps a control's position and
// size one by one, as MapDialogRect maps a rectangle's corner from the origin.
TEST(Win32Toolkit, DialogUnitsAreTheDialogManagersOwn) {
  Win32Toolkit toolkit;
  const plat::WindowId window = smallDialog(toolkit);
  const DialogBaseUnits base = dialogBaseUnits(toolkit.fontMetrics(toolkit.dialogFont()));
  for (const plat::Size du : {plat::Size{200, 70}, plat::Size{10, 42}, plat::Size{100, 60},
                              plat::Size{150, 26}, plat::Size{40, 14}, plat::Size{7, 9}}) {
    RECT mapped{0, 0, du.width, du.height};
    ASSERT_TRUE(MapDialogRect(static_cast<HWND>(toolkit.nativeWindow(window)), &mapped));
    EXPECT_EQ(dialogUnitsToPixels(du, base), (plat::Size{mapped.right, mapped.bottom}))
        << du.width << " x " << du.height << " dialog units";
  }
  if (toolkit.pixelsPerInchY() == 96) {
    EXPECT_EQ(dialogUnitsToPixels(plat::Size{200, 70}, base).width, 300);
  }
}

TEST(Win32Toolkit, KeysFollowTheDialogRulesAndInitialisingSendsNoNotification) {
  Win32Toolkit toolkit;
  const plat::WindowId window = smallDialog(toolkit);
  constexpr int kEdit = 10;
  constexpr int kButton = 11;
  toolkit.addControl(window, {plat::ControlKind::Edit,
                              kEdit,
                              "",
                              {10, 10, 80, 20},
                              plat::kFlagTabStop | plat::kFlagClientEdge});
  toolkit.addControl(
      window,
      {plat::ControlKind::PushButton, kButton, "Go", {100, 10, 60, 20}, plat::kFlagTabStop});
  const auto key = [&](int control, WPARAM vk) {
    PostMessageA(static_cast<HWND>(toolkit.nativeControl(window, control)), WM_KEYDOWN, vk, 0);
  };
  std::vector<std::pair<uint32_t, int64_t>> commands;  // command id, sender
  const int code = toolkit.runModal(window, [&](plat::WindowId w, const Message& m) {
    switch (m.id) {
      case plat::kMsgInitDialog:
        toolkit.setText(w, kEdit, "typed by the program");
        toolkit.setFocus(w, kEdit);
        toolkit.postMessage(w, {kKick, 0, 0});
        return true;
      case kKick:
        key(kEdit, VK_RETURN);
        key(kEdit, VK_ESCAPE);
        toolkit.postMessage(w, {kKick + 1, 0, 0});
        return true;
      case kKick + 1:
        toolkit.setFocus(w, kButton);
        key(kButton, VK_RETURN);
        toolkit.postMessage(w, {kMsgCloseLater, 0, 0});
        return true;
      case kMsgCloseLater:
        toolkit.postMessage(w, {plat::kMsgClose, 0, 0});  // the default handling ends it
        return true;
      case plat::kMsgCommand:
        commands.emplace_back(plat::lowWord(m.wParam), m.lParam);
        return true;
      default:
        return false;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(toolkit.exists(window));
  // Enter in a text box is command 1, Escape command 2, Enter on a button that button's click.
  EXPECT_EQ(commands,
            (std::vector<std::pair<uint32_t, int64_t>>{{1, 0}, {2, 0}, {kButton, kButton}}));
}

// Plays `count` buffers of silence on the system's preferred device; skips when there is none.
class Win32WaveTest : public ::testing::Test {
 protected:
  static constexpr int kSamples = 64;
  void SetUp() override {
    window_ = smallDialog(toolkit_);
    buffers_.assign(148, std::vector<int16_t>(kSamples, 0));
    for (size_t i = 0; i < buffers_.size(); ++i) {
      headers_.push_back({buffers_[i].data(), kSamples, static_cast<int>(i)});
    }
  }
  Win32Toolkit toolkit_;
  Win32Wave wave_{toolkit_};
  plat::WindowId window_ = plat::kNoWindow;
  std::vector<std::vector<int16_t>> buffers_;
  std::vector<plat::WaveBuffer> headers_;
};

TEST_F(Win32WaveTest, BuffersComeBackInOrderAndTheCloseAfterThem) {
  if (!wave_.open(-1, {}, window_)) GTEST_SKIP() << "no wave-output device here";
  std::vector<std::string> events;
  bool refusedWhileQueued = false;
  constexpr int kPlayed = 8;
  toolkit_.runModal(window_, [&](plat::WindowId w, const Message& m) {
    switch (m.id) {
      case plat::kMsgWaveOpen:
        events.push_back("open");
        for (int i = 0; i < kPlayed; ++i) wave_.write(&headers_[static_cast<size_t>(i)]);
        refusedWhileQueued = !wave_.close();
        return true;
      case plat::kMsgWaveDone:
        events.push_back("done " + std::to_string(m.lParam));
        if (m.lParam == kPlayed - 1) {
          EXPECT_TRUE(wave_.close());
        }
        return true;
      case plat::kMsgWaveClose:
        events.push_back("close");
        toolkit_.endDialog(w, 0);
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(refusedWhileQueued);
  std::vector<std::string> expected{"open"};
  for (int i = 0; i < kPlayed; ++i) expected.push_back("done " + std::to_string(i));
  expected.push_back("close");
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(wave_.isOpen());
}

TEST_F(Win32WaveTest, ResetHandsEveryBufferBackAtOnce) {
  if (!wave_.open(-1, {}, window_)) GTEST_SKIP() << "no wave-output device here";
  std::vector<int64_t> done;
  bool closedAfterReset = false;
  toolkit_.runModal(window_, [&](plat::WindowId w, const Message& m) {
    switch (m.id) {
      case plat::kMsgWaveOpen:
        for (plat::WaveBuffer& b : headers_) wave_.write(&b);
        wave_.reset();
        closedAfterReset = wave_.close();
        if (!closedAfterReset) toolkit_.endDialog(w, 0);  // fail here, not wait for a close
        return true;
      case plat::kMsgWaveDone:
        done.push_back(m.lParam);
        return true;
      case plat::kMsgWaveClose:
        toolkit_.endDialog(w, 0);
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(closedAfterReset);
  ASSERT_EQ(done.size(), headers_.size());
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], static_cast<int64_t>(i));
}

// Opened refilling, the device refills every heard buffer on its own thread: a user-interface
// thread busy for a second wakes for nothing and the queue never runs dry. After reset() no
// refill runs and every buffer comes back in queue order.
TEST_F(Win32WaveTest, ARefillingDeviceKeepsPlayingWhileTheThreadIsBusyAndStopsRefillingAtReset) {
  struct Counting final : plat::WaveRefill {
    bool refill(plat::WaveBuffer& buffer, int64_t heardAtUs) noexcept override {
      if (refilling.load() == false) wrongTime = true;  // after reset() returned
      if (heardAtUs < lastHeardUs) wrongTime = true;
      lastHeardUs = heardAtUs;
      std::fill(buffer.samples, buffer.samples + buffer.sampleCount, int16_t{1000});
      refills.fetch_add(1);
      return true;
    }
    std::atomic<bool> refilling{true};
    std::atomic<int> refills{0};
    int64_t lastHeardUs = 0;
    bool wrongTime = false;
  } counting;
  if (!wave_.openRefilling(-1, {}, window_, counting)) GTEST_SKIP() << "no wave-output device";
  std::vector<int64_t> done;
  int refillsDuringStall = 0;
  uint64_t underruns = 0;
  toolkit_.runModal(window_, [&](plat::WindowId w, const Message& m) {
    switch (m.id) {
      case plat::kMsgWaveOpen: {
        for (plat::WaveBuffer& b : headers_) wave_.write(&b);
        const int before = counting.refills.load();
        Sleep(1000);  // busy: nothing is delivered meanwhile
        refillsDuringStall = counting.refills.load() - before;
        underruns = wave_.underrunCount();
        wave_.reset();
        counting.refilling.store(false);
        return true;
      }
      case plat::kMsgWaveDone:
        done.push_back(m.lParam);
        wave_.close();  // succeeds once every buffer is handed back
        return true;
      case plat::kMsgWaveClose:
        toolkit_.endDialog(w, 0);
        return true;
      default:
        return false;
    }
  });
  // 44100 samples a second in 64-sample buffers: some 689 refills (the sound server's own
  // start-up takes some of the second).
  EXPECT_GT(refillsDuringStall, 400);
  EXPECT_EQ(underruns, 0u);
  EXPECT_FALSE(counting.wrongTime);
  ASSERT_EQ(done.size(), headers_.size());
  for (size_t i = 1; i < done.size(); ++i) {
    EXPECT_EQ(done[i], (done[i - 1] + 1) % static_cast<int64_t>(headers_.size()));
  }
}

// Under Wine a COM port stands for the Linux device it is mapped to, which the PTT box shows beside
// the port's name; a port without a device shows nothing.
TEST(Win32SerialPorts, DescribeNamesTheDeviceBehindAPort) {
  HKEY ports = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &ports, nullptr),
            ERROR_SUCCESS);
  const char device[] = "/dev/ttyUSB7";
  RegSetValueExA(ports, "COM7", 0, REG_SZ, reinterpret_cast<const BYTE*>(device), sizeof device);
  Win32SerialPorts serial;
  const std::string described = serial.describe(7);
  RegDeleteValueA(ports, "COM7");
  RegCloseKey(ports);
  EXPECT_EQ(described, device);
  EXPECT_EQ(serial.describe(0), "");
  EXPECT_EQ(serial.describe(10), "");
}

// A scratch folder of the test's own, removed with what is left in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + "vt-win32-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    WIN32_FIND_DATAA found;
    const HANDLE list = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (list != INVALID_HANDLE_VALUE) {
      do {
        const std::string file = path_ + "\\" + found.cFileName;
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
      } while (FindNextFileA(list, &found));
      FindClose(list);
    }
    RemoveDirectoryA(path_.c_str());
  }
  const std::string& path() const { return path_; }
  int count() const {
    int n = 0;
    WIN32_FIND_DATAA found;
    const HANDLE list = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (list == INVALID_HANDLE_VALUE) return 0;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++n;
    } while (FindNextFileA(list, &found));
    FindClose(list);
    return n;
  }

 private:
  std::string path_;
};

std::string readAll(plat::FileSystem& files, const std::string& path) {
  const std::unique_ptr<plat::ByteSource> source = files.openForReading(path);
  if (!source) return "<no file>";
  std::string text;
  char chunk[3];  // small, so that a file takes several reads
  for (;;) {
    const plat::ReadResult got = source->read(chunk);
    if (got.failed) return "<read failed>";
    if (got.bytes == 0) return text;
    text.append(chunk, got.bytes);
  }
}

bool saveAs(plat::FileSystem& files, const std::string& folder, const std::string& target,
            const std::string& text) {
  plat::NewFile temporary = files.createTemporary(folder, "tones.txt");
  if (!temporary.file || !temporary.file->write(text).ok || !temporary.file->finish().ok) {
    return false;
  }
  temporary.file.reset();
  if (files.replaceFile(temporary.path, target).ok) return true;
  files.removeFile(temporary.path);
  return false;
}

TEST(Win32FileSystem, SavesReplaceTheTargetInOneStepAndLeaveNothingBehind) {
  Win32FileSystem files;
  const ScratchFolder folder;
  const std::string target = folder.path() + "/tones.txt";  // '/' as the file dialogs give it
  ASSERT_TRUE(saveAs(files, folder.path(), target, "first\r\n"));
  EXPECT_EQ(readAll(files, target), "first\r\n");
  ASSERT_TRUE(saveAs(files, folder.path(), target, "second, longer\r\n"));
  EXPECT_EQ(readAll(files, target), "second, longer\r\n");
  EXPECT_EQ(folder.count(), 1);
}

TEST(Win32FileSystem, RefusesFoldersAndMissingFilesAndNeverDeletesAFolder) {
  Win32FileSystem files;
  const ScratchFolder folder;
  EXPECT_EQ(files.openForReading(folder.path()), nullptr);
  EXPECT_EQ(files.openForReading(folder.path() + "/missing.txt"), nullptr);
  EXPECT_EQ(files.openForReading("NUL"), nullptr);  // a device, not a disk file
  EXPECT_TRUE(files.removeFile(folder.path() + "/missing.txt").ok);
  const plat::FileResult removed = files.removeFile(folder.path());
  EXPECT_FALSE(removed.ok);
  EXPECT_FALSE(removed.reason.empty());
  EXPECT_EQ(files.status(folder.path()).kind, plat::FileKind::Directory);
}

TEST(Win32FileSystem, StatusTellsAReadOnlyFileAndFailuresSayWhy) {
  Win32FileSystem files;
  const ScratchFolder folder;
  const std::string target = folder.path() + "/kept.txt";
  EXPECT_EQ(files.status(target).kind, plat::FileKind::None);
  ASSERT_TRUE(saveAs(files, folder.path(), target, "kept\r\n"));
  EXPECT_EQ(files.status(target).kind, plat::FileKind::Regular);
  EXPECT_FALSE(files.status(target).readOnly);
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(files.status(target).readOnly);
  const plat::NewFile nowhere = files.createTemporary(folder.path() + "/no such folder", "x");
  EXPECT_EQ(nowhere.file, nullptr);
  EXPECT_FALSE(nowhere.reason.empty());
  const plat::FileResult moved = files.replaceFile(folder.path() + "/missing", target);
  EXPECT_FALSE(moved.ok);
  EXPECT_FALSE(moved.reason.empty());
  EXPECT_EQ(readAll(files, target), "kept\r\n");
}

TEST(Win32FileSystem, TemporaryNamesAreNewEachTime) {
  Win32FileSystem files;
  const ScratchFolder folder;
  plat::NewFile a = files.createTemporary(folder.path(), "x.txt");
  plat::NewFile b = files.createTemporary(folder.path(), "x.txt");
  ASSERT_TRUE(a.file && b.file);
  EXPECT_NE(a.path, b.path);
}

}  // namespace
}  // namespace vt::win32
