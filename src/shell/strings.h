// The string table: status prompts by id.
#pragma once

#include <string>

// The text with that id; empty for 0 and for ids without a string.
std::string LoadPrompt(int id);
