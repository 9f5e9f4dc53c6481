/* emscripten 3.1.6 ships the GLFW 3.2.1 header, which lacks two calls that
 * raylib's web backend makes; in a browser neither has anything to do. */

#ifndef HALVERNOOK_WEB_GLFW3_H
#define HALVERNOOK_WEB_GLFW3_H

#include_next <GLFW/glfw3.h>

#if (GLFW_VERSION_MAJOR == 3) && (GLFW_VERSION_MINOR < 3)
typedef void (*GLFWwindowcontentscalefun)(GLFWwindow *window, float xscale, float yscale);

static inline void glfwSetWindowAttrib(GLFWwindow *window, int attrib, int value)
{
    (void)window;
    (void)attrib;
    (void)value;
}

static inline GLFWwindowcontentscalefun glfwSetWindowContentScaleCallback(GLFWwindow *window,
                                                                          GLFWwindowcontentscalefun callback)
{
    (void)window;
    (void)callback;
    return 0;
}
#endif

#endif /* HALVERNOOK_WEB_GLFW3_H */
