#pragma once
// Raised when the user stops a configuration restore; the choice says what comes next:
// 3 stop and restore all defaults, 4 stop and select another configuration.

class VTRestoreCfgException {
public:
    explicit VTRestoreCfgException(int choice) : Choice(choice) {}
    int Choice;
};
