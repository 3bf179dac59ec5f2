#pragma once
// A report list whose every cell has a tool tip of its own. It takes over a list control of a
// dialog (SubclassDlgItem) and keeps the tips by the key row * 100 + column, so columns stay
// below 100. Multi-line tips use "\r\n"; a tip is never wider than 200 pixels.

#include "platform/ui/core/controls.h"

#include <QObject>
#include <QPoint>
#include <string>
#include <unordered_map>

class CToolTipListCtrl : public QObject {
public:
    static constexpr int kMaxTipWidth = 200;
    static constexpr uint16_t kHitOnItem = 4; // the flag for an item's cell

    CToolTipListCtrl() = default;
    ~CToolTipListCtrl() override;

    // Takes over the list control `id` of `parent`.
    bool SubclassDlgItem(UINT id, CWnd* parent);
    CListCtrl* list() const { return list_; }

    virtual BOOL DeleteAllItems();
    virtual BOOL DeleteItem(int row);
    virtual void DeleteAllToolTips() { tips_.clear(); }
    virtual BOOL SetItemToolTipText(int row, int column, const std::string& text);
    virtual std::string GetItemToolTipText(int row, int column) const;
    // The tip for a point of the list's client area; empty when it names no cell with a tip.
    virtual std::string OnToolTipText(QPoint clientPoint) const;
    // The tool id (row * 100 + column) of a point, or -1 when it lies on no cell.
    int OnToolHitTest(QPoint clientPoint) const;

    void setHitMask(uint16_t mask) { hitMask_ = mask; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::string key(int row, int column) { return std::to_string(row * 100 + column); }
    // The flags of a hit test: kHitOnItem on a cell, 0 elsewhere.
    uint16_t hitTest(QPoint clientPoint, int& row, int& column) const;

    CListCtrl* list_ = nullptr;
    std::unordered_map<std::string, std::string> tips_;
    uint16_t hitMask_ = kHitOnItem;
    std::string narrowTip_;
    std::u16string wideTip_;
};
