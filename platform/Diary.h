#pragma once
// The application log and the memory footprint helper.
#include <cstdint>
#include <string>
#include <string_view>

namespace Diary {

// The log file: app.log in the support folder, worked out once.
const std::string& path();

// Appends "HH:mm:ss message\n" (local time). Each line is written whole with
// one append, so lines from several threads never interleave. Never fails
// towards the caller; a line that cannot be written is lost.
void log(std::string_view message);

// Points the log elsewhere (tests).
void setPathForTesting(const std::string& path);

}  // namespace Diary

namespace Memory {

// The process's physical footprint (anonymous resident memory plus swap) as a
// short Russian text such as "512 МБ"; "—" when it cannot be read.
std::string footprint();

// The footprint formatted from a byte count.
std::string format(uint64_t bytes);

// Anonymous resident plus swapped bytes of this process; -1 when unknown.
int64_t footprintBytes();
// Resident set size in bytes; -1 when unknown.
int64_t residentBytes();

}  // namespace Memory
