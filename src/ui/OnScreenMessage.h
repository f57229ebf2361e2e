#pragma once
#include <string>

// TEMPORARY: the declaration of the in-window interface's messages, until
// that interface lands; OnScreenMessage.cpp here only prints to standard
// error and is replaced by the real drawing at the merge.
void ShowOnScreenMessage(const std::string& text);
