// One run of veltrane-render: load, render, write the files, print the summary.
#pragma once

#include "veltrane_render/render_options.h"

namespace vt::render {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;  // with one line on standard error

int runRender(const RenderOptions& options);

}  // namespace vt::render
