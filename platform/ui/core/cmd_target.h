#pragma once
// Command targets: objects with a table of command handlers (by id or id range), update
// handlers that enable, check or rename the menu item or tool-bar button of a command, and
// handlers of other window messages. Tables are filled in constructors:
//
//     onCommand(ID_FILE_SAVE, &MyView::OnFileSave);
//     onUpdateCommandUI(ID_FILE_SAVE, &MyView::OnUpdateFileSave);
//     onCommandRange(ID_COLOR_FIRST, ID_COLOR_LAST, &MyView::OnColor);
//     onMessage(WM_APP + 6, &MyFrame::OnCaptureDone);
//     onControl(BN_CLICKED, IDC_APPLY, &MyDialog::OnApply);
//     onNotify(TCN_SELCHANGE, IDC_TABS, &MyDialog::OnTabChange);

#include "platform/ui/core/messages.h"

#include <functional>
#include <string>
#include <vector>

class CCmdTarget;
class QAction;

// The state of one user-interface element of a command while its update handler runs.
class CCmdUI {
public:
    UINT m_nID = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(const char* text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Runs the update handler found by routing from `target`; without one, the element is
    // enabled when a command handler exists and, if `disableIfNoHandler`, disabled otherwise.
    void DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    // The element this state is applied to (a menu item or tool-bar button), or none when
    // only the resulting state is wanted.
    QAction* action = nullptr;
    bool enabled = true;
    int checked = 0;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Routes a command (CN_COMMAND) or its update (CN_UPDATE_COMMAND_UI, with `ui`).
    // With `probe` only answers whether a handler exists. Derived classes route further.
    virtual BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false);

protected:
    template <class T> void onCommand(UINT id, void (T::*fn)()) {
        addCommand(id, id, [this, fn](UINT) { (static_cast<T*>(this)->*fn)(); });
    }
    template <class T> void onCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
        addCommand(first, last, [this, fn](UINT id) { (static_cast<T*>(this)->*fn)(id); });
    }
    template <class T> void onUpdateCommandUI(UINT id, void (T::*fn)(CCmdUI*)) {
        addUpdate(id, id, [this, fn](CCmdUI* ui) { (static_cast<T*>(this)->*fn)(ui); });
    }
    template <class T> void onUpdateCommandUIRange(UINT first, UINT last, void (T::*fn)(CCmdUI*)) {
        addUpdate(first, last, [this, fn](CCmdUI* ui) { (static_cast<T*>(this)->*fn)(ui); });
    }
    template <class T> void onMessage(UINT msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
        messages_.push_back(
            {msg, [this, fn](WPARAM w, LPARAM l) { return (static_cast<T*>(this)->*fn)(w, l); }});
    }
    // A registered message by name (the same id in every library of the process).
    template <class T> void onRegisteredMessage(const char* name, LRESULT (T::*fn)(WPARAM, LPARAM));
    template <class T> void onControl(UINT notifyCode, UINT id, void (T::*fn)()) {
        controls_.push_back({notifyCode, id, [this, fn]() { (static_cast<T*>(this)->*fn)(); }});
    }
    template <class T> void onNotify(UINT notifyCode, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
        notifies_.push_back({notifyCode, id, [this, fn](NMHDR* h, LRESULT* r) {
                                 (static_cast<T*>(this)->*fn)(h, r);
                             }});
    }

    void addCommand(UINT first, UINT last, std::function<void(UINT)> fn);
    void addUpdate(UINT first, UINT last, std::function<void(CCmdUI*)> fn);

    // Handlers of this object's own tables; true when one ran.
    bool runMessageHandler(UINT msg, WPARAM w, LPARAM l, LRESULT& result);
    bool runControlHandler(UINT code, UINT id);
    bool runNotifyHandler(NMHDR* header, LRESULT* result);

private:
    struct CommandEntry {
        UINT first, last;
        std::function<void(UINT)> command;
        std::function<void(CCmdUI*)> update;
    };
    struct MessageEntry {
        UINT msg;
        std::function<LRESULT(WPARAM, LPARAM)> fn;
    };
    struct ControlEntry {
        UINT code, id;
        std::function<void()> fn;
    };
    struct NotifyEntry {
        UINT code, id;
        std::function<void(NMHDR*, LRESULT*)> fn;
    };
    std::vector<CommandEntry> commands_;
    std::vector<MessageEntry> messages_;
    std::vector<ControlEntry> controls_;
    std::vector<NotifyEntry> notifies_;
};

UINT RegisterWindowMessage(const char* name);
inline UINT RegisterWindowMessageA(const char* name) {
    return RegisterWindowMessage(name);
}
// Clipboard formats registered by name share the ids of registered messages: one id per name
// (case ignored) for the life of the process.
inline UINT RegisterClipboardFormat(const char* name) {
    return RegisterWindowMessage(name);
}
inline UINT RegisterClipboardFormatA(const char* name) {
    return RegisterClipboardFormat(name);
}

template <class T>
void CCmdTarget::onRegisteredMessage(const char* name, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    onMessage(RegisterWindowMessage(name), fn);
}
