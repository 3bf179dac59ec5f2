#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zarn::test {

// A client program's output: each line's first word and the rest of the line.
inline std::map<std::string, std::string> stepsOf(const std::string& output) {
    std::map<std::string, std::string> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        steps[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return steps;
}

// The numbers of a text, up to the first word that is none.
template <typename Number = double> std::vector<Number> numbersOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<Number> numbers;
    for (Number n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

} // namespace zarn::test
