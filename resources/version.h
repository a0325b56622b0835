// The program's version, defined once: the version block, the About box and every tool's --version use it.
#pragma once

#define TARNWICK_VERSION_MAJOR 1
#define TARNWICK_VERSION_MINOR 1
#define TARNWICK_VERSION_PATCH 0
#define TARNWICK_VERSION_BUILD 0
#define TARNWICK_VERSION_STRING "1.1.0.0"
#define TARNWICK_RELEASE_STRING "1.1.0"
#define TARNWICK_PRODUCT_NAME "Tarnwick"
