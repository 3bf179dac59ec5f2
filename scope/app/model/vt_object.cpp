/*
 * Gives two model classes their run-time class and reads typed pointers from an archive. Each
 * operator hands its class to extract, where ReadObject rejects an object of another class, so the
 * static_cast needs no check.
 */
#include "scope/app/model/vt_object.h"

#include "scope/app/model/channel.h"

IMPLEMENT_SERIAL(VTObject, CObject, 0)
IMPLEMENT_SERIAL(VTParameter, VTObject, 0)

namespace {
template <typename T> CArchive& extract(CArchive& ar, T*& object, const CRuntimeClass* c) {
    object = static_cast<T*>(ar.ReadObject(c));
    return ar;
}
} // namespace

CArchive& operator>>(CArchive& ar, VTObject*& object) {
    return extract(ar, object, RUNTIME_CLASS(VTObject));
}
CArchive& operator>>(CArchive& ar, VTParameter*& object) {
    return extract(ar, object, RUNTIME_CLASS(VTParameter));
}
CArchive& operator>>(CArchive& ar, VTChannel*& object) {
    return extract(ar, object, RUNTIME_CLASS(VTChannel));
}
