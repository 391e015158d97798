// The "Select soundcard" dialog: picks the output device of the next transmission.
#pragma once

#include <cstdint>

#include "platform/toolkit.h"
#include "platform/wave_output.h"

namespace vt {

// Shows the dialog modally over `owner`. OK stores the selected position (-1 for none) in
// `outputDeviceIndex`; the close box stores nothing.
void SoundcardDialog(plat::Toolkit& toolkit, plat::WaveOutput& wave, plat::WindowId owner,
                     int32_t& outputDeviceIndex);

}  // namespace vt
