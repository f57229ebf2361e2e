// TEMPORARY stub, replaced by the in-window interface's own implementation.
#include "ui/OnScreenMessage.h"

#include <cstdio>

void ShowOnScreenMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
