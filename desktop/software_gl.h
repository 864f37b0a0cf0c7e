#pragma once
// Whether the machine's GL is a software rasteriser, and how the web view paints there. The web
// view paints the page's tiles through GL by default: on a real GPU that is nearly free, on a CPU
// rasteriser it is CPU work through an emulated GPU, far slower than Skia's own CPU rasteriser.
#include <span>
#include <string_view>

namespace desktop {

// True for the GL renderer names of CPU rasterisers (llvmpipe, softpipe, SwiftShader, lavapipe
// under zink, the old swrast, WARP). An empty or unknown name is not one: what is not known to be
// software keeps the web view's default.
bool is_software_renderer(std::string_view renderer);

// True when there are EGL devices and each is a software one (by their extension lists): without a
// GPU's render node every GL context is a CPU rasteriser's. No devices tells nothing.
bool only_software_devices(std::span<const std::string_view> device_extensions);

// The devices first, which needs no driver loaded (loading llvmpipe and making a context costs
// 50-200 ms); where a GPU is listed, or devices cannot be listed, the renderer's name from a
// throwaway context on the display the web process would use. False when neither can be read.
bool software_gl();

// On a software GL, asks the web view to paint its tiles on the CPU (compositing stays on); a
// value the user has set is kept. Must run before the first web view is made: its web process
// reads the environment it inherits.
void set_painting_environment(bool software);

}  // namespace desktop
