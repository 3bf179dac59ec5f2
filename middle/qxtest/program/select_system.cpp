// The "Select System" dialog: one line per system of the host; OK initialises the chosen one.
//
// On the acquisition-API path the systems locked to build the list stay locked until OK or
// Cancel, so OK holds exactly the system of the chosen line; the others are freed then.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/program/program.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace zarn::qxtest {
namespace {

struct Listed {
    uint32_t handle = 0; // API path: the lock taken for the line; direct: the lookup handle
    bool heldBefore = false;
};

struct SelectState {
    std::vector<Listed> lines;
};

// The dialog is modal and one at a time: its procedure finds its state here.
SelectState* openState = nullptr;

std::string lineText(const QXSYSTEMINFO& info) {
    char name[33] = {};
    std::memcpy(name, info.BoardName, 32);
    char text[128];
    if (info.MaxMemory >= 0x100000)
        std::snprintf(text, sizeof text, "%s %lld M", name,
                      static_cast<long long>(info.MaxMemory / 0x100000));
    else
        std::snprintf(text, sizeof text, "%s %lld", name, static_cast<long long>(info.MaxMemory));
    std::string line = text;
    if (info.BoardCount > 1) {
        std::snprintf(text, sizeof text, " (M/S %u cards)", info.BoardCount);
        line += text;
    }
    return line;
}

void fillList(HWND dialog, SelectState& state) {
    SystemAccess& access = shell().engine->access();
    const int32_t count = access.countSystems(shell().engine->options().independentCount ? 1 : 0);
    for (int32_t i = 0; i < count; ++i) {
        Listed line;
        if (access.useApi()) {
            if (i == 0 && access.apiHandle != 0) {
                line = {access.apiHandle, true};
            } else {
                uint32_t h = 0;
                if (access.lockNextFree(&h) < 0 || h == 0)
                    break;
                line = {h, false};
            }
        } else {
            const int32_t bound = access.bindDirect(static_cast<size_t>(i));
            if (bound < 0)
                break;
            line = {static_cast<uint32_t>(bound), false};
        }
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        access.systemInfoOf(line.handle, &info);
        state.lines.push_back(line);
        SendDlgItemMessage(dialog, kSystemList, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(lineText(info).c_str()));
    }
}

// Frees what the list locked, except `keep` (and the system held before, unless it is
// replaced by another).
void freeListed(const SelectState& state, uint32_t keep, bool keepHeld) {
    SystemAccess& access = shell().engine->access();
    if (!access.useApi())
        return;
    for (const Listed& l : state.lines) {
        if (l.handle == keep || (l.heldBefore && keepHeld))
            continue;
        access.freeApi(l.handle);
    }
}

void choose(HWND dialog, SelectState& state) {
    QxTestEngine& engine = *shell().engine;
    SystemAccess& access = engine.access();
    engine.capturing = false;
    engine.continuous = false;
    const LRESULT selected = SendDlgItemMessage(dialog, kSystemList, LB_GETCURSEL, 0, 0);
    const size_t s = selected < 0 ? 0 : static_cast<size_t>(selected);
    bool held = false;
    if (s < state.lines.size()) {
        const Listed chosen = state.lines[s];
        if (access.useApi()) {
            freeListed(state, chosen.handle, false);
            access.apiHandle = chosen.handle;
        } else {
            access.directHandle = chosen.handle;
        }
        held = true;
    } else {
        freeListed(state, 0, true);
    }
    EndDialog(dialog, IDOK);
    if (!held) {
        engine.QxTestReportStatus(::qxdrv::kErrUnknownHandle, "Error");
        return;
    }
    engine.QxTestInitSystem();
    engine.QxTestRepaintStatus(kRepaintWhole);
}

intptr_t selectSystemProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    SelectState* state = openState;
    if (msg == WM_INITDIALOG) {
        state = openState = reinterpret_cast<SelectState*>(lParam);
        fillList(dialog, *state);
        if (state->lines.empty()) {
            EndDialog(dialog, IDCANCEL);
            shell().engine->QxTestReportStatus(::qxdrv::kErrLockedByOther, "Error");
            return TRUE;
        }
        SendDlgItemMessage(dialog, kSystemList, LB_SETCURSEL, 0, 0);
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    }
    if (msg != WM_COMMAND || state == nullptr)
        return FALSE;
    const UINT id = LOWORD(wParam);
    if (id == IDOK || (id == kSystemList && HIWORD(wParam) == LBN_DBLCLK)) {
        choose(dialog, *state);
        return TRUE;
    }
    if (id == IDCANCEL) {
        freeListed(*state, 0, true);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

intptr_t QxTestSelectSystem(HWND owner) {
    SelectState state;
    const intptr_t answer =
        DialogBoxParam(AfxGetInstanceHandle(), MAKEINTRESOURCE(kSelectSystemDialog), owner,
                       selectSystemProc, reinterpret_cast<LPARAM>(&state));
    openState = nullptr;
    return answer;
}

} // namespace zarn::qxtest
