#pragma once
// A widget that sites one control: it creates the control by ProgID or class id, gives it a
// client site with ambient properties (background and foreground colour, user mode),
// activates it in place, draws a windowless control into its own surface, hands the control's
// events to a handler by name, and saves and loads the control's stream form.

#include "platform/com/ole/control.h"

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace zarn::ole {

class ControlSite : public QWidget {
public:
    explicit ControlSite(QWidget* parent = nullptr);
    ~ControlSite() override;

    // Creates the control; fails with the creation's HRESULT.
    HRESULT create(const std::string& progIdOrClsid);
    // Initialises the control fresh, or from a stream written by save().
    HRESULT initNew();
    HRESULT load(IStream* stream);
    HRESULT save(IStream* stream);
    // Activates the control in place in this widget's area.
    HRESULT activate();
    // Deactivates the control and lets it go.
    void release();

    // Ambient properties; a change is announced to the control.
    void setAmbientBackColor(OLE_COLOR colour);
    void setAmbientForeColor(OLE_COLOR colour);
    OLE_COLOR ambientBackColor() const { return ambientBack_; }
    OLE_COLOR ambientForeColor() const { return ambientFore_; }

    // Called with each event of the control's default source interface, by member name.
    using EventHandler =
        std::function<void(const std::string& name, const std::vector<zarn::com::Variant>& args)>;
    void setEventHandler(EventHandler handler) { events_ = std::move(handler); }

    IDispatch* dispatch() const { return dispatch_.get(); }
    IOleObject* control() const { return object_.get(); }
    bool windowless() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ClientSite;
    void makeEventSink();
    bool quickActivate();
    void eventCalled(DISPID id, const std::vector<zarn::com::Variant>& args);

    zarn::com::ComPtr<IOleObject> object_;
    zarn::com::ComPtr<IDispatch> dispatch_;
    zarn::com::ComPtr<IViewObject> view_;
    zarn::com::ComPtr<IOleClientSite> site_;
    ClientSite* siteObject_ = nullptr; // the object behind site_
    zarn::com::ComPtr<IUnknown> sink_;
    IID source_{};
    DWORD cookie_ = 0;
    OLE_COLOR ambientBack_ = 0x80000005;
    OLE_COLOR ambientFore_ = 0x80000008;
    EventHandler events_;
};

} // namespace zarn::ole
