// Control, menu and timer ids of the program's windows. The numbers are fixed: tests and the
// end-to-end driver address controls by them.
#pragma once

namespace vt::ids {

// Main window controls.
constexpr int kGrid = 500;
constexpr int kRuler = 501;
constexpr int kOverview = 502;
constexpr int kProgress = 504;
constexpr int kPttLabel = 2501;
constexpr int kReset = 4000;
constexpr int kLevel0dB = 1111;
constexpr int kLevel6dB = 1112;
constexpr int kLevel12dB = 1113;
constexpr int kLevel18dB = 1114;
constexpr int kLevel24dB = 1115;
constexpr int kTurnOn = 1002;
constexpr int kViewSlider = 1000;
constexpr int kLevelScroll = 1003;
constexpr int kLevelReadout = 1004;
constexpr int kDotLength = 800;
constexpr int kDotLengthOk = 801;
constexpr int kDotCount = 820;
constexpr int kDotCountOk = 821;
constexpr int kFreqSpacing = 900;
constexpr int kFreqSpacingOk = 901;
constexpr int kCentreFreq = 910;
constexpr int kCentreFreqOk = 911;
constexpr int kRepeat = 995;
constexpr int kRepeatOk = 996;
constexpr int kStatus = 990;
constexpr int kNoId = -1;  // labels that are never addressed

// Dialog commands.
constexpr int kCommandOk = 1;      // Enter with no push button focused
constexpr int kCommandCancel = 2;  // Escape

// Main window menu commands.
constexpr int kMenuOpen = 650;
constexpr int kMenuSave = 600;
constexpr int kMenuMixer = 2000;
constexpr int kMenuAudioDevices = 2010;
constexpr int kMenuSelectSoundcard = 2020;
constexpr int kMenuPtt = 2500;

// Timers of the main window.
constexpr int kDotTimer = 0;

// Input box.
constexpr int kInputCombo = 1525;
constexpr int kInputPrompt = 1526;
constexpr int kInputAccept = 254;
constexpr int kInputCancel = 255;
constexpr int kInputClear = 253;
constexpr int kInputCancelCode = 901;

// Sound card dialog.
constexpr int kSoundcardList = 2040;
constexpr int kSoundcardOk = 4321;

}  // namespace vt::ids
