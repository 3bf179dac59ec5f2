// The pair copy takes the first half of every group of four slots. For the sample widths of 1,
// 2, 4 and 8 bytes it runs on vector registers: two loads of whole groups, one shuffle that keeps
// the wanted halves, one store. A vector step reads whole groups, so the last pair, whose group
// may end past the caller's memory, is always left to the scalar tail.

#include "middle/qxfs/sample_copy.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qxfs {
namespace {

template <size_t S> void scalarPairs(const uint8_t* src, uint8_t* dst, uint64_t pairs) {
    for (uint64_t i = 0; i < pairs; ++i)
        std::memcpy(dst + i * 2 * S, src + i * 4 * S, 2 * S);
}

void scalarPairsAnyWidth(const uint8_t* src, uint8_t* dst, uint64_t pairs, uint64_t sampleSize) {
    switch (sampleSize) {
    case 1:
        return scalarPairs<1>(src, dst, pairs);
    case 2:
        return scalarPairs<2>(src, dst, pairs);
    case 3:
        return scalarPairs<3>(src, dst, pairs);
    case 4:
        return scalarPairs<4>(src, dst, pairs);
    case 5:
        return scalarPairs<5>(src, dst, pairs);
    case 6:
        return scalarPairs<6>(src, dst, pairs);
    case 7:
        return scalarPairs<7>(src, dst, pairs);
    case 8:
        return scalarPairs<8>(src, dst, pairs);
    default:
        for (uint64_t i = 0; i < pairs; ++i)
            std::memcpy(dst + i * 2 * sampleSize, src + i * 4 * sampleSize, 2 * sampleSize);
    }
}

[[maybe_unused]] void scalarCopy(const uint8_t* src, uint8_t* dst, uint64_t pairs,
                                 uint64_t sampleSize, Stores) {
    scalarPairsAnyWidth(src, dst, pairs, sampleSize);
}

bool always() {
    return true;
}

#if defined(__x86_64__)

using PairLoop = void (*)(const uint8_t* src, uint8_t* dst, uint64_t pairs);
using PairStep = void (*)(const uint8_t* src, uint8_t* dst);

// Runs `Step`, which copies `StepPairs` pairs, two steps at a time while at least one pair is
// left behind the steps, then copies the rest pair by pair. Inlined into each instruction set's
// own loop, so that the steps are inlined as well.
template <size_t S, size_t StepPairs, PairStep Step>
inline __attribute__((always_inline)) void pairLoop(const uint8_t* src, uint8_t* dst,
                                                    uint64_t pairs) {
    uint64_t i = 0;
    for (; i + 2 * StepPairs < pairs; i += 2 * StepPairs) {
        Step(src + i * 4 * S, dst + i * 2 * S);
        Step(src + (i + StepPairs) * 4 * S, dst + (i + StepPairs) * 2 * S);
    }
    for (; i + StepPairs < pairs; i += StepPairs)
        Step(src + i * 4 * S, dst + i * 2 * S);
    scalarPairs<S>(src + i * 4 * S, dst + i * 2 * S, pairs - i);
}

// Streaming stores need an output aligned to the vector: the pairs before the first aligned one
// are copied one by one. An output that no whole number of pairs aligns takes cached stores.
template <size_t S, size_t Align, PairLoop Cached, PairLoop Streamed>
void withStores(const uint8_t* src, uint8_t* dst, uint64_t pairs, Stores stores) {
    constexpr size_t kPairBytes = 2 * S;
    const size_t gap = (Align - reinterpret_cast<uintptr_t>(dst) % Align) % Align;
    if (stores == Stores::cached || gap % kPairBytes != 0)
        return Cached(src, dst, pairs);
    const uint64_t head = std::min<uint64_t>(gap / kPairBytes, pairs);
    scalarPairs<S>(src, dst, head);
    Streamed(src + head * 4 * S, dst + head * kPairBytes, pairs - head);
    _mm_sfence(); // streaming stores are weakly ordered: finish them before the caller reads
}

// SSE2, part of every x86-64 processor: one step reads 32 bytes and writes 16.
__m128i load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <bool Stream> void put128(uint8_t* p, __m128i v) {
    if constexpr (Stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The low 16 bits of every 32-bit group, sign-extended so that the saturating pack keeps them
// bit for bit.
template <bool Stream> void sse2Step1(const uint8_t* s, uint8_t* d) {
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(load128(s), 16), 16);
    const __m128i b = _mm_srai_epi32(_mm_slli_epi32(load128(s + 16), 16), 16);
    put128<Stream>(d, _mm_packs_epi32(a, b));
}

template <bool Stream> void sse2Step2(const uint8_t* s, uint8_t* d) {
    const __m128 a = _mm_castsi128_ps(load128(s));
    const __m128 b = _mm_castsi128_ps(load128(s + 16));
    put128<Stream>(d, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
}

template <bool Stream> void sse2Step4(const uint8_t* s, uint8_t* d) {
    put128<Stream>(d, _mm_unpacklo_epi64(load128(s), load128(s + 16)));
}

template <bool Stream> void sse2Step8(const uint8_t* s, uint8_t* d) {
    put128<Stream>(d, load128(s));
}

template <size_t S, size_t StepPairs, PairStep Step>
void sse2Loop(const uint8_t* src, uint8_t* dst, uint64_t pairs) {
    pairLoop<S, StepPairs, Step>(src, dst, pairs);
}

void sse2Pairs(const uint8_t* src, uint8_t* dst, uint64_t pairs, uint64_t sampleSize,
               Stores stores) {
    switch (sampleSize) {
    case 1:
        return withStores<1, 16, sse2Loop<1, 8, sse2Step1<false>>, sse2Loop<1, 8, sse2Step1<true>>>(
            src, dst, pairs, stores);
    case 2:
        return withStores<2, 16, sse2Loop<2, 4, sse2Step2<false>>, sse2Loop<2, 4, sse2Step2<true>>>(
            src, dst, pairs, stores);
    case 4:
        return withStores<4, 16, sse2Loop<4, 2, sse2Step4<false>>, sse2Loop<4, 2, sse2Step4<true>>>(
            src, dst, pairs, stores);
    case 8:
        return withStores<8, 16, sse2Loop<8, 1, sse2Step8<false>>, sse2Loop<8, 1, sse2Step8<true>>>(
            src, dst, pairs, stores);
    default:
        return scalarPairsAnyWidth(src, dst, pairs, sampleSize);
    }
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// AVX2: one step reads 64 bytes and writes 32. The in-lane shuffles leave the halves of the two
// loads crossed, and one 64-bit permutation puts them back in order.
#define QXFS_AVX2 __attribute__((target("avx2")))
constexpr int kLanesInOrder = _MM_SHUFFLE(3, 1, 2, 0);

QXFS_AVX2 inline __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Stream> QXFS_AVX2 inline void put256(uint8_t* p, __m256i v) {
    if constexpr (Stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <bool Stream> QXFS_AVX2 void avx2Step1(const uint8_t* s, uint8_t* d) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i a = _mm256_and_si256(load256(s), low16);
    const __m256i b = _mm256_and_si256(load256(s + 32), low16);
    put256<Stream>(d, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), kLanesInOrder));
}

template <bool Stream> QXFS_AVX2 void avx2Step2(const uint8_t* s, uint8_t* d) {
    const __m256 a = _mm256_castsi256_ps(load256(s));
    const __m256 b = _mm256_castsi256_ps(load256(s + 32));
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    put256<Stream>(d, _mm256_permute4x64_epi64(even, kLanesInOrder));
}

template <bool Stream> QXFS_AVX2 void avx2Step4(const uint8_t* s, uint8_t* d) {
    const __m256i even = _mm256_unpacklo_epi64(load256(s), load256(s + 32));
    put256<Stream>(d, _mm256_permute4x64_epi64(even, kLanesInOrder));
}

template <bool Stream> QXFS_AVX2 void avx2Step8(const uint8_t* s, uint8_t* d) {
    put256<Stream>(d, _mm256_permute2x128_si256(load256(s), load256(s + 32), 0x20));
}

template <size_t S, size_t StepPairs, PairStep Step>
QXFS_AVX2 void avx2Loop(const uint8_t* src, uint8_t* dst, uint64_t pairs) {
    pairLoop<S, StepPairs, Step>(src, dst, pairs);
}

void avx2Pairs(const uint8_t* src, uint8_t* dst, uint64_t pairs, uint64_t sampleSize,
               Stores stores) {
    switch (sampleSize) {
    case 1:
        return withStores<1, 32, avx2Loop<1, 16, avx2Step1<false>>,
                          avx2Loop<1, 16, avx2Step1<true>>>(src, dst, pairs, stores);
    case 2:
        return withStores<2, 32, avx2Loop<2, 8, avx2Step2<false>>, avx2Loop<2, 8, avx2Step2<true>>>(
            src, dst, pairs, stores);
    case 4:
        return withStores<4, 32, avx2Loop<4, 4, avx2Step4<false>>, avx2Loop<4, 4, avx2Step4<true>>>(
            src, dst, pairs, stores);
    case 8:
        return withStores<8, 32, avx2Loop<8, 2, avx2Step8<false>>, avx2Loop<8, 2, avx2Step8<true>>>(
            src, dst, pairs, stores);
    default:
        return scalarPairsAnyWidth(src, dst, pairs, sampleSize);
    }
}

constexpr PairCopyVariant kVariants[] = {
    {"sse2", always, sse2Pairs},
    {"avx2", hasAvx2, avx2Pairs},
};

#else

constexpr PairCopyVariant kVariants[] = {
    {"scalar", always, scalarCopy},
};

#endif

// An output larger than the core's own cache is written out to memory anyway; streaming it
// there spares reading each of its lines first.
uint64_t streamingThreshold() {
    static const uint64_t bytes = [] {
        const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
        return l2 >= (256 << 10) ? static_cast<uint64_t>(l2) : uint64_t{1} << 20;
    }();
    return bytes;
}

} // namespace

std::span<const PairCopyVariant> pairCopyVariants() {
    return kVariants;
}

PairCopy bestPairCopy() {
    static const PairCopy chosen = [] {
        PairCopy best = kVariants[0].copy;
        for (const PairCopyVariant& v : kVariants)
            if (v.supported())
                best = v.copy;
        return best;
    }();
    return chosen;
}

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

void copyInterleaved(const uint8_t* memory, uint64_t memSlots, uint64_t sampleSize, uint64_t pos,
                     bool oddStart, uint64_t count, uint8_t* out) {
    const uint64_t ss = sampleSize;
    auto one = [&](uint64_t slot) {
        std::memcpy(out, memory + slot * ss, ss);
        out += ss;
        --count;
    };
    const PairCopy pairCopy = bestPairCopy();
    const Stores stores = count > streamingThreshold() / ss ? Stores::streaming : Stores::cached;
    if (oddStart && count > 0) {
        one(pos);
        pos = (pos + 3) % memSlots;
    }
    while (count >= 2) {
        const uint64_t fitting = memSlots - pos >= 2 ? (memSlots - pos - 2) / 4 + 1 : 0;
        const uint64_t pairs = std::min(count / 2, fitting);
        if (pairs == 0) {
            // A pair that straddles the end of the memory: its second sample is the first slot.
            one(pos);
            one(0);
            pos = (pos + 4) % memSlots;
            continue;
        }
        pairCopy(memory + pos * ss, out, pairs, ss, stores);
        out += pairs * 2 * ss;
        count -= pairs * 2;
        pos = (pos + pairs * 4) % memSlots;
    }
    if (count == 1)
        one(pos);
}

} // namespace qxfs
