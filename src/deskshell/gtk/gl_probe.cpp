/*
 * Finds out the GL renderer's name by making a throwaway OpenGL ES 2 context off screen and asking
 * it. The probe first looks for a render node and gives up without one. Whatever it creates is
 * torn down before it returns, and the outcome is kept for the life of the process.
 */
#include "deskshell/gtk/gl_probe.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <filesystem>

namespace deskshell::gtk {
namespace {

// Without a render node GL can only be a software rasteriser: no context is made to learn so.
bool has_render_node() {
  std::error_code ec;
  // With the error code given, a missing or unreadable directory yields an empty range, so the
  // answer is false rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

std::optional<std::string> probe() {
  if (!has_render_node()) return std::nullopt;
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> name;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // A context needs a surface to be made current here; one pixel is enough, as nothing is drawn.
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &configs) &&
      configs == 1) {
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
        eglMakeCurrent(display, surface, surface, context)) {
      // The string belongs to GL, so it is copied while the context is still current.
      if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  eglTerminate(display);
  return name;
}

}  // namespace

std::optional<std::string> gl_renderer() {
  // A static local is initialised once even with several threads calling, and an empty result is
  // kept as well: a failed probe is not repeated.
  static const std::optional<std::string> found = probe();
  return found;
}

}  // namespace deskshell::gtk
