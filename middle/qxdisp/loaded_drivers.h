#pragma once
// The board libraries loaded in this process, in load order: slot i of the section's driver
// list is entry i here. Modules and entry pointers are this process's own.

#include "middle/qxdrv/qxdrv_entries.h"
#include "platform/system/module.h"

#include <string>
#include <vector>

namespace qxdisp {

struct LoadedDriver {
    std::string name;         // the file name as listed ("QxDemo.dll")
    zarn::sys::Module module; // invalid when the library could not be loaded or refused
    qxdrv::EntryTable entries;

    bool loaded() const { return module.valid(); }
};

// Loads one listed library and binds its entries. A name with a path separator is refused
// (names come from shared memory, which must not choose the code this process runs), and a
// library whose attach check refuses is unloaded again; both leave an empty slot.
LoadedDriver loadDriver(const std::string& name, const void* nearAddress);

} // namespace qxdisp
