// Standalone host: warnings are recorded so tests can look at them.
#ifndef QUORVEX_HOST_CAPTURE_H
#define QUORVEX_HOST_CAPTURE_H

#include <string>
#include <vector>

// Every warning issued since the last call of Clear_Host_Warnings().
const std::vector<std::string>& Host_Warnings();
void Clear_Host_Warnings();

// The host reports an interrupt from the (polls + 1)-th poll on; -1: never.
void Interrupt_Host_After(int polls);

#endif
