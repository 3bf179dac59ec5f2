#pragma once
// The "QX Input" page of a hardware channel: input range, coupling, impedance, differential
// input, filter, direct ADC input, inversion and DC offset. Every control reaches the page
// through a virtual operation so that the " All " page can act on many channels instead.

#include "scope/app/dialogs/combo_boxes.h"
#include "scope/app/dialogs/property_page.h"

#include <cstdint>

class VTChannel;
class CComboBox;

namespace velotrace::dialogs {

class VTChannelsPrprtBar;

class VTChannelParametersPrprtDlg : public VTPropertyPage {
public:
    explicit VTChannelParametersPrprtDlg(CWnd* parent);

    virtual BOOL Create(CWnd* parent, VTChannel* channel);
    virtual void Refresh();
    virtual void OnRangeChange();
    virtual void OnDiffInput();
    virtual void OnFilter();
    virtual void OnDirectAdc();
    virtual void OnCouplingClicked();
    virtual void SetCoupling(int coupling); // -1 toggles
    virtual void OnImpedanceClicked();
    virtual void SetImpedance(int ohms); // -1 toggles
    virtual void OnInvert();
    virtual void OnOffsetCheck();
    // The spin's step (delta < 0 adds 1 %, > 0 subtracts 1 %) or, with 0, the typed value
    // rounded to tenths; answers 1 so the spin does not move by itself.
    virtual LRESULT StepOffset(int delta);

    // 1 checks "Invert", 0 unchecks it, other values do nothing (also "Offset %").
    void SetInvertCheck(int flag);
    void SetOffsetCheck(int flag);
    VTChannel* Channel() const { return channel_; }
    // The channels bar whose " All " page follows this page's refreshes.
    void SetChannelsBar(VTChannelsPrprtBar* bar) { channelsBar_ = bar; }
    float OffsetPercent() const { return offsetPercent_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override { StepOffset(0); }

    void Enable(UINT id, bool on);
    void Show(UINT id, bool on);
    void ShowOffset(bool on);
    void ShowCoupling(uint32_t coupling);
    void ShowImpedance(uint32_t ohms);
    CComboBox* RangeCombo() const;
    void FillRanges();
    // Flags of the range entry in use (0 without one).
    uint32_t CurrentRangeFlags() const;

    VTChannel* channel_ = nullptr;
    VTChannelsPrprtBar* channelsBar_ = nullptr;
    float offsetPercent_ = 0;
    float offsetLow_ = -100, offsetHigh_ = 100;
    VTComboBox rangeCombo_; // the owner-drawn range list
};

} // namespace velotrace::dialogs
