/*
 * Checks the renderer-name match, the device-list rule and the painting variable from fixed
 * tables, without opening an EGL display, so the results don't depend on the machine's GPU. The
 * last test changes this process's environment and leaves the variable unset at its end.
 */
#include "desktop/software_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <string>
#include <vector>

namespace desktop {
namespace {

// Rows marked true include names wrapped by another layer, such as zink or ANGLE, so the match has
// to work in the middle of a string and in any letter case.
TEST(SoftwareRenderer, KnowsTheCpuRasterisersByTheirNames) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"zink (lavapipe)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"LLVMPIPE (LLVM 17.0.6, 256 bits)", true},
      // Real GPUs, some of them naming LLVM (their shader compiler), a virtual GPU drawing on
      // the host's, and what no probe could read.
      {"AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3070/PCIe/SSE2", false},
      {"zink Vulkan 1.3(AMD Radeon Graphics (RADV GFX1103_R1))", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics (TGL GT2))", false},
      {"D3D12 (NVIDIA GeForce GTX 1660)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

// A GPU beside a software device makes the answer false in either order, which a check of the
// first device alone would miss.
TEST(SoftwareDevices, OnlyWhenEveryDeviceIsSoftware) {
  using List = std::vector<std::string_view>;
  // Both strings share EGL_EXT_device_drm_render_node, so that extension alone cannot decide; only
  // EGL_MESA_device_software does.
  constexpr std::string_view kSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
  constexpr std::string_view kGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
  const struct {
    List devices;
    bool software;
  } cases[] = {
      {{kSoftware}, true},
      {{"EGL_EXT_device_drm_render_node EGL_MESA_device_software"}, true},
      {{kSoftware, kSoftware}, true},
      {{kGpu, kSoftware}, false},
      {{kSoftware, kGpu}, false},
      {{"EGL_NV_device_cuda EGL_EXT_device_drm"}, false},
      // A name that only starts like the software one, and a device that says nothing.
      {{"EGL_MESA_device_software_x"}, false},
      {{""}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep a device with an empty list visible in the failure message.
    for (auto list : c.devices) shown += "[" + std::string(list) + "] ";
    EXPECT_EQ(only_software_devices(c.devices), c.software) << shown;
  }
}

TEST(PaintingEnvironment, CpuTilesOnSoftwareGlKeepingTheUsersValue) {
  constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  const struct {
    bool software;
    // nullopt stands for an unset variable, both as the state to set up and as the result
    // expected.
    std::optional<std::string> before;
    std::optional<std::string> after;
  } cases[] = {
      {true, std::nullopt, "1"},
      // The user's own choice, GPU painting included, is theirs.
      {true, "0", "0"},
      {true, "1", "1"},
      {false, std::nullopt, std::nullopt},
      {false, "1", "1"},
  };
  for (const auto& c : cases) {
    // Each row sets or clears the variable itself, so a value left by the row before cannot leak
    // in.
    if (c.before) setenv(kName, c.before->c_str(), 1);
    else unsetenv(kName);
    set_painting_environment(c.software);
    const char* now = std::getenv(kName);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after)
        << "software " << c.software << ", before " << c.before.value_or("(unset)");
  }
  unsetenv(kName);
}

}  // namespace
}  // namespace desktop
