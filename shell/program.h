// The main procedure: screen colours, blank screen, the help file, the data
// files, then the main menu until it returns.
#pragma once

#include <string>

void run_main_procedure(const std::string& help_file);
