// What graphics answers the layers below it (the thread layer and the
// preferences): the record the program's start-up installs with
// set_graphics_services.
#pragma once
#include "platform/services.h"

graphics_services OGL_graphics_services();
