/*
 * Builds a one-record buffer object from a larger one in three passes: read the description from
 * the source, write it to a new object, then move one record's samples with a single memcpy. A
 * failure in creation, in the values that fix the shape, in sizing or in the sample addresses
 * yields a null pointer.
 */
#include "scope/app/model/buffer_copy.h"

#include <cstring>

zarn::com::ComPtr<IZarnBuffer> VTCopyCurrentRecord(IZarnBuffer& source) {
    zarn::com::ComPtr<IZarnBuffer> copy;
    if (FAILED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IZarnBuffer), copy.outVoid())))
        return {};
    LONG records = 0, current = 0, bits = 0, resolution = 0, polarity = 0, reserved = 0;
    LONGLONG size = 0;
    dataType type{};
    double start = 0, finish = 0, low = 0, high = 0, scale = 0;
    ULONG coupling = 0, dateTime = 0, trigger = 0;
    short multi = 1;
    zarn::com::Bstr name, comment, units;
    double factor = 1;
    // These four values decide the copy's shape and the offset into the source, so a failure here
    // ends the copy. The getters below are unchecked and only describe the samples.
    if (FAILED(source.get_Records(&records)) || FAILED(source.get_Size(&size)) ||
        FAILED(source.get_CurrentRecord(&current)) || FAILED(source.get_Type(&type)) ||
        records < 1 || size <= 0)
        return {};
    source.get_Start(&start);
    source.get_Finish(&finish);
    source.get_Min(&low);
    source.get_Max(&high);
    source.get_SampleBits(&bits);
    source.get_Resolution(&resolution);
    source.get_Scale(&scale);
    source.get_ImpedCoupling(&coupling);
    source.get_DateTime(&dateTime);
    source.get_TrigConfig(&trigger);
    source.get_MultiSampleCount(&multi);
    source.get_Polarity(&polarity);
    source.get_Reserved(&reserved);
    source.get_Name(name.out());
    source.get_Comment(comment.out());
    source.OutUnits(units.out(), &factor);

    copy->put_Type(type);
    copy->put_Records(1);
    copy->put_MultiSampleCount(multi);
    // Type and record count are set before the size, and the sample address is fetched after it,
    // because the memory depends on all three.
    if (FAILED(copy->put_Size(size)))
        return {};
    copy->put_Start(start);
    copy->put_Finish(finish);
    copy->put_Min(low);
    copy->put_Max(high);
    copy->put_SampleBits(bits);
    copy->put_Resolution(resolution);
    copy->put_Scale(scale);
    copy->put_ImpedCoupling(coupling);
    copy->put_DateTime(dateTime);
    copy->put_TrigConfig(trigger);
    copy->put_Polarity(polarity);
    copy->put_Reserved(reserved);
    copy->put_Name(name.get());
    copy->put_Comment(comment.get());
    copy->InUnits(units.get(), factor);

    LONG_PTR from = 0, to = 0;
    if (FAILED(source.get_BaseData(&from)) || FAILED(copy->get_BaseData(&to)) || from == 0 ||
        to == 0)
        return {};
    // A current record outside 0 to records - 1 falls back to record 0, which keeps the read
    // inside the source: with 3 records, 5 becomes 0.
    const int64_t record = current >= 0 && current < records ? current : 0;
    // Records lie end to end, so record 2 of 1000 four-byte samples starts at byte 8000.
    const size_t sampleBytes = type == dtDouble ? 8 : 4;
    std::memcpy(reinterpret_cast<void*>(to),
                reinterpret_cast<const uint8_t*>(from) +
                    size_t(record) * size_t(size) * sampleBytes,
                size_t(size) * sampleBytes);
    return copy;
}
