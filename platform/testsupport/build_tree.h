#pragma once

// Where the build tree and the source tree of the running program lie, found when the program
// runs: the nearest folder above the program's own file that holds CMakeCache.txt is the build
// tree, and that cache's CMAKE_HOME_DIRECTORY names the source tree. Test programs and
// benchmarks name the files they need relative to those roots, so nothing of the folder a tree
// was cloned into is compiled into them and a second clone reuses every cached object.
// The build hands these in as macros (zarn_tree_paths in cmake/Zarn.cmake).

namespace zarn::test {

// The absolute path of RELATIVE below the build tree, or the build tree itself for "".
// The text lives as long as the program. Stops the program with a message when the program
// does not lie inside a build tree.
const char* buildPath(const char* relative);

// The same below the source tree the build tree was configured from.
const char* sourcePath(const char* relative);

} // namespace zarn::test
