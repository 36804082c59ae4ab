// Which fold this CPU runs, asked of the CPU once.
#include "integrity/checksum_folds.h"

namespace
{

// Pclmul does the carry-less products. On other processor families the answer is 0, so choose_fold
// ends at the portable fold.
int cpu_has_narrow()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")
               ? 1
               : 0;
#else
    return 0;
#endif
}

// The feature test for avx2 also tells that the system saves the 256-bit
// registers.
int cpu_has_wide()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The narrow features are required too, because the wide fold passes short input and its last
    // blocks to the 128-bit code.
    return cpu_has_narrow() && __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("vpclmulqdq")
               ? 1
               : 0;
#else
    return 0;
#endif
}

// The same for avx512f and the 512-bit registers.
int cpu_has_widest()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Builds on the wide test: below 512 bytes the widest fold calls the wide one, and it finishes
    // through 256-bit code.
    return cpu_has_wide() && __builtin_cpu_supports("avx512f") ? 1 : 0;
#else
    return 0;
#endif
}

// Goes from fastest to slowest. Each wider test implies the narrower ones, so asking for narrow
// first would hide the other two.
int choose_fold()
{
    if (cpu_has_widest()) {
        return CHECKSUM_FOLD_WIDEST;
    }
    if (cpu_has_wide()) {
        return CHECKSUM_FOLD_WIDE;
    }
    if (cpu_has_narrow()) {
        return CHECKSUM_FOLD_NARROW;
    }
    return CHECKSUM_FOLD_PORTABLE;
}

} // namespace

int checksum_fold_available(int kind)
{
    switch (kind) {
    case CHECKSUM_FOLD_BYTEWISE:
    case CHECKSUM_FOLD_WORD:
    case CHECKSUM_FOLD_PORTABLE:
        return 1;
    case CHECKSUM_FOLD_NARROW:
        return cpu_has_narrow();
    case CHECKSUM_FOLD_WIDE:
        return cpu_has_wide();
    case CHECKSUM_FOLD_WIDEST:
        return cpu_has_widest();
    default:
        return 0;
    }
}

// Checks availability first, so a caller passing a kind other than the chosen one must be ready
// for nullptr.
checksum_fold_function *checksum_fold_get(int kind)
{
    if (!checksum_fold_available(kind)) {
        return nullptr;
    }
    switch (kind) {
    case CHECKSUM_FOLD_BYTEWISE:
        return checksum_fold_bytewise;
    case CHECKSUM_FOLD_WORD:
        return checksum_fold_word;
    case CHECKSUM_FOLD_PORTABLE:
        return checksum_fold_portable;
    case CHECKSUM_FOLD_NARROW:
        return checksum_fold_narrow;
    case CHECKSUM_FOLD_WIDE:
        return checksum_fold_wide;
    // Only CHECKSUM_FOLD_WIDEST gets here, as the check above turned away unknown kinds. A kind
    // added to checksum_fold_available needs its own case here.
    default:
        return checksum_fold_widest;
    }
}

const char *checksum_fold_name(int kind)
{
    switch (kind) {
    case CHECKSUM_FOLD_BYTEWISE:
        return "bytewise";
    case CHECKSUM_FOLD_WORD:
        return "word";
    case CHECKSUM_FOLD_PORTABLE:
        return "portable";
    case CHECKSUM_FOLD_NARROW:
        return "narrow";
    case CHECKSUM_FOLD_WIDE:
        return "wide";
    case CHECKSUM_FOLD_WIDEST:
        return "widest";
    default:
        return "none";
    }
}

int checksum_fold_chosen(void)
{
    // Initialised on the first call; later calls reuse the answer.
    static const int chosen = choose_fold();
    return chosen;
}
