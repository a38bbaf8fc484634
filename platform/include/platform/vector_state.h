// The processor's vector registers after AVX code that does not clean up after itself (ISA-L's
// deflate): while the upper halves of the YMM registers stay in use, the SSE code that follows
// on the thread (MuPDF's rasteriser) runs markedly slower. A no-op except on x86-64.
#pragma once

namespace platform {

// Zeroes the upper halves of the vector registers (vzeroupper), on a processor with AVX only:
// elsewhere the instruction faults.
inline void CleanUpperVectorState()
{
#if defined(__x86_64__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        __asm__ volatile("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                         "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

}  // namespace platform
