#pragma once
// What every kind page of the channel host offers: the host calls OnOK when the user
// confirms; Cancel goes up to the host; a page that finished its work closes the host.

#include "platform/ui/core/dialog.h"

#include <cstdint>

class VTNewKindPage : public CDialog {
public:
    VTNewKindPage(UINT templateId, CWnd* host);
    void OnCancel() override;
    // The help topic of the page's kind.
    virtual uint32_t HelpTopic() const = 0;
    UINT TemplateId() const { return templateId_; }

protected:
    // Closes the whole dialog through the host (WM_CLOSE, which turns into Cancel).
    void CloseHost();
    CWnd* host_;
};
