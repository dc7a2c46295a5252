// OpenGL 3.3 core entry points, linked directly from libGL (glvnd exports every core function).
// Included only by the window build's .cpp files.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
