// The main procedure: screen colours, blank screen, the help file, the data
// files, then the main menu until it returns.
#pragma once

#include <string>

void run_main_procedure(const std::string& help_file);
// The help file of a data directory: its own TARVEN.HLP, else the one
// installed with the program (PREFIX/share/tarven/TARVEN.HLP beside
// PREFIX/bin/tarven), else its own still (which the help window then says it
// cannot find).
std::string help_file_of(const std::string& data_dir);
