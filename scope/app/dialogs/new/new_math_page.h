#pragma once
// The math page: a new channel computed from one or two channels of the active system, by
// plain arithmetic or (extended) integral, derivative, correlation and convolution.

#include "scope/app/dialogs/new/new_kind_page.h"

class VTChannel;

class VTDialogNewChannelMath : public VTNewKindPage {
public:
    VTDialogNewChannelMath(bool extended, CWnd* host);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    uint32_t HelpTopic() const override { return extended_ ? 0x20073 : 0x2015A; }

    int32_t Operation() const { return code_; }
    VTChannel* Operand1() const { return operand1_; }
    VTChannel* Operand2() const { return operand2_; }
    bool SecondOperandHidden() const { return secondHidden_; }

private:
    void chooseOperation(UINT button);
    void readCombos();
    bool extended_;
    int32_t code_ = 0;
    VTChannel* operand1_ = nullptr;
    VTChannel* operand2_ = nullptr;
    int32_t result_ = 0;
    bool secondHidden_ = false;
};
