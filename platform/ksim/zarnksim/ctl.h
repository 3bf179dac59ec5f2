#pragma once
#include <string>
#include <vector>

namespace ksim {
// `zarnksim ctl add "LINE" | remove LINK | power LINK | log LINK on|off|take | flash LINK
// board|addon OFFSET BYTES (the cells as hex) | stats`: the reply's text is printed;
// the answer is the exit status (0 when done).
int runControl(const std::vector<std::string>& arguments);
} // namespace ksim
