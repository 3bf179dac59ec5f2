// The server module: one class, its dual interface's member table and the entry points.
#include "platform/com/module.h"
#include "standins/fftcomputation/fft_object.h"

using namespace zarn::com;

// Lists the members of IFftComputation by dispatch number and name, as late-bound callers reach
// them. A property's get and put share one number, and the kind of call picks between them. The
// numbers are part of the interface: a client may have been built with them, so existing ones must
// stay and a new member needs a new one.
template <> const InterfaceTable& zarn::com::dispatchTable<IFftComputation>() {
    using I = IFftComputation;
    // Built on the first call and shared by later ones; the language guarantees a single
    // construction even when several threads arrive together.
    static const InterfaceTable table(IID_IFftComputation, "IFftComputation",
                                      {
                                          get<&I::get_WindowType>(1, "WindowType"),
                                          put<&I::put_WindowType>(1, "WindowType"),
                                          get<&I::get_OutputBuffer>(2, "OutputBuffer"),
                                          put<&I::put_OutputBuffer>(2, "OutputBuffer"),
                                          get<&I::get_NumPoints>(3, "NumPoints"),
                                          put<&I::put_NumPoints>(3, "NumPoints"),
                                          get<&I::get_FftType>(4, "FftType"),
                                          put<&I::put_FftType>(4, "FftType"),
                                          get<&I::get_InputBuffer>(5, "InputBuffer"),
                                          put<&I::put_InputBuffer>(5, "InputBuffer"),
                                          get<&I::get_RunningAverage>(6, "RunningAverage"),
                                          put<&I::put_RunningAverage>(6, "RunningAverage"),
                                          get<&I::get_AverageCount>(7, "AverageCount"),
                                          put<&I::put_AverageCount>(7, "AverageCount"),
                                          method<&I::ResetAverage>(8, "ResetAverage"),
                                          get<&I::get_AveragedCount>(9, "AveragedCount"),
                                          get<&I::get_BinCount>(10, "BinCount"),
                                          get<&I::get_Offset>(11, "Offset"),
                                          put<&I::put_Offset>(11, "Offset"),
                                          method<&I::Compute>(12, "Compute"),
                                      });
    return table;
}

namespace {

ModuleDescription describeServer() {
    ModuleDescription d;
    ClassRegistration r;
    r.clsid = CLSID_FftComputation;
    r.friendlyName = "FftComputation Class";
    // This ProgID names one version of the class, while the next is meant to stay the same from
    // version to version.
    r.progId = "FftComputation.FftComputation.1";
    r.versionIndependentProgId = "FftComputation.FftComputation";
    // Lets COM create the object directly in a single-threaded or a multithreaded apartment, so
    // calls may arrive from several threads without being serialised by COM; the lock in
    // FftComputation is there for them.
    r.threadingModel = "Both";
    r.programmable = true;
    d.classes.push_back({r, creatorOf<fftc::FftComputation>()});
    return d;
}

} // namespace

ZARN_COM_SERVER(describeServer())
