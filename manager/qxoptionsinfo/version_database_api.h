#pragma once
// The one entry of the version database library (libQxVersionDB.so). Each call delivers the
// next record into the caller's buffers and answers nonzero; 0 when no record is left (the
// next call starts from the first record again).

#include <cstdint>

extern "C" {
using QueryRecordsFn = int32_t(char* name, uint32_t nameSize, uint32_t* major, uint32_t* minor,
                               uint32_t* subMinor, uint32_t* build, char* kind, uint32_t kindSize,
                               uint32_t* required, char* platform, uint32_t platformSize);
}
