/*
 * Wraps a dialog handle so that configuration code can address controls by id. Text, number and
 * combo box helpers build on a few message calls and keep no copy of the contents, so a read
 * reflects the control at that moment. The handle is borrowed, and the object is cheap to create
 * in every handler.
 */
#pragma once
// Small conveniences over the dialog calls, for the configuration dialogs.

#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <string>

namespace zarn::qxtest {

class DialogControls {
public:
    explicit DialogControls(HWND dialog) : dialog_(dialog) {}
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    void show(int id, bool on) const { ShowWindow(item(id), on ? SW_SHOW : SW_HIDE); }
    void enable(int id, bool on) const { EnableWindow(item(id), on ? TRUE : FALSE); }
    void check(int id, bool on) const { CheckDlgButton(dialog_, id, on ? BST_CHECKED : 0); }
    // A third, indeterminate state would count as not checked.
    bool checked(int id) const { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
    void setText(int id, const std::string& text) const {
        SetDlgItemText(dialog_, id, text.c_str());
    }
    std::string text(int id) const {
        // Text longer than 127 characters is cut off here, which also bounds what number can see.
        char buffer[128] = {};
        GetDlgItemText(dialog_, id, buffer, sizeof buffer);
        return buffer;
    }
    void setInt(int id, int64_t value) const { setText(id, std::to_string(value)); }
    // The field's number; `fallback` when it holds none.
    int64_t number(int id, int64_t fallback = 0) const {
        const std::string t = text(id);
        try {
            size_t used = 0;
            // Leading digits are enough, so "12abc" gives 12. Empty text, plain words and values
            // beyond 64 bits make stoll throw, and the handler turns that into the fallback.
            const long long v = std::stoll(t, &used, 10);
            return used == 0 ? fallback : v;
        } catch (...) {
            return fallback;
        }
    }
    void readOnly(int id, bool on) const {
        SendDlgItemMessage(dialog_, id, EM_SETREADONLY, on ? 1 : 0, 0);
    }
    LRESULT send(int id, UINT msg, WPARAM w = 0, LPARAM l = 0) const {
        return SendDlgItemMessage(dialog_, id, msg, w, l);
    }
    int addItem(int id, const std::string& text, intptr_t data) const {
        // The data is attached at the index the control returns, so it stays with its text even in
        // a sorted list.
        const int index = int(send(id, CB_ADDSTRING, 0, LPARAM(text.c_str())));
        send(id, CB_SETITEMDATA, WPARAM(index), LPARAM(data));
        return index;
    }
    // Gives -1 when nothing is selected, so test it before passing it to itemData.
    int selection(int id) const { return int(send(id, CB_GETCURSEL)); }
    void select(int id, int index) const { send(id, CB_SETCURSEL, WPARAM(index)); }
    intptr_t itemData(int id, int index) const {
        return intptr_t(send(id, CB_GETITEMDATA, WPARAM(index)));
    }
    int count(int id) const { return int(send(id, CB_GETCOUNT)); }
    void clear(int id) const { send(id, CB_RESETCONTENT); }

private:
    HWND dialog_;
};

} // namespace zarn::qxtest
