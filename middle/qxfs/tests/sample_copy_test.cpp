// The vector copies of the raw-buffer extraction against the plain loops they replace: the same
// bytes for every sample width, count, offset and alignment, on every instruction set this
// processor runs, and no read past the memory they were given.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/byte_order.h"
#include "middle/qxfs/qxfs.h"
#include "middle/qxfs/raw_buffer.h"
#include "middle/qxfs/sample_copy.h"
#include "middle/qxfs/tests/raw_buffer_builder.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The plain loops the extraction copied with before it used vector registers.
namespace plain {

// Copies up to the end of the memory and goes on at slot 0, as often as needed. With 64 slots, a
// start at 60 and 10 samples, it copies 4 and then 6. pos must not exceed memSlots, since the
// difference is unsigned.
void copyRun(const uint8_t* memory, uint64_t memSlots, uint64_t sampleSize, uint64_t pos,
             uint64_t count, uint8_t* out) {
    while (count > 0) {
        const uint64_t chunk = std::min(count, memSlots - pos);
        std::memcpy(out, memory + pos * sampleSize, chunk * sampleSize);
        out += chunk * sampleSize;
        count -= chunk;
        pos = 0;
    }
}

// Takes two samples and skips two, so the source advances by 4 * S bytes and the output by 2 * S.
// With S known at compile time, each memcpy has a constant size.
template <size_t S> void copyPairsFixed(const uint8_t* src, uint8_t* dst, uint64_t pairs) {
    for (uint64_t i = 0; i < pairs; ++i)
        std::memcpy(dst + i * 2 * S, src + i * 4 * S, 2 * S);
}

void copyPairs(const uint8_t* src, uint8_t* dst, uint64_t pairs, uint64_t sampleSize) {
    switch (sampleSize) {
    case 1:
        return copyPairsFixed<1>(src, dst, pairs);
    case 2:
        return copyPairsFixed<2>(src, dst, pairs);
    case 4:
        return copyPairsFixed<4>(src, dst, pairs);
    case 8:
        return copyPairsFixed<8>(src, dst, pairs);
    // Widths such as 3 or 5 take the same steps with a size known at run time.
    default:
        for (uint64_t i = 0; i < pairs; ++i)
            std::memcpy(dst + i * 2 * sampleSize, src + i * 4 * sampleSize, 2 * sampleSize);
    }
}

// pos is the slot of the first sample, and oddStart says that this is the second sample of its
// pair. The loop then copies whole pairs up to the end of the memory, wraps, and leaves at most
// one sample for the end.
void copyInterleaved(const uint8_t* memory, uint64_t memSlots, uint64_t ss, uint64_t pos,
                     bool oddStart, uint64_t count, uint8_t* out) {
    auto one = [&](uint64_t slot) {
        std::memcpy(out, memory + slot * ss, ss);
        out += ss;
        --count;
    };
    if (oddStart && count > 0) {
        one(pos);
        // From the second slot of a pair, the channel's next pair starts three slots on: after
        // slot 1 comes slot 4.
        pos = (pos + 3) % memSlots;
    }
    while (count >= 2) {
        // Counts the pairs that fit before the end of the memory. With 64 slots, position 0 gives
        // 62 / 4 + 1 = 16 and position 60 gives 1. At 63 the subtraction of 2 would wrap below
        // zero, so the condition answers 0 instead.
        const uint64_t fitting = memSlots - pos >= 2 ? (memSlots - pos - 2) / 4 + 1 : 0;
        const uint64_t pairs = std::min(count / 2, fitting);
        if (pairs == 0) {
            // A pair that straddles the end of the memory: its second sample is the first slot.
            one(pos);
            one(0);
            pos = (pos + 4) % memSlots;
            continue;
        }
        copyPairs(memory + pos * ss, out, pairs, ss);
        out += pairs * 2 * ss;
        count -= pairs * 2;
        // The modulo carries the four-slot pattern across the end. In a memory whose size is not a
        // multiple of four, the pairs fall on other slots after each wrap.
        pos = (pos + pairs * 4) % memSlots;
    }
    if (count == 1)
        one(pos);
}

// Follows the same description that locateChannel fills for the library, so both sides copy from
// the same place.
void copyChannel(const qxfs::ChannelSamples& s, uint8_t* out) {
    if (s.interleaved)
        copyInterleaved(s.memory, s.memSlots, s.sampleSize, s.source, s.oddStart, s.count, out);
    else
        copyRun(s.memory, s.memSlots, s.sampleSize, s.source, s.count, out);
}

} // namespace plain

// Bytes that end where an unreadable page begins, so that a read past them faults.
class GuardedBytes {
public:
    // Rounds the size up to whole pages and adds one page without access. With pages of 4096
    // bytes, 100 bytes map 8192, and the data starts at 3996.
    explicit GuardedBytes(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataBytes = (size + page - 1) / page * page;
        mapped_ = dataBytes + page;
        void* p =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "mmap of " << mapped_ << " bytes failed";
            return;
        }
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_ + dataBytes, page, PROT_NONE) != 0)
            ADD_FAILURE() << "no guard page";
    }
    // The pointer is still null when the mapping failed, and then there is nothing to unmap.
    ~GuardedBytes() {
        if (base_ != nullptr)
            munmap(base_, mapped_);
    }
    // A copy would unmap the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Counts back from the guard page, so the last data byte touches it. The start address
    // therefore follows from the size, and an odd size gives an odd address.
    uint8_t* data() {
        return base_ + (mapped_ - static_cast<size_t>(sysconf(_SC_PAGESIZE))) - size_;
    }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
};

// The generators are seeded with constants, so a failing case shows the same bytes on the next
// run.
void fillRandom(uint8_t* p, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(rng());
}

// An output buffer at a chosen distance from a 64-byte boundary, with marked bytes behind the
// output so that a write past it shows.
class Output {
public:
    // Up to 63 bytes may be lost in reaching the 64-byte boundary; the extra 64 make room for
    // them, so the tail still lies inside the storage.
    Output(size_t bytes, size_t misalign)
        : storage_(bytes + misalign + 64 + kTail, 0xA5), misalign_(misalign), bytes_(bytes) {}
    uint8_t* data() {
        const auto addr = reinterpret_cast<uintptr_t>(storage_.data());
        // The outer modulo turns a distance of 64 into 0 when the address is already on a
        // boundary.
        return storage_.data() + ((64 - addr % 64) % 64) + misalign_;
    }
    // Returns the output together with the 64 marked bytes behind it, so one comparison checks
    // both the content and any write past the end.
    std::vector<uint8_t> withTail() { return {data(), data() + bytes_ + kTail}; }

private:
    static constexpr size_t kTail = 64;
    std::vector<uint8_t> storage_;
    size_t misalign_, bytes_;
};

// Besides the widths 1, 2, 4 and 8, which have their own plain loops, the list holds odd and
// larger ones that go through the general loop.
constexpr uint64_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
constexpr size_t kMisaligns[] = {0, 1, 2, 4, 6, 8, 16, 24};

std::vector<uint8_t> plainPairs(const uint8_t* src, uint64_t pairs, uint64_t ss, size_t misalign) {
    Output out(pairs * 2 * ss, misalign);
    plain::copyPairs(src, out.data(), pairs, ss);
    return out.withTail();
}

// Every instruction set and store kind, every width, from no pair to a few vector steps and an
// odd remainder; the source ends at a guard page (or a few bytes before it), so a vector step
// that loads the group behind the last pair faults.
TEST(SampleCopy, PairCopiesMatchThePlainLoop) {
    std::mt19937 rng(12);
    std::vector<uint64_t> counts;
    // Small counts cover each remainder behind a vector step; the larger ones sit just around 64
    // and 128.
    for (uint64_t n = 0; n <= 40; ++n)
        counts.push_back(n);
    for (uint64_t n : {63, 64, 65, 127, 128, 129, 1001})
        counts.push_back(n);
    for (const qxfs::PairCopyVariant& v : qxfs::pairCopyVariants()) {
        // A variant this processor cannot run is passed over, because calling it could stop the
        // test with an illegal instruction.
        if (!v.supported())
            continue;
        for (uint64_t ss : kWidths) {
            for (uint64_t pairs : counts) {
                for (size_t slack : {0, 1, 3, 5}) {
                    // The two samples skipped after the last pair are not part of the source: 3
                    // pairs of two-byte samples need (12 - 2) * 2 = 20 bytes. No pairs are handled
                    // apart, as the unsigned subtraction would wrap.
                    const size_t readable = pairs == 0 ? 0 : (4 * pairs - 2) * ss;
                    GuardedBytes src(readable + slack);
                    fillRandom(src.data(), src.size(), rng);
                    for (size_t misalign : kMisaligns) {
                        const std::vector<uint8_t> expected =
                            plainPairs(src.data(), pairs, ss, misalign);
                        for (qxfs::Stores stores :
                             {qxfs::Stores::cached, qxfs::Stores::streaming}) {
                            Output out(pairs * 2 * ss, misalign);
                            v.copy(src.data(), out.data(), pairs, ss, stores);
                            ASSERT_EQ(out.withTail(), expected)
                                << v.name << " width " << ss << " pairs " << pairs << " slack "
                                << slack << " misalign " << misalign << " streaming "
                                << (stores == qxfs::Stores::streaming);
                        }
                    }
                }
            }
        }
    }
}

// Whole channels from circular memories of odd and even sizes: starts anywhere, both parities,
// runs that wrap once or several times, and outputs large enough to stream.
TEST(SampleCopy, ChannelCopiesMatchThePlainLoops) {
    std::mt19937 rng(34);
    const struct {
        uint64_t memSlots, count;
    } shapes[] = {{1, 5},   {2, 7},   {3, 9},    {5, 11},    {8, 16},      {13, 40},
                  {64, 48}, {64, 64}, {67, 200}, {130, 129}, {4099, 4099}, {4099, 9000}};
    for (uint64_t ss : kWidths) {
        for (const auto& shape : shapes) {
            GuardedBytes memory(shape.memSlots * ss);
            fillRandom(memory.data(), memory.size(), rng);
            const uint64_t m = shape.memSlots;
            // The positions crowd around the end of the memory, where pairs are split. The added
            // (m < 2) keeps m - 2 from wrapping below zero when there is one slot, and the modulo
            // below brings position 1 back to 0 in that case.
            for (uint64_t pos :
                 {uint64_t{0}, uint64_t{1}, m / 2, m > 2 ? m - 3 : 0, m - 2 + (m < 2), m - 1}) {
                pos %= m;
                for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{2}, shape.count}) {
                    for (bool odd : {false, true}) {
                        // The alignment varies with position and count instead of having a loop of
                        // its own, and both outputs share it.
                        const size_t misalign = (pos + count) % 3;
                        const uint64_t bytes = count * ss;
                        Output expected(bytes, misalign), got(bytes, misalign);
                        plain::copyInterleaved(memory.data(), m, ss, pos, odd, count,
                                               expected.data());
                        qxfs::copyInterleaved(memory.data(), m, ss, pos, odd, count, got.data());
                        ASSERT_EQ(got.withTail(), expected.withTail())
                            << "interleaved width " << ss << " slots " << m << " pos " << pos
                            << " count " << count << " odd " << odd;
                    }
                    Output expected(count * ss, 1), got(count * ss, 1);
                    plain::copyRun(memory.data(), m, ss, pos, count, expected.data());
                    qxfs::copyRun(memory.data(), m, ss, pos, count, got.data());
                    ASSERT_EQ(got.withTail(), expected.withTail())
                        << "run width " << ss << " slots " << m << " pos " << pos;
                }
            }
        }
    }
    // Outputs of several MiB, past any core's own cache, aligned and not, wrapping once.
    for (uint64_t ss : {1, 2, 3, 4, 8}) {
        // Six MiB of memory plus 5 slots. The start lies 1001 slots before the end, and the count
        // of about half the slots spans about the whole memory, since every other pair is skipped.
        // The output is then about 3 MiB.
        const uint64_t m = (uint64_t{6} << 20) / ss + 5;
        GuardedBytes memory(m * ss);
        fillRandom(memory.data(), memory.size(), rng);
        for (size_t misalign : {0, 2, 3}) {
            const uint64_t pos = m - 1001, count = m / 2 + 7;
            Output expected(count * ss, misalign), got(count * ss, misalign);
            plain::copyInterleaved(memory.data(), m, ss, pos, true, count, expected.data());
            qxfs::copyInterleaved(memory.data(), m, ss, pos, true, count, got.data());
            ASSERT_TRUE(got.withTail() == expected.withTail())
                << "large width " << ss << " misalign " << misalign;
        }
    }
}

// The request as the fuzz target reads it from the first 24 bytes of an input.
struct CorpusInput {
    qxfs::RawRequest request{};
    std::vector<uint8_t> buffer;
};

CorpusInput readCorpusFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CorpusInput c;
    // A file too short for the request gives an empty buffer, which the caller skips.
    if (bytes.size() < 24)
        return c;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    c.request.segment = qxfs::getU32(d);
    c.request.channel = qxfs::getU16(d + 4);
    // The cast to a signed type keeps starts before the trigger negative when they are widened to
    // 64 bits.
    c.request.start = static_cast<int32_t>(qxfs::getU32(d + 8));
    c.request.length = qxfs::getU16(d + 12);
    c.buffer.assign(d + 24, d + bytes.size());
    return c;
}

// Extracts `request` through the library's export and compares it with the plain loops over
// the samples the library located; answers whether anything was copied.
bool extractsAsBefore(const uint8_t* buffer, int64_t size, const qxfs::RawRequest& request,
                      size_t misalign, const std::string& what) {
    qxfs::RawResult located;
    qxfs::ChannelSamples samples;
    // Finds the samples without copying them. The plain loops then work from this result, so the
    // comparison below concerns the copying and not the search.
    const int32_t status = qxfs::locateChannel(buffer, size, request, located, samples);
    int64_t stamp = 0, start = 0, length = 0;
    // A refused request is no failure here, as corpus inputs may be malformed. Results above 1 MiB
    // are left out too, which bounds the size of the two outputs.
    if (status != qxdrv::kSuccess || samples.count * samples.sampleSize > (uint64_t{1} << 20))
        return false;
    const uint64_t bytes = samples.count * samples.sampleSize;
    Output expected(bytes, misalign), got(bytes, misalign);
    plain::copyChannel(samples, expected.data());
    const int32_t exported =
        RetrieveChannelFromRawBuffer(buffer, size, request.segment, request.channel, request.start,
                                     request.length, got.data(), &stamp, &start, &length);
    // The export has to accept whatever locateChannel accepted and report the same length.
    EXPECT_EQ(exported, qxdrv::kSuccess) << what;
    EXPECT_EQ(length, located.actualLength) << what;
    EXPECT_TRUE(got.withTail() == expected.withTail()) << what;
    return true;
}

TEST(SampleCopy, FuzzCorpusExtractsAsBefore) {
    const auto dir = zarn::test::sourceDir() / "middle/qxfs/fuzz/corpus_raw_buffer";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int copied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const CorpusInput c = readCorpusFile(entry.path());
        if (c.buffer.empty())
            continue;
        // The buffer at an odd address, ending at a guard page.
        GuardedBytes buffer(c.buffer.size());
        std::memcpy(buffer.data(), c.buffer.data(), c.buffer.size());
        // Besides the channel from the file, channels 1 to 3 are tried, and each with the length
        // from the file and with 65535, so one input exercises several copies.
        for (uint16_t channel : {c.request.channel, uint16_t{1}, uint16_t{2}, uint16_t{3}}) {
            for (int64_t length : {c.request.length, int64_t{0xFFFF}}) {
                qxfs::RawRequest r = c.request;
                r.channel = channel;
                r.length = length;
                copied += extractsAsBefore(buffer.data(), static_cast<int64_t>(buffer.size()), r,
                                           channel % 3, entry.path().filename().string())
                              ? 1
                              : 0;
            }
        }
    }
    // Without this the test would pass even if each input were refused before a sample was copied.
    EXPECT_GT(copied, 0) << "no corpus input reached a copy";
}

// Built buffers of every width in both channel modes, placed at odd addresses, with records
// that start anywhere in the circular memory.
TEST(SampleCopy, BuiltBuffersExtractAsBefore) {
    std::mt19937 rng(56);
    for (uint32_t ss : {1, 2, 3, 4, 5, 8, 16}) {
        for (uint32_t mode : {1, 2}) {
            for (int64_t memSlots : {64, 4099}) {
                rawtest::RawLayout l;
                l.sampleSize = ss;
                l.channelMode = mode;
                l.boardCount = 2;
                l.channelsPerBoard = 2;
                l.lastSegment = 2;
                // Rounds up to the samples needed for a 16-byte footer: 3-byte samples take 6, or
                // 18 bytes, and 16-byte samples take 1.
                l.footerSamples = static_cast<uint16_t>((16 + ss - 1) / ss);
                // Together with the default holdoff of 16 the record fills the whole memory, so a
                // start of -16 with a length of memSlots reads each position once.
                l.depth = memSlots - 16;
                l.segmentSize = memSlots;
                l.memoryDepth = memSlots;
                l.memorySegmentSize = memSlots;
                l.bufferSegmentSamples = memSlots + l.footerSamples;
                rawtest::RawBuffer raw(l);
                for (uint32_t board = 0; board < 2; ++board) {
                    for (uint64_t s = 0; s < 2; ++s) {
                        // Random bytes replace the marks, which the builder writes for two-byte
                        // samples alone.
                        fillRandom(raw.segment(board, s), static_cast<size_t>(memSlots) * ss, rng);
                        raw.setFooter(board, s, rng(), rng(), rng() & 0x1FFF);
                    }
                }
                for (size_t offset : {0, 1, 3}) {
                    // The buffer is copied behind `offset` spare bytes, which changes the size and
                    // with it the start address, while its end still touches the guard page.
                    GuardedBytes buffer(static_cast<size_t>(raw.size()) + offset);
                    std::memcpy(buffer.data() + offset, raw.data(),
                                static_cast<size_t>(raw.size()));
                    for (uint16_t channel : {1, 2, 3, 4}) {
                        for (int64_t start : {-16, -5, 0, 7}) {
                            for (int64_t length : {int64_t{1}, int64_t{33}, memSlots}) {
                                const std::string what = "width " + std::to_string(ss) + " mode " +
                                                         std::to_string(mode) + " slots " +
                                                         std::to_string(memSlots) + " channel " +
                                                         std::to_string(channel);
                                // Asks for segment 2, the last one of its board. Unlike the corpus
                                // test, this one demands that each request reaches a copy; the
                                // largest, 4099 samples of 16 bytes, stays well below the 1 MiB
                                // limit.
                                EXPECT_TRUE(extractsAsBefore(buffer.data() + offset, raw.size(),
                                                             {2, channel, start, length},
                                                             (offset + channel) % 4, what))
                                    << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
