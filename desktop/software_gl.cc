/*
 * Decides whether GL here ends in a CPU rasteriser, and sets the web view's painting variable to
 * match. software_gl reads the EGL client extensions once and passes them to two probes: the
 * device list, then, unless that already says software, the renderer name from a throwaway
 * context. A probe that fails yields nullopt, which counts as not software.
 */
#include "desktop/software_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

namespace {

// EGL answers a missing string with a null pointer.
std::string_view text_of(const char* text) { return text ? text : ""; }

// Compares whole space-separated names, since a plain substring search would also find
// EGL_MESA_device_software inside EGL_MESA_device_software_x.
bool has_extension(std::string_view list, std::string_view name) {
  std::string_view rest = list;
  while (!rest.empty()) {
    // On the last name end is npos, so substr takes the remainder and the loop stops after
    // comparing it.
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Nothing when the devices cannot be listed.
std::optional<bool> devices_are_software(std::string_view client) {
  if (!has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_device_query"))
    return std::nullopt;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLint count = 0;
  // Called with no array, the query only reports the count; zero devices is treated as unknown,
  // not as software.
  if (!query_devices || !query_string || !query_devices(0, nullptr, &count) || count <= 0) return std::nullopt;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return std::nullopt;
  std::vector<std::string_view> extensions;
  for (EGLint i = 0; i < count; ++i)
    extensions.push_back(text_of(query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS)));
  return only_software_devices(extensions);
}

// Mesa's surfaceless platform opens the first render node, as the web process does, and falls back
// to the software rasteriser when there is none; elsewhere the default display.
EGLDisplay open_display(std::string_view client) {
  EGLDisplay display = EGL_NO_DISPLAY;
  if (has_extension(client, "EGL_MESA_platform_surfaceless"))
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  return display != EGL_NO_DISPLAY ? display : eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

std::optional<std::string> gl_renderer(std::string_view client) {
  EGLDisplay display = open_display(client);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                      EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // A one-pixel off-screen surface is enough: nothing is drawn, a context only has to be current
  // for glGetString to answer.
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &count) && count > 0) {
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
      // EGL 1.5 hands out core client functions too, so no GL library is linked for one call.
      constexpr unsigned kGlRenderer = 0x1F01;
      using GetString = const unsigned char* (*)(unsigned);
      auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
      // The name is copied, as the string belongs to the context destroyed below.
      if (const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr)
        renderer = std::string(reinterpret_cast<const char*>(name));
      // The context is released before the destroy calls, since EGL defers destroying one that is
      // still current.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  // Reached on failures after initialisation too, so the display is terminated whatever the
  // context steps did.
  eglReleaseThread();
  eglTerminate(display);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Lower-case fragments, matched anywhere in the lowered name: "D3D12 (Microsoft Basic Render
  // Driver)" matches through "microsoft basic render".
  static constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swiftshader", "lavapipe", "software rasterizer", "microsoft basic render"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool only_software_devices(std::span<const std::string_view> device_extensions) {
  // all_of is true for an empty range, so having no devices has to be ruled out first.
  return !device_extensions.empty() &&
         std::all_of(device_extensions.begin(), device_extensions.end(), [](std::string_view list) {
           return has_extension(list, "EGL_MESA_device_software");
         });
}

bool software_gl() {
  const std::string_view client = text_of(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS));
  // Only a definite yes ends the search; a listed GPU and an unreadable list both go on to the
  // renderer's name.
  if (devices_are_software(client).value_or(false)) return true;
  const auto renderer = gl_renderer(client);
  return renderer && is_software_renderer(*renderer);
}

void set_painting_environment(bool software) {
  // FALSE tells g_setenv not to overwrite, so a value already set stays.
  if (software) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace desktop
