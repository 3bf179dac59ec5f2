#pragma once
// "Aux I/O Configuration": what a system's clock output, trigger output and, where the board
// has them, its auxiliary output and input carry. The board driver tells which of three
// layouts fits and supplies every choice list; the dialog reads the current settings and
// writes the chosen ones back.

#include "manager/qxoptionsrm/rm_bindings.h"
#include "platform/ui/core/controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::rmpage {

inline constexpr uint32_t QX_CAPS_AUX_KIND = 0xF0000;
inline constexpr uint32_t QX_CAPS_CLOCK_OUT = 0x100000;
inline constexpr uint32_t QX_CAPS_TRIGGER_OUT = 0x110000;
inline constexpr uint32_t QX_CAPS_TRIGGER_IN = 0x120000;
inline constexpr uint32_t QX_CAPS_AUX_OUT = 0x130000;
inline constexpr uint32_t QX_CAPS_TIMESTAMP_RESET = 0x140000;
inline constexpr int32_t QX_CLOCK_OUT = 50;
inline constexpr int32_t QX_TRIGGER_OUT = 70;
inline constexpr int32_t QX_AUX_IN = 75;
inline constexpr int32_t QX_AUX_OUT = 76;
inline constexpr int32_t QX_SAVE_AUX_CONFIG = 69;

struct AuxChoice {
    std::string text;
    uint32_t value = 0;
};

// A choice list of a capability: whole 132-byte entries only, texts up to 128 bytes.
bool readChoices(const AcquisitionApi& api, uint32_t handle, uint32_t capsId,
                 std::vector<AuxChoice>& out);

// The menu command: finds the system among the first `rowCount` API systems, asks its kind and
// runs the matching dialog modally over `parent`. Messages go to the user as prompts.
void runAuxIoConfiguration(const AcquisitionApi& api, uint32_t handle, int rowCount, CWnd* parent);

} // namespace zarn::rmpage

// The three layouts share one implementation; the kind selects controls and rules.
class CAuxIOConfigBase : public CDialog {
public:
    CAuxIOConfigBase(int kind, UINT templateId, CWnd* parent);
    // Reads the parameters and choice lists; false when the dialog cannot be shown.
    bool Init(const zarn::rmpage::AcquisitionApi& api, uint32_t handle);
    BOOL OnInitDialog() override;
    void OnOK() override;
    int kind() const { return kind_; }

private:
    CComboBox* combo(UINT id) const;
    void fill(UINT id, const std::vector<zarn::rmpage::AuxChoice>& choices, uint32_t current,
              bool preselect);
    void useList(UINT enable, UINT disable);
    void OnAsOutput();
    void OnAsInput();
    void OnTimestampReset();
    bool write(int32_t id, void* record);
    bool selection(UINT id, uint16_t& value) const;

    static constexpr UINT IDC_OUTPUT_LIST = 17034;
    static constexpr UINT IDC_INPUT_LIST = 17036;

    int kind_;
    zarn::rmpage::AcquisitionApi api_;
    uint32_t handle_ = 0;
    uint8_t clock_[4] = {};
    uint8_t trigger_[8] = {};
    uint8_t auxIn_[4] = {};
    uint8_t auxOut_[2] = {};
    bool hasAuxOut_ = false;
    bool hasAuxIn_ = false;
    std::vector<zarn::rmpage::AuxChoice> clockChoices_, triggerOutChoices_, triggerInChoices_,
        auxOutChoices_, timestampChoices_;
};

class CSimpleAuxIOConfig : public CAuxIOConfigBase {
public:
    explicit CSimpleAuxIOConfig(CWnd* parent);
};
class CMirrowAuxIOConfig : public CAuxIOConfigBase {
public:
    explicit CMirrowAuxIOConfig(CWnd* parent);
};
class CCorvaneAuxIOConfig : public CAuxIOConfigBase {
public:
    explicit CCorvaneAuxIOConfig(CWnd* parent);
};
