/*
 * Finds and runs the handlers that an object has registered for commands, updates, messages and
 * notifications. Each table is searched in order of registration and the first fitting entry wins,
 * except that an update handler may ask for the search to go on. CCmdUI carries the result of an
 * update to a QAction. Registered message names live in one process-wide map under a mutex, while
 * the handler tables have no lock.
 */
#include "platform/ui/core/cmd_target.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

void CCmdUI::Enable(BOOL on) {
    enabled = on != FALSE;
    m_bEnableChanged = TRUE;
    if (action != nullptr)
        action->setEnabled(enabled);
}

void CCmdUI::SetCheck(int check) {
    checked = check;
    if (action != nullptr) {
        // QAction ignores setChecked unless it is checkable, so this comes first. Clearing the
        // check leaves the action checkable.
        if (check != 0)
            action->setCheckable(true);
        action->setChecked(check != 0);
    }
}

void CCmdUI::SetRadio(BOOL on) {
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(const char* text) {
    if (action != nullptr)
        action->setText(QString::fromLocal8Bit(text == nullptr ? "" : text));
}

void CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    if (target == nullptr)
        return;
    m_bEnableChanged = FALSE;
    // An update handler that calls ContinueRouting with no later taker counts as none, so the
    // fallback below still applies.
    if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this))
        return;
    if (!disableIfNoHandler)
        return;
    // No update handler: the element is usable exactly when some command handler exists.
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, true));
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    for (const CommandEntry& e : commands_) {
        if (id < e.first || id > e.last)
            continue;
        if (code == CN_UPDATE_COMMAND_UI) {
            if (!e.update || ui == nullptr)
                continue;
            // Reset before each handler, so that a request to continue made by an earlier one does
            // not carry over.
            ui->m_bContinueRouting = FALSE;
            e.update(ui);
            if (ui->m_bContinueRouting)
                continue;
            return TRUE;
        }
        if (code == CN_COMMAND && e.command) {
            if (!probe)
                e.command(id);
            return TRUE;
        }
    }
    return FALSE;
}

void CCmdTarget::addCommand(UINT first, UINT last, std::function<void(UINT)> fn) {
    commands_.push_back({first, last, std::move(fn), {}});
}

void CCmdTarget::addUpdate(UINT first, UINT last, std::function<void(CCmdUI*)> fn) {
    commands_.push_back({first, last, {}, std::move(fn)});
}

bool CCmdTarget::runMessageHandler(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    for (const MessageEntry& e : messages_) {
        // Zero never matches: RegisterWindowMessage returns 0 on failure, and a handler stored
        // under that id must not catch message 0.
        if (e.msg == msg && msg != 0) {
            result = e.fn(w, l);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::runControlHandler(UINT code, UINT id) {
    for (const ControlEntry& e : controls_) {
        if (e.code == code && e.id == id) {
            e.fn();
            return true;
        }
    }
    return false;
}

bool CCmdTarget::runNotifyHandler(NMHDR* header, LRESULT* result) {
    if (header == nullptr)
        return false;
    for (const NotifyEntry& e : notifies_) {
        if (e.code == header->code && e.id == header->idFrom) {
            LRESULT r = 0;
            e.fn(header, &r);
            if (result != nullptr)
                *result = r;
            return true;
        }
    }
    return false;
}

// One id per name in the process: the table lives in this library, which every library of
// a program links, so each of them gets the same number for the same name.
UINT RegisterWindowMessage(const char* name) {
    if (name == nullptr || *name == 0)
        return 0;
    static std::mutex mutex;
    static std::map<std::string, UINT> ids;
    static UINT next = kFirstRegisteredMessage;
    std::string key = name;
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The map and the counter are touched only under the lock. Case is folded before it, so
    // "Refresh" and "REFRESH" share one id.
    std::lock_guard lock(mutex);
    auto it = ids.find(key);
    if (it != ids.end())
        return it->second;
    // Known names are found before this test, so they keep their ids when the range is used up;
    // only new names then get 0.
    if (next > kLastRegisteredMessage)
        return 0;
    ids[key] = next;
    return next++;
}
